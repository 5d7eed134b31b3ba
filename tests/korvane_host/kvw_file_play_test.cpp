// Recordings written by Silvang's recorder played through the exports as a
// host does: every frame in order at normal and double speed, single steps
// and a seek land on their frames, the pictures reach the window, and the
// end of the file reaches the host's window as its message.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/decoded_picture.h"
#include "common/marvex_avi.h"
#include "korvane/Korvane.h"
#include "platform/surface.h"
#include "platform/window_message.h"
#include "silvang/record_task.h"
#include "tests/common/frame_compare.h"
#include "tests/common/recording_clips.h"
#include "tests/common/wait_for.h"
#include "tests/korvane_core/avi_fixture.h"
#include "tests/korvane_host/sharp_clip.h"
#include "tests/silvang/avi_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kW = 176, kH = 144, kFrames = 50;  // two seconds at 25 frames, a key frame a second
constexpr int kFast = 3, kStep = 5, kSeek = 6, kPlay = 1;
constexpr long kEndWindow = 77, kEndMessage = 0x4F1;

uint64_t LumaHash(const uint8_t* y, int stride, int width, int height) {
  uint64_t h = 1469598103934665603ull;
  for (int r = 0; r < height; ++r)
    for (int x = 0; x < width; ++x) h = (h ^ y[size_t(r) * stride + x]) * 1099511628211ull;
  return h;
}

// What the host sees: decoded pictures (as frame numbers), status events and posted messages.
struct Host {
  std::mutex m;
  std::map<uint64_t, int> numberOf;
  std::vector<int> frames;
  std::vector<Clock::time_point> times;
  std::vector<long> events;
  std::vector<std::pair<long, long>> posted;
  int soundBlocks = 0;

  std::vector<int> Frames() {
    std::lock_guard<std::mutex> g(m);
    return frames;
  }
  // Forgets what was seen (the frame numbers stay).
  void Clear() {
    std::lock_guard<std::mutex> g(m);
    frames.clear();
    times.clear();
    events.clear();
    posted.clear();
    soundBlocks = 0;
  }
  bool Posted() {
    std::lock_guard<std::mutex> g(m);
    return !posted.empty();
  }
  // The median time between two pictures, in ms.
  double MedianGapMs() {
    std::lock_guard<std::mutex> g(m);
    std::vector<double> gaps;
    for (size_t i = 1; i < times.size(); ++i)
      gaps.push_back(std::chrono::duration<double, std::milli>(times[i] - times[i - 1]).count());
    if (gaps.empty()) return 0;
    std::nth_element(gaps.begin(), gaps.begin() + long(gaps.size() / 2), gaps.end());
    return gaps[gaps.size() / 2];
  }
};

Host* g_host = nullptr;

int OnPicture(LONG, char* data, LONG length, FRAME_INFO* info, void* user, LONG) {
  Host* host = static_cast<Host*>(user);
  if (info->nType != 1) {
    std::lock_guard<std::mutex> g(host->m);
    ++host->soundBlocks;
    return 0;
  }
  DecodedPictureView v;
  if (!ParseDecodedPicture(data, length, info->nHeight, &v)) return 0;
  const uint64_t h = LumaHash(v.y, v.strideY, info->nWidth, info->nHeight);
  std::lock_guard<std::mutex> g(host->m);
  const auto it = host->numberOf.find(h);
  host->frames.push_back(it == host->numberOf.end() ? -1 : it->second);
  host->times.push_back(Clock::now());
  return 0;
}

long OnStatus(long, long event, char*, void* user) {
  Host* host = static_cast<Host*>(user);
  std::lock_guard<std::mutex> g(host->m);
  host->events.push_back(event);
  return 0;
}

bool OnPost(uint32_t window, UINT msg, WPARAM, LPARAM) {
  std::lock_guard<std::mutex> g(g_host->m);
  g_host->posted.emplace_back(long(window), long(msg));
  return true;
}

// A host that closes the port from inside one of that port's callbacks, once.
enum class Closer { kStopPlayLocFile, kCloseThenDelete, kReleaseAll, kPlayAgain };
struct Closing {
  std::atomic<long> port{0};
  long event = 2;  // the status event the host closes at
  Closer closer = Closer::kStopPlayLocFile;
  std::string path;
  std::atomic<int> calls{0};
  std::atomic<int> returned{0};  // the closing callback is done with the port (the host may use it again)
  std::mutex m;
  std::string text;  // the status callback's text, read after the close
};
std::atomic<Closing*> g_closing{nullptr};

// from: the port the callback was made for (0: the display-finish callback,
// which is not told). The case when this call closed its port, else null.
Closing* CloseFromCallback(long from) {
  Closing* closing = g_closing.load();
  if (!closing || (from != 0 && from != closing->port.load())) return nullptr;  // a late call of an earlier case
  Closing& c = *closing;
  if (c.calls++ != 0) return nullptr;
  const long port = c.port.load();
  switch (c.closer) {
    case Closer::kStopPlayLocFile:
      EXPECT_EQ(IP_KVW_StopPlayLocFile(port), 0);
      EXPECT_EQ(IP_KVW_StopPlayLocFile(port), -999989);  // twice: the port is gone
      break;
    case Closer::kCloseThenDelete:
      EXPECT_EQ(IP_KVW_CloseStream(port), 0);
      EXPECT_EQ(IP_KVW_DeleteStream(port), 0);
      break;
    case Closer::kReleaseAll:
      IP_KVW_ReleaseAll();
      break;
    case Closer::kPlayAgain:  // the next file from the end of this one
      EXPECT_EQ(IP_KVW_PlayLocFile(port, 0, c.path.c_str(), 0), 0);
      break;
  }
  return closing;
}

long CloseAtAnEvent(long port, long event, char* text, void* user) {
  Closing* c = static_cast<Closing*>(user);
  if (event != c->event || !CloseFromCallback(port)) return 0;
  {
    std::lock_guard<std::mutex> g(c->m);
    c->text = text;
  }
  ++c->returned;
  return 0;
}

