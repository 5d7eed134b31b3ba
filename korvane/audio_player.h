// An audio stream player (IP_KVW_CreateAuidoStreamPlayer): a worker thread
// that owns an audio decoder without owner and a sound output of its own, and
// moves decoded PCM into the output at the pace of its play cursor, held as
// every live sound is (zq::LiveSoundHold: a sender whose clock runs ahead of
// the card's is cut back). Sound that ran dry is gathered again before it
// plays on; the output meanwhile plays silence, as it does after the last sound.
//
// Threads: Setup, InputData, ClearBuffer, GetBufferCount and SetVolume come
// from the host's threads; Thread runs on the player's own thread and is the
// only writer of the sound output.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "common/media_info.h"
#include "korvane/g711_decoder_ctrl.h"
#include "korvane/render/audio_render.h"
#include "korvane/thread_class.h"
#include "korvane/video_pacing.h"

namespace korvane {

constexpr int AUDIO_PLAYER_ERR_VALUE = -999967;
constexpr int AUDIO_PLAYER_ERR_NOT_READY = -999968;
constexpr int AUDIO_PLAYER_ERR_MEMORY = -999969;

class CAudioPlayer : public CThreadClass {
 public:
  static constexpr int kInputItems = 50;
  static constexpr int kPcmBlock = 32768;
  // The largest decoded block: every code of the decoder's largest input read, two bytes each.
  static constexpr int kMaxPcmBlock = 2 * CG711DecoderCtrl::kReadBufferSize;

  CAudioPlayer();
  ~CAudioPlayer() override;

  // codec 1: AAC; any other value: G.711 u-law. 0, the decoder's set-up
  // result, AUDIO_PLAYER_ERR_MEMORY or AUDIO_PLAYER_ERR_NOT_READY;
  // AUDIO_PLAYER_ERR_VALUE for a format no sound output can take.
  int Setup(int codec, int sampleRate, int bitsPerSample, int channels);
  // 0, or AUDIO_PLAYER_ERR_NOT_READY while the sound output is not up.
  int InputData(const void* data, int len);
  int ClearBuffer();
  // 0 with the frames waiting in the decoder; AUDIO_PLAYER_ERR_VALUE for null.
  int GetBufferCount(int* count);
  // Stores the volume and applies it (before the first sound, at its start).
  void SetVolume(long volume);
  long GetVolume() const { return m_volume.load(); }
  // The pacing buffer bounds a host gives the port (kept; this player paces by its play cursor).
  void SetBufferTick(int ms) {
    const PacingBounds b = BoundsFromBufferTick(ms);
    m_lowMs = b.lowMs;
    m_highMs = b.highMs;
  }
  PacingBounds Bounds() const { return PacingBounds{m_lowMs.load(), m_highMs.load()}; }
  int IsReady() const { return m_ready.load(); }
  int Thread() override;

  AudioRender* Output() { return m_pOutput.get(); }
  CG711DecoderCtrl* Decoder() { return m_pDecoder.get(); }

 private:
  int InitSound();
  void Mute();
  void Unmute();
  // The next decoded block into pcm (grown to hold it); false when none waits.
  bool ReadBlock(std::vector<unsigned char>& pcm, int* size);
  // Writes up to that many decoded blocks in as few writes of at most maxPart
  // as they fit; the length of a block left in pcm that is too long for one, else 0.
  int Prime(std::vector<unsigned char>& pcm, int blocks, int maxPart);

  std::unique_ptr<AudioRender> m_pOutput;
  std::unique_ptr<CG711DecoderCtrl> m_pDecoder;
  std::atomic<int> m_ready{0};
  int m_soundBufferSize = 0;
  AUDIO_MEDIA_INFO m_info{};
  std::atomic<long> m_volume{80};
  std::atomic<int> m_lowMs{50}, m_highMs{100};
  std::atomic<int> m_muted{0};
  std::mutex m_volumeLock;  // the volume, the muted flag and the output's volume change together
  int m_isAAC = 0;
};

}  // namespace korvane
