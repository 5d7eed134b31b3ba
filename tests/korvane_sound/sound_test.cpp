// The sound output and the audio stream player on SDL's dummy and disk drivers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "g711_expect.h"
#include "korvane/audio_player.h"
#include "korvane/g711.h"
#include "korvane/player.h"
#include "korvane/render/audio_render.h"
#include "korvane/stream_sound.h"
#include "platform/clock.h"
#include "platform/sound_device.h"
#include "platform/surface.h"
#include "tests/common/card_at_first_write.h"
#include "tests/common/disk_audio.h"
#include "tests/common/media_records.h"
#include "tests/common/wait_for.h"

namespace korvane {
namespace {

WAVEFORMATEX Format(int rate, int bits, int channels) {
  WAVEFORMATEX f{};
  f.wFormatTag = 1;
  f.nChannels = WORD(channels);
  f.nSamplesPerSec = DWORD(rate);
  f.wBitsPerSample = WORD(bits);
  f.nBlockAlign = WORD(bits * channels / 8);
  f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
  return f;
}

using DiskDriver = zq_test::DiskAudio;

// The output played want (silence between blocks aside).
bool WaitToHear(const DiskDriver& disk, const std::vector<uint8_t>& want) {
  return zq_test::WaitFor([&] { return test::HoldsIgnoringSilence(disk.Bytes(), want); }, 20000);
}

// A host in step with the card: the next frame once the player has written
// the last one to its output (a live sender on the card's clock is as far
// ahead at most). One further ahead builds a backlog, which is cut.
bool InputInStep(CAudioPlayer& player, const uint8_t* codes, int len) {
  const bool taken = zq_test::WaitFor(
      [&] {
        int n = 0;
        player.GetBufferCount(&n);
        return n == 0;
      },
      10000);
  return taken && player.InputData(codes, len) == 0;
}

TEST(KorvaneAudioRender, BufferSizesWritesAndVolume) {
  AudioRender out;
  const WAVEFORMATEX stereo = Format(8000, 16, 2);
  EXPECT_EQ(out.AllocDSoundBuffer(&stereo, 4096), -1);  // no sound system yet
  EXPECT_EQ(out.GetBufferedBytes(), -1);
  EXPECT_EQ(out.RestartPlayback(), -1);
  EXPECT_EQ(out.ClearAudioBuffer(10), -1);
  std::vector<unsigned char> pcm(100000, 7);
  EXPECT_FALSE(out.WriteSoundBuffer(pcm.data(), 10));
  ASSERT_TRUE(out.DirectXInitDSound(0));
  ASSERT_EQ(out.AllocDSoundBuffer(&stereo, 24577), 0);
  EXPECT_EQ(out.BufferSize(), 24576);  // whole sample frames of 4 bytes
  const WAVEFORMATEX mono = Format(8000, 16, 1);
  ASSERT_EQ(out.AllocDSoundBuffer(&mono, 65536), 0);
  EXPECT_FALSE(out.WriteSoundBuffer(pcm.data(), 100000));  // above the buffer size
  EXPECT_EQ(out.GetBufferedBytes(), 0);
  struct Case {
    unsigned volume;
    int millibels;
  };
  for (Case c : {Case{100, -70}, Case{80, -175}, Case{50, -700}, Case{0, -7000}, Case{200, 0}, Case{0xFFFFFFFFu, 0}}) {
    out.SetVolume(c.volume);
    EXPECT_EQ(out.Millibels(), c.millibels) << c.volume;
  }
  EXPECT_EQ(out.ClearAudioBuffer(10), 0);  // logged only
  out.DirectXCloseDSound();
  EXPECT_EQ(out.BufferSize(), 0);
}

TEST(KorvaneAudioRender, DiskDriverGetsTheBlocksInOrder) {
  std::vector<uint8_t> pcm(16000);  // one second of 8 kHz mono
  for (size_t i = 0; i < pcm.size(); i += 2) {
    const int16_t s = int16_t((i * 37) % 20000 - 10000);
    pcm[i] = uint8_t(s & 0xFF);
    pcm[i + 1] = uint8_t(s >> 8);
  }
  DiskDriver disk;
  {
    AudioRender out;
    ASSERT_TRUE(out.DirectXInitDSound(0));
    const WAVEFORMATEX f = Format(8000, 16, 1);
    ASSERT_EQ(out.AllocDSoundBuffer(&f, 20480), 0);
    ASSERT_TRUE(out.WriteSoundBuffer(pcm.data(), 8000));
    ASSERT_TRUE(out.WriteSoundBuffer(pcm.data() + 8000, 8000));
    // The play cursor moves on (the looping buffer wraps after 20480 bytes, so look early).
    EXPECT_TRUE(zq_test::WaitFor([&] { return out.GetBufferedBytes() < 16000; }));
    EXPECT_TRUE(disk.WaitForBytes(pcm));
  }
  const std::vector<uint8_t> got = disk.Bytes();
  auto start = std::search(got.begin(), got.end(), pcm.begin(), pcm.begin() + 8);
  ASSERT_LE(start + long(pcm.size()), got.end());
  EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), start));
}

