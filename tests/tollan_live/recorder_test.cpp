// The MP4 and YUV recorders on their own, with clips encoded at test time and
// clocks the tests move: file names, the split, time-lapse, failures (full
// disk, no folder), stops while frames arrive; the YUV copy by strides.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "devsim/rtsp/clip_encoder.h"
#include "platform/paths.h"
#include "probe.h"
#include "tests/common/file_size_limit.h"
#include "tests/common/temp_dir.h"
#include "tests/tollan_live/clock_hold.h"
#include "tollan/live/record_paths.h"
#include "tollan/live/record_thread.h"
#include "tollan/live/record_timeline.h"
#include "tollan/live/record_yuv_thread.h"

namespace {

using tollan::CRecordThread;
using tollan::CRecordYuvThread;

constexpr std::time_t kNoon = 1797249600;  // 2026-12-14 12:00:00 UTC
constexpr double kStartMs = 1.7e12;

struct FakeClock {
  std::atomic<uint32_t> tick{1000};
  std::atomic<std::time_t> now{kNoon};
  tollan::RecordClock Clock() {
    return {[this] { return tick.load(); }, [this] { return now.load(); }};
  }
};

bool WaitFor(const std::function<bool()>& done, int ms = 10000) {
  for (int i = 0; i < ms / 5; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

// The writer opens the file of a started recording: true once it has and the
// recording takes frames.
template <class R>
bool Opened(R& r) {
  return WaitFor([&] { return (!r.Files().empty() && r.TakesFrames()) || r.Ended(); }) && !r.Files().empty();
}

// Stops r and waits for its writer to have closed the file: Stop's own wait is
// bounded, and a loaded machine may take longer.
template <class R>
bool Finish(R& r) {
  r.Stop();
  return WaitFor([&] { return r.IsWriterIdle(); }, 30000);
}

class Recorder : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    setenv("XDG_DOCUMENTS_DIR", dir.path().c_str(), 1);
  }
  STREAM_MEDIA_INFO Description(const devsim::VideoClip& video, bool pcma) {
    STREAM_MEDIA_INFO info{};
    info.sHasVideo = 1;
    info.sHasAudio = pcma ? 1 : 0;
    std::strcpy(info.stVideo.szCodecName, "H264");
    info.stVideo.nWidth = video.options.width;
    info.stVideo.nHeight = video.options.height;
    info.stVideo.nFrameRate = 25;
    std::strcpy(info.stAudio.szCodecName, "PCMA");
    info.stAudio.nSampleRate = 8000;
    info.stAudio.nChannels = 1;
    return info;
  }
  static devsim::VideoClip Clip(int frames, int gop, int width = 320, int height = 240) {
    devsim::VideoClipOptions o;
    o.width = width;
    o.height = height;
    o.frames = frames;
    o.gop = gop;
    return devsim::EncodeVideoClip(o).value();
  }
  // Feeds frames [from, to) of the clip with their time stamps (40 ms apart).
  static void Feed(CRecordThread& r, const devsim::VideoClip& clip, int from, int to) {
    for (int i = from; i < to; ++i) {
      const devsim::EncodedFrame& f = clip.frames[static_cast<size_t>(i) % clip.frames.size()];
      r.InputData(0, f.data.data(), static_cast<int>(f.data.size()), f.key ? 1 : 0, kStartMs + 40.0 * i);
    }
  }
  std::string Folder() { return dir.path() + "/record/2026-12-14/10.0.0.2"; }

  TempDir dir;
  FakeClock clock;
};

TEST_F(Recorder, FileIsNamedByTimeAndAddressAndBeginsWithAKeyFrame) {
  devsim::VideoClip clip = Clip(50, 25);
  devsim::AudioClip audio = devsim::EncodeAudioClip(devsim::AudioCodecKind::kPcma, 8000, 2000).value();
  STREAM_MEDIA_INFO info = Description(clip, true);
  CRecordThread r(clock.Clock());
  ASSERT_EQ(r.Start("10.0.0.2", &info, 0, 0), 0);
  EXPECT_TRUE(Opened(r));
  EXPECT_TRUE(r.IsRunning());
  Feed(r, clip, 5, 50);  // frames before the first key frame (25) are not written
  for (size_t a = 0; a < audio.frames.size(); ++a)
    r.InputData(1, audio.frames[a].data(), static_cast<int>(audio.frames[a].size()), 1, kStartMs + 40.0 * a);
  ASSERT_TRUE(WaitFor([&] { return r.Queued() == 0; }));
  ASSERT_TRUE(Finish(r));
  EXPECT_EQ(r.Files(), std::vector<std::string>{Folder() + "/120000--av-0.mp4"});
  ostrel_test::Probe probe = ostrel_test::ProbeFile(Folder() + "/120000--av-0.mp4");
  EXPECT_TRUE(probe.ok) << probe.errors;
  ASSERT_NE(probe.Stream("video"), nullptr);
  EXPECT_EQ(probe.Stream("video")->frames, 25);
  ASSERT_NE(probe.Stream("audio"), nullptr);
  EXPECT_EQ(probe.Stream("audio")->codec, "aac");
  EXPECT_EQ(ostrel_test::VideoKeyFlags(Folder() + "/120000--av-0.mp4").substr(0, 2), "K_");

  // A second recording in the same second gets a name of its own; without audio "--vv-".
  STREAM_MEDIA_INFO silent = Description(clip, false);
  CRecordThread again(clock.Clock());
  ASSERT_EQ(again.Start("10.0.0.2", &silent, 0, 0), 0);
  EXPECT_TRUE(Opened(again));
  CRecordThread third(clock.Clock());
  ASSERT_EQ(third.Start("10.0.0.2", &info, 0, 0), 0);
  EXPECT_TRUE(Opened(third));
  EXPECT_EQ(again.Files(), std::vector<std::string>{Folder() + "/120000--vv-0.mp4"});
  EXPECT_EQ(third.Files(), std::vector<std::string>{Folder() + "/120000--av-0-1.mp4"});
}

TEST_F(Recorder, RefusesWhatCannotBeRecorded) {
  devsim::VideoClip clip = Clip(10, 10);
  STREAM_MEDIA_INFO info = Description(clip, false);
  STREAM_MEDIA_INFO no_video = info;
  no_video.sHasVideo = 0;
  struct Case {
    const char* what;
    const char* address;
    const STREAM_MEDIA_INFO* info;
  };
  const Case cases[] = {{"no video", "10.0.0.2", &no_video},
                        {"path in the address", "10.0.0.2/../../x", &info},
                        {"leading zeros", "010.0.0.2", &info},
                        {"not an address", "camera", &info}};
  for (const Case& c : cases) {
    CRecordThread r(clock.Clock());
    EXPECT_EQ(r.Start(c.address, c.info, 0, 0), -1) << c.what;
    EXPECT_FALSE(r.IsRunning()) << c.what;
  }
  // A folder that cannot be made.
  dir.Write("blocked", "a file where the folder would go");
  setenv("XDG_DOCUMENTS_DIR", (dir.path() + "/blocked").c_str(), 1);
  // Each writer finds that out as it opens the file: the recording ends there, once.
  std::atomic<int> ended{0};
  CRecordThread r(clock.Clock());
  r.SetFailureHook([&] { ++ended; });
  CRecordYuvThread yuv(clock.Clock());
  yuv.SetFailureHook([&] { ++ended; });
  EXPECT_EQ(r.Start("10.0.0.2", &info, 0, 0), 0);
  EXPECT_EQ(yuv.Start("10.0.0.2", 320, 240), 0);
  EXPECT_TRUE(WaitFor([&] { return ended.load() == 2 && r.IsWriterIdle() && yuv.IsWriterIdle(); }));
  for (const tollan::CRecorderWriter* each :
       {static_cast<tollan::CRecorderWriter*>(&r), static_cast<tollan::CRecorderWriter*>(&yuv)}) {
    EXPECT_TRUE(each->Ended());
    EXPECT_FALSE(each->IsRunning());
    EXPECT_FALSE(each->TakesFrames());
    EXPECT_TRUE(each->Files().empty());
  }
  EXPECT_EQ(ended.load(), 2);
  EXPECT_EQ(r.Start("10.0.0.2", &info, 0, 0), -1);  // an ended recording is not taken up again
}

TEST_F(Recorder, SplitsAtTheFirstKeyFrameAfterTheIntervalLosingNoFrame) {
  devsim::VideoClip clip = Clip(40, 10);
  STREAM_MEDIA_INFO info = Description(clip, false);
  CRecordThread r(clock.Clock());
  ASSERT_EQ(r.Start("10.0.0.2", &info, 0, 0), 0);
  EXPECT_TRUE(Opened(r));
  Feed(r, clip, 0, 33);
  ASSERT_TRUE(WaitFor([&] { return r.Queued() == 0; }));
  clock.tick += CRecordThread::kSplitSeconds * 1000 + 1;
  clock.now += 601;
  Feed(r, clip, 33, 80);  // P frames 33..39, then the key frame 40 opens the next file
  ASSERT_TRUE(WaitFor([&] { return r.Queued() == 0; }));
  ASSERT_TRUE(Finish(r));
  std::vector<std::string> files = r.Files();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[1], Folder() + "/121001--vv-0.mp4");
  ostrel_test::Probe first = ostrel_test::ProbeFile(files[0]);
  ostrel_test::Probe second = ostrel_test::ProbeFile(files[1]);
  ASSERT_TRUE(first.ok && second.ok) << first.errors << second.errors;
  EXPECT_EQ(first.Stream("video")->frames, 40);
  EXPECT_EQ(second.Stream("video")->frames, 40);
  EXPECT_EQ(ostrel_test::VideoKeyFlags(files[1]).substr(0, 2), "K_");
}

