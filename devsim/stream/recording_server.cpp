/*
 * Serves recorded-video control sessions from one polling thread: each pass of Run accepts
 * clients, cuts their bytes into fixed-size messages, lets Handle react to each, lets Tick add
 * what time has brought due, and then sends the session's collected output. Handle and Tick never
 * write to the socket themselves; they append to the session's buffer, which keeps answers in
 * order. No media is read while playing: a session stores only the clock time at which second 0
 * would have played, and position and end follow from that. Recordings must load before the thread
 * starts, since sessions keep plain pointers into the options' list. Only the request log is
 * shared with callers, under the mutex.
 */
#include "devsim/stream/recording_server.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "common/marvex_avi.h"
#include "common/vss_ctrl_msg.h"
#include "platform/net.h"

namespace devsim {

using namespace zqcommon;

namespace {
constexpr uint32_t kNotFound = 404;
constexpr uint32_t kFirstStamp = 1000;  // the stream server's first time stamp

// Steady rather than wall clock, so a change of the system time cannot move a playing position or
// end a recording early.
uint64_t NowMs() {
  return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

// A file that cannot be opened gives an empty vector, the same as an empty file; Load turns both
// down with its first size check.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::vector<uint8_t> b;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    uint8_t chunk[65536];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) b.insert(b.end(), chunk, chunk + n);
    std::fclose(f);
  }
  return b;
}
}  // namespace

// Reads the whole file and checks each part before using its offsets: size, stream count, header,
// then the index behind the media data. False leaves the recording unfit for playing, and Start
// gives up on it.
bool HeldRecording::Load() {
  const std::vector<uint8_t> b = ReadFile(path);
  if (b.size() < zq::kMarvexProbeBytes) return false;
  // The stream count decides the layout: 1 is video only, 2 is video with audio, and the two have
  // different header sizes and media offsets. Other counts are refused.
  const uint32_t streams = zq::MarvexU32(b.data(), 56);
  const bool av = streams == 2;
  const size_t header = av ? zq::kMarvexAvHeader : zq::kMarvexVideoHeader;
  if ((streams != 1 && !av) || b.size() < header) return false;
  const zq::MarvexAviDescription d = zq::ParseMarvexAviHeader(b.data(), av);
  const int rate = d.frameRateField ? int(d.frameRateField) : 25;
  const int64_t movi = av ? zq::kMarvexAvMovi : zq::kMarvexVideoMovi;
  // The four bytes before movi hold the size of the media list counted from movi itself, so the
  // index chunk must begin right behind it: with movi at 300 and a size of 1000, "idx1" is
  // expected at 1300.
  const int64_t end = movi + zq::MarvexU32(b.data(), size_t(movi - 4));
  if (end + 8 > int64_t(b.size()) || zq::MarvexU32(b.data(), size_t(end)) != zq::MarvexFourCC("idx1")) return false;
  // Takes the smaller of the size the index claims and the bytes really left after its 8-byte
  // chunk head. A cut-off index thus yields its complete entries instead of a read past the
  // buffer.
  const size_t count = std::min<size_t>(zq::MarvexU32(b.data(), size_t(end + 4)), b.size() - size_t(end) - 8) /
                       zq::kMarvexIndexEntry;
  std::vector<zq::MarvexIndexEntry> index(count);
  std::memcpy(index.data(), b.data() + end + 8, count * zq::kMarvexIndexEntry);
  const zq::MarvexIndexSummary sum = zq::SummariseMarvexIndex(index.data(), index.size());
  if (sum.firstVideo < 0 || rate <= 0) return false;
  // Whole seconds, rounded down: 1510 video chunks at 25 per second give 60. A recording shorter
  // than one second gets length 0, and Handle then refuses every position in it.
  length = uint32_t(sum.videoChunks / rate);
  video = OLD_VIDEO_STREAM_PARAM{};
  std::memcpy(video.codec, d.video, sizeof d.video);
  video.width = d.width;
  video.height = d.height;
  video.framerate = rate;
  video.bitrate = d.bitRate;
  // Index offsets count from movi and point at the chunk's 8-byte head, so the frame data starts 8
  // bytes later.
  const size_t first = size_t(movi + sum.firstVideo + 8);
  // Limits the search for the codec configuration to 256 bytes, to the chunk and to the end of the
  // file, whichever comes first. With nothing left, vol_length becomes 0 and no bytes are copied.
  const size_t n = std::min<size_t>({256, sum.firstVideoSize, b.size() > first ? b.size() - first : 0});
  video.vol_length = n ? zq::MarvexH264ConfigLength(b.data() + first, n, d.width, nullptr) : 0;
  std::memcpy(video.vol_data, b.data() + first, size_t(video.vol_length));
  videoOnly = !av;
  audio = OLD_AUDIO_STREAM_PARAM{};
  if (av) {
    std::memcpy(audio.codec, d.audio, sizeof d.audio);
    audio.samplerate = d.sampleRate;
    audio.bitspersample = d.bits;
    audio.channels = d.channels;
    audio.bitrate = d.audioBitRate;
    audio.framerate = 8;
  }
  return true;
}

