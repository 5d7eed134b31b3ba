// The diagnostic log engine. Each deliverable owns one Logger with its own
// profile and state (see <deliverable>/debug_log.h for the calls it offers).
//
// A line is written to a daily log file (which also rolls over after a fixed
// number of lines) and/or sent as one UDP datagram to a monitor address. Both
// sinks stay off unless a switch file exists when the log starts.
//
// Line ends are written byte for byte as formatted, with no text-mode
// translation: library lines end in "\r\n", Tollan's lines end in whatever the
// caller's format carries. The file and the datagram hold the same bytes.
//
// Threads: Init/Release run on the deliverable's own start and end path; Log,
// SetLogPath and SetLogToFile may run on any thread. The Logger is meant to live
// for the whole process (its lock outlives any late logging thread).
#pragma once
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/net.h"

namespace zqlog {

enum class StampForm {
  kLibrary,  // "MM-DD hh:mm:ss,this=0x..,Tid=0x.."
  kSilvang,  // "MM-DD hh:mm:ss,p=0x..,T=0x.."
  kTollan,   // "YYYY-MM-DD hh:mm:ss: tttttttt: " in front of the message, nothing appended
};

enum class StartMode {
  kUncounted,            // one start, one end; start line "Build <date> <time>\n"
  kCountedSilent,        // counted; no line of its own
  kCountedWithMessages,  // counted; start, end, repeat-start and over-release lines
};

// The constants that tell one deliverable's log from another's.
struct Profile {
  const char* log_id;
  const char* switch_files[3];  // Windows form, tried in order; unused entries nullptr
  bool folder_keys;             // "debugfilepath=" and "showfileline=" are read
  bool program_folder;          // log files always go beside the program
  StartMode start_mode;
  unsigned message_size;    // characters kept of a formatted message (at most kMaxMessageSize)
  unsigned lines_per_file;  // lines before a new file is opened
  bool flush_each_line;
  StampForm stamp;
  bool drive_rule;           // a bare drive with room to spare counts as an existing folder
  int switch_read_attempts;  // allocation attempts for the switch file's text
  const char* build_date;    // __DATE__ of the deliverable
  const char* build_time;    // __TIME__ of the deliverable
  uint16_t monitor_port;
  // Bytes of lines kept from before the first start, written once the start has
  // switched a sink on (the program's own start-up says why it chose what it did).
  // 0: such lines are lost, as lines after the end are.
  size_t early_line_bytes = 0;
};

constexpr size_t kFolderField = 256;
constexpr size_t kMonitorField = 32;

constexpr unsigned kMaxMessageSize = 51199;

// The row most libraries share; a library changes what differs. build_date and
// build_time come from the library's own translation unit.
constexpr Profile LibraryProfile(const char* log_id, const char* build_date, const char* build_time) {
  return Profile{
      .log_id = log_id,
      .switch_files = {"c:\\player_dbg.cfg", "d:\\player_dbg.cfg", "e:\\player_dbg.cfg"},
      .folder_keys = true,
      .program_folder = false,
      .start_mode = StartMode::kCountedWithMessages,
      .message_size = 20479,
      .lines_per_file = 200000,
      .flush_each_line = false,
      .stamp = StampForm::kLibrary,
      .drive_rule = false,
      .switch_read_attempts = 200,
      .build_date = build_date,
      .build_time = build_time,
      .monitor_port = 3000,
  };
}

// Local time source; tests replace it to move the calendar.
using TimeSource = zq::LocalTime (*)();

class Logger {
 public:
  explicit Logger(const Profile& profile);
  ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  int Init();
  int InitLoad();
  int Release();
  // function and source are ignored in the Tollan form.
  int Log(const char* function, const char* source, int line, const void* object, const char* format, va_list args)
      __attribute__((format(printf, 6, 0)));
  int LogF(const char* function, const char* source, int line, const void* object, const char* format, ...)
      __attribute__((format(printf, 6, 7)));
  int ParseConfig(const char* text);
  int SetLogPath(const char* folder);
  int SetLogToFile(unsigned long flags, const char* folder);
  int PathExists(const char* path, int any_kind);