// A stream player's sound: refused before it is up, opened again only for a
// new format and with a live window, silent while off, at the volume set
// through every opening. A volume or a second
// switch-on leaves the sound on its way as it is; switching off and a pause
// drop it and keep the output silent until the next block.
TEST(KorvaneStreamSound, FormatChangesSwitchingAndMute) {
  CStreamSound sound;
  std::vector<unsigned char> pcm(16000, 3);
  EXPECT_EQ(sound.SetSoundVolume(50), -1);
  EXPECT_EQ(sound.PlayAudioFrame(nullptr, 10), -1);
  EXPECT_EQ(sound.PlayAudioFrame(pcm.data(), 640), -1);  // no format yet
  EXPECT_EQ(sound.InitSound(-1, 16, 1, 0x6000), -1);
  EXPECT_EQ(sound.InitSound(8000, 0, 1, 0x6000), -1);
  EXPECT_EQ(sound.BufferedBytes(), -1);
  ASSERT_EQ(sound.InitSound(8000, 16, 1, 0x6000), 0);
  EXPECT_TRUE(sound.Initialised());
  EXPECT_EQ(sound.Volume(), 50);  // the volume set before the output was up
  EXPECT_TRUE(sound.RestorePending());
  EXPECT_EQ(sound.ResetSound(8000, 16, 2, 1, false), -1);  // no live window
  EXPECT_EQ(sound.ResetSound(8000, 16, 1, 1, true), 0);    // the format it has
  EXPECT_EQ(sound.BufferSize(), 0x6000);
  ASSERT_EQ(sound.ResetSound(8000, 16, 2, 1, true), 0);
  EXPECT_EQ(sound.BufferSize(), CStreamSound::kAacOutputBytes);
  EXPECT_EQ(sound.Volume(), 50);  // a new format keeps the volume set
  EXPECT_EQ(sound.PlayAudioFrame(pcm.data(), int(pcm.size())), 0);
  EXPECT_EQ(sound.BufferedBytes(), 0);  // sound off: nothing written
  sound.SetSoundOn(true);
  ASSERT_EQ(sound.PlayAudioFrame(pcm.data(), int(pcm.size())), 0);
  EXPECT_GT(sound.BufferedBytes(), 0);
  EXPECT_FALSE(sound.RestorePending());
  EXPECT_EQ(sound.SetSoundVolume(60), 0);
  sound.SetSoundOn(true);
  EXPECT_FALSE(sound.RestorePending());
  EXPECT_EQ(sound.Volume(), 60);
  EXPECT_GT(sound.BufferedBytes(), 0);  // (a second's worth: still on its way)
  sound.SetSoundOn(false);
  EXPECT_EQ(sound.BufferedBytes(), 0);
  sound.SetSoundOn(true);
  EXPECT_TRUE(sound.RestorePending());
  ASSERT_EQ(sound.PlayAudioFrame(pcm.data(), int(pcm.size())), 0);
  EXPECT_FALSE(sound.RestorePending());
  EXPECT_EQ(sound.PasuStopSound(), 0);
  EXPECT_EQ(sound.BufferedBytes(), 0);
  EXPECT_TRUE(sound.RestorePending());
  ASSERT_EQ(sound.InitSound(8000, 16, 1, 0x6000), 0);  // the stream opened again
  EXPECT_EQ(sound.Volume(), 60);
  sound.DestroySound();
  EXPECT_FALSE(sound.Initialised());
  EXPECT_EQ(sound.BufferedBytes(), -1);
}

