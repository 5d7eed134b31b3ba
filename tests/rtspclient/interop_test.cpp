// The client against an independent server: GStreamer's RTSP server, run by
// gst_rtsp_fixture.py under the system Python. Skipped when that Python lacks
// GstRtspServer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "gst_server.h"
#include "sdp_stripping.h"
#include "session_fixture.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

using namespace rtsp_test;

// Pictures decoded from the delivered access units (and whether any failed).
int DecodeAll(bool h264, const std::vector<Delivery>& all, int* errors) {
  const AVCodec* codec = avcodec_find_decoder(h264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  avcodec_open2(ctx, codec, nullptr);
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  int decoded = 0;
  *errors = 0;
  auto pictures = Pictures(all);
  pictures.pop_back();            // the stop may have cut the last one short
  for (const auto& d : pictures) {
    pkt->data = const_cast<uint8_t*>(d.data.data());
    pkt->size = static_cast<int>(d.data.size());
    if (avcodec_send_packet(ctx, pkt) < 0) ++*errors;
    while (avcodec_receive_frame(ctx, frame) == 0) {
      ++decoded;
      if (frame->decode_error_flags || (frame->flags & AV_FRAME_FLAG_CORRUPT)) ++*errors;
    }
  }
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&ctx);
  return decoded;
}

struct InteropCase {
  const char* name;
  std::vector<std::string> args;
  const char* user;
  int transport;
  const char* video_codec;
  const char* audio_codec;
  int audio_rate;
  // Through a proxy that leaves the parameter sets and picture size out of the
  // SDP, as many cameras do: size and rate come from the stream's first SPS.
  bool strip_sdp = false;
};

TEST(RtspInterop, GStreamerServer) {
  if (!HaveGstRtspServer()) GTEST_SKIP() << "/usr/bin/python3 cannot import GstRtspServer";
  const InteropCase cases[] = {
      {"h264+pcma udp", {"h264", "pcma", "none"}, "", RTSP_TRANSPORT_UDP, "H264", "PCMA", 8000},
      {"h264+pcmu tcp basic", {"h264", "pcmu", "basic"}, "admin", RTSP_TRANSPORT_TCP, "H264", "PCMU", 8000},
      {"h264 sets only in sdp, digest",
       {"h264", "aac", "digest", "--sdp-only-sets"},
       "admin",
       RTSP_TRANSPORT_TCP,
       "H264",
       "MPEG4-GENERIC",
       16000},
      {"h265+aac udp digest", {"h265", "aac", "digest"}, "admin", RTSP_TRANSPORT_UDP, "H265", "MPEG4-GENERIC", 16000},
      {"h264 tcp, sets only in band, no a=framerate",
       {"h264", "pcma", "none", "--no-framerate"},
       "",
       RTSP_TRANSPORT_TCP,
       "H264",
       "PCMA",
       8000,
       true},
      {"h265+aac udp, sets only in band, no a=framerate",
       {"h265", "aac", "none", "--no-framerate"},
       "",
       RTSP_TRANSPORT_UDP,
       "H265",
       "MPEG4-GENERIC",
       16000,
       true},
  };
  ASSERT_EQ(ZQ_RTSP_CLINET_LIB_InitLib(), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GstServer server;
    ASSERT_TRUE(server.Start(c.args));
    SdpStripper stripper;
    CuttingProxy proxy(static_cast<uint16_t>(server.port()), nullptr, stripper.rewriter());
    ASSERT_TRUE(!c.strip_sdp || proxy.Start());
    Capture cap;
    std::string url = "rtsp://127.0.0.1:" + std::to_string(c.strip_sdp ? proxy.port() : server.port()) + "/live";
    int h = ZQ_RTSP_CLINET_LIB_RealPlayByUrl(url.c_str(), c.user, "zq-pass", c.transport, &Capture::OnData, &cap);
    ASSERT_GT(h, 0);
    bool got = cap.WaitFor([&] { return cap.PictureCount() >= 50 && cap.Count(RTSP_DATA_AUDIO) >= 5; }, 20000);
    VIDEO_MEDIA_INFO queried{};
    EXPECT_EQ(ZQ_RTSP_CLINET_LIB_GetVideoParam(h, &queried), 0);
    EXPECT_EQ(cap.Stop(h), 0);
    ASSERT_TRUE(got);
    auto all = cap.Take();
    STREAM_MEDIA_INFO info;
    ASSERT_TRUE(FirstMediaInfo(all, &info));
    EXPECT_STREQ(info.stVideo.szCodecName, c.video_codec);
    EXPECT_EQ(info.stVideo.nWidth, 640);  // from the SPS: GStreamer sends no x-dimensions
    EXPECT_EQ(info.stVideo.nHeight, 360);
    EXPECT_EQ(info.stVideo.nFrameRate, 25);
    EXPECT_EQ(queried.nWidth, 640);
    EXPECT_STREQ(info.stAudio.szCodecName, c.audio_codec);
    EXPECT_EQ(info.stAudio.nSampleRate, c.audio_rate);
    bool h264 = std::string(c.video_codec) == "H264";
    if (c.strip_sdp) {
      EXPECT_GE(stripper.removed(), h264 ? 1 : 3);  // the server did describe its sets
      // The first picture is the key picture behind the sets that gave the size.
      auto first = std::find_if(all.begin(), all.end(), [](const Delivery& d) { return d.kind == RTSP_DATA_VIDEO; });
      ASSERT_NE(first, all.end());
      EXPECT_EQ(first->key, 1);
      ASSERT_GT(first->data.size(), 5u);
      EXPECT_EQ(NalType(h264, first->data[4]), h264 ? 7 : 32);
    }
    // Every key frame carries its parameter sets, so the stream decodes from the first one.
    for (const auto& d : all) {
      if (d.kind != RTSP_DATA_VIDEO || !d.key || d.data.size() < 5) continue;
      if (h264 && ((d.data[4] & 0x1F) == 1)) continue;  // the slice-header test marks some P slices
      EXPECT_EQ(NalType(h264, d.data[4]), h264 ? 7 : 32);
    }
    int errors = 0;
    EXPECT_GE(DecodeAll(h264, all, &errors), 40);
    EXPECT_EQ(errors, 0);
  }
  EXPECT_EQ(ZQ_RTSP_CLINET_LIB_ReleaseLib(), 0);
}

}  // namespace
