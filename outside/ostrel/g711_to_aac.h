// G.711 (A-law or mu-law) audio turned into AAC frames for an MP4 track:
// FFmpeg's G.711 decoder, then its AAC encoder, mono.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace ostrel {

class G711ToAac {
 public:
  G711ToAac() = default;
  ~G711ToAac();
  G711ToAac(const G711ToAac&) = delete;
  G711ToAac& operator=(const G711ToAac&) = delete;

  bool Open(bool alaw, int sample_rate);
  int sample_rate() const { return rate_; }
  // The AudioSpecificConfig of the AAC frames.
  std::vector<uint8_t> Config() const;

  // Each AAC frame made goes to sink with its time stamp counted in samples from
  // the first G.711 sample pushed. false when a codec fails or the sink does.
  using Sink = std::function<bool(const uint8_t* data, size_t size, int64_t pts)>;
  bool Push(const uint8_t* g711, size_t size, const Sink& sink);
  // Samples of silence, counted as pushed samples are.
  bool PushSilence(int64_t samples, const Sink& sink);
  bool Flush(const Sink& sink);

 private:
  bool EncodePending(bool flush, const Sink& sink);
  bool Drain(const Sink& sink);

  AVCodecContext* decoder_ = nullptr;
  AVCodecContext* encoder_ = nullptr;
  AVFrame* decoded_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  std::vector<float> pending_;
  int64_t samples_in_ = 0;
  int rate_ = 0;
};

}  // namespace ostrel
