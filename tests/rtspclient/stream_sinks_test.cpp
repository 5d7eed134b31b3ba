// Access-unit assembly: NAL sequences in, deliveries out.
#include "rtspclient/stream_sinks.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/media_info.h"

namespace rtsp {
namespace {

using Bytes = std::vector<uint8_t>;

// One recorded DeliverFrame call. The bytes are a copy, so a test can compare them after the sink
// has gone on to other pictures.
struct Delivery {
  Bytes data;
  int key;
  double ts;
  int kind;
};

// Takes the session's place behind the sinks: it stores what they hand over, in call order, and
// counts ticks and drops. DeliverFrame returns 0 on every call, so no test here sees a delivery
// refused. Two sinks may share one FakeSession, and their calls then mix in one list.
struct FakeSession : FrameTarget {
  std::vector<Delivery> got;
  int ticks = 0;
  int DeliverFrame(unsigned char* d, int n, int type, double ts, int kind) override {
    got.push_back({Bytes(d, d + n), type, ts, kind});
    return 0;
  }
  void TouchDataTick() override { ++ticks; }
  std::vector<std::pair<int, Bytes>> sps;  // (codec, unit) of each stream SPS reported
  void OnStreamSps(int codec, const uint8_t* nal, size_t n) override { sps.push_back({codec, Bytes(nal, nal + n)}); }
  int dropped = 0;
  void OnPictureDropped(size_t) override { ++dropped; }
};

// Short names for NAL units: the first byte is the header.
const Bytes kSps = {0x67, 0x42, 0x00, 0x1f};
// In H.264 the low five bits of the first byte give the unit type: 0x67 is 7 (SPS), 0x68 is 8
// (PPS), 0x65 is 5 (IDR slice), and 0x41 and 0x21 are both 1 (non-IDR slice). Changing a first
// byte changes which rule of the sink a case exercises.
const Bytes kPps = {0x68, 0xce, 0x3c};
const Bytes kIdr = {0x65, 0x88, 0x80, 0x10};
// The bits after the header give first_mb_in_slice as an Exp-Golomb number: here eight zeros, a
// one and eight more zeros, so 255. In kIdr the first bit is 1, which means macroblock 0, the
// start of a picture.
const Bytes kIdr2 = {0x65, 0x00, 0x80, 0x20};  // second slice of the same picture
const Bytes kP = {0x41, 0x9a, 0x02};
const Bytes kSei = {0x06, 0x05, 0x01};
// Payload type 6 (recovery point) of size 1. In 0x84 the leading 1 bit codes recovery_frame_cnt 0,
// so the picture is usable at once. kSei has payload type 5 instead, and the sink drops it.
const Bytes kRecoverySei = {0x06, 0x06, 0x01, 0x84, 0x80};
const Bytes kIntra = {0x21, 0xb8, 0x01};  // an intra slice (slice_type 2) of a non-IDR picture
// A P slice whose first header byte has the bits of an intra slice's (slice
// type 0, PPS 0, a frame_num with its top bit set).
const Bytes kPLooksIntra = {0x41, 0xf0, 0x80};
// Starts at macroblock 0 just like kP. The sink still has to keep both in one picture when they
// share a time stamp, so the cases check grouping by time and marker, not by slice header.
const Bytes kP2 = {0x41, 0x9a, 0x03};
const Bytes kAud = {0x09, 0xf0};
const Bytes kEos = {0x0a};
const Bytes kNal75 = {0x75, 0x01, 0x02};
// The SDP sets differ in bytes from kSps and kPps, so an expected output shows which source the
// sink took its parameter sets from.
const Bytes kSdpSps = {0x67, 0x64, 0x00, 0x28};
const Bytes kSdpPps = {0x68, 0xee, 0x3c, 0x80};

// Builds the Annex-B form that the sink should deliver: a four-byte start code in front of each
// unit. Au({kAud, kEos}) gives 00 00 00 01 09 f0 00 00 00 01 0a.
Bytes Au(std::initializer_list<Bytes> nals) {
  Bytes out;
  for (const auto& n : nals) {
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), n.begin(), n.end());
  }
  return out;
}

// One step of input. The two flags come in the order marker, loss: {kP, 40, true, true} is a P
// slice that ends its picture and has a gap in front of it, while {kP, 40, true} has no gap.
struct In {
  Bytes nal;
  int time;  // presentation time in ms
  bool marker = false;
  bool lost_before = false;
};
struct Out {
  Bytes data;
  int key;
  int time;
};

