// Local recording playback driven pass by pass with a simulated clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>
#include <tuple>

#include "silvang/read_file_thread.h"
#include "tests/common/damaged_recording.h"
#include "tests/common/wait_for.h"
#include "tests/silvang/avi_fixture.h"

using namespace silvang;
using namespace silvang_test;

namespace {

struct Host : IFilePlayerHost {
  void InputVideoStream(const uint8_t* data, int length, int, uint32_t) override {
    frames.push_back(FrameNumber(data, length, H264Config().size()));
  }
  void InputAudioStream(const uint8_t*, int, uint32_t) override {
    ++sounds;
    if (!hearing) return;
    Drain();
    queued += 80;
    maxQueued = std::max(maxQueued, queued);
  }
  // A sound output that plays while hearing, on the test's clock: each sound
  // chunk of the fixture's recordings lasts two pictures (80 ms at 25 a second).
  int SoundAheadMs() override {
    Drain();
    return hearing && queued > 0 ? queued : -1;
  }
  void Drain() {
    if (!clock) return;
    const int played = int(*clock - drained);
    drained = *clock;
    if (queued > 0 && played > queued) ++dry;
    queued = std::max(0, queued - played);
  }
  int VideoQueueDepth() override { return 0; }
  void SetPlayMode(int m) override { mode = m; }
  void SetPlayState(int s) override { state = s; }
  bool AudioIsOn() override { return false; }
  void SetAudioOn(bool on) override { sound = on ? 1 : 0; }
  void PlayFile(const char* path) override { replayed = path; }
  void PostEvent(int code, const char*) override { events.push_back(code); }
  std::vector<int> frames, events;
  int sounds = 0, mode = 0, state = 2, sound = 1;
  std::string replayed;
  bool hearing = false;
  const uint32_t* clock = nullptr;
  uint32_t drained = 0;
  int queued = 0, maxQueued = 0, dry = 0;  // ms of sound; times the output ran dry
};

class FilePlayback : public ::testing::Test {
 protected:
  void Open(const ClipSpec& c) {
    path = dir.path + "/clip" + std::to_string(++files) + ".avi";
    ASSERT_TRUE(WriteClip(path, c));
    ASSERT_EQ(reader.Open(path.c_str()), 1);
    play = std::make_unique<ReadFileThread>(&host, &reader);
    play->SetPath(path);
    ASSERT_TRUE(play->Begin(now));
    host.frames.clear();
    play->Pass(now);  // takes the frame interval
  }
  // Runs ms simulated milliseconds, one pass a millisecond; false once the data ended.
  bool Run(uint32_t ms) {
    for (uint32_t end = now + ms; now < end;)
      if (!play->Pass(++now)) return false;
    return true;
  }

  TempFolder dir;
  int files = 0;
  std::string path;
  CMarvexAviFile reader;
  Host host;
  std::unique_ptr<ReadFileThread> play;
  uint32_t now = 100000;
};

// A playback whose thread outlived the control's stop is disowned: its last
// passes and its end send nothing and change nothing of the control (no
// ended mode, no stopping state, sound left on, no event).
TEST_F(FilePlayback, ADisownedPlaybackTouchesNothingOfTheControl) {
  ClipSpec s;
  s.seconds = 1;
  Open(s);
  ASSERT_TRUE(Run(100));
  play->Disown();
  host.frames.clear();
  host.events.clear();
  host.mode = 42;
  Run(2000);
  play->Finish();
  EXPECT_TRUE(host.frames.empty());
  EXPECT_TRUE(host.events.empty());
  EXPECT_EQ(std::make_tuple(host.mode, host.state, host.sound), std::make_tuple(42, 2, 1));
}

TEST_F(FilePlayback, FramesEvery900OverRateMilliseconds) {
  struct Case {
    int rate, perSecond;
  } cases[] = {{25, 27}, {10, 11}, {30, 33}};
  for (const Case& c : cases) {
    ClipSpec s;
    s.rate = c.rate;
    s.keyEvery = c.rate;
    Open(s);
    ASSERT_TRUE(Run(1000));
    EXPECT_NEAR(int(host.frames.size()), c.perSecond, 1) << c.rate;
    EXPECT_EQ(host.frames.front(), 0);
    EXPECT_EQ(host.frames.back(), int(host.frames.size()) - 1);  // in order, none skipped
  }
}

// While the file's sound is heard it sets the pace: sent no further ahead of
// what is heard than the lead (the output never holds more), never running
// dry, and the pictures go with it, none skipped.
TEST_F(FilePlayback, HeardSoundSetsThePaceOfNormalPlay) {
  struct Case {
    bool hearing;
    int pictures;  // sent in 10 s
  } cases[] = {{true, 250}, {false, 277}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hearing);
    ClipSpec s;
    s.seconds = 20;
    s.audio = true;
    host = Host{};
    host.hearing = c.hearing;
    host.clock = &now;
    host.drained = now;
    Open(s);
    ASSERT_TRUE(Run(10000));
    EXPECT_NEAR(int(host.frames.size()), c.pictures, 3);
    EXPECT_EQ(host.frames.back(), int(host.frames.size()) - 1);
    if (!c.hearing) continue;
    EXPECT_LE(host.maxQueued, ReadFileThread::kSoundLeadMs + 80);
    EXPECT_EQ(host.dry, 0);
  }
}