// A file declares one picture size. A reconnection of the same stream goes on
// in the same file; pictures of another size, told in band or by a new
// description, go on in the next file from their first key frame, and the
// recording runs on throughout. A start whose description is older than the
// pictures declares what the pictures are.
TEST_F(Recorder, ANewPictureSizeGoesOnInTheNextFile) {
  devsim::VideoClip large = Clip(20, 10);
  devsim::VideoClip small = Clip(20, 10, 160, 120);
  STREAM_MEDIA_INFO info = Description(large, false);
  STREAM_MEDIA_INFO small_info = Description(small, false);
  std::atomic<int> ended{0};
  CRecordThread r(clock.Clock());
  r.SetFailureHook([&] { ++ended; });
  ASSERT_EQ(r.Start("10.0.0.2", &info, 0, 0), 0);
  EXPECT_TRUE(Opened(r));
  int at = 0;
  auto feed = [&](const devsim::VideoClip& clip, int frames) {
    for (int i = 0; i < frames; ++i, ++at) {
      const devsim::EncodedFrame& f = clip.frames[static_cast<size_t>(i) % clip.frames.size()];
      r.InputData(0, f.data.data(), static_cast<int>(f.data.size()), f.key ? 1 : 0, kStartMs + 40.0 * at);
    }
    ASSERT_TRUE(WaitFor([&] { return r.Queued() == 0; }));
  };
  feed(large, 15);
  EXPECT_EQ(r.Start("10.0.0.2", &info, 0, 0), 0);  // a reconnection: same stream, same file
  EXPECT_TRUE(Opened(r));
  feed(large, 15);
  feed(small, 20);                                       // re-encoded in band: no description
  EXPECT_EQ(r.Start("10.0.0.2", &small_info, 0, 0), 0);  // a reconnection that tells the size now played
  EXPECT_TRUE(Opened(r));
  feed(small, 10);
  EXPECT_EQ(r.Start("10.0.0.2", &info, 0, 0), 0);  // a reconnection with the first size
  EXPECT_TRUE(Opened(r));
  feed(large, 10);
  EXPECT_TRUE(r.IsRunning());
  ASSERT_TRUE(Finish(r));
  EXPECT_EQ(ended.load(), 0);

  CRecordThread late(clock.Clock());
  ASSERT_EQ(late.Start("10.0.0.2", &info, 0, 0), 0);  // told the first size, sent the second
  EXPECT_TRUE(Opened(late));
  for (int i = 0; i < 10; ++i) {
    const devsim::EncodedFrame& f = small.frames[static_cast<size_t>(i)];
    late.InputData(0, f.data.data(), static_cast<int>(f.data.size()), f.key ? 1 : 0, kStartMs + 40.0 * i);
  }
  ASSERT_TRUE(WaitFor([&] { return late.Queued() == 0; }));
  ASSERT_TRUE(Finish(late));

  const struct {
    std::vector<std::string> files;
    std::vector<std::pair<std::string, int>> expected;  // size and pictures per file
  } recordings[] = {{r.Files(), {{"320x240", 30}, {"160x120", 30}, {"320x240", 10}}},
                    {late.Files(), {{"160x120", 10}}}};
  for (const auto& rec : recordings) {
    ASSERT_EQ(rec.files.size(), rec.expected.size());
    for (size_t i = 0; i < rec.files.size(); ++i) {
      SCOPED_TRACE(rec.files[i]);
      ostrel_test::Probe probe = ostrel_test::ProbeFile(rec.files[i]);
      EXPECT_TRUE(probe.ok) << probe.errors;
      ASSERT_NE(probe.Stream("video"), nullptr);
      EXPECT_EQ(std::to_string(probe.Stream("video")->width) + "x" + std::to_string(probe.Stream("video")->height),
                rec.expected[i].first);
      EXPECT_EQ(probe.Stream("video")->frames, rec.expected[i].second);
      EXPECT_EQ(ostrel_test::PictureSizes(rec.files[i]), std::vector<std::string>{rec.expected[i].first});
    }
  }
  EXPECT_EQ(late.Files()[0], Folder() + "/120000--vv-0-3.mp4");  // the first three are the other recording's
}

