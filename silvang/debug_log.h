// This library's diagnostic log (its own state, log id and switch files).
#pragma once

namespace silvang {

int DebugInit();
int DebugRelease();
// function: "Class::Method"; source: the source's short name; object: the caller or nullptr.
int DebugLog(const char* function, const char* source, int line, const void* reserved, const void* object,
             const char* format, ...) __attribute__((format(printf, 6, 7)));
int DebugSetLogPath(const char* folder);
int DebugSetLogToFile(unsigned long flags, const char* folder);

}  // namespace silvang