int CloseAtAPicture(LONG port, char*, LONG, FRAME_INFO* info, void*, LONG) {
  if (info->nType != 1) return 0;
  if (Closing* c = CloseFromCallback(port)) ++c->returned;
  return 0;
}

std::atomic<long> g_finishValues[3];

long CloseOnDisplay(long a, long b, long c) {
  g_finishValues[0] = a;
  g_finishValues[1] = b;
  g_finishValues[2] = c;
  if (Closing* closing = CloseFromCallback(0)) ++closing->returned;
  return 0;
}

// A port closed by its callback while the host's own thread ends playback
// too: the callback tells the host it is about to close, gives the host's call
// a moment to be under way, then closes the port.
struct Race {
  std::atomic<long> port{0};
  std::atomic<int> entered{0};
  std::atomic<int> closed{0};
  std::atomic<int> result{1};  // of the callback's close
};
std::atomic<Race*> g_race{nullptr};

void CloseInRace(long from) {
  Race* race = g_race.load();
  if (!race || (from != 0 && from != race->port.load()) || race->entered.exchange(1) != 0) return;
  zq_test::SleepMs(20);
  race->result = IP_KVW_StopPlayLocFile(race->port.load());
  ++race->closed;
}

long RaceAtTheEnd(long port, long event, char*, void*) {
  if (event == 2) CloseInRace(port);
  return 0;
}

int RaceAtAPicture(LONG port, char*, LONG, FRAME_INFO* info, void*, LONG) {
  if (info->nType == 1) CloseInRace(port);
  return 0;
}

long RaceOnDisplay(long, long, long) {
  CloseInRace(0);
  return 0;
}

// The call on a thread of its own. One that never returns leaves the library
// stuck, so the test program ends there, saying so.
int ReturnsWithin(const std::function<int()>& call, const char* name) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  auto result = std::make_shared<std::atomic<int>>(0);
  std::thread t([=] {
    *result = call();
    *done = true;
  });
  if (!zq_test::WaitFor([&] { return done->load(); }, 60000)) {
    std::fprintf(stderr, "%s never returned while the port's callback closed the port\n", name);
    std::fflush(stderr);
    std::_Exit(1);
  }
  t.join();
  return result->load();
}

std::vector<int> Range(int from, int to) {
  std::vector<int> v;
  for (int i = from; i < to; ++i) v.push_back(i);
  return v;
}

// Frame numbers as text, so a failure shows every one of them.
std::string Text(const std::vector<int>& frames) {
  std::string s;
  for (int f : frames) s += std::to_string(f) + " ";
  return s;
}

