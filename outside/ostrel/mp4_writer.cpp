/*
 * Turns a live stream's frames into a fragmented MP4 through libavformat. WriteVideo and
 * WriteAudio put early frames into held_ until Ready finds the track configuration known or the
 * wait long enough; StartFile then writes the header and replays them. After that Submit converts
 * time stamps to positions counted from origin_ms_, and WritePacket hands the data to the muxer,
 * G.711 passing through the transcoder on the way. Open comes first, and Close writes the end of
 * the file. An error sets failed_, after which writes are refused.
 */
#include "outside/ostrel/mp4_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

#include <strings.h>

#include <cmath>
#include <cstring>

#include "outside/ostrel/aac_frames.h"
#include "outside/ostrel/aac_silence.h"
#include "outside/ostrel/g711_to_aac.h"

namespace ostrel {
namespace {

// 90 ticks a millisecond; the factor 90.0 in Submit depends on this value.
constexpr AVRational kVideoBase{1, 90000};

AVCodecID VideoCodecOf(const char* name) {
  if (strcasecmp(name, "H264") == 0) return AV_CODEC_ID_H264;
  if (strcasecmp(name, "H265") == 0 || strcasecmp(name, "HEVC") == 0) return AV_CODEC_ID_HEVC;
  return AV_CODEC_ID_NONE;
}

// The parameter sets (H.264 SPS/PPS, H.265 VPS/SPS/PPS) of an Annex B access
// unit, each behind a four-byte start code.
std::vector<uint8_t> ParameterSets(const uint8_t* data, size_t size, AVCodecID codec) {
  std::vector<uint8_t> out;
  size_t i = 0;
  // Finds the next three-byte start code, which also matches the tail of a four-byte one.
  // Returning size when there is none ends the loop below.
  auto next_start = [&](size_t from) {
    for (size_t k = from; k + 3 <= size; ++k)
      if (data[k] == 0 && data[k + 1] == 0 && data[k + 2] == 1) return k;
    return size;
  };
  i = next_start(0);
  while (i < size) {
    size_t begin = i + 3;
    size_t end = next_start(begin);
    size_t stop = end;
    while (stop > begin && data[stop - 1] == 0) --stop;  // the next start code's leading zero
    if (begin < stop) {
      // The NAL unit type sits in the low five bits for H.264 (0x67 gives 7, an SPS) and in bits 1
      // to 6 for H.265 (0x40 gives 32, a VPS).
      int type = codec == AV_CODEC_ID_H264 ? (data[begin] & 0x1F) : ((data[begin] >> 1) & 0x3F);
      bool wanted = codec == AV_CODEC_ID_H264 ? (type == 7 || type == 8) : (type >= 32 && type <= 34);
      if (wanted) {
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), data + begin, data + stop);
      }
    }
    i = end;
  }
  return out;
}