// State of one client connection, touched by the server thread alone and therefore without a lock.
// The instance is 0 until SETUP, and rec stays null until a play succeeds. seq numbers the
// messages the server sends unasked; answers repeat the request's number instead.
struct RecordingServer::Session {
  zq::net::Socket sock;
  CVssMsgFramer framer;
  std::vector<uint8_t> out;
  uint32_t instance = 0, seq = 5000;
  bool holeWait = false;
  const HeldRecording* rec = nullptr;
  uint32_t mode = 1;
  uint64_t playedFrom = 0;  // when second 0 of the recording would have played
  bool playing = false;
  bool closed = false;
};

struct RecordingServer::Impl {
  zq::net::Socket listener;
  std::vector<std::unique_ptr<Session>> sessions;
};

RecordingServer::RecordingServer(RecordingServerOptions options) : options_(std::move(options)) {}
RecordingServer::~RecordingServer() { Stop(); }

// One recording that fails to load fails the whole start, before a socket is opened. Start does
// not end an earlier run, so Stop has to come first.
bool RecordingServer::Start(uint32_t ip, uint16_t port) {
  for (HeldRecording& r : options_.recordings)
    if (!r.Load()) return false;
  impl_ = std::make_unique<Impl>();
  impl_->listener = zq::net::Socket::Tcp();
  impl_->listener.SetReuseAddress(true);
  if (!impl_->listener.Bind(ip, port) || !impl_->listener.Listen()) return false;
  // Asked from the socket, because with port 0 the system picks the number only at Bind.
  port_ = impl_->listener.LocalEndpoint()->port;
  stop_ = false;
  thread_ = std::thread([this] { Run(); });
  return true;
}

// The join has to come before the reset, as Run uses impl_ until it returns. Calling it twice, or
// after a failed Start, does no harm: there is then no thread to join. The request log is kept.
void RecordingServer::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  impl_.reset();
}

std::vector<SeenRequest> RecordingServer::requests() const {
  std::lock_guard<std::mutex> g(mutex_);
  return seen_;
}

