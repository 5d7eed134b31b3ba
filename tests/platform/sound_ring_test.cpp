#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/sound_device.h"

namespace {

std::vector<uint8_t> Played(zq::SoundRing& ring, int len) {
  std::vector<uint8_t> out(static_cast<size_t>(len), 0xEE);
  ring.Play(out.data(), len);
  return out;
}

std::vector<uint8_t> Bytes(int len, uint8_t value) { return std::vector<uint8_t>(static_cast<size_t>(len), value); }

// A ring that runs out of new sound plays silence and waits at the write
// position: nothing played is heard again, and the next write plays at once.
TEST(SoundRing, PlaysEachWrittenByteOnceThenSilence) {
  zq::SoundRing ring(4000);
  ring.Start();
  ASSERT_TRUE(ring.Write(Bytes(3000, 1).data(), 3000));
  EXPECT_EQ(Played(ring, 1024), Bytes(1024, 1));
  std::vector<uint8_t> tail = Played(ring, 4096);  // the rest, then silence for as long as the card asks
  EXPECT_EQ(std::vector<uint8_t>(tail.begin(), tail.begin() + 1976), Bytes(1976, 1));
  EXPECT_EQ(std::vector<uint8_t>(tail.begin() + 1976, tail.end()), Bytes(4096 - 1976, 0));
  EXPECT_EQ(ring.Queued(), 0);
  for (int turn = 0; turn < 3; ++turn) EXPECT_EQ(Played(ring, 1024), Bytes(1024, 0)) << turn;

  // Across the end of the ring.
  ASSERT_TRUE(ring.Write(Bytes(2500, 2).data(), 2500));
  EXPECT_EQ(ring.Queued(), 2500);
  EXPECT_EQ(Played(ring, 2500), Bytes(2500, 2));
  EXPECT_EQ(ring.Queued(), 0);
  EXPECT_EQ(ring.PlayCursor(), ring.WritePosition());
  EXPECT_FALSE(ring.Write(Bytes(4001, 3).data(), 4001));
}

TEST(SoundRing, RewindDropsWhatIsNotPlayedAndEightBitSilenceIsMidScale) {
  zq::SoundRing ring(4000, 8);
  EXPECT_EQ(Played(ring, 10), Bytes(10, 128));  // not started
  ring.Start();
  ASSERT_TRUE(ring.Write(Bytes(3000, 1).data(), 3000));
  Played(ring, 1000);
  ring.Rewind();
  EXPECT_EQ(ring.Queued(), 0);
  EXPECT_EQ(Played(ring, 100), Bytes(100, 128));
  ASSERT_TRUE(ring.Write(Bytes(500, 7).data(), 500));
  EXPECT_EQ(Played(ring, 500), Bytes(500, 7));
}

// A writer that overtakes the cursor loses the oldest unplayed bytes, never the newest.
TEST(SoundRing, OverrunKeepsTheNewestRingOfSound) {
  zq::SoundRing ring(4000);
  ring.Start();
  ASSERT_TRUE(ring.Write(Bytes(3000, 1).data(), 3000));
  ASSERT_TRUE(ring.Write(Bytes(3000, 2).data(), 3000));
  EXPECT_EQ(ring.Queued(), 4000);
  std::vector<uint8_t> all = Played(ring, 5000);
  EXPECT_EQ(std::vector<uint8_t>(all.begin(), all.begin() + 1000), Bytes(1000, 1));
  EXPECT_EQ(std::vector<uint8_t>(all.begin() + 1000, all.begin() + 4000), Bytes(3000, 2));
  EXPECT_EQ(std::vector<uint8_t>(all.begin() + 4000, all.end()), Bytes(1000, 0));
}

// Sound written into a ring with nothing left to play is heard a lead after
// the write, whenever the card takes next: the silence before it is what is
// left of the lead at that take. Sound written while some is left to play
// follows it at once.
TEST(SoundRing, SoundThatStartsARingIsHeardALeadAfterItWasWritten) {
  constexpr int kRate = 16000, kLead = 88 * 16;  // 16 bytes a ms, 88 ms
  auto silenceBefore = [](const std::vector<uint8_t>& out, uint8_t sound) {
    return int(std::find(out.begin(), out.end(), sound) - out.begin());
  };
  for (const bool late : {false, true}) {
    SCOPED_TRACE(late ? "the card takes after the lead has passed" : "the card takes at once");
    zq::SoundRing ring(8000);
    ring.SetStartLead(kLead, kRate, 2);
    ring.Start();
    const auto written = std::chrono::steady_clock::now();
    ASSERT_TRUE(ring.Write(Bytes(640, 1).data(), 640));
    EXPECT_EQ(ring.Queued(), kLead + 640);
    ASSERT_TRUE(ring.Write(Bytes(640, 2).data(), 640));  // follows at once: no lead of its own
    if (late) std::this_thread::sleep_until(written + std::chrono::milliseconds(88));
    const std::vector<uint8_t> out = Played(ring, 4000);
    const int silence = silenceBefore(out, 1);
    const auto passed = std::chrono::steady_clock::now() - written;
    const int passedBytes = int(std::chrono::duration_cast<std::chrono::microseconds>(passed).count() * 16 / 1000);
    EXPECT_EQ(silence % 2, 0);
    EXPECT_LE(silence, late ? 0 : kLead);
    EXPECT_GE(silence, kLead - passedBytes - 2) << "what is left of the lead";
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + silence, out.begin() + silence + 640), Bytes(640, 1));
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + silence + 640, out.begin() + silence + 1280), Bytes(640, 2));
    // Run dry, the next sound starts with a lead again; a rewound ring does too.
    ASSERT_TRUE(ring.Write(Bytes(640, 3).data(), 640));
    EXPECT_EQ(ring.Queued(), kLead + 640);
    ring.Rewind();
    ASSERT_TRUE(ring.Write(Bytes(640, 4).data(), 640));
    EXPECT_EQ(ring.Queued(), kLead + 640);
  }
  zq::SoundRing plain(8000);  // no lead: written as it is
  plain.Start();
  ASSERT_TRUE(plain.Write(Bytes(640, 1).data(), 640));
  EXPECT_EQ(plain.Queued(), 640);
}

}  // namespace