// The input units map to fewer deliveries, because units of one picture are joined and some are
// dropped. An empty out list demands that nothing at all is delivered.
struct SinkCase {
  const char* name;
  std::vector<Bytes> sdp_sets;
  std::vector<In> in;
  std::vector<Out> out;
};

// A new session and sink per case keep held parameter sets and the wait after a loss from reaching
// the next case. Nothing flushes the sink at the end, so a last picture without a marker stays
// inside it: in the three-slice case the P slice at 120 has no expected delivery.
void RunCase(int codec, const SinkCase& c) {
  SCOPED_TRACE(c.name);
  FakeSession s;
  CVideoStreamSink sink(codec, &s, 409600, c.sdp_sets);
  for (const auto& i : c.in) {
    // The loss has to be told before the unit that follows the gap, since it spoils the picture
    // being assembled as well as those after it, up to the next key picture.
    if (i.lost_before) sink.HandleLoss();
    // Milliseconds are split into seconds and microseconds: 120 becomes {0, 120000}. The sink must
    // turn that back into 120.0 for the delivery.
    timeval tv{i.time / 1000, (i.time % 1000) * 1000};
    sink.HandleFrame(i.nal.data(), i.nal.size(), tv, i.marker);
  }
  // The count is asserted first because the loop indexes both lists. A failure leaves only this
  // helper, so the remaining cases still run.
  ASSERT_EQ(s.got.size(), c.out.size());
  for (size_t k = 0; k < c.out.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(s.got[k].data, c.out[k].data);
    EXPECT_EQ(s.got[k].key, c.out[k].key);
    EXPECT_DOUBLE_EQ(s.got[k].ts, c.out[k].time);
    EXPECT_EQ(s.got[k].kind, RTSP_DATA_VIDEO);
  }
}

