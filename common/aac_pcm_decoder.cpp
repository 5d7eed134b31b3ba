#include "common/aac_pcm_decoder.h"

#include <neaacdec.h>

#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include "platform/clock.h"
#include "platform/sound_device.h"

namespace {
constexpr int kOpenAttempts = 3;

// AudioSpecificConfig of AAC-LC for raw frames (the stream record carries no configuration).
int MakeAacConfig(int sampleRate, int channels, unsigned char out[2]) {
  static const int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
  int index = 4;  // 44100 when the record gives no usable rate
  for (int i = 0; i < 13; ++i)
    if (kRates[i] == sampleRate) index = i;
  if (channels < 1 || channels > 7) channels = 1;
  const int objectType = 2;
  out[0] = static_cast<unsigned char>((objectType << 3) | (index >> 1));
  out[1] = static_cast<unsigned char>(((index & 1) << 7) | (channels << 3));
  return 2;
}

bool IsAdts(const uint8_t* p, int n) { return n >= 7 && p[0] == 0xFF && (p[1] & 0xF6) == 0xF0; }
}  // namespace

// FAAD2 for one decoder run, with the conversion of its output (whatever
// channels and rate each frame reports) to the stream record's format.
class CAacPcmDecoder::Impl {
 public:
  ~Impl() { Close(); }

  void Close() {
    if (h_) NeAACDecClose(h_);
    h_ = nullptr;
    inited_ = false;
    swr_free(&swr_);
  }

  // Decodes a frame into pcm (at most pcmRoom bytes); returns the bytes written.
  int Decode(const uint8_t* data, int size, int recordRate, int recordChannels, uint8_t* pcm, int pcmRoom) {
    initFailed_ = false;
    if (!h_ && !Open(recordRate)) {
      initFailed_ = true;
      return 0;
    }
    if (!inited_) {
      unsigned long rate = 0;
      unsigned char channels = 0;
      long r;
      if (IsAdts(data, size)) {
        r = NeAACDecInit(h_, const_cast<uint8_t*>(data), static_cast<unsigned long>(size), &rate, &channels);
      } else {
        unsigned char asc[2];
        MakeAacConfig(recordRate, recordChannels, asc);
        r = NeAACDecInit2(h_, asc, 2, &rate, &channels);
      }
      if (r < 0) {
        // The decoder refuses the frame: closed, so that the next try opens it anew.
        Close();
        initFailed_ = true;
        zq::Sleep(10);
        return 0;
      }
      inited_ = true;
      if (IsAdts(data, size) && r > 0 && r < size) {
        data += r;
        size -= static_cast<int>(r);
      }
    }
    int written = 0;
    int empty = 0;
    while (size > 0) {
      NeAACDecFrameInfo info;
      std::memset(&info, 0, sizeof info);
      void* samples = NeAACDecDecode(h_, &info, const_cast<uint8_t*>(data), static_cast<unsigned long>(size));
      if (info.error) {
        zq::Sleep(10);
        Close();
        break;
      }
      if (samples && info.samples > 0) {
        written += Convert(static_cast<const int16_t*>(samples), info, recordRate, recordChannels, pcm + written,
                           pcmRoom - written);
        empty = 0;
      } else if (++empty > CAacPcmDecoder::kMaxEmptyRetries) {
        break;  // no samples came out of it: the frame is given up
      } else {
        continue;  // the same frame once more
      }
      if (info.bytesconsumed == 0 || info.bytesconsumed >= static_cast<unsigned long>(size)) break;
      data += info.bytesconsumed;
      size -= static_cast<int>(info.bytesconsumed);
    }
    return written;
  }

  bool InitFailed() const { return initFailed_; }

 private:
  bool Open(int recordRate) {
    for (int i = 0; i < kOpenAttempts && !h_; ++i) h_ = NeAACDecOpen();
    if (!h_) return false;
    NeAACDecConfigurationPtr cfg = NeAACDecGetCurrentConfiguration(h_);
    cfg->defSampleRate = recordRate > 0 ? static_cast<unsigned long>(recordRate) : 44100;
    cfg->outputFormat = FAAD_FMT_16BIT;
    cfg->downMatrix = 1;
    cfg->useOldADTSFormat = 0;
    cfg->dontUpSampleImplicitSBR = 0;
    NeAACDecSetConfiguration(h_, cfg);
    return true;
  }

  int Convert(const int16_t* in, const NeAACDecFrameInfo& info, int outRate, int outChannels, uint8_t* out,
              int room) {
    const int inChannels = info.channels > 0 ? info.channels : 1;
    const int inRate = static_cast<int>(info.samplerate);
    const int frames = static_cast<int>(info.samples) / inChannels;
    // The output opens with the record's format, so the PCM takes its channel count too: FAAD2 mixes
    // more than two channels down to two, which played as, say, six would run three times too fast.
    // Only a record no output could play leaves FAAD2's own format.
    if (!zq::SoundFormatPlayable(outRate, 16, outChannels)) {
      outRate = inRate;
      outChannels = inChannels;
    }
    if (inRate == outRate && inChannels == outChannels) {
      int bytes = static_cast<int>(info.samples) * 2;
      if (bytes > room) bytes = room;
      std::memcpy(out, in, static_cast<size_t>(bytes));
      return bytes;
    }
    if (!swr_ || inRate != swrInRate_ || inChannels != swrInChannels_ || outRate != swrOutRate_ ||
        outChannels != swrOutChannels_) {
      swr_free(&swr_);
      AVChannelLayout inLayout, outLayout;
      av_channel_layout_default(&inLayout, inChannels);
      av_channel_layout_default(&outLayout, outChannels);
      if (swr_alloc_set_opts2(&swr_, &outLayout, AV_SAMPLE_FMT_S16, outRate, &inLayout, AV_SAMPLE_FMT_S16, inRate, 0,
                              nullptr) < 0 ||
          swr_init(swr_) < 0) {
        swr_free(&swr_);
        return 0;
      }
      swrInRate_ = inRate;
      swrInChannels_ = inChannels;
      swrOutRate_ = outRate;
      swrOutChannels_ = outChannels;
    }
    uint8_t* outPlanes[1] = {out};
    const uint8_t* inPlanes[1] = {reinterpret_cast<const uint8_t*>(in)};
    int got = swr_convert(swr_, outPlanes, room / (2 * outChannels), inPlanes, frames);
    return got > 0 ? got * 2 * outChannels : 0;
  }

  NeAACDecHandle h_ = nullptr;
  bool inited_ = false;
  bool initFailed_ = false;
  SwrContext* swr_ = nullptr;
  int swrInRate_ = 0, swrInChannels_ = 0, swrOutRate_ = 0, swrOutChannels_ = 0;
};

CAacPcmDecoder::CAacPcmDecoder() : impl_(std::make_unique<Impl>()) {}
CAacPcmDecoder::~CAacPcmDecoder() = default;

int CAacPcmDecoder::Decode(const uint8_t* data, int size, int recordRate, int recordChannels, uint8_t* pcm,
                           int pcmRoom) {
  return impl_->Decode(data, size, recordRate, recordChannels, pcm, pcmRoom);
}

bool CAacPcmDecoder::InitFailed() const { return impl_->InitFailed(); }

void CAacPcmDecoder::Close() { impl_->Close(); }