TEST_F(Recorder, TimeLapseWritesKeyFramesOnly) {
  devsim::VideoClip clip = Clip(60, 10);
  STREAM_MEDIA_INFO info = Description(clip, true);
  CRecordThread r(clock.Clock());
  ASSERT_EQ(r.Start("10.0.0.2", &info, 0, 1), 0);
  EXPECT_TRUE(Opened(r));
  EXPECT_TRUE(r.IsTimeLapse());
  Feed(r, clip, 0, 60);
  ASSERT_TRUE(WaitFor([&] { return r.Queued() == 0; }));
  ASSERT_TRUE(Finish(r));
  ASSERT_EQ(r.Files().size(), 1u);
  EXPECT_EQ(ostrel_test::VideoKeyFlags(r.Files()[0]), "KKKKKK");
}

TEST_F(Recorder, FullDiskEndsTheRecordingAndLeavesAReadableFile) {
  devsim::VideoClip clip = Clip(100, 10);
  STREAM_MEDIA_INFO info = Description(clip, false);
  std::atomic<int> ended{0};
  CRecordThread r(clock.Clock());
  r.SetFailureHook([&] { ++ended; });
  ASSERT_EQ(r.Start("10.0.0.2", &info, 0, 0), 0);
  EXPECT_TRUE(Opened(r));
  zq_test::FileSizeLimit full_disk(60000);
  ASSERT_TRUE(full_disk.active());
  // More than the writer's buffer holds, fed no faster than the writer takes it
  // (a queue past its bound would end the recording before the disk does).
  for (int i = 0; i < 2000 && ended.load() == 0; i += 50) {
    Feed(r, clip, i, i + 50);
    WaitFor([&] { return r.Queued() == 0 || ended.load() > 0; }, 30000);
  }
  // The hook is the last step of the end: IsRunning turns false before the file is closed.
  bool ended_itself = WaitFor([&] { return ended.load() > 0; }, 30000);
  full_disk.Lift();
  ASSERT_TRUE(ended_itself);
  ASSERT_EQ(r.Files().size(), 1u);
  EXPECT_FALSE(r.IsRunning());
  ASSERT_TRUE(Finish(r));
  EXPECT_EQ(ended.load(), 1);  // the writer has ended: no second call can come
  ASSERT_EQ(r.Files().size(), 1u);
  ostrel_test::Probe probe = ostrel_test::ProbeFile(r.Files()[0]);
  ASSERT_NE(probe.Stream("video"), nullptr) << probe.errors;
  EXPECT_GT(probe.Stream("video")->frames, 0);
}

