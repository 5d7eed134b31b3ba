// The player object and the manager, driven directly: flip bits, QR switch,
// buffering rules, decoder events, and players released without waiting.
#include "player/player.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "common/decoded_picture.h"
#include "common/live_sound_hold.h"
#include "media_fixtures.h"
#include "platform/clock.h"
#include "platform/surface.h"
#include "player/player_manager.h"
#include "tests/common/card_at_first_write.h"
#include "tests/common/test_clips.h"
#include "tests/common/wait_for.h"

namespace zqplayer {
namespace {

struct PlayerObject : testing::Test {
  std::shared_ptr<zq::MemorySurface> surface = std::make_shared<zq::MemorySurface>(320, 240);
  HWND hwnd = zq::RegisterSurface(surface);
  CPlayer player;
  LONG id = 0;
  void SetUp() override { ASSERT_EQ(player.Create(hwnd, L"ZqPlayer", &id), 0); }
  ~PlayerObject() override { zq::UnregisterSurface(hwnd); }
  // G.711 sound, switched on.
  void SetupSound() {
    AUDIO_MEDIA_INFO audio = PcmuInfo();
    int r = 99;
    player.SetupDecoder(0, id, &audio, sizeof audio, &r);
    ASSERT_EQ(r, 0);
    player.SetAudioOn(1);
  }
  int SetupVideo() {
    VIDEO_MEDIA_INFO v = H264Info();
    int r = 99;
    player.SetupDecoder(1, id, &v, sizeof v, &r);
    return r;
  }
};

TEST_F(PlayerObject, FlipBitsToggle) {
  struct Step {
    int type, bits;
  } steps[] = {{1, 1}, {1, 0}, {3, 3}, {1, 2}, {6, 0}, {0, 0}, {2, 2}, {0, 0}};
  for (const Step& s : steps) {
    player.SetFlipType(s.type);
    EXPECT_EQ(player.GetFlipBits(), s.bits) << s.type;
  }
}

int Qr(LONG, const char*, void*) { return 0; }

TEST_F(PlayerObject, QrScanOnlyForOne) {
  int user = 0;
  player.SetQRcodeScan(2, Qr, &user);
  EXPECT_FALSE(player.QRScanOn());
  void* got = nullptr;
  EXPECT_EQ(player.GetQRCallBack(&got), &Qr);
  EXPECT_EQ(got, &user);
  player.SetQRcodeScan(1, Qr, &user);
  EXPECT_TRUE(player.QRScanOn());
}

TEST_F(PlayerObject, BufferingRules) {
  EXPECT_EQ(player.GetBufferWindow().high_ms, 50);
  player.SetBufferTick(9000);
  EXPECT_EQ(player.GetBufferWindow().low_ms, 8950);
  EXPECT_EQ(player.GetBufferWindow().high_ms, 9000);
  const int count = player.GetBufferCount();
  player.SetBufferCount(500);  // no video decoder: nothing changes
  EXPECT_EQ(player.GetBufferCount(), count);
  ASSERT_EQ(SetupVideo(), 0);
  player.SetBufferCount(500);
  EXPECT_EQ(player.GetBufferCount(), 500);
  player.SetBufferCount(3);
  EXPECT_EQ(player.GetBufferCount(), 500);
}

TEST_F(PlayerObject, DecoderEventsAndReadBeforeAnyPicture) {
  EXPECT_EQ(player.OnDecoderEvent(2025, nullptr, 0), 0);
  EXPECT_EQ(player.OnDecoderEvent(WM_MPEG4_STATEEVENT_MSG, nullptr, 0), -2);
  VIDEO_MEDIA_INFO v{};
  DECODER_EVENT_DATA data{id + 1, &v};
  EXPECT_EQ(player.OnDecoderEvent(WM_MPEG4_STATEEVENT_MSG, &data, 0), -2);
  v.nWidth = 704;
  v.nHeight = 576;
  v.nColorFormat = kDisplayDepth;
  EXPECT_EQ(player.OnDecoderEvent(WM_MPEG4_STATEEVENT_MSG, &data, 0), 0);
  EXPECT_EQ(player.RenderCtrl()->Width(), 704);
  char buf[32];
  int size = sizeof buf, r = 0;
  player.ReadOneFrame(id, buf, &size, &r);
  EXPECT_EQ(r, -1);
  EXPECT_EQ(size, 0);
}

class FakeClock : public zq::ClockSource {
 public:
  uint64_t NowMs() override { return now; }
  void SleepMs(uint32_t) override { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }
  std::atomic<uint64_t> now{1000000};
};

TEST_F(PlayerObject, InputRateMeasuredOverFiveSecondWindows) {
  FakeClock clock;
  zq::SetClockSourceForTest(&clock);
  struct Restore {
    ~Restore() { zq::SetClockSourceForTest(nullptr); }
  } restore;
  ASSERT_EQ(SetupVideo(), 0);  // stream rate 25: the measurement is held to 12..37
  struct Phase {
    int frames, gap_ms, want;
  } phases[] = {{501, 10, 37}, {26, 200, 12}, {126, 40, 25}};  // each ends a window
  for (const Phase& p : phases) {
    for (int i = 0; i < p.frames; ++i) {
      clock.now += p.gap_ms;
      player.MeasureInputRate();
    }
    EXPECT_EQ(player.MeasuredFrameRate(), p.want) << p.gap_ms;
  }
}

// Installs a test clock for a test's scope; at its end the sleeps the clock holds are let go first.
template <class Clock>
struct InstalledClock {
  explicit InstalledClock(Clock& c) : clock(c) { zq::SetClockSourceForTest(&c); }
  ~InstalledClock() {
    clock.Finish();
    zq::SetClockSourceForTest(nullptr);
  }
  Clock& clock;
};

// The render threads' clock for the back-off: the audio loop's back-off sleeps
// (100 ms steps; nothing else in an audio-only player sleeps that long) are
// counted, and the first one waits until the test lets it go.
class BackOffClock : public zq::ClockSource {
 public:
  uint64_t NowMs() override { return now; }
  void SleepMs(uint32_t ms) override {
    if (ms == 100) {
      std::unique_lock<std::mutex> g(m);
      ++backoff_sleeps;
      cv.notify_all();
      cv.wait(g, [&] { return released; });
    }
    now += ms;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  bool WaitForBackOff() {
    std::unique_lock<std::mutex> g(m);
    return cv.wait_for(g, std::chrono::seconds(30), [&] { return backoff_sleeps > 0; });
  }
  void Finish() {
    std::lock_guard<std::mutex> g(m);
    released = true;
    cv.notify_all();
  }
  int BackOffSleeps() {
    std::lock_guard<std::mutex> g(m);
    return backoff_sleeps;
  }
  std::atomic<uint64_t> now{1000000};
  std::mutex m;
  std::condition_variable cv;
  int backoff_sleeps = 0;
  bool released = false;
};

// On a machine whose sound does not work each write fails and the audio loop
// backs off for 2 s; a stop request ends the back-off instead of waiting it out
// (every stop of a cell would wait for it, under the host's locks).
TEST_F(PlayerObject, AStopEndsTheSoundBackOff) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  struct Restore {
    ~Restore() { setenv("SDL_AUDIODRIVER", "dummy", 1); }
  } restore;
  BackOffClock clock;
  InstalledClock<BackOffClock> installed(clock);
  ASSERT_NO_FATAL_FAILURE(SetupSound());
  int r = 0;
  std::vector<uint8_t> frame(320, 0x55);
  for (int f = 0; f < 12; ++f) {
    PLAYER_FRAME_INFO info{1, 0, 40.0 * f};
    player.DecodeFrame(0, id, frame.data(), static_cast<int>(frame.size()), &info, 16, &r);
  }
  ASSERT_TRUE(clock.WaitForBackOff());
  player.CloseDecoder(0, id, &r);  // asks the audio threads to stop
  clock.Finish();
  EXPECT_TRUE(zq_test::WaitFor([&] { return player.ThreadsEnded(); }, 30000));
  EXPECT_EQ(clock.BackOffSleeps(), 1);
}

// Sleeps held for the test: each Enter waits until Step lets it go.
class SleepGate {
 public:
  void Enter() {
    std::unique_lock<std::mutex> g(m_);
    ++entered_;
    cv_.notify_all();
    cv_.wait(g, [&] { return granted_ >= entered_ || open_; });
  }
  // True once a sleep waits.
  bool WaitHeld() {
    std::unique_lock<std::mutex> g(m_);
    return cv_.wait_for(g, std::chrono::seconds(30), [&] { return entered_ > granted_; });
  }
  // Lets the held sleep go; true once the next one waits.
  bool Step() {
    if (!WaitHeld()) return false;
    {
      std::lock_guard<std::mutex> g(m_);
      ++granted_;
      cv_.notify_all();
    }
    return WaitHeld();
  }
  void Finish() {
    std::lock_guard<std::mutex> g(m_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  uint64_t entered_ = 0, granted_ = 0;
  bool open_ = false;
};

// The audio render loop's clock, driven by the test: each pass of the loop
// begins with a 1 ms sleep (no other thread of these tests sleeps exactly
// 1 ms), which waits for Step; the time stands still.
class StepClock : public zq::ClockSource {
 public:
  uint64_t NowMs() override { return 1000000; }
  void SleepMs(uint32_t ms) override {
    if (ms == 1)
      gate.Enter();
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Lets the loop run one pass; true once it is back at the start of the next.
  bool Step() { return gate.Step(); }
  void Finish() { gate.Finish(); }
  SleepGate gate;
};

// A fresh player whose audio loop runs on a StepClock, with sound of that
// description switched on; Start returns with the loop held at the start of a pass.
struct SteppedSound {
  StepClock clock;
  InstalledClock<StepClock> installed{clock};
  CPlayer player;
  LONG pid = 0;
  // Its threads end before the clock goes: the held loop is let go first.
  ~SteppedSound() { clock.Finish(); }
  void Start(HWND window, AUDIO_MEDIA_INFO info) {
    ASSERT_EQ(player.Create(window, L"ZqPlayer", &pid), 0);
    int r = 99;
    player.SetupDecoder(0, pid, &info, sizeof info, &r);
    ASSERT_EQ(r, 0);
    player.SetAudioOn(1);
    ASSERT_TRUE(clock.gate.WaitHeld());
  }
};

// True once the audio decoder has turned every frame it will take into a PCM
// block (it keeps at most 8 ahead), so that no frame is between its rings.
bool WaitDecoded(CG711DecoderCtrl* decoder) {
  return zq_test::WaitFor(
      [&] {
        const int in = decoder->GetInputRing()->GetCount();
        const uint64_t blocks = decoder->GetOutputQueue()->Written().Seq();
        return blocks + static_cast<uint64_t>(in) == decoder->GetInputRing()->Written().Seq() &&
               (in == 0 || decoder->GetOutputQueue()->GetCount(0) >= 8);
      },
      30000);
}

// Sound frames for the audio loop tests: what the decoder turns each into one PCM block.
struct SoundCase {
  const char* name;
  AUDIO_MEDIA_INFO info;
  std::vector<std::vector<uint8_t>> frames;
};

std::vector<SoundCase> SoundCases() {
  AUDIO_MEDIA_INFO aac{};
  std::strcpy(aac.szCodecName, "MPEG4-GENERIC");
  aac.nSampleRate = 16000;
  aac.nBitsPerSample = 16;
  aac.nChannels = 1;
  return {{"G.711", PcmuInfo(), std::vector<std::vector<uint8_t>>(40, std::vector<uint8_t>(320, 0x55))},
          {"AAC", aac, zq_test::EncodeAac(16000, 1, 40).frames}};
}

// Sound starts once its start level is decoded (G.711: one 40 ms block; the
// output puts it a little ahead of the card), all of it played at once; after
// the sound output has run dry it waits for as much again.
TEST_F(PlayerObject, SoundPrimesAndPrimesAgainAfterRunningDry) {
  for (const SoundCase& c : SoundCases()) {
    SCOPED_TRACE(c.name);
    SteppedSound sound;  // a fresh player for each codec
    ASSERT_NO_FATAL_FAILURE(sound.Start(hwnd, c.info));
    CPlayer& player = sound.player;
    StepClock& clock = sound.clock;
    const LONG pid = sound.pid;
    int r = 0;
    CG711DecoderCtrl* decoder = player.AudioDecoder();
    // Blocks waiting once the decoder has taken what it will take.
    auto waiting = [&] { return WaitDecoded(decoder) ? decoder->GetBufferCount(pid, pid + 1) : -1; };
    size_t fed = 0;
    auto feed = [&](int frames) {
      for (int f = 0; f < frames; ++f, ++fed) {
        PLAYER_FRAME_INFO frame_info{1, 0, 40.0 * static_cast<double>(fed)};
        std::vector<uint8_t> frame = c.frames[fed % c.frames.size()];
        player.DecodeFrame(0, pid, frame.data(), static_cast<int>(frame.size()), &frame_info, 16, &r);
      }
    };
    auto passes = [&](int n) {
      for (int i = 0; i < n; ++i) {
        ASSERT_TRUE(WaitDecoded(decoder));
        ASSERT_TRUE(clock.Step());
      }
    };
    CSoundBuffer* out = player.RenderCtrl()->SoundOut()->Buffer();
    ASSERT_NE(out, nullptr);
    const int start =
        static_cast<int>(zq::LiveSoundHold::ForFormat(c.info.nSampleRate, c.info.nBitsPerSample, c.info.nChannels)
                             .Bytes(zq::LiveSoundHold::kStartMs));
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      feed(1);
      ASSERT_TRUE(WaitDecoded(decoder));
      double stamp = 0;
      const int block = decoder->GetFirstTimeStamp(pid, pid + 1, &stamp);
      ASSERT_GT(block, 0);
      const int prime = (start + block - 1) / block;
      if (round == 0 && c.info.nSampleRate == 8000) {
        EXPECT_EQ(prime, 1);
      }
      if (prime > 1) {
        feed(prime - 2);
        passes(3);
        EXPECT_EQ(waiting(), prime - 1);  // nothing played below the start level
        feed(1);
      }
      passes(1);
      // From here the card stands still; the test moves its cursor.
      out->StopDevice();
      EXPECT_EQ(waiting(), 0);  // all of it played at once
      EXPECT_GE(out->Ring().Queued(), start);
      // The card plays what was written: the ring runs dry.
      std::vector<uint8_t> played(static_cast<size_t>(out->Ring().Size()));
      out->Ring().Play(played.data(), out->Ring().Queued());
      passes(1);
    }
  }
}

// Sound must start with every primed block in the ring, in order: a card that
// plays on while the audio thread is slow between two writes would otherwise
// play a first block followed by the silence of an unwritten ring. Cases: the
// primed frames are decoded when the priming count is reached, or still wait
// to be decoded then (a slow decoder thread).
TEST_F(PlayerObject, SoundStartsWithTheWholePrimingWhenTheCardPlaysBetweenWrites) {
  constexpr int kPrime = 10, kAtOnce = 5, kBlockBytes = 640;  // G.711: 320 samples of 16 bits a frame
  for (const bool decoder_behind : {false, true}) {
    SCOPED_TRACE(decoder_behind ? "decoder behind" : "decoded");
    SteppedSound sound;
    ASSERT_NO_FATAL_FAILURE(sound.Start(hwnd, PcmuInfo()));
    CPlayer& player = sound.player;
    StepClock& clock = sound.clock;
    const LONG pid = sound.pid;
    int r = 0;
    CSoundBuffer* out = player.RenderCtrl()->SoundOut()->Buffer();
    ASSERT_NE(out, nullptr);
    zq_test::CardAtFirstWrite card;
    // At the first write the writer stalls while the card plays what the priming puts in.
    out->Ring().ObserveWritesForTest(card.Hook(kAtOnce * kBlockBytes));
    struct Unhook {
      CSoundBuffer* out;
      ~Unhook() { out->Ring().ObserveWritesForTest(nullptr); }
    } unhook{out};
    auto played = [&] { return card.Played(); };
    // Each frame one mu-law value, so each PCM block one sample value (none of them silence).
    auto feed = [&](int f) {
      std::vector<uint8_t> frame(320, static_cast<uint8_t>(0x10 + 8 * f));
      PLAYER_FRAME_INFO frame_info{1, 0, 40.0 * f};
      player.DecodeFrame(0, pid, frame.data(), static_cast<int>(frame.size()), &frame_info, 16, &r);
    };
    CG711DecoderCtrl* decoder = player.AudioDecoder();
    if (decoder_behind) {
      ASSERT_EQ(decoder->Kill(-1), 1);
      for (int f = 0; f < kPrime; ++f) feed(f);
      ASSERT_EQ(decoder->GetBufferCount(pid, pid + 1), kPrime);
      // The loop sees the priming count with nothing decoded.
      ASSERT_TRUE(clock.Step());
      ASSERT_TRUE(clock.Step());
      EXPECT_FALSE(played());
      ASSERT_EQ(decoder->Resume(), 0);
    } else {
      for (int f = 0; f < kPrime - 1; ++f) feed(f);
      ASSERT_TRUE(WaitDecoded(decoder));
      feed(kPrime - 1);
    }
    ASSERT_TRUE(WaitDecoded(decoder));
    for (int pass = 0; pass < 3 && !played(); ++pass) ASSERT_TRUE(clock.Step());
    ASSERT_TRUE(played());
    zq_test::ExpectSolidBlocksInOrder(card.Samples(), kAtOnce, kBlockBytes);
  }
}

// What the sound output holds when a stream's sound stops plays out to its
// last byte, at its volume: the loop neither mutes nor rewinds a ring that is
// nearly played out. Sound turned off, or its decoder closed, leaves nothing
// to play: the output is silent at once.
TEST_F(PlayerObject, QueuedSoundPlaysOutUnlessTurnedOffOrClosed) {
  constexpr int kPrime = 3, kLeft = 300;  // a tenth of a second of G.711 starts the sound
  enum class End { kStreamStops, kSoundOff, kDecoderClosed };
  for (const End end : {End::kStreamStops, End::kSoundOff, End::kDecoderClosed}) {
    SCOPED_TRACE(static_cast<int>(end));
    SteppedSound sound;
    ASSERT_NO_FATAL_FAILURE(sound.Start(hwnd, PcmuInfo()));
    CPlayer& player = sound.player;
    const LONG pid = sound.pid;
    int r = 0;
    CSoundBuffer* out = player.RenderCtrl()->SoundOut()->Buffer();
    ASSERT_NE(out, nullptr);
    // The test plays the ring by hand: without the silence put before sound
    // that starts a ring, which goes by the wall clock.
    out->Ring().SetStartLead(0, 0, 1);
    CG711DecoderCtrl* decoder = player.AudioDecoder();
    for (int f = 0; f < kPrime; ++f) {
      std::vector<uint8_t> frame(320, static_cast<uint8_t>(0x10 + 8 * f));
      PLAYER_FRAME_INFO frame_info{1, 0, 40.0 * f};
      player.DecodeFrame(0, pid, frame.data(), static_cast<int>(frame.size()), &frame_info, 16, &r);
    }
    ASSERT_TRUE(WaitDecoded(decoder));
    ASSERT_TRUE(sound.clock.Step());  // primes; the first write starts the card
    out->StopDevice();                // from here the test plays the ring
    for (int i = 0; i < kPrime && decoder->GetBufferCount(pid, pid + 1) > 0; ++i) {
      ASSERT_TRUE(WaitDecoded(decoder));
      ASSERT_TRUE(sound.clock.Step());
    }
    ASSERT_EQ(decoder->GetBufferCount(pid, pid + 1), 0);
    ASSERT_GT(out->Ring().Queued(), kLeft);
    std::vector<uint8_t> played(static_cast<size_t>(out->Ring().Size()));
    out->Ring().Play(played.data(), out->Ring().Queued() - kLeft);
    const int millibels = out->Millibels();
    switch (end) {
      case End::kStreamStops:
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(sound.clock.Step());
        EXPECT_EQ(out->Ring().Queued(), kLeft);
        EXPECT_EQ(out->Millibels(), millibels);
        break;
      case End::kSoundOff:
        player.SetAudioOn(0);
        EXPECT_EQ(out->Ring().Queued(), 0);
        break;
      case End::kDecoderClosed:
        sound.clock.Finish();  // the close waits for the loop to end
        player.CloseDecoder(0, pid, &r);
        EXPECT_EQ(out->Ring().Queued(), 0);
        break;
    }
  }
}

// Virtual time for the video render loop: only its own sleeps move the clock
// (other threads' sleeps take a real millisecond), and once shut in each of
// them waits for Step. The loop's thread is known from its first picture,
// which it shows without sleeping.
class VideoClock : public zq::ClockSource {
 public:
  uint64_t NowMs() override { return now; }
  void SleepMs(uint32_t ms) override {
    if (!OnVideoThread()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return;
    }
    if (shut) gate.Enter();
    now += ms;
  }
  void SetVideoThread() {
    std::lock_guard<std::mutex> g(m);
    video_thread = std::this_thread::get_id();
  }
  void Finish() { gate.Finish(); }
  std::atomic<uint64_t> now{1000000};
  std::atomic<bool> shut{false};
  SleepGate gate;

 private:
  bool OnVideoThread() {
    std::lock_guard<std::mutex> g(m);
    return std::this_thread::get_id() == video_thread;
  }
  std::mutex m;
  std::thread::id video_thread;
};

// A decoded-picture record of w x h (planar 4:2:0) whose second luma byte carries its number.
std::vector<uint8_t> PictureRecord(int w, int h, uint8_t number) {
  const int cs = w / 2;
  std::vector<uint8_t> r(static_cast<size_t>(DecodedPictureLength(w, cs, cs, h)));
  for (size_t i = 0; i < r.size(); ++i) r[i] = static_cast<uint8_t>(i * 7 + number);
  const DECODED_PICTURE_HEADER header{w, cs, cs, 0};
  std::memcpy(r.data(), &header, sizeof header);
  r[kDecodedPictureHeaderSize + 1] = number;
  return r;
}

// The video render loop between a test that stands in for the video decoder
// (its thread is stopped: the test fills its input ring and decoded queue)
// and a host whose decode callback notes each shown picture and its time, and
// can hold the loop there.
struct VideoLoop : PlayerObject {
  struct Shown {
    int number;
    uint64_t at;
  };
  VideoClock video_clock;
  StepClock step_clock;
  CMpeg4DecoderCtrl* decoder = nullptr;
  std::mutex m;
  std::condition_variable cv;
  std::vector<Shown> shown;
  bool hold = false;
  size_t released = 0;
  bool installed = false;

  static int OnPicture(LONG, char* data, LONG, FRAME_INFO*, void* user, LONG) {
    auto* t = static_cast<VideoLoop*>(user);
    t->video_clock.SetVideoThread();
    std::unique_lock<std::mutex> g(t->m);
    t->shown.push_back({static_cast<uint8_t>(data[kDecodedPictureHeaderSize + 1]), zq::GetTickCount64()});
    t->cv.notify_all();
    t->cv.wait(g, [&] { return !t->hold || t->released >= t->shown.size(); });
    return 0;
  }
  void StartVideo(zq::ClockSource& clock, int w, int h, int rate) {
    zq::SetClockSourceForTest(&clock);
    installed = true;
    player.SetPlayOn(1);
    player.SetShowIco(0);
    player.SetDecCallBack(&OnPicture, this);
    VIDEO_MEDIA_INFO v = H264Info(w, h, rate);
    int r = 99;
    player.SetupDecoder(1, id, &v, sizeof v, &r);
    ASSERT_EQ(r, 0);
    decoder = player.VideoDecoder();
    ASSERT_NE(decoder, nullptr);
    decoder->Kill(-1);
    ReportSize(w, h, rate);
  }
  // What the decoder reports for the first picture and each new size.
  void ReportSize(int w, int h, int rate) {
    VIDEO_MEDIA_INFO v = H264Info(w, h, rate);
    v.nColorFormat = kDisplayDepth;
    DECODER_EVENT_DATA data{id + 1, &v};
    EXPECT_EQ(player.OnDecoderEvent(WM_MPEG4_STATEEVENT_MSG, &data, 0), 0);
  }
  void Queue(const std::vector<uint8_t>& picture, double stamp) {
    COutputRingBuffer* q = decoder->GetOutputQueue();
    const int size = static_cast<int>(picture.size());
    void* buf = q->LockWriteBuffer(size);
    ASSERT_NE(buf, nullptr);
    std::memcpy(buf, picture.data(), picture.size());
    ASSERT_EQ(q->WriteNoCopy(buf, size, 1, stamp), 0);
  }
  // Encoded frames waiting in the decoder's input ring.
  void SetWaiting(int n) {
    CRingBuffer* in = decoder->GetInputRing();
    const uint8_t frame[4] = {0, 0, 0, 1};
    while (in->GetCount() < n) in->Write(frame, sizeof frame, 1, 0.0);
    uint8_t taken[64];
    int key = 0;
    double stamp = 0;
    while (in->GetCount() > n) in->Read(taken, sizeof taken, &key, &stamp);
  }
  bool WaitShown(size_t n) {
    std::unique_lock<std::mutex> g(m);
    return cv.wait_for(g, std::chrono::seconds(30), [&] { return shown.size() >= n; });
  }
  size_t ShownCount() {
    std::lock_guard<std::mutex> g(m);
    return shown.size();
  }
  void Release(bool keep_holding) {
    std::lock_guard<std::mutex> g(m);
    hold = keep_holding;
    released = shown.size();
    cv.notify_all();
  }
  void TearDown() override {
    video_clock.Finish();
    step_clock.Finish();
    Release(false);
    int r = 0;
    player.Destroy(id, &r);
    if (installed) zq::SetClockSourceForTest(nullptr);
  }
};

// Play mode 1 at 30 pictures a second: a picture is shown 1 ms before it is
// due; the frames waiting are the encoded ones and the decoded picture at
// hand: the interval widens by 1 ms every second picture while fewer than 2
// wait and narrows alike while more than 2 wait; after a stall the next
// picture keeps a whole interval (lag is not made up); a picture taken in play
// mode 0 is shown at once.
TEST_F(VideoLoop, PicturesKeepTheirDueTimesWithDriftAndNoCatchingUp) {
  struct Row {
    int waiting;   // encoded frames waiting while the loop takes this picture (one decoded waits too)
    int mode;      // play mode then
    int stall_ms;  // the host holds the loop this long in this picture's callback
    int gap_ms;    // from this picture to the next
  } rows[] = {
      {0, 1, 0, 32},                                                  // the first is due at once, the next 33 ms later
      {0, 1, 0, 34}, {0, 1, 0, 34}, {0, 1, 0, 35},    {1, 1, 0, 35},  // 2 waiting: the drift holds
      {3, 1, 0, 34}, {3, 1, 0, 34}, {3, 1, 0, 33},    {3, 1, 0, 33},
      {3, 1, 0, 33}, {3, 1, 0, 32}, {1, 1, 500, 531}, {1, 1, 0, 0},  // the next is taken in play mode 0
      {1, 0, 0, 32}, {1, 1, 0, 32},
  };
  const size_t n = std::size(rows);
  hold = true;
  ASSERT_NO_FATAL_FAILURE(StartVideo(video_clock, 64, 48, 30));
  ASSERT_NO_FATAL_FAILURE(Queue(PictureRecord(64, 48, 1), 0));
  SetWaiting(rows[0].waiting);
  for (size_t k = 0; k < n; ++k) {
    ASSERT_TRUE(WaitShown(k + 1)) << k;
    // The loop waits in this picture's callback: set up its next pass.
    const Row& next = k + 1 < n ? rows[k + 1] : rows[k];
    SetWaiting(next.waiting);
    player.SetPlayMode(next.mode);
    ASSERT_NO_FATAL_FAILURE(Queue(PictureRecord(64, 48, static_cast<uint8_t>(k + 2)), 40.0 * (k + 1)));
    video_clock.now += rows[k].stall_ms;
    Release(k + 1 < n);
  }
  ASSERT_TRUE(WaitShown(n + 1));
  std::lock_guard<std::mutex> g(m);
  for (size_t k = 0; k < n; ++k) {
    EXPECT_EQ(shown[k].number, static_cast<int>(k + 1));
    EXPECT_EQ(static_cast<int>(shown[k + 1].at - shown[k].at), rows[k].gap_ms) << "picture " << k + 1;
  }
}

// The picture size falls: the loop has taken a big picture when the decoder
// reports the smaller size and queues a small one. At each sleep of the loop a
// host's ReadOneFrame gets nothing or a whole held picture with its own length,
// also between taking the small picture and showing it (never the big length
// out of the small picture's buffer).
TEST_F(VideoLoop, ReadOneFrameCopiesTheHeldPictureWithItsOwnLengthWhenTheSizeFalls) {
  const std::vector<uint8_t> pictures[] = {PictureRecord(160, 120, 1), PictureRecord(160, 120, 2),
                                           PictureRecord(96, 72, 3)};
  const int widths[] = {160, 160, 96}, heights[] = {120, 120, 72};
  hold = true;
  ASSERT_NO_FATAL_FAILURE(StartVideo(video_clock, 160, 120, 25));
  ASSERT_NO_FATAL_FAILURE(Queue(pictures[0], 0));
  SetWaiting(4);
  ASSERT_TRUE(WaitShown(1));
  ASSERT_NO_FATAL_FAILURE(Queue(pictures[1], 40));
  video_clock.shut = true;
  Release(false);
  // The number of the held picture, after checking the copy against it; 0 when none is held.
  std::vector<uint8_t> copy(pictures[0].size() + 4096);
  auto held = [&]() -> int {
    int size = static_cast<int>(copy.size()), r = 0;
    player.ReadOneFrame(id, copy.data(), &size, &r);
    if (r != 0) return 0;
    const int number = copy[kDecodedPictureHeaderSize + 1];
    if (number < 1 || number > 3) return -1;
    const std::vector<uint8_t>& p = pictures[number - 1];
    EXPECT_EQ(size, static_cast<int>(p.size())) << "picture " << number;
    // Presenting leaves the decoded picture as it was.
    const size_t y_end = kDecodedPictureHeaderSize + static_cast<size_t>(widths[number - 1] * heights[number - 1]);
    EXPECT_TRUE(size == static_cast<int>(p.size()) &&
                std::equal(copy.begin() + kDecodedPictureHeaderSize, copy.begin() + y_end,
                           p.begin() + kDecodedPictureHeaderSize))
        << "picture " << number;
    return number;
  };
  bool size_fell = false, small_held_before_shown = false;
  ASSERT_TRUE(video_clock.gate.WaitHeld());
  for (int i = 0; i < 200 && ShownCount() < 3; ++i) {
    const int number = held();
    ASSERT_GE(number, 0);
    if (number == 2 && !size_fell) {
      // The decoder's steps for a new size: the queue starts again, the new size is reported.
      player.ClearLastPicture();
      decoder->GetOutputQueue()->Reset();
      ReportSize(96, 72, 25);
      ASSERT_NO_FATAL_FAILURE(Queue(pictures[2], 80));
      size_fell = true;
    }
    if (number == 3 && ShownCount() < 3) small_held_before_shown = true;
    ASSERT_TRUE(video_clock.gate.Step());
  }
  EXPECT_TRUE(size_fell);
  EXPECT_TRUE(small_held_before_shown);
  EXPECT_EQ(ShownCount(), 3u);
}

// While pictures are shown, sound more than 300 ms behind the shown picture's
// time stamp is dropped as it starts: the five primed blocks play although
// they lag, then the next block that lags is dropped and the one exactly
// 300 ms behind is the pass's own block.
TEST_F(VideoLoop, SoundMoreThan300MsBehindThePictureIsDropped) {
  ASSERT_NO_FATAL_FAILURE(StartVideo(step_clock, 64, 48, 25));
  ASSERT_NO_FATAL_FAILURE(Queue(PictureRecord(64, 48, 1), 10000.0));
  SetWaiting(1);
  ASSERT_TRUE(WaitShown(1));
  ASSERT_NO_FATAL_FAILURE(SetupSound());
  // The loop waits at the start of a pass: the first one may have begun before the sound was on.
  ASSERT_TRUE(step_clock.gate.WaitHeld());
  // Before the sound starts, what lies more than 300 ms behind the picture is
  // dropped (the first six; 9700 is just 300 ms behind); the last four are
  // kept: those decoded by the first pass start the sound (a frame starts
  // it), the rest wait (the decoder keeps 8 ahead, so some are still on
  // their way).
  const double stamps[] = {0, 40, 80, 120, 160, 9699, 9700, 9760, 9800, 9840};
  std::vector<uint8_t> frame(320, 0x55);
  for (double stamp : stamps) {
    PLAYER_FRAME_INFO info{1, 0, stamp};
    int r = 0;
    player.DecodeFrame(0, id, frame.data(), static_cast<int>(frame.size()), &info, 16, &r);
  }
  CG711DecoderCtrl* sound = player.AudioDecoder();
  ASSERT_TRUE(WaitDecoded(sound));
  ASSERT_TRUE(step_clock.Step());
  ASSERT_TRUE(WaitDecoded(sound));
  CSoundBuffer* out = player.RenderCtrl()->SoundOut()->Buffer();
  ASSERT_NE(out, nullptr);
  const int waiting = sound->GetBufferCount(id, id + 1);
  // The output puts silence before the sound that starts it.
  const int queued = out->Ring().Queued();
  const int lead = queued > 0 ? zq::SoundDevice::kStartLeadMs * 16 : 0;
  EXPECT_EQ(waiting * 640 + queued - lead, 4 * 640);
  if (waiting == 4) {
    double first = 0;
    EXPECT_GT(sound->GetFirstTimeStamp(id, id + 1, &first), 0);
    EXPECT_EQ(first, 9700.0);
  }
}

TEST(PlayerManager, PlayersReleasedWithoutWaitAreFreedLater) {
  auto surface = std::make_shared<zq::MemorySurface>(320, 240);
  const HWND hwnd = zq::RegisterSurface(surface);
  CPlayerManager& m = CPlayerManager::Instance();
  ASSERT_EQ(m.Init(), 0);
  const int id = m.CreatePlayer(hwnd);
  ASSERT_GE(id, 1);
  std::weak_ptr<CPlayer> weak = m.Find(id);
  VIDEO_MEDIA_INFO v = H264Info();
  int r = 0;
  m.Find(id)->SetupDecoder(1, id, &v, sizeof v, &r);
  ASSERT_EQ(r, 0);
  EXPECT_EQ(m.ReleaseWithoutWait(id), 0);
  EXPECT_EQ(m.ReleaseWithoutWait(id), -999998);
  EXPECT_EQ(m.RetiredCount(), 1u);
  // Once its threads have ended the next manager call frees it.
  for (int i = 0; i < 200 && m.RetiredCount() > 0; ++i) {
    zq::Sleep(10);
    const int other = m.CreatePlayer(hwnd);
    m.DeletePlayer(other);
  }
  EXPECT_EQ(m.RetiredCount(), 0u);
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(m.ReleaseAll(), 0);
  zq::UnregisterSurface(hwnd);
}

}  // namespace
}  // namespace zqplayer
