// SDP text to stream description records.
#include <gtest/gtest.h>

#include <cstring>

#include "devsim/rtsp/clip_encoder.h"
#include "rtspclient/codec_text.h"
#include "rtspclient/h26x_sps.h"
#include "rtspclient/media_records.h"
#include "rtspclient/sdp.h"

namespace rtsp {
namespace {

// Puts the given m= section behind a minimal session header and returns the one media description
// parsed from it. The checks are EXPECT because gtest's ASSERT macros need a function returning
// void. The result is a copy, so it outlives the parsed session.
SdpMedia OneMedia(const std::string& body) {
  auto s = ParseSdp("v=0\r\no=- 1 1 IN IP4 1.2.3.4\r\ns=x\r\nt=0 0\r\n" + body);
  EXPECT_TRUE(s.has_value());
  EXPECT_EQ(s->media.size(), 1u);
  return s->media.at(0);
}

// One SDP body and the audio record it must give; the integers are compared with nSampleRate,
// nBitsPerSample, nChannels, nEncodeBits and nBitRate in turn.
struct AudioCase {
  const char* sdp;
  const char* codec;
  int rate, bits, channels, encode_bits, bitrate;
};

TEST(SdpRecords, AudioRules) {
  // For MPEG4-GENERIC the rate comes from the fmtp config, not from rtpmap: 0x1408 is 00010 1000
  // 0001 000 in bits, so the four bits after the first five give index 8, which is 16000 Hz. The
  // bit rate there is twice the sample rate, and channels stay 2 even where config and rtpmap say
  // 1. An empty, malformed or too short config gives the same fixed values as the G726 row: 16000,
  // 16, 2, 16, 16000. G.711 rows keep 64000 even at 16000 Hz.
  const AudioCase cases[] = {
      {"m=audio 0 RTP/AVP 8\r\na=rtpmap:8 PCMA/8000\r\n", "PCMA", 8000, 16, 1, 8, 64000},
      {"m=audio 0 RTP/AVP 97\r\na=rtpmap:97 PCMU/16000\r\n", "PCMU", 16000, 16, 1, 8, 64000},
      {"m=audio 0 RTP/AVP 0\r\n", "PCMU", 8000, 16, 1, 8, 64000},  // static payload type, no rtpmap
      {"m=audio 0 RTP/AVP 96\r\na=rtpmap:96 MPEG4-GENERIC/16000/1\r\na=fmtp:96 "
       "streamtype=5;config=1408;mode=AAC-hbr\r\n",
       "MPEG4-GENERIC", 16000, 16, 2, 8, 32000},
      {"m=audio 0 RTP/AVP 96\r\na=rtpmap:96 mpeg4-generic/44100/2\r\na=fmtp:96 config=1210\r\n", "mpeg4-generic", 44100,
       16, 2, 8, 88200},
      {"m=audio 0 RTP/AVP 96\r\na=rtpmap:96 MPEG4-GENERIC/48000\r\na=fmtp:96 CONFIG=1190\r\n", "MPEG4-GENERIC", 48000,
       16, 2, 8, 96000},
      {"m=audio 0 RTP/AVP 96\r\na=rtpmap:96 MPEG4-GENERIC/48000\r\na=fmtp:96 config=\r\n", "MPEG4-GENERIC", 16000, 16,
       2, 16, 16000},
      {"m=audio 0 RTP/AVP 96\r\na=rtpmap:96 MPEG4-GENERIC/48000\r\na=fmtp:96 config=14x8\r\n", "MPEG4-GENERIC", 16000,
       16, 2, 16, 16000},
      {"m=audio 0 RTP/AVP 96\r\na=rtpmap:96 MPEG4-GENERIC/48000\r\na=fmtp:96 config=14\r\n", "MPEG4-GENERIC", 16000, 16,
       2, 16, 16000},  // one byte holds no sampling index
      {"m=audio 0 RTP/AVP 98\r\na=rtpmap:98 G726-32/8000\r\n", "G726-32", 16000, 16, 2, 16, 16000},
      {"m=audio 0 RTP/AVP 96\r\na=rtpmap:96 MPEG4-GENERIC/8000\r\na=fmtp:96 config=1788\r\n", "MPEG4-GENERIC", 0, 16, 2,
       8, 0},  // index 15 is not a rate
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sdp);
    AUDIO_MEDIA_INFO a;
    // Filled with a nonzero pattern so that a field FillAudioInfo leaves unset fails the
    // comparison instead of passing by luck.
    std::memset(&a, 0xAB, sizeof(a));
    FillAudioInfo(OneMedia(c.sdp), &a);
    EXPECT_STREQ(a.szCodecName, c.codec);
    EXPECT_EQ(a.nSampleRate, c.rate);
    EXPECT_EQ(a.nBitsPerSample, c.bits);
    EXPECT_EQ(a.nChannels, c.channels);
    EXPECT_EQ(a.nEncodeBits, c.encode_bits);
    EXPECT_EQ(a.nBitRate, c.bitrate);
  }
}

// The codec name matches in any case for h265, but Hevc is not taken as another name for it.
// config_len counts decoded bytes: the 12 hex digits 000000016742 give 6. Three digits are no
// whole number of bytes, so that config is dropped while the video stays usable.
TEST(SdpRecords, VideoAttributes) {
  struct Case {
    const char* sdp;
    bool usable;
    int width, height, fps, config_len;
  } cases[] = {
      {"m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=x-dimensions:1920,1080\r\na=framerate:25\r\n"
       "a=fmtp:96 packetization-mode=1;config=000000016742\r\n",
       true, 1920, 1080, 25, 6},
      {"m=video 0 RTP/AVP 96\r\na=rtpmap:96 h265/90000\r\na=x-framerate:30.0\r\na=fmtp:96 configuration=0102\r\n", true,
       0, 0, 30, 2},
      {"m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=fmtp:96 config=abc\r\n", true, 0, 0, 0, 0},
      {"m=video 0 RTP/AVP 96\r\na=rtpmap:96 MP4V-ES/90000\r\na=x-dimensions:704,576\r\n", false, 0, 0, 0, 0},
      {"m=video 0 RTP/AVP 96\r\na=rtpmap:96 Hevc/90000\r\n", false, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sdp);
    VIDEO_MEDIA_INFO v;
    // Nothing here sets v first, and the fields are checked for refused rows too: the MP4V-ES row
    // must give size 0x0 although its SDP says 704,576.
    EXPECT_EQ(FillVideoInfo(OneMedia(c.sdp), &v), c.usable);
    EXPECT_EQ(v.nWidth, c.width);
    EXPECT_EQ(v.nHeight, c.height);
    EXPECT_EQ(v.nFrameRate, c.fps);
    EXPECT_EQ(v.nConfigLen, c.config_len);
    EXPECT_EQ(v.nColorFormat, 0);
    EXPECT_EQ(v.nBitRate, 0);
  }
}

// The two oversized fields are treated differently: a config that does not fit is dropped whole,
// since a part of it would be useless, while a codec name is cut short.
TEST(SdpRecords, OversizedFieldsStayInBounds) {
  std::string name(400, 'A');
  std::string config(600, '1');
  VIDEO_MEDIA_INFO v;
  SdpMedia m = OneMedia("m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=fmtp:96 config=" + config + "\r\n");
  EXPECT_TRUE(FillVideoInfo(m, &v));
  EXPECT_EQ(v.nConfigLen, 0);  // 300 bytes do not fit: left out
  AUDIO_MEDIA_INFO a;
  FillAudioInfo(OneMedia("m=audio 0 RTP/AVP 97\r\na=rtpmap:97 " + name + "/8000\r\n"), &a);
  // 400 characters are cut to 255, with the terminating zero still in place.
  EXPECT_EQ(std::strlen(a.szCodecName), 255u);
}

// A c= or a=control line before the first m= belongs to the session, a later one to the media
// above it. The /16 after a multicast address is its TTL and is not kept. Payload type 8 has no
// rtpmap here and still gets the name PCMA, and the garbage line does not stop the section after
// it from being read.
TEST(SdpRecords, SessionStructure) {
  auto s = ParseSdp(
      "v=0\r\ns=x\r\nc=IN IP4 239.1.2.3/16\r\na=control:rtsp://h/s\r\n"
      "m=video 5000 RTP/AVP 96\r\na=rtpmap:96 H265/90000\r\na=control:trackID=1\r\n"
      "m=audio 5002 RTP/AVP 8\r\nc=IN IP4 239.1.2.4/16\r\na=control:trackID=2\r\n"
      "garbage line\r\nm=application 0 RTP/AVP 107\r\n");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->control, "rtsp://h/s");
  EXPECT_EQ(s->connection, "239.1.2.3");
  ASSERT_EQ(s->media.size(), 3u);
  EXPECT_EQ(s->media[0].port, 5000);
  EXPECT_EQ(s->media[0].control, "trackID=1");
  EXPECT_EQ(s->media[1].codec, "PCMA");
  EXPECT_EQ(s->media[1].connection, "239.1.2.4");
  EXPECT_EQ(s->media[2].medium, "application");
  // Text that is no SDP gives an empty optional, not a session without media.
  EXPECT_FALSE(ParseSdp(""));
  EXPECT_FALSE(ParseSdp("\x01\x02 no sdp here"));
}

