// Whole sessions against a server the test scripts packet by packet: a camera
// whose pictures grow while it streams, and strangers on the server's host.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "devsim/rtsp/clip_encoder.h"
#include "scripted_server.h"
#include "session_fixture.h"
#include "tests/common/proc_self.h"
#include "tests/common/wait_for.h"

namespace {

using namespace rtsp_test;

Bytes AnnexB(const std::vector<const Bytes*>& nals) {
  Bytes out;
  for (const Bytes* n : nals) {
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), n->begin(), n->end());
  }
  return out;
}

std::optional<devsim::VideoClip> H264Clip(int width, int height, int frames) {
  devsim::VideoClipOptions o;
  o.width = width;
  o.height = height;
  o.frames = frames;
  return devsim::EncodeVideoClip(o);
}

struct RtspScriptedServer : ::testing::Test {
  void SetUp() override { ASSERT_EQ(ZQ_RTSP_CLINET_LIB_InitLib(), 0); }
  void TearDown() override { EXPECT_EQ(ZQ_RTSP_CLINET_LIB_ReleaseLib(), 0); }
};

// A camera re-encoded while it streams (the batch video-encoding dialog does
// that to a previewed camera): described at 352x288, it goes on in band at
// 1920x1080 with no new DESCRIBE, its key pictures far above the first size's
// limit. They arrive whole, and the session's record takes the new size.
TEST_F(RtspScriptedServer, PicturesGrowWithTheStreamsSps) {
  const auto cif = H264Clip(352, 288, 2);
  const auto hd = H264Clip(1920, 1080, 1);
  ASSERT_TRUE(cif && hd);
  const Bytes& sps = hd->parameter_sets[0];
  const Bytes& pps = hd->parameter_sets[1];
  std::mt19937 rng(7);
  auto key_slice = [&] {
    Bytes idr(600000);
    for (auto& b : idr) b = static_cast<uint8_t>(rng());
    idr[0] = 0x65;
    return idr;
  };
  const Bytes idr1 = key_slice(), idr2 = key_slice();

  ScriptedServer server(std::string(ScriptedServer::kPlainH264) + "a=x-dimensions:352,288\r\n");
  Capture capture;
  int h =
      ZQ_RTSP_CLINET_LIB_RealPlayByUrl(server.url().c_str(), "", "", RTSP_TRANSPORT_TCP, &Capture::OnData, &capture);
  ASSERT_GT(h, 0);
  ASSERT_TRUE(server.WaitPlaying(10000));
  uint32_t ts = 90000;
  for (const auto& f : cif->frames) {
    ASSERT_TRUE(server.SendPicture(devsim::SplitAnnexB(f.data.data(), f.data.size()), ts));
    ts += 3600;
  }
  for (const Bytes* idr : {&idr1, &idr2}) {
    ASSERT_TRUE(
        server.SendPicture({{sps.data(), sps.size()}, {pps.data(), pps.size()}, {idr->data(), idr->size()}}, ts));
    ts += 3600;
  }
  capture.WaitFor([&] { return capture.PictureCount() >= 4; }, 20000);
  const auto all = capture.Snapshot();
  STREAM_MEDIA_INFO described{};
  ASSERT_TRUE(FirstMediaInfo(all, &described));
  EXPECT_EQ(described.stVideo.nWidth, 352);
  EXPECT_EQ(described.stVideo.nHeight, 288);
  const auto pictures = Pictures(all);
  ASSERT_EQ(pictures.size(), 4u);
  const auto units = ExpectedAccessUnits(*cif);
  EXPECT_EQ(pictures[0].data, units[0]);
  EXPECT_EQ(pictures[1].data, units[1]);
  EXPECT_EQ(pictures[2].data, AnnexB({&sps, &pps, &idr1}));
  EXPECT_EQ(pictures[3].data, AnnexB({&sps, &pps, &idr2}));
  EXPECT_EQ(pictures[3].key, 1);
  VIDEO_MEDIA_INFO now{};
  EXPECT_EQ(ZQ_RTSP_CLINET_LIB_GetVideoParam(h, &now), 0);
  EXPECT_EQ(now.nWidth, 1920);
  EXPECT_EQ(now.nHeight, 1080);
  capture.Stop(h);
}

