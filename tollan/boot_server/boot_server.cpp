#include "tollan/boot_server/boot_server.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "tollan/base/debug_log.h"
#include "tollan/dialogs/probe_failure.h"
#include "tollan/discovery/discovery_thread.h"
#include "tollan/discovery/host_network.h"
#include "tollan/settings/lang_key.h"

namespace tollan {

bool RateWindow::Allow(uint64_t now_ms) {
  if (now_ms - window_start_ >= 1000) {
    window_start_ = now_ms;
    count_ = 0;
  }
  return count_++ < limit_;
}

class CBootServer::Core {
 public:
  explicit Core(Sink sink) : sink_(std::move(sink)), random_(zq::GetTickCount()) {}

  void SetAdapter(uint32_t ip) {
    std::lock_guard<std::mutex> lock(mu_);
    adapter_ = ip;
  }
  void SetFolder(const std::string& folder) {
    std::lock_guard<std::mutex> lock(mu_);
    folder_ = folder;
  }
  bool Open(uint16_t port) {
    random_.seed(zq::GetTickCount());
    socket_ = CreateBroadcastSocket(0, "", port);
    const std::optional<zq::net::Endpoint> local = socket_.LocalEndpoint();
    port_ = local ? local->port : port;
    return socket_.valid();
  }
  void Close() { socket_.Close(); }
  void Run(const zq::StopToken& stop);
  void Reply(const std::string& reply, const zq::net::Endpoint& to);
  std::string HandleRequest(const char* data, size_t len, uint32_t sender);

  std::function<int(uint32_t)> probe = PintTest;
  std::function<uint64_t()> clock = zq::GetTickCount64;
  std::map<std::string, BootDeviceRecord> records_;  // the thread's (or the test's that calls HandleRequest)

 private:
  std::string HandleUpgradeRequest(const BootRequest& req);
  void HandleProgress(const BootRequest& req);
  using Records = std::map<std::string, BootDeviceRecord>;
  // The firmware file for the type; the log names once each file passed over for its name, and why.
  std::string FirmwareFor(const std::string& folder, const std::string& dev_type);
  // An address no record holds; when there is none, the record that yields gives up its own.
  BootAddressPick PickAddress(uint32_t adapter);
  // The refusal when no address could be picked.
  std::string Refuse(const BootRequest& req, uint32_t adapter, const BootAddressPick& pick, BootReplyFields* reply);
  void Log(const std::string& text, LangKey key, std::vector<std::string> args = {});
  void Row(const BootDeviceRecord& record);
  // The record to forget for room among those that may go: never one with an
  // outcome; one only asking before one at work, then the one heard from least
  // recently. end() when none may.
  Records::iterator Yielding(const std::function<bool(const BootDeviceRecord&)>& may_go);
  // Room for one more record: false when they are full and none may go.
  bool MakeRoom();
  void Drop(Records::iterator it);

