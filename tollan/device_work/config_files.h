// Device configuration files and the small files made from them for upload:
// the check of a configuration file, the OEM default configuration, the
// customer device-type file and the name of a downloaded configuration.
// Files made here go into the process's private temporary folder. Any thread.
#pragma once
#include <deque>
#include <map>
#include <optional>
#include <string>

namespace tollan {

// 1 when the file loads as XML whose first element is MARVEXConfig with the seven
// sections RecordConfig, ServerConfig, SystemConfig, NetworkConfig, MediaConfig,
// MediaStreamConfig and AlarmConfig as children; else 0.
int CheckConfigFile(const std::string& path);

// A file of the temporary folder named `name` holding exactly data, for an
// upload: true and its path, or false. Each text gets a file of its own that is
// never rewritten, so uploads still queued keep the bytes they were given.
bool WriteUploadFile(const std::string& name, const std::string& data, std::string* out_path);

// The configuration with SET_OEM_DEFAULT_CONFIG="1" on its root, printed with tab
// indentation into "config.defaut.xml" of the temporary folder: 1 and the path, or 0.
int MakeOemDefaultConfig(const std::string& path, std::string* out_path);
// The text of it (tests): empty when the file does not load or has another root.
std::string OemDefaultConfigText(const std::string& path);

// The text (exactly its bytes, no line end) as "devicetype.oem" of the temporary
// folder: true and the path, or false.
bool WriteOemDeviceTypeFile(const std::string& text, std::string* out_path);

// Where downloaded configurations go: the user's documents, in a folder of
// their own, never beside the program (which a user may not write to, and
// where they would mix with the program's files).
std::string ConfigDownloadFolder();

// "config_<serial>_<address>"; nullopt when the serial has other characters than
// letters, digits, "_", "-" and "." or the address is no IPv4 address: a device's
// serial ("../x", "a/b") must never choose where a file goes.
std::optional<std::string> DownloadedConfigStem(const std::string& serial, const std::string& address);
// A new empty file stem + ".xml" in folder (made when missing), else stem + "-1.xml",
// "-2" ...: each download keeps its own file, none replaces an earlier one.
// Its path, or "" when none could be made.
std::string CreateDownloadedConfigFile(const std::string& folder, const std::string& stem);

// The files made for configuration downloads still on their way, per login.
// The SDK writes a download in place of its file; one that fails would leave
// the empty file made for it, so the failure's report removes it. A login's
// downloads end in the order they were asked for (the SDK runs its transfers
// one after another); a failure report names no file, so it is the oldest's.
// UI thread only.
class ConfigDownloads {
 public:
  void Started(int handle, const std::string& path);
  // Status event 16 (its text: the path written).
  void Ended(int handle, const std::string& path);
  // Status event 17 with the device file name ("config.xml"): the oldest
  // download of the login failed; its file is removed when it is still empty.
  // Returns the file's path, "" when the login had none on its way.
  std::string Failed(int handle);

 private:
  std::map<int, std::deque<std::string>> m_pending;
};

// The device-side name of a configuration download, as its failure report gives it.
inline constexpr char kConfigDownloadName[] = "config.xml";

}  // namespace tollan
