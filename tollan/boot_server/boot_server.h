// The boot-loader upgrade server: one thread ("BootServer") owns a UDP socket on
// port 25000, answers the requests of devices waiting in their boot loader with
// the TFTP server, firmware file, address and MAC they are to use, and follows
// their progress reports. It touches no window: every log line and row change
// goes to the sink (on the server thread; the sink must not block, the window
// posts them to itself). Start, Stop and the setters run on the UI thread.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/net.h"
#include "platform/thread.h"
#include "tollan/boot_server/boot_protocol.h"
#include "tollan/settings/lang_key.h"

namespace tollan {

// One device identifier seen in a request.
struct BootDeviceRecord {
  std::string uuid;
  LangKey step_key;  // of the last step, none for an unknown step
  std::string firmware;
  std::string address;
  std::string mac;
  int step = 0;
  uint64_t heard_ms = 0;  // its last request or report (the server's clock)
  bool reported = false;  // it has reported progress: a device at work, not only a request
  // It reported how its upgrade ended (success, bad image, flash write failure):
  // the person needs its row, and the finished one must not be upgraded again.
  bool HasOutcome() const { return step >= 10 && step <= 12; }
};

struct BootServerUpdate {
  enum Kind { kLog, kRow, kDropRow } kind = kLog;
  // log: the narrow text, followed by the language text of key with its "%s"
  // filled from args in order
  std::string text;
  LangKey key;
  std::vector<std::string> args;
  BootDeviceRecord row;  // row: the record to show; drop row: the record whose row goes
};

// At most `limit` events in any one-second window of the given clock (ms).
class RateWindow {
 public:
  explicit RateWindow(unsigned limit) : limit_(limit) {}
  bool Allow(uint64_t now_ms);

 private:
  unsigned limit_;
  uint64_t window_start_ = 0;
  unsigned count_ = 0;
};

class CBootServer {
 public:
  // Any host of the LAN can send requests under identifiers of its own making:
  // the server reads at most kMaxRequestsPerSecond (the rest wait in the socket
  // or are lost there) and keeps at most kMaxDevices records, each with an
  // address no other holds. When the records or the free addresses of the
  // adapter's network run out, a new device takes the place (and the address)
  // of the one heard from least recently, of one that has reported progress
  // only when no other is left: a stranger's identifiers never lock a real
  // device out. A device that reported its outcome is never forgotten.
  static constexpr size_t kMaxDevices = 1024;
  static constexpr unsigned kMaxRequestsPerSecond = 200;
  static constexpr uint32_t kStopWaitMs = 5000;

  using Sink = std::function<void(BootServerUpdate)>;
  explicit CBootServer(Sink sink);
  // Stops the thread; one that does not end within the stop wait keeps what it
  // uses (records, socket, sink) alive and ends on its own.
  ~CBootServer();
  CBootServer(const CBootServer&) = delete;
  CBootServer& operator=(const CBootServer&) = delete;

  // Binds the socket and starts the thread; false (with the language key of the
  // reason, whose text takes the port for "%s") when a thread runs already (also
  // one still ending after a Stop) or the port cannot be bound.
  bool Start(uint16_t port, LangKey* why);
  // Asks the thread to stop and waits up to the stop wait: true when it ended;
  // false when it still runs (IsRunning says when it has ended).
  bool Stop();
  bool IsRunning() const;

  // The adapter the TFTP server listens on (network order, 0 = none selected) and
  // the firmware folder; read by the server thread at each request.
  void SetAdapter(uint32_t ip);
  void SetFolder(const std::string& folder);

  // Handles one request text from sender; the reply, or "" when none is due.
  // The server thread's job; tests call it directly.
  std::string HandleRequest(const char* data, size_t len, uint32_t sender);

  // Set before Start: the address probe (network order; 0 no answer), the clock
  // (ms) for the request rate and the records' age, and the stop wait.
  void SetProbe(std::function<int(uint32_t)> probe);
  void SetClock(std::function<uint64_t()> clock);
  void SetStopWait(uint32_t ms) { stop_wait_ms_ = ms; }

  size_t RecordCount() const;  // the server thread's (tests)

 private:
  class Core;  // everything the thread uses, shared with it
  std::shared_ptr<Core> core_;
  zq::WorkerThread thread_;
  uint32_t stop_wait_ms_ = kStopWaitMs;
};

}  // namespace tollan
