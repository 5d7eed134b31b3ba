#include "rtspclient/rtsp_pull_class.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "rtspclient/debug_log.h"
#include "rtspclient/h26x_sps.h"
#include "rtspclient/media_records.h"
#include "rtspclient/rtsp_object_list.h"
#include "rtspclient/rtsp_url.h"

namespace rtsp {

namespace {
constexpr size_t kAudioReceiveBuffer = 65536;
constexpr const char* kThreadFn = "CRtspPullClass::RtspLinkThread";
// How long a description without picture size waits for the stream's SPS.
// Cameras send one in front of every key picture, a few seconds apart at most;
// a stream that sends none still gets its description (and its sound) then.
constexpr uint64_t kSpsWaitMs = 5000;

// A connection counts as a working one only after it streamed longer than the
// watchdog's stall limit, so that a camera which sends a picture and then
// nothing is backed off too.
static_assert(zq::RetryBackoff::kSteadyMs > CRtspObjectList::kStallMs);
}  // namespace

// Feeds one subsession's units into its sink.
class CRtspPullClass::SubsessionSink : public UnitSink {
 public:
  std::unique_ptr<CVideoStreamSink> video;
  std::unique_ptr<CAudioStreamSink> audio;
  void OnUnit(const uint8_t* data, size_t size, const timeval& pts, bool last) override {
    if (video)
      video->HandleFrame(data, size, pts, last);
    else if (audio)
      audio->HandleFrame(data, size, pts);
  }
  void OnLoss() override {
    if (video) video->HandleLoss();
  }
  bool active() const { return video || audio; }
  void Close() {
    video.reset();
    audio.reset();
  }
};

struct CRtspPullClass::Subsession {
  SdpMedia media;
  SubsessionSink sink;
  std::unique_ptr<RtpReceiver> receiver;
  bool setup_done = false;
};

CRtspPullClass::CRtspPullClass(CRtspObjectList* registry, LONG handle, std::string url, std::string user,
                               std::string password, int transport, zq::ClockSource* clock)
    : registry_(registry),
      handle_(handle),
      url_(std::move(url)),
      user_(std::move(user)),
      password_(std::move(password)),
      log_url_(UrlForLog(url_)),
      transport_(transport),
      clock_(clock) {}

CRtspPullClass::~CRtspPullClass() = default;

void CRtspPullClass::Log(int line, const char* fmt, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof(text), fmt, ap);
  va_end(ap);
  DebugLog(kThreadFn, "rtsppullclass", line, nullptr, this, "%s", text);
}

int CRtspPullClass::StartRtsp(RtspDataCallBack cb, void* user) {
  callback_.store(cb);
  user_data_ = user;
  running_.store(1);
  auto self = shared_from_this();
  bool ok = thread_.Start("rtsp-session", [self](const zq::StopToken& stop) { self->RtspLinkThread(stop); });
  if (!ok) {
    running_.store(0);
    DebugLog("CRtspPullClass::StartRtsp", "rtsppullclass", __LINE__, nullptr, this,
             "CRtspPullClass::StartRtsp() %s create thread failed!", log_url_.c_str());
    return -1;
  }
  return 0;
}

void CRtspPullClass::RequestStop() {
  running_.store(0);
  response_flag_.store(255);
  loop_flag_.store(255);
  waker_.Signal();
  thread_.RequestStop();  // ends a wait before the next attempt
}

int CRtspPullClass::Stop() {
  RequestStop();
  if (!thread_.Stop(1000)) {
    // Busy in a callback: it leaves at its next running test and tears down itself.
    DebugLog("CRtspPullClass::Stop", "rtsppullclass", __LINE__, nullptr, this,
             "CRtspPullClass::Stop() %s thread still busy, left to finish", log_url_.c_str());
  }
  callback_.store(nullptr);
  return 0;
}

void CRtspPullClass::ForceReconnect() {
  loop_flag_.store(1);
  waker_.Signal();
}

void CRtspPullClass::CopyVideoInfo(void* out) {
  std::lock_guard<std::mutex> g(info_mutex_);
  if (out) std::memcpy(out, &video_info_, sizeof(video_info_));
}