// A rewind goes back from where the file is to the key frame at or before it,
// also after the file's last key frame, where the reader has no second for the
// position: it stays a rewind.
TEST_F(FilePlayback, RewindGoesBackFromWhereTheFileIs) {
  struct Case {
    int at, key;
  } cases[] = {{13 * 25, 300}, {17 * 25, 400}, {18 * 25 + 20, 400}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    ClipSpec s;
    s.seconds = 19;
    s.keyEvery = 100;
    Open(s);
    while (host.frames.empty() || host.frames.back() < c.at) ASSERT_TRUE(Run(10));
    host.frames.clear();
    play->OnSlow();
    ASSERT_TRUE(Run(200));
    ASSERT_FALSE(host.frames.empty());
    EXPECT_EQ(host.frames.front(), c.key);
    EXPECT_EQ(host.mode, 7);
    EXPECT_EQ(play->CommandNow(), ReadFileThread::kRewind);
  }
}

TEST_F(FilePlayback, FastForwardLevelsJumpFurtherEachPress) {
  ClipSpec s;
  s.seconds = 400;  // the fastest level runs through more than a minute a second
  s.keyEvery = 25;
  Open(s);
  std::vector<std::string> texts;
  int reached = 0;
  for (int press = 0; press < 5; ++press) {
    play->OnFast();
    const int start = host.frames.empty() ? 0 : host.frames.back();
    ASSERT_TRUE(Run(1000));
    texts.push_back(play->SpeedText());
    const int moved = host.frames.back() - start;
    EXPECT_GT(moved, reached) << "level " << press;
    reached = moved;
    EXPECT_EQ(host.mode, 6);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"X2", "X4", "X8", "X16", "X32"}));
  play->OnFast();  // the sixth press: normal play again
  EXPECT_EQ(play->CommandNow(), ReadFileThread::kPlay);
  EXPECT_EQ(play->SpeedText(), "");
}

TEST_F(FilePlayback, PauseThenOneFramePerStep) {
  Open({});
  ASSERT_TRUE(Run(200));
  play->OnPause();
  ASSERT_TRUE(Run(100));
  const size_t paused = host.frames.size();
  ASSERT_TRUE(Run(500));
  EXPECT_EQ(host.frames.size(), paused);
  for (int press = 1; press <= 3; ++press) {
    play->OnStep();
    ASSERT_TRUE(Run(200));
    EXPECT_EQ(host.frames.size(), paused + size_t(press));
  }
  EXPECT_EQ(host.frames.back(), host.frames[paused - 1] + 3);
}

TEST_F(FilePlayback, RewindNearTheStartGoesToZeroAndPlays) {
  Open({});
  ASSERT_TRUE(Run(1500));  // into the second second
  play->OnSlow();
  ASSERT_TRUE(Run(1100));
  EXPECT_EQ(play->CommandNow(), ReadFileThread::kPlay);
  EXPECT_EQ(play->SpeedText(), "");
  EXPECT_NE(std::find(host.frames.begin(), host.frames.end(), 0), host.frames.end());
}

