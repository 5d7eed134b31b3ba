/*
 * Builds the fixed-size video and audio records from one parsed SDP media description. The codec
 * is settled first, because it selects which fmtp lists are decoded into parameter sets; the SPS
 * among them only fills values the SDP attributes left at zero. The functions share no state, and
 * each record is cleared before it is filled, so a field that is not set reads as zero.
 */
#include "rtspclient/media_records.h"

#include <cstring>

#include "rtspclient/codec_text.h"
#include "rtspclient/h26x_sps.h"

namespace rtsp {
namespace {

// Cuts the name to 255 bytes so that the terminating zero fits: a 300-byte name keeps its first
// 255.
void CopyName(const std::string& name, char (&dst)[256]) {
  size_t n = std::min(name.size(), sizeof(dst) - 1);
  std::memcpy(dst, name.data(), n);
  dst[n] = 0;
}

void AppendBase64List(const std::string& list, std::vector<std::vector<uint8_t>>& out) {
  size_t start = 0;
  // The bound includes size() because a trailing comma leaves start there: substr then yields one
  // last empty item, while a start beyond the size would throw.
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    // An entry that fails to decode or decodes to nothing is skipped without giving up the rest of
    // the list.
    if (auto bytes = DecodeBase64(item); bytes && !bytes->empty()) out.push_back(std::move(*bytes));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
}

}  // namespace

VideoCodec VideoCodecOf(const SdpMedia& m) {
  if (m.codec == "h264" || m.codec == "H264") return VideoCodec::kH264;
  if (m.codec == "h265" || m.codec == "H265") return VideoCodec::kH265;
  return VideoCodec::kNone;
}

std::vector<std::vector<uint8_t>> SdpParameterSets(const SdpMedia& m, VideoCodec codec) {
  std::vector<std::vector<uint8_t>> out;
  if (codec == VideoCodec::kH264) {
    AppendBase64List(m.Fmtp("sprop-parameter-sets"), out);
  } else if (codec == VideoCodec::kH265) {
    AppendBase64List(m.Fmtp("sprop-vps"), out);
    AppendBase64List(m.Fmtp("sprop-sps"), out);
    AppendBase64List(m.Fmtp("sprop-pps"), out);
  }
  return out;
}

std::vector<uint8_t> SdpConfigBytes(const SdpMedia& m) {
  std::string text = m.Fmtp("config");
  if (text.empty()) text = m.Fmtp("configuration");
  auto bytes = DecodeHex(text);
  return bytes ? std::move(*bytes) : std::vector<uint8_t>();
}

bool FillVideoInfo(const SdpMedia& m, VIDEO_MEDIA_INFO* out) {
  std::memset(out, 0, sizeof(*out));
  VideoCodec codec = VideoCodecOf(m);
  if (codec == VideoCodec::kNone) return false;
  CopyName(m.codec, out->szCodecName);
  out->nWidth = m.width;
  out->nHeight = m.height;
  out->nFrameRate = m.frame_rate;
  // The size counts as missing only when both dimensions are zero, so a half-given size is kept.
  // The frame rate is judged separately, and either gap alone starts the search.
  if ((out->nWidth == 0 && out->nHeight == 0) || out->nFrameRate == 0) {
    // Standard servers send no x-dimensions, and many cameras no frame rate: the SPS has them.
    for (const auto& ps : SdpParameterSets(m, codec)) {
      auto sps = codec == VideoCodec::kH264 ? ParseH264Sps(ps.data(), ps.size()) : ParseH265Sps(ps.data(), ps.size());
      // A set the SPS parser refuses is passed over. The first one it accepts ends the search,
      // even if its frame rate is 0.
      if (!sps) continue;
      if (out->nWidth == 0 && out->nHeight == 0) {
        out->nWidth = sps->width;
        out->nHeight = sps->height;
      }
      if (out->nFrameRate == 0) out->nFrameRate = sps->frame_rate;
      break;
    }
  }
  std::vector<uint8_t> config = SdpConfigBytes(m);
  // A configuration too large for the record is left out whole rather than cut, and nConfigLen
  // stays 0 from the memset.
  if (!config.empty() && config.size() <= sizeof(out->byConfig)) {
    std::memcpy(out->byConfig, config.data(), config.size());
    out->nConfigLen = static_cast<int32_t>(config.size());
  }
  return true;
}

void FillAudioInfo(const SdpMedia& m, AUDIO_MEDIA_INFO* out) {
  // All 16 values of the 4-bit index have an entry, so the lookup cannot leave the table; 13 to 15
  // give a rate of 0.
  static const int kAacRates[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                    16000, 12000, 11025, 8000,  7350,  0,     0,     0};
  std::memset(out, 0, sizeof(*out));
  CopyName(m.codec, out->szCodecName);
  out->nBitsPerSample = 16;
  std::vector<uint8_t> config = SdpConfigBytes(m);
  // The name is searched, not compared, so a longer name containing PCMU or PCMA also matches. Any
  // configuration bytes are ignored in this branch.
  if (m.codec.find("PCMU") != std::string::npos || m.codec.find("PCMA") != std::string::npos) {
    out->nSampleRate = static_cast<int32_t>(m.clock_rate);
    out->nChannels = 1;
    out->nEncodeBits = 8;
    out->nBitRate = 64000;
  } else if (config.size() >= 2) {  // a one-byte configuration holds no index: the default below
    // AudioSpecificConfig: the 4-bit sampling-frequency index follows the 5-bit object type.
    int index = ((config[0] & 7) << 1) | (config[1] >> 7);
    // Example: bytes 0x12 0x10 give (2 << 1) | 0 = 4, which is 44100 Hz.
    out->nSampleRate = kAacRates[index];
    out->nChannels = 2;
    out->nEncodeBits = 8;
    out->nBitRate = out->nSampleRate * 16 / 8;
  } else {
    out->nSampleRate = 16000;
    out->nChannels = 2;
    out->nEncodeBits = 16;
    out->nBitRate = 16000;
  }
}

// The tag has to be written after the clear, which would otherwise erase it.
void ResetStreamInfo(STREAM_MEDIA_INFO* info) {
  std::memset(info, 0, sizeof(*info));
  std::memcpy(info->szTag, kStreamMediaInfoTag, sizeof(kStreamMediaInfoTag));
}

// The tests run from the widest down and the first match wins: 1920 gets 4194304 bytes, 720 gets
// 2097152, 352 gets 409600. An unknown width of 0 falls through to the smallest size.
size_t VideoReceiveBufferSize(int width) {
  if (width >= 1080) return 4194304;
  if (width >= 720) return 2097152;
  if (width >= 353) return 819200;
  return 409600;
}

}  // namespace rtsp
