#include "korvane/audio_player.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "common/live_sound_hold.h"
#include "common/sound_priming.h"
#include "common/sound_start.h"
#include "korvane/debug_log.h"
#include "platform/clock.h"
#include "platform/sound_device.h"

namespace korvane {

namespace {
constexpr int kAacBufferBytes = 0x10000;
constexpr int kG711BufferBytes = 0x6000;

#define AP_LOG(fn, ...) DebugLog(fn, "AudioPlayer", __LINE__, nullptr, this, __VA_ARGS__)
}  // namespace

CAudioPlayer::CAudioPlayer() { SetName("CAudioPlayer"); }

CAudioPlayer::~CAudioPlayer() {
  Kill(-1);
  if (m_pOutput) m_pOutput->DirectXCloseDSound();
}

int CAudioPlayer::Setup(int codec, int sampleRate, int bitsPerSample, int channels) {
  if (!zq::SoundFormatPlayable(sampleRate, bitsPerSample, channels)) {
    AP_LOG("CAudioPlayer::Setup", "sound format refused: rate=%d,bits=%d,channels=%d", sampleRate, bitsPerSample,
           channels);
    return AUDIO_PLAYER_ERR_VALUE;
  }
  Kill(-1);
  m_info = AUDIO_MEDIA_INFO{};
  if (!m_pOutput) m_pOutput.reset(new (std::nothrow) AudioRender);
  if (!m_pDecoder) m_pDecoder.reset(new (std::nothrow) CG711DecoderCtrl(nullptr));
  if (!m_pOutput || !m_pDecoder) return AUDIO_PLAYER_ERR_MEMORY;
  m_isAAC = codec == 1 ? 1 : 0;
  std::strcpy(m_info.szCodecName, m_isAAC ? "AAC" : "G711");
  m_info.nSampleRate = sampleRate;
  m_info.nBitsPerSample = bitsPerSample;
  m_info.nChannels = channels;
  const int r = m_pDecoder->SetupDecoder(&m_info, kInputItems);
  if (r != 0) return r;
  m_soundBufferSize = codec != 0 ? kAacBufferBytes : kG711BufferBytes;
  const int sound = InitSound();
  if (sound != 0) return sound;
  m_pDecoder->Start(0);
  Start(0);
  return 0;
}

int CAudioPlayer::InitSound() {
  if (!m_pOutput) return AUDIO_PLAYER_ERR_NOT_READY;
  m_pOutput->DirectXCloseDSound();
  if (!m_pOutput->DirectXInitDSound(0)) return AUDIO_PLAYER_ERR_NOT_READY;
  WAVEFORMATEX format{};
  format.wFormatTag = 1;
  format.nChannels = static_cast<WORD>(m_info.nChannels);
  format.nSamplesPerSec = static_cast<DWORD>(m_info.nSampleRate);  // not x channels: stereo would play twice as fast
  format.wBitsPerSample = static_cast<WORD>(m_info.nBitsPerSample);
  format.nBlockAlign = static_cast<WORD>(m_info.nChannels * m_info.nBitsPerSample / 8);
  format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
  if (m_pOutput->AllocDSoundBuffer(&format, m_soundBufferSize) != 0) return AUDIO_PLAYER_ERR_NOT_READY;
  m_pOutput->SetVolume(0);
  m_pOutput->RestartPlayback();
  m_ready = 1;
  return 0;
}

int CAudioPlayer::InputData(const void* data, int len) {
  if (!m_ready.load() || !m_pDecoder) return AUDIO_PLAYER_ERR_NOT_READY;
  const PLAYER_FRAME_INFO info{1, 0, double(zq::GetTickCount())};
  m_pDecoder->DecodeFrame(data, len, &info);
  return 0;
}

int CAudioPlayer::ClearBuffer() {
  if (m_pDecoder && m_pDecoder->GetInputRing()) m_pDecoder->GetInputRing()->Reset();
  return 0;
}

int CAudioPlayer::GetBufferCount(int* count) {
  if (!count) return AUDIO_PLAYER_ERR_VALUE;
  *count = m_pDecoder ? m_pDecoder->GetBufferCount() : 0;
  return 0;
}

// Under one lock with the unmute at the start: a volume set meanwhile is
// never overwritten by the one the start read before it.
void CAudioPlayer::SetVolume(long volume) {
  std::lock_guard<std::mutex> g(m_volumeLock);
  m_volume = volume;
  if (!m_muted.load() && m_pOutput) m_pOutput->SetVolume(static_cast<unsigned>(volume));
}

void CAudioPlayer::Mute() {
  std::lock_guard<std::mutex> g(m_volumeLock);
  m_pOutput->SetVolume(0);
  m_muted = 1;
}

void CAudioPlayer::Unmute() {
  std::lock_guard<std::mutex> g(m_volumeLock);
  if (!m_muted.load()) return;
  m_muted = 0;
  m_pOutput->SetVolume(static_cast<unsigned>(m_volume.load()));
}

bool CAudioPlayer::ReadBlock(std::vector<unsigned char>& pcm, int* size) {
  // Room for the whole next block: a long G.711 frame decodes to more than the usual block.
  double ts = 0;
  CRingBuffer* out = m_pDecoder->GetOutputRing();
  const int next = out ? out->PeekTimestamp(&ts) : 0;
  const size_t room = size_t(std::min(next, kMaxPcmBlock)) + CRingBuffer::kReadZeros;
  if (room > pcm.size()) pcm.resize(room);
  *size = static_cast<int>(pcm.size());
  PLAYER_FRAME_INFO extra{};
  return m_pDecoder->ReadOneFrame(pcm.data(), size, &extra) == 0 && *size > 0;
}

// The blocks ready at the start go out in one write (parts of at most
// maxPart): the first write starts the output, and one that plays on while
// this thread is slow would pass the write position after the first block,
// leaving the rest a whole turn of the ring late. A block too long for one
// part stays in pcm, its length returned, for the parted writes.
int CAudioPlayer::Prime(std::vector<unsigned char>& pcm, int blocks, int maxPart) {
  zq::SoundPriming primed(maxPart, [this](const uint8_t* data, int bytes) {
    m_pOutput->WriteSoundBuffer(data, static_cast<unsigned>(bytes));
  });
  for (int i = 0; i < blocks; ++i) {
    int size = 0;
    if (!ReadBlock(pcm, &size)) break;
    if (size > maxPart) {
      primed.Flush();
      return size;
    }
    primed.Add(pcm.data(), size);
  }
  primed.Flush();
  return 0;
}

// Muted only until the first sound. Live sound is held as a stream
// player's is (zq::LiveSoundHold): it starts with its first frame, the output
// is filled only a little ahead of the card, and a backlog that stays (a
// sender whose clock runs ahead of the card's) is cut in whole blocks, so
// that what is heard stays within about 300 ms of what was sent. Once the
// output has played all it had and nothing more is decoded, sound is
// gathered again and primed; nothing is muted for running dry: the output
// plays silence by itself, and the last sound it holds is heard whole.
int CAudioPlayer::Thread() {
  std::vector<unsigned char> pcm(kPcmBlock), dropped(kPcmBlock);
  Mute();
  zq::SoundStart start;
  zq::LiveSoundHold hold = zq::LiveSoundHold::ForFormat(m_info.nSampleRate, m_info.nBitsPerSample, m_info.nChannels);
  int held = 0, at = 0;  // bytes of the block in hand not yet written, from pcm[at]
  // A block is written in parts of at most half the output, whole sample
  // frames each: one as large as the output would never find room. A part
  // fills the output no further than the hold's lead.
  const int align = std::max(1, m_info.nChannels * m_info.nBitsPerSample / 8);
  const int maxPart = std::max(align, m_pOutput->BufferSize() / 2 / align * align);
  const int lead = static_cast<int>(std::min<int64_t>(hold.Bytes(zq::LiveSoundHold::kAheadMs), maxPart));
  while (IsRunning()) {
    const uint32_t now = zq::GetTickCount();
    const int buffered = m_pOutput->GetBufferedBytes();
    CRingBuffer* out = m_pDecoder->GetOutputRing();
    const int decoded = out ? out->GetCount() : 0;
    double ts = 0;
    if (held == 0 && buffered <= 0 && decoded == 0) start.Restart();
    if (start.Starting()) {
      const int next = out ? out->PeekTimestamp(&ts) : 0;
      const bool enough = next > 0 && hold.EnoughToStart(int64_t{decoded} * next);
      if (start.Waits(enough, decoded, now)) {
        zq::Sleep(10);
        continue;
      }
      start.Started();
      hold.Restart();
      Unmute();
      // The output is empty: the priming starts it again with its first write.
      m_pOutput->RestartPlayback();
      held = Prime(pcm, decoded, maxPart);
      at = 0;
      continue;
    }
    const int queued = std::max(buffered, 0);
    // The backlog: what the output and the decoder hold (the block in hand is
    // being played out, a long frame's sound as it comes).
    if (const int first = out ? out->PeekTimestamp(&ts) : 0; first > 0) {
      const int64_t waiting = int64_t{m_pDecoder->GetBufferCount()} * first;
      hold.Cut(
          hold.Excess(queued, waiting, now), [&] { return out->PeekTimestamp(&ts); },
          [&] { return m_pDecoder->GetBufferCount(); },
          [&] {
            int size = 0;
            return ReadBlock(dropped, &size);
          });
    }
    if (!hold.OutputTakes(queued)) {
      zq::Sleep(10);  // the output holds enough: wait for the card
      continue;
    }
    if (held == 0) {
      if (!ReadBlock(pcm, &held)) {
        held = 0;
        zq::Sleep(10);  // never spins while waiting for sound
        continue;
      }
      at = 0;
    }
    // A block longer than the lead goes out as the card takes it.
    const int part = held > lead ? std::max(align, (lead - queued) / align * align) : held;
    if (std::min(part, held) + buffered >= m_pOutput->BufferSize()) {
      zq::Sleep(10);  // no room behind the play cursor yet
      AP_LOG("CAudioPlayer::Thread", "bAllowWriteSound==0 wait for play stream ... ");
      continue;
    }
    const int n = std::min(part, held);
    m_pOutput->WriteSoundBuffer(pcm.data() + at, static_cast<unsigned>(n));
    at += n;
    held -= n;
  }
  m_pOutput->DirectXCloseDSound();
  m_ready = 0;
  return 0;
}

}  // namespace korvane
