/*
 * Writes log lines to a file and sends them by UDP to a monitor, each sink with its own switch.
 * Init clears the old state, reads the switches and folder from the first switch file that opens,
 * and then writes the lines kept from before the start. Log builds a line once and hands the same
 * text to both sinks. The file state is guarded by lock_, the monitor state by net_lock_ and the
 * early lines by early_lock_; both sinks test their switch again under their lock, so a line that
 * comes late cannot reopen what CloseSinks closed.
 */
#include "common/debug_util.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/paths.h"
#include "platform/thread.h"

namespace zqlog {
namespace {

constexpr const char* kSource = "debug_util";
constexpr const char* kDefaultFolder = "c:";
constexpr uint64_t kBareDriveMinFree = 20971520;  // 20 MiB
// Stamp, prefix and the long form's tail all fit in this beside the message.
constexpr size_t kLineExtra = 1024;
constexpr size_t kLineBuffer = kMaxMessageSize + 1 + kLineExtra;
constexpr size_t kPathBuffer = 4096;

// The value of key: the text between its first occurrence (anywhere, also inside a
// longer word) and the next ';'. A key without a ';' after it counts as absent.
bool FindValue(const char* text, const char* key, const char** value, size_t* length) {
  const char* at = std::strstr(text, key);
  if (!at) return false;
  const char* begin = at + std::strlen(key);
  const char* end = std::strchr(begin, ';');
  // In "file=1;network=0" the key "network=" is therefore absent, since no ';' closes it.
  if (!end) return false;
  *value = begin;
  *length = static_cast<size_t>(end - begin);
  return true;
}

// Reads a number the way atoi does (blanks, sign, digits), through a 260-byte
// buffer; out-of-range values saturate.
bool FindNumber(const char* text, const char* key, int* number) {
  const char* value;
  size_t length;
  if (!FindValue(text, key, &value, &length)) return false;
  char buffer[260];
  length = std::min(length, sizeof(buffer) - 1);
  std::memcpy(buffer, value, length);
  buffer[length] = '\0';
  // Text without digits gives 0, so "file=abc;" leaves the file switch off. The clamp matters
  // where long is wider than int.
  long n = std::strtol(buffer, nullptr, 10);
  *number = static_cast<int>(std::clamp<long>(n, INT_MIN, INT_MAX));
  return true;
}

// A text value that fits its field; a longer one is ignored rather than cut,
// since a cut address or folder would name something else.
bool FindText(const char* text, const char* key, char* field, size_t field_size) {
  const char* value;
  size_t length;
  // A value as long as the field is refused too, because the terminator needs the last byte. On
  // refusal the field keeps its old content.
  if (!FindValue(text, key, &value, &length) || length >= field_size) return false;
  std::memcpy(field, value, length);
  field[length] = '\0';
  return true;
}

bool HasDriveLetter(const char* path) { return std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':'; }

// Free bytes on the filesystem holding path; false when it cannot be queried.
bool FreeBytes(const std::string& path, uint64_t* bytes) {
  struct statvfs st;
  if (statvfs(path.c_str(), &st) != 0) return false;
  *bytes = static_cast<uint64_t>(st.f_bfree) * st.f_frsize;
  return true;
}

std::string MapFolder(const char* folder) { return zq::MapWindowsPath(folder[0] ? folder : kDefaultFolder); }

uint32_t Loopback() {
  static const uint32_t addr = zq::net::ParseIp("127.0.0.1").value_or(0);
  return addr;
}

}  // namespace

Logger::Logger(const Profile& profile)
    : profile_(profile), monitor_addr_(Loopback()), monitor_port_(profile.monitor_port) {}

Logger::~Logger() { CloseSinks(); }

zq::LocalTime Logger::Now() const {
  TimeSource source = time_source_.load();
  return source ? source() : zq::GetLocalTime();
}

void Logger::SetTimeSourceForTest(TimeSource source) { time_source_.store(source); }

void Logger::SetMonitorPortForTest(uint16_t port) {
  std::lock_guard<std::mutex> guard(net_lock_);
  monitor_port_ = port;
}

std::string Logger::Folder() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return profile_.program_folder ? zq::ProgramFolder() : std::string(folder_);
}

std::string Logger::MonitorAddress() {
  std::lock_guard<std::mutex> guard(net_lock_);
  return monitor_ip_;
}

bool Logger::FileOpen() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return file_ != nullptr;
}