void CRtspPullClass::CopyAudioInfo(void* out) {
  std::lock_guard<std::mutex> g(info_mutex_);
  if (out) std::memcpy(out, &audio_info_, sizeof(audio_info_));
}

int CRtspPullClass::DeliverFrame(unsigned char* data, int length, int type, double time_stamp_ms, int kind) {
  delivered_ = true;
  if (description_pending_) {
    if (NowMs() < description_deadline_) return 0;
    // A long distance between key pictures, or sets the stream never sends:
    // the sound is described and plays; the video follows in a new description
    // once an SPS gives its size (a player refuses video without one).
    Log(__LINE__,
        "CRtspPullClass::RtspLinkThread() %s no SPS in the stream yet, described without video until it comes",
        log_url_.c_str());
    DeliverDescription();
  }
  return CallBack(data, length, type, time_stamp_ms, kind);
}

// Every SPS counts, not only the one a pending description waits for: a
// camera whose encoding is changed while it streams sends larger pictures
// behind a new SPS, with no new DESCRIBE. Their limit follows the new size
// (still a bound for a picture that never ends), and so does the session's
// record; a description that already gave a size is not sent again.
void CRtspPullClass::OnStreamSps(int codec, const uint8_t* nal, size_t length) {
  auto sps = codec == CVideoStreamSink::kCodecH264 ? ParseH264Sps(nal, length) : ParseH265Sps(nal, length);
  if (!sps || sps->width <= 0 || sps->height <= 0) return;
  // Only the session thread writes the record: it reads it without the lock.
  if (!description_pending_ && sps->width == video_info_.nWidth && sps->height == video_info_.nHeight) return;
  {
    std::lock_guard<std::mutex> g(info_mutex_);
    video_info_.nWidth = sps->width;
    video_info_.nHeight = sps->height;
    if (video_info_.nFrameRate == 0) video_info_.nFrameRate = sps->frame_rate;
    stream_info_.stVideo = video_info_;
  }
  const size_t limit = VideoReceiveBufferSize(sps->width);
  for (auto& sub : subs_) {
    if (!sub->sink.video) continue;
    sub->sink.video->SetReceiveBufferSize(limit);
    if (sub->receiver) sub->receiver->SetMaxUnit(limit);
  }
  // The first size for this connection's description: it goes out now (again
  // when the sound went out alone), before the picture this SPS leads.
  if (description_pending_ || (described_ && !video_described_)) DeliverDescription();
}

void CRtspPullClass::OnPictureDropped(size_t limit) {
  Log(__LINE__, "CRtspPullClass::RtspLinkThread() %s picture larger than %zu bytes dropped, waiting for a key picture",
      log_url_.c_str(), limit);
}

void CRtspPullClass::DeliverDescription() {
  description_pending_ = false;
  STREAM_MEDIA_INFO copy;
  {
    std::lock_guard<std::mutex> g(info_mutex_);
    copy = stream_info_;
  }
  // A host sets its decoders up from what the description says: it says
  // video only when video comes (its SETUP succeeded), with its size. The
  // session's own record keeps the SDP's flags.
  bool video_playing = false;
  for (const auto& sub : subs_) video_playing |= sub->sink.video != nullptr;
  if (!video_playing || copy.stVideo.nWidth <= 0 || copy.stVideo.nHeight <= 0) copy.sHasVideo = 0;
  // Nothing to say yet (video alone, no size) counts as said: the size sends it.
  described_ = true;
  video_described_ = copy.sHasVideo != 0;
  if (!(copy.sHasAudio || copy.sHasVideo) || !callback_.load()) return;
  CallBack(reinterpret_cast<unsigned char*>(&copy), sizeof(copy), 0, 0.0, RTSP_DATA_MEDIA_INFO);
}

int CRtspPullClass::CallBack(unsigned char* data, int length, int type, double time_stamp_ms, int kind) {
  RtspDataCallBack cb = callback_.load();
  if (!cb || !running_.load()) return 0;
  RTSP_FRAME_INFO info{};
  info.nType = type;
  info.dTimeStamp = time_stamp_ms;
  info.pUser = user_data_;
  return cb(handle_, kind, data, length, &info);
}

