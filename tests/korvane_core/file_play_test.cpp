// The AVI file thread against a recording sink: normal and faster play, single
// steps, seeks, commands and their refusals, and the end of the file.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "avi_fixture.h"
#include "korvane/play_file.h"
#include "platform/clock.h"
#include "tests/common/wait_for.h"

namespace korvane::test {
namespace {

class RecordingSink : public CStreamDataOutput {
 public:
  int InputVideoFrame(const uint8_t* data, int len, int isKey, double) override {
    {
      std::lock_guard<std::mutex> g(m);
      if (refuseNext > 0) {
        --refuseNext;
        return -999974;
      }
      if (len == 17) {  // the 17-byte configuration comes first and is not counted
        ++configs;
        return 0;
      }
      frames.push_back(data[5 + (len > 20 ? 18 : 0)]);
      keys.push_back(isKey);
      times.push_back(zq::GetTickCount64());
    }
    if (holdFirst.exchange(false)) {
      held = true;
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
  }
  int InputAudioFrame(const uint8_t*, int, double) override {
    ++audio;
    return 0;
  }
  int GetVideoFrameCount() override { return 0; }
  int IsVideoBufferFull() override { return 0; }
  // Between two and three eighths of a second of 8 kHz 16-bit sound: the pace is not adjusted.
  int GetAudioPending() override { return 5000; }
  int OnFileEvent(int event, const char*) override {
    std::lock_guard<std::mutex> g(m);
    events.push_back(event);
    return 0;
  }
  std::vector<int> Events() {
    std::lock_guard<std::mutex> g(m);
    return events;
  }
  std::vector<int> Frames() {
    std::lock_guard<std::mutex> g(m);
    return frames;
  }
  // From the first frame to the last, on the clock the file's thread paces by.
  double SpanMs() {
    std::lock_guard<std::mutex> g(m);
    return times.size() < 2 ? 0 : static_cast<double>(times.back() - times.front());
  }
  std::mutex m;
  std::vector<int> frames, keys;
  std::vector<uint64_t> times;
  std::vector<int> events;
  std::atomic<int> audio{0}, configs{0}, refuseNext{0};
  // The first frame is held until released: a command can come before the next.
  std::atomic<bool> holdFirst{false}, held{false}, release{false};
};

// Time of the file's thread alone: its sleeps move the clock at once, so its
// pace is measured in its own milliseconds, however loaded the machine is.
// Sleeps of the test's thread take a real millisecond and move nothing.
class FileThreadClock : public zq::ClockSource {
 public:
  FileThreadClock() { zq::SetClockSourceForTest(this); }
  ~FileThreadClock() override { zq::SetClockSourceForTest(nullptr); }
  uint64_t NowMs() override { return now_; }
  void SleepMs(uint32_t ms) override {
    if (std::this_thread::get_id() == test_thread_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return;
    }
    now_ += ms;
    std::this_thread::yield();
  }