// The switches go off before the locks are taken: a thread already waiting in WriteToFile or
// SendToMonitor then finds its sink off and leaves file and socket closed.
void Logger::CloseSinks() {
  file_on_ = 0;
  net_on_ = 0;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (file_) std::fclose(file_);
    file_ = nullptr;
  }
  std::lock_guard<std::mutex> guard(net_lock_);
  if (socket_.valid()) socket_.ShutdownBoth();
  socket_.Close();
}

void Logger::ResetState() {
  CloseSinks();
  show_file_line_ = 0;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    folder_[0] = '\0';
    mapped_folder_.clear();  // mapped again when the next file opens
    line_count_ = 0;
    file_index_ = 0;
    stored_day_ = 0;
  }
  std::lock_guard<std::mutex> guard(net_lock_);
  monitor_ip_[0] = '\0';
  monitor_valid_ = true;
  monitor_addr_ = Loopback();
}

// In the counted modes only the start that brings the count to 1 loads anything; later ones just
// need a matching Release. In the uncounted mode each call closes the sinks and loads afresh.
int Logger::Init() {
  if (profile_.start_mode != StartMode::kUncounted) {
    int count = ++start_count_;
    if (count > 1) {
      if (profile_.start_mode == StartMode::kCountedWithMessages)
        LogF("DebugInit", kSource, __LINE__, nullptr, "DebugInit() count=%d!", count);
      return 0;
    }
  }
  // Sockets need no library start here; the lock lives as long as the logger.
  return InitLoad();
}

// The order matters: the reset comes first because it clears what ParseConfig sets, and the start
// tag must be ready before the start line, which may open the file that carries the tag in its
// name.
int Logger::InitLoad() {
  ResetState();
  zq::LocalTime t = Now();
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // A start at 09:05:07 gives "090507", which tells the files of separate runs on one day apart.
    std::snprintf(start_tag_, sizeof(start_tag_), "%02d%02d%02d", t.hour, t.minute, t.second);
  }
  if (ReadSwitchFile()) LogStartLine();
  WriteEarlyLines();
  return 0;
}

void Logger::KeepEarlyLine(const char* function, const char* source, int line, const void* object,
                           const char* format, va_list args) {
  // A first look without the lock, so that once the start is over a switched-off logger does not
  // format lines for nothing.
  if (profile_.early_line_bytes == 0 || started_once_.load()) return;
  char text[kLineBuffer];
  size_t length = BuildLine(text, sizeof(text), function, source, line, object, Now(), format, args);
  std::lock_guard<std::mutex> guard(early_lock_);
  // Looked at again under the lock, because WriteEarlyLines may have taken the lines while this
  // one was being built; added now, it would never be written.
  if (started_once_.load()) return;
  // The first lines tell most about a start that went wrong: later ones are counted, not kept.
  if (early_bytes_ + length > profile_.early_line_bytes) {
    // Only this line is left out: a shorter one that comes later may still fit in the remaining
    // bytes.
    ++early_dropped_;
    return;
  }
  early_lines_.emplace_back(text, length);
  early_bytes_ += length;
}

// After the start line, in the order they came; dropped when the start left both sinks off.
void Logger::WriteEarlyLines() {
  std::vector<std::string> lines;
  unsigned dropped;
  {
    std::lock_guard<std::mutex> guard(early_lock_);
    // Only the first start hands the early lines over; the flag is never cleared here, so later
    // starts return at once.
    if (started_once_.exchange(true)) return;
    // Swapped out so that the slow file and network writes run without early_lock_.
    lines.swap(early_lines_);
    dropped = early_dropped_;
    early_bytes_ = 0;
    early_dropped_ = 0;
  }
  if (!file_on_ && !net_on_) return;
  // The file rules go by the moment of writing: these lines belong to the file the start opened.
  const zq::LocalTime t = Now();
  for (const std::string& line : lines) {
    if (file_on_) WriteToFile(line.data(), line.size(), t);
    if (net_on_) SendToMonitor(line.data(), line.size());
  }
  // BuildLine adds no line end in the kTollan form, so there the message has to bring its own.
  if (dropped > 0)
    LogF(nullptr, nullptr, 0, nullptr,
         profile_.stamp == StampForm::kTollan ? "%u lines from before the log started were not kept\n"
                                               : "%u lines from before the log started were not kept",
         dropped);
}

