// Tollan's diagnostic log: started once by the main dialog, lines carry their own line end.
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
