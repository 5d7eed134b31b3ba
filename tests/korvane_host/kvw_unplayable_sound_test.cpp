// Sound descriptions no output could play (a camera without sound describes
// its sound with zeros; damaged records carry absurd numbers; an output plays
// only 8- or 16-bit samples in 1 to 8 channels): the stream
// player and the audio stream player refuse them as bad values, the host
// goes on, the sound that plays stays as it was, and a good description
// given afterwards plays.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/media_info.h"
#include "korvane/Korvane.h"
#include "tests/common/at_scope_end.h"
#include "tests/common/base64_text.h"
#include "tests/common/media_records.h"
#include "tests/common/wait_for.h"

namespace {

constexpr int kBadValue = -999967;

struct Description {
  const char* what;
  std::vector<uint8_t> bytes;
};

std::vector<uint8_t> Bytes(const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  return std::vector<uint8_t>(b, b + n);
}

std::vector<uint8_t> Record(int rate, int bits, int channels) {
  const AUDIO_MEDIA_INFO info = zq_test::AudioRecord("PCMU", rate, bits, channels);
  return Bytes(&info, sizeof info);
}

// The 44-byte in-band header: tag, length, codec name, then the numbers.
std::vector<uint8_t> Inband(const char* codec, int32_t rate, int32_t bits, int32_t channels) {
  std::vector<uint8_t> h(44, 0);
  std::memcpy(h.data(), "axoq", 4);
  h[4] = 44;
  std::memcpy(h.data() + 8, codec, std::strlen(codec));
  std::memcpy(h.data() + 24, &rate, 4);
  std::memcpy(h.data() + 28, &bits, 4);
  std::memcpy(h.data() + 32, &channels, 4);
  return h;
}

// The older 56-byte record as the 76 characters of base64 hosts give.
std::vector<uint8_t> OlderRecordText(int32_t rate, int32_t bits, int32_t channels) {
  std::vector<uint8_t> rec(56, 0);
  std::memcpy(rec.data() + 4, "G711", 4);
  std::memcpy(rec.data() + 36, &rate, 4);
  std::memcpy(rec.data() + 40, &bits, 4);
  std::memcpy(rec.data() + 44, &channels, 4);
  const std::string text = zq_test::Base64Text(rec, true);
  return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<Description> Unplayable() {
  const AUDIO_MEDIA_INFO zeroed{};
  return {
      {"a zeroed AUDIO_MEDIA_INFO", Bytes(&zeroed, sizeof zeroed)},
      {"an all-zero 44-byte in-band header", std::vector<uint8_t>(44, 0)},
      {"an in-band header naming PCMU with no numbers", Inband("PCMU", 0, 0, 0)},
      {"no channels", Record(8000, 16, 0)},
      {"a negative rate", Record(-8000, 16, 1)},
      {"bits x channels beyond an int", Record(8000, INT_MAX, INT_MAX)},
      {"a sample frame beyond 16 bits", Record(8000, 16, 40000)},
      {"a byte rate beyond 32 bits", Record(INT_MAX, 16, 2)},
      {"an older record whose rate x channels is beyond an int", OlderRecordText(INT_MAX, 16, 2)},
      {"4-bit samples", Record(8000, 4, 1)},
      {"12-bit samples", Record(8000, 12, 1)},
      {"24-bit samples", Record(8000, 24, 1)},
      {"32-bit samples", Record(8000, 32, 1)},
      {"nine channels", Record(8000, 16, 9)},
      {"an in-band header with 24-bit samples", Inband("PCMU", 8000, 24, 1)},
      {"an older record with 32-bit samples", OlderRecordText(8000, 32, 1)},
  };
}

int OpenSound(long port, std::vector<uint8_t> bytes) {
  return IP_KVW_OpenStream(port, 0, bytes.data(), bytes.size(), 1, 0);
}

// Counts a port's sound blocks and keeps the description's fifth word, which
// comes back with each.
struct SoundSeen {
  std::atomic<int> blocks{0};
  std::atomic<int> lastFifth{0};
  static int OnBlock(LONG, char*, LONG, FRAME_INFO* info, void* user, LONG) {
    auto* self = static_cast<SoundSeen*>(user);
    if (info->nType != 0) return 0;
    self->lastFifth = info->nFrameRate;
    ++self->blocks;
    return 0;
  }
};

std::vector<uint8_t> Good(int fifth) {
  AUDIO_MEDIA_INFO info = zq_test::AudioRecord("PCMU", 8000, 16, 1);
  info.nEncodeBits = fifth;
  return Bytes(&info, sizeof info);
}

// Gives the port sound, a block a millisecond, until cond holds (20 s at most).
bool FeedUntil(long port, const std::function<bool()>& cond) {
  std::vector<unsigned char> block(320, 0x55);
  for (int i = 0; i < 20000; ++i) {
    if (cond()) return true;
    IP_KVW_InputAudioData(port, block.data(), block.size(), 0);
    zq_test::SleepMs(1);
  }
  return cond();
}

TEST(KorvaneUnplayableSound, RefusedAtTheOpenAndAGoodDescriptionPlaysAfterwards) {
  const std::vector<Description> bad = Unplayable();
  ASSERT_EQ(IP_KVW_Init(), 0);
  // A port that plays while the others are refused: a refusal leaves its sound as it was.
  constexpr long kPlaying = 80;
  SoundSeen playing;
  const zq_test::AtScopeEnd release([] { IP_KVW_ReleaseAll(); });
  ASSERT_EQ(OpenSound(kPlaying, Good(8)), 0);
  ASSERT_EQ(IP_KVW_SetDecCallBack(kPlaying, &SoundSeen::OnBlock, &playing), 0);
  ASSERT_EQ(IP_KVW_Play(kPlaying, 0), 0);
  ASSERT_TRUE(FeedUntil(kPlaying, [&] { return playing.blocks.load() > 0; }));
  long fresh = 90;
  for (const Description& d : bad) {
    SCOPED_TRACE(d.what);
    // The first description a port is given: no decoder thread may start on it.
    EXPECT_EQ(OpenSound(++fresh, d.bytes), kBadValue);
    EXPECT_EQ(OpenSound(kPlaying, d.bytes), kBadValue);
    const int before = playing.blocks.load();
    EXPECT_TRUE(FeedUntil(kPlaying, [&] { return playing.blocks.load() >= before + 5; }));
    EXPECT_EQ(playing.lastFifth.load(), 8);
  }
  // Each port that was refused first plays a good description given afterwards.
  for (long port = 91; port <= fresh; ++port) {
    SCOPED_TRACE(port);
    SoundSeen seen;
    const zq_test::AtScopeEnd end([port] { IP_KVW_DeleteStream(port); });
    ASSERT_EQ(IP_KVW_SetDecCallBack(port, &SoundSeen::OnBlock, &seen), 0);
    ASSERT_EQ(IP_KVW_Play(port, 0), 0);
    ASSERT_EQ(OpenSound(port, Good(16)), 0);
    EXPECT_TRUE(FeedUntil(port, [&] { return seen.blocks.load() >= 5; }));
    EXPECT_EQ(seen.lastFifth.load(), 16);
    EXPECT_EQ(IP_KVW_DeleteStream(port), 0);
  }
  EXPECT_EQ(IP_KVW_DeleteStream(kPlaying), 0);
  IP_KVW_ReleaseAll();
}

TEST(KorvaneUnplayableSound, AudioStreamPlayerRefusesAFormatNoOutputTakes) {
  const struct {
    const char* what;
    int rate, bits, channels;
  } bad[] = {
      {"all zero", 0, 0, 0},
      {"no channels", 8000, 16, 0},
      {"a negative rate", -1, 16, 1},
      {"bits x channels beyond an int", 8000, INT_MAX, INT_MAX},
      {"a byte rate beyond 32 bits", INT_MAX, 16, 2},
      {"4-bit samples", 8000, 4, 1},
      {"12-bit samples", 8000, 12, 1},
      {"24-bit samples", 8000, 24, 1},
      {"32-bit samples", 8000, 32, 1},
      {"nine channels", 8000, 16, 9},
  };
  ASSERT_EQ(IP_KVW_Init(), 0);
  for (const auto& b : bad) {
    SCOPED_TRACE(b.what);
    long port = 123;
    EXPECT_EQ(IP_KVW_CreateAuidoStreamPlayer(&port, 0, b.rate, b.bits, b.channels), kBadValue);
    EXPECT_EQ(port, 0);
  }
  long port = 0;
  ASSERT_EQ(IP_KVW_CreateAuidoStreamPlayer(&port, 0, 8000, 16, 1), 0);
  std::vector<char> block(320, 0x55);
  for (int i = 0; i < 30; ++i) EXPECT_EQ(IP_KVW_InputAuidoStreamPlayer(port, block.data(), int(block.size())), 0);
  // Played through: nothing is left waiting.
  EXPECT_TRUE(zq_test::WaitFor(
      [&] {
        long count = -1;
        return IP_KVW_GetBufferCount(port, &count) == 0 && count == 0;
      },
      20000));
  EXPECT_EQ(IP_KVW_DestroyAuidoStreamPlayer(port), 0);
  IP_KVW_ReleaseAll();
}

}  // namespace
