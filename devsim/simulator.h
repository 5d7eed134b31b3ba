// Plays many devices in one process: a discovery responder thread on UDP and one
// network thread that serves the SDK protocol of every device (poll over all
// listeners and connections), with firmware writes and reboots on timers.
//
// Threads: Start/Stop and the test accessors run on the caller's thread; the two
// worker threads share the device state under one lock.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "devsim/device.h"
#include "devsim/options.h"
#include "outside/netsdk/protocol.h"
#include "platform/net.h"
#include "platform/thread.h"

namespace devsim {

// A per-device stream server (RTSP): made once, started with the device, stopped
// while it reboots and started again afterwards.
class StreamService {
 public:
  virtual ~StreamService() = default;
  virtual bool Start(uint32_t ip, uint16_t port) = 0;
  virtual void Stop() = 0;
};
using StreamServiceFactory = std::function<std::unique_ptr<StreamService>(const DeviceSetup&)>;

// Device setups from the options: serials, addresses, ports, MAC and P2P ids.
std::vector<DeviceSetup> MakeSetups(const Options& o);

// A request a device received, for tests: over the SDK (PTZ, presets, system
// control, reboot) or, with discovery_code set, a discovery message naming it.
struct Request {
  netsdk::proto::Op op;
  uint32_t command;
  std::string body;
  int discovery_code = 0;  // op and command unused
};

class Simulator {
 public:
  explicit Simulator(Options options);
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  void SetStreamServiceFactory(StreamServiceFactory f) { stream_factory_ = std::move(f); }
  bool Start(std::string* error);
  void Stop();

  size_t size() const { return slots_.size(); }
  DeviceSetup Setup(size_t i) const;
  // The code 3 reply device i would send now.
  std::string DiscoveryReply(size_t i) const;
  void Reboot(size_t i);
  // Sends a status event to every logged-in connection of device i.
  void SendEvent(size_t i, uint32_t type, const std::string& body);
  uint64_t TalkBytes(size_t i) const;
  int TalkFormat(size_t i) const;
  // FNV-1a (64 bits) over every talk byte the device received, in order.
  uint64_t TalkChecksum(size_t i) const;
  // The file the device plays on request (empty: none).
  std::string PlayingFile(size_t i) const;
  int Connections(size_t i) const;
  std::optional<std::string> StoredConfig(size_t i, uint32_t command) const;
  std::vector<std::string> FileNames(size_t i) const;
  std::vector<Request> Requests(size_t i) const;
  // How many key frames device i was asked for over the SDK.
  int KeyFrameRequests(size_t i) const;
  // Called with every request a device takes, the login included, before it is
  // handled: on the simulator's thread with its state locked, so it may hold the
  // answer back and must not call the simulator.
  void SetRequestHook(std::function<void(netsdk::proto::Op op, uint32_t command)> hook);

 private:
  struct Upload {
    bool active = false;
    netsdk::proto::FileKind kind = netsdk::proto::FileKind::kConfig;
    std::string name;
    uint64_t size = 0;
    std::string data;
  };
  struct Conn {
    uint64_t id = 0;
    size_t slot = 0;
    zq::net::Socket sock;
    netsdk::proto::MessageReader reader;
    std::string nonce;
    bool authed = false;
    bool closing = false;
    Upload upload;
  };
  struct Slot {
    std::unique_ptr<Device> dev;
    zq::net::Socket listener;
    zq::net::Socket reserved;  // the port, bound and not listening, while the device is down
    bool rebooting = false;
    uint64_t reboot_at = 0;  // when a requested reboot begins; 0: none asked
    uint64_t reboot_until = 0;
    uint32_t unreachable_ip = 0;  // a configured address this host does not have
    int flash_percent = -1;       // -1: no firmware write running
    std::string new_version;      // from the image being written ("VERSION=..." first line)
    uint64_t next_flash = 0;
    uint64_t talk_conn = 0;  // connection holding the voice channel, 0 none
    uint64_t talk_bytes = 0;
    uint64_t talk_sum = 0xCBF29CE484222325ull;  // FNV-1a offset basis
    int talk_format = -1;
    std::string playing_file;
    std::unique_ptr<StreamService> stream;
    std::vector<Request> requests;  // the latest requests, oldest first
    int key_frame_requests = 0;
  };

  static zq::net::Socket BindPtzPort(const Slot& s);
  bool OpenListener(Slot& s);
  static void AskReboot(Slot& s, uint64_t at);
  void StartReboot(size_t i, uint64_t now, bool announce = true);
  // The device loses its power: no word to anyone, everything unfinished is lost.
  void CutPower(size_t i);
  void FollowAddressChange(size_t i);
  void NetLoop(const zq::StopToken& stop);
  void DiscoveryLoop(const zq::StopToken& stop);
  void AcceptOn(size_t slot);
  void ReadFrom(Conn& c);
  void Handle(Conn& c, const netsdk::proto::Message& m);
  static void Keep(Slot& s, Request r);  // under mu_
  void HandleLogin(Conn& c, const netsdk::proto::Message& m);
  void HandleFile(Conn& c, const netsdk::proto::Message& m);
  void HandleTalk(Conn& c, const netsdk::proto::Message& m);
  void Tick(uint64_t now);
  void Send(Conn& c, const std::string& bytes);
  void Reply(Conn& c, const netsdk::proto::Message& m, int32_t result, const std::string& body = {});
  void Event(Conn& c, uint32_t type, const std::string& body);
  void EventToDevice(size_t slot, uint32_t type, const std::string& body);
  void CloseConn(Conn& c);

  Options options_;
  StreamServiceFactory stream_factory_;
  mutable std::mutex mu_;
  std::function<void(netsdk::proto::Op, uint32_t)> request_hook_;  // under mu_
  std::vector<Slot> slots_;
  std::map<uint64_t, std::unique_ptr<Conn>> conns_;
  uint64_t next_conn_ = 1;
  zq::net::Socket udp_;
  zq::WorkerThread net_thread_;
  zq::WorkerThread discovery_thread_;
  bool started_ = false;
};

}  // namespace devsim