// Standard servers send no x-dimensions and many no frame rate: both come from the SDP's SPS.
TEST(SdpRecords, SizeFromParameterSets) {
  // 360 is no multiple of 16: H.264 codes 23 macroblock rows, 368 lines, so the parser must apply
  // the SPS's cropping to report 360.
  struct Case {
    devsim::VideoCodecKind codec;
    int w, h, fps;
  } cases[] = {{devsim::VideoCodecKind::kH264, 640, 360, 25},
               {devsim::VideoCodecKind::kH264, 352, 288, 15},
               {devsim::VideoCodecKind::kH265, 640, 360, 30},
               {devsim::VideoCodecKind::kH265, 1280, 720, 25}};
  for (const auto& c : cases) {
    devsim::VideoClipOptions o;
    o.codec = c.codec;
    o.width = c.w;
    o.height = c.h;
    o.fps = c.fps;
    o.frames = 1;
    auto clip = devsim::EncodeVideoClip(o);
    ASSERT_TRUE(clip);
    // H.264 puts its sets in one parameter, separated by commas; H.265 has a parameter for each
    // kind, closed by a semicolon.
    std::string fmtp;
    bool h264 = c.codec == devsim::VideoCodecKind::kH264;
    for (const auto& ps : clip->parameter_sets) {
      std::string b64 = EncodeBase64(ps.data(), ps.size());
      if (h264) {
        fmtp += (fmtp.empty() ? "sprop-parameter-sets=" : ",") + b64;
      } else {
        // The H.265 NAL type is the six bits after the top bit: a first byte of 0x42 gives 33, an
        // SPS.
        int type = (ps[0] >> 1) & 0x3F;
        fmtp += std::string(type == 32 ? "sprop-vps=" : type == 33 ? "sprop-sps=" : "sprop-pps=") + b64 + ";";
      }
    }
    VIDEO_MEDIA_INFO v;
    ASSERT_TRUE(FillVideoInfo(OneMedia(std::string("m=video 0 RTP/AVP 96\r\na=rtpmap:96 ") + (h264 ? "H264" : "H265") +
                                       "/90000\r\na=fmtp:96 " + fmtp + "\r\n"),
                              &v));
    EXPECT_EQ(v.nWidth, c.w);
    EXPECT_EQ(v.nHeight, c.h);
    EXPECT_EQ(v.nFrameRate, c.fps);  // no a=framerate: the SPS's timing information
  }
}

