// Recordings of the control's recorder played into a window through the
// exports, as a host does, each picture carrying its number: at normal speed
// they show at the rate they were recorded, muted, with their sound heard and
// without a sound track; a damaged chunk costs only the pictures up to the
// next key picture, and the file plays on to its end.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/media_info.h"
#include "korvane/Korvane.h"
#include "platform/surface.h"
#include "tests/common/disk_audio.h"
#include "tests/common/media_records.h"
#include "tests/common/numbered_recording.h"
#include "tests/common/wait_for.h"

namespace {

using namespace zq_test;

class KorvaneFilePace : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/korvane_pace_XXXXXX";
    folder_ = mkdtemp(dir);
    ASSERT_EQ(IP_KVW_Init(), 0);
  }
  void TearDown() override {
    IP_KVW_ReleaseAll();
    std::filesystem::remove_all(folder_);
  }

  struct Played {
    std::vector<int> shown;
    std::vector<double> gapsMs;  // between pictures shown one after the other
    double spanMs = 0;           // from the first picture shown to the last
    bool ended = false;
  };
  // Plays the file on a port of its own into a window of its own to its end.
  // liveFirst: the port showed a live stream in play mode 0 before.
  Played Play(long port, const std::string& path, bool soundOn, bool liveFirst = false) {
    auto surface = std::make_shared<IndexSurface>();
    const HWND window = zq::RegisterSurface(surface);
    std::atomic<bool> ended{false};
    Played p;
    if (liveFirst) {
      VIDEO_MEDIA_INFO live = VideoRecord("H264", kIndexWidth, kIndexHeight);
      EXPECT_EQ(IP_KVW_OpenStream(port, 0, reinterpret_cast<unsigned char*>(&live), sizeof live, 0, 0), 0);
      EXPECT_EQ(IP_KVW_SetPlayMode(port, 0), 0);
    }
    EXPECT_EQ(IP_KVW_PlayLocFile(port, window, path.c_str(), 0), 0);  // the sound off
    if (liveFirst) {
      EXPECT_EQ(IP_KVW_GetPlayMode(port), 0);  // the file start keeps it
    }
    EXPECT_EQ(IP_KVW_SetStatusEventCallBack(
                  port,
                  [](long, long event, char*, void* user) -> long {
                    if (event == 2) static_cast<std::atomic<bool>*>(user)->store(true);
                    return 0;
                  },
                  &ended),
              0);
    if (soundOn) {
      EXPECT_EQ(IP_KVW_PlaySound(port), 0);
    }
    p.ended = WaitFor([&] { return ended.load(); }, 60000);
    p.shown = surface->Shown();
    const auto at = surface->ShownAt();
    if (at.size() > 1) p.spanMs = std::chrono::duration<double, std::milli>(at.back() - at.front()).count();
    for (size_t i = 1; i < at.size(); ++i)
      p.gapsMs.push_back(std::chrono::duration<double, std::milli>(at[i] - at[i - 1]).count());
    EXPECT_EQ(IP_KVW_StopPlayLocFile(port), 0);
    zq::UnregisterSurface(window);
    return p;
  }

  // Each case on a port of its own from firstPort + 1 on.
  void ExpectEveryCaseAtItsRate(long firstPort, bool liveFirst) {
    constexpr int kFrames = 3 * kNumberedRate;
    const std::string withSound = folder_ + "/clip-av.avi", without = folder_ + "/clip-vv.avi";
    ASSERT_TRUE(RecordNumbered(withSound, kFrames, true));
    ASSERT_TRUE(RecordNumbered(without, kFrames, false));
    long port = firstPort;
    for (const PaceCase& c : PaceCases()) {
      SCOPED_TRACE(c.name);
      const Played p = Play(++port, c.soundTrack ? withSound : without, c.soundOn, liveFirst);
      EXPECT_TRUE(p.ended);
      EXPECT_EQ(NumbersText(p.shown), NumbersText(Numbers(0, kFrames)));
      EXPECT_GE(p.spanMs, LeastSpanMs(kFrames));
    }
  }

  std::string folder_;
};

TEST_F(KorvaneFilePace, ShownAtTheRecordingsRateMutedHeardOrWithoutSound) { ExpectEveryCaseAtItsRate(30, false); }

// A port a host set to show a live view as it is decoded (play mode 0) plays
// a recording at the recording's rate all the same.
TEST_F(KorvaneFilePace, ARecordingKeepsItsRateOnAPortInPlayModeZero) { ExpectEveryCaseAtItsRate(50, true); }

// A recording of 20 s heard on a card a little slow or fast (SDL's disk
// driver taking longer or shorter than its chunk's 64 ms): every picture is
// shown, in order, evenly, at about the rate the card plays.
TEST_F(KorvaneFilePace, HeardOnACardALittleSlowOrFastEveryPictureEvenly) {
  constexpr int kFrames = 20 * kNumberedRate;
  const std::string path = folder_ + "/long-av.avi";
  ASSERT_TRUE(RecordNumbered(path, kFrames, true));
  long port = 50;
  for (int chunkMs : {65, 63}) {
    SCOPED_TRACE(chunkMs);
    DiskAudio card(chunkMs);
    Played p = Play(++port, path, true);
    EXPECT_TRUE(p.ended);
    EXPECT_EQ(NumbersText(p.shown), NumbersText(Numbers(0, kFrames)));
    ASSERT_GT(p.gapsMs.size(), 100u);
    std::sort(p.gapsMs.begin(), p.gapsMs.end());
    auto at = [&](double share) { return p.gapsMs[size_t(double(p.gapsMs.size() - 1) * share)]; };
    const std::string spread = "gaps: tenth " + std::to_string(at(0.1)) + ", median " + std::to_string(at(0.5)) +
                               ", ninth tenth " + std::to_string(at(0.9)) + ", most " +
                               std::to_string(p.gapsMs.back()) + " ms";
    RecordProperty("spread" + std::to_string(chunkMs), spread);
    EXPECT_GT(at(0.5), 40 * 0.96) << spread;
    EXPECT_LT(at(0.5), 40 * 1.15) << spread;
    EXPECT_GT(at(0.1), 40 * 0.6) << spread;
    EXPECT_LT(at(0.9), 40 * 1.5) << spread;
  }
}

// A damaged chunk in the middle of a recording with sound: the pictures up to
// the next key picture are lost, the rest plays to the end.
TEST_F(KorvaneFilePace, ADamagedChunkCostsThePicturesUpToTheNextKeyPicture) {
  const std::string good = folder_ + "/good-av.avi";
  ASSERT_TRUE(RecordNumbered(good, kDamagedFrames, true));
  std::ifstream in(good, std::ios::binary);
  const std::vector<uint8_t> whole{std::istreambuf_iterator<char>(in), {}};
  long port = 40;
  for (const DamageCase& c : DamageCases()) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = whole;
    ASSERT_TRUE(DamageVideoChunk(bytes, kDamagedPicture, c.damage, kDamageSpan));
    const std::string bad = folder_ + "/bad-" + std::to_string(port) + "-av.avi";
    std::ofstream(bad, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    const Played p = Play(++port, bad, true);
    EXPECT_TRUE(p.ended);
    EXPECT_EQ(NumbersText(p.shown), NumbersText(ShownPastTheDamage()));
  }
}

}  // namespace
