// The simulator's SDK protocol server as a client reaches it: a fresh connection
// that logs in (or, when the first byte is odd, does not), then the requests the
// input describes, then a keep-alive marker whose answer shows that the server has
// handled everything before it. Records of the input: op (1 byte), command
// (2 bytes), body length (2 bytes, cut to what is left), body. A first byte with
// bit 1 set sends the rest as raw bytes instead.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "devsim/simulator.h"
#include "outside/netsdk/protocol.h"
#include "tests/devsim/sim_fixture.h"
#include "tests/fuzz/fuzz_socket.h"

namespace {

namespace proto = netsdk::proto;
constexpr uint32_t kMarkerSeq = 0x7654321;

devsim::Simulator& Sim() {
  static devsim::Simulator* sim = [] {
    devsim::Options o = devsim_test::LoopbackOptions(1);
    o.discovery = false;
    o.reboot_ms = 5;
    o.flash_step_ms = 1;
    auto s = devsim_test::StartSim(o);  // lives as long as its threads
    if (!s) std::abort();
    return s.release();
  }();
  return *sim;
}

using fuzz_io::SendAll;

// A connection to the device at its current address (an input may have moved it
// within 127/8); it may be rebooting after the previous input.
int Connect(uint32_t ip, uint16_t port) {
  for (int attempt = 0; attempt < 300; ++attempt) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = ip;
    a.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0) return fd;
    ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::abort();
}

std::string Requests(const uint8_t* data, size_t size) {
  std::string out;
  uint32_t seq = 1;
  for (size_t i = 0; i + 5 <= size;) {
    auto op = static_cast<proto::Op>(data[i]);
    uint32_t command = data[i + 1] | data[i + 2] << 8;
    size_t length = data[i + 3] | data[i + 4] << 8;
    i += 5;
    length = std::min(length, size - i);
    out += proto::Encode(op, command, 0, seq++, std::string(reinterpret_cast<const char*>(data + i), length));
    i += length;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  devsim::Simulator& sim = Sim();
  const devsim::DeviceSetup setup = sim.Setup(0);
  const uint8_t flags = size > 0 ? data[0] : 0;
  int fd = Connect(setup.ip, setup.ptz_port);
  proto::MessageReader reader;
  proto::Message m;
  bool open = fuzz_io::ReadMessage(fd, reader, &m, 2000) && m.header.op == proto::Op::kChallenge;
  if (open && (flags & 1) == 0) {
    const std::string& user = setup.account.user;
    std::string login = "<LOGIN User=\"" + proto::EscapeXml(user) + "\" Nonce=\"" + m.body + "\" Digest=\"" +
                        proto::LoginDigest(setup.account.password, m.body, user) + "\" />";
    SendAll(fd, proto::Encode(proto::Op::kLogin, 0, 0, 0, login));
    open = fuzz_io::ReadMessage(fd, reader, &m, 2000) && m.header.op == proto::Op::kLoginReply && m.header.result == 0;
  }
  if (open && size > 0) {
    SendAll(fd, (flags & 2) != 0 ? std::string(reinterpret_cast<const char*>(data + 1), size - 1)
                                 : Requests(data + 1, size - 1));
    SendAll(fd, proto::Encode(proto::Op::kKeepAlive, 0, 0, kMarkerSeq, ""));
    // A request left waiting for the rest of its body takes the marker in: no answer then.
    while (fuzz_io::ReadMessage(fd, reader, &m, 300)) {
      if (m.header.op == proto::Op::kResponse && m.header.seq == kMarkerSeq) break;
    }
  }
  ::close(fd);
  return 0;
}
