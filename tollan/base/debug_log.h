// Tollan's diagnostic log: started by the main dialog, ended as the program ends;
// lines carry their own line end. Lines logged before the start are kept for it.
#pragma once

namespace zqlog {
class Logger;
}

namespace tollan {

int DebugInit();
int DebugRelease();
int DebugLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The engine behind these calls (tests move its clock and monitor port).
zqlog::Logger& DebugLogger();

}  // namespace tollan
