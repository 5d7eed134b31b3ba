// The registry emulation: string values under key paths, kept in a per-user
// XML file ($XDG_CONFIG_HOME/zq/registry.xml, or $ZQ_REGISTRY_FILE).
#pragma once
#include <optional>
#include <string>

namespace zq {

// key: "HKEY_LOCAL_MACHINE\\Software\\...\\Tollan" style path; compared without regard to case.
std::optional<std::string> RegistryGetString(const std::string& key, const std::string& value_name);
bool RegistrySetString(const std::string& key, const std::string& value_name, const std::string& data);
bool RegistryDeleteValue(const std::string& key, const std::string& value_name);

}  // namespace zq