// The result tells whether a switch file could be read, not whether it turned a sink on. An empty
// file counts as read, and ParseConfig then turns both sinks off.
bool Logger::ReadSwitchFile() {
  std::FILE* f = nullptr;
  for (const char* name : profile_.switch_files) {
    if (!name) break;
    std::string path = zq::MapWindowsPath(name);
    // On Linux fopen can open a folder for reading, which would end the search at a name that
    // holds no text.
    if (zq::FolderExists(path)) continue;
    f = std::fopen(path.c_str(), "rb");
    if (f) break;
  }
  if (!f) return false;
  long size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  std::rewind(f);
  char* text = nullptr;
  // The repeated attempts are for the memory only, a millisecond apart. With an unknown size the
  // loop is not entered and the read counts as failed.
  for (int attempt = 0; size >= 0 && attempt < std::max(1, profile_.switch_read_attempts); ++attempt) {
    if (attempt > 0) zq::Sleep(1);
    text = static_cast<char*>(std::malloc(static_cast<size_t>(size) + 1));
    if (text) break;
  }
  if (text) {
    size_t got = std::fread(text, 1, static_cast<size_t>(size), f);
    // Terminated at what was really read, since the file may have become shorter after its size
    // was taken.
    text[got] = '\0';
    ParseConfig(text);
    std::free(text);
  }
  std::fclose(f);
  return text != nullptr;
}

void Logger::LogStartLine() {
  switch (profile_.start_mode) {
    case StartMode::kUncounted:
      LogF(nullptr, nullptr, 0, nullptr, "Build %s %s\n", profile_.build_date, profile_.build_time);
      break;
    case StartMode::kCountedWithMessages:
      LogF("DebugInitLoad", kSource, __LINE__, nullptr, "%s Build %s %s\r\n", profile_.log_id, profile_.build_date,
           profile_.build_time);
      break;
    case StartMode::kCountedSilent:
      break;
  }
}

// Counterpart of Init: after two counted starts the first Release only lowers the count to 1, and
// the second reaches 0 and closes the sinks.
int Logger::Release() {
  if (profile_.start_mode != StartMode::kUncounted) {
    bool messages = profile_.start_mode == StartMode::kCountedWithMessages;
    int count = --start_count_;
    if (count > 0) return 0;
    if (count < 0) {
      if (messages)  // the text is GBK: "... calls DebugRelease more often than DebugInit!"
        LogF("DebugRelease", kSource, __LINE__, nullptr,
             "DebugRelease() count=%d,\xb5\xf7\xd3\xc3"
             "DebugRelease\xb1\xc8\xb5\xf7\xd3\xc3"
             "DebugInit\xb6\xe0!",
             count);
      return 0;
    }
    // Logged before CloseSinks, while the line can still reach the sinks.
    if (messages)
      LogF("DebugRelease", kSource, __LINE__, nullptr, "DebugRelease %s %s %s\n", profile_.log_id, profile_.build_date,
           profile_.build_time);
  }
  CloseSinks();
  return 0;
}

int Logger::ParseConfig(const char* text) {
  if (!text) return 0;
  int number = 0;
  // A missing key means off, so each text replaces both switches instead of adding to them.
  file_on_ = FindNumber(text, "file=", &number) ? number : 0;
  net_on_ = FindNumber(text, "network=", &number) ? number : 0;
  // "level=" is recognised but changes nothing.
  {
    std::lock_guard<std::mutex> guard(net_lock_);
    // Without the key the monitor address stays as it was. An empty value means this machine, and
    // one that does not parse marks the address invalid, so that SendToMonitor fails instead of
    // sending to address 0.
    if (FindText(text, "monitor_ip=", monitor_ip_, sizeof(monitor_ip_))) {
      std::optional<uint32_t> addr =
          monitor_ip_[0] ? zq::net::ParseIp(monitor_ip_) : std::optional<uint32_t>(Loopback());
      monitor_valid_ = addr.has_value();
      monitor_addr_ = addr.value_or(0);
    }
  }
  // Profiles without folder keys end here, so "showfileline=" has no effect for them either.
  if (!profile_.folder_keys) return 0;

  char folder[kFolderField];
  bool named = FindText(text, "debugfilepath=", folder, sizeof(folder));
  if (named) {
    // Created first and tested afterwards: a folder that cannot be made is caught by PathExists
    // and gives way to the default.
    zq::CreateFolders(zq::MapWindowsPath(folder));
    if (!PathExists(folder, 0)) named = false;
  }
  if (!named) {
    // The drive folder stands in for a drive that always exists on Windows.
    std::strcpy(folder, kDefaultFolder);
    zq::CreateFolders(zq::MapWindowsPath(folder));
  }
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    SetFolderLocked(folder);
  }
  show_file_line_ = FindNumber(text, "showfileline=", &number) ? number : 0;
  // "showp2plog=" is recognised but changes nothing.
  return 0;
}

