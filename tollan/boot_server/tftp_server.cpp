/*
 * Serves the files of one folder over TFTP from a single poll loop on a worker thread. Start opens
 * the listening socket on the caller's thread, so a bind error comes back at once, and then hands
 * the core to the worker. A read request becomes a transfer with its own socket and open file;
 * each matching acknowledgement draws the next block, and a silent client gets the last packet
 * again until its tries run out. While the worker runs, it alone touches the transfer list, so the
 * list has no lock.
 */
#include "tollan/boot_server/tftp_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <list>
#include <vector>

#include "platform/clock.h"
#include "platform/net.h"
#include "tollan/base/debug_log.h"
#include "tollan/boot_server/boot_server.h"

namespace tollan {
namespace {

constexpr uint16_t kRrq = 1, kWrq = 2, kData = 3, kAck = 4, kError = 5, kOack = 6;
constexpr uint16_t kErrUndefined = 0, kErrNotFound = 1, kErrAccess = 2, kErrOption = 8;
constexpr size_t kBlockSize = 512;
// Opcode and block number take 4 bytes, so 1472 at most; with 8 bytes of UDP and 20 of IPv4 header
// that fills a 1500-byte Ethernet frame.
constexpr size_t kMaxPacket = 4 + TftpServer::kMaxBlockSize;
constexpr size_t kMaxRequest = 1024;  // a read request with its options fits easily

// Network byte order: 0x02 0x00 gives 512. The casts to uint8_t keep a byte above 0x7F from being
// sign-extended into the result.
uint16_t Get16(const char* p) {
  return static_cast<uint16_t>(static_cast<uint8_t>(p[0]) << 8 | static_cast<uint8_t>(p[1]));
}
void Put16(std::string* out, uint16_t v) {
  out->push_back(static_cast<char>(v >> 8));
  out->push_back(static_cast<char>(v & 0xFF));
}
std::string ErrorPacket(uint16_t code, const char* text) {
  std::string p;
  Put16(&p, kError);
  Put16(&p, code);
  p += text;
  p.push_back('\0');
  return p;
}
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

// The NUL-ended strings of a request after its opcode.
std::vector<std::string> RequestStrings(const char* data, size_t len) {
  // After the two opcode bytes, "boot.bin\0octet\0" gives {"boot.bin", "octet"}. The search is
  // bounded by len, so a missing NUL cannot lead it past the packet.
  std::vector<std::string> out;
  size_t begin = 2;
  while (begin < len) {
    const void* end = std::memchr(data + begin, '\0', len - begin);
    if (end == nullptr) break;  // an unended string: the request stops before it
    const size_t n = static_cast<const char*>(end) - (data + begin);
    out.emplace_back(data + begin, n);
    begin += n + 1;
  }
  return out;
}

// A name of a file directly in the folder: no separator, no "." or "..". Boot
// loaders of some makes put a "/" in front of the name, which names the folder's root.
bool PlainName(std::string* name) {
  while (!name->empty() && name->front() == '/') name->erase(0, 1);
  // The leading slashes are gone from the caller's string by now: "/boot.bin" passes as
  // "boot.bin", while "/sub/boot.bin" still holds a separator and is refused.
  if (name->empty() || *name == "." || *name == ".." || name->size() > 255) return false;
  for (char c : *name)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
  return true;
}

}  // namespace

// The state and loop of the server. It is held by shared_ptr so that a thread that outlives Stop,
// or the TftpServer itself, still has a live core.
class TftpServer::Core {
 public:
  explicit Core(Sink sink) : sink_(std::move(sink)), events_(kMaxEventsPerSecond) {}

  int Open(uint32_t adapter, uint16_t port, const std::string& folder) {
    adapter_ = adapter;
    folder_ = folder;
    ifindex_ = zq::net::InterfaceIndexOf(adapter);
    listener_ = zq::net::Socket::Udp();
    // Zero means success to the caller, so a failure that left errno at 0 is given a code of its
    // own.
    if (!listener_.valid()) return errno != 0 ? errno : EMFILE;
    if (!listener_.Bind(adapter, port)) {
      // Taken before Close, which may change errno.
      const int error = errno;
      listener_.Close();
      return error != 0 ? error : EADDRNOTAVAIL;
    }
    return 0;
  }
  uint16_t Port() const {
    const auto local = listener_.LocalEndpoint();
    return local ? local->port : 0;
  }
  void Run(const zq::StopToken& stop);
  void Close() {
    transfers_.clear();
    listener_.Close();
  }