  // Test hooks: they move the calendar and the monitor port of this logger only.
  void SetTimeSourceForTest(TimeSource source);
  void SetMonitorPortForTest(uint16_t port);

  // Read-outs of the state.
  const Profile& profile() const { return profile_; }
  bool FileSinkOn() const { return file_on_.load() != 0; }
  bool NetworkSinkOn() const { return net_on_.load() != 0; }
  bool ShowFileLine() const { return show_file_line_.load() != 0; }
  int StartCount() const { return start_count_.load(); }
  std::string Folder();
  std::string MonitorAddress();
  bool FileOpen();

 private:
  zq::LocalTime Now() const;
  void ResetState();
  void CloseSinks();
  bool ReadSwitchFile();
  void SetFolderLocked(const char* folder);
  void LogStartLine();
  void KeepEarlyLine(const char* function, const char* source, int line, const void* object, const char* format,
                     va_list args);
  void WriteEarlyLines();
  size_t BuildLine(char* out, size_t out_size, const char* function, const char* source, int line, const void* object,
                   const zq::LocalTime& t, const char* format, va_list args);
  void WriteToFile(const char* line, size_t len, const zq::LocalTime& t);
  bool SendToMonitor(const char* line, size_t len);
  bool DrivePathExists(const char* path);

  const Profile profile_;
  std::atomic<int> start_count_{0};
  std::atomic<int> file_on_{0};
  std::atomic<int> net_on_{0};
  std::atomic<int> show_file_line_{0};
  std::atomic<TimeSource> time_source_{nullptr};
  // File sink, guarded by lock_.
  std::recursive_mutex lock_;
  char start_tag_[64] = {};
  char folder_[kFolderField] = {};
  std::string mapped_folder_;
  std::FILE* file_ = nullptr;
  unsigned line_count_ = 0;
  int file_index_ = 0;
  int stored_day_ = 0;

  // Network sink, guarded by net_lock_ so that racing first lines make one socket.
  std::mutex net_lock_;
  char monitor_ip_[kMonitorField] = {};
  bool monitor_valid_ = true;
  uint32_t monitor_addr_;  // network order
  uint16_t monitor_port_;
  zq::net::Socket socket_;

  // Lines from before the first start (whole, stamped when logged), guarded by early_lock_.
  std::atomic<bool> started_once_{false};
  std::mutex early_lock_;
  std::vector<std::string> early_lines_;
  size_t early_bytes_ = 0;
  unsigned early_dropped_ = 0;
};

}  // namespace zqlog

// Defines a library's diagnostic-log calls (the declarations of its debug_log.h)
// over one process-lifetime Logger built from `profile`. Use inside the library's namespace.
#define ZQLOG_DEFINE_LIBRARY_CALLS(profile)                                                                            \
  zqlog::Logger& DebugLogger() {                                                                                       \
    static zqlog::Logger* logger = new zqlog::Logger(profile);                                                         \
    return *logger;                                                                                                    \
  }                                                                                                                    \
  int DebugInit() { return DebugLogger().Init(); }                                                                     \
  int DebugInitLoad() { return DebugLogger().InitLoad(); }                                                             \
  int DebugRelease() { return DebugLogger().Release(); }                                                               \
  int DebugLog(const char* function, const char* source, int line, const void*, const void* object,                    \
               const char* format, ...) {                                                                              \
    va_list args;                                                                                                      \
    va_start(args, format);                                                                                            \
    int result = DebugLogger().Log(function, source, line, object, format, args);                                      \
    va_end(args);                                                                                                      \
    return result;                                                                                                     \
  }                                                                                                                    \
  int DebugParseConfig(const char* text) { return DebugLogger().ParseConfig(text); }                                   \
  int DebugSetLogPath(const char* folder) { return DebugLogger().SetLogPath(folder); }                                 \
  int DebugSetLogToFile(unsigned long flags, const char* folder) { return DebugLogger().SetLogToFile(flags, folder); } \
  int DebugPathExists(const char* path, int any_kind) { return DebugLogger().PathExists(path, any_kind); }