// The table fixes these rules: a picture ends at its marker or when a slice with another time
// arrives; parameter sets wait for a key picture and take its time stamp; an IDR with no sets from
// stream or SDP is dropped; after a loss, P pictures are held back until an IDR or a recovery
// point followed by an intra slice.
TEST(VideoSinkH264, AccessUnits) {
  // Traced for "loss waits for the next key picture": the gap before the P at 40 discards it, the
  // P at 80 refers to lost data and goes too, the IDR at 120 goes out with its sets and ends the
  // wait, and the P at 160 passes again.
  const SinkCase cases[] = {
      {"gop",
       {},
       {{kSps, 0},
        {kPps, 0},
        {kIdr, 0, true},
        {kP, 40, true},
        {kP, 80, true},
        {kSps, 120},
        {kPps, 120},
        {kIdr, 120, true}},
       {{Au({kSps, kPps, kIdr}), 1, 0}, {Au({kP}), 0, 40}, {Au({kP}), 0, 80}, {Au({kSps, kPps, kIdr}), 1, 120}}},
      {"idr without parameter sets anywhere", {}, {{kIdr, 0, true}, {kP, 40, true}}, {{Au({kP}), 0, 40}}},
      {"sdp parameter sets put in front",
       {kSdpSps, kSdpPps},
       {{kIdr, 0, true}, {kP, 40, true}},
       {{Au({kSdpSps, kSdpPps, kIdr}), 1, 0}, {Au({kP}), 0, 40}}},
      {"in-band sets win over sdp",
       {kSdpSps, kSdpPps},
       {{kSps, 0}, {kPps, 0}, {kIdr, 0, true}},
       {{Au({kSps, kPps, kIdr}), 1, 0}}},
      {"two-slice idr delivered whole (marker)",
       {},
       {{kSps, 0}, {kPps, 0}, {kIdr, 0}, {kIdr2, 0, true}, {kP, 40, true}},
       {{Au({kSps, kPps, kIdr, kIdr2}), 1, 0}, {Au({kP}), 0, 40}}},
      {"two-slice idr delivered whole (next picture)",
       {},
       {{kSps, 0}, {kPps, 0}, {kIdr, 0}, {kIdr2, 0}, {kP, 40, true}},
       {{Au({kSps, kPps, kIdr, kIdr2}), 1, 0}, {Au({kP}), 0, 40}}},
      {"three-slice p picture in one unit",
       {},
       {{kP, 40}, {kP2, 40}, {kP, 40, true}, {kP, 80}, {kP2, 80}, {kP, 120}},
       {{Au({kP, kP2, kP}), 0, 40}, {Au({kP, kP2}), 0, 80}}},
      {"open gop: recovery picture keeps its sets and sei",
       {},
       {{kSps, 0},
        {kPps, 0},
        {kIdr, 0, true},
        {kP, 40, true},
        {kSps, 80},
        {kPps, 80},
        {kRecoverySei, 80},
        {kIntra, 80},
        {kIntra, 80, true},
        {kP, 120, true}},
       {{Au({kSps, kPps, kIdr}), 1, 0},
        {Au({kP}), 0, 40},
        {Au({kSps, kPps, kRecoverySei, kIntra, kIntra}), 1, 80},
        {Au({kP}), 0, 120}}},
      {"recovery picture without sets gets the stream's last ones",
       {kSdpSps, kSdpPps},
       {{kSps, 0}, {kPps, 0}, {kIdr, 0, true}, {kRecoverySei, 40}, {kIntra, 40, true}},
       {{Au({kSps, kPps, kIdr}), 1, 0}, {Au({kSps, kPps, kRecoverySei, kIntra}), 1, 40}}},
      {"sets repeated in front of each slice of a key picture",
       {},
       {{kSps, 0}, {kPps, 0}, {kIdr, 0}, {kSps, 0}, {kPps, 0}, {kIdr2, 0, true}},
       {{Au({kSps, kPps, kIdr, kIdr2}), 1, 0}}},
      {"sets sent apart from their picture's time stamp",
       {},
       {{kSps, 0}, {kPps, 0}, {kIdr, 40, true}},
       {{Au({kSps, kPps, kIdr}), 1, 40}}},
      {"loss resumes at a recovery picture",
       {},
       {{kSps, 0},
        {kPps, 0},
        {kIdr, 0, true},
        {kP, 40, true, true},
        {kP, 80, true},
        {kRecoverySei, 120},
        {kIntra, 120, true},
        {kP, 160, true}},
       {{Au({kSps, kPps, kIdr}), 1, 0}, {Au({kSps, kPps, kRecoverySei, kIntra}), 1, 120}, {Au({kP}), 0, 160}}},
      {"a p slice that looks intra is no key picture, after a loss or not",
       {},
       {{kSps, 0},
        {kPps, 0},
        {kIdr, 0, true},
        {kPLooksIntra, 40, true},
        {kPLooksIntra, 80, true, true},
        {kSps, 120},
        {kPps, 120},
        {kIdr, 120, true}},
       {{Au({kSps, kPps, kIdr}), 1, 0}, {Au({kPLooksIntra}), 0, 40}, {Au({kSps, kPps, kIdr}), 1, 120}}},
      {"loss does not resume at a recovery point on a p picture",
       {},
       {{kSps, 0},
        {kPps, 0},
        {kIdr, 0, true},
        {kP, 40, true, true},
        {kRecoverySei, 80},
        {kP, 80, true},
        {kSps, 120},
        {kPps, 120},
        {kIdr, 120, true}},
       {{Au({kSps, kPps, kIdr}), 1, 0}, {Au({kSps, kPps, kIdr}), 1, 120}}},
      {"sps then p", {}, {{kSps, 0}, {kP, 40, true}}, {{Au({kP}), 0, 40}}},
      {"sei aud dropped, eos alone", {}, {{kSei, 0}, {kAud, 0}, {kEos, 0, true}}, {{Au({kEos}), 0, 0}}},
      {"type 21 alone", {}, {{kNal75, 0, true}}, {{Au({kNal75}), 0, 0}}},
      {"pps without sps dropped", {}, {{kPps, 0}, {kP, 40, true}}, {{Au({kP}), 0, 40}}},
      {"loss waits for the next key picture",
       {},
       {{kSps, 0},
        {kPps, 0},
        {kIdr, 0, true},
        {kP, 40, true, true},
        {kP, 80, true},
        {kSps, 120},
        {kPps, 120},
        {kIdr, 120, true},
        {kP, 160, true}},
       {{Au({kSps, kPps, kIdr}), 1, 0}, {Au({kSps, kPps, kIdr}), 1, 120}, {Au({kP}), 0, 160}}},
      {"lost slice of a key picture drops it",
       {},
       {{kSps, 0}, {kPps, 0}, {kIdr, 0}, {kIdr2, 0, true, true}, {kP, 40, true}},
       {}},
  };
  for (const auto& c : cases) RunCase(CVideoStreamSink::kCodecH264, c);
}