// Replaces the track's configuration. The buffer must come from FFmpeg's allocator, because FFmpeg
// frees it with the stream, and needs zeroed padding, because its parsers may read past the end. A
// size of 0 is what Ready takes as "not known yet".
bool SetExtradata(AVCodecParameters* par, const std::vector<uint8_t>& bytes) {
  av_freep(&par->extradata);
  par->extradata_size = 0;
  if (bytes.empty()) return true;
  par->extradata = static_cast<uint8_t*>(av_mallocz(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  if (par->extradata == nullptr) return false;
  std::memcpy(par->extradata, bytes.data(), bytes.size());
  par->extradata_size = static_cast<int>(bytes.size());
  return true;
}

}  // namespace

Mp4Writer::Mp4Writer() = default;

Mp4Writer::~Mp4Writer() { Close(); }

bool Mp4Writer::Open(const std::string& path, const VIDEO_MEDIA_INFO& video, const AUDIO_MEDIA_INFO* audio) {
  // One byte longer than the field, so a name that fills it without a terminator still ends in
  // zero.
  char name[sizeof(video.szCodecName) + 1] = {};
  std::memcpy(name, video.szCodecName, sizeof(video.szCodecName));
  AVCodecID codec = VideoCodecOf(name);
  if (codec == AV_CODEC_ID_NONE) return false;
  if (avformat_alloc_output_context2(&oc_, nullptr, "mp4", path.c_str()) < 0 || oc_ == nullptr) return false;
  video_ = avformat_new_stream(oc_, nullptr);
  if (video_ == nullptr) return false;
  video_->time_base = kVideoBase;
  video_->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
  video_->codecpar->codec_id = codec;
  video_->codecpar->width = video.nWidth;
  video_->codecpar->height = video.nHeight;
  if (video.nFrameRate > 0) video_->avg_frame_rate = AVRational{video.nFrameRate, 1};

  if (audio != nullptr) {
    char audio_name[sizeof(audio->szCodecName) + 1] = {};
    std::memcpy(audio_name, audio->szCodecName, sizeof(audio->szCodecName));
    bool alaw = strcasecmp(audio_name, "PCMA") == 0;
    if (alaw || strcasecmp(audio_name, "PCMU") == 0) {
      transcoder_ = std::make_unique<G711ToAac>();
      if (!transcoder_->Open(alaw, audio->nSampleRate)) return false;
      audio_kind_ = Audio::kG711;
      // Read back from the transcoder, which substitutes 8000 for a rate of 0 or less.
      audio_rate_ = transcoder_->sample_rate();
      audio_channels_ = 1;
    } else if (strcasecmp(audio_name, "MPEG4-GENERIC") == 0 || strcasecmp(audio_name, "AAC") == 0) {
      audio_kind_ = Audio::kAac;
      audio_rate_ = audio->nSampleRate;
      if (AacRateIndex(audio_rate_) < 0) audio_kind_ = Audio::kNone;  // no track rather than a broken one
    }
  }
  if (audio_kind_ != Audio::kNone) {
    audio_ = avformat_new_stream(oc_, nullptr);
    if (audio_ == nullptr) return false;
    audio_->time_base = AVRational{1, audio_rate_};
    AVCodecParameters* par = audio_->codecpar;
    par->codec_type = AVMEDIA_TYPE_AUDIO;
    par->codec_id = AV_CODEC_ID_AAC;
    par->sample_rate = audio_rate_;
    par->frame_size = 1024;
    if (audio_kind_ == Audio::kG711) {
      av_channel_layout_default(&par->ch_layout, 1);
      // G.711 has its configuration from the start, so only AAC makes Ready wait for a first audio
      // frame.
      if (!SetExtradata(par, transcoder_->Config())) return false;
    }
  }
  // Opened last because opening truncates: an unsupported codec leaves an existing file untouched.
  return avio_open(&oc_->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0;
}

// Video configuration is essential; audio is waited for only until kMaxHeld video frames are held,
// two seconds at 25 frames a second.
bool Mp4Writer::Ready() const {
  if (video_->codecpar->extradata_size == 0) return false;
  return audio_ == nullptr || audio_->codecpar->extradata_size > 0 || held_video_ >= kMaxHeld;
}

int Mp4Writer::StartFile() {
  if (audio_ != nullptr && audio_->codecpar->extradata_size == 0) {
    // No audio came in time: the usual layout of the rate (mono).
    AacConfig config{2, AacRateIndex(audio_rate_), 1};
    av_channel_layout_default(&audio_->codecpar->ch_layout, 1);
    if (!SetExtradata(audio_->codecpar, AudioSpecificConfig(config))) return Fail();
  }
  AVDictionary* options = nullptr;
  // With empty_moov the track descriptions are written before any frame, so the extradata of both
  // tracks must be set by now. Each video key frame then starts a new fragment.
  av_dict_set(&options, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
  int r = avformat_write_header(oc_, &options);
  av_dict_free(&options);
  if (r < 0) return Fail();
  // Set before the replay, so that Close still writes the trailer if a held frame fails.
  started_ = true;
  std::vector<Held> held;
  held.swap(held_);
  held_video_ = 0;
  for (const Held& h : held)
    if (Submit(h.video, h.data.data(), h.data.size(), h.key, h.ms) < 0) return -1;
  return 0;
}

int Mp4Writer::WriteVideo(const uint8_t* data, size_t size, bool key, double ms) {
  if (failed_ || oc_ == nullptr) return -1;
  if (data == nullptr || size == 0) return 0;  // padding: the time stamps carry the timing
  if (started_) return Submit(true, data, size, key, ms);
  // An empty held_ means no usable key frame has come yet, since the first frame stored is one.
  if (held_.empty()) {
    if (!key) return 0;
    std::vector<uint8_t> sets = ParameterSets(data, size, video_->codecpar->codec_id);
    if (sets.empty()) return 0;  // a key frame without its parameter sets cannot begin a file
    if (!SetExtradata(video_->codecpar, sets)) return Fail();
    // The first kept picture becomes time 0 for both tracks.
    origin_ms_ = ms;
  }
  held_.push_back({true, key, ms, std::vector<uint8_t>(data, data + size)});
  ++held_video_;
  return Ready() ? StartFile() : 0;
}

int Mp4Writer::WriteAudio(const uint8_t* data, size_t size, double ms) {
  if (failed_ || oc_ == nullptr) return -1;
  if (audio_ == nullptr || data == nullptr || size == 0) return 0;
  if (started_) return Submit(false, data, size, false, ms);
  if (held_.empty()) return 0;  // no video yet
  // Runs for the first AAC frame only. A raw frame gives no rate, so the described one stays, with
  // mono assumed when the channels cannot be read.
  if (audio_->codecpar->extradata_size == 0) {
    std::optional<AacConfig> config = ReadAdtsConfig(data, size);
    if (!config) {
      int channels = RawAacChannels(data, size);
      config = AacConfig{2, AacRateIndex(audio_rate_), channels > 0 ? channels : 1};
    }
    av_channel_layout_default(&audio_->codecpar->ch_layout, config->channels);
    audio_rate_ = AacRateOf(config->rate_index);  // an ADTS header knows better than the description
    audio_->codecpar->sample_rate = audio_rate_;
    // Rate and time base can change only before the header is written. Held frames carry
    // milliseconds, so they are converted later with the corrected rate.
    audio_->time_base = AVRational{1, audio_rate_};
    if (!SetExtradata(audio_->codecpar, AudioSpecificConfig(*config))) return Fail();
  }
  held_.push_back({false, false, ms, std::vector<uint8_t>(data, data + size)});
  return Ready() ? StartFile() : 0;
}

int Mp4Writer::Submit(bool video, const uint8_t* data, size_t size, bool key, double ms) {
  // 40 ms after the first picture becomes 3600 ticks.
  if (video) return WritePacket(video_, data, size, key, std::llround((ms - origin_ms_) * 90.0));
  return SubmitAudio(data, size, ms);
}

// Compares the frame's time with the end of the track. At 8000 Hz the slack is 800 samples; with
// the track at 8000, a frame at 1050 ms (8400) is simply appended, one at 850 ms (6800) is
// dropped, and one at 2000 ms (16000) first gets 8000 samples of silence.
int Mp4Writer::SubmitAudio(const uint8_t* data, size_t size, double ms) {
  const double rel = ms - origin_ms_;
  if (rel < 0) return 0;  // before the file's first picture
  const int64_t at = std::llround(rel * audio_rate_ / 1000.0);
  const int64_t slack = int64_t{audio_rate_} * kAudioSlackMs / 1000;
  // The first frame sets the track's start at its own time, with no silence before it.
  if (audio_next_ < 0) {
    audio_next_ = at;
    g711_base_ = at;
  } else if (at < audio_next_ - slack) {
    return 0;
  } else if (at > audio_next_ + slack && !FillAudioGap(at)) {
    return Fail();
  }
  if (audio_kind_ == Audio::kAac) {
    // MP4 holds raw AAC frames, so the ADTS header is cut off; its content is already in the
    // extradata.
    size_t header = AdtsHeaderSize(data, size);
    if (WritePacket(audio_, data + header, size - header, true, audio_next_) < 0) return -1;
    audio_next_ += kAacFrameSamples;
    return 0;
  }
  // Counts samples pushed, not written: the transcoder may hold some back and stamps its frames
  // itself, relative to g711_base_.
  audio_next_ += static_cast<int64_t>(size);  // one G.711 byte a sample
  bool ok = transcoder_->Push(data, size, [this](const uint8_t* aac, size_t n, int64_t pts) {
    return WritePacket(audio_, aac, n, true, g711_base_ + pts) == 0;
  });
  return ok ? 0 : Fail();
}

bool Mp4Writer::FillAudioGap(int64_t at) {
  const int64_t most = int64_t{kMaxSilenceSeconds} * audio_rate_;
  // At 8000 Hz the limit is 7,200,000 samples. A gap of 1000 seconds (8,000,000) jumps 800,000 and
  // fills the rest. g711_base_ moves too, because the transcoder's own count knows nothing of the
  // jump.
  if (at - audio_next_ > most) {
    const int64_t jump = at - audio_next_ - most;
    audio_next_ += jump;
    g711_base_ += jump;
  }
  if (audio_kind_ == Audio::kG711) {
    const int64_t silence = at - audio_next_;
    audio_next_ = at;
    return transcoder_->PushSilence(silence, [this](const uint8_t* aac, size_t n, int64_t pts) {
      return WritePacket(audio_, aac, n, true, g711_base_ + pts) == 0;
    });
  }
  if (silent_aac_.empty()) silent_aac_ = SilentAacFrame(audio_rate_, audio_->codecpar->ch_layout.nb_channels);
  if (silent_aac_.empty()) {  // no silence to be had: the track's time jumps
    audio_next_ = at;
    return true;
  }
  // Whole frames only: a gap of 5000 samples gets four (4096), and the sound then starts 904
  // samples early rather than overlapping.
  for (; audio_next_ + kAacFrameSamples <= at; audio_next_ += kAacFrameSamples)
    if (WritePacket(audio_, silent_aac_.data(), silent_aac_.size(), true, audio_next_) < 0) return false;
  return true;
}

int Mp4Writer::WritePacket(AVStream* stream, const uint8_t* data, size_t size, bool key, int64_t pts) {
  AVRational from = stream == video_ ? kVideoBase : AVRational{1, audio_rate_};
  // The muxer may choose another time base when the header is written, so positions are converted
  // to the stream's current one.
  int64_t dts = av_rescale_q(pts, from, stream->time_base);
  int64_t& last = last_dts_[stream == video_ ? 0 : 1];
  if (last != INT64_MIN && dts <= last) dts = last + 1;  // the muxer wants rising time stamps
  last = dts;
  AVPacket* pkt = av_packet_alloc();
  if (pkt == nullptr) return Fail();
  pkt->data = const_cast<uint8_t*>(data);
  pkt->size = static_cast<int>(size);
  pkt->stream_index = stream->index;
  // Decode and presentation times are equal, which presumes that pictures arrive in display order.
  pkt->pts = pkt->dts = dts;
  if (key) pkt->flags |= AV_PKT_FLAG_KEY;
  int r = av_interleaved_write_frame(oc_, pkt);  // copies a packet it does not own
  av_packet_free(&pkt);
  return r < 0 ? Fail() : 0;
}

int Mp4Writer::Fail() {
  failed_ = true;
  return -1;
}

int Mp4Writer::Close() {
  if (oc_ == nullptr) return 0;
  int result = failed_ ? -1 : 0;
  // A short recording: start with what is known rather than leave an empty file.
  if (!started_ && !failed_ && video_->codecpar->extradata_size > 0) result = StartFile();
  // The transcoder is flushed before the trailer, so its last samples still get into the file.
  if (started_) {
    if (transcoder_ != nullptr && !failed_ && !transcoder_->Flush([this](const uint8_t* aac, size_t n, int64_t pts) {
          return WritePacket(audio_, aac, n, true, g711_base_ + pts) == 0;
        }))
      result = -1;
    if (av_write_trailer(oc_) < 0) result = -1;
  }
  if (oc_->pb != nullptr) {
    avio_flush(oc_->pb);
    // Buffered bytes can fail to reach the disk only at the flush, so a full disk may first show
    // here.
    if (oc_->pb->error < 0) result = -1;
    if (avio_closep(&oc_->pb) < 0) result = -1;
  }
  avformat_free_context(oc_);
  // Makes a second Close, such as the destructor's, return 0 at once, and later writes return -1.
  oc_ = nullptr;
  return result;
}

}  // namespace ostrel