 private:
  const std::thread::id test_thread_ = std::this_thread::get_id();
  std::atomic<uint64_t> now_{1000000};
};

class FilePlay : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/korvane_play_XXXXXX";
    folder_ = mkdtemp(dir);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::string Save(const std::vector<uint8_t>& bytes) {
    const std::string path = folder_ + "/rec-av.avi";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    return path;
  }
  std::string folder_;
};

std::vector<int> Range(int from, int to) {
  std::vector<int> v;
  for (int i = from; i < to; ++i) v.push_back(i);
  return v;
}

TEST_F(FilePlay, NormalAndFasterPlayToTheEnd) {
  AviSpec spec;
  spec.audio = true;
  const std::string path = Save(WriteAvi(spec, H264RecordChunks(25, 5, true)));
  FileThreadClock clock;
  double normalMs = 0;
  for (int speed : {1, 8}) {
    SCOPED_TRACE(speed);
    RecordingSink sink;
    sink.holdFirst = speed > 1;
    CPlayAviFileThread file(&sink);
    EXPECT_EQ(file.ControlPlay(FILE_PLAY, 1), FILE_ERR_NO_THREAD);  // not started
    ASSERT_EQ(file.OpenFile(path.c_str()), 0);
    long postedWindow = 0, postedMessage = 0;
    file.SetFileEndMsgWnd(7, 0x500, [&](long w, long m) {
      postedWindow = w;
      postedMessage = m;
    });
    ASSERT_EQ(file.Start(0), 0);
    if (speed > 1) {
      ASSERT_TRUE(zq_test::WaitFor([&] { return sink.held.load(); }, 20000));  // playing has begun
      ASSERT_EQ(file.ControlPlay(FILE_FAST_NO_JUMP, speed), 0);
      sink.release = true;
    }
    ASSERT_TRUE(zq_test::WaitFor([&] { return !sink.Events().empty(); }, 20000));
    file.Kill(-1);
    EXPECT_EQ(sink.Frames(), Range(0, 25));
    EXPECT_EQ(sink.Events(), std::vector<int>{2});
    EXPECT_EQ(sink.configs.load(), 1);
    EXPECT_EQ(postedWindow, 7);
    EXPECT_EQ(postedMessage, 0x500);
    if (speed == 1) {
      normalMs = sink.SpanMs();
      EXPECT_GE(normalMs, 24 * 36 * 0.8);  // 900 / 25 ms a frame
      EXPECT_EQ(sink.audio.load(), 25);  // sound goes along at normal speed only
    } else {
      EXPECT_LT(sink.SpanMs(), normalMs / 2);
    }
  }
}

TEST_F(FilePlay, StepsSeeksPauseAndCommands) {
  // 4 s, a key frame every second.
  const std::string path = Save(WriteAvi(AviSpec{}, H264RecordChunks(100, 25, false)));
  RecordingSink sink;
  CPlayAviFileThread file(&sink);
  ASSERT_EQ(file.OpenFile(path.c_str()), 0);
  ASSERT_EQ(file.Start(0), 0);
  EXPECT_EQ(file.OpenFile(path.c_str()), FILE_ERR_RUNNING);
  ASSERT_EQ(file.ControlPlay(FILE_STEP, 0), 0);  // hold still
  zq_test::SleepMs(100);
  const size_t before = sink.Frames().size();
  // Three single steps, then nothing more.
  sink.refuseNext = 1;  // a refused frame is offered again
  ASSERT_EQ(file.ControlPlay(FILE_STEP, 3), 0);
  ASSERT_TRUE(zq_test::WaitFor([&] { return sink.Frames().size() == before + 3; }));
  zq_test::SleepMs(200);
  EXPECT_EQ(sink.Frames().size(), before + 3);
  EXPECT_EQ(file.CommandParam(), 0);
  // A seek lands on the key frame of that second.
  ASSERT_EQ(file.ControlPlay(FILE_SEEK, 2), 0);
  ASSERT_EQ(file.ControlPlay(FILE_STEP, 1), 0);
  ASSERT_TRUE(zq_test::WaitFor([&] { return sink.Frames().size() == before + 4; }));
  // The frame in hand when the seek came goes first; the next is the key frame of second 2.
  ASSERT_EQ(file.ControlPlay(FILE_STEP, 1), 0);
  ASSERT_TRUE(zq_test::WaitFor([&] { return sink.Frames().size() == before + 5; }));
  EXPECT_EQ(sink.Frames().back(), 50);
  EXPECT_EQ(file.SeekTo(4), -1);  // not below the duration
  int seconds = -1;
  EXPECT_EQ(file.GetFileTime(&seconds), 0);
  EXPECT_EQ(seconds, 4);
  EXPECT_EQ(file.GetPlayTime(&seconds), 0);
  EXPECT_GE(seconds, 1);
  struct Case {
    int command, param, want;
  };
  for (Case c : {Case{FILE_FAST, 3, FILE_ERR_PARAM}, Case{FILE_FAST, 2, 0}, Case{9, 0, FILE_ERR_COMMAND},
                 Case{FILE_SLOW, 32, 0}, Case{FILE_PAUSE, 0, 0}})
    EXPECT_EQ(file.ControlPlay(c.command, c.param), c.want) << c.command << "," << c.param;
  EXPECT_EQ(file.Command(), FILE_PAUSE);
  // Stopping the thread still reports the end.
  file.Kill(-1);
  EXPECT_EQ(sink.Events(), std::vector<int>{2});
  EXPECT_EQ(file.GetPlayTime(&seconds), FILE_ERR_NOT_RUNNING);
}

TEST_F(FilePlay, ADamagedChunkCostsThePicturesUpToTheNextKeyFrame) {
  std::vector<uint8_t> bytes = WriteAvi(AviSpec{}, H264RecordChunks(10, 5, false));
  // The third chunk's length reaches past the file (the index still reads well):
  // the thread goes on at the next key frame, never reading the same place again.
  Put32(bytes, 5672 + (8 + 27) + (8 + 9) + 4, 0xFFFF);
  RecordingSink sink;
  CPlayAviFileThread file(&sink);
  EXPECT_EQ(file.OpenFile((folder_ + "/none.avi").c_str()), FILE_ERR_OPEN);
  ASSERT_EQ(file.OpenFile(Save(bytes).c_str()), 0);
  ASSERT_EQ(file.Start(0), 0);
  ASSERT_TRUE(zq_test::WaitFor([&] { return !sink.Events().empty(); }, 10000));
  file.Kill(-1);
  EXPECT_EQ(sink.Events(), std::vector<int>{2});
  std::vector<int> want = Range(0, 2);
  for (int i : Range(5, 10)) want.push_back(i);
  EXPECT_EQ(sink.Frames(), want);
}

// Sound headers whose rate x bits x channels does not fit an int (or gives
// nothing) still play every frame and the sound to the end.
TEST_F(FilePlay, SoundHeadersOutOfRangePlayToTheEnd) {
  const struct {
    int sampleRate, channels;
  } cases[] = {{2000000000, 4}, {-8000, 1}, {8000, 0}, {0x7FFFFFFF, 0xFFFF}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.sampleRate << " Hz x " << c.channels);
    AviSpec spec;
    spec.audio = true;
    spec.sampleRate = c.sampleRate;
    spec.channels = c.channels;
    RecordingSink sink;
    CPlayAviFileThread file(&sink);
    ASSERT_EQ(file.OpenFile(Save(WriteAvi(spec, H264RecordChunks(10, 5, true))).c_str()), 0);
    ASSERT_EQ(file.Start(0), 0);
    ASSERT_TRUE(zq_test::WaitFor([&] { return !sink.Events().empty(); }, 20000));
    file.Kill(-1);
    EXPECT_EQ(sink.Frames(), Range(0, 10));
    EXPECT_EQ(sink.audio.load(), 10);
  }
}

}  // namespace
}  // namespace korvane::test
