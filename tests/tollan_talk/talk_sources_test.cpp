// The talk sources: an MP3 file decoded to the talk's PCM and handed out in
// 40 ms chunks, or its frames handed out as stored; ticks driven by the test.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "live_fixture.h"
#include "platform/paths.h"
#include "talk_fixture.h"
#include "tollan/talk/audio_decode.h"
#include "tollan/talk/mp3_player.h"
#include "tollan/talk/mpeg_audio_frames.h"
#include "tollan/talk/periodic_timer.h"

namespace tollan::testing {
namespace {

TEST(Mp3Source, DecodesToTheTalkRateAndChannels) {
  struct Case {
    int in_rate, in_channels, talk_rate, talk_channels;
    int chunk;
    float ratio;
  } cases[] = {
      {8000, 1, 8000, 1, 640, 1.0f},
      {44100, 2, 8000, 1, 640, 8000.0f / 88200},
      {44100, 2, 32000, 1, 2560, 32000.0f / 88200},  // ratio 0.3628
      {16000, 1, 32000, 2, 5120, 4.0f},
  };
  for (const Case& c : cases) {
    std::string path = WriteTestFile("tone.mp3", EncodeTestMp3(c.in_rate, c.in_channels, 1.0));
    Received got;
    CAudioDecodeMp3 source(&got, 0, path, c.talk_rate, c.talk_channels, 2560, &Received::CallBack);
    ASSERT_EQ(source.Decode(), 0);
    EXPECT_EQ(source.ChunkBytes(), c.chunk);
    EXPECT_NEAR(source.Ratio(), c.ratio, 1e-4);
    // One second of talk PCM, plus the coder's delay and padding (up to 0.2 s at low rates).
    double expected = c.talk_rate * c.talk_channels * 2.0;
    EXPECT_GE(static_cast<double>(source.PcmLength()), expected * 0.98) << c.in_rate << "->" << c.talk_rate;
    EXPECT_LE(static_cast<double>(source.PcmLength()), expected * 1.2) << c.in_rate << "->" << c.talk_rate;
    EXPECT_EQ(source.PcmLength() % (2 * c.talk_channels), 0u);
  }
}

TEST(Mp3Source, Id3v2TagIsSkippedAndBadFilesAreSafe) {
  const uint8_t tag[] = {'I', 'D', '3', 4, 0, 0, 0, 0, 2, 1};
  EXPECT_EQ(Id3v2Skip(tag, sizeof tag), 267u);  // 10 + 257
  EXPECT_EQ(Id3v2Skip(reinterpret_cast<const uint8_t*>("\xFF\xFB\x90\x00xxxxxx"), 10), 0u);
  EXPECT_EQ(Id3v2Skip(tag, 9), 0u);

  std::string mp3 = EncodeTestMp3(8000, 1, 0.5);
  std::string tagged = std::string(reinterpret_cast<const char*>(tag), sizeof tag) + std::string(257, '\xFF') + mp3;
  Received a, b;
  CAudioDecodeMp3 plain(&a, 0, WriteTestFile("plain.mp3", mp3), 8000, 1, 0, &Received::CallBack);
  CAudioDecodeMp3 with_tag(&b, 0, WriteTestFile("tagged.mp3", tagged), 8000, 1, 0, &Received::CallBack);
  ASSERT_EQ(plain.Decode(), 0);
  ASSERT_EQ(with_tag.Decode(), 0);
  ASSERT_GT(plain.PcmLength(), 0u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(with_tag.PcmData()), with_tag.PcmLength()),
            std::string(reinterpret_cast<const char*>(plain.PcmData()), plain.PcmLength()));