  // Read by the server thread without a lock, so they may change only while no thread runs.
  uint32_t retransmit_ms = 1000;
  int tries = 5;

 private:
  // One client's download. It owns the file descriptor, so erasing it from the list closes the
  // file; it must be built in place, as a copy would close the same descriptor twice.
  struct Transfer {
    zq::net::Socket sock;
    zq::net::Endpoint peer;
    std::string file;
    int fd = -1;
    size_t block_size = kBlockSize;
    uint16_t block = 0;  // of the packet last sent (0: the option acknowledgement)
    bool last = false;   // the packet last sent ends the file
    std::string packet;
    uint64_t resend_at = 0;
    int sends = 0;
    ~Transfer() {
      if (fd >= 0) ::close(fd);
    }
  };

  void OnRequest(const char* data, size_t len, const zq::net::Endpoint& from);
  // false when the transfer is over (done, failed or ended by the client)
  bool OnPacket(Transfer& t, const char* data, size_t len);
  bool SendNextBlock(Transfer& t);
  bool Send(zq::net::Socket& sock, const std::string& packet, const zq::net::Endpoint& to);
  void Tell(TftpEvent::Kind kind, uint32_t client, const std::string& file, const std::string& detail = "");

  Sink sink_;
  RateWindow events_;
  uint32_t adapter_ = 0;
  unsigned ifindex_ = 0;
  std::string folder_;
  zq::net::Socket listener_;
  std::list<Transfer> transfers_;
};

// The callers ignore the result: a lost or failed packet of a transfer is made good by the resend
// timer in Run.
bool TftpServer::Core::Send(zq::net::Socket& sock, const std::string& packet, const zq::net::Endpoint& to) {
  const int sent = ifindex_ != 0 ? sock.SendToVia(packet.data(), packet.size(), to, ifindex_, adapter_)
                                 : sock.SendTo(packet.data(), packet.size(), to);
  if (sent == static_cast<int>(packet.size())) return true;
  DebugLog("tftp: send to %s failed: %s\n", zq::net::IpToString(to.ip).c_str(), std::strerror(errno));
  return false;
}

void TftpServer::Core::Tell(TftpEvent::Kind kind, uint32_t client, const std::string& file, const std::string& detail) {
  // Logged ahead of the rate check, so an event held back from the sink still leaves a trace.
  DebugLog("tftp: %s, %s: event %d %s\n", zq::net::IpToString(client).c_str(), file.c_str(), static_cast<int>(kind),
           detail.c_str());
  if (!events_.Allow(zq::GetTickCount64())) return;
  TftpEvent e;
  e.kind = kind;
  e.client = client;
  e.file = file;
  e.detail = detail;
  // Runs on the server thread: a slow sink holds up every transfer.
  sink_(e);
}

void TftpServer::Core::OnRequest(const char* data, size_t len, const zq::net::Endpoint& from) {
  // The shortest request is the opcode and two empty strings, 4 bytes.
  if (len < 4) return;
  const uint16_t op = Get16(data);
  if (op == kWrq) {
    DebugLog("tftp: write request from %s refused\n", zq::net::IpToString(from.ip).c_str());
    Send(listener_, ErrorPacket(kErrAccess, "read-only server"), from);
    return;
  }
  if (op != kRrq) return;
  const std::vector<std::string> s = RequestStrings(data, len);
  if (s.size() < 2) return;
  const std::string asked = s[0];
  std::string name = asked;
  const std::string mode = Lower(s[1]);
  // Each refusal goes back from the listening port: no transfer was begun.
  if (mode != "octet") {
    Send(listener_, ErrorPacket(kErrUndefined, "only octet mode is served"), from);
    return Tell(TftpEvent::kModeRefused, from.ip, asked, s[1]);
  }
  if (transfers_.size() >= kMaxTransfers) {
    Send(listener_, ErrorPacket(kErrUndefined, "server busy"), from);
    return Tell(TftpEvent::kBusy, from.ip, asked, std::to_string(kMaxTransfers));
  }
  if (!PlainName(&name)) {
    Send(listener_, ErrorPacket(kErrNotFound, "file not found"), from);
    return Tell(TftpEvent::kFileMissing, from.ip, asked);
  }
  // O_NONBLOCK keeps the open of a FIFO without a writer from hanging the only thread; fstat below
  // then turns away whatever is not a regular file.
  const int fd = ::open((folder_ + "/" + name).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    const bool missing = errno == ENOENT || errno == ENOTDIR;
    Send(listener_, missing ? ErrorPacket(kErrNotFound, "file not found") : ErrorPacket(kErrAccess, "access denied"),
         from);
    return Tell(missing ? TftpEvent::kFileMissing : TftpEvent::kNoAccess, from.ip, asked);
  }
  transfers_.emplace_back();
  Transfer& t = transfers_.back();
  // Handed over at once, so each pop_back below closes the file too.
  t.fd = fd;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    transfers_.pop_back();
    Send(listener_, ErrorPacket(kErrAccess, "not a file"), from);
    return Tell(TftpEvent::kNoAccess, from.ip, asked);
  }
  t.peer = from;
  t.file = asked;
  t.sock = zq::net::Socket::Udp();
  // Port 0 lets the system choose a fresh port, which tells this client's acknowledgements from
  // those of other transfers.
  if (!t.sock.valid() || !t.sock.Bind(adapter_, 0)) {
    transfers_.pop_back();
    Send(listener_, ErrorPacket(kErrUndefined, "no transfer socket"), from);
    return Tell(TftpEvent::kNoAccess, from.ip, asked, std::strerror(errno));
  }
  // Options (RFC 2347): the block size and the transfer size are acknowledged,
  // any other is left out of the acknowledgement and so declined.
  std::string oack;
  // Name and mode come first, then pairs of option and value; a last option without a value is
  // passed over.
  for (size_t i = 2; i + 1 < s.size(); i += 2) {
    const std::string option = Lower(s[i]);
    if (option == "blksize") {
      const long asked_size = std::strtol(s[i + 1].c_str(), nullptr, 10);
      if (asked_size < 8) continue;
      // The client must use the size acknowledged, not the one it asked for: 1428 stays 1428, 8192
      // becomes 1468. Below 8, or not a number, the option is skipped and 512 stays.
      t.block_size = std::min<size_t>(static_cast<size_t>(asked_size), kMaxBlockSize);
      oack += "blksize" + std::string(1, '\0') + std::to_string(t.block_size) + std::string(1, '\0');
    } else if (option == "tsize") {
      oack += "tsize" + std::string(1, '\0') + std::to_string(st.st_size) + std::string(1, '\0');
    }
  }
  DebugLog("tftp: %s fetches %s\n", zq::net::IpToString(from.ip).c_str(), asked.c_str());
  // Without options there is nothing to acknowledge, and block 1 goes out as the first answer.
  if (oack.empty()) {
    if (!SendNextBlock(t)) transfers_.pop_back();
    return;
  }
  t.packet.clear();
  Put16(&t.packet, kOack);
  t.packet += oack;
  // The client answers the option acknowledgement with an ACK of block 0; OnPacket finds it equal
  // to this and sends block 1.
  t.block = 0;
  t.sends = 1;
  t.resend_at = zq::GetTickCount64() + retransmit_ms;
  Send(t.sock, t.packet, t.peer);
}

