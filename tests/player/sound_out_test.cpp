// Sound output over SDL2 (dummy or disk driver): free state, refusals, the
// bytes that reach the device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/clock.h"
#include "player/render/direct_sound_out.h"
#include "tests/common/disk_audio.h"

namespace zqplayer {
namespace {

WAVEFORMATEX Mono16(int rate) { return SoundFormat(rate, 16, 1); }

TEST(DirectSoundOut, FormatRunsAtTheStreamRate) {
  struct Case {
    int rate, bits, channels, align, per_second;
  } cases[] = {{8000, 16, 1, 2, 8000}, {16000, 16, 2, 4, 16000}, {48000, 16, 2, 4, 48000}, {8000, 8, 1, 1, 8000}};
  for (const Case& c : cases) {
    const WAVEFORMATEX f = SoundFormat(c.rate, c.bits, c.channels);
    EXPECT_EQ(f.nBlockAlign, c.align);
    EXPECT_EQ(f.nSamplesPerSec, static_cast<DWORD>(c.per_second));
    EXPECT_EQ(f.nAvgBytesPerSec, static_cast<DWORD>(c.per_second * c.align));
  }
}

TEST(DirectSoundOut, FreeStateAndRefusals) {
  CDirectSoundOut out;
  EXPECT_EQ(out.GetQueuedBytes(), -1);
  EXPECT_EQ(out.GetFreeState(1), -1);
  EXPECT_EQ(out.ResetBuffer(), -1);
  ASSERT_TRUE(out.DirectXInitDSound(1));
  const WAVEFORMATEX f = Mono16(8000);
  CSoundBuffer* buf = out.AllocDSoundBuffer(&f, 20481);  // rounded down to whole blocks
  ASSERT_NE(buf, nullptr);
  EXPECT_EQ(buf->Ring().Size(), 20480);
  std::vector<uint8_t> data(20481, 3);
  EXPECT_EQ(out.WriteSoundBuffer(buf, data.data(), 20481), 0);
  // Fill the ring without starting the device so the cursor stays put, and
  // without the silence put before sound that starts a ring.
  buf->Ring().SetStartLead(0, 0, 1);
  struct Case {
    int queued, length, want;
  } cases[] = {{2000, 3000, -1}, {10000, 3000, 1}, {17500, 3000, 0}};
  for (const Case& c : cases) {
    buf->Ring().Rewind();
    ASSERT_TRUE(buf->Ring().Write(data.data(), c.queued));
    EXPECT_EQ(out.GetFreeState(c.length), c.want) << c.queued;
  }
  out.SetVolume(buf, 80);
  EXPECT_EQ(buf->Millibels(), -175);
  EXPECT_EQ(out.ResetBuffer(), 0);
  EXPECT_EQ(buf->Ring().WritePosition(), 0);
}

TEST(DirectSoundOut, DiskDriverReceivesTheWrittenSamples) {
  // A file of this test's own: other runs of the suite may play at the same time.
  zq_test::DiskAudio disk;
  std::vector<uint8_t> pcm(16000);  // one second of 8 kHz mono
  for (size_t i = 0; i < pcm.size(); i += 2) {
    const int16_t s = static_cast<int16_t>((i * 37) % 20000 - 10000);
    pcm[i] = s & 0xFF;
    pcm[i + 1] = static_cast<uint8_t>(s >> 8);
  }
  CDirectSoundOut out;
  ASSERT_TRUE(out.DirectXInitDSound(1));
  const WAVEFORMATEX f = Mono16(8000);
  CSoundBuffer* buf = out.AllocDSoundBuffer(&f, 20480);
  ASSERT_NE(buf, nullptr);
  ASSERT_EQ(out.WriteSoundBuffer(buf, pcm.data(), 8000), 1);
  ASSERT_EQ(out.WriteSoundBuffer(buf, pcm.data() + 8000, 8000), 1);
  // A paused device writes silence until the first block starts it; the clip follows whole.
  EXPECT_TRUE(disk.WaitForBytes(pcm));
  out.DirectXCloseDSound();
}

}  // namespace
}  // namespace zqplayer