void CRtspPullClass::TouchDataTick() {
  const auto t = static_cast<uint32_t>(NowMs());
  last_tick_.store(t ? t : 1);
}
void CRtspPullClass::Tick() { TouchDataTick(); }

// Step 1 again after a failed attempt, but not at once: the wait grows while
// attempts keep failing (up to the shared schedule's few seconds), so a camera
// whose stream cannot be played (its only video MJPEG or MPEG-4, every SETUP
// refused, wrong credentials, a stream that ends right after its first
// picture) is not asked thousands of times a second. The wait runs on the
// session's clock; a stop ends it.
bool CRtspPullClass::WaitBeforeRetry(const zq::StopToken& stop, uint32_t wait_ms) {
  last_tick_.store(0);  // no data is due while waiting: the watchdog passes the session by
  const uint64_t until = NowMs() + wait_ms;
  bool stopped = false;
  for (uint64_t now = NowMs(); !stopped && now < until; now = NowMs()) {
    // A clock a test moves is looked at every 20 ms.
    const uint64_t step = clock_ || !zq::ClockIsReal() ? 20 : until - now;
    stopped = stop.WaitForStop(static_cast<uint32_t>(step));
  }
  Tick();
  return !stopped && running_.load();
}

void CRtspPullClass::RtspLinkThread(const zq::StopToken& stop) {
  Log(__LINE__, "CRtspPullClass::RtspLinkThread() %s Enter Thread!", log_url_.c_str());
  result_code_ = 0;
  error_ = true;
  {
    std::lock_guard<std::mutex> g(info_mutex_);
    std::memset(&stream_info_, 0, sizeof(stream_info_));
  }
  while (running_.load() && Attempt(stop)) {
  }
  Teardown();
  Log(__LINE__, "CRtspPullClass::RtspLinkThread() %s  Exit Thread\xEF\xBC\x81", log_url_.c_str());
}