  Sink sink_;
  std::mutex mu_;  // the adapter and the folder
  uint32_t adapter_ = 0;
  std::string folder_;
  BootAddressPicker picker_;
  int told_probe_error_ = 0;  // the error of the probes the log said cannot be made
  // Firmware names the log has said are passed over, with the type they were
  // passed over for ("" when refused for any type).
  std::set<std::pair<std::string, std::string>> told_unfit_;
  std::minstd_rand random_;
  zq::net::Socket socket_;
  uint16_t port_ = 0;  // the socket's own
};

CBootServer::CBootServer(Sink sink) : core_(std::make_shared<Core>(std::move(sink))) {}

CBootServer::~CBootServer() {
  // A thread still running after the wait is detached; its copy of the core keeps
  // the socket, the records and the sink alive until it returns.
  if (!thread_.Stop(stop_wait_ms_)) DebugLog("boot server: thread still running at the end, left to end on its own\n");
}

void CBootServer::SetAdapter(uint32_t ip) { core_->SetAdapter(ip); }
void CBootServer::SetFolder(const std::string& folder) { core_->SetFolder(folder); }
void CBootServer::SetProbe(std::function<int(uint32_t)> probe) { core_->probe = std::move(probe); }
void CBootServer::SetClock(std::function<uint64_t()> clock) { core_->clock = std::move(clock); }
size_t CBootServer::RecordCount() const { return core_->records_.size(); }

std::string CBootServer::HandleRequest(const char* data, size_t len, uint32_t sender) {
  return core_->HandleRequest(data, len, sender);
}

bool CBootServer::IsRunning() const { return thread_.IsRunning(); }

bool CBootServer::Start(uint16_t port, LangKey* why) {
  // A thread still ending after a Stop uses the socket and the records: no second one beside it.
  if (thread_.IsRunning()) {
    *why = "BOOT_SERVER_RUNS_ALREADY"_key;
    return false;
  }
  if (!core_->Open(port)) {
    *why = "BOOT_SERVER_PORT_BUSY"_key;
    return false;
  }
  if (!thread_.Start("BootServer", [core = core_](const zq::StopToken& stop) {
        core->Run(stop);
        core->Close();
      })) {
    core_->Close();
    *why = "BOOT_SERVER_NO_THREAD"_key;
    return false;
  }
  return true;
}

bool CBootServer::Stop() {
  if (!thread_.IsRunning()) return true;
  // The thread tests the stop at least once a second and never waits for the
  // window; a request with many addresses to probe can hold it longer.
  thread_.RequestStop();
  if (thread_.Join(stop_wait_ms_)) return true;
  DebugLog("boot server: thread still running %u ms after the stop, it ends on its own\n", stop_wait_ms_);
  return false;
}

void CBootServer::Core::Log(const std::string& text, LangKey key, std::vector<std::string> args) {
  BootServerUpdate u;
  u.kind = BootServerUpdate::kLog;
  u.text = text;
  u.key = key;
  u.args = std::move(args);
  sink_(std::move(u));
}

void CBootServer::Core::Row(const BootDeviceRecord& record) {
  BootServerUpdate u;
  u.kind = BootServerUpdate::kRow;
  u.row = record;
  sink_(std::move(u));
}

void CBootServer::Core::Drop(Records::iterator it) {
  BootServerUpdate u;
  u.kind = BootServerUpdate::kDropRow;
  u.row = it->second;
  records_.erase(it);
  sink_(std::move(u));
}

CBootServer::Core::Records::iterator CBootServer::Core::Yielding(
    const std::function<bool(const BootDeviceRecord&)>& may_go) {
  auto yields = records_.end();
  for (auto it = records_.begin(); it != records_.end(); ++it) {
    const BootDeviceRecord& a = it->second;
    if (a.HasOutcome() || !may_go(a)) continue;
    if (yields == records_.end()) {
      yields = it;
      continue;
    }
    const BootDeviceRecord& b = yields->second;
    if (a.reported != b.reported ? !a.reported : a.heard_ms < b.heard_ms) yields = it;
  }
  return yields;
}

bool CBootServer::Core::MakeRoom() {
  if (records_.size() < kMaxDevices) return true;
  auto yields = Yielding([](const BootDeviceRecord&) { return true; });
  if (yields == records_.end()) return false;
  DebugLog("boot server: %zu devices tracked, %s forgotten\n", records_.size(), yields->first.c_str());
  Drop(yields);
  return true;
}

std::string CBootServer::Core::FirmwareFor(const std::string& folder, const std::string& dev_type) {
  std::vector<UnfitFirmwareName> unfit;
  const std::string firmware = FindFirmwareFile(folder, dev_type, &unfit);
  for (const UnfitFirmwareName& u : unfit) {
    if (u.fit == FirmwareNameFit::kFits) {
      // Refused whatever the type asking: said once for the file.
      if (!told_unfit_.insert({u.name, ""}).second) continue;
      DebugLog("boot server: firmware %s not offered: its name holds '%c'\n", u.name.c_str(), u.breaker);
      Log("", "BOOT_FIRMWARE_NAME_REFUSED"_key, {u.name, std::string(1, u.breaker)});
      continue;
    }
    // Passed over for this type only (another type may take it): said once for the file and the type.
    if (!told_unfit_.insert({u.name, dev_type}).second) continue;
    const bool other_model = u.fit == FirmwareNameFit::kOtherModel;
    DebugLog("boot server: firmware %s not offered to type %s: %s\n", u.name.c_str(), dev_type.c_str(),
             other_model ? "it names another type" : "_AF firmware for a type without _AF");
    Log("", other_model ? "BOOT_FIRMWARE_OTHER_TYPE"_key : "BOOT_FIRMWARE_AF_ONLY"_key, {u.name, dev_type});
  }
  return firmware;
}

BootAddressPick CBootServer::Core::PickAddress(uint32_t adapter) {
  std::set<uint32_t> held;
  for (const auto& entry : records_)
    if (const std::optional<uint32_t> ip = zq::net::ParseIp(entry.second.address)) held.insert(*ip);
  const auto is_held = [&held](uint32_t ip) { return held.count(ip) != 0; };
  BootAddressPick pick = picker_.Next(adapter, probe, is_held);
  if (pick.address || pick.probe_failed) return pick;
  // Every address of the network is given out (or answers): one that a device
  // only asking (or at work) was given goes to the new one.
  auto yields = Yielding([adapter](const BootDeviceRecord& r) {
    const std::optional<uint32_t> ip = zq::net::ParseIp(r.address);
    return ip && BootAddressPicker::Fits(*ip, adapter);
  });
  if (yields == records_.end()) return pick;
  DebugLog("boot server: no free address, %s forgotten for its %s\n", yields->first.c_str(),
           yields->second.address.c_str());
  held.erase(*zq::net::ParseIp(yields->second.address));
  Drop(yields);
  return picker_.Next(adapter, probe, is_held);
}

void CBootServer::Core::Run(const zq::StopToken& stop) {
  std::vector<char> buf(kBootDatagramMax);
  RateWindow rate(kMaxRequestsPerSecond);
  bool told_rate = false;
  while (!stop.StopRequested()) {
    zq::net::Endpoint from;
    int n = socket_.RecvFrom(buf.data(), buf.size(), &from, 1000);
    if (n < 0) continue;
    // Our reply's broadcast copy comes back to this socket when the device asked from this port.
    if (from.port == port_ && zq::net::InterfaceIndexOf(from.ip) != 0) continue;
    if (!rate.Allow(clock())) {
      if (!told_rate) DebugLog("boot server: more than %u requests a second, dropping\n", kMaxRequestsPerSecond);
      told_rate = true;
      continue;
    }
    told_rate = false;
    Log("", "BOOT_LOG_RECEIVED"_key, {zq::net::IpToString(from.ip), std::to_string(n)});
    std::string reply = HandleRequest(buf.data(), static_cast<size_t>(n), from.ip);
    if (reply.empty()) continue;
    Reply(reply, from);
  }
}

// Both copies leave by the chosen adapter whatever the routes: a device waiting
// in its boot loader often has an address off every network of the host, and
// the default route may lie on another card.
void CBootServer::Core::Reply(const std::string& reply, const zq::net::Endpoint& to) {
  uint32_t adapter;
  {
    std::lock_guard<std::mutex> lock(mu_);
    adapter = adapter_;
  }
  const unsigned ifindex = zq::net::InterfaceIndexOf(adapter);
  for (const zq::net::Endpoint& dest : {to, zq::net::Endpoint{0xFFFFFFFFu, to.port}}) {
    const int sent = ifindex != 0 ? socket_.SendToVia(reply.data(), reply.size(), dest, ifindex, adapter)
                                  : socket_.SendTo(reply.data(), reply.size(), dest);
    if (sent == static_cast<int>(reply.size())) continue;
    const std::string why = sent < 0 ? std::strerror(errno) : "cut short";
    DebugLog("boot server: reply to %s not sent: %s\n", zq::net::IpToString(dest.ip).c_str(), why.c_str());
    Log("", "BOOT_REPLY_NOT_SENT"_key, {zq::net::IpToString(dest.ip), why});
  }
}

std::string CBootServer::Core::HandleRequest(const char* data, size_t len, uint32_t sender) {
  BootRequest req;
  BootParse parsed = ParseBootRequest(data, len, &req);
  if (parsed == BootParse::kNoCode) return "";
  if (parsed != BootParse::kOk) {
    DebugLog("boot server: request from %s not taken: %s\n", zq::net::IpToString(sender).c_str(),
             BootParseKey(parsed).name());
    Log("", BootParseKey(parsed));
    // A device whose type names no firmware file is refused as a type without
    // firmware is, so its boot loader hears the refusal instead of asking on. A
    // request without a usable UUID stays unanswered: no device would know the reply as its own.
    return parsed == BootParse::kBadDeviceType ? HandleUpgradeRequest(req) : "";
  }
  if (req.cmd_code == kBootRequest) return HandleUpgradeRequest(req);
  if (req.cmd_code == kBootProgress) HandleProgress(req);
  return "";
}

std::string CBootServer::Core::HandleUpgradeRequest(const BootRequest& req) {
  uint32_t adapter;
  std::string folder;
  {
    std::lock_guard<std::mutex> lock(mu_);
    adapter = adapter_;
    folder = folder_;
  }
  BootReplyFields reply;
  reply.uuid = req.uuid;
  const std::string firmware = FirmwareFor(folder, req.dev_type);
  reply.result = firmware.empty() ? -1 : 0;
  reply.firmware_file = firmware;
  if (adapter == 0) {
    reply.result = -1;
    return BuildBootReply(reply);
  }
  reply.tftp_server = zq::net::IpToString(adapter);
  if (reply.result != 0) return BuildBootReply(reply);

  const uint64_t now = clock();
  auto it = records_.find(req.uuid);
  if (it != records_.end()) {
    BootDeviceRecord& record = it->second;
    record.heard_ms = now;
    // An address given while another adapter was chosen is no use on this one's network.
    const std::optional<uint32_t> kept = zq::net::ParseIp(record.address);
    if (!kept || !BootAddressPicker::Fits(*kept, adapter)) {
      const BootAddressPick pick = PickAddress(adapter);
      if (!pick.address) return Refuse(req, adapter, pick, &reply);
      DebugLog("got one ip: %s\n", zq::net::IpToString(*pick.address).c_str());
      record.address = zq::net::IpToString(*pick.address);
      Row(record);
    }
    reply.dev_ip = record.address;
    reply.dev_mac = record.mac;
    if (record.firmware == firmware && record.step == 10) {
      reply.result = -1;  // already upgraded to this firmware
      return BuildBootReply(reply);
    }
    Log(req.uuid + ":", "UPDATE_PROCESS_INIT"_key);
    record.step = req.step;
    record.step_key = "UPDATE_PROCESS_INIT"_key;
    record.firmware = firmware;
    Row(record);
    return BuildBootReply(reply);
  }
  const BootAddressPick pick = PickAddress(adapter);
  if (!pick.address) return Refuse(req, adapter, pick, &reply);
  if (!MakeRoom()) {
    DebugLog("boot server: %zu devices with an outcome kept, %s refused\n", records_.size(), req.uuid.c_str());
    Log("", "BOOT_DEVICES_FULL"_key, {req.uuid, std::to_string(records_.size())});
    reply.result = -1;
    return BuildBootReply(reply);
  }
  const std::optional<uint32_t>& address = pick.address;
  DebugLog("got one ip: %s\n", zq::net::IpToString(*address).c_str());
  BootDeviceRecord record;
  record.uuid = req.uuid;
  record.address = zq::net::IpToString(*address);
  record.mac = MakeRandomMac([this] { return static_cast<int>(random_() & 0x7FFF); });
  record.step = 0;
  record.step_key = "UPDATE_PROCESS_INIT"_key;
  record.firmware = firmware;
  record.heard_ms = now;
  reply.dev_ip = record.address;
  reply.dev_mac = record.mac;
  records_[req.uuid] = record;
  Row(record);
  return BuildBootReply(reply);
}

std::string CBootServer::Core::Refuse(const BootRequest& req, uint32_t adapter, const BootAddressPick& pick,
                                      BootReplyFields* reply) {
  DebugLog("boot server: no free address for %s\n", req.uuid.c_str());
  // Said once for as long as the probes fail the same way.
  if (pick.probe_failed && pick.probe_error != told_probe_error_)
    Log("", ProbeFailureKey(pick.probe_error), {ProbeErrorText(pick.probe_error)});
  if (pick.probe_failed) told_probe_error_ = pick.probe_error;
  if (!pick.probe_failed) Log("", "BOOT_NO_FREE_ADDRESS"_key, {req.uuid, zq::net::IpToString(adapter)});
  reply->result = -1;
  return BuildBootReply(*reply);
}

void CBootServer::Core::HandleProgress(const BootRequest& req) {
  auto it = records_.find(req.uuid);
  if (it == records_.end()) return;
  BootDeviceRecord& record = it->second;
  record.heard_ms = clock();
  record.reported = true;
  Log(req.uuid + ":", BootStepKey(req.step));
  record.step = req.step;
  record.step_key = BootStepKey(req.step);
  Row(record);
}

}  // namespace tollan
