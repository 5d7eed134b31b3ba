/*
 * Builds the SDP text that tells an RTSP client which streams exist and how to decode them.
 * WriteSdp emits the session lines first, then a video and an audio section, each present only
 * when its clip pointer is set. VideoFmtp turns the clip's parameter sets into the fmtp value,
 * using NalType to tell them apart and Base64 or Hex to print them. Nothing is kept between calls.
 */
#include "devsim/rtsp/sdp_writer.h"

#include <openssl/evp.h>

#include <vector>

namespace devsim {
namespace {

std::string Base64(const std::vector<uint8_t>& b) {
  // Each started group of 3 bytes becomes 4 characters, plus the terminating NUL that
  // EVP_EncodeBlock writes and the return relies on: 5 bytes need 8 + 1.
  std::vector<unsigned char> out(4 * ((b.size() + 2) / 3) + 1);
  EVP_EncodeBlock(out.data(), b.data(), static_cast<int>(b.size()));
  return reinterpret_cast<char*>(out.data());
}

std::string Hex(const std::vector<uint8_t>& b) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  for (uint8_t x : b) {
    s += d[x >> 4];
    s += d[x & 15];
  }
  return s;
}

// H.264 keeps the type in the low five bits (0x67 gives 7, an SPS); H.265 keeps it in bits 1 to 6
// (0x40 gives 32, a VPS).
int NalType(bool h264, uint8_t h) { return h264 ? (h & 0x1F) : ((h >> 1) & 0x3F); }

std::string VideoFmtp(const VideoClip& clip, bool device_style) {
  // MPEG-4 uses only the first set, at(0) throws if there is none, and device_style changes
  // nothing here.
  if (clip.options.codec == VideoCodecKind::kMpeg4)
    return "profile-level-id=1;config=" + Hex(clip.parameter_sets.at(0));
  bool h264 = clip.options.codec == VideoCodecKind::kH264;
  std::string fmtp;
  std::vector<uint8_t> annexb;
  if (h264) {
    std::string sets, profile;
    for (const auto& ps : clip.parameter_sets) {
      sets += (sets.empty() ? "" : ",") + Base64(ps);
      // The three bytes after the SPS header are profile, constraints and level: 67 64 00 1F gives
      // "64001F".
      if (NalType(true, ps[0]) == 7 && ps.size() >= 4) profile = Hex({ps[1], ps[2], ps[3]});
    }
    fmtp = "packetization-mode=1;profile-level-id=" + profile + ";sprop-parameter-sets=" + sets;
  } else {
    for (const auto& ps : clip.parameter_sets) {
      int t = NalType(false, ps[0]);
      fmtp += std::string(t == 32 ? "sprop-vps=" : t == 33 ? "sprop-sps=" : "sprop-pps=") + Base64(ps) + ";";
    }
    fmtp.pop_back();
  }
  if (device_style) {
    for (const auto& ps : clip.parameter_sets) {
      // The device form repeats all sets as one hex string, each behind a start code so that a
      // decoder can split them.
      annexb.insert(annexb.end(), {0, 0, 0, 1});
      annexb.insert(annexb.end(), ps.begin(), ps.end());
    }
    fmtp += ";config=" + Hex(annexb);
  }
  return fmtp;
}

}  // namespace

int AudioPayloadType(AudioCodecKind codec) {
  return codec == AudioCodecKind::kPcma ? 8 : codec == AudioCodecKind::kPcmu ? 0 : 97;
}

std::string WriteSdp(const SdpParams& p) {
  bool mc = !p.multicast_group.empty();
  std::string conn = mc ? "c=IN IP4 " + p.multicast_group + "/1\r\n" : "c=IN IP4 0.0.0.0\r\n";
  std::string s = "v=0\r\no=- 1 1 IN IP4 " + p.server_ip + "\r\ns=Zq Device\r\n" + conn +
                  "t=0 0\r\na=control:*\r\na=range:npt=0-\r\n";
  if (p.video) {
    const auto& o = p.video->options;
    bool h264 = o.codec == VideoCodecKind::kH264;
    s += "m=video " + std::to_string(mc ? p.multicast_port : 0) + " RTP/AVP 96\r\n";
    const char* name = o.codec == VideoCodecKind::kMpeg4 ? "MP4V-ES" : h264 ? "H264" : "H265";
    s += std::string("a=rtpmap:96 ") + name + "/90000\r\n";
    s += "a=fmtp:96 " + VideoFmtp(*p.video, p.device_style) + "\r\n";
    if (p.device_style) {
      s += "a=x-dimensions:" + std::to_string(o.width) + "," + std::to_string(o.height) + "\r\n";
      s += "a=framerate:" + std::to_string(o.fps) + "\r\n";
    }
    s += "a=control:trackID=1\r\n";
  }
  if (p.audio) {
    int pt = AudioPayloadType(p.audio->codec);
    // Audio sits two ports above video because RTP conventionally leaves the odd port to RTCP:
    // video on 5000 puts audio on 5002.
    s += "m=audio " + std::to_string(mc ? p.multicast_port + 2 : 0) + " RTP/AVP " + std::to_string(pt) + "\r\n";
    if (p.audio->codec == AudioCodecKind::kAac) {
      s += "a=rtpmap:97 MPEG4-GENERIC/" + std::to_string(p.audio->sample_rate) + "/" +
           std::to_string(p.audio->channels) + "\r\n";
      s += "a=fmtp:97 streamtype=5;profile-level-id=15;mode=AAC-hbr;sizelength=13;indexlength=3;"
           "indexdeltalength=3;config=" +
           Hex(p.audio->config) + "\r\n";
    } else {
      s += std::string("a=rtpmap:") + std::to_string(pt) + (pt == 8 ? " PCMA/8000" : " PCMU/8000") + "\r\n";
    }
    s += "a=control:trackID=2\r\n";
  }
  return s;
}

}  // namespace devsim