// A camera that gives no picture size in its SDP and whose first key picture
// (with the SPS) comes long after PLAY: the frames before it go on once the
// wait for it is over, and the description goes out with the size the SPS
// gives, before that picture. No description says video without a size.
TEST_F(RtspScriptedServer, ALateFirstSpsStillGivesADescriptionWithItsSize) {
  const auto clip = H264Clip(352, 288, 3);
  ASSERT_TRUE(clip);
  ScriptedServer server;  // no a=x-dimensions, no sprop-parameter-sets
  Capture capture;
  int h =
      ZQ_RTSP_CLINET_LIB_RealPlayByUrl(server.url().c_str(), "", "", RTSP_TRANSPORT_TCP, &Capture::OnData, &capture);
  ASSERT_GT(h, 0);
  ASSERT_TRUE(server.WaitPlaying(10000));
  // Pictures that need a key picture not seen yet, until the client stops
  // holding frames back for the description (5 s).
  Bytes p_slice(400, 0x5A);
  p_slice[0] = 0x41;
  uint32_t ts = 90000;
  for (int i = 0; i < 500 && capture.CountNow(RTSP_DATA_VIDEO) == 0; ++i, ts += 3600) {
    ASSERT_TRUE(server.SendPicture({{p_slice.data(), p_slice.size()}}, ts));
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  ASSERT_GT(capture.CountNow(RTSP_DATA_VIDEO), 0u);
  EXPECT_EQ(capture.CountNow(RTSP_DATA_MEDIA_INFO), 0u);
  for (const auto& f : clip->frames) {
    ASSERT_TRUE(server.SendPicture(devsim::SplitAnnexB(f.data.data(), f.data.size()), ts));
    ts += 3600;
  }
  const auto units = ExpectedAccessUnits(*clip);
  zq_test::WaitFor(
      [&] {
        for (const auto& d : capture.Snapshot())
          if (d.kind == RTSP_DATA_VIDEO && d.data == units.back()) return true;
        return false;
      },
      20000);
  const auto all = capture.Snapshot();
  int descriptions = 0;
  bool described_before_key = false;
  size_t key_at = all.size();
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i].kind == RTSP_DATA_VIDEO && all[i].data == units[0] && key_at == all.size()) key_at = i;
    if (all[i].kind != RTSP_DATA_MEDIA_INFO) continue;
    ASSERT_EQ(all[i].data.size(), sizeof(STREAM_MEDIA_INFO));
    STREAM_MEDIA_INFO m;
    std::memcpy(&m, all[i].data.data(), sizeof m);
    ++descriptions;
    EXPECT_EQ(m.sHasVideo, 1);
    EXPECT_EQ(m.stVideo.nWidth, 352);
    EXPECT_EQ(m.stVideo.nHeight, 288);
    described_before_key |= key_at == all.size();
  }
  EXPECT_EQ(descriptions, 1);
  ASSERT_LT(key_at, all.size()) << "the key picture never arrived";
  EXPECT_TRUE(described_before_key);
  capture.Stop(h);
}

// A camera whose video SETUP is refused and whose sound is taken: the
// description says sound only, not video of no size that never comes.
TEST_F(RtspScriptedServer, ARefusedVideoSetupIsNotDescribedAsVideo) {
  ScriptedServer server(
      std::string(ScriptedServer::kPlainH264) + "m=audio 0 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=control:track2\r\n",
      461, "track1");
  Capture capture;
  int h =
      ZQ_RTSP_CLINET_LIB_RealPlayByUrl(server.url().c_str(), "", "", RTSP_TRANSPORT_TCP, &Capture::OnData, &capture);
  ASSERT_GT(h, 0);
  ASSERT_TRUE(server.WaitPlaying(10000));
  ASSERT_TRUE(capture.WaitFor([&] { return capture.Count(RTSP_DATA_MEDIA_INFO) > 0; }, 10000));
  STREAM_MEDIA_INFO m{};
  ASSERT_TRUE(FirstMediaInfo(capture.Snapshot(), &m));
  EXPECT_EQ(m.sHasVideo, 0);
  EXPECT_EQ(m.sHasAudio, 1);
  EXPECT_STREQ(m.stAudio.szCodecName, "PCMU");
  capture.Stop(h);
}

