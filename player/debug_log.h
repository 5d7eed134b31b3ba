// This library's diagnostic log (its own state, log id and switch files).
#pragma once

namespace zqlog {
class Logger;
}

namespace zqplayer {

int DebugInit();
int DebugInitLoad();  // resets the state and reads the switch file (DebugInit's own step)
int DebugRelease();
// function: "Class::Method"; source: the source's short name; object: the caller or nullptr.
int DebugLog(const char* function, const char* source, int line, const void* reserved, const void* object,
             const char* format, ...) __attribute__((format(printf, 6, 7)));
int DebugSetLogPath(const char* folder);
int DebugSetLogToFile(unsigned long flags, const char* folder);
int DebugParseConfig(const char* text);
// 1 when path names a folder (or anything, with any_kind nonzero).
int DebugPathExists(const char* path, int any_kind);
// The engine behind these calls (tests move its clock and monitor port).
zqlog::Logger& DebugLogger();

}  // namespace zqplayer