bool CRtspPullClass::Attempt(const zq::StopToken& stop) {
  // 1. Start of an attempt: nothing of the previous one survives.
  sdp_.clear();
  delivered_ = false;
  slowest_answer_ms_ = 0;
  if (!running_.load()) return false;
  Log(__LINE__, "CRtspPullClass::RtspLinkThread() %s Start While!", log_url_.c_str());
  Tick();
  Teardown();

  // 2-4. The control connection. There is no scheduler or environment to make
  // (the event loop is this thread's own poll), so their failure lines never
  // come; the client line stands for a URL that cannot be parsed or resolved.
  auto url = ParseRtspUrl(url_);
  auto ip = url ? io::ResolveIpv4(url->host) : std::nullopt;
  if (!url || !ip) {
    Log(__LINE__, "CRtspPullClass::RtspLinkThread() Create m_pRtspClient = NULL , Url = %s!", log_url_.c_str());
    return WaitBeforeRetry(stop);
  }
  // Credentials given in the URL serve when none were passed separately: hosts
  // pass camera URLs as users copy them, and a camera that asks for credentials
  // would otherwise refuse every DESCRIBE.
  std::string user = user_.empty() ? url->user : user_;
  std::string password = user_.empty() ? url->password : password_;
  conn_ = std::make_unique<RtspConnection>(
      user, password, [this](const std::string& m, const RtspResponse& r) { OnAnswer(m, r); },
      [this](uint8_t ch, const uint8_t* d, size_t n) { OnInterleaved(ch, d, n); });
  Tick();
  if (!running_.load()) return false;

  // 5. DESCRIBE.
  conn_->Connect(*ip, url->port);
  conn_->Send("DESCRIBE", url->request_url, "Accept: application/sdp\r\n");
  Tick();
  if (!WaitResponse()) {
    Log(__LINE__, "CRtspPullClass::RtspLinkThread() %s Describe Failed, err code = %d!", log_url_.c_str(),
        result_code_);
    registry_->NotifyStatus(this, RTSP_EVENT_DESCRIBE_FAILED, 0);
    return WaitBeforeRetry(stop);
  }
  // 6. The SDP.
  Tick();
  if (!running_.load()) return false;
  if (sdp_.empty()) {
    Log(__LINE__, "CRtspPullClass::RtspLinkThread() %s Get SDP = NULL", log_url_.c_str());
    return WaitBeforeRetry(stop);
  }
  // 7. The media session.
  auto session = ParseSdp(sdp_);
  if (!session) {
    Log(__LINE__, "CRtspPullClass::RtspLinkThread() %s Create m_pSession = NULL,ResultMsg = %s", log_url_.c_str(),
        "SDP not parsed");
    return WaitBeforeRetry(stop);
  }
  if (session->media.empty()) {
    Log(__LINE__, "CRtspPullClass::RtspLinkThread() %s m_pSession has no media subsessions", log_url_.c_str());
    return WaitBeforeRetry(stop);
  }
  // 8. Fresh description records.
  Tick();
  {
    std::lock_guard<std::mutex> g(info_mutex_);
    ResetStreamInfo(&stream_info_);
    std::memset(&video_info_, 0, sizeof(video_info_));
    std::memset(&audio_info_, 0, sizeof(audio_info_));
  }
  described_ = video_described_ = false;
  std::string base = content_base_.empty() ? url->request_url : content_base_;
  if (!base.empty() && base.back() == '/' && base.size() > 8) base.pop_back();

  // 9. One SETUP per usable subsession (the first of each medium).
  bool have_video = false, have_audio = false;
  for (const SdpMedia& m : session->media) {
    bool is_video = m.medium == "video", is_audio = m.medium == "audio";
    if ((!is_video && !is_audio) || (is_video && have_video) || (is_audio && have_audio)) continue;
    if (is_video && VideoCodecOf(m) == VideoCodec::kNone) continue;
    if (!m.connection.empty() && session->connection.empty()) session->connection = m.connection;
    auto sub = std::make_unique<Subsession>();
    sub->media = m;
    if (sub->media.connection.empty()) sub->media.connection = session->connection;
    if (!SetupSubsession(*sub, base, stop)) {
      if (!running_.load()) return false;
      // A SETUP not answered in time is a slow server, not a refused track:
      // the next attempt waits longer instead of playing without it.
      if (answer_late_) return WaitBeforeRetry(stop);
      continue;
    }
    (is_video ? have_video : have_audio) = true;
    subs_.push_back(std::move(sub));
    if (!running_.load()) return false;
  }
  // 10.
  Tick();
  if (!running_.load()) return false;
  if (subs_.empty()) {
    Teardown();
    return WaitBeforeRetry(stop);
  }
  // 11. PLAY the whole session.
  Tick();
  conn_->Send("PLAY", ResolveControl(base, session->control), "Range: npt=0.000-\r\n");
  if (!WaitResponse()) {
    Log(__LINE__, "CRtspPullClass::RtspLinkThread() %s Play Failed err code = %d ", log_url_.c_str(), result_code_);
    return WaitBeforeRetry(stop);
  }
  answer_wait_.Answered(slowest_answer_ms_);
  // 12. The description, once per connection; without a picture size in the
  // SDP, once the stream's first SPS has given it (before the picture it leads):
  // the host sets its decoder up from the description, and the player refuses
  // a video description without a size. When no SPS has come within
  // kSpsWaitMs, the sound is described alone and the video follows in a
  // second description once the size is known.
  Tick();
  bool video_playing = false;
  for (const auto& sub : subs_) video_playing |= sub->sink.video != nullptr;
  if (video_playing && stream_info_.stVideo.nWidth == 0 && stream_info_.stVideo.nHeight == 0) {
    description_pending_ = true;
    description_deadline_ = NowMs() + kSpsWaitMs;
  } else {
    DeliverDescription();
  }
  // 13. Streaming. The flag opens before running is tested: a stop asked
  // between the two is then either seen here or leaves its mark on the flag.
  Tick();
  loop_flag_.store(0);
  if (!running_.load()) return false;
  Tick();
  const uint64_t streaming_since = NowMs();
  RunEventLoop(loop_flag_, 0);
  // 14. A connection that streamed media for a while connects again at once;
  // one that delivered nothing is a failed attempt, and one that ended soon
  // after its first units waits at least a second: the next waits, longer
  // each time.
  const uint64_t lasted = NowMs() - streaming_since;
  Tick();
  if (!running_.load()) return false;
  Teardown();
  if (!delivered_) return WaitBeforeRetry(stop);
  const uint32_t wait = backoff_.WaitAfterConnectionMs(lasted);
  return wait == 0 || WaitBeforeRetry(stop, wait);
}

