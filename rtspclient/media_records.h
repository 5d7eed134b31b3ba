// The rules that turn an SDP media description into the stream description
// records handed to the caller.
#pragma once
#include <cstdint>
#include <vector>

#include "common/media_info.h"
#include "rtspclient/sdp.h"

namespace rtsp {

enum class VideoCodec { kNone, kH264, kH265 };

// "h264"/"H264" and "h265"/"H265" only (exact spellings).
VideoCodec VideoCodecOf(const SdpMedia& m);

// Parameter sets carried by the SDP (sprop-parameter-sets, sprop-vps/sps/pps),
// as NAL units without start codes, in VPS, SPS, PPS order.
std::vector<std::vector<uint8_t>> SdpParameterSets(const SdpMedia& m, VideoCodec codec);

// The fmtp "config" (or "configuration") bytes; empty when absent or not hex.
std::vector<uint8_t> SdpConfigBytes(const SdpMedia& m);

// Clears *out and fills it; false (record left clear) for codecs other than H.264/H.265.
// Without "a=x-dimensions" the size comes from the SDP's SPS when there is one.
bool FillVideoInfo(const SdpMedia& m, VIDEO_MEDIA_INFO* out);
void FillAudioInfo(const SdpMedia& m, AUDIO_MEDIA_INFO* out);
void ResetStreamInfo(STREAM_MEDIA_INFO* info);

// Receive-buffer size of the video sink for a picture width.
size_t VideoReceiveBufferSize(int width);

}  // namespace rtsp