// The RTSP thread's side: frames keep arriving under the session's lock while
// the UI side starts and stops recorders, swapping them under the same lock.
TEST_F(Recorder, StopsWhileFramesArriveLeaveEveryFileReadable) {
  devsim::VideoClip clip = Clip(20, 5);
  STREAM_MEDIA_INFO info = Description(clip, false);
  std::mutex session_lock;
  CRecordThread* current = nullptr;
  std::atomic<bool> done{false};
  std::thread rtsp([&] {
    for (int i = 0; !done.load(); ++i) {
      const devsim::EncodedFrame& f = clip.frames[static_cast<size_t>(i) % clip.frames.size()];
      {
        std::lock_guard<std::mutex> g(session_lock);
        if (current) current->InputData(0, f.data.data(), static_cast<int>(f.data.size()), f.key, kStartMs + 40.0 * i);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  std::vector<std::string> files;
  for (int round = 0; round < 100; ++round) {
    auto recorder = std::make_unique<CRecordThread>(clock.Clock());
    ASSERT_EQ(recorder->Start("10.0.0.2", &info, 0, 0), 0);
    EXPECT_TRUE(Opened(*recorder));
    {
      std::lock_guard<std::mutex> g(session_lock);
      current = recorder.get();
    }
    // Stops at all sorts of moments; every tenth round long enough to have written frames.
    std::this_thread::sleep_for(std::chrono::milliseconds(round % 10 == 0 ? 150 : round % 7));
    {
      std::lock_guard<std::mutex> g(session_lock);
      current = nullptr;
    }
    ASSERT_TRUE(Finish(*recorder));  // a file with no frame is removed as it closes
    for (const std::string& f : recorder->Files()) files.push_back(f);
  }
  done = true;
  rtsp.join();
  // A recording that ended before its first key frame leaves no file; how many
  // rounds saw one depends on the machine's load.
  EXPECT_FALSE(files.empty());
  for (size_t i = 0; i < files.size(); i += 7) {  // a sample: ffprobe takes a while per file
    ostrel_test::Probe probe = ostrel_test::ProbeFile(files[i]);
    EXPECT_TRUE(probe.ok) << files[i] << ": " << probe.errors;
    ASSERT_NE(probe.Stream("video"), nullptr) << files[i];
    EXPECT_GT(probe.Stream("video")->frames, 0) << files[i];
  }
}

// ---- time line ----

// Frames placed on a recording's time line: "v<stamp>@<tick>" a picture,
// "a<stamp>@<tick>" a sound frame, "new" a new connection; the places, in ms.
std::string Placed(const std::string& events) {
  tollan::RecordTimeline timeline;
  std::istringstream in(events);
  std::string token, out;
  while (in >> token) {
    if (token == "new") {
      timeline.NewConnection();
      continue;
    }
    const size_t at = token.find('@');
    const double stamp = std::atof(token.substr(1, at - 1).c_str());
    const auto tick = static_cast<uint32_t>(std::atol(token.substr(at + 1).c_str()));
    out += (out.empty() ? "" : " ") + std::to_string(std::lround(timeline.Place(token[0] == 'a', stamp, tick)));
  }
  return out;
}

TEST(RecordTimeline, StampsWhileTheyRunOnTheTimeThatPassedAcrossABreak) {
  const struct {
    const char* name;
    const char* events;
    const char* expected;
  } cases[] = {
      {"running", "v0@0 a0@0 v40@40 a40@41 v80@80", "0 0 40 40 80"},
      {"late pictures keep their time", "v0@0 v40@40 v80@3000 v120@3001 v160@3002", "0 40 80 120 160"},
      {"pictures out of order", "v0@0 v120@40 v40@80 v80@120", "0 120 40 80"},
      {"new connection, stamps begin anew", "v1000@0 a1000@0 v1040@40 a1040@40 new v7@3040 a9@3045 v47@3080",
       "1000 1000 1040 1040 4040 4045 4080"},
      {"new connection, stamps go on", "v0@0 v40@40 new v3040@3040 v3080@3080", "0 40 3040 3080"},
      {"new connection told with no time passed", "v0@0 v40@0 new v80@0", "0 40 80"},
      {"sound first after a new connection", "v0@0 v40@40 new a123456@2000 v9@2040", "0 40 2000 2040"},
      {"clock set an hour back, not told", "v3600000@0 a3600000@0 v3600040@40 v40@80 a80@80 v80@120",
       "3600000 3600000 3600040 3600080 3600080 3600120"},
      {"stamps leap ahead of the time that passed", "v0@0 v40@40 v5040@80 v5080@120", "0 40 80 120"},
  };
  for (const auto& c : cases) EXPECT_EQ(Placed(c.events), c.expected) << c.name;
}

// The camera goes away for 5 s and comes back over a new connection whose time
// stamps begin an hour back: the file goes on with a 5 s gap in its picture,
// its sound (G.711, counted by samples) without a hole and ending with the
// picture, as ffprobe and FFmpeg's decode read it.
TEST_F(Recorder, AReconnectionKeepsTheFileOnOneTimeLine) {
  devsim::VideoClip clip = Clip(50, 25);
  devsim::AudioClip audio = devsim::EncodeAudioClip(devsim::AudioCodecKind::kPcma, 8000, 2000).value();
  ASSERT_EQ(audio.samples_per_frame, 320);  // 40 ms, one with each picture
  STREAM_MEDIA_INFO info = Description(clip, true);
  CRecordThread r(clock.Clock());
  ASSERT_EQ(r.Start("10.0.0.2", &info, 0, 0), 0);
  EXPECT_TRUE(Opened(r));
  auto feed = [&](double first_stamp) {
    for (size_t k = 0; k < 50; ++k, clock.tick += 40) {
      const devsim::EncodedFrame& f = clip.frames[k];
      const double stamp = first_stamp + 40.0 * static_cast<double>(k);
      r.InputData(0, f.data.data(), static_cast<int>(f.data.size()), f.key ? 1 : 0, stamp);
      r.InputData(1, audio.frames[k].data(), static_cast<int>(audio.frames[k].size()), 1, stamp);
    }
    ASSERT_TRUE(WaitFor([&] { return r.Queued() == 0; }));
  };
  feed(kStartMs);
  clock.tick += 5000 - 40;
  ASSERT_EQ(r.Start("10.0.0.2", &info, 0, 0), 0);  // the description of the new connection
  EXPECT_TRUE(Opened(r));
  feed(kStartMs - 3600000.0);
  ASSERT_TRUE(Finish(r));
  ASSERT_EQ(r.Files().size(), 1u);

  const std::string file = r.Files()[0];
  const ostrel_test::TrackTimes picture = ostrel_test::PacketTimes(file, "video");
  const ostrel_test::TrackTimes sound = ostrel_test::PacketTimes(file, "audio");
  EXPECT_EQ(picture.packets, 100);
  EXPECT_NEAR(picture.widest_gap, 5.0 - 0.04, 0.002);  // from the end of one picture to the next
  EXPECT_GE(picture.closest, 0.039) << "pictures squeezed";
  EXPECT_NEAR(picture.end, 8.96, 0.05);
  EXPECT_LT(sound.widest_gap, 0.001) << "a hole in the sound";
  // G.711 made AAC runs on by the encoder's start and the rest of its last frame (128 ms each).
  EXPECT_GT(sound.end, picture.end - 0.15) << "the sound ends before the picture";
  EXPECT_LT(sound.end, picture.end + 0.3) << "the sound ends after the picture";
  EXPECT_NEAR(ostrel_test::DecodedAudioSeconds(file), sound.end - sound.start, 0.1);
}

// ---- YUV ----

// A picture record as the player hands it: strides, then Y, V and U planes with
// padded rows; every byte of the visible picture derived from seed.
std::vector<uint8_t> PictureRecord(int w, int h, int seed, int pad) {
  int32_t ys = w + pad, us = w / 2 + pad / 2, vs = w / 2 + pad / 2;
  std::vector<uint8_t> rec(16 + static_cast<size_t>(ys) * h + static_cast<size_t>(us + vs) * (h / 2), 0xEE);
  std::memcpy(&rec[0], &ys, 4);
  std::memcpy(&rec[4], &us, 4);
  std::memcpy(&rec[8], &vs, 4);
  uint8_t* y = rec.data() + 16;
  uint8_t* v = y + static_cast<size_t>(ys) * h;
  uint8_t* u = v + static_cast<size_t>(vs) * (h / 2);
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) y[r * ys + c] = static_cast<uint8_t>(seed + r * 7 + c);
  for (int r = 0; r < h / 2; ++r)
    for (int c = 0; c < w / 2; ++c) {
      u[r * us + c] = static_cast<uint8_t>(seed * 3 + r + c * 5);
      v[r * vs + c] = static_cast<uint8_t>(seed * 11 + r * 2 + c);
    }
  return rec;
}

std::string I420Of(const std::vector<uint8_t>& rec, int w, int h) {
  int32_t ys, us, vs;
  std::memcpy(&ys, &rec[0], 4);
  std::memcpy(&us, &rec[4], 4);
  std::memcpy(&vs, &rec[8], 4);
  const uint8_t* y = rec.data() + 16;
  const uint8_t* v = y + static_cast<size_t>(ys) * h;
  const uint8_t* u = v + static_cast<size_t>(vs) * (h / 2);
  std::string out;
  for (int r = 0; r < h; ++r) out.append(reinterpret_cast<const char*>(y + r * ys), w);
  for (int r = 0; r < h / 2; ++r) out.append(reinterpret_cast<const char*>(u + r * us), w / 2);
  for (int r = 0; r < h / 2; ++r) out.append(reinterpret_cast<const char*>(v + r * vs), w / 2);
  return out;
}

TEST_F(Recorder, YuvFilesHoldI420PicturesByTheirStridesAThousandAFile) {
  const int w = 16, h = 8;
  CRecordYuvThread r(clock.Clock());
  ASSERT_EQ(r.Start("10.0.0.2", w, h), 0);
  ASSERT_TRUE(Opened(r));
  std::string expected;
  for (int i = 0; i < CRecordYuvThread::kPicturesPerFile + 3; ++i) {
    std::vector<uint8_t> rec = PictureRecord(w, h, i, 6);
    ASSERT_TRUE(WaitFor([&] { return r.Queued() < CRecordYuvThread::kMaxQueued; }));
    r.InputData(rec.data(), w * h, w, h);
    expected += I420Of(rec, w, h);
  }
  ASSERT_TRUE(WaitFor([&] { return r.Queued() == 0; }));
  ASSERT_TRUE(Finish(r));
  std::vector<std::string> files = r.Files();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0], Folder() + "/YUV120000-16X8.yuv");
  EXPECT_EQ(files[1], Folder() + "/YUV120000-16X8-1.yuv");
  std::string first, second;
  ASSERT_TRUE(zq::ReadWholeFile(files[0], &first));
  ASSERT_TRUE(zq::ReadWholeFile(files[1], &second));
  const size_t picture = w * h * 3 / 2;
  EXPECT_EQ(first.size(), picture * CRecordYuvThread::kPicturesPerFile);
  EXPECT_EQ(second.size(), picture * 3);
  EXPECT_TRUE(first + second == expected);
}

TEST_F(Recorder, FullDiskEndsTheYuvRecording) {
  const int w = 64, h = 48;
  std::atomic<int> ended{0};
  CRecordYuvThread r(clock.Clock());
  r.SetFailureHook([&] { ++ended; });
  ASSERT_EQ(r.Start("10.0.0.2", w, h), 0);
  ASSERT_TRUE(Opened(r));
  zq_test::FileSizeLimit full_disk(20000);  // four pictures and a bit
  ASSERT_TRUE(full_disk.active());
  for (int i = 0; i < 20 && r.IsRunning(); ++i) {
    std::vector<uint8_t> rec = PictureRecord(w, h, i, 0);
    r.InputData(rec.data(), w * h, w, h);
    WaitFor([&] { return r.Queued() == 0; });
  }
  bool ended_itself = WaitFor([&] { return ended.load() > 0; });
  full_disk.Lift();
  ASSERT_TRUE(ended_itself);
  EXPECT_FALSE(r.IsRunning());
  ASSERT_TRUE(Finish(r));
  EXPECT_EQ(ended.load(), 1);
  std::string bytes;
  ASSERT_TRUE(zq::ReadWholeFile(r.Files()[0], &bytes));
  EXPECT_GT(bytes.size(), 0u);
  EXPECT_LE(bytes.size(), 20000u);
}

// The camera's encoding changes while its pictures are recorded: the file keeps
// the pictures of the recording's size that came before, whole, and the
// recording ends by itself (the hook turns the icon off) instead of running on
// with a file that no longer grows.
TEST_F(Recorder, NewPictureSizeEndsTheYuvRecordingAfterThePicturesBefore) {
  const int w = 16, h = 8;
  const struct { int w, h; } sizes[] = {{32, 8}, {16, 10}, {8, 4}};
  for (const auto& other : sizes) {
    SCOPED_TRACE(std::to_string(other.w) + "x" + std::to_string(other.h));
    std::atomic<int> ended{0};
    CRecordYuvThread r(clock.Clock());
    r.SetFailureHook([&] { ++ended; });
    ASSERT_EQ(r.Start("10.0.0.2", w, h), 0);
    ASSERT_TRUE(Opened(r));
    std::string expected;
    for (int i = 0; i < 5; ++i) {
      std::vector<uint8_t> rec = PictureRecord(w, h, i, 4);
      r.InputData(rec.data(), w * h, w, h);
      expected += I420Of(rec, w, h);
    }
    for (int i = 0; i < 3; ++i) {  // the new size, then the old one again: neither is written
      std::vector<uint8_t> resized = PictureRecord(other.w, other.h, i, 0);
      r.InputData(resized.data(), other.w * other.h, other.w, other.h);
      std::vector<uint8_t> rec = PictureRecord(w, h, 50 + i, 4);
      r.InputData(rec.data(), w * h, w, h);
    }
    ASSERT_TRUE(WaitFor([&] { return ended.load() > 0; }));
    EXPECT_FALSE(r.IsRunning());
    EXPECT_EQ(r.Queued(), 0u);
    ASSERT_TRUE(Finish(r));
    EXPECT_EQ(ended.load(), 1);
    ASSERT_EQ(r.Files().size(), 1u);
    std::string bytes;
    ASSERT_TRUE(zq::ReadWholeFile(r.Files()[0], &bytes));
    EXPECT_TRUE(bytes == expected) << bytes.size() << " bytes, " << expected.size() << " expected";
  }
}

// A YUV recording that ends before its first picture (the camera changed its
// size as the recording started, or a stop came first) leaves no empty file;
// a later recording of the same second still gets its own name.
TEST_F(Recorder, YuvRecordingWithoutAPictureLeavesNoFile) {
  const int w = 16, h = 8;
  enum class End { kNewSizeFirst, kStopFirst };
  for (End end : {End::kNewSizeFirst, End::kStopFirst}) {
    SCOPED_TRACE(end == End::kNewSizeFirst ? "new size first" : "stop first");
    std::atomic<int> ended{0};
    CRecordYuvThread r(clock.Clock());
    r.SetFailureHook([&] { ++ended; });
    ASSERT_EQ(r.Start("10.0.0.2", w, h), 0);
    ASSERT_TRUE(Opened(r));
    ASSERT_EQ(r.Files().size(), 1u);
    const std::string made = r.Files()[0];
    EXPECT_TRUE(zq::PathExists(made));
    if (end == End::kNewSizeFirst) {
      std::vector<uint8_t> resized = PictureRecord(2 * w, h, 0, 0);
      r.InputData(resized.data(), 2 * w * h, 2 * w, h);
      ASSERT_TRUE(WaitFor([&] { return ended.load() > 0; }));
      EXPECT_FALSE(r.IsRunning());
    }
    ASSERT_TRUE(Finish(r));
    EXPECT_FALSE(zq::PathExists(made)) << made;
    EXPECT_TRUE(r.Files().empty());
  }
  CRecordYuvThread later(clock.Clock());
  ASSERT_EQ(later.Start("10.0.0.2", w, h), 0);
  ASSERT_TRUE(Opened(later));
  std::vector<uint8_t> rec = PictureRecord(w, h, 1, 0);
  later.InputData(rec.data(), w * h, w, h);
  ASSERT_TRUE(WaitFor([&] { return later.Queued() == 0; }));
  ASSERT_TRUE(Finish(later));
  ASSERT_EQ(later.Files().size(), 1u);
  std::string bytes;
  ASSERT_TRUE(zq::ReadWholeFile(later.Files()[0], &bytes));
  EXPECT_EQ(bytes, I420Of(rec, w, h));
}

TEST(PictureRecord, SizeComesFromTheStridesAndTheHeight) {
  std::vector<uint8_t> rec = PictureRecord(64, 32, 1, 16);
  EXPECT_EQ(tollan::PictureRecordSize(rec.data(), 64, 32), rec.size());
  int32_t narrow = 40;  // a Y stride below the width cannot be
  std::memcpy(&rec[0], &narrow, 4);
  EXPECT_EQ(tollan::PictureRecordSize(rec.data(), 64, 32), 0u);
  EXPECT_EQ(tollan::PictureRecordSize(nullptr, 64, 32), 0u);
}

}  // namespace