bool CRtspPullClass::SetupSubsession(Subsession& sub, const std::string& base, const zq::StopToken& stop) {
  const SdpMedia& m = sub.media;
  bool video = m.medium == "video";
  // a. The receiver (sockets are opened here for unicast UDP, after SETUP for multicast).
  VIDEO_MEDIA_INFO vinfo{};
  if (video) FillVideoInfo(m, &vinfo);
  size_t max_unit = video ? VideoReceiveBufferSize(vinfo.nWidth) : kAudioReceiveBuffer;
  // The streams of one connection map the sender's clock alike.
  std::shared_ptr<SenderClockOffset> sender_clock =
      subs_.empty() ? std::make_shared<SenderClockOffset>() : subs_.front()->receiver->sender_clock();
  sub.receiver = std::make_unique<RtpReceiver>(m, max_unit, &sub.sink, std::move(sender_clock));
  if (transport_ == RTSP_TRANSPORT_UDP && !sub.receiver->OpenUnicast()) {
    Log(__LINE__, "CRtspPullClass::RtspLinkThread() %s Unable to create receiver", log_url_.c_str());
    stop.WaitForStop(kPauseMs);  // before the next subsession is tried
    return false;
  }
  Tick();
  // b/c. Describe and sink.
  if (!running_.load()) return false;
  Tick();
  if (video) {
    Log(__LINE__, "CRtspPullClass::RtspLinkThread() %s recv vidoe type = %s", log_url_.c_str(), m.codec.c_str());
    PublishVideo(m, &vinfo);
    Tick();
    int codec = VideoCodecOf(m) == VideoCodec::kH264 ? CVideoStreamSink::kCodecH264 : CVideoStreamSink::kCodecH265;
    sub.sink.video = std::make_unique<CVideoStreamSink>(codec, this, max_unit, SdpParameterSets(m, VideoCodecOf(m)));
  } else {
    PublishAudio(m);
    Tick();
    sub.sink.audio = std::make_unique<CAudioStreamSink>(this);
    if (!running_.load()) return false;
    Tick();
  }
  // e. SETUP.
  std::string transport;
  int channel = static_cast<int>(subs_.size()) * 2;
  if (transport_ == RTSP_TRANSPORT_MULTICAST)
    transport = "RTP/AVP;multicast";
  else if (transport_ == RTSP_TRANSPORT_UDP)
    transport = "RTP/AVP;unicast;client_port=" + std::to_string(sub.receiver->client_port()) + "-" +
                std::to_string(sub.receiver->client_port() + 1);
  else
    transport = "RTP/AVP/TCP;unicast;interleaved=" + std::to_string(channel) + "-" + std::to_string(channel + 1);
  last_transport_ = TransportInfo{};
  conn_->Send("SETUP", ResolveControl(base, m.control), "Transport: " + transport + "\r\n");
  Tick();
  if (!running_.load()) return false;
  bool ok = WaitResponse();
  // f. Failed: the description stays, the sink goes.
  if (ok && transport_ == RTSP_TRANSPORT_MULTICAST) {
    TransportInfo& t = last_transport_;
    auto group = io::ResolveIpv4(!t.destination.empty() ? t.destination : m.connection);
    uint16_t port = t.port_rtp ? t.port_rtp : m.port;
    ok = group && port && sub.receiver->OpenMulticast(*group, port, conn_->local_ip());
  }
  if (!ok) {
    Log(__LINE__,
        video ? "CRtspPullClass::RtspLinkThread() %s Video Setup Failed err code = %d "
              : "CRtspPullClass::RtspLinkThread() %s Audio Setup Failed err code = %d ",
        log_url_.c_str(), result_code_);
    sub.sink.Close();
    return false;
  }
  // g. Wire the receiver to the server.
  Tick();
  const TransportInfo& t = last_transport_;
  sub.receiver->SetServer(conn_->peer_ip(), t.server_rtcp);
  if (auto src = io::ResolveIpv4(t.source); !t.source.empty() && src) sub.receiver->AllowSender(*src);
  // A server that names no ports leaves only its address to check.
  if (transport_ == RTSP_TRANSPORT_UDP) sub.receiver->AcceptOnlyPorts(t.server_rtp, t.server_rtcp);
  if (transport_ != RTSP_TRANSPORT_UDP && transport_ != RTSP_TRANSPORT_MULTICAST) {
    int rtp = t.interleaved_rtp >= 0 ? t.interleaved_rtp : channel;
    int rtcp = t.interleaved_rtcp >= 0 ? t.interleaved_rtcp : channel + 1;
    sub.receiver->UseInterleaved(rtp, rtcp, [this](int ch, const std::vector<uint8_t>& p) {
      if (conn_) conn_->SendInterleaved(ch, p);
    });
  }
  sub.setup_done = true;
  return true;
}