// Over unicast UDP only the ports that the server's SETUP answer named feed
// the session: a picture or a BYE from another port of the server's own host
// is not taken, and the stream goes on.
TEST_F(RtspScriptedServer, UnicastTakesOnlyTheServersPorts) {
  const auto clip = H264Clip(352, 288, 1);
  ASSERT_TRUE(clip);
  const auto key = devsim::SplitAnnexB(clip->frames[0].data.data(), clip->frames[0].data.size());
  const Bytes unit = ExpectedAccessUnits(*clip)[0];
  Bytes other = clip->frames[0].data;
  other.back() ^= 0xFF;  // a picture of its own
  const auto stranger_key = devsim::SplitAnnexB(other.data(), other.size());
  const Bytes bye = {0x81, 203, 0, 1, 0, 0, 0, 7};
  struct Case {
    const char* name;
    bool picture;  // the stranger sends a key picture, else a BYE
  } cases[] = {{"a picture from another port", true}, {"a BYE from another port", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server;
    Capture capture;
    int h =
        ZQ_RTSP_CLINET_LIB_RealPlayByUrl(server.url().c_str(), "", "", RTSP_TRANSPORT_UDP, &Capture::OnData, &capture);
    ASSERT_GT(h, 0);
    ASSERT_TRUE(server.WaitPlaying(10000));
    ASSERT_NE(server.client_rtp_port(), 0);
    UdpPeer stranger;
    ASSERT_TRUE(server.SendPicture(key, 90000));
    if (c.picture) {
      for (const auto& p : server.PicturePackets(stranger_key, 93600))
        ASSERT_TRUE(stranger.SendTo(server.client_rtp_port(), p));
    } else {
      ASSERT_TRUE(stranger.SendTo(server.client_rtp_port() + 1, bye));
      // Time to read it before the next picture (else the same poll may read that picture first).
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    ASSERT_TRUE(server.SendPicture(key, 97200));
    capture.WaitFor([&] { return capture.PictureCount() >= 2; }, 10000);
    const auto pictures = Pictures(capture.Snapshot());
    EXPECT_EQ(pictures.size(), 2u);
    for (const auto& p : pictures) EXPECT_EQ(p.data, unit);
    capture.Stop(h);
  }
}

// A video-only stream whose key pictures come 10 s apart (a camera in a
// low-bitrate mode), over TCP, loses one RTP packet at picture 30. The packets
// that follow keep the session alive while it waits for the next key picture:
// no new DESCRIBE, nothing between the loss and that key picture, and every
// picture from it on.
TEST_F(RtspScriptedServer, ALossWaitsForTheNextKeyPictureWithoutReconnecting) {
  constexpr int kGop = 250, kSent = 400, kLost = 30;
  devsim::VideoClipOptions o;
  o.width = 160;
  o.height = 120;
  o.frames = kGop;
  o.gop = kGop;
  const auto clip = devsim::EncodeVideoClip(o);
  ASSERT_TRUE(clip);
  ScriptedServer server(std::string(ScriptedServer::kPlainH264) + "a=x-dimensions:160,120\r\n");
  Capture capture;
  int h =
      ZQ_RTSP_CLINET_LIB_RealPlayByUrl(server.url().c_str(), "", "", RTSP_TRANSPORT_TCP, &Capture::OnData, &capture);
  ASSERT_GT(h, 0);
  ASSERT_TRUE(server.WaitPlaying(10000));
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kSent; ++i) {
    const auto& f = clip->frames[i % kGop].data;
    auto packets = server.PicturePackets(devsim::SplitAnnexB(f.data(), f.size()), 90000 + 3600u * i);
    if (i == kLost) packets.erase(packets.begin());
    for (const auto& p : packets) ASSERT_TRUE(server.SendPacket(p));
    std::this_thread::sleep_until(start + std::chrono::milliseconds(40 * (i + 1)));
  }
  capture.WaitFor([&] { return capture.PictureCount() >= kLost + (kSent - kGop); }, 10000);
  EXPECT_EQ(server.describes(), 1);
  const auto pictures = Pictures(capture.Snapshot());
  ASSERT_EQ(pictures.size(), static_cast<size_t>(kLost + (kSent - kGop)));
  const auto units = ExpectedAccessUnits(*clip);
  for (int i = 0; i < kLost; ++i) EXPECT_EQ(pictures[i].data, units[i]) << i;
  EXPECT_EQ(pictures[kLost].key, 1);
  for (int i = kGop; i < kSent; ++i) EXPECT_EQ(pictures[kLost + i - kGop].data, units[i % kGop]) << i;
  capture.Stop(h);
}

// A camera whose P slices code slice_type 0, so that a frame_num with its top
// bit set gives a slice header the first byte of an intra slice's, and whose
// open GOPs resume at I pictures behind a recovery point: each picture is
// flagged key by what it is, and after a loss the stream goes on only at a
// real key picture.
TEST_F(RtspScriptedServer, PicturesAreFlaggedKeyByWhatTheyAre) {
  const auto clip = H264Clip(160, 120, 1);
  ASSERT_TRUE(clip);
  const auto& sps = clip->parameter_sets[0];
  const auto& pps = clip->parameter_sets[1];
  Bytes idr;
  for (auto [p, n] : devsim::SplitAnnexB(clip->frames[0].data.data(), clip->frames[0].data.size()))
    if ((p[0] & 0x1F) == 5) idr.assign(p, p + n);
  ASSERT_FALSE(idr.empty());
  const Bytes recovery = {0x06, 0x06, 0x01, 0x84, 0x80};
  auto p_slice = [](uint8_t tag) { return Bytes{0x41, 0xF0, 0x80, tag}; };  // (b & 0xB0) == 0xB0
  auto i_slice = [](uint8_t tag) { return Bytes{0x21, 0xB8, 0x80, tag}; };  // slice_type 2
  const Bytes p_behind_recovery = {0x41, 0x9A, 0x80, 0x77};
  struct Picture {
    std::vector<const Bytes*> nals;
    bool lost;
  };
  const Bytes p1 = p_slice(1), i2 = i_slice(2), p3 = p_slice(3), p4 = p_slice(4), p5 = p_slice(5), p8 = p_slice(8);
  const std::vector<Picture> sent = {
      {{&sps, &pps, &idr}, false},               // 0: key
      {{&p1}, false},                            // 1: not key
      {{&sps, &pps, &recovery, &i2}, false},     // 2: key
      {{&p3}, false},                            // 3: not key
      {{&p4}, true},                             // 4: lost
      {{&p5}, false},                            // 5: needs what was lost
      {{&recovery, &p_behind_recovery}, false},  // 6: a recovery point on a P picture is no place to resume
      {{&sps, &pps, &idr}, false},               // 7: key
      {{&p8}, false},                            // 8: not key
  };
  ScriptedServer server(std::string(ScriptedServer::kPlainH264) + "a=x-dimensions:160,120\r\n");
  Capture capture;
  int h =
      ZQ_RTSP_CLINET_LIB_RealPlayByUrl(server.url().c_str(), "", "", RTSP_TRANSPORT_TCP, &Capture::OnData, &capture);
  ASSERT_GT(h, 0);
  ASSERT_TRUE(server.WaitPlaying(10000));
  for (size_t i = 0; i < sent.size(); ++i) {
    ScriptedServer::Nals nals;
    for (const Bytes* n : sent[i].nals) nals.push_back({n->data(), n->size()});
    auto packets = server.PicturePackets(nals, 90000 + 3600u * unsigned(i));
    if (sent[i].lost) packets.clear();
    for (const auto& p : packets) ASSERT_TRUE(server.SendPacket(p));
  }
  EXPECT_TRUE(capture.WaitFor([&] { return capture.PictureCount() >= 6; }, 10000));
  const auto pictures = Pictures(capture.Snapshot());
  std::vector<std::pair<int, Bytes>> got;
  for (const auto& p : pictures) got.push_back({p.key, p.data});
  const std::vector<std::pair<int, Bytes>> want = {{1, AnnexB({&sps, &pps, &idr})},           {0, AnnexB({&p1})},
                                                   {1, AnnexB({&sps, &pps, &recovery, &i2})}, {0, AnnexB({&p3})},
                                                   {1, AnnexB({&sps, &pps, &idr})},           {0, AnnexB({&p8})}};
  EXPECT_EQ(got, want);
  capture.Stop(h);
}

// A camera whose stream the client cannot play (its only video MPEG-4 Part 2,
// or every SETUP refused with 461) is asked again after a wait that grows, not
// at once: a handful of DESCRIBEs in 10 s. A stop during the wait ends it at once.
TEST_F(RtspScriptedServer, AStreamThatCannotBePlayedIsNotHammered) {
  ScriptedServer mpeg4("m=video 0 RTP/AVP 96\r\na=rtpmap:96 MP4V-ES/90000\r\na=control:track1\r\n");
  ScriptedServer refused(ScriptedServer::kPlainH264, 461);
  Capture capture;
  const int a =
      ZQ_RTSP_CLINET_LIB_RealPlayByUrl(mpeg4.url().c_str(), "", "", RTSP_TRANSPORT_TCP, &Capture::OnData, &capture);
  const int b =
      ZQ_RTSP_CLINET_LIB_RealPlayByUrl(refused.url().c_str(), "", "", RTSP_TRANSPORT_TCP, &Capture::OnData, &capture);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  std::this_thread::sleep_for(std::chrono::seconds(10));  // the window the attempts are counted in
  for (const ScriptedServer* s : {&mpeg4, &refused}) {
    EXPECT_GE(s->describes(), 2);  // it does try again
    EXPECT_LE(s->describes(), 6);
  }
  // Each stop comes while its session waits seconds before the next try: the
  // session is gone once the stop returns (the stop's own wait for it is 1 s).
  for (int h : {a, b}) {
    const int sessions = zq_test::ThreadsNamed("rtsp-session");
    EXPECT_EQ(capture.Stop(h), 0);
    EXPECT_EQ(zq_test::ThreadsNamed("rtsp-session"), sessions - 1);
  }
  EXPECT_TRUE(capture.Snapshot().empty());
}

// A stop asked at any moment of a connection, from the first request to the
// stream, ends the session: its thread is gone.
TEST_F(RtspScriptedServer, AStopAtAnyMomentEndsTheSession) {
  const int before = zq_test::ThreadsNamed("rtsp-session");
  std::mt19937 rng(3);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    ScriptedServer server;
    Capture capture;
    int h =
        ZQ_RTSP_CLINET_LIB_RealPlayByUrl(server.url().c_str(), "", "", RTSP_TRANSPORT_TCP, &Capture::OnData, &capture);
    ASSERT_GT(h, 0);
    // From at once to well into the stream (the whole set-up takes a few ms on loopback).
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 20000)(rng)));
    EXPECT_EQ(capture.Stop(h), 0);
    EXPECT_TRUE(zq_test::WaitFor([&] { return zq_test::ThreadsNamed("rtsp-session") == before; }, 10000))
        << zq_test::ThreadsNamed("rtsp-session") - before << " session threads left";
  }
}

}  // namespace