bool TftpServer::Core::SendNextBlock(Transfer& t) {
  // Reached when the short block has been acknowledged, so the file has arrived whole.
  if (t.last) {
    DebugLog("tftp: %s has %s\n", zq::net::IpToString(t.peer.ip).c_str(), t.file.c_str());
    return false;
  }
  std::vector<char> buf(t.block_size);
  size_t got = 0;
  // Reads until the block is full or the file ends, since a short block tells the client that the
  // file is over.
  while (got < buf.size()) {
    const ssize_t n = ::read(t.fd, buf.data() + got, buf.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      Send(t.sock, ErrorPacket(kErrUndefined, "read error"), t.peer);
      Tell(TftpEvent::kNoAccess, t.peer.ip, t.file, std::strerror(errno));
      return false;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  // Block numbers wrap from 65535 to 0, as clients of large images expect.
  ++t.block;
  // With 512-byte blocks, 1000 bytes go as 512 and 488. A file of 1024 bytes needs a third, empty
  // block to mark its end.
  t.last = got < t.block_size;
  t.packet.clear();
  Put16(&t.packet, kData);
  Put16(&t.packet, t.block);
  t.packet.append(buf.data(), got);
  t.sends = 1;
  t.resend_at = zq::GetTickCount64() + retransmit_ms;
  Send(t.sock, t.packet, t.peer);
  return true;
}

bool TftpServer::Core::OnPacket(Transfer& t, const char* data, size_t len) {
  if (len < 4) return true;
  const uint16_t op = Get16(data);
  if (op == kError) {
    // The message may come without its NUL, so the length is bounded by the packet.
    const size_t n = strnlen(data + 4, len - 4);
    const uint16_t code = Get16(data + 2);
    // A client declining our option acknowledgement has said why already.
    Tell(TftpEvent::kClientEnded, t.peer.ip, t.file,
         std::string(data + 4, n) + (code == kErrOption ? " (options)" : ""));
    return false;
  }
  // Answering a repeated ACK with a new block would send data the client has not asked for yet.
  // With block 5 out, an ACK of 4 is dropped and the timer takes care of a lost block 5.
  if (op != kAck || Get16(data + 2) != t.block) return true;  // a repeated acknowledgement changes nothing
  return SendNextBlock(t);
}

void TftpServer::Core::Run(const zq::StopToken& stop) {
  // The spare byte lets an oversized request show itself: 1025 bytes received means more than
  // kMaxRequest, and it is dropped rather than read cut short.
  std::vector<char> buf(std::max(kMaxPacket, kMaxRequest) + 1);
  std::vector<pollfd> fds;
  std::vector<std::list<Transfer>::iterator> owners;
  while (!stop.StopRequested()) {
    // The listener is always entry 0, so owners[i] goes with fds[i + 1].
    fds.assign(1, pollfd{listener_.fd(), POLLIN, 0});
    owners.clear();
    uint64_t now = zq::GetTickCount64();
    int wait = 200;  // the stop is seen within this
    for (auto it = transfers_.begin(); it != transfers_.end(); ++it) {
      fds.push_back(pollfd{it->sock.fd(), POLLIN, 0});
      owners.push_back(it);
      if (it->resend_at <= now)
        wait = 0;
      else
        wait = std::min<int>(wait, static_cast<int>(it->resend_at - now));
    }
    // A lasting poll error would otherwise spin the loop; the pause still ends early on a stop.
    if (::poll(fds.data(), fds.size(), wait) < 0 && errno != EINTR) stop.WaitForStop(100);
    zq::net::Endpoint from;
    if (fds[0].revents & POLLIN) {
      const int n = listener_.RecvFrom(buf.data(), kMaxRequest + 1, &from, 0);
      if (n > 0 && static_cast<size_t>(n) <= kMaxRequest) OnRequest(buf.data(), static_cast<size_t>(n), from);
    }
    // Read again because poll may have slept. Transfers begun by the request just handled are not
    // in owners and wait for the next round.
    now = zq::GetTickCount64();
    for (size_t i = 0; i < owners.size(); ++i) {
      Transfer& t = *owners[i];
      bool going = true;
      if (fds[i + 1].revents & POLLIN) {
        const int n = t.sock.RecvFrom(buf.data(), kMaxPacket, &from, 0);
        // Another host's or port's packet belongs to no transfer of this socket.
        if (n > 0 && from.ip == t.peer.ip && from.port == t.peer.port)
          going = OnPacket(t, buf.data(), static_cast<size_t>(n));
      } else if (t.resend_at <= now) {
        // The first send counts: with 5 tries and 1000 ms, packets go at 0, 1, 2, 3 and 4 s, and
        // the client is given up at 5 s.
        if (t.sends >= tries) {
          Tell(TftpEvent::kTimedOut, t.peer.ip, t.file);
          going = false;
        } else {
          ++t.sends;
          t.resend_at = now + retransmit_ms;
          Send(t.sock, t.packet, t.peer);
        }
      }
      // Erasing from a std::list leaves the other iterators in owners valid.
      if (!going) transfers_.erase(owners[i]);
    }
  }
}

TftpServer::TftpServer(Sink sink) : core_(std::make_shared<Core>(std::move(sink))) {}

TftpServer::~TftpServer() { Stop(); }

void TftpServer::SetRetransmit(uint32_t ms, int tries) {
  core_->retransmit_ms = ms;
  core_->tries = tries;
}

int TftpServer::Start(uint32_t adapter, uint16_t port, const std::string& folder) {
  Stop();
  if (thread_.IsRunning()) return EBUSY;  // a thread past its stop still uses the core
  if (const int error = core_->Open(adapter, port, folder)) return error;
  port_ = core_->Port();
  // The lambda holds its own reference to the core, and the thread that used the sockets closes
  // them after its loop.
  if (!thread_.Start("TftpServer", [core = core_](const zq::StopToken& stop) {
        core->Run(stop);
        core->Close();
      })) {
    core_->Close();
    return EAGAIN;
  }
  return 0;
}

void TftpServer::Stop() {
  // The thread waits at most 200 ms at a time and never for the window.
  if (!thread_.Stop(2000)) DebugLog("tftp: thread still running after its stop, it ends on its own\n");
}

bool TftpServer::IsRunning() const { return thread_.IsRunning(); }

}  // namespace tollan