TEST_F(FilePlayback, EndCommandEndsAndPlayStartsTheFileAgain) {
  Open({});
  play->OnStep();  // not paused: jump to the end
  EXPECT_FALSE(Run(100));
  play->Finish();
  EXPECT_EQ(host.events.back(), 14);
  EXPECT_EQ(host.mode, 11);
  play->OnPlay();
  EXPECT_EQ(host.replayed, path);
}

TEST_F(FilePlayback, StepBackWhilePlayingRestarts) {
  Open({});
  play->OnFast();
  play->OnFast();
  ASSERT_TRUE(Run(1000));
  const size_t before = host.frames.size();
  play->OnStepBack();
  ASSERT_TRUE(Run(100));
  ASSERT_GT(host.frames.size(), before);
  EXPECT_EQ(host.frames[before], 0);
  EXPECT_EQ(play->CommandNow(), ReadFileThread::kPlay);
}

// A chunk as long as the recorder may write plays; one longer than it ever
// writes (damage) is passed over with the rest of its group of pictures, and
// either file plays on to its end (no chunk is read again).
TEST_F(FilePlayback, LongChunksPlayAndLongerOnesArePassedOver) {
  std::vector<int> all, withoutSecond;
  for (int n = 0; n < 75; ++n) {
    all.push_back(n);
    if (n < 25 || n >= 50) withoutSecond.push_back(n);
  }
  struct Case {
    const char* name;
    uint32_t grow;  // bytes added to the 600000-byte key frame 25
    const std::vector<int>& frames;
  } cases[] = {{"600000 bytes", 0, all}, {"past the bound", zq::kMarvexMaxChunk - 600000 + 4, withoutSecond}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ClipSpec c;
    c.seconds = 3;
    c.keyEvery = 25;
    c.bigFrame = 25;
    c.bigSize = 600000;
    path = dir.path + "/long" + std::to_string(++files) + ".avi";
    ASSERT_TRUE(WriteClip(path, c));
    if (k.grow) {
      ASSERT_TRUE(GrowVideoChunk(path, 25, k.grow));
    }
    ASSERT_EQ(reader.Open(path.c_str()), 1);
    play = std::make_unique<ReadFileThread>(&host, &reader);
    ASSERT_TRUE(play->Begin(now));
    host.frames.clear();
    play->Pass(now);
    EXPECT_FALSE(Run(20000));  // the end of the data
    EXPECT_EQ(host.frames, k.frames);
  }
}

// A recording whose first picture is damaged still plays, from its next key picture on.
TEST_F(FilePlayback, ADamagedFirstPicturePlaysFromTheNextKeyPicture) {
  ClipSpec c;
  c.seconds = 2;
  c.keyEvery = 10;
  c.audio = true;
  path = dir.path + "/first.avi";
  ASSERT_TRUE(WriteClip(path, c));
  std::vector<uint8_t> bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_TRUE(zq_test::DamageVideoChunk(bytes, 0, zq_test::Damage::kLengthPastTheLimit));
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
  ASSERT_EQ(reader.Open(path.c_str()), 1);
  play = std::make_unique<ReadFileThread>(&host, &reader);
  ASSERT_TRUE(play->Begin(now));
  EXPECT_EQ(host.frames, (std::vector<int>{10, 10}));  // the first picture there is, twice
  host.frames.clear();
  play->Pass(now);
  EXPECT_FALSE(Run(20000));
  std::vector<int> want;
  for (int n = 10; n < 50; ++n) want.push_back(n);
  EXPECT_EQ(host.frames, want);
}

// The playback on its own thread while the page clicks: restart and end move
// the reader there while seek clicks and step backs move it on the page's
// thread, each move under the reader's lock (a ThreadSanitizer build reports
// one that is not). Only atomics tell the test what the thread did, so that
// nothing but that lock orders the two threads' moves.
// A clip written to path and opened by the reader that a playback thread takes.
void WriteAndOpen(const std::string& path, const ClipSpec& c, CMarvexAviFile* reader) {
  ASSERT_TRUE(WriteClip(path, c));
  ASSERT_EQ(reader->Open(path.c_str()), 1);
}

