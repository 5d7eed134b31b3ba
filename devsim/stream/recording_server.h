// The simulator's recording server: the 528-byte "AXOQ" control protocol
// over TCP, answering from recordings it holds (the platform's AVI files).
// SETUP hands out a server instance and the stream server's address; the
// hole answer follows once the stream server has seen the client's hole
// request; PLAY / DVR_PLAY by file or by time, PAUSE, PLAYNEXTFILE and
// TEARDOWN are answered; when a recording has played for its length the
// server sends FILECHANGE to the next recording (by time) or the end report
// (PLAYQUERY_ACK, result 555, state 0). The media itself comes from the
// stream server. Every request is kept for tests.
//
// Threads: one thread does all network work; the accessors from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/stream_param.h"

namespace devsim {

struct HeldRecording {
  std::string name;    // as the client names it
  std::string path;    // the AVI file
  std::string device;  // device id whose recording it is
  uint32_t start = 0;  // seconds since 1970
  // Filled from the file by Load.
  uint32_t length = 0;
  zqcommon::OLD_VIDEO_STREAM_PARAM video{};
  zqcommon::OLD_AUDIO_STREAM_PARAM audio{};
  bool videoOnly = true;
  bool Load();
};

struct RecordingServerOptions {
  std::vector<HeldRecording> recordings;
  uint32_t stream_ip = 0;  // network order; SETUP_ACK carries it in host order
  uint16_t stream_port = 0;
  // True once the stream server has a hole request with that instance.
  std::function<bool(uint32_t instance)> hole_seen;
  uint32_t ms_per_second = 1000;  // how fast a recording "plays" to its end
  // The stream's time stamp when a play starts (its first frame's); none: 1000.
  std::function<uint32_t()> stream_stamp;
  bool answer_dvr_with_play_ack = false;  // a server that answers device plays wrongly
  bool refuse_pause = false;              // PAUSE answered with an error; the stream goes on
  // Called on the server's thread before each PLAY / DVR_PLAY is answered: a
  // test holds an answer back until the client is where it wants it.
  std::function<void()> before_play_answer;
};

struct SeenRequest {
  uint32_t type, seq, instance, mode, time, dvrFirst;
  int32_t speed, position;
  std::string device, file;
};

class RecordingServer {
 public:
  explicit RecordingServer(RecordingServerOptions options);
  ~RecordingServer();
  RecordingServer(const RecordingServer&) = delete;
  RecordingServer& operator=(const RecordingServer&) = delete;

  bool Start(uint32_t ip, uint16_t port);  // port 0: any free one
  void Stop();
  uint16_t port() const { return port_; }
  std::vector<SeenRequest> requests() const;
  // Bytes of each answer go out in pieces of this size, several answers glued (0: whole).
  void SetSendPieces(size_t bytes) { pieces_ = bytes; }

 private:
  struct Session;
  void Run();
  void Handle(Session& s, const uint8_t* msg);
  void Tick(Session& s);
  const HeldRecording* Find(uint32_t mode, const std::string& file, uint32_t time) const;
  uint32_t FirstStamp() const;

  RecordingServerOptions options_;
  struct Impl;
  std::unique_ptr<Impl> impl_;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> pieces_{0};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<SeenRequest> seen_;
  uint32_t next_instance_ = 100;
};

}  // namespace devsim
