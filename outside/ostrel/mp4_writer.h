// One MP4 file written through libavformat. The header waits for the first
// video key frame (its parameter sets become the track's configuration) and,
// for AAC, for the first audio frame (its channel layout); frames arriving
// before then are held, at most kMaxHeld video frames. Fragmented at key
// frames, so a file cut short (full disk, crash) stays readable up to its
// last whole fragment.
//
// Video goes where its time stamps put it, from the first picture's. The sound
// track is a run of samples: each frame follows the one before, so what a
// decode gives and what the time stamps say stay the same. A frame whose time
// stamp is more than kAudioSlackMs after that point (sound that never came: a
// reconnection, lost packets) is preceded by silence up to its time; one more
// than kAudioSlackMs before it (a time line that stepped back) is left out, as
// the track already holds sound for its time. So the sound stays with the
// picture.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/media_info.h"

struct AVFormatContext;
struct AVStream;

namespace ostrel {

class G711ToAac;

class Mp4Writer {
 public:
  static constexpr int kMaxHeld = 50;
  static constexpr int kAudioSlackMs = 100;
  // Silence put into one gap at most; past it the track's time jumps instead
  // (a recording's files are shorter than this).
  static constexpr int kMaxSilenceSeconds = 900;

  Mp4Writer();
  ~Mp4Writer();
  Mp4Writer(const Mp4Writer&) = delete;
  Mp4Writer& operator=(const Mp4Writer&) = delete;

  // false for a video codec other than H.264/H.265 or a file that cannot be opened.
  bool Open(const std::string& path, const VIDEO_MEDIA_INFO& video, const AUDIO_MEDIA_INFO* audio);
  // 0 written, held or passed over; -1 when the file failed (and every later call fails).
  int WriteVideo(const uint8_t* data, size_t size, bool key, double ms);
  int WriteAudio(const uint8_t* data, size_t size, double ms);
  // 0, or -1 when the file could not be finished.
  int Close();

 private:
  enum class Audio { kNone, kAac, kG711 };
  struct Held {
    bool video;
    bool key;
    double ms;
    std::vector<uint8_t> data;
  };
  bool Ready() const;
  int StartFile();
  int Submit(bool video, const uint8_t* data, size_t size, bool key, double ms);
  int SubmitAudio(const uint8_t* data, size_t size, double ms);
  // Silence from the track's next sample up to sample at; false when writing failed.
  bool FillAudioGap(int64_t at);
  int WritePacket(AVStream* stream, const uint8_t* data, size_t size, bool key, int64_t pts);
  int Fail();

  AVFormatContext* oc_ = nullptr;
  AVStream* video_ = nullptr;
  AVStream* audio_ = nullptr;
  Audio audio_kind_ = Audio::kNone;
  int audio_rate_ = 0;
  int audio_channels_ = 0;
  std::unique_ptr<G711ToAac> transcoder_;
  int64_t g711_base_ = 0;            // samples from the file's start to the first G.711 sample
  int64_t audio_next_ = -1;          // where the track's next sample goes (from the file's start); -1 before the first
  std::vector<uint8_t> silent_aac_;  // made at the first gap of an AAC track
  bool started_ = false;
  bool failed_ = false;
  double origin_ms_ = 0;
  int held_video_ = 0;
  std::vector<Held> held_;
  int64_t last_dts_[2] = {INT64_MIN, INT64_MIN};  // video, audio
};

}  // namespace ostrel
