/*
 * Prints prefixed diagnostic lines to stderr; the environment is checked only on the first call,
 * so later changes go unnoticed.
 */
#include "outside/netsdk/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace netsdk {

void Log(const char* fmt, ...) {
  static const bool enabled = std::getenv("ZQ_NETSDK_LOG") != nullptr;
  if (!enabled) return;
  va_list ap;
  va_start(ap, fmt);
  std::fputs("netsdk: ", stderr);
  std::vfprintf(stderr, fmt, ap);
  std::fputc('\n', stderr);
  va_end(ap);
}

}  // namespace netsdk
