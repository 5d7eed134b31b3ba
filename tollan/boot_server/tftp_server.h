// The TFTP server of the boot-loader upgrade (RFC 1350 read requests, octet mode,
// with the blksize and tsize options of RFC 2348/2349): it serves the files lying
// directly in one folder, read-only, on one adapter, from a thread of its own and
// as the user running Tollan. Every packet leaves by that adapter whatever the
// routes, so a device whose address is off the host's networks is served too.
// A transfer that cannot be served is told to the sink (on the server thread;
// the sink must not block).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/thread.h"

namespace tollan {

struct TftpEvent {
  enum Kind {
    kFileMissing,  // no such file in the folder (or a name reaching outside it)
    kNoAccess,     // there, but not a file this user can read
    kModeRefused,  // a mode other than octet
    kTimedOut,     // the client stopped acknowledging
    kClientEnded,  // the client sent an error (detail: its message)
    kBusy,         // as many transfers as allowed run already
  } kind = kFileMissing;
  uint32_t client = 0;  // network order
  std::string file;     // as asked for
  std::string detail;   // the mode, or the client's message
};

class TftpServer {
 public:
  // At most this many transfers run at once; a peer's packets are bounded by the
  // block size, which is at most kMaxBlockSize (one Ethernet frame).
  static constexpr size_t kMaxTransfers = 64;
  static constexpr size_t kMaxBlockSize = 1468;
  // Events passed on in any one second; the rest go to the diagnostic log only.
  static constexpr unsigned kMaxEventsPerSecond = 20;

  using Sink = std::function<void(const TftpEvent&)>;
  explicit TftpServer(Sink sink);
  ~TftpServer();
  TftpServer(const TftpServer&) = delete;
  TftpServer& operator=(const TftpServer&) = delete;

  // Binds adapter:port (network order) and serves folder: 0, or the errno of the
  // failure (EACCES when this user may not open the port, EADDRINUSE when it is taken).
  int Start(uint32_t adapter, uint16_t port, const std::string& folder);
  void Stop();
  bool IsRunning() const;
  // The port it was bound to at the last Start (the one the system chose for 0).
  uint16_t Port() const { return port_; }
  // Set before Start: the wait for an acknowledgement and the sends before a
  // client counts as gone.
  void SetRetransmit(uint32_t ms, int tries);

 private:
  class Core;
  std::shared_ptr<Core> core_;
  zq::WorkerThread thread_;
  uint16_t port_ = 0;
};

}  // namespace tollan