// The caller holds lock_. Both forms change together, as Folder answers the configured name while
// WriteToFile opens files under the mapped one.
void Logger::SetFolderLocked(const char* folder) {
  std::snprintf(folder_, sizeof(folder_), "%s", folder);
  mapped_folder_ = MapFolder(folder_);
}

// Answers -1 for null, -2 for an empty name and -3 for one that does not fit with its terminator;
// in these cases the folder and the open file stay as they are.
int Logger::SetLogPath(const char* folder) {
  if (!folder) return -1;
  size_t length = strnlen(folder, kFolderField);
  if (length == 0) return -2;
  if (length >= kFolderField) return -3;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Only a different folder closes the file; the next line then opens one there, with the line
  // count and file index carried on.
  if (file_ && std::strcmp(folder_, folder) != 0) {
    std::fclose(file_);
    file_ = nullptr;
  }
  SetFolderLocked(folder);
  return 0;
}

int Logger::SetLogToFile(unsigned long flags, const char* folder) {
  if (flags == 0) {
    file_on_ = 0;
    net_on_ = 0;
    return 0;
  }
  // The result is not used: with a null or unusable folder the sinks are still switched on and the
  // earlier folder stays in force.
  SetLogPath(folder);
  // Bits only add: flag 2 while the file is on leaves both sinks on. Turning one off needs a call
  // with 0 first.
  if (flags & 2) net_on_ = 1;
  if (flags & 1) file_on_ = 1;
  if (!file_on_ && !net_on_) file_on_ = 1;
  return 0;
}

int Logger::PathExists(const char* path, int any_kind) {
  if (!path) return 0;
  if (profile_.drive_rule && HasDriveLetter(path)) {
    const char drive[] = {path[0], ':', '\\', '\0'};
    uint64_t free_bytes = 0;
    // A drive that cannot be queried rules out every path on it.
    if (!FreeBytes(zq::MapWindowsPath(drive), &free_bytes)) return 0;
    // Up to three characters is a bare drive such as "d:\". With enough free space it exists
    // without a folder test; with less, the test below decides.
    if (std::strlen(path) <= 3 && free_bytes > kBareDriveMinFree) return 1;
  }
  std::string mapped = zq::MapWindowsPath(path);
  return (any_kind ? zq::PathExists(mapped) : zq::FolderExists(mapped)) ? 1 : 0;
}

int Logger::LogF(const char* function, const char* source, int line, const void* object, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int result = Log(function, source, line, object, format, args);
  va_end(args);
  return result;
}

// Answers -1 when both sinks are off or the monitor send failed. A line that could not be written
// to the file is not reported.
int Logger::Log(const char* function, const char* source, int line, const void* object, const char* format,
                va_list args) {
  if (!file_on_ && !net_on_) {
    // A va_list can be walked only once, so this branch must return and not go on to BuildLine.
    KeepEarlyLine(function, source, line, object, format, args);
    return -1;
  }
  // One time serves both the stamp and the choice of file, so a line built just before midnight is
  // not filed under the next day.
  zq::LocalTime t = Now();
  char text[kLineBuffer];
  size_t length = BuildLine(text, sizeof(text), function, source, line, object, t, format, args);
  if (file_on_) WriteToFile(text, length, t);
  if (net_on_ && !SendToMonitor(text, length)) return -1;
  return 0;
}

