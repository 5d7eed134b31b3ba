// The packet pool and frame assemblers, driven packet by packet as the
// receiver and sorting thread drive them, without threads or network.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "silvang/recv_pack_list.h"
#include "stream_fixtures.h"

using namespace silvang;
using namespace silvang_test;

namespace {

struct Pool {
  CRecvPackList list;
  std::vector<Bytes> out;
  Bytes buf = Bytes(MAX_VIDEO_INPUT_BUFFER);

  int Add(const Bytes& p) {
    int r = list.AddBuffer(p.data(), static_cast<int>(p.size()));
    Pump();
    return r;
  }
  void Pump() {
    for (;;) {
      int taken = list.SortRecvBuffer();
      int got = 0;
      for (int len; (len = list.GetBuf(buf.data(), static_cast<int>(buf.size()))) > 0; ++got)
        out.emplace_back(buf.begin(), buf.begin() + len);
      if (taken <= 0 && got == 0) return;
    }
  }
  // Frames handed out, by frame number.
  std::map<uint32_t, Bytes> ByNumber() const {
    std::map<uint32_t, Bytes> m;
    for (const auto& f : out) m[Header(f).frame_index] = f;
    return m;
  }
};

// A stream of video frames cut into packets: frame i has sizes[i] payload bytes.
struct Stream {
  devsim::StreamPacketizer packetizer;
  std::vector<Bytes> payloads;
  std::vector<std::vector<Bytes>> frames;  // packets of each frame
  void Add(size_t bytes, bool key = false, int media = 0) {
    const uint32_t i = static_cast<uint32_t>(payloads.size());
    payloads.push_back(Payload(bytes, i));
    frames.push_back(packetizer.Packetize(payloads.back().data(), bytes, media, key, 1000 + i * 40));
  }
};

// Follows a stream with n small frames, so the reordering depth lets the earlier ones out.
void Flush(Stream& s, Pool& pool, int n = 7) {
  for (int i = 0; i < n; ++i) {
    s.Add(100);
    for (const auto& p : s.frames.back()) pool.Add(p);
  }
}

void ExpectFrame(const Bytes& frame, const Bytes& payload, uint32_t number) {
  EXPECT_EQ(Header(frame).pack_type, kPackWhole);
  EXPECT_EQ(FramePayload(frame), payload);
  EXPECT_EQ(Tail(frame).dwFrameNo, number);
}

TEST(PacketSorter, FramesOfEveryShapeComeOutWhole) {
  // Sequence wrap at 65536, a one-packet frame, an exact multiple of 1360, a large frame.
  struct Case {
    const char* name;
    uint16_t first_seq;
    size_t bytes;
  } cases[] = {
      {"wrap", 65534, 3 * 1360 + 5}, {"one packet", 100, 17}, {"full packets", 7, 2 * 1360}, {"large", 500, 200000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pool pool;
    Stream s;
    s.packetizer.set_next_seq(c.first_seq);
    s.Add(c.bytes, true);
    for (const auto& p : s.frames[0]) pool.Add(p);
    Flush(s, pool);
    ASSERT_FALSE(pool.out.empty());
    ExpectFrame(pool.out[0], s.payloads[0], 1);
    EXPECT_EQ(pool.out[0].size(), 20 + c.bytes + 16);
  }
}

TEST(PacketSorter, OnePacketFrameIsFinishedAtOnce) {
  CSortPack pack;
  pack.Reset();
  devsim::StreamPacketizer pk;
  Bytes data = Payload(50, 1);
  auto packets = pk.Packetize(data.data(), data.size(), 0, true, 5);
  auto* pd = new PackData();
  std::memcpy(pd->data, packets[0].data(), packets[0].size());
  pd->len = static_cast<int>(packets[0].size());
  PackData* done = pack.AddPack(pd);
  EXPECT_EQ(done, pd);
  EXPECT_TRUE(pack.PackIsOk());
  EXPECT_EQ(pack.FrameLength(), 20 + 50 + 16);
  delete pd;
}

TEST(PacketSorter, FrameWithAHoleIsNeverHandedOut) {
  // A missing middle packet, a missing last full packet, a missing first packet.
  for (int drop : {1, 2, 0}) {
    SCOPED_TRACE(drop);
    Pool pool;
    Stream s;
    s.Add(3000, true);
    s.Add(4 * 1360, false);  // the damaged frame
    s.Add(500, false);
    s.Add(2000, true);  // next key frame
    for (size_t f = 0; f < s.frames.size(); ++f)
      for (size_t i = 0; i < s.frames[f].size(); ++i)
        if (!(f == 1 && static_cast<int>(i) == drop)) pool.Add(s.frames[f][i]);
    Flush(s, pool, 12);
    auto got = pool.ByNumber();
    EXPECT_EQ(got.count(2), 0u);
    ASSERT_EQ(got.count(1), 1u);
    ASSERT_EQ(got.count(3), 1u);
    ASSERT_EQ(got.count(4), 1u);
    ExpectFrame(got[1], s.payloads[0], 1);
    ExpectFrame(got[4], s.payloads[3], 4);
    for (const auto& [n, f] : got) EXPECT_FALSE(FramePayload(f).empty()) << n;
  }
}

TEST(PacketSorter, RepeatedAndReorderedPacketsGiveEachFrameOnceInOrder) {
  std::mt19937 rng(7);
  Pool pool;
  Stream s;
  for (int i = 0; i < 12; ++i) s.Add(1000 + 2500 * (i % 3), i % 6 == 0);
  std::vector<Bytes> wire;
  for (const auto& f : s.frames)
    for (const auto& p : f) {
      wire.push_back(p);
      if (rng() % 4 == 0) wire.push_back(p);  // repeated
    }
  // Swap neighbours within a window of a few packets.
  for (size_t i = 0; i + 3 < wire.size(); i += 2) std::swap(wire[i], wire[i + 1 + rng() % 3]);
  for (const auto& p : wire) pool.Add(p);
  Flush(s, pool);
  ASSERT_GE(pool.out.size(), 12u);
  for (uint32_t i = 0; i < 12; ++i) ExpectFrame(pool.out[i], s.payloads[i], i + 1);
}

TEST(PacketSorter, ReorderDepthAndFastBackward) {
  Pool pool;
  Stream s;
  for (int i = 0; i < 6; ++i) {
    s.Add(200);
    for (const auto& p : s.frames.back()) pool.Add(p);
  }
  // The last packet waits until another is queued; five frames wait for a sixth.
  EXPECT_TRUE(pool.out.empty());
  s.Add(200);
  pool.Add(s.frames.back()[0]);
  ASSERT_EQ(pool.out.size(), 1u);
  EXPECT_EQ(Header(pool.out[0]).frame_index, 1u);

  Pool back;
  back.list.SetSortMode(2);
  Stream t;
  for (int i = 0; i < 3; ++i) {
    t.Add(200);
    for (const auto& p : t.frames.back()) back.Add(p);
  }
  // No reordering depth: each frame goes as soon as it is finished (the last
  // packet still waits for one behind it).
  ASSERT_EQ(back.out.size(), 2u);
  EXPECT_EQ(Header(back.out[1]).frame_index, 2u);
  // Arriving together, the greatest key goes first.
  Pool both;
  both.list.SetSortMode(2);
  for (int i = 0; i < 3; ++i) both.list.AddBuffer(t.frames[i][0].data(), static_cast<int>(t.frames[i][0].size()));
  both.Pump();
  ASSERT_EQ(both.out.size(), 2u);
  EXPECT_EQ(Header(both.out[0]).frame_index, 2u);
}

TEST(PacketSorter, FastModesRefuseAudio) {
  Stream s;
  s.Add(320, true, 1);
  for (int mode : {0, 1, 2, 3}) {
    Pool pool;
    pool.list.SetSortMode(mode);
    const int expect = (mode == 1 || mode == 2) ? -5 : 0;
    EXPECT_EQ(pool.list.AddBuffer(s.frames[0][0].data(), static_cast<int>(s.frames[0][0].size())), expect) << mode;
  }
}

TEST(PacketSorter, BufferLimitsDropAndCutOff) {
  // With 599 buffers queued the next packet is dropped: one always stays free.
  {
    Pool pool;
    Stream s;
    s.Add(600 * 1360, true);
    int ok = 0, dropped = 0;
    for (const auto& p : s.frames[0]) {
      const int r = pool.list.AddBuffer(p.data(), static_cast<int>(p.size()));
      ok += r == 0;
      dropped += r == -1;
    }
    EXPECT_EQ(ok, 599);
    EXPECT_EQ(dropped, 1);
  }
  // The 2 MB buffer holds slots 0..1540: a frame of 1541 full packets comes out whole,
  // one packet more cannot fit and the frame is not handed out.
  for (const int packets : {1541, 1542, 1545}) {
    SCOPED_TRACE(packets);
    Pool pool;
    Stream s;
    s.Add(static_cast<size_t>(packets) * 1360, true);
    s.Add(300, true);
    ASSERT_EQ(s.frames[0].size(), static_cast<size_t>(packets));
    for (const auto& f : s.frames)
      for (const auto& p : f) pool.Add(p);
    Flush(s, pool, 10);
    auto got = pool.ByNumber();
    if (packets <= 1541) {
      ASSERT_EQ(got.count(1), 1u);
      ExpectFrame(got[1], s.payloads[0], 1);
    } else {
      EXPECT_EQ(got.count(1), 0u);
    }
    EXPECT_EQ(got.count(2), 1u);
  }
  // A frame larger than the caller's buffer is skipped; the next one follows.
  {
    CRecvPackList list;
    Stream s;
    s.Add(5000, true);
    for (int i = 0; i < 7; ++i) s.Add(100);
    for (const auto& f : s.frames)
      for (const auto& p : f) {
        list.AddBuffer(p.data(), static_cast<int>(p.size()));
        list.SortRecvBuffer();
      }
    Bytes small(1000), big(MAX_VIDEO_INPUT_BUFFER);
    EXPECT_EQ(list.GetBuf(small.data(), static_cast<int>(small.size())), 0);
    ASSERT_GT(list.GetBuf(big.data(), static_cast<int>(big.size())), 0);
    EXPECT_EQ(ReadPackHeader(big.data()).frame_index, 2u);
  }
}

TEST(PacketSorter, ResetReturnsEveryBuffer) {
  Pool pool;
  Stream s;
  s.Add(10 * 1360, true);
  // Without the first packet the others wait in their assembler.
  for (size_t i = 1; i < s.frames[0].size(); ++i) pool.Add(s.frames[0][i]);
  EXPECT_EQ(pool.list.FreeBufferCount(), CRecvPackList::kPackBuffers - 9);
  EXPECT_EQ(pool.list.ResetBuffer(), 8);  // the last one was still queued
  EXPECT_EQ(pool.list.FreeBufferCount(), CRecvPackList::kPackBuffers);
  EXPECT_EQ(pool.list.FrameCount(), 0);
  pool.list.Release();
  EXPECT_EQ(pool.list.AddBuffer(s.frames[0][0].data(), static_cast<int>(s.frames[0][0].size())), -3);
  EXPECT_EQ(pool.list.SortRecvBuffer(), -1);
}

}  // namespace
