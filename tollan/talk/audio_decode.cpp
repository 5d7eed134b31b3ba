/*
 * Turns an MP3 file into one run of 16-bit PCM and plays it out in timed pieces. Decode reads the
 * whole file, feeds it block by block to LAME's decoder and, where rate or channels differ from
 * the talk's, through a Resampler, then copies the result into m_block. After that StartTimer
 * drives OnTick, which moves m_nPosition along the run and hands chunks to the callback. Decode
 * has to finish before the timer starts, since both use the buffer without a lock.
 */
#include "tollan/talk/audio_decode.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}
#include <lame.h>

#include <cstring>
#include <list>
#include <memory>

#include "platform/paths.h"
#include "tollan/base/debug_log.h"

namespace tollan {
namespace {

constexpr size_t kReadBlock = 640;
constexpr int kMaxSamples = 2304;  // per channel and decoder call

// 16-bit interleaved PCM from one (channels, rate) to another.
class Resampler {
 public:
  Resampler(int in_channels, int in_rate, int out_channels, int out_rate) {
    AVChannelLayout in_layout, out_layout;
    av_channel_layout_default(&in_layout, in_channels);
    av_channel_layout_default(&out_layout, out_channels);
    if (swr_alloc_set_opts2(&swr_, &out_layout, AV_SAMPLE_FMT_S16, out_rate, &in_layout, AV_SAMPLE_FMT_S16, in_rate, 0,
                            nullptr) < 0 ||
        swr_init(swr_) < 0) {
      swr_free(&swr_);
    }
    in_channels_ = in_channels;
    out_channels_ = out_channels;
  }
  ~Resampler() { swr_free(&swr_); }
  bool ok() const { return swr_ != nullptr; }

  // in null: what the resampler still holds.
  std::vector<uint8_t> Convert(const int16_t* in, int frames) {
    // An upper bound that counts samples the resampler still holds, so the buffer is sized by it
    // and cut to the real count afterwards.
    int room = swr_get_out_samples(swr_, frames);
    if (room <= 0) return {};
    std::vector<uint8_t> out(static_cast<size_t>(room) * out_channels_ * 2);
    uint8_t* out_planes[] = {out.data()};
    const uint8_t* in_planes[] = {reinterpret_cast<const uint8_t*>(in)};
    int got = swr_convert(swr_, out_planes, room, in ? in_planes : nullptr, in ? frames : 0);
    out.resize(got > 0 ? static_cast<size_t>(got) * out_channels_ * 2 : 0);
    return out;
  }