class KorvaneFilePlay : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { sharp_ = new zq_test::SharpClip(zq_test::MakeSharpClip(kW, kH, kFrames)); }
  static void TearDownTestSuite() {
    delete sharp_;
    sharp_ = nullptr;
  }
  void SetUp() override {
    ASSERT_EQ(sharp_->ref.size(), size_t(kFrames));
    char dir[] = "/tmp/korvane_file_XXXXXX";
    folder_ = mkdtemp(dir);
    for (int i = 0; i < kFrames; ++i) {
      const zq_test::Picture& p = sharp_->ref[i];
      host_.numberOf[LumaHash(p.y.data(), p.width, p.width, p.height)] = i;
    }
    g_host = &host_;
    zq::SetWindowMessagePoster(&OnPost);
    ASSERT_EQ(IP_KVW_Init(), 0);
  }
  void TearDown() override {
    IP_KVW_ReleaseAll();
    if (window_) zq::UnregisterSurface(window_);
    zq::SetWindowMessagePoster(nullptr);
    g_host = nullptr;
    std::filesystem::remove_all(folder_);
  }

  // The clip as the recorder stores it, with a G.711 block behind every frame
  // when asked (an empty one behind frame emptySound).
  std::string Record(bool sound, const zq_test::Clip* clip = nullptr, int emptySound = -1) {
    RecordSpec spec;
    spec.sound = sound;
    spec.clip = clip;
    spec.emptySound = emptySound;
    return Record(spec);
  }
  struct RecordSpec {
    bool sound = false;
    const zq_test::Clip* clip = nullptr;
    int emptySound = -1;
    size_t from = 0;              // the first frame of the clip the recorder sees
    std::vector<uint8_t> config;  // what the decoder holds when the recording starts
    bool mpeg4 = false;
    std::string name;           // of the file in the folder; by the sound when empty
    bool unnamedSound = false;  // sound chunks in a file whose header names the video alone
    int badHeaderSound = -1;    // the frame whose sound chunk opens with an in-band header of a bad length
    int padFrame = -1;          // this frame padded with zero bytes (trailing zeros of the stream) to padTo
    size_t padTo = 0;
  };
  std::string Record(const RecordSpec& spec) {
    if (spec.unnamedSound) return WriteUnnamedSound(spec);
    const bool sound = spec.sound;
    const zq_test::Clip* clip = spec.clip ? spec.clip : &sharp_->clip;
    silvang::RECORD_TASK_PARAM p{};
    p.video_type = spec.mpeg4 ? 0 : 1;
    p.width = kW;
    p.height = kH;
    p.bitrate = 400000;
    p.framerate = 25;
    p.audio_enable = sound ? 1 : 0;
    p.samplerate = 8000;
    p.bitspersample = 16;
    p.channels = 1;
    p.duration = 3600;
    silvang::CRecordTask task(p);
    const std::string path = folder_ + "/" + (!spec.name.empty() ? spec.name : sound ? "clip-av.avi" : "clip-vv.avi");
    EXPECT_TRUE(task.SetStorageBase(path.c_str()));
    if (!spec.config.empty()) task.SetVolData(spec.config.data(), int(spec.config.size()));
    EXPECT_EQ(task.RecordBegin(), 0);
    const std::vector<uint8_t> block(320, 0x7F);
    std::vector<uint8_t> badHeader(320, 0);  // "axoq" and a header length of 0
    std::memcpy(badHeader.data(), "axoq", 4);
    for (size_t i = spec.from; i < clip->frames.size(); ++i) {
      const zq_test::EncodedFrame& f = clip->frames[i];
      std::vector<uint8_t> data = f.data;
      if (int(i) == spec.padFrame) data.resize(spec.padTo, 0);
      EXPECT_EQ(task.RecordOneVideoFrame(f.key ? 1 : 0, data.data(), int(data.size())), 0);
      if (sound) {
        const std::vector<uint8_t>& b = int(i) == spec.badHeaderSound ? badHeader : block;
        EXPECT_EQ(task.RecordOneAudioFrame(b.data(), int(i) == spec.emptySound ? 0 : int(b.size())), 0);
      }
    }
    EXPECT_EQ(task.RecordEnd(), 0);
    return path;
  }

  // The control's recorder writes no sound into a video-only file, but such
  // files exist: they are written here chunk by chunk.
  std::string WriteUnnamedSound(const RecordSpec& spec) {
    const zq_test::Clip* clip = spec.clip ? spec.clip : &sharp_->clip;
    korvane::test::AviSpec avi;
    avi.h264 = !spec.mpeg4;
    avi.width = kW;
    avi.height = kH;
    avi.bitRate = 400000;
    std::vector<korvane::test::AviChunk> chunks;
    for (size_t i = spec.from; i < clip->frames.size(); ++i) {
      chunks.push_back({true, clip->frames[i].key, clip->frames[i].data});
      chunks.push_back({false, true, std::vector<uint8_t>(320, 0x7F)});
    }
    const std::vector<uint8_t> bytes = korvane::test::WriteAvi(avi, chunks);
    const std::string path = folder_ + "/" + spec.name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (f) {
      EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
      std::fclose(f);
    }
    return path;
  }

  // Frames of `clip` are known by their numbers from now on (in place of the suite's clip).
  void Know(const std::vector<zq_test::Picture>& ref) {
    host_.numberOf.clear();
    for (size_t i = 0; i < ref.size(); ++i) host_.numberOf[LumaHash(ref[i].y.data(), kW, kW, kH)] = int(i);
  }

  // Opens the file on a new port whose pictures go to the host's decode callback.
  long Open(const std::string& path) {
    long port = 0;
    EXPECT_EQ(IP_KVW_OpenFile(&port, const_cast<char*>(path.c_str())), 0);
    EXPECT_EQ(IP_KVW_SetDecCallBack(port, OnPicture, &host_), 0);
    EXPECT_EQ(IP_KVW_SetStatusEventCallBack(port, OnStatus, &host_), 0);
    EXPECT_EQ(IP_KVW_SetFileEndMsgWnd(port, kEndWindow, kEndMessage), 0);
    return port;
  }

  // Waits until the window shows the clip's last picture.
  bool ShowsLastPicture() {
    const RECT whole{0, 0, kW, kH};
    const std::vector<uint8_t> last = zq_test::ScaledInto(sharp_->ref.back(), kW, kH, whole);
    return zq_test::WaitFor(
        [&] {
          int pw = 0, ph = 0;
          const std::vector<uint8_t> shown = surface_->Pixels(&pw, &ph);
          return pw == kW && ph == kH && zq_test::MeanDiff(shown, last, kW, whole) < 3.0;
        },
        20000);
  }

  // Plays the file into a window of the clip's size; the host hears of its end.
  void PlayIntoWindow(long port, const std::string& path) {
    if (!window_) window_ = zq::RegisterSurface(surface_);
    ASSERT_EQ(IP_KVW_PlayLocFile(port, window_, path.c_str(), 0), 0);
    ASSERT_EQ(IP_KVW_SetStatusEventCallBack(port, OnStatus, &host_), 0);
    ASSERT_EQ(IP_KVW_SetFileEndMsgWnd(port, kEndWindow, kEndMessage), 0);
  }

  void ExpectTheEnd() {
    ASSERT_TRUE(zq_test::WaitFor([&] { return host_.Posted(); }, 20000));
    std::lock_guard<std::mutex> g(host_.m);
    EXPECT_EQ(host_.posted, (std::vector<std::pair<long, long>>{{kEndWindow, kEndMessage}}));
    EXPECT_EQ(host_.events, std::vector<long>{2});
  }

  static zq_test::SharpClip* sharp_;
  std::string folder_;
  Host host_;
  std::shared_ptr<zq::MemorySurface> surface_ = std::make_shared<zq::MemorySurface>(kW, kH);
  HWND window_ = 0;
};

zq_test::SharpClip* KorvaneFilePlay::sharp_ = nullptr;

TEST_F(KorvaneFilePlay, NormalAndDoubleSpeedPlayEveryFrameInOrder) {
  const std::string path = Record(false);
  double normalGap = 0;
  for (int speed : {1, 2}) {
    SCOPED_TRACE(speed);
    host_.Clear();
    const long port = Open(path);
    int seconds = -1;
    ASSERT_EQ(IP_KVW_StartPlayFile(port, 0), 0);
    EXPECT_EQ(IP_KVW_GetFileTime(port, &seconds), 0);
    EXPECT_EQ(seconds, 2);
    if (speed == 2) {
      ASSERT_TRUE(zq_test::WaitFor([&] { return !host_.Frames().empty(); }, 20000));
      ASSERT_EQ(IP_KVW_ControlPlay(port, kFast, 2), 0);
    }
    ExpectTheEnd();
    EXPECT_EQ(Text(host_.Frames()), Text(Range(0, kFrames)));
    if (speed == 1) {
      normalGap = host_.MedianGapMs();
      EXPECT_GE(normalGap, 36 * 0.8);  // 900 / 25 ms a frame
    } else {
      EXPECT_LT(host_.MedianGapMs(), normalGap * 0.8);
    }
    EXPECT_EQ(IP_KVW_StopPlayLocFile(port), 0);
  }
}