  CAudioDecodeMp3 empty(&a, 0, WriteTestFile("empty.mp3", ""), 8000, 1, 0, &Received::CallBack);
  EXPECT_EQ(empty.Decode(), -1);
  CAudioDecodeMp3 missing(&a, 0, "/nonexistent/x.mp3", 8000, 1, 0, &Received::CallBack);
  EXPECT_EQ(missing.Decode(), -1);
  // Cut in the middle of a frame: what is whole decodes, the frame reader drops the cut frame.
  std::string cut = mp3.substr(0, mp3.size() / 2 + 7);
  CAudioDecodeMp3 truncated(&a, 0, WriteTestFile("cut.mp3", cut), 8000, 1, 0, &Received::CallBack);
  ASSERT_EQ(truncated.Decode(), 0);
  EXPECT_GT(truncated.PcmLength(), 0u);
  EXPECT_LT(truncated.PcmLength(), plain.PcmLength());
  auto frames = IndexMpegAudio(reinterpret_cast<const uint8_t*>(cut.data()), cut.size());
  ASSERT_FALSE(frames.empty());
  EXPECT_LE(frames.back().offset + frames.back().size, cut.size());
  // Not MP3 at all: refused, as the frame source refuses it, no crash.
  CAudioDecodeMp3 junk(&a, 0, WriteTestFile("junk.mp3", std::string(5000, 'x')), 8000, 1, 0, &Received::CallBack);
  EXPECT_EQ(junk.Decode(), -1);
  EXPECT_EQ(junk.PcmLength(), 0u);
}

TEST(PcmPacing, ChunksOf40MsAfterTheWaitThenTheEndMessage) {
  TestMainDialog dialog;
  Received got;
  CAudioDecodeMp3 source(&got, dialog.Handle(), "unused.mp3", 8000, 1, 0, &Received::CallBack);
  std::string pcm(100000, '\0');
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<char>(i * 7);
  ASSERT_EQ(source.AllocBuffer(102400), 0);
  source.AppendPcm(pcm.data(), static_cast<int>(pcm.size()));
  for (unsigned i = 0; i < CAudioDecodeBase::kWaitTicks; ++i) source.OnTick();
  EXPECT_TRUE(got.lengths.empty());  // 800 ms of silence first
  for (int i = 0; i < 100; ++i) source.OnTick();
  // Pause and resume: the position stays, no new wait.
  source.StopTimer();
  EXPECT_EQ(source.Position(), 64000u);
  for (int i = 0; i < 200; ++i) source.OnTick();
  std::vector<int> want(156, 640);
  want.push_back(160);
  EXPECT_EQ(got.lengths, want);
  EXPECT_EQ(got.bytes, pcm);
  Pump(30);
  EXPECT_EQ(dialog.Take(WM_AUDIO_PLAY_END).size(), 1u);
}

TEST(PcmPacing, BufferKeepsOneRunAndDropsWhatCannotFit) {
  Received got;
  CAudioDecodeMp3 source(&got, 0, "unused.mp3", 8000, 1, 0, &Received::CallBack);
  ASSERT_EQ(source.AllocBuffer(10), 0);
  source.AppendPcm("abcdef", 6);
  source.AppendPcm("ghij", 4);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(source.PcmData()), source.PcmLength()), "abcdefghij");
  source.AppendPcm("k", 1);  // no room even at the start: the run is emptied
  EXPECT_EQ(source.PcmLength(), 0u);
}