void CRtspPullClass::PublishVideo(const SdpMedia& m, VIDEO_MEDIA_INFO* filled) {
  std::lock_guard<std::mutex> g(info_mutex_);
  FillVideoInfo(m, filled);
  video_info_ = *filled;
  stream_info_.sHasVideo = 1;
  stream_info_.stVideo = video_info_;
}

void CRtspPullClass::PublishAudio(const SdpMedia& m) {
  Log(__LINE__, "CRtspPullClass::RtspLinkThread() %s recv audio type = %s", log_url_.c_str(), m.codec.c_str());
  std::lock_guard<std::mutex> g(info_mutex_);
  FillAudioInfo(m, &audio_info_);
  stream_info_.sHasAudio = 1;
  stream_info_.stAudio = audio_info_;
}

bool CRtspPullClass::WaitResponse() {
  response_flag_.store(0);
  error_ = true;
  result_code_ = 0;
  answer_late_ = false;
  if (!running_.load()) return false;
  const uint32_t wait = answer_wait_.ms();
  const uint64_t start = NowMs();
  last_tick_.store(0);  // an answer is due, not data: the watchdog passes the session by
  RunEventLoop(response_flag_, start + wait);
  Tick();
  const uint64_t took = NowMs() - start;
  if (!error_) {
    slowest_answer_ms_ =
        std::max(slowest_answer_ms_, static_cast<uint32_t>(std::min<uint64_t>(took, AnswerWait::kMostMs)));
  } else if (response_flag_.load() == 255 && running_.load()) {
    // Time out, not stop nor a closed connection: the server may answer late.
    answer_late_ = true;
    answer_wait_.TimedOut();
    Log(__LINE__, "CRtspPullClass::RtspLinkThread() %s no answer within %u ms, the next attempts wait up to %u ms",
        log_url_.c_str(), wait, answer_wait_.ms());
  }
  return !error_;
}

void CRtspPullClass::OnAnswer(const std::string& method, const RtspResponse& answer) {
  result_code_ = answer.status / 100 == 2 ? 0 : answer.status;
  error_ = result_code_ != 0;
  if (method == "DESCRIBE" && !error_) {
    sdp_ = answer.body;
    error_ = sdp_.empty();
    content_base_ = answer.Header("content-base");
    if (content_base_.empty()) content_base_ = answer.Header("content-location");
  } else if (method == "SETUP" && !error_) {
    last_transport_ = ParseTransport(answer.Header("transport"));
  }
  response_flag_.store(1);
}