TEST(VideoSinkH265, AccessUnits) {
  // H.265 headers are two bytes, and the type is the first byte shifted right by one, modulo 64:
  // 0x40 is 32 (VPS), 0x42 is 33 (SPS), 0x44 is 34 (PPS), 0x26 is 19 (IDR_W_RADL), 0x02 is 1
  // (TRAIL_R).
  const Bytes vps = {0x40, 0x01, 0x0c}, sps = {0x42, 0x01, 0x01}, pps = {0x44, 0x01, 0xc1};
  const Bytes idr = {0x26, 0x01, 0xaf}, trail = {0x02, 0x01, 0xd0}, sei = {0x4e, 0x01, 0x05};
  // Types 20, 21 and 16. Together with type 19 they must be flagged as key, and they get the
  // stream's last sets in front when they arrive without any. Unlike an H.264 IDR, a CRA goes out
  // even if only a VPS has been seen.
  const Bytes idr_n_lp = {0x28, 0x01, 0xaf}, cra = {0x2a, 0x01, 0xaf}, bla = {0x20, 0x01, 0xaf};
  const SinkCase cases[] = {
      {"gop",
       {},
       {{vps, 0}, {sps, 0}, {pps, 0}, {sei, 0}, {idr, 0, true}, {trail, 40, true}},
       {{Au({vps, sps, pps, idr}), 1, 0}, {Au({trail}), 0, 40}}},
      {"x265: headers only before the first key frame",
       {vps, sps, pps},
       {{vps, 0}, {sps, 0}, {pps, 0}, {idr, 0, true}, {trail, 40, true}, {idr, 80, true}},
       {{Au({vps, sps, pps, idr}), 1, 0}, {Au({trail}), 0, 40}, {Au({vps, sps, pps, idr}), 1, 80}}},
      {"idr_n_lp is an idr too",
       {},
       {{vps, 0}, {sps, 0}, {pps, 0}, {idr_n_lp, 0, true}, {idr_n_lp, 40, true}},
       {{Au({vps, sps, pps, idr_n_lp}), 1, 0}, {Au({vps, sps, pps, idr_n_lp}), 1, 40}}},
      {"cra keeps the sets in front", {}, {{vps, 0}, {cra, 40, true}}, {{Au({vps, cra}), 1, 40}}},
      {"loss resumes at the next cra or bla",
       {},
       {{vps, 0}, {sps, 0}, {pps, 0}, {cra, 0, true}, {trail, 40, true, true}, {trail, 80, true},
        {cra, 120, true}, {trail, 160, true}, {trail, 200, true, true}, {bla, 240, true}},
       {{Au({vps, sps, pps, cra}), 1, 0},
        {Au({vps, sps, pps, cra}), 1, 120},
        {Au({trail}), 0, 160},
        {Au({vps, sps, pps, bla}), 1, 240}}},
      {"two-slice trailing picture in one unit",
       {},
       {{trail, 40}, {trail, 40, true}},
       {{Au({trail, trail}), 0, 40}}},
  };
  for (const auto& c : cases) RunCase(CVideoStreamSink::kCodecH265, c);
}

TEST(VideoSink, ReadyAnnexBUnitsPassUnchanged) {
  FakeSession s;
  CVideoStreamSink h264(CVideoStreamSink::kCodecH264, &s, 409600);
  CVideoStreamSink h265(CVideoStreamSink::kCodecH265, &s, 409600);
  Bytes p = Au({kP}), hevc = Au({{0x40, 0x01, 0x0c}, {0x26, 0x01, 0xaf}});
  // One second and 500 microseconds must come out as 1000.5 ms; integer arithmetic in the sink
  // would lose the half.
  timeval tv{1, 500};
  h264.HandleFrame(p.data(), p.size(), tv, true);
  h265.HandleFrame(hevc.data(), hevc.size(), tv, true);
  ASSERT_EQ(s.got.size(), 2u);
  EXPECT_EQ(s.got[0].data, p);
  EXPECT_EQ(s.got[1].data, hevc);
  EXPECT_EQ(s.got[1].key, 1);
  EXPECT_DOUBLE_EQ(s.got[0].ts, 1000.5);
}

