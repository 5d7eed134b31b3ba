// RTP payload formats to units, packet order and RTCP.
#include "rtspclient/depacketizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "rtspclient/rtp_packet.h"
#include "rtspclient/rtp_reorder.h"

namespace rtsp {
namespace {

using Bytes = std::vector<uint8_t>;

// Records units as "hex" strings and losses as "LOST".
struct Recorder : UnitReceiver {
  std::vector<std::string> got;
  void OnUnit(const uint8_t* d, size_t n, uint32_t, bool last) override {
    std::string s;
    char b[3];
    for (size_t i = 0; i < n; ++i) {
      snprintf(b, sizeof(b), "%02x", d[i]);
      s += b;
    }
    got.push_back(s + (last ? "|M" : ""));
  }
  void OnUnitLost() override { got.push_back("LOST"); }
};

struct Pkt {
  Bytes payload;
  bool marker = false;
  bool loss_before = false;
};

std::vector<std::string> Depacketize(Depacketizer& d, const std::vector<Pkt>& pkts) {
  Recorder r;
  for (const auto& p : pkts) {
    RtpPacket rp;
    rp.payload = p.payload.data();
    rp.payload_size = p.payload.size();
    rp.marker = p.marker;
    d.Push(rp, p.loss_before, r);
  }
  return r.got;
}

struct Case {
  const char* name;
  std::vector<Pkt> packets;
  std::vector<std::string> expected;
};

TEST(H264Depacketizer, Table) {
  const Case cases[] = {
      {"single", {{{0x65, 0x88, 0x80}, true}}, {"658880|M"}},
      {"stap-a", {{{0x18, 0x00, 0x02, 0x67, 0x42, 0x00, 0x01, 0x68}}}, {"6742", "68"}},
      {"stap-a bad length", {{{0x18, 0x00, 0x09, 0x67}}}, {"LOST"}},
      {"fu-a", {{{0x7c, 0x85, 0xAA}}, {{0x7c, 0x05, 0xBB}}, {{0x7c, 0x45, 0xCC}, true}}, {"65aabbcc|M"}},
      {"fu-a lost middle", {{{0x7c, 0x85, 0xAA}}, {{0x7c, 0x45, 0xCC}, false, true}, {{0x41, 0x9a}}}, {"LOST", "419a"}},
      {"fu-a without start", {{{0x7c, 0x05, 0xBB}}, {{0x7c, 0x45, 0xCC}}}, {}},
      {"fu-a restarted", {{{0x7c, 0x85, 0xAA}}, {{0x7c, 0x81, 0x01}}, {{0x7c, 0x41, 0x02}}}, {"LOST", "610102"}},
      {"too big", {{Bytes(40, 0x41)}}, {"LOST"}},
      {"fu-a grows too big", {{{0x7c, 0x85, 0xAA}}, {Bytes(40, 0x7c)}}, {"LOST"}},
      {"empty", {{{}}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    H264Depacketizer d(32);
    EXPECT_EQ(Depacketize(d, c.packets), c.expected);
  }
}

TEST(H265Depacketizer, Table) {
  const Case cases[] = {
      {"single", {{{0x26, 0x01, 0xAF}, true}}, {"2601af|M"}},
      {"ap", {{{0x60, 0x01, 0x00, 0x03, 0x40, 0x01, 0x0c, 0x00, 0x02, 0x42, 0x01}}}, {"40010c", "4201"}},
      // FU of an IDR_W_RADL (type 19): payload header type 49, FU header S|19.
      {"fu", {{{0x62, 0x01, 0x93, 0xAA}}, {{0x62, 0x01, 0x53, 0xBB}, true}}, {"2601aabb|M"}},
      {"fu lost end", {{{0x62, 0x01, 0x93, 0xAA}}, {{0x02, 0x01, 0xCC}, false, true}}, {"LOST", "0201cc"}},
      {"ap truncated", {{{0x60, 0x01, 0x00, 0x05, 0x40}}}, {"LOST"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    H265Depacketizer d(32);
    EXPECT_EQ(Depacketize(d, c.packets), c.expected);
  }
}

TEST(AacDepacketizer, AuHeaders) {
  // AAC-hbr: 13-bit size, 3-bit index. Two AUs of 2 and 1 bytes.
  const Case cases[] = {
      {"two units", {{{0x00, 0x20, 0x00, 0x10, 0x00, 0x08, 0xA1, 0xA2, 0xB1}, true}}, {"a1a2", "b1|M"}},
      {"fragmented",
       {{{0x00, 0x10, 0x00, 0x20, 0x01, 0x02}}, {{0x00, 0x10, 0x00, 0x20, 0x03, 0x04}, true}},
       {"01020304|M"}},
      {"fragment lost",
       {{{0x00, 0x10, 0x00, 0x20, 0x01}}, {{0x00, 0x10, 0x00, 0x08, 0x05}, true, true}},
       {"LOST", "05|M"}},
      {"header longer than packet", {{{0x00, 0xF0, 0x00}}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AacDepacketizer d(13, 3, 3, 64);
    EXPECT_EQ(Depacketize(d, c.packets), c.expected);
  }
}

TEST(PassThroughDepacketizer, WholePayload) {
  PassThroughDepacketizer d(4);
  EXPECT_EQ(Depacketize(d, {{{0xd5, 0xd5}}, {{1, 2, 3, 4, 5}}}), (std::vector<std::string>{"d5d5", "LOST"}));
}

TEST(RtpPacket, HeaderParsing) {
  Bytes basic = {0x80, 0xE0, 0x12, 0x34, 0, 0, 0x10, 0, 0xAA, 0xBB, 0xCC, 0xDD, 0x65, 0x01};
  auto p = ParseRtp(basic.data(), basic.size());
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->marker);
  EXPECT_EQ(p->payload_type, 96);
  EXPECT_EQ(p->seq, 0x1234);
  EXPECT_EQ(p->timestamp, 0x1000u);
  EXPECT_EQ(p->payload_size, 2u);
  // CSRC count 1 + extension of one word + 1 byte of padding.
  Bytes full = {0xB1, 0x60, 0, 1, 0, 0, 0, 1, 0, 0, 0, 2, 1, 2, 3, 4, 0xBE, 0xDE, 0, 1, 9, 9, 9, 9, 0x41, 0x01};
  p = ParseRtp(full.data(), full.size());
  ASSERT_TRUE(p);
  EXPECT_EQ(p->payload_size, 1u);
  EXPECT_EQ(p->payload[0], 0x41);
  const Bytes bad[] = {
      {0x80, 0x60, 0, 1},                                            // short
      {0x40, 0x60, 0, 1, 0, 0, 0, 1, 0, 0, 0, 2, 1},                 // version 1
      {0x8F, 0x60, 0, 1, 0, 0, 0, 1, 0, 0, 0, 2, 1},                 // 15 CSRCs missing
      {0x90, 0x60, 0, 1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0xFF, 0xFF},  // extension longer than packet
      {0xA0, 0x60, 0, 1, 0, 0, 0, 1, 0, 0, 0, 2, 1, 0x20},           // padding longer than payload
  };
  for (const auto& b : bad) EXPECT_FALSE(ParseRtp(b.data(), b.size()));
}

TEST(RtpPacket, RtcpCompound) {
  Bytes sr = {0x80, 200, 0, 6, 0,    0, 0, 7, 0x83, 0xAA, 0x7E, 0x80, 0x80, 0,
              0,    0,   0, 0, 0x10, 0, 0, 0, 0,    1,    0,    0,    0,    2};
  Bytes bye = {0x81, 203, 0, 1, 0, 0, 0, 7};
  Bytes both = sr;
  both.insert(both.end(), bye.begin(), bye.end());
  auto info = ParseRtcp(both.data(), both.size());
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->has_sender_report);
  EXPECT_TRUE(info->bye);
  EXPECT_EQ(info->sr_rtp_timestamp, 0x1000u);
  EXPECT_EQ(info->sr_ntp >> 32, 0x83AA7E80u);
  Bytes broken = {0x80, 200, 0, 40, 0, 0};
  EXPECT_FALSE(ParseRtcp(broken.data(), broken.size()));
  // Our own report parses back and is a whole number of words.
  ReceptionReport rr;
  rr.source_ssrc = 7;
  Bytes out = BuildReceiverReport(9, &rr, "host");
  EXPECT_EQ(out.size() % 4, 0u);
  EXPECT_TRUE(ParseRtcp(out.data(), out.size()));
}

TEST(RtpReorder, RestoresOrderAndReportsGaps) {
  struct Step {
    uint16_t seq;
    uint64_t now;
  };
  struct ReorderCase {
    const char* name;
    std::vector<Step> steps;
    uint64_t release_at;
    std::string expected;  // seq numbers delivered, '*' marks a loss in front
  } cases[] = {
      {"in order", {{1, 0}, {2, 0}, {3, 0}}, 0, "1 2 3 "},
      {"swapped", {{1, 0}, {3, 0}, {2, 10}}, 0, "1 2 3 "},
      {"duplicate and late", {{5, 0}, {5, 0}, {4, 0}, {6, 0}}, 0, "5 6 "},
      {"gap times out", {{1, 0}, {3, 0}, {4, 50}}, 250, "1 *3 4 "},
      {"gap waits", {{1, 0}, {3, 0}}, 100, "1 "},
      {"wraps", {{65535, 0}, {0, 0}, {1, 0}}, 0, "65535 0 1 "},
      {"restart", {{30000, 0}, {10, 0}, {11, 0}}, 0, "30000 *10 11 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RtpReorderBuffer buf(200);
    std::string got;
    auto out = [&](const uint8_t* d, size_t, bool loss) {
      got += (loss ? "*" : "") + std::to_string(d[0] << 8 | d[1]) + " ";
    };
    for (const auto& s : c.steps) {
      uint8_t b[2] = {static_cast<uint8_t>(s.seq >> 8), static_cast<uint8_t>(s.seq)};
      buf.Insert(b, 2, s.seq, s.now, out);
    }
    if (c.release_at) buf.Release(c.release_at, out);
    EXPECT_EQ(got, c.expected);
  }
}

double g_wall_s = 1000.0;  // the PC's wall clock the timelines below read
double TestWallClock() { return g_wall_s; }
double Seconds(const timeval& tv) { return static_cast<double>(tv.tv_sec) + tv.tv_usec / 1e6; }
uint64_t Ntp(double unix_s) {
  const double ntp = unix_s + 2208988800.0;
  const auto whole = static_cast<uint64_t>(ntp);
  return whole << 32 | static_cast<uint64_t>((ntp - static_cast<double>(whole)) * 4294967296.0);
}

// The slices of the picture a sender report arrived in keep that picture's time
// (the video sink cuts a unit where the time changes).
TEST(RtpTimeline, ASenderReportInsideAPictureKeepsItsTime) {
  g_wall_s = 1000.0;
  RtpTimeline timeline(90000, &TestWallClock);
  timeval first = timeline.PresentationTime(1000);
  timeline.OnSenderReport(Ntp(1000.5), 1000);
  timeval same = timeline.PresentationTime(1000);
  EXPECT_EQ(same.tv_sec, first.tv_sec);
  EXPECT_EQ(same.tv_usec, first.tv_usec);
}

// One stream's time line runs on through the switch from the PC's clock to the
// sender's, whatever the sender's clock says, and through a sender whose clock
// is set while it streams; between those, it follows the sender's reports,
// gradually from the picture a report came with.
TEST(RtpTimeline, GoesOnWithoutAJumpWhenTheSendersClockTakesOver) {
  struct Report {
    uint32_t at_ts;   // the report's RTP time, 40 ms pictures from 0
    double sender_s;  // the sender's wall clock at that time
  };
  const struct {
    const char* name;
    std::vector<Report> reports;
    std::vector<double> expected;  // times (from 1000 s) of pictures 0, 25, 50, 75, 100
  } cases[] = {
      {"sender's clock an hour behind", {{3600, 1000.04 - 3600}}, {0, 1, 2, 3, 4}},
      {"sender's clock an hour ahead", {{3600, 1000.04 + 3600}}, {0, 1, 2, 3, 4}},
      // The sender's clock runs 1% faster than its RTP clock: each report
      // brings the stream back to it.
      {"reports follow the sender's clock", {{3600, 50.04}, {25 * 3600 * 2, 50.0 + 2.02}}, {0, 1, 2, 3.02, 4.02}},
      // A camera's clock set by its time synchronisation half-way: no jump.
      {"sender's clock set", {{3600, 50.04}, {25 * 3600 * 2, 50.0 + 2 + 7200}}, {0, 1, 2, 3, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_wall_s = 1000.0;
    RtpTimeline timeline(90000, &TestWallClock);
    size_t next_report = 0;
    std::vector<double> got;
    for (uint32_t picture = 0; picture <= 100; ++picture) {
      const uint32_t ts = picture * 3600;
      while (next_report < c.reports.size() && c.reports[next_report].at_ts <= ts) {
        timeline.OnSenderReport(Ntp(c.reports[next_report].sender_s), c.reports[next_report].at_ts);
        ++next_report;
      }
      const double t = Seconds(timeline.PresentationTime(ts)) - 1000.0;
      if (picture % 25 == 0) got.push_back(t);
    }
    ASSERT_EQ(got.size(), c.expected.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.expected[i], 0.002) << "picture " << i * 25;
  }
}

// A loaded sender pairs its wall clock with its RTP clock late, by up to tens
// of milliseconds, differently at each report (here once a second). The
// pictures of a 25 fps stream keep their 40 ms apart within a tenth, and the
// time line stays with the reports: back on them once they come on time.
TEST(RtpTimeline, ReportsThatJitterNeitherSqueezeNorStretchThePictures) {
  const double late_ms[] = {0, 25, 0, 40, -5, 30, 0, 0, 0};  // each report's lateness
  g_wall_s = 1000.0;
  RtpTimeline timeline(90000, &TestWallClock);
  double previous = 0, closest = 1, widest = 0, farthest = 0;
  const uint32_t last_picture = 25 * (sizeof(late_ms) / sizeof(late_ms[0]));
  for (uint32_t picture = 0; picture <= last_picture; ++picture) {
    const uint32_t ts = picture * 3600;
    if (picture % 25 == 0 && picture / 25 < sizeof(late_ms) / sizeof(late_ms[0]))
      timeline.OnSenderReport(Ntp(50.0 + picture * 0.04 + late_ms[picture / 25] / 1000), ts);
    const double t = Seconds(timeline.PresentationTime(ts)) - 1000.0;
    if (picture > 0) {
      closest = std::min(closest, t - previous);
      widest = std::max(widest, t - previous);
    }
    farthest = std::max(farthest, std::fabs(t - picture * 0.04));
    previous = t;
  }
  EXPECT_GE(closest, 0.036 - 1e-5) << "pictures squeezed";  // microseconds lost to timeval
  EXPECT_LE(widest, 0.044 + 1e-5) << "pictures stretched";
  EXPECT_LE(farthest, 0.041) << "the time line left the reports";
  EXPECT_NEAR(previous, last_picture * 0.04, 0.001) << "not back on the reports";
}

// The streams of a connection share the sender's clock: the first report fixes
// the offset without moving its stream; a stream whose report comes later
// moves once to the time the reports give it, so picture and sound keep the
// sender's sync. A report before any packet begins the time line where the
// packet would have.
TEST(RtpTimeline, StreamsOfAConnectionKeepTheSendersSync) {
  g_wall_s = 1000.0;
  auto shared = std::make_shared<SenderClockOffset>();
  RtpTimeline video(90000, &TestWallClock, shared);
  RtpTimeline audio(8000, &TestWallClock, shared);
  // The sender's clock is an hour behind; its sound left 300 ms after its picture
  // of the same instant, so the PC's first guess puts the sound 300 ms late.
  EXPECT_NEAR(Seconds(video.PresentationTime(0)), 1000.0, 1e-6);
  g_wall_s = 1000.3;
  EXPECT_NEAR(Seconds(audio.PresentationTime(0)), 1000.3, 1e-6);
  video.OnSenderReport(Ntp(1000.0 - 3600), 0);
  EXPECT_NEAR(Seconds(video.PresentationTime(90000)), 1001.0, 1e-6);
  audio.OnSenderReport(Ntp(1000.0 - 3600), 0);
  EXPECT_NEAR(Seconds(audio.PresentationTime(8000)), 1001.0, 1e-6);

  g_wall_s = 2000.0;
  RtpTimeline reported_first(90000, &TestWallClock);
  reported_first.OnSenderReport(Ntp(5.0), 90000);
  EXPECT_NEAR(Seconds(reported_first.PresentationTime(90000 + 45000)), 2000.5, 1e-6);
}

// A 90 kHz stream without sender reports, driven a minute of stream time per
// step across two wraps of its 32-bit time stamps (26.5 hours), keeps going
// forward at the stream's pace; so does one that switches to the sender's
// clock by a report just before a wrap.
TEST(RtpTimeline, TimeStampsGoOnAcrossTheirWraps) {
  constexpr uint32_t kMinute = 60 * 90000;
  for (bool report : {false, true}) {
    SCOPED_TRACE(report ? "with a sender report" : "without sender reports");
    g_wall_s = 1000.0;
    RtpTimeline timeline(90000, &TestWallClock);
    const uint32_t start = 0xFFFFFFFFu - 5 * kMinute;  // wraps five minutes in
    double base = Seconds(timeline.PresentationTime(start));
    EXPECT_DOUBLE_EQ(base, 1000.0);
    if (report) timeline.OnSenderReport(Ntp(5000), start + kMinute);  // 5000 s at minute 1
    for (uint32_t minute = 1; minute <= 2 * 800; ++minute) {
      const timeval t = timeline.PresentationTime(start + minute * kMinute);
      ASSERT_NEAR(Seconds(t), base + 60.0 * minute, 0.001) << "minute " << minute;
    }
  }
}

}  // namespace
}  // namespace rtsp