struct ThreadHost : IFilePlayerHost {
  void InputVideoStream(const uint8_t*, int, int, uint32_t) override { ++frames; }
  void InputAudioStream(const uint8_t*, int, uint32_t) override {}
  int VideoQueueDepth() override { return 0; }
  void SetPlayMode(int m) override { mode = m; }
  void SetPlayState(int) override {}
  bool AudioIsOn() override { return false; }
  void SetAudioOn(bool) override {}
  void PlayFile(const char*) override {}
  void PostEvent(int code, const char*) override { lastEvent = code; }
  std::atomic<int> frames{0}, mode{0}, lastEvent{0};
};

TEST(FilePlaybackThread, RestartAndEndMoveTheReaderUnderItsLockWhileThePageSeeks) {
  TempFolder dir;
  ClipSpec c;  // long enough that it ends only when the page asks
  c.keyEvery = 25;
  const std::string path = dir.path + "/clip.avi";
  CMarvexAviFile reader;
  ASSERT_NO_FATAL_FAILURE(WriteAndOpen(path, c, &reader));
  ThreadHost host;
  ReadFileThread play(&host, &reader);
  ASSERT_EQ(play.Start(), 0);
  auto framesPast = [&](int n) { return [&host, n] { return host.frames > n; }; };
  ASSERT_TRUE(zq_test::WaitFor(framesPast(10), 20000));
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    play.OnStepBack();  // while playing: from the beginning, on the playback thread
    while (play.CommandNow() == ReadFileThread::kRestart) {
      play.OnSeek(2);
      std::this_thread::yield();
    }
    ASSERT_TRUE(zq_test::WaitFor(framesPast(host.frames + 3), 20000));
    play.OnPause();
    play.OnStepBack();  // while paused: one key frame back, on this thread
    ASSERT_TRUE(zq_test::WaitFor(framesPast(host.frames), 20000));
    play.OnPlay();
  }
  play.OnStep();  // while playing: to the end
  while (play.CommandNow() == ReadFileThread::kEnd) {
    play.OnSeek(1);
    std::this_thread::yield();
  }
  EXPECT_TRUE(zq_test::WaitFor([&] { return play.IsExit(); }, 20000));
  EXPECT_EQ(host.lastEvent, 14);  // the file ended
  EXPECT_EQ(host.mode, 11);
}

}  // namespace

namespace {

// A page that hears of the file's end while the playback thread is still on
// its way out: its event handler holds the thread inside its end (as a loaded
// machine may) until the page has pressed the bar's play.
struct EndingHost : ThreadHost {
  void PlayFile(const char* path) override { replayed = path; }
  void PostEvent(int code, const char* text) override {
    ThreadHost::PostEvent(code, text);
    if (code != 14) return;
    told = true;
    zq_test::WaitFor([this] { return released.load(); }, 20000);
  }
  std::atomic<bool> told{false}, released{false};
  std::string replayed;
};

TEST(FilePlaybackThread, PlayPressedAsTheEndIsToldStartsTheFileAgain) {
  TempFolder dir;
  ClipSpec c;
  c.seconds = 1;
  const std::string path = dir.path + "/clip.avi";
  CMarvexAviFile reader;
  ASSERT_NO_FATAL_FAILURE(WriteAndOpen(path, c, &reader));
  EndingHost host;
  ReadFileThread play(&host, &reader);
  play.SetPath(path);
  ASSERT_EQ(play.Start(), 0);
  play.OnStep();  // to the end
  const bool told = zq_test::WaitFor([&] { return host.told.load(); }, 20000);
  if (told) {
    EXPECT_TRUE(play.IsRunning());  // still inside its end
    EXPECT_EQ(host.mode, 11);
    play.OnPlay();
  }
  host.released = true;
  ASSERT_TRUE(told);
  EXPECT_TRUE(zq_test::WaitFor([&] { return play.IsExit(); }, 20000));
  EXPECT_EQ(host.replayed, path);
}

}  // namespace
