/*
 * Turns the errno of a failed probe into display text in two layers: ProbeErrorText words the
 * fault, and ProbeFailureText sets that into the sentence ProbeFailureKey picks.
 */
#include "tollan/dialogs/probe_failure.h"

#include <cerrno>
#include <cstring>

#include "platform/codepage.h"
#include "tollan/settings/language.h"

namespace tollan {

LangKey ProbeFailureKey(int error) {
  return error == EPERM || error == EACCES ? "FREE_ADDRESS_NO_PROBE"_key : "FREE_ADDRESS_PROBE_FAILED"_key;
}

std::string ProbeErrorText(int error) {
  LangKey kind;
  switch (error) {
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
    case EADDRNOTAVAIL:
      kind = "PROBE_ERROR_NO_ROUTE"_key;
      break;
    case ENOBUFS:
    case ENOMEM:
    case EMFILE:
    case ENFILE:
      kind = "PROBE_ERROR_NO_RESOURCES"_key;
      break;
    // Permission errors land here too, as their own sentence is chosen in ProbeFailureKey.
    default:
      kind = "PROBE_ERROR_OTHER"_key;
      break;
  }
  char text[128] = "";
  // The GNU strerror_r may return a static text instead of filling the buffer.
  const char* system = strerror_r(error, text, sizeof(text));
  return zq::WideToUtf8(LangFormat(kind, {std::to_wstring(error), zq::AnsiToWide(system)}));
}

// ProbeErrorText returns UTF-8, so it is widened again before the second formatting.
std::wstring ProbeFailureText(int error) {
  return LangFormat(ProbeFailureKey(error), {zq::Utf8ToWideLenient(ProbeErrorText(error))});
}

}  // namespace tollan