void RecordingServer::Run() {
  while (!stop_) {
    for (zq::net::Socket s; (s = impl_->listener.Accept(0)).valid();) {
      auto session = std::make_unique<Session>();
      session->sock = std::move(s);
      impl_->sessions.push_back(std::move(session));
    }
    for (auto& s : impl_->sessions) {
      uint8_t buf[4096];
      // A result of -2 ends the reading but keeps the session; 0 or another negative value closes
      // it.
      for (int n; !s->closed && (n = s->sock.Recv(buf, sizeof buf, 0)) != -2;) {
        if (n <= 0) {
          s->closed = true;
          break;
        }
        s->framer.Append(buf, size_t(n));
        for (VSS_CTRL_MSG m; s->framer.Next(&m);) Handle(*s, m.b);  // the framer holds one read at a time
      }
      for (VSS_CTRL_MSG m; s->framer.Next(&m);) Handle(*s, m.b);  // what came before a close too
      if (!s->closed) Tick(*s);
      // Answers leave in pieces of the chosen size, glued across messages.
      const size_t piece = pieces_ ? pieces_.load() : s->out.size();
      // Without a chosen piece size the loop runs once with everything. A session closed in this
      // pass sends nothing more.
      for (size_t at = 0; at < s->out.size() && !s->closed; at += piece) {
        if (!s->sock.SendAll(s->out.data() + at, std::min(piece, s->out.size() - at), 2000)) s->closed = true;
        if (pieces_) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      s->out.clear();
    }
    // Closed sessions are removed only after the loop over them, since erasing inside it would
    // invalidate the iteration.
    std::erase_if(impl_->sessions, [](const auto& s) { return s->closed; });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Mode 1 compares names, mode 2 looks for the recording covering the time, and other modes find
// nothing. The end is exclusive: start 1000 with length 60 covers 1059 but not 1060. The first
// match in list order wins.
const HeldRecording* RecordingServer::Find(uint32_t mode, const std::string& file, uint32_t time) const {
  for (const HeldRecording& r : options_.recordings) {
    if (mode == 1 && r.name == file) return &r;
    if (mode == 2 && time >= r.start && time < r.start + r.length) return &r;
  }
  return nullptr;
}

uint32_t RecordingServer::FirstStamp() const {
  return options_.stream_stamp ? options_.stream_stamp() : kFirstStamp;
}

namespace {
// Picks the smallest start later than the current one on the same device, so the list needs no
// order and gaps are skipped: with starts 300, 100 and 200, the one after 100 is 200. Null after
// the last.
const HeldRecording* NextAfter(const std::vector<HeldRecording>& all, const HeldRecording* cur) {
  const HeldRecording* next = nullptr;
  for (const HeldRecording& r : all)
    if (r.device == cur->device && r.start > cur->start && (!next || r.start < next->start)) next = &r;
  return next;
}

void Append(std::vector<uint8_t>& out, const VSS_CTRL_MSG& m) { out.insert(out.end(), m.b, m.b + kVssMsgSize); }

VSS_CTRL_MSG Answer(uint32_t type, uint32_t seq, uint32_t instance, uint32_t result) {
  VSS_CTRL_MSG m = MakeVssMsg(kVssAnswer, type, seq, instance);
  VssPut32(m, vss::kResult, result);
  return m;
}
}  // namespace

// Logs the request first and then acts on it, so types that get no answer show up in requests()
// too. raw must hold a full message of kVssMsgSize bytes.
void RecordingServer::Handle(Session& s, const uint8_t* raw) {
  VSS_CTRL_MSG m;
  std::memcpy(m.b, raw, kVssMsgSize);
  const uint32_t type = VssType(m), seq = VssGet32(m, vss::kSeq);
  SeenRequest r{type, seq, VssGet32(m, vss::kInstance), VssGet32(m, vss::kMode), VssGet32(m, vss::kTime),
                VssGet32(m, vss::kDvrFirst), int32_t(VssGet32(m, vss::kSpeed)), int32_t(VssGet32(m, vss::kPosition)),
                VssGetText(m, vss::kDeviceId, vss::kDeviceIdField), VssGetText(m, vss::kFileName, vss::kFileNameField)};
  {
    std::lock_guard<std::mutex> g(mutex_);
    seen_.push_back(r);
  }
  switch (type) {
    case RTSP_MSG_SETUP: {
      s.instance = next_instance_++;
      VSS_CTRL_MSG a = Answer(RTSP_MSG_SETUP_ACK, seq, s.instance, kVssOk);
      VssPut32(a, vss::kSetupAddress, __builtin_bswap32(options_.stream_ip));
      VssPut16(a, vss::kSetupPort, options_.stream_port);
      Append(s.out, a);
      // Leaves the hole answer to Tick, which runs later in the same pass, so it cannot overtake
      // the setup answer.
      s.holeWait = true;
      break;
    }
    case RTSP_MSG_PLAY:
    case RTSP_MSG_DVR_PLAY: {
      // Runs on the only network thread: while it blocks, all sessions wait.
      if (options_.before_play_answer) options_.before_play_answer();
      const uint32_t answerType =
          type == RTSP_MSG_DVR_PLAY && !options_.answer_dvr_with_play_ack ? RTSP_MSG_DVR_PLAY_ACK : RTSP_MSG_PLAY_ACK;
      // A session that already has a recording stays with it; the name or time is looked up only
      // for the first successful play.
      const HeldRecording* rec = s.rec ? s.rec : Find(r.mode, r.file, r.time);
      if (!rec) {
        Append(s.out, Answer(answerType, seq, s.instance, r.mode == 2 ? kVssInvalidRange : kNotFound));
        break;
      }
      int64_t second = 0;  // where playing goes on from
      if (r.mode == 1 && r.position >= 0) second = r.position;
      if (r.mode == 1 && r.position < 0 && s.playing) second = int64_t(NowMs() - s.playedFrom) / options_.ms_per_second;
      if (r.mode == 2 && r.time) second = int64_t(r.time) - rec->start;
      // Covers times before the start as well as positions at or past the end. The session is
      // still unchanged here, so a refused request leaves what was playing as it was.
      if (second < 0 || second >= rec->length) {
        Append(s.out, Answer(answerType, seq, s.instance, kVssInvalidRange));
        break;
      }
      s.rec = rec;
      s.mode = r.mode;
      s.playing = true;
      // Moves the start back by the seconds skipped. Playing from second 30 of a 60-second
      // recording at 1000 ms per second puts it 30000 ms in the past, so Tick sees the end 30
      // seconds from now.
      s.playedFrom = NowMs() - uint64_t(second) * options_.ms_per_second;
      VSS_CTRL_MSG a = Answer(answerType, seq, s.instance, kVssOk);
      std::memcpy(a.b + vss::kPlayVideo, &rec->video, sizeof rec->video);
      std::memcpy(a.b + vss::kPlayAudio, &rec->audio, sizeof rec->audio);
      VssPut32(a, vss::kPlayVideoOnly, rec->videoOnly);
      VssPutText(a, vss::kPlayFile, vss::kFileNameField, rec->name);
      VssPut32(a, vss::kPlayStart, rec->start);
      VssPut32(a, vss::kPlayLength, rec->length);
      VssPut32(a, vss::kPlayFirstStamp, FirstStamp());
      Append(s.out, a);
      break;
    }
    case RTSP_MSG_PAUSE:
      // Clearing playing also stops Tick from reporting an end or changing the file during the
      // pause. A refused pause leaves the state alone.
      s.playing = s.playing && options_.refuse_pause;
      Append(s.out, Answer(RTSP_MSG_PAUSE_ACK, seq, s.instance, options_.refuse_pause ? kNotFound : kVssOk));
      break;
    case RTSP_MSG_PLAYNEXTFILE: {
      const HeldRecording* next = s.rec ? NextAfter(options_.recordings, s.rec) : nullptr;
      if (!next) {
        Append(s.out, Answer(RTSP_MSG_PLAYNEXTFILE_ACK, seq, s.instance, kNotFound));
        break;
      }
      s.rec = next;
      // Mode 2 makes Tick carry on to later recordings by itself, even if the session began by
      // file name.
      s.mode = 2;
      s.playing = true;
      s.playedFrom = NowMs();
      VSS_CTRL_MSG a = Answer(RTSP_MSG_PLAYNEXTFILE_ACK, seq, s.instance, kVssOk);
      VssPutText(a, vss::kNextFile, vss::kFileNameField, next->name);
      VssPut32(a, vss::kNextStart, next->start);
      VssPut32(a, vss::kNextLength, next->length);
      VssPut32(a, vss::kNextFirstStamp, FirstStamp());
      std::memcpy(a.b + vss::kNextVideo, &next->video, sizeof next->video);
      std::memcpy(a.b + vss::kNextAudio, &next->audio, sizeof next->audio);
      VssPut32(a, vss::kNextVideoOnly, next->videoOnly);
      Append(s.out, a);
      break;
    }
    case RTSP_MSG_TEARDOWN:
      s.closed = true;
      break;
    default:  // FILECHANGE_ACK and anything else: kept in the request list only
      break;
  }
}

// Sends what no request triggers directly: the hole answer once the hole is seen, or at once if no
// check is set, and the step taken when a recording has run its length.
void RecordingServer::Tick(Session& s) {
  if (s.holeWait && (!options_.hole_seen || options_.hole_seen(s.instance))) {
    s.holeWait = false;
    Append(s.out, Answer(RTSP_MSG_OPENHOLE_ACK, s.seq++, s.instance, kVssOk));
  }
  if (!s.playing || !s.rec || NowMs() - s.playedFrom < uint64_t(s.rec->length) * options_.ms_per_second) return;
  const HeldRecording* next = s.mode == 2 ? NextAfter(options_.recordings, s.rec) : nullptr;
  if (next) {
    VSS_CTRL_MSG a = MakeVssMsg(kVssRequest, RTSP_MSG_FILECHANGE, s.seq++, s.instance);
    VssPutText(a, vss::kChangeFile, vss::kFileNameField, next->name);
    VssPut32(a, vss::kChangeStart, next->start);
    VssPut32(a, vss::kChangeLength, next->length);
    VssPut32(a, vss::kChangeStamp, FirstStamp());
    Append(s.out, a);
    // The session moves on without waiting for the client's acknowledgement, which Handle merely
    // logs.
    s.rec = next;
    s.playedFrom = NowMs();
    return;
  }
  VSS_CTRL_MSG a = Answer(RTSP_MSG_PLAYQUERY_ACK, s.seq++, s.instance, kVssEnded);
  VssPut32(a, vss::kQueryState, 0);
  Append(s.out, a);
  // Without this the end report would be sent again on each pass.
  s.playing = false;
}

}  // namespace devsim