TEST_F(KorvaneFilePlay, SingleStepsAndASeekLandOnTheirFrames) {
  const long port = Open(Record(true));
  ASSERT_EQ(IP_KVW_StartPlayFile(port, 0), 0);
  ASSERT_TRUE(zq_test::WaitFor([&] { return !host_.Frames().empty(); }, 20000));  // playing has begun
  ASSERT_EQ(IP_KVW_ControlPlay(port, kStep, 0), 0);                               // hold still
  // Whatever got through before the hold is decoded; then nothing more comes.
  size_t held = SIZE_MAX;
  ASSERT_TRUE(zq_test::WaitFor(
      [&] {
        long count = -1;
        IP_KVW_GetBufferCount(port, &count);
        const size_t now = host_.Frames().size();
        const bool still = count == 0 && now == held;
        held = now;
        zq_test::SleepMs(100);
        return still;
      },
      20000));
  std::vector<int> frames = host_.Frames();
  ASSERT_EQ(frames, Range(0, int(frames.size())));
  const int last = frames.back();
  ASSERT_LT(last, 20);
  ASSERT_EQ(IP_KVW_ControlPlay(port, kStep, 1), 0);
  ASSERT_TRUE(zq_test::WaitFor([&] { return host_.Frames().size() == held + 1; }));
  EXPECT_EQ(host_.Frames().back(), last + 1);
  ASSERT_EQ(IP_KVW_ControlPlay(port, kStep, 2), 0);
  ASSERT_TRUE(zq_test::WaitFor([&] { return host_.Frames().size() == held + 3; }));
  zq_test::SleepMs(200);
  EXPECT_EQ(host_.Frames(), Range(0, last + 4));
  // Second 1 begins with its key frame; the frame already read when the seek came goes first.
  ASSERT_EQ(IP_KVW_ControlPlay(port, kSeek, 1), 0);
  ASSERT_EQ(IP_KVW_ControlPlay(port, kStep, 2), 0);
  ASSERT_TRUE(zq_test::WaitFor([&] { return host_.Frames().size() == held + 5; }));
  EXPECT_EQ(host_.Frames().back(), 25);
  // Playing on from there reaches the end.
  ASSERT_EQ(IP_KVW_ControlPlay(port, kPlay, 1), 0);
  ExpectTheEnd();
  frames = host_.Frames();
  ASSERT_GE(frames.size(), held + 5);
  EXPECT_EQ(std::vector<int>(frames.begin() + long(held + 4), frames.end()), Range(25, kFrames));
  {
    std::lock_guard<std::mutex> g(host_.m);
    EXPECT_GT(host_.soundBlocks, 0);  // with a decode callback the sound goes to the host too
  }
  // The end stops the player but keeps it: the file plays again.
  host_.Clear();
  ASSERT_EQ(IP_KVW_StartPlayFile(port, 0), 0);
  ASSERT_TRUE(zq_test::WaitFor([&] { return host_.Frames().size() == size_t(kFrames); }, 20000));
  EXPECT_EQ(Text(host_.Frames()), Text(Range(0, kFrames)));
  EXPECT_EQ(IP_KVW_StopPlayLocFile(port), 0);
}

// A local file played into a window: the last picture stays on the surface,
// and a message window set after the start still gets the end.
TEST_F(KorvaneFilePlay, LocalFileEndsOnItsLastPictureInTheWindow) {
  constexpr long kPort = 21;
  PlayIntoWindow(kPort, Record(true));
  ExpectTheEnd();
  EXPECT_TRUE(ShowsLastPicture());
  EXPECT_GE(surface_->PresentCount(), kFrames);
  EXPECT_EQ(IP_KVW_StopPlayLocFile(kPort), 0);
}

// A port that plays a file plays it again from the start when the host asks
// for the file once more, and a name that cannot be opened stops it.
TEST_F(KorvaneFilePlay, PlayLocFileAgainOnAPlayingPort) {
  const std::string path = Record(false);
  constexpr long kPort = 22;
  PlayIntoWindow(kPort, path);
  ASSERT_TRUE(zq_test::WaitFor([&] { return surface_->PresentCount() > 0; }, 20000));
  ASSERT_EQ(IP_KVW_PlayLocFile(kPort, window_, path.c_str(), 0), 0);
  ExpectTheEnd();  // once: the first play ended without reaching the end
  EXPECT_TRUE(ShowsLastPicture());
  EXPECT_EQ(IP_KVW_PlayLocFile(kPort, window_, (folder_ + "/missing.avi").c_str(), 0), -999976);
  int seconds = -1;
  EXPECT_EQ(IP_KVW_GetPlayTime(kPort, &seconds), -999980);  // nothing plays
  EXPECT_EQ(IP_KVW_StopPlayLocFile(kPort), 0);
}

// An empty sound chunk is passed over: every picture plays and the end comes.
TEST_F(KorvaneFilePlay, AnEmptySoundChunkIsPassedOver) {
  const long port = Open(Record(true, nullptr, 10));
  ASSERT_EQ(IP_KVW_StartPlayFile(port, 0), 0);
  ExpectTheEnd();
  EXPECT_EQ(Text(host_.Frames()), Text(Range(0, kFrames)));
  EXPECT_EQ(IP_KVW_StopPlayLocFile(port), 0);
}

