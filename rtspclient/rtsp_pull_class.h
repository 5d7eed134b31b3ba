// One RTSP pull of one URL on its own thread (RtspLinkThread): DESCRIBE, one
// SETUP per usable subsession, PLAY, the stream description to the caller,
// then streaming until every subsession ended or the watchdog asks for a new
// connection; then everything is torn down and the thread connects again,
// until Stop.
//
// Threads: the caller runs StartRtsp and Stop; the session thread runs
// everything else, both callbacks included; the watchdog reads the last-data
// tick and may call ForceReconnect. Stop never kills the thread: every wait
// wakes on it, and a thread still busy in a callback after one second is left
// to finish on its own (it keeps the object alive).
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/media_info.h"
#include "common/retry_backoff.h"
#include "platform/clock.h"
#include "platform/thread.h"
#include "rtspclient/ZqRtspClientLib.h"
#include "rtspclient/answer_wait.h"
#include "rtspclient/rtp_receiver.h"
#include "rtspclient/rtsp_connection.h"
#include "rtspclient/sdp.h"
#include "rtspclient/stream_sinks.h"

namespace rtsp {

class CRtspObjectList;

class CRtspPullClass : public FrameTarget, public std::enable_shared_from_this<CRtspPullClass> {
 public:
  // clock: the session's own time (answer waits, data ticks); null for the process clock.
  CRtspPullClass(CRtspObjectList* registry, LONG handle, std::string url, std::string user, std::string password,
                 int transport, zq::ClockSource* clock = nullptr);
  ~CRtspPullClass() override;

  int StartRtsp(RtspDataCallBack cb, void* user);
  int Stop();
  // The first half of Stop: every wait and the streaming loop end; returns at once.
  void RequestStop();

  LONG handle() const { return handle_; }
  const std::string& log_url() const { return log_url_; }
  bool running() const { return running_.load(); }
  uint32_t last_data_tick() const { return last_tick_.load(); }
  void set_last_data_tick(uint32_t t) { last_tick_.store(t); }
  uint8_t loop_flag() const { return loop_flag_.load(); }
  // Watchdog: ends the streaming loop so the thread connects again.
  void ForceReconnect();
  void CopyVideoInfo(void* out);
  void CopyAudioInfo(void* out);

  // While the description waits for the stream's SPS, frames are dropped: the
  // description goes first, as a frame before it has no decoder to go to.
  int DeliverFrame(unsigned char* data, int length, int type, double time_stamp_ms, int kind) override;
  void TouchDataTick() override;
  void OnStreamSps(int codec, const uint8_t* nal, size_t length) override;
  void OnPictureDropped(size_t limit) override;

 private:
  // The pause after a failed step: the first wait between failed attempts.
  static constexpr uint32_t kPauseMs = 300;

  struct Subsession;
  class SubsessionSink;

  void RtspLinkThread(const zq::StopToken& stop);
  bool Attempt(const zq::StopToken& stop);  // one connection attempt; false to leave the thread
  bool SetupSubsession(Subsession& sub, const std::string& base, const zq::StopToken& stop);
  void PublishVideo(const SdpMedia& m, VIDEO_MEDIA_INFO* filled);
  void PublishAudio(const SdpMedia& m);
  int CallBack(unsigned char* data, int length, int type, double time_stamp_ms, int kind);
  void DeliverDescription();
  // Awaits the answer to the request just sent, for the session's answer wait.
  bool WaitResponse();
  void RunEventLoop(std::atomic<uint8_t>& watch, uint64_t deadline_ms);
  void OnAnswer(const std::string& method, const RtspResponse& answer);
  void OnInterleaved(uint8_t channel, const uint8_t* data, size_t size);
  void OnSubsessionEnded(Subsession& sub);
  void Teardown();
  void Tick();
  uint64_t NowMs() const { return clock_ ? clock_->NowMs() : zq::GetTickCount64(); }
  // Waits wait_ms on the session's clock, or the retry schedule's next wait; false when stopping.
  bool WaitBeforeRetry(const zq::StopToken& stop, uint32_t wait_ms);
  bool WaitBeforeRetry(const zq::StopToken& stop) { return WaitBeforeRetry(stop, backoff_.NextWaitMs()); }
  void Log(int line, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

  CRtspObjectList* registry_;
  const LONG handle_;
  const std::string url_, user_, password_, log_url_;
  const int transport_;
  zq::ClockSource* const clock_;
  std::atomic<RtspDataCallBack> callback_{nullptr};
  void* user_data_ = nullptr;
  zq::WorkerThread thread_;
  std::atomic<int> running_{0};
  std::atomic<uint8_t> response_flag_{0};
  std::atomic<uint8_t> loop_flag_{0};
  std::atomic<uint32_t> last_tick_{0};
  io::Waker waker_;

  // Session thread state of the current attempt.
  std::unique_ptr<RtspConnection> conn_;
  std::vector<std::unique_ptr<Subsession>> subs_;
  std::string sdp_;
  std::string content_base_;
  int result_code_ = 0;
  bool error_ = true;
  zq::RetryBackoff backoff_{kPauseMs};
  AnswerWait answer_wait_;
  bool answer_late_ = false;        // the last wait ran out with the connection open
  uint32_t slowest_answer_ms_ = 0;  // of this attempt
  bool delivered_ = false;          // this attempt delivered media
  TransportInfo last_transport_;
  // The SDP gave no picture size: the description waits for the first SPS in
  // the stream, at most until the deadline (ms, 64-bit tick).
  bool description_pending_ = false;
  uint64_t description_deadline_ = 0;
  // This connection's host has a description; one with video and its size.
  bool described_ = false;
  bool video_described_ = false;

  std::mutex info_mutex_;  // the records, read by the parameter queries
  VIDEO_MEDIA_INFO video_info_{};
  AUDIO_MEDIA_INFO audio_info_{};
  STREAM_MEDIA_INFO stream_info_{};
};

}  // namespace rtsp
