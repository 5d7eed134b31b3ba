// What a row or a log says when an address could not be probed with ICMP echo.
#pragma once
#include <string>

#include "tollan/settings/lang_key.h"

namespace tollan {

// error is the errno the probe left. A permission error has a text of its own
// (the fix is the same whatever failed); any other one is named as the argument
// of the general text, ProbeErrorText.
LangKey ProbeFailureKey(int error);
// The failure in the program's language, UTF-8: the kind of fault, then the
// system's own number and text.
std::string ProbeErrorText(int error);
// The two together, for a row.
std::wstring ProbeFailureText(int error);

}  // namespace tollan