// Every SPS that comes in the stream is reported, whole and before its
// picture goes out; the SDP's sets and the other parameter sets are not.
TEST(VideoSink, ReportsTheStreamsSps) {
  const Bytes vps = {0x40, 0x01, 0x0c}, sps = {0x42, 0x01, 0x01, 0x60}, pps = {0x44, 0x01, 0xc1};
  const Bytes idr = {0x26, 0x01, 0xaf};
  FakeSession s;
  CVideoStreamSink h264(CVideoStreamSink::kCodecH264, &s, 409600, {kSdpSps, kSdpPps});
  CVideoStreamSink h265(CVideoStreamSink::kCodecH265, &s, 409600);
  timeval tv{0, 0};
  // The time stamp is the same throughout, so only the last flag closes a picture. Without it a
  // unit is merely held, which lets the test look at the session between an SPS and its picture.
  auto nal = [&](CVideoStreamSink& sink, const Bytes& b, bool last = false) {
    sink.HandleFrame(b.data(), b.size(), tv, last);
  };
  nal(h264, kIdr, true);  // behind the SDP's sets: nothing reported
  EXPECT_TRUE(s.sps.empty());
  nal(h264, kSps);
  EXPECT_EQ(s.got.size(), 1u);  // reported before its picture
  nal(h264, kPps);
  nal(h264, kIdr, true);
  nal(h265, vps);
  nal(h265, sps);
  nal(h265, pps);
  nal(h265, idr, true);
  // An SPS inside a ready unit has to be found too, even behind an access unit delimiter. It
  // equals the one reported before, yet is expected a second time: repeats are not filtered out.
  Bytes ready = Au({kAud, kSps, kPps, kIdr});
  h264.HandleFrame(ready.data(), ready.size(), tv, true);
  const std::vector<std::pair<int, Bytes>> want = {
      {CVideoStreamSink::kCodecH264, kSps}, {CVideoStreamSink::kCodecH265, sps}, {CVideoStreamSink::kCodecH264, kSps}};
  EXPECT_EQ(s.sps, want);
}