// Each input fails for its own reason: the first has the SPS type but ends after two bytes, the
// second is type 8, a PPS, and the third is a run of zeros that never ends an Exp-Golomb prefix.
TEST(SdpRecords, SpsParsersRejectGarbage) {
  const uint8_t short_sps[] = {0x67, 0x42};
  const uint8_t wrong_type[] = {0x68, 0x42, 0x00, 0x1f, 0xff};
  std::vector<uint8_t> bad_sps(64, 0x00);  // an Exp-Golomb code longer than 32 bits
  bad_sps[0] = 0x67;
  EXPECT_FALSE(ParseH264Sps(short_sps, sizeof(short_sps)));
  EXPECT_FALSE(ParseH264Sps(wrong_type, sizeof(wrong_type)));
  EXPECT_FALSE(ParseH264Sps(bad_sps.data(), bad_sps.size()));
  // As an H.265 header 0x42 is type 33, so the type is right and the zeros behind it must cause
  // the refusal.
  bad_sps[0] = 0x42;
  EXPECT_FALSE(ParseH265Sps(bad_sps.data(), bad_sps.size()));
}

// Decoders refuse the whole text on a bad character, an odd digit count or empty hex, and return
// no partial bytes.
TEST(CodecText, Base64AndHex) {
  EXPECT_EQ(*DecodeBase64("Z0IAHw=="), (std::vector<uint8_t>{0x67, 0x42, 0x00, 0x1f}));
  EXPECT_FALSE(DecodeBase64("Z0I*"));
  EXPECT_EQ(EncodeBase64(reinterpret_cast<const uint8_t*>("ab"), 2), "YWI=");
  EXPECT_EQ(*DecodeHex("1408"), (std::vector<uint8_t>{0x14, 0x08}));
  EXPECT_FALSE(DecodeHex("140"));
  EXPECT_FALSE(DecodeHex(""));
}

}  // namespace
}  // namespace rtsp