TEST(Mp3Frames, HeadersAndIndex) {
  struct Case {
    uint8_t header[4];
    bool ok;
    size_t size;
    int samples, rate;
  } cases[] = {
      {{0xFF, 0xFB, 0x90, 0x00}, true, 417, 1152, 44100},  // MPEG-1 L3 128k 44.1k
      {{0xFF, 0xFB, 0x92, 0x00}, true, 418, 1152, 44100},  // padded
      {{0xFF, 0xF3, 0x88, 0xC0}, true, 288, 576, 16000},   // MPEG-2 L3 64k 16k mono
      {{0xFF, 0xE3, 0x28, 0xC4}, true, 144, 576, 8000},    // MPEG-2.5 L3 16k 8k
      {{0xFF, 0xFD, 0x90, 0x00}, true, 522, 1152, 44100},  // layer II 160k
      {{0xFF, 0xFB, 0x00, 0x00}, false, 0, 0, 0},          // free format
      {{0xFF, 0xFB, 0xF0, 0x00}, false, 0, 0, 0},          // bad bitrate
      {{0xFF, 0xFB, 0x9C, 0x00}, false, 0, 0, 0},          // reserved rate
      {{0xFF, 0xEB, 0x90, 0x00}, false, 0, 0, 0},          // reserved version
      {{0xFE, 0xFB, 0x90, 0x00}, false, 0, 0, 0},          // no sync
  };
  for (const Case& c : cases) {
    MpegAudioFrame f;
    ASSERT_EQ(ParseMpegAudioHeader(c.header, 4, &f), c.ok) << std::hex << int(c.header[1]) << int(c.header[2]);
    if (!c.ok) continue;
    EXPECT_EQ(f.size, c.size);
    EXPECT_EQ(f.samples, c.samples);
    EXPECT_EQ(f.sample_rate, c.rate);
  }
  // A LAME file: frames back to back over the whole file, junk and ID3 tags around them ignored.
  std::string mp3 = EncodeTestMp3(44100, 2, 1.0, 128);
  auto frames = IndexMpegAudio(reinterpret_cast<const uint8_t*>(mp3.data()), mp3.size());
  ASSERT_GT(frames.size(), 30u);
  EXPECT_EQ(frames.back().offset + frames.back().size, mp3.size());
  std::string framed =
      std::string("ID3\x04\0\0\0\0\0\x05", 10) + "12345" + "junk" + mp3 + "TAG" + std::string(125, ' ');
  auto again = IndexMpegAudio(reinterpret_cast<const uint8_t*>(framed.data()), framed.size());
  ASSERT_EQ(again.size(), frames.size());
  EXPECT_EQ(again[0].offset, 19u);
  EXPECT_TRUE(IndexMpegAudio(reinterpret_cast<const uint8_t*>("not audio at all"), 16).empty());
}

TEST(Mp3Player, FramesAsStoredAfterAboutOneSecondThenTheEnd) {
  TestMainDialog dialog;
  std::string mp3 = EncodeTestMp3(44100, 2, 0.5, 128);
  Received got;
  CMp3Player player(&got, dialog.Handle(), WriteTestFile("frames.mp3", mp3), &Received::CallBack);
  ASSERT_EQ(player.Start(0), 0);
  player.StopTimer();  // the test drives the ticks (the real timer may have ticked once or twice)
  EXPECT_NEAR(player.PeriodMs(), 26.12, 0.01);
  size_t frames = player.FrameCount();
  unsigned ticks = player.Ticks();
  while (got.lengths.empty() && ticks < 100) {
    player.OnTick();
    ++ticks;
  }
  EXPECT_EQ(ticks, 40u);  // 1000 / 26.12: 39 ticks wait, the 40th brings the first frame
  for (size_t i = 0; i < frames / 2; ++i) player.OnTick();
  // A pause and a resume go on with the frame the pause left unsent.
  ASSERT_EQ(player.Start(0), 0);
  player.StopTimer();
  for (size_t i = 0; i < frames + 5; ++i) player.OnTick();
  EXPECT_EQ(got.lengths.size(), frames);
  EXPECT_EQ(got.bytes, mp3);  // every frame, as stored, in order
  Pump(30);
  EXPECT_EQ(dialog.Take(WM_AUDIO_PLAY_END).size(), 1u);

  CMp3Player none(&got, dialog.Handle(), WriteTestFile("none.mp3", std::string(3000, 'z')), &Received::CallBack);
  EXPECT_EQ(none.Open(), 0);
  EXPECT_EQ(none.Start(0), -1);
}