// ---- a writer held in a write ----

// The fake clock, its writer's reads held on request.
struct HoldingClock : FakeClock, zq_test::ClockHold {
  tollan::RecordClock Clock() { return Wrap(FakeClock::Clock()); }
};

// Set once the whole recorder is gone: its destructor (which closes the file) has run.
struct FreedFlag {
  explicit FreedFlag(std::atomic<bool>* f) : freed(f) {}
  ~FreedFlag() { freed->store(true); }
  std::atomic<bool>* freed;
};
template <class R>
struct Watched : FreedFlag, R {
  Watched(tollan::RecordClock clock, std::atomic<bool>* freed) : FreedFlag(freed), R(std::move(clock)) {}
};

// The session lets go of a recorder whose writer is held (a stalled disk)
// without waiting for it: the recorder is left to the writer, which finishes the
// write into the still open file, closes it and frees the recorder. Nothing is
// closed or freed under it.
TEST_F(Recorder, ARecorderLetGoWhileItsWriterIsHeldEndsWithTheWriter) {
  constexpr int w = 16, h = 16;
  devsim::VideoClip clip = Clip(10, 5);
  STREAM_MEDIA_INFO info = Description(clip, false);
  struct Case {
    const char* name;
    // Starts a recorder and brings its writer to the held clock; the file the held write goes to.
    std::function<tollan::CRecorderWriter*(HoldingClock&, std::atomic<bool>*, std::string*)> start;
    // What that file holds once the writer has finished.
    std::function<void(const std::string&)> check;
  } cases[] = {
      {"mp4",
       [&](HoldingClock& c, std::atomic<bool>* freed, std::string* file) {
         auto* r = new Watched<CRecordThread>(c.Clock(), freed);
         EXPECT_EQ(r->Start("10.0.0.2", &info, 0, 0), 0);
         EXPECT_TRUE(Opened(*r));
         *file = r->Files().at(0);
         c.Hold();
         Feed(*r, clip, 0, 5);  // the first key frame reads the clock for the split
         return r;
       },
       [](const std::string& file) {
         ostrel_test::Probe probe = ostrel_test::ProbeFile(file);
         ASSERT_NE(probe.Stream("video"), nullptr) << probe.errors;
         EXPECT_GE(probe.Stream("video")->frames, 1);
       }},
      {"yuv",
       [&](HoldingClock& c, std::atomic<bool>* freed, std::string* file) {
         auto* r = new Watched<CRecordYuvThread>(c.Clock(), freed);
         EXPECT_EQ(r->Start("10.0.0.2", w, h), 0);
         EXPECT_TRUE(Opened(*r));
         std::vector<uint8_t> rec = PictureRecord(w, h, 1, 0);
         for (int i = 0; i < CRecordYuvThread::kPicturesPerFile; ++i) {
           r->InputData(rec.data(), w * h, w, h);
           if (i % 16 == 15) WaitFor([&] { return r->Queued() == 0; });
         }
         EXPECT_TRUE(WaitFor([&] { return r->Queued() == 0; }));
         c.now += 1;  // the next file gets its own name
         c.Hold();
         r->InputData(rec.data(), w * h, w, h);  // the full file is closed; naming the next reads the clock
         *file = dir.path() + "/record/2026-12-14/10.0.0.2/YUV120001-16X16.yuv";
         return r;
       },
       [&](const std::string& file) {
         std::string bytes;
         ASSERT_TRUE(zq::ReadWholeFile(file, &bytes));
         EXPECT_EQ(bytes.size(), static_cast<size_t>(w * h * 3 / 2));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HoldingClock held;
    std::atomic<bool> freed{false};
    std::string file;
    tollan::CRecorderWriter* recorder = c.start(held, &freed, &file);
    ASSERT_TRUE(held.WaitHeld());
    EXPECT_TRUE(held.ReturnsWhileHeld([&] {
      tollan::CDevInfo session;  // the session owns its recorder and disposes of it when it goes
      session.m_pRecord = recorder;
    })) << "disposing of the recorder waited for its writer";
    EXPECT_FALSE(freed.load());
    held.Release();
    EXPECT_TRUE(WaitFor([&] { return freed.load(); }, 30000));
    c.check(file);
  }
}

// A writer held up by its disk while frames keep coming: past the queue's bound
// (in frames, or in bytes) the recording ends as a failed write ends it (hook,
// icon off) and takes no more frames; the writer, once free, closes a readable
// file.
TEST_F(Recorder, AQueuePastItsBoundEndsTheRecording) {
  devsim::VideoClip clip = Clip(10, 5);
  STREAM_MEDIA_INFO info = Description(clip, false);
  const std::vector<uint8_t> large(1u << 20, 0x55);
  struct Case {
    const char* what;
    const std::vector<uint8_t>* frame;
    size_t count;
  } cases[] = {{"frames", &clip.frames[1].data, CRecordThread::kMaxQueuedFrames + 50},
               {"bytes", &large, CRecordThread::kMaxQueuedBytes / large.size() + 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HoldingClock held;
    std::atomic<int> ended{0};
    auto r = std::make_unique<CRecordThread>(held.Clock());
    r->SetFailureHook([&] { ++ended; });
    ASSERT_EQ(r->Start("10.0.0.2", &info, 0, 0), 0);
    EXPECT_TRUE(Opened(*r));
    held.Hold();
    Feed(*r, clip, 0, 5);  // the first key frame holds the writer
    ASSERT_TRUE(held.WaitHeld());
    for (size_t i = 0; i < c.count; ++i)
      r->InputData(0, c.frame->data(), static_cast<int>(c.frame->size()), 0, kStartMs + 200 + 40.0 * i);
    EXPECT_EQ(ended.load(), 1);
    EXPECT_FALSE(r->IsRunning());
    const size_t queued = r->Queued();
    EXPECT_LE(queued, CRecordThread::kMaxQueuedFrames + 5);
    Feed(*r, clip, 5, 10);
    EXPECT_EQ(r->Queued(), queued);  // taken no more
    held.Release();
    std::string file = r->Files().at(0);
    r.reset();  // waits for the writer, now free
    EXPECT_EQ(ended.load(), 1);
    ostrel_test::Probe probe = ostrel_test::ProbeFile(file);
    ASSERT_NE(probe.Stream("video"), nullptr) << probe.errors;
    EXPECT_GE(probe.Stream("video")->frames, 1);
  }
}

// The same for the YUV pictures: a writer held up by its disk ends the recording
// once its queue is full (hook, icon off), takes no more pictures, and the files
// hold whole pictures with none left out between them.
TEST_F(Recorder, AFullYuvQueueEndsTheRecordingWithWholePictures) {
  constexpr int w = 16, h = 16;
  const size_t picture = w * h * 3 / 2;
  HoldingClock held;
  std::atomic<int> ended{0};
  auto r = std::make_unique<CRecordYuvThread>(held.Clock());
  r->SetFailureHook([&] { ++ended; });
  ASSERT_EQ(r->Start("10.0.0.2", w, h), 0);
  ASSERT_TRUE(Opened(*r));
  std::string expected;
  for (int i = 0; i < CRecordYuvThread::kPicturesPerFile; ++i) {
    std::vector<uint8_t> rec = PictureRecord(w, h, i, 0);
    ASSERT_TRUE(WaitFor([&] { return r->Queued() < CRecordYuvThread::kMaxQueued; }));
    r->InputData(rec.data(), w * h, w, h);
    expected += I420Of(rec, w, h);
  }
  ASSERT_TRUE(WaitFor([&] { return r->Queued() == 0; }));
  held.now += 1;
  held.Hold();
  for (int i = 0; i < static_cast<int>(CRecordYuvThread::kMaxQueued) + 5; ++i) {
    std::vector<uint8_t> rec = PictureRecord(w, h, 1000 + i, 0);
    r->InputData(rec.data(), w * h, w, h);  // the first one makes the writer open the next file: held
    if (i == 0) {
      ASSERT_TRUE(held.WaitHeld());
    }
  }
  EXPECT_EQ(ended.load(), 1);
  EXPECT_FALSE(r->IsRunning());
  const size_t queued = r->Queued();
  EXPECT_LE(queued, CRecordYuvThread::kMaxQueued + 1);
  std::vector<uint8_t> late = PictureRecord(w, h, 7, 0);
  r->InputData(late.data(), w * h, w, h);
  EXPECT_EQ(r->Queued(), queued);  // taken no more
  held.Release();
  ASSERT_TRUE(WaitFor([&] { return r->IsWriterIdle(); }, 30000));
  std::vector<std::string> files = r->Files();
  r.reset();
  EXPECT_EQ(ended.load(), 1);
  ASSERT_GE(files.size(), 1u);
  std::string all;
  for (const std::string& f : files) {
    std::string bytes;
    ASSERT_TRUE(zq::ReadWholeFile(f, &bytes)) << f;
    EXPECT_EQ(bytes.size() % picture, 0u) << f;
    all += bytes;
  }
  ASSERT_GE(all.size(), expected.size());
  EXPECT_TRUE(all.compare(0, expected.size(), expected) == 0);
  // What follows the first file is the pictures after it, in order, none left out.
  for (size_t at = expected.size(), i = 0; at < all.size(); at += picture, ++i)
    EXPECT_TRUE(all.compare(at, picture, I420Of(PictureRecord(w, h, 1000 + static_cast<int>(i), 0), w, h)) == 0) << i;
}

// ---- the program's end ----

// A writer's clock for the end of the program: never freed (the writer reads it
// after main has returned). Its reads can be held; once released, every read
// after the first moves it on by 40000 s, so the writer, freed, pads its file
// with a million frames while the program's static objects are destroyed.
struct EndOfProgramClock : zq_test::ClockHold {
  std::atomic<bool> released{false};
  std::atomic<int> reads{0};  // since the release
  tollan::RecordClock Clock() {
    return Wrap({[this] {
                   if (!released.load()) return uint32_t{1000};
                   return 1000u + static_cast<uint32_t>(reads.fetch_add(1)) * 40000000u;
                 },
                 [] { return kNoon; }});
  }
};
EndOfProgramClock* g_end_clock = nullptr;

// Runs first as the program ends: frees the held writer and returns once it
// writes (padding), before any static object is destroyed.
void ReleaseTheHeldWriter() {
  g_end_clock->released.store(true);
  g_end_clock->Release();
  for (int i = 0; i < 6000 && g_end_clock->reads.load() < 3; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (g_end_clock->reads.load() < 3) {
    std::fputs("the held writer did not go on when it was freed\n", stderr);
    std::_Exit(1);
  }
}

// The program ends (main returns) while a recording let go has its writer held
// in a write, as a stalled disk holds it, and the writer is freed as the static
// objects are destroyed: it abandons its file without touching any of them.
// The check is the end of this test's process, under ThreadSanitizer and
// AddressSanitizer above all: no report, exit status 0.
TEST_F(Recorder, AWriterHeldWhenTheProgramEndsTouchesNothingDestroyed) {
  devsim::VideoClip clip = Clip(5, 5);
  STREAM_MEDIA_INFO info = Description(clip, false);
  g_end_clock = new EndOfProgramClock;
  auto* r = new CRecordThread(g_end_clock->Clock());
  ASSERT_EQ(r->Start("10.0.0.2", &info, 0, 0), 0);
  EXPECT_TRUE(Opened(*r));
  g_end_clock->Hold();
  Feed(*r, clip, 0, 1);  // the key frame reads the clock for the split
  ASSERT_TRUE(g_end_clock->WaitHeld());
  r->Dispose();  // let go: the writer owns it now
  ASSERT_EQ(std::atexit(ReleaseTheHeldWriter), 0);
}