// A unit is key by what it is: slice-header byte patterns match P slices too.
TEST(VideoSink, KeyFrameTests) {
  struct Case {
    const char* what;
    Bytes data;
    int key;
  } cases[] = {
      {"idr", {0, 0, 0, 1, 0x25, 0x88, 0x80}, 1},
      {"sets then idr", Au({kSps, kPps, kIdr}), 1},
      {"recovery point then intra slice", Au({kSps, kPps, kRecoverySei, kIntra}), 1},
      {"intra slice without a recovery point", Au({kIntra}), 0},
      {"recovery point then p slice", Au({kSps, kPps, kRecoverySei, kP}), 0},
      {"p slice with the 0xb0 bits", Au({kPLooksIntra}), 0},
      {"p slice", {0, 0, 0, 1, 0x41, 0x9A, 0x00}, 0},
      {"sets alone", Au({kSps, kPps}), 0},
      {"too short", {0, 0, 0, 1, 0x25, 0x88}, 0},
      {"three-byte start code", {0, 0, 1, 0x25, 0x88, 0x80, 0x00}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(IsH264KeyFrame(c.data.data(), c.data.size()), c.key) << c.what;
  const Bytes vps = {0x40, 0x01, 0x0c};
  // The VPS in front makes the slice the second unit, so the function must search past the first
  // start code to find it.
  auto h265 = [&](const Bytes& slice) {
    const Bytes unit = Au({vps, slice});
    return CVideoStreamSink::IsH265KeyFrame(unit.data(), unit.size());
  };
  EXPECT_EQ(h265({0x26, 0x01, 0xaf}), 1);  // IDR_W_RADL
  EXPECT_EQ(h265({0x2a, 0x01, 0xaf}), 1);  // CRA
  EXPECT_EQ(h265({0x02, 0x01, 0xaf}), 0);  // TRAIL_R
  // The stray 0xff puts the start code at offset 1, so the search cannot rely on the buffer
  // beginning with one. The header 0x26 is type 19, hence a match for 19 and none for 20.
  Bytes two = {0xff, 0, 0, 0, 1, 0x26, 0x01, 0x00, 0x00};
  EXPECT_EQ(FindNalType(265, 19, two.data(), two.size()), 1);
  EXPECT_EQ(FindNalType(265, 20, two.data(), two.size()), 0);
}

// A ready Annex-B unit's flag is told the same way.
TEST(VideoSink, ReadyAnnexBUnitsAreKeyByWhatTheyAre) {
  FakeSession s;
  CVideoStreamSink h264(CVideoStreamSink::kCodecH264, &s, 409600);
  CVideoStreamSink h265(CVideoStreamSink::kCodecH265, &s, 409600);
  timeval tv{1, 0};
  // All units carry one time stamp, yet each must be a delivery of its own: ready units are not
  // joined as single NAL units are.
  for (const Bytes& unit : {Au({kPLooksIntra}), Au({kSps, kPps, kRecoverySei, kIntra}), Au({kSps, kPps, kIdr})})
    h264.HandleFrame(unit.data(), unit.size(), tv, true);
  // 0x10 is type 8 (RASL_N), a leading picture that depends on pictures before the CRA, so it is
  // not key even right behind one.
  const Bytes cra = Au({{0x40, 0x01, 0x0c}, {0x2a, 0x01, 0xaf}}), rasl = Au({{0x10, 0x01, 0xaf}});
  h265.HandleFrame(cra.data(), cra.size(), tv, true);
  h265.HandleFrame(rasl.data(), rasl.size(), tv, true);
  std::vector<int> keys;
  for (const Delivery& d : s.got) keys.push_back(d.key);
  EXPECT_EQ(keys, (std::vector<int>{0, 1, 1, 1, 0}));
}

// AppendData does not apply the receive limit of 409600; it only makes room. The first block fits
// in 2097152 bytes. Ten more need 2097160, and the capacity becomes 2099200, which is 205 times
// 10240.
TEST(VideoSink, AssemblyGrowth) {
  FakeSession s;
  CVideoStreamSink sink(CVideoStreamSink::kCodecH264, &s, 409600);
  Bytes big(2097150, 0x11);
  ASSERT_TRUE(sink.AppendData(big.data(), big.size()));
  EXPECT_EQ(sink.capacity(), 2097152u);
  ASSERT_TRUE(sink.AppendData(big.data(), 10));
  EXPECT_EQ(sink.capacity(), 2099200u);

  CVideoStreamSink exact(CVideoStreamSink::kCodecH264, &s, 409600);
  Bytes full(2097152, 0x22);
  ASSERT_TRUE(exact.AppendData(full.data(), full.size()));
  ASSERT_TRUE(exact.AppendData(full.data(), 2048));
  // The needed 2099200 bytes are already a multiple of 10240, and the capacity still moves on to
  // the next one, 206 times 10240. Filling the buffer exactly, as the first append did, must not
  // grow it, or this number would differ.
  EXPECT_EQ(exact.capacity(), 2109440u);
  EXPECT_EQ(exact.length(), 2099200u);
}

// A peer that never ends a picture (one time stamp, no marker) or sends
// parameter sets without end: the assembly stays within the receive limit,
// the oversized picture goes whole, and the next key picture plays.
TEST(VideoSink, PictureBoundedAtTheReceiveLimit) {
  constexpr size_t kLimit = 409600;
  Bytes slice(1400, 0x9a);
  slice[0] = 0x41;
  Bytes pps(1400, 0x3c);
  pps[0] = 0x68;
  struct Flood {
    const char* name;
    std::vector<Bytes> head;  // once
    Bytes repeated;           // then without end at time 0
    // Three when the P sent right after the flood is delivered, two when it is held back. Losing
    // only parameter sets leaves the references of later pictures intact, so there is nothing to
    // wait for.
    size_t delivered_after;   // of P, key picture, P sent after the flood
  } floods[] = {
      {"slices of one picture", {kSps, kPps, kIdr}, slice, 2},
      {"p slices after a key picture", {}, slice, 2},
      {"pps without a picture (no picture lost)", {kSps}, pps, 3},
  };
  for (const auto& f : floods) {
    SCOPED_TRACE(f.name);
    FakeSession s;
    CVideoStreamSink sink(CVideoStreamSink::kCodecH264, &s, kLimit);
    timeval t0{0, 0};
    if (f.head.empty()) {  // a delivered key picture first, so the flood is a picture of its own
      // Comparing addresses sets the marker on the IDR alone, so the three units form one finished
      // picture. This works because the list holds pointers to the constants themselves.
      for (const Bytes* n : {&kSps, &kPps, &kIdr}) sink.HandleFrame(n->data(), n->size(), timeval{0, 0}, n == &kIdr);
      t0 = {0, 40000};
    }
    for (const auto& n : f.head) sink.HandleFrame(n.data(), n.size(), t0, false);
    const size_t before = s.got.size();
    // Twenty times the limit, about 5850 units of 1400 bytes, so a sink that dropped once and then
    // began to collect again would show up in the checks on length or drop count.
    const size_t flood_bytes = 20 * kLimit;
    for (size_t sent = 0; sent < flood_bytes; sent += f.repeated.size()) {
      sink.HandleFrame(f.repeated.data(), f.repeated.size(), t0, false);
      ASSERT_LE(sink.length(), kLimit);
    }
    EXPECT_EQ(sink.capacity(), CVideoStreamSink::kInitialAssembly);  // never grown
    EXPECT_EQ(s.got.size(), before);
    EXPECT_EQ(s.dropped, 1);  // one log line, not one per packet
    // A P picture right after is no place to resume; the next key picture is.
    sink.HandleFrame(kP.data(), kP.size(), timeval{1, 0}, true);
    for (const Bytes* n : {&kSps, &kPps, &kIdr}) sink.HandleFrame(n->data(), n->size(), timeval{2, 0}, n == &kIdr);
    sink.HandleFrame(kP.data(), kP.size(), timeval{3, 0}, true);
    ASSERT_EQ(s.got.size(), before + f.delivered_after);
    // The key picture is second to last whether or not the earlier P was delivered. Its exact
    // bytes also prove that no parameter set from the flood is left in front of it.
    const size_t key_at = s.got.size() - 2;
    EXPECT_EQ(s.got[key_at].data, Au({kSps, kPps, kIdr}));
    EXPECT_EQ(s.got[key_at].key, 1);
    EXPECT_EQ(s.got.back().data, Au({kP}));
  }
}

// The limit follows the picture size of the stream's SPS, up and down.
TEST(VideoSink, LimitFollowsThePictureSize) {
  FakeSession s;
  CVideoStreamSink sink(CVideoStreamSink::kCodecH264, &s, 409600);
  // One slice fits into 409600 bytes and two do not. With sets, IDR and five start codes the whole
  // picture is 600031 bytes, well under the raised limit of 4194304.
  Bytes slice(300000, 0x9a);
  slice[0] = 0x41;
  auto picture = [&](int sec) {
    for (const Bytes* n : {&kSps, &kPps, &kIdr}) sink.HandleFrame(n->data(), n->size(), timeval{sec, 0}, false);
    sink.HandleFrame(slice.data(), slice.size(), timeval{sec, 0}, false);
    sink.HandleFrame(slice.data(), slice.size(), timeval{sec, 0}, true);
  };
  picture(0);
  EXPECT_TRUE(s.got.empty());
  EXPECT_EQ(s.dropped, 1);
  // The drop before has left the sink waiting for a key picture. The next picture holds an IDR, so
  // it can resume, and its delivery depends on the new limit alone.
  sink.SetReceiveBufferSize(4194304);
  picture(1);
  ASSERT_EQ(s.got.size(), 1u);
  EXPECT_EQ(s.got[0].data.size(), Au({kSps, kPps, kIdr, slice, slice}).size());
  sink.SetReceiveBufferSize(409600);
  picture(2);
  EXPECT_EQ(s.got.size(), 1u);
  EXPECT_EQ(s.dropped, 2);
}

TEST(AudioSink, FramesPassInOrder) {
  FakeSession s;
  CAudioStreamSink sink(&s);
  for (uint8_t i = 0; i < 3; ++i) {
    // Each frame is filled with its own index, so the first byte is enough to tell the order. The
    // time step of 20000 microseconds must come out as 20 ms.
    Bytes f(160, i);
    sink.HandleFrame(f.data(), f.size(), timeval{0, 20000 * i});
  }
  ASSERT_EQ(s.got.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(s.got[i].data[0], i);
    EXPECT_EQ(s.got[i].key, 1);
    EXPECT_EQ(s.got[i].kind, RTSP_DATA_AUDIO);
    EXPECT_DOUBLE_EQ(s.got[i].ts, 20.0 * i);
  }
  // The sink reports one data tick per audio frame, besides delivering it.
  EXPECT_EQ(s.ticks, 3);
}

}  // namespace
}  // namespace rtsp