// Fast play at x8 jumps ahead from key second to key second, never back,
// also when it is asked for behind the last key second of the file: then
// it plays on to the last frame.
TEST_F(KorvaneFilePlay, FastPlayAtEightJumpsAheadOnly) {
  constexpr int kSeconds = 16, kGopFrames = 100, kLast = kSeconds * 25 - 1;
  constexpr int kLastKey = 300;  // the last key frame; the file's seconds 12 to 15 lie behind it
  const zq_test::SharpClip longer = zq_test::MakeSharpClip(kW, kH, kSeconds * 25, kGopFrames);
  Know(longer.ref);
  const std::string path = Record(false, &longer.clip);
  auto ascending = [](const std::vector<int>& v) {
    for (size_t i = 1; i < v.size(); ++i)
      if (v[i] <= v[i - 1]) return false;
    return true;
  };

  const long port = Open(path);
  ASSERT_EQ(IP_KVW_StartPlayFile(port, 0), 0);
  ASSERT_TRUE(zq_test::WaitFor([&] { return !host_.Frames().empty(); }, 20000));  // the start's own commands are done
  ASSERT_EQ(IP_KVW_ControlPlay(port, kFast, 8), 0);
  ExpectTheEnd();
  std::vector<int> frames = host_.Frames();
  EXPECT_TRUE(ascending(frames)) << Text(frames);
  EXPECT_LT(frames.size(), size_t(kLast));  // seconds were jumped over
  EXPECT_EQ(std::count(frames.begin(), frames.end(), -1), 0);
  EXPECT_EQ(IP_KVW_StopPlayLocFile(port), 0);

  host_.Clear();
  const long late = Open(path);
  ASSERT_EQ(IP_KVW_StartPlayFile(late, 0), 0);
  ASSERT_TRUE(zq_test::WaitFor([&] { return !host_.Frames().empty(); }, 20000));
  ASSERT_EQ(IP_KVW_ControlPlay(late, kSeek, 12), 0);  // lands on the last key frame
  ASSERT_TRUE(zq_test::WaitFor(
      [&] {
        frames = host_.Frames();
        return !frames.empty() && frames.back() > kLastKey + 1;
      },
      20000));
  ASSERT_EQ(IP_KVW_ControlPlay(late, kFast, 8), 0);
  ExpectTheEnd();
  frames = host_.Frames();
  const auto from = std::find(frames.begin(), frames.end(), kLastKey);
  ASSERT_NE(from, frames.end()) << Text(frames);
  EXPECT_EQ(Text(std::vector<int>(from, frames.end())), Text(Range(kLastKey, kLast + 1)));
  EXPECT_EQ(IP_KVW_StopPlayLocFile(late), 0);
}

// Closing the port from its own status callback at the end of the file or at
// a snapshot, from its decode callback and from its display-finish callback
// (which is given the window): the port goes,
// nothing it ran on is freed under the callback (the text it was given
// included), and a close or a new file from the end callback never waits for
// the thread it is called on.
TEST_F(KorvaneFilePlay, APortClosesFromInsideItsOwnCallbacks) {
  const std::string path = Record(true);
  enum Where { kStatus, kDecode, kDisplay, kSnapshot };
  struct Case {
    Where where;
    Closer closer;
  };
  const Case cases[] = {
      {kStatus, Closer::kStopPlayLocFile}, {kStatus, Closer::kCloseThenDelete},   {kStatus, Closer::kReleaseAll},
      {kStatus, Closer::kPlayAgain},       {kDecode, Closer::kStopPlayLocFile},   {kDecode, Closer::kCloseThenDelete},
      {kDecode, Closer::kReleaseAll},      {kDisplay, Closer::kStopPlayLocFile},  {kDisplay, Closer::kCloseThenDelete},
      {kDisplay, Closer::kReleaseAll},     {kSnapshot, Closer::kStopPlayLocFile}, {kSnapshot, Closer::kReleaseAll}};
  static Closing closings[std::size(cases)];  // outlives any late call of a closed port
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(::testing::Message() << "where " << int(c.where) << ", closer " << int(c.closer));
    Closing& closing = closings[i];
    closing.closer = c.closer;
    closing.path = path;
    g_closing = &closing;
    long port = 0;
    // Everything is set before the file starts: the port may be gone as soon as it plays.
    if (c.where == kDisplay || c.where == kSnapshot) {
      if (!window_) window_ = zq::RegisterSurface(surface_);
      ASSERT_EQ(IP_KVW_OpenFile(&port, const_cast<char*>(path.c_str())), 0);
      closing.port = port;
      closing.event = 7;
      if (c.where == kDisplay) {
        ASSERT_EQ(IP_KVW_SetDisplayFinishCallBack(port, &CloseOnDisplay), 0);
      } else {
        ASSERT_EQ(IP_KVW_SetStatusEventCallBack(port, &CloseAtAnEvent, &closing), 0);
        ASSERT_EQ(IP_KVW_CatchPic(port, const_cast<char*>(folder_.c_str())), -999983);  // taken at the first picture
      }
      ASSERT_EQ(IP_KVW_StartPlayFile(port, window_), 0);
    } else {
      port = Open(path);
      closing.port = port;
      if (c.where == kStatus)
        ASSERT_EQ(IP_KVW_SetStatusEventCallBack(port, &CloseAtAnEvent, &closing), 0);
      else
        ASSERT_EQ(IP_KVW_SetDecCallBack(port, &CloseAtAPicture, nullptr), 0);
      ASSERT_EQ(IP_KVW_StartPlayFile(port, 0), 0);
    }
    // The host's rule holds here too: no other thread calls into the port while it is deleted.
    ASSERT_TRUE(zq_test::WaitFor([&] { return closing.returned.load() > 0; }, 20000));
    if (c.closer == Closer::kPlayAgain) {
      // The file plays again to its end on the same port, and the host closes it from outside.
      ASSERT_TRUE(zq_test::WaitFor([&] { return closing.calls.load() > 1; }, 20000));
      EXPECT_EQ(IP_KVW_StopPlayLocFile(port), 0);
    }
    EXPECT_EQ(IP_KVW_GetPlayMode(port), -999989);
    EXPECT_EQ(IP_KVW_StopPlayLocFile(port), -999989);  // after the close, from outside
    if (c.where == kStatus || c.where == kSnapshot) {
      auto text = [&] {
        std::lock_guard<std::mutex> g(closing.m);
        return closing.text;
      };
      if (c.where == kStatus)
        EXPECT_EQ(text(), path);
      else
        EXPECT_EQ(text().rfind(folder_ + "/", 0), 0u) << text();  // the snapshot's file
    }
    if (c.where == kDisplay) {
      EXPECT_EQ(g_finishValues[0].load(), 0x10000001);
      EXPECT_EQ(g_finishValues[1].load(), long(window_));
      EXPECT_EQ(g_finishValues[2].load(), 0);
    }
    if (c.closer == Closer::kReleaseAll) {
      ASSERT_EQ(IP_KVW_Init(), 0);  // the fixture's own release follows
    }
    g_closing = nullptr;
  }
}