TEST(KorvaneAudioPlayer, RefusalsBeforeSetup) {
  CAudioPlayer player;
  EXPECT_EQ(player.InputData("x", 1), AUDIO_PLAYER_ERR_NOT_READY);
  EXPECT_EQ(player.GetBufferCount(nullptr), AUDIO_PLAYER_ERR_VALUE);
  int count = -1;
  EXPECT_EQ(player.GetBufferCount(&count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(player.GetVolume(), 80);
}

// G.711 frames pushed as a host does come out of the sound device decoded, in order.
TEST(KorvaneAudioPlayer, G711StreamReachesTheDiskDriver) {
  const std::vector<uint8_t> codes = test::UlawSaw(8000 * 2);  // two seconds at 8 kHz
  // Played at volume 100 (-0.7 dB) once started: the decoded samples appear in order.
  const std::vector<uint8_t> want = test::PlayedPcm(codes, 2000, 6000, zq::MillibelsToGain(-70));
  DiskDriver disk;
  {
    CAudioPlayer player;
    ASSERT_EQ(player.Setup(2, 8000, 16, 1), 0);  // any codec but 1 is G.711 u-law
    EXPECT_EQ(player.IsReady(), 1);
    EXPECT_EQ(player.Output()->BufferSize(), 0x10000);
    player.SetVolume(100);
    for (size_t at = 0; at < codes.size(); at += 320) ASSERT_TRUE(InputInStep(player, codes.data() + at, 320));
    EXPECT_TRUE(WaitToHear(disk, want));
  }
}

// A G.711 frame whose sound fills the player's output (12288 codes) or more
// is played in parts: all of it comes out, and the frames after it too.
TEST(KorvaneAudioPlayer, LongG711FramesPlayInPartsAndThePlayerPlaysOn) {
  for (size_t longFrame : {size_t(12288), size_t(20000)}) {
    SCOPED_TRACE(longFrame);
    constexpr size_t kBefore = 13 * 320, kAfter = 25 * 320;  // codes around the long frame, in frames of 320
    const std::vector<uint8_t> codes = test::UlawSaw(kBefore + longFrame + kAfter);
    const std::vector<uint8_t> want =
        test::PlayedPcm(codes, kBefore - 1000, kBefore + longFrame + kAfter / 2, zq::MillibelsToGain(-70));
    DiskDriver disk;
    CAudioPlayer player;
    ASSERT_EQ(player.Setup(0, 8000, 16, 1), 0);
    ASSERT_EQ(player.Output()->BufferSize(), 0x6000);
    player.SetVolume(100);
    for (size_t at = 0; at < codes.size();) {
      const size_t len = at == kBefore ? longFrame : 320;
      ASSERT_TRUE(InputInStep(player, codes.data() + at, int(len))) << "the player stopped taking sound at code " << at;
      at += len;
    }
    EXPECT_TRUE(WaitToHear(disk, want));
  }
}

// Sound must start with every block ready at the start in the ring, in
// order: a card that plays on while the player's thread is slow between two
// writes would otherwise play a first block followed by an unwritten ring.
TEST(KorvaneAudioPlayer, SoundStartsWithTheWholePrimingWhenTheCardPlaysBetweenWrites) {
  // Sound starts with its first frame: those given at once are decoded by then. 320 codes a frame.
  constexpr int kFrames = 12, kAtOnce = 3, kBlockBytes = 640;
  CAudioPlayer player;
  ASSERT_EQ(player.Setup(0, 8000, 16, 1), 0);
  zq_test::CardAtFirstWrite card;
  player.Output()->ObserveWritesForTest(card.Hook(kAtOnce * kBlockBytes));
  // Each frame one u-law value, so each block one sample value (none of them silence).
  for (int f = 0; f < kFrames; ++f) {
    const std::vector<uint8_t> frame(320, static_cast<uint8_t>(0x10 + 8 * f));
    ASSERT_EQ(player.InputData(frame.data(), static_cast<int>(frame.size())), 0);
  }
  ASSERT_TRUE(zq_test::WaitFor([&] { return card.Played(); }, 30000));
  zq_test::ExpectSolidBlocksInOrder(card.Samples(), kAtOnce, kBlockBytes);
  player.Output()->ObserveWritesForTest(nullptr);
}

// The same for a stream player's sound: the blocks its pacing plays at the
// start go into the output in one write, and only once they are decoded.
TEST(KorvaneStreamSound, SoundStartsWithTheWholePrimingWhenTheCardPlaysBetweenWrites) {
  constexpr int kFrames = 3, kAtOnce = 2, kBlockBytes = 640;  // G.711 starts at 3 frames, playing 2; 320 codes a frame
  auto surface = std::make_shared<zq::MemorySurface>(64, 48);
  const HWND window = zq::RegisterSurface(surface);
  {
    CPlayer player;
    const AUDIO_MEDIA_INFO audio = zq_test::AudioRecord("G711", 8000, 16, 1);
    ASSERT_EQ(player.OpenStream(0, reinterpret_cast<const unsigned char*>(&audio), sizeof audio, 1, 0), 0);
    ASSERT_EQ(player.SetDisplayHwnd(window), 0);
    zq_test::CardAtFirstWrite card;
    player.Sound().ObserveWritesForTest(card.Hook(kAtOnce * kBlockBytes));
    player.SetSoundOn(true);
    ASSERT_EQ(player.Play(), 0);
    for (int f = 0; f < kFrames; ++f) {
      const std::vector<uint8_t> frame(320, static_cast<uint8_t>(0x10 + 8 * f));
      ASSERT_TRUE(zq_test::WaitFor([&] { return player.DecodeFrame(frame.data(), frame.size(), 1, 0, 1) == 0; }));
    }
    ASSERT_TRUE(zq_test::WaitFor([&] { return card.Played(); }, 30000));
    zq_test::ExpectSolidBlocksInOrder(card.Samples(), kAtOnce, kBlockBytes);
    player.Sound().ObserveWritesForTest(nullptr);
    player.CloseStream();
  }
  zq::UnregisterSurface(window);
}

}  // namespace
}  // namespace korvane
