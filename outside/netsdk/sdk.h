// The SDK core, one per process: the login table and its threads.
//   netsdk-net:    reads every connection (poll), turns answers and device
//                  events into callbacks, notices lost connections;
//   netsdk-keep:   keep-alives, dead-connection checks, automatic reconnection;
//   netsdk-xfer:   file transfers, one at a time;
//   netsdk-events: the callback delivery thread (Dispatcher);
//   netsdk-send:   one per login, writes what the calls queued (Session).
// The exported calls run on the caller's thread and never wait on the network
// after the login: they queue their message and return.
#pragma once
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "outside/netsdk/dispatcher.h"
#include "outside/netsdk/session.h"
#include "platform/thread.h"

namespace netsdk {

struct TransferJob {
  std::shared_ptr<Session> session;
  proto::FileKind kind;
  bool download;
  std::string local_path;   // file to send, or file / folder to write
  std::string device_name;  // name on the device
  uint64_t size = 0;
};

class Sdk {
 public:
  static Sdk& Instance();

  void Init();
  void Cleanup();
  Dispatcher& dispatcher() { return dispatcher_; }

  int Login(const std::string& ip, uint16_t port, const std::string& user, const std::string& password);
  int Logout(int handle);
  int LogoutAll();
  int SetAutoReconnect(int handle, bool on);
  std::shared_ptr<Session> Find(int handle);

  // A request whose answer (if any) arrives as a response callback.
  int Request(int handle, proto::Op op, uint32_t command, const std::string& body);
  int StartUpload(int handle, proto::FileKind kind, const std::string& path);
  int StartDownload(int handle, proto::FileKind kind, const std::string& device_name, const std::string& local);
  int UpgradeProgress(int handle);

  // Talk.
  int StartTalk(int transport, int format, int rate, int bits, int channels);
  int StopTalk();
  int StartVoice(int handle);
  int AddTalk(int handle);
  int RemoveTalk(int handle);
  int InputAudio(int format, const char* data, int len);

 private:
  Sdk() = default;
  void EnsureStarted();
  void NetLoop(const zq::StopToken& stop);
  void KeepLoop(const zq::StopToken& stop);
  void TransferLoop(const zq::StopToken& stop);
  void ReadSession(const std::shared_ptr<Session>& s);
  void OnMessage(const std::shared_ptr<Session>& s, proto::Message& m);
  void OnLost(const std::shared_ptr<Session>& s);
  void TryReconnect(const std::shared_ptr<Session>& s, uint64_t now);
  void RunUpload(const TransferJob& job);
  void RunDownload(const TransferJob& job);
  std::vector<std::shared_ptr<Session>> Snapshot();
  // Waits up to ms in all for the writers of logged-out sessions to send what
  // was queued; then ends the rest at once and joins them all.
  void FinishClosing(uint32_t ms);
  // Joins the writers of logged-out sessions that have ended.
  void JoinEndedWriters();

  std::mutex mu_;  // sessions_, next_handle_, default_reconnect_, started_
  std::map<int, std::shared_ptr<Session>> sessions_;
  int next_handle_ = 1;
  bool default_reconnect_ = false;
  bool started_ = false;

  // Logged-out sessions whose writer may still be sending what was queued
  // before the logout. The writer is kept here, never let go, until it has
  // ended: what it still holds (the session and its last messages) stays owned
  // and is freed when it is joined, whatever ends first.
  struct Closing {
    std::shared_ptr<Session> session;
    std::unique_ptr<zq::WorkerThread> writer;
  };
  std::mutex closing_mu_;
  std::vector<Closing> closing_;

  std::mutex xfer_mu_;
  std::condition_variable xfer_cv_;
  std::deque<TransferJob> jobs_;

  std::mutex talk_mu_;
  bool talking_ = false;
  int talk_transport_ = 1, talk_format_ = 3, talk_rate_ = 8000, talk_bits_ = 16, talk_channels_ = 1;
  std::set<int> talk_members_;

  Dispatcher dispatcher_;
  zq::WorkerThread net_thread_;
  zq::WorkerThread keep_thread_;
  zq::WorkerThread xfer_thread_;
};

}  // namespace netsdk