// The host's own thread ends playback (closes all ports, closes or deletes
// this one, releases the library) while the port's status callback closes it
// at the end of the file, or its decode or display-finish callback closes it
// at a picture: neither waits for the other for ever, nothing is freed under
// either, and the port is gone afterwards. Repeated, as the two meet at a
// different point each time.
TEST_F(KorvaneFilePlay, TheHostEndsPlaybackWhileTheCallbackClosesThePort) {
  zq_test::Clip shortClip = sharp_->clip;
  shortClip.frames.resize(3);
  const std::string path = Record(false, &shortClip);
  enum Where { kStatus, kDecode, kDisplay };
  struct Case {
    Where where;
    const char* name;
    std::function<int(long)> call;
  };
  const Case cases[] = {
      {kStatus, "CloseAll", [](long) { return IP_KVW_CloseAll(); }},
      {kStatus, "CloseStream", IP_KVW_CloseStream},
      {kStatus, "DeleteStream", IP_KVW_DeleteStream},
      {kStatus, "StopPlayLocFile", IP_KVW_StopPlayLocFile},
      {kStatus, "ReleaseAll", [](long) { return IP_KVW_ReleaseAll() >= 0 ? 0 : -1; }},
      {kDecode, "CloseAll", [](long) { return IP_KVW_CloseAll(); }},
      {kDecode, "CloseStream", IP_KVW_CloseStream},
      {kDisplay, "CloseAll", [](long) { return IP_KVW_CloseAll(); }},
      {kDisplay, "CloseStream", IP_KVW_CloseStream},
  };
  constexpr int kRounds = 10;
  static std::deque<Race> races;  // outlives any late call of a closed port
  for (const Case& c : cases) {
    for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE(::testing::Message() << "where " << int(c.where) << ", host " << c.name << ", round " << round);
      Race& race = races.emplace_back();
      g_race = &race;
      long port = 0;
      ASSERT_EQ(IP_KVW_OpenFile(&port, const_cast<char*>(path.c_str())), 0);
      race.port = port;
      HWND window = 0;
      if (c.where == kStatus) {
        ASSERT_EQ(IP_KVW_SetDecCallBack(port, OnPicture, &host_), 0);
        ASSERT_EQ(IP_KVW_SetStatusEventCallBack(port, &RaceAtTheEnd, nullptr), 0);
      } else if (c.where == kDecode) {
        ASSERT_EQ(IP_KVW_SetDecCallBack(port, &RaceAtAPicture, nullptr), 0);
      } else {
        if (!window_) window_ = zq::RegisterSurface(surface_);
        window = window_;
        ASSERT_EQ(IP_KVW_SetDisplayFinishCallBack(port, &RaceOnDisplay), 0);
      }
      ASSERT_EQ(IP_KVW_StartPlayFile(port, window), 0);
      ASSERT_TRUE(zq_test::WaitFor([&] { return race.entered.load() != 0; }, 20000));
      const int result = ReturnsWithin([&] { return c.call(port); }, c.name);
      EXPECT_TRUE(result == 0 || result == -999989) << result;
      ASSERT_TRUE(zq_test::WaitFor([&] { return race.closed.load() != 0; }, 20000));
      EXPECT_TRUE(race.result.load() == 0 || race.result.load() == -999989) << race.result.load();
      EXPECT_EQ(IP_KVW_GetPlayMode(port), -999989);
      g_race = nullptr;
      if (std::string(c.name) == "ReleaseAll") {
        ASSERT_EQ(IP_KVW_Init(), 0);  // the fixture's own release follows
      }
    }
  }
}

// Recordings of other encoders than the platform's, played from the file with
// a decode callback: every picture comes, and the decoder logs no error (a
// configuration that cut into the first key picture would be decoded as a
// broken picture first; one the decoder refused would leave the file dark).
TEST_F(KorvaneFilePlay, OtherEncodersRecordingsPlayEveryPictureCleanly) {
  std::vector<zq_test::RecordingCase> cases = zq_test::OtherEncoderRecordings(kW, kH);
  // Only the 8-byte PPS in front: a configuration shorter than the decoder
  // takes. The file still plays (the codec says once that this PPS came
  // before its SPS).
  zq_test::RecordingCase ppsAlone = *std::find_if(
      cases.begin(), cases.end(), [](const zq_test::RecordingCase& c) { return std::string(c.name) == "pps 28 ce"; });
  ppsAlone.name = "pps 28 ce alone in front";
  ppsAlone.config.erase(ppsAlone.config.begin(), ppsAlone.config.end() - 8);
  ASSERT_EQ(ppsAlone.config[4], 0x28);
  cases.push_back(ppsAlone);
  int file = 0;
  for (const zq_test::RecordingCase& c : cases) {
    SCOPED_TRACE(c.name);
    Know(*c.ref);
    RecordSpec spec;
    spec.clip = c.clip.get();
    spec.from = c.from;
    spec.config = c.config;
    spec.mpeg4 = c.mpeg4;
    spec.name = "rec" + std::to_string(++file) + "-vv.avi";
    const std::string path = Record(spec);
    host_.Clear();
    zq_test::CodecErrorLog errors;
    const long port = Open(path);  // the port and its callbacks first, so no picture goes elsewhere
    ASSERT_EQ(IP_KVW_PlayLocFile(port, 0, path.c_str(), 0), 0);
    ASSERT_EQ(IP_KVW_SetFileEndMsgWnd(port, kEndWindow, kEndMessage), 0);
    ExpectTheEnd();
    EXPECT_EQ(Text(host_.Frames()), Text(Range(int(c.from), int(c.clip->frames.size()))));
    if (c.config.size() != 8) {
      EXPECT_EQ(errors.Text(), "");
    }
    EXPECT_EQ(IP_KVW_StopPlayLocFile(port), 0);
  }
}