 private:
  SwrContext* swr_ = nullptr;
  int in_channels_ = 1;
  int out_channels_ = 1;
};

}  // namespace

// Each size byte carries 7 bits: 00 00 02 01 gives 2 * 128 + 1 = 257, so the audio starts at 267.
// The result may lie past length, and the caller has to cap it.
size_t Id3v2Skip(const uint8_t* data, size_t length) {
  if (length < 10 || std::memcmp(data, "ID3", 3) != 0) return 0;
  size_t size = 0;
  for (int i = 6; i < 10; ++i) size = (size << 7) | (data[i] & 0x7F);
  return 10 + size;
}

// A chunk is 1/25 s of 16-bit PCM: 32000 Hz mono gives 32000 * 2 / 25 = 2560 bytes per 40 ms tick.
// A channel count other than 2 is sized as mono.
CAudioDecodeBase::CAudioDecodeBase(void* user, zq::ui::WindowHandle notify, std::string path, int sample_rate,
                                   int channels, TalkDataCallBack callback)
    : m_pUser(user),
      m_notify(notify),
      m_callback(callback),
      m_strPath(std::move(path)),
      m_nSampleRate(sample_rate),
      m_nChannels(channels),
      m_nChunkBytes(sample_rate * 2 * (channels == 2 ? 2 : 1) / 25) {}

// m_block is declared after m_timer and so is destroyed before it; the kill has to come here,
// while the buffer still exists.
CAudioDecodeBase::~CAudioDecodeBase() { m_timer.Kill(); }

int CAudioDecodeBase::AllocBuffer(int size) {
  m_block.clear();
  m_block.shrink_to_fit();
  m_nDataOffset = m_nDataLength = 0;
  if (size <= 0) return -1;
  try {
    m_block.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return 0;
}

void CAudioDecodeBase::AppendPcm(const void* pcm, int length) {
  if (pcm == nullptr || length <= 0) return;
  const size_t n = static_cast<size_t>(length);
  if (m_nDataOffset + m_nDataLength + n > m_block.size()) {
    if (m_nDataLength + n > m_block.size()) {
      m_nDataOffset = m_nDataLength = 0;  // no room even at the start: the run is dropped
      return;
    }
    std::memmove(m_block.data(), m_block.data() + m_nDataOffset, m_nDataLength);
    m_nDataOffset = 0;
  }
  std::memcpy(m_block.data() + m_nDataOffset + m_nDataLength, pcm, n);
  m_nDataLength += n;
}

// Neither m_nTicks nor m_nPosition is reset, so a start after StopTimer goes on where playback
// stopped, without repeating a wait already over.
int CAudioDecodeBase::StartTimer(int) {
  return m_timer.Start(kPeriodMs, GuardedTick(this, &CAudioDecodeBase::OnTick)) ? 0 : -1;
}

void CAudioDecodeBase::StopTimer() { m_timer.Kill(); }

void CAudioDecodeBase::OnTick() {
  // Ticks 1 to 20 are silent and tick 21 hands out the first chunk. m_nRepeat at 0 turns away a
  // tick that comes after the end.
  if (++m_nTicks <= kWaitTicks || m_nRepeat <= 0) return;
  if (m_nPosition >= m_nDataLength) m_nPosition = 0;
  // The last chunk may be short: 6000 bytes in chunks of 2560 go out as 2560, 2560 and 880.
  size_t n = std::min(static_cast<size_t>(m_nChunkBytes), m_nDataLength - m_nPosition);
  if (n > 0 && m_callback != nullptr) m_callback(m_pUser, PcmData() + m_nPosition, static_cast<int>(n));
  m_nPosition += n;
  if (m_nPosition < m_nDataLength) return;
  if (--m_nRepeat <= 0) {
    m_timer.Kill();
    // Posted, not called, so the dialog reacts on its own thread rather than inside this tick.
    zq::ui::PostMessage(m_notify, WM_AUDIO_PLAY_END, 0, 0);
  }
  m_nPosition = 0;
}

CAudioDecodeMp3::CAudioDecodeMp3(void* user, zq::ui::WindowHandle notify, std::string path, int sample_rate,
                                 int channels, int, TalkDataCallBack callback)
    : CAudioDecodeBase(user, notify, std::move(path), sample_rate, channels, callback) {}

int CAudioDecodeMp3::Decode() {
  std::string file;
  if (!zq::ReadWholeFile(m_strPath, &file)) {
    DebugLog("CAudioDecodeMp3::Decode: %s cannot be read\n", m_strPath.c_str());
    return -1;
  }
  if (file.empty()) return -1;
  const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
  // A tag size larger than the file is capped, which leaves the loop nothing to decode and ends in
  // -1.
  size_t offset = std::min(Id3v2Skip(bytes, file.size()), file.size());

  hip_t hip = hip_decode_init();
  if (hip == nullptr) return -1;
  std::unique_ptr<Resampler> resampler;
  bool format_known = false;
  bool unusable = false;  // another format and no resampler: nothing is kept, never PCM mislabelled
  std::list<std::vector<uint8_t>> blocks;
  std::vector<short> left(kMaxSamples), right(kMaxSamples);
  std::vector<int16_t> interleaved(2 * kMaxSamples);
  auto keep = [&](int samples, int in_channels) {
    for (int i = 0; i < samples; ++i) {
      interleaved[static_cast<size_t>(i) * in_channels] = left[i];
      if (in_channels == 2) interleaved[static_cast<size_t>(i) * 2 + 1] = right[i];
    }
    if (resampler) {
      blocks.push_back(resampler->Convert(interleaved.data(), samples));
    } else {
      const auto* p = reinterpret_cast<const uint8_t*>(interleaved.data());
      blocks.emplace_back(p, p + static_cast<size_t>(samples) * in_channels * 2);
    }
  };
  int in_channels = 1;
  unsigned char block[kReadBlock];
  for (size_t at = offset; at < file.size(); at += kReadBlock) {
    size_t n = std::min(kReadBlock, file.size() - at);
    std::memcpy(block, bytes + at, n);
    std::memset(block + n, 0, kReadBlock - n);  // a short last block is zero-filled
    mp3data_struct info{};
    int samples = hip_decode1_headers(hip, block, kReadBlock, left.data(), right.data(), &info);
    while (samples >= 0) {
      // The first parsed header sets the format for the whole file. It is looked at before the
      // sample count because a header can be parsed while the decoder still returns 0 samples.
      if (info.header_parsed && !format_known) {
        format_known = true;
        in_channels = info.stereo == 2 ? 2 : 1;
        int in_rate = info.samplerate != 0 ? info.samplerate : 16000;
        if (in_channels != m_nChannels || in_rate != m_nSampleRate) {
          resampler = std::make_unique<Resampler>(in_channels, in_rate, m_nChannels, m_nSampleRate);
          if (!resampler->ok()) {
            DebugLog("CAudioDecodeMp3::Decode: no resampler from %d/%d\n", in_channels, in_rate);
            resampler.reset();
            unusable = true;
          }
          m_fRatio = static_cast<float>(m_nChannels * m_nSampleRate) / static_cast<float>(in_channels * in_rate);
        }
      }
      if (samples < 1 || samples > kMaxSamples) break;
      if (!unusable) keep(samples, in_channels);
      // A length of 0 feeds nothing new and draws further frames from what the decoder already
      // holds; 0 samples means it needs the next block.
      samples = hip_decode1_headers(hip, block, 0, left.data(), right.data(), &info);
    }
  }
  if (resampler) blocks.push_back(resampler->Convert(nullptr, 0));
  hip_decode_exit(hip);

  size_t total = 0;
  for (const auto& b : blocks) total += b.size();
  // A file with no MP3 audio in it is refused as the frame source refuses it: a
  // talk of nothing would end at once and the play list would start it again.
  if (total == 0) {
    DebugLog("CAudioDecodeMp3::Decode: %s holds no audio\n", m_strPath.c_str());
    return -1;
  }
  // Rounded up past the total: 5000 bytes give (4 + 1) * 1024 = 5120. The limit keeps the rounded
  // size within an int.
  if (total > static_cast<size_t>(INT32_MAX) - 1024 || AllocBuffer(static_cast<int>((total / 1024 + 1) * 1024)) != 0)
    return -1;  // no memory for it: as good as no audio
  for (const auto& b : blocks) AppendPcm(b.data(), static_cast<int>(b.size()));
  return 0;
}

}  // namespace tollan
