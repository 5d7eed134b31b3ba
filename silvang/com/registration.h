// Registration of the module's classes into the emulated registry, and its
// removal: the AppID, the ProgIDs and the CLSID keys of the two classes.
#pragma once

#include <string>
#include <tuple>
#include <vector>

namespace silvang {

// (key, value name ("" for the default value), data) of every entry.
std::vector<std::tuple<std::string, std::string, std::string>> RegistrationEntries(const std::string& modulePath);
// 0 (S_OK) or 1 when an entry could not be written.
int RegisterServer(const std::string& modulePath);
// Removes what RegisterServer wrote (the classes first, the AppID last).
int UnregisterServer();

}  // namespace silvang
