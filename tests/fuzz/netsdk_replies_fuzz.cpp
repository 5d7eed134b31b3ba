// The device SDK's side of a connection: a stand-in device on loopback logs the
// SDK in, then sends the input as its byte stream (events, answers, stray or
// broken messages) and answers each request of the SDK, a configuration download
// among them, with the input as the body.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "outside/netsdk/ZqNetSdkDll.h"
#include "outside/netsdk/protocol.h"
#include "tests/fuzz/fuzz_socket.h"

namespace {

namespace proto = netsdk::proto;

std::atomic<size_t> g_touched{0};

int OnStatus(int, int type, const char* data, void*) {
  if (data && (type == ZQ_NETSDK_EVENT_DOWNLOAD_ENDED || type == ZQ_NETSDK_EVENT_DOWNLOAD_FAILED))
    g_touched += std::strlen(data);
  return 0;
}

int OnAux(int, int, const char* text, void*) {
  if (text) g_touched += std::strlen(text);
  return 0;
}

struct Setup {
  int listener = -1;
  uint16_t port = 0;
  char folder[32] = "/tmp/zq-fuzz-sdk-XXXXXX";
  Setup() {
    if (!mkdtemp(folder)) std::abort();
    listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(listener, 4) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      std::abort();
    port = ntohs(a.sin_port);
    ZQ_NETSDK_IPC_Init();
    ZQ_NETSDK_IPC_SetStatusEventCallBack(OnStatus, nullptr);
    ZQ_NETSDK_IPC_SetAUXResponseCallBack(OnAux, nullptr);
  }
};

Setup& TheSetup() {
  static Setup* setup = new Setup();  // lives as long as the SDK's threads
  return *setup;
}

using fuzz_io::SendAll;

void Device(int listener, const std::string& input) {
  int fd = ::accept(listener, nullptr, nullptr);
  if (fd < 0) return;
  proto::MessageReader reader;
  proto::Message m;
  SendAll(fd, proto::Encode(proto::Op::kChallenge, 0, 0, 0, "00112233445566778899aabbccddeeff"));
  if (fuzz_io::ReadMessage(fd, reader, &m, 5000) && m.header.op == proto::Op::kLogin) {
    SendAll(fd, proto::Encode(proto::Op::kLoginReply, 0, 0, m.header.seq, ""));
    SendAll(fd, input);
    // Every request gets the input as its answer, until the download has had one.
    while (fuzz_io::ReadMessage(fd, reader, &m, 2000)) {
      SendAll(fd, proto::EncodeResponse(m.header, 0, input));
      if (m.header.op == proto::Op::kFileGet) break;
    }
  }
  ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Setup& setup = TheSetup();
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::thread device(Device, setup.listener, input);
  const int handle = ZQ_NETSDK_IPC_Login("127.0.0.1", setup.port, "admin", "secret", 0);
  if (handle > 0) {
    const std::string target = std::string(setup.folder) + "/config.xml";
    ZQ_NETSDK_IPC_GetConfigFile(handle, target.c_str());
  }
  device.join();
  if (handle > 0) ZQ_NETSDK_IPC_Logout(handle);
  std::error_code ec;
  std::filesystem::remove(std::string(setup.folder) + "/config.xml", ec);
  return 0;
}
