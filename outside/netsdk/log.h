// The SDK's own diagnostics: lines on stderr when $ZQ_NETSDK_LOG is set.
// Never given a password.
#pragma once

namespace netsdk {

void Log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace netsdk