TEST(TalkTimer, StopWaitsForTheTickAndNothingTicksAfter) {
  Received got;
  CAudioDecodeMp3 source(&got, 0, "unused.mp3", 8000, 1, 0, &Received::CallBack);
  std::string pcm(64000, 'p');
  ASSERT_EQ(source.AllocBuffer(65536), 0);
  source.AppendPcm(pcm.data(), static_cast<int>(pcm.size()));
  ASSERT_EQ(source.StartTimer(), 0);
  ASSERT_TRUE(PumpUntil([&] { return got.Count() > 0; }, 10000));  // real 40 ms ticks after 800 ms
  source.StopTimer();
  size_t seen = got.lengths.size();
  Pump(200);
  EXPECT_EQ(got.lengths.size(), seen);
}

// A tick held up past the kill's wait (devices slow to take the audio): the
// pause returns, and the source let go meanwhile is freed when the tick
// returns, never under it; nothing ticks afterwards.
TEST(TalkTimer, ASourceLetGoDuringALongTickGoesWhenTheTickReturns) {
  struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool in = false, open = false;
    int calls = 0;
  } gate;
  TalkDataCallBack held = [](void* user, const void*, int) {
    auto* g = static_cast<Gate*>(user);
    std::unique_lock<std::mutex> lock(g->m);
    ++g->calls;
    g->in = true;
    g->cv.notify_all();
    g->cv.wait(lock, [&] { return g->open; });
  };
  struct Watched : CAudioDecodeMp3 {
    Watched(Gate* g, TalkDataCallBack cb, std::atomic<bool>* f)
        : CAudioDecodeMp3(g, 0, "unused.mp3", 8000, 1, 0, cb), freed(f) {}
    ~Watched() override { *freed = true; }
    std::atomic<bool>* freed;
  };
  std::atomic<bool> freed{false};
  auto source = std::make_shared<Watched>(&gate, held, &freed);
  std::string pcm(64000, 'p');
  ASSERT_EQ(source->AllocBuffer(65536), 0);
  source->AppendPcm(pcm.data(), static_cast<int>(pcm.size()));
  source->Timer().SetKillWait(50);
  ASSERT_EQ(source->StartTimer(), 0);
  {
    std::unique_lock<std::mutex> lock(gate.m);
    ASSERT_TRUE(gate.cv.wait_for(lock, std::chrono::seconds(30), [&] { return gate.in; }));
  }
  source->StopTimer();  // returns with the tick still held
  source.reset();
  EXPECT_FALSE(freed) << "freed under its running tick";
  {
    std::lock_guard<std::mutex> lock(gate.m);
    gate.open = true;
    gate.cv.notify_all();
  }
  EXPECT_TRUE(PumpUntil([&] { return freed.load(); }, 10000));
  Pump(200);
  std::lock_guard<std::mutex> lock(gate.m);
  EXPECT_EQ(gate.calls, 1);
}

// The frame source restarts its timer from the tick when a frame's length
// changes; a pause or stop on the UI thread may kill the timer at that moment.
TEST(TalkTimer, AKillWinsOverARestartFromTheTick) {
  CPeriodicTimer timer;
  std::atomic<int> ticks{0};
  std::atomic<bool> restart_asked{false};
  std::function<void()> tick = [&] {
    ++ticks;
    if (restart_asked) return;
    // Held until the kill below has begun.
    for (int i = 0; i < 10000 && timer.IsRunning(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    restart_asked = timer.Start(5, tick);
  };
  ASSERT_TRUE(timer.Start(1, tick));
  ASSERT_TRUE(PumpUntil([&] { return ticks > 0; }, 10000));
  timer.Kill();
  EXPECT_TRUE(restart_asked);
  EXPECT_FALSE(timer.IsRunning());
  const int seen = ticks;
  Pump(200);
  EXPECT_EQ(ticks, seen);
}

}  // namespace
}  // namespace tollan::testing
