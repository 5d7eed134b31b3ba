// The simulator's session descriptions, in the maker's device style
// ("a=x-dimensions", "a=framerate", fmtp "config") or the plain standard form.
#pragma once
#include <cstdint>
#include <string>

#include "devsim/rtsp/clip_encoder.h"

namespace devsim {

constexpr int kVideoPt = 96;
int AudioPayloadType(AudioCodecKind codec);

struct SdpParams {
  std::string server_ip;
  const VideoClip* video = nullptr;
  const AudioClip* audio = nullptr;
  bool device_style = true;
  std::string multicast_group;  // empty: unicast
  uint16_t multicast_port = 0;  // video; audio at +2
};

std::string WriteSdp(const SdpParams& p);

}  // namespace devsim