// A chunk the player refuses for good (a sound chunk whose in-band header
// gives a bad length; sound chunks in a file whose header names no sound,
// while sound is on) is passed over: the play time goes on, every picture
// comes and the end is reported.
TEST_F(KorvaneFilePlay, ChunksThePlayerRefusesArePassedOver) {
  RecordSpec badHeader;
  badHeader.sound = true;
  badHeader.badHeaderSound = 10;
  badHeader.name = "bad-header-av.avi";
  RecordSpec unnamed;
  unnamed.unnamedSound = true;
  unnamed.name = "unnamed-sound-vv.avi";
  for (const RecordSpec& spec : {badHeader, unnamed}) {
    SCOPED_TRACE(spec.name);
    host_.Clear();
    const long port = Open(Record(spec));
    ASSERT_EQ(IP_KVW_StartPlayFile(port, 0), 0);  // with a decode callback the sound is on
    int latest = -1;
    ASSERT_TRUE(zq_test::WaitFor(
        [&] {
          int seconds = -1;
          if (IP_KVW_GetPlayTime(port, &seconds) == 0) latest = std::max(latest, seconds);
          return host_.Posted();
        },
        20000));
    ExpectTheEnd();
    EXPECT_GE(latest, 1);
    EXPECT_EQ(Text(host_.Frames()), Text(Range(0, kFrames)));
    EXPECT_EQ(IP_KVW_StopPlayLocFile(port), 0);
  }
}

// Korvane reads the same recordings as Silvang: a 600000-byte frame plays
// with every picture; a chunk longer than the recorder ever writes is passed
// over, and the file still plays to its end, its next group of pictures whole.
TEST_F(KorvaneFilePlay, LongChunksPlayAndLongerOnesArePassedOver) {
  RecordSpec spec;
  spec.padFrame = 10;
  spec.padTo = 600000;
  spec.name = "long-vv.avi";
  const std::string path = Record(spec);
  for (bool grown : {false, true}) {
    SCOPED_TRACE(grown ? "past the bound" : "600000 bytes");
    if (grown) {
      ASSERT_TRUE(silvang_test::GrowVideoChunk(path, 10, zq::kMarvexMaxChunk - 600000 + 4));
    }
    host_.Clear();
    const long port = Open(path);
    ASSERT_EQ(IP_KVW_StartPlayFile(port, 0), 0);
    ExpectTheEnd();
    const std::vector<int> frames = host_.Frames();
    if (grown) {
      ASSERT_GE(frames.size(), 35u);
      EXPECT_EQ(Text(std::vector<int>(frames.begin(), frames.begin() + 10)), Text(Range(0, 10)));
      EXPECT_EQ(Text(std::vector<int>(frames.end() - 25, frames.end())), Text(Range(25, kFrames)));
    } else {
      EXPECT_EQ(Text(frames), Text(Range(0, kFrames)));
    }
    EXPECT_EQ(IP_KVW_StopPlayLocFile(port), 0);
  }
}

// A host that loops a clip starts it again from its end callback: it plays
// again from its first picture to its last, and its end comes again.
struct Looping {
  Host* host = nullptr;
  std::atomic<int> ends{0};
  std::atomic<int> result{1};
};

long StartAgainAtTheEnd(long port, long event, char* text, void* user) {
  Looping& l = *static_cast<Looping*>(user);
  OnStatus(port, event, text, l.host);
  if (event == 2 && l.ends++ == 0) l.result = IP_KVW_StartPlayFile(port, 0);
  return 0;
}

TEST_F(KorvaneFilePlay, AFileStartedAgainFromItsEndCallbackPlaysToItsEndAgain) {
  const long port = Open(Record(true));
  Looping looping;
  looping.host = &host_;
  ASSERT_EQ(IP_KVW_SetStatusEventCallBack(port, &StartAgainAtTheEnd, &looping), 0);
  ASSERT_EQ(IP_KVW_StartPlayFile(port, 0), 0);
  ASSERT_TRUE(zq_test::WaitFor([&] { return looping.ends.load() == 2; }, 30000));
  EXPECT_EQ(looping.result.load(), 0);
  std::vector<int> twice = Range(0, kFrames);
  const std::vector<int> again = Range(0, kFrames);
  twice.insert(twice.end(), again.begin(), again.end());
  EXPECT_EQ(Text(host_.Frames()), Text(twice));
  ASSERT_TRUE(zq_test::WaitFor([&] {
    std::lock_guard<std::mutex> g(host_.m);
    return host_.posted.size() == 2;
  }));
  EXPECT_EQ(IP_KVW_StopPlayLocFile(port), 0);
}

// Two ports whose status callbacks, at the end of their files, close every
// port or the other one at the same moment; `first` calls a little before the
// other.
struct Pair {
  std::atomic<long> ports[2] = {0, 0};
  std::function<int(long other)> close;
  int first = 0;
  std::atomic<int> arrived{0}, done{0};
  std::atomic<int> results[2] = {1, 1};
};