void CRtspPullClass::OnInterleaved(uint8_t channel, const uint8_t* data, size_t size) {
  uint64_t now = NowMs();
  for (auto& sub : subs_) {
    if (!sub->receiver) continue;
    if (sub->receiver->rtp_channel() == channel) sub->receiver->OnRtp(data, size, now);
    if (sub->receiver->rtcp_channel() == channel) {
      sub->receiver->OnRtcp(data, size, now);
      if (sub->receiver->bye_received()) OnSubsessionEnded(*sub);
    }
  }
}

void CRtspPullClass::OnSubsessionEnded(Subsession& sub) {
  sub.sink.Close();
  if (sub.receiver) sub.receiver->Deactivate();
  for (const auto& s : subs_)
    if (s->sink.active()) return;
  loop_flag_.store(1);
}

void CRtspPullClass::RunEventLoop(std::atomic<uint8_t>& watch, uint64_t deadline_ms) {
  std::vector<io::PollItem> items;
  while (watch.load() == 0) {
    uint64_t now = NowMs();
    if (deadline_ms && now >= deadline_ms) {
      watch.store(255);
      break;
    }
    uint64_t next = deadline_ms ? deadline_ms : now + 1000;
    for (auto& sub : subs_)
      if (sub->setup_done) next = std::min(next, sub->receiver->OnTimer(now));
    if (watch.load() != 0) break;
    if (conn_ && !conn_->closed() && conn_->has_buffered()) {
      conn_->ProcessBuffered();
      continue;
    }
    items.clear();
    items.push_back({waker_.fd()});
    bool have_conn = conn_ && !conn_->closed();
    if (have_conn) items.push_back({conn_->fd(), conn_->wants_write()});
    // Datagrams wait in their sockets while an answer is awaited, so that the
    // stream description always goes out before the first frame.
    bool streaming = &watch == &loop_flag_;
    if (streaming) {
      for (auto& sub : subs_) {
        if (sub->receiver->rtp_fd() >= 0) items.push_back({sub->receiver->rtp_fd()});
        if (sub->receiver->rtcp_fd() >= 0) items.push_back({sub->receiver->rtcp_fd()});
      }
    }
    int timeout = static_cast<int>(std::min<uint64_t>(next > now ? next - now : 0, 1000));
    if (io::Poll(items, timeout) < 0) continue;
    now = NowMs();
    if (items[0].readable) waker_.Drain();
    size_t i = 1;
    if (have_conn) {
      io::PollItem& c = items[i++];
      bool alive = true;
      if (c.writable || c.failed) alive = conn_->OnWritable();
      if (alive && (c.readable || c.failed)) alive = conn_->OnReadable();
      if (!alive) {
        // The control connection is gone: an awaited answer fails; interleaved media end with it.
        result_code_ = -conn_->error();
        error_ = true;
        if (&watch == &response_flag_) watch.store(1);
        if (transport_ != RTSP_TRANSPORT_UDP && transport_ != RTSP_TRANSPORT_MULTICAST && !subs_.empty())
          loop_flag_.store(1);
      }
    }
    if (!streaming || watch.load() != 0) continue;
    for (auto& sub : subs_) {
      RtpReceiver& r = *sub->receiver;
      if (r.rtp_fd() >= 0 && items[i++].readable) r.ReadSocket(r.rtp_fd(), now);
      if (r.rtcp_fd() >= 0 && items[i++].readable) {
        r.ReadSocket(r.rtcp_fd(), now);
        if (r.bye_received() && sub->sink.active()) OnSubsessionEnded(*sub);
      }
    }
  }
}

void CRtspPullClass::Teardown() {
  if (conn_ && !subs_.empty() && !conn_->closed() && !conn_->session_id().empty()) {
    auto url = ParseRtspUrl(url_);
    std::string base = content_base_.empty() && url ? url->request_url : content_base_;
    conn_->Send("TEARDOWN", base, "", false);  // nobody waits for the answer
  }
  for (auto& sub : subs_) sub->sink.Close();
  subs_.clear();
  description_pending_ = false;
  conn_.reset();
  content_base_.clear();
}

}  // namespace rtsp
