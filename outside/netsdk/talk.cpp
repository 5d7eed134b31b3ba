// Talk of the SDK core: one talk per process; devices whose voice channel is
// open join it, and every chunk of sound goes to each of them.
#include <cstring>

#include "outside/netsdk/ZqNetSdkDll.h"
#include "outside/netsdk/sdk.h"

namespace netsdk {
namespace {

// G.711 u-law of one 16-bit sample.
uint8_t LinearToUlaw(int16_t sample) {
  constexpr int kBias = 0x84;
  constexpr int kClip = 32635;
  // Widened to int because the lowest sample, -32768, has no positive counterpart in 16 bits and
  // the negation below would not fit.
  int s = sample;
  int sign = (s >> 8) & 0x80;
  if (sign) s = -s;
  // The clip leaves room for the bias: 32635 + 132 is 32767, so the sum never passes bit 14, where
  // the search below starts.
  if (s > kClip) s = kClip;
  s += kBias;
  // The exponent is the place of the highest set bit, counted from bit 7. The bias sets at least
  // bit 7, so silence ends at exponent 0. Sample 1000 becomes 1132, whose top bit is 10: exponent
  // 3, mantissa (1132 >> 6) & 15 = 1, and the inverted byte is 0xCE.
  int exponent = 7;
  for (int mask = 0x4000; (s & mask) == 0 && exponent > 0; mask >>= 1) --exponent;
  int mantissa = (s >> (exponent + 3)) & 0x0F;
  return static_cast<uint8_t>(~(sign | (exponent << 4) | mantissa));
}

// Two input bytes make one output byte; an odd last byte is dropped. The copy through memcpy is
// needed because data may not be aligned for 16-bit reads.
std::string PcmToUlaw(const char* data, int len) {
  std::string out(static_cast<size_t>(len / 2), '\0');
  for (size_t i = 0; i < out.size(); ++i) {
    int16_t sample;
    std::memcpy(&sample, data + 2 * i, 2);
    out[i] = static_cast<char>(LinearToUlaw(sample));
  }
  return out;
}

}  // namespace

int Sdk::StartTalk(int transport, int format, int rate, int bits, int channels) {
  bool format_ok = format == ZQ_NETSDK_AUDIO_G711U || format == ZQ_NETSDK_AUDIO_AAC ||
                   format == ZQ_NETSDK_AUDIO_PCM || format == ZQ_NETSDK_AUDIO_MP3;
  if (!format_ok || transport < 0 || transport > 2 || bits != 16 || channels < 1 || channels > 2 || rate < 8000 ||
      rate > 48000)
    return ZQ_NETSDK_ERR_ARGUMENT;
  EnsureStarted();
  std::lock_guard<std::mutex> lock(talk_mu_);
  if (talking_) return ZQ_NETSDK_ERR_TALK;
  talking_ = true;
  talk_transport_ = transport;
  talk_format_ = format;
  talk_rate_ = rate;
  talk_bits_ = bits;
  talk_channels_ = channels;
  talk_members_.clear();
  return 0;
}

int Sdk::StopTalk() {
  std::lock_guard<std::mutex> lock(talk_mu_);
  if (!talking_) return ZQ_NETSDK_ERR_TALK;
  talking_ = false;
  talk_members_.clear();
  return 0;
}

// Opens the device's voice channel only; sound reaches the device after AddTalk. The body is built
// under talk_mu_ so its five values belong to one talk, and the lock is released before the
// request goes out.
int Sdk::StartVoice(int handle) {
  std::string body;
  {
    std::lock_guard<std::mutex> lock(talk_mu_);
    if (!talking_) return ZQ_NETSDK_ERR_TALK;
    body = "<TALK Transport=\"" + std::to_string(talk_transport_) + "\" Format=\"" + std::to_string(talk_format_) +
           "\" Rate=\"" + std::to_string(talk_rate_) + "\" Bits=\"" + std::to_string(talk_bits_) + "\" Channels=\"" +
           std::to_string(talk_channels_) + "\" />";
  }
  // The device answers with status event 6 (open) or 35 to 37 (refused).
  return Request(handle, proto::Op::kVoiceStart, 0, body);
}

int Sdk::AddTalk(int handle) {
  if (!Find(handle)) return ZQ_NETSDK_ERR_HANDLE;
  std::lock_guard<std::mutex> lock(talk_mu_);
  if (!talking_) return ZQ_NETSDK_ERR_TALK;
  talk_members_.insert(handle);
  return 0;
}

// Needs no running talk, but StopTalk empties the list, so a removal after it returns the handle
// error.
int Sdk::RemoveTalk(int handle) {
  std::lock_guard<std::mutex> lock(talk_mu_);
  return talk_members_.erase(handle) ? 0 : ZQ_NETSDK_ERR_HANDLE;
}

// Copies the member list under the lock and sends without it, so starting, stopping or joining a
// talk does not wait for the sends. PCM is converted once for all members, and only when the talk
// is G.711 u-law; other input goes out unchanged, labelled with its own format. A handle that no
// longer exists is skipped.
int Sdk::InputAudio(int format, const char* data, int len) {
  if (!data || len <= 0 || static_cast<uint32_t>(len) > proto::kMaxBody) return ZQ_NETSDK_ERR_ARGUMENT;
  std::vector<int> members;
  int talk_format;
  {
    std::lock_guard<std::mutex> lock(talk_mu_);
    if (!talking_) return ZQ_NETSDK_ERR_TALK;
    members.assign(talk_members_.begin(), talk_members_.end());
    talk_format = talk_format_;
  }
  std::string payload;
  int wire_format = format;
  if (format == ZQ_NETSDK_AUDIO_PCM && talk_format == ZQ_NETSDK_AUDIO_G711U) {
    payload = PcmToUlaw(data, len);
    wire_format = ZQ_NETSDK_AUDIO_G711U;
  } else {
    payload.assign(data, static_cast<size_t>(len));
  }
  for (int h : members) {
    if (auto s = Find(h)) s->Send(proto::Op::kTalkData, static_cast<uint32_t>(wire_format), payload);
  }
  return 0;
}

}  // namespace netsdk