long CloseTogetherAtTheEnd(long port, long event, char*, void* user) {
  Pair& pair = *static_cast<Pair*>(user);
  if (event != 2) return 0;
  const int side = port == pair.ports[0].load() ? 0 : 1;
  ++pair.arrived;
  zq_test::WaitFor([&] { return pair.arrived.load() >= 2; }, 20000);
  if (side != pair.first) zq_test::SleepMs(3);
  pair.results[side] = pair.close(pair.ports[1 - side].load());
  ++pair.done;
  return 0;
}

TEST_F(KorvaneFilePlay, TwoPortsCallbacksCloseEachOtherAtOnce) {
  zq_test::Clip shortClip = sharp_->clip;
  shortClip.frames.resize(3);
  const std::string path = Record(false, &shortClip);
  struct Case {
    const char* name;
    std::function<int(long other)> close;
  };
  const Case cases[] = {{"CloseAll", [](long) { return IP_KVW_CloseAll(); }},
                        {"CloseStream", IP_KVW_CloseStream},
                        {"DeleteStream", IP_KVW_DeleteStream}};
  constexpr int kRounds = 10;
  static std::deque<Pair> pairs;  // outlives any late call of a closed port
  for (const Case& c : cases) {
    for (int round = 0; round < 2 * kRounds; ++round) {
      SCOPED_TRACE(::testing::Message() << c.name << ", round " << round);
      Pair& pair = pairs.emplace_back();
      pair.close = c.close;
      pair.first = round % 2;
      for (auto& port : pair.ports) {
        long opened = 0;
        ASSERT_EQ(IP_KVW_OpenFile(&opened, const_cast<char*>(path.c_str())), 0);
        ASSERT_EQ(IP_KVW_SetStatusEventCallBack(opened, &CloseTogetherAtTheEnd, &pair), 0);
        port = opened;
      }
      for (auto& port : pair.ports) ASSERT_EQ(IP_KVW_StartPlayFile(port.load(), 0), 0);
      if (!zq_test::WaitFor([&] { return pair.done.load() == 2; }, 60000)) {
        std::fprintf(stderr, "%s from both ports' end callbacks never returned\n", c.name);
        std::fflush(stderr);
        std::_Exit(1);
      }
      EXPECT_EQ(pair.results[0].load(), 0);
      EXPECT_EQ(pair.results[1].load(), 0);
      EXPECT_GE(ReturnsWithin([] { return IP_KVW_ReleaseAll(); }, "ReleaseAll"), 0);
      ASSERT_EQ(IP_KVW_Init(), 0);
    }
  }
}

// One host thread asks a port for its times and gives it commands while
// another plays new files on it: the file thread the first one uses is never
// freed under it.
TEST_F(KorvaneFilePlay, QueriesWhileAnotherThreadPlaysNewFilesOnThePort) {
  zq_test::Clip shortClip = sharp_->clip;
  shortClip.frames.resize(10);
  const std::string path = Record(false, &shortClip);
  constexpr long kPort = 23;
  ASSERT_EQ(IP_KVW_PlayLocFile(kPort, 0, path.c_str(), 0), 0);
  std::atomic<bool> stop{false};
  std::atomic<int> asked{0};
  std::mutex m;
  std::vector<int> unexpected;
  std::thread asker([&] {
    const int commands[][2] = {{kPlay, 1}, {7, 0}, {kFast, 2}, {kSeek, 0}, {kStep, 1}};
    for (size_t i = 0; !stop.load(); ++i) {
      int seconds = -1;
      for (int r : {IP_KVW_GetPlayTime(kPort, &seconds), IP_KVW_GetFileTime(kPort, &seconds),
                    IP_KVW_ControlPlay(kPort, commands[i % 5][0], commands[i % 5][1])}) {
        if (r != 0 && r != -999973 && r != -999980) {  // done, no file thread yet, not running
          std::lock_guard<std::mutex> g(m);
          unexpected.push_back(r);
        }
      }
      ++asked;
    }
  });
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(IP_KVW_PlayLocFile(kPort, 0, path.c_str(), 0), 0);
    zq_test::SleepMs(5 * (i % 4));
  }
  stop = true;
  asker.join();
  EXPECT_GT(asked.load(), 0);
  EXPECT_EQ(Text(unexpected), "");
  EXPECT_EQ(IP_KVW_StopPlayLocFile(kPort), 0);
}

// A console host that ends itself from the port's end callback (exit(), or a
// release of the library and exit()): the process ends.
std::string g_exitFolder;

long ExitAtTheEnd(long, long event, char*, void* release) {
  if (event != 2) return 0;
  if (release) IP_KVW_ReleaseAll();
  std::filesystem::remove_all(g_exitFolder);  // the fixture's tear-down never comes
  std::exit(0);
}

[[noreturn]] void PlayUntilTheCallbackExits(const std::string& path, const std::string& folder, bool release) {
  std::thread([] {
    zq_test::SleepMs(60000);
    std::_Exit(3);  // still here: the exit hangs
  }).detach();
  g_exitFolder = folder;
  long port = 0;
  IP_KVW_OpenFile(&port, const_cast<char*>(path.c_str()));
  IP_KVW_SetStatusEventCallBack(port, &ExitAtTheEnd, release ? &g_exitFolder : nullptr);
  IP_KVW_StartPlayFile(port, 0);
  for (;;) zq_test::SleepMs(1000);
}

TEST_F(KorvaneFilePlay, ExitFromTheEndCallbackEndsTheProcess) {
#ifdef __SANITIZE_THREAD__
  // A process ended from inside a callback leaves the threads that ended meanwhile unjoined (nothing may wait
  // there), which ThreadSanitizer reports as leaked at the exit.
  GTEST_SKIP() << "ThreadSanitizer counts the unjoined threads at the exit";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  zq_test::Clip shortClip = sharp_->clip;
  shortClip.frames.resize(3);
  const std::string path = Record(true, &shortClip);
  for (bool release : {false, true}) {
    EXPECT_EXIT(PlayUntilTheCallbackExits(path, folder_, release), ::testing::ExitedWithCode(0), "")
        << "release first: " << release;
  }
}

}  // namespace
