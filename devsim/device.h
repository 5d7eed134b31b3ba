// One simulated device: identity, network and account settings, the
// configuration store (keyed by command number), the file store and the
// discovery reply. Not thread-safe: the simulator serialises all access.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "outside/netsdk/ZqNetSdkDll.h"
#include "outside/netsdk/protocol.h"

namespace devsim {

struct Account {
  std::string user;
  std::string password;
  std::string group = "Administrator";
  std::string status = "Enable";
};

struct DeviceSetup {
  std::string serial;
  std::string device_type;
  std::string version;
  std::string title_utf8;
  std::string platform_id;
  std::string p2p_id;
  std::string mac;
  uint32_t ip = 0;  // network order
  uint16_t ptz_port = 0;
  uint16_t rtsp_port = 0;
  uint16_t web_port = 0;
  Account account;
  std::vector<Account> extra_accounts;
  bool advertise_account = false;
};

struct StoredFile {
  netsdk::proto::FileKind kind;
  std::string data;
};

class Device {
 public:
  Device(DeviceSetup setup, uint64_t now_ms);

  const DeviceSetup& setup() const { return setup_; }
  const std::string& serial() const { return setup_.serial; }
  std::string ip_text() const;
  const ZQ_NETSDK_LAN_CONFIG& lan() const { return lan_; }

  // Discovery: the body of the code 3 reply.
  std::string DiscoveryBody(uint64_t now_ms) const;
  // Code 2 network settings (a LANConfig element) or extension settings (YX_CONFIG).
  void ApplyNetworkXml(const std::string& body);
  // Code 5 and command 1002.
  void RestoreDefaults();
  // Reboot finished.
  void Restarted(uint64_t now_ms) { boot_ms_ = now_ms; }
  // A written firmware takes effect at the next start.
  void SetVersion(const std::string& version) { setup_.version = version; }
  // The address its network settings name (0 when not a valid address).
  uint32_t ConfiguredIp() const;
  // Now serving on ip.
  void MovedTo(uint32_t ip) { setup_.ip = ip; }

  bool CheckLogin(const std::string& user, const std::string& nonce, const std::string& digest) const;

  // Configuration requests; results are 0 (done) or 1 (refused).
  int GetConfig(uint32_t command, std::string* answer) const;
  int SetConfig(uint32_t command, const std::string& xml);
  // A snapshot request leaves the new file name in *snapshot.
  int SystemControl(uint32_t command, const std::string& text, std::string* answer, std::string* snapshot);

  // Files.
  int StoreFile(netsdk::proto::FileKind kind, const std::string& name, std::string data);
  const StoredFile* FindFile(const std::string& name) const;
  std::string ConfigFileText() const;
  std::vector<std::string> FileNames() const;

  // The stored text of a configuration block (test access).
  const std::string* StoredConfig(uint32_t command) const;

 private:
  int ListFiles(const std::string& request, std::string* answer) const;
  void ResetLan();

  DeviceSetup setup_;
  std::string original_type_;
  uint64_t boot_ms_;
  ZQ_NETSDK_LAN_CONFIG lan_{};
  std::vector<Account> accounts_;
  std::map<uint32_t, std::string> config_;
  std::map<std::string, StoredFile> files_;
  std::string extension_;
  std::string uploaded_config_;  // a configuration file written to the device, given back whole
  int snapshot_count_ = 0;
};

// Configuration block that a set command writes: 524 -> 504, 325 -> 305 ...
uint32_t ConfigKeyOfSet(uint32_t command);
// "<?xml ...?>" discovery message text (the same frame in both directions).
std::string BuildDiscoveryMessage(int code, const std::string* body);
std::string XmlEscape(const std::string& text);

}  // namespace devsim