// Answers the length without the terminator. The caller's buffer must hold kLineBuffer bytes,
// because prefix and message are bounded by their own limits and only the tail by out_size.
size_t Logger::BuildLine(char* out, size_t out_size, const char* function, const char* source, int line,
                         const void* object, const zq::LocalTime& t, const char* format, va_list args) {
  const unsigned thread = zq::CurrentThreadId();
  const uintptr_t self = reinterpret_cast<uintptr_t>(object);
  char stamp[256];
  switch (profile_.stamp) {
    case StampForm::kTollan:
      std::snprintf(stamp, sizeof(stamp), "%04d-%02d-%02d %02d:%02d:%02d: %08x: ", t.year, t.month, t.day, t.hour,
                    t.minute, t.second, thread);
      break;
    case StampForm::kLibrary:
      std::snprintf(stamp, sizeof(stamp), "%02d-%02d %02d:%02d:%02d,this=0x%" PRIxPTR ",Tid=0x%X", t.month, t.day,
                    t.hour, t.minute, t.second, self, thread);
      break;
    case StampForm::kSilvang:
      std::snprintf(stamp, sizeof(stamp), "%02d-%02d %02d:%02d:%02d,p=0x%" PRIxPTR ",T=0x%X", t.month, t.day, t.hour,
                    t.minute, t.second, self, thread);
      break;
  }

  // Every form is prefix, message, tail; the message is formatted in place.
  const bool tollan = profile_.stamp == StampForm::kTollan;
  // The long form moves the stamp from the prefix to the tail, behind function, file and line.
  const bool long_form = !tollan && show_file_line_;
  int prefix;
  if (tollan)
    prefix = std::snprintf(out, kLineExtra, "%s: %s", profile_.log_id, stamp);
  else if (long_form)
    prefix = std::snprintf(out, kLineExtra, "%s:", profile_.log_id);
  else
    prefix = std::snprintf(out, kLineExtra, "%s:%s,", profile_.log_id, stamp);
  size_t length = prefix < 0 ? 0 : std::min<size_t>(prefix, kLineExtra - 1);

  const size_t message_room = std::min<size_t>(profile_.message_size, kMaxMessageSize) + 1;
  int written = std::vsnprintf(out + length, message_room, format ? format : "", args);
  // vsnprintf answers the length it wanted, not what it stored: with message_size 100, a message
  // of 500 characters counts as the 100 that are in the buffer.
  length += std::clamp<size_t>(written < 0 ? 0 : written, 0, message_room - 1);
  if (written < 0) out[length] = '\0';

  const size_t room = out_size - length;
  int tail = 0;
  if (long_form)
    tail = std::snprintf(out + length, room, "-----------fun=%.200s,file:%.200s,line:%d,%s\r\n",
                         function ? function : "", source ? source : "", line, stamp);
  else if (!tollan)
    tail = std::snprintf(out + length, room, "\r\n");
  return length + std::clamp<size_t>(tail < 0 ? 0 : tail, 0, room - 1);
}

void Logger::WriteToFile(const char* line, size_t length, const zq::LocalTime& t) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!file_on_) return;  // a late line after the end
  // A new day starts again at index 0, since the date in the name already sets the files apart.
  if (file_ && t.day != stored_day_) {
    std::fclose(file_);
    file_ = nullptr;
    line_count_ = 0;
    file_index_ = 0;
  } else if (line_count_ == profile_.lines_per_file) {
    if (file_) {
      std::fclose(file_);
      file_ = nullptr;
      ++file_index_;
    }
    line_count_ = 0;
  } else {
    ++line_count_;
  }
  stored_day_ = t.day;
  if (!file_) {
    char path[kPathBuffer];
    if (mapped_folder_.empty()) mapped_folder_ = profile_.program_folder ? zq::ProgramFolder() : MapFolder(folder_);
    int n = std::snprintf(path, sizeof(path), "%s/%s_%04d%02d%02d_%s_%d.log", mapped_folder_.c_str(), profile_.log_id,
                          t.year, t.month, t.day, start_tag_, file_index_);
    // A cut path would name another file, so the line is dropped instead.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof(path)) return;
    // Appending keeps earlier lines when the same name comes up again, as when the folder is
    // changed and then changed back.
    file_ = std::fopen(path, "a");
    if (!file_) return;
  }
  std::fwrite(line, 1, length, file_);
  if (profile_.flush_each_line) std::fflush(file_);
}

// False means only that the send failed; a sink already off or a socket that could not be made
// still answers true.
bool Logger::SendToMonitor(const char* line, size_t length) {
  std::lock_guard<std::mutex> guard(net_lock_);
  if (!net_on_) return true;  // a late line after the end
  if (!socket_.valid()) {
    socket_ = zq::net::Socket::Udp();
    if (!socket_.valid()) return true;  // the next line tries again
  }
  int sent = monitor_valid_ ? socket_.SendTo(line, length, zq::net::Endpoint{monitor_addr_, monitor_port_}) : -1;
  // The socket is given up after a failed or short send, and the next line starts with a new one.
  if (sent < 0 || static_cast<size_t>(sent) < length) {
    socket_.ShutdownBoth();
    socket_.Close();
    return false;
  }
  return true;
}

}  // namespace zqlog
