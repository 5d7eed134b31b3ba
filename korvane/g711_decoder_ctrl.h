// The player's audio decoder: a worker thread that takes encoded sound frames
// from its input ring ("audio_in_buffer"), cuts off frame trailers, turns
// G.711 u-law and A-law (G711 class), AAC (FAAD2) and raw PCM into 16-bit PCM,
// and writes each block into its output ring ("audio_out_buffer"), from which
// the player's audio pacing thread or an audio stream player feeds the sound
// output. With a decode callback set the PCM goes to the host instead.
//
// Threads: DecodeFrame from the host's input thread (through the player);
// ReadOneFrame and GetBufferCount from the pacing or stream-player thread;
// SetupDecoder and SetDecodeDataCallBack from the host's thread; all of
// these take the object lock. The decoder thread takes it only to read a
// frame with the description it belongs to and to write a block; the owner's
// OnRenderAudioChange and the callback run on it with no lock held.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "common/aac_pcm_decoder.h"
#include "common/media_info.h"
#include "common/player_records.h"
#include "korvane/event_callback.h"
#include "korvane/ring_buffer.h"
#include "korvane/thread_class.h"

namespace korvane {

constexpr int AUDIO_ERR_NO_INFO = -999991;
constexpr int AUDIO_ERR_NO_RING = -20011;
constexpr int AUDIO_ERR_NO_FRAME_INFO = -20012;

enum AudioCodecType { AUDIO_TYPE_ULAW = 0, AUDIO_TYPE_AAC = 1, AUDIO_TYPE_ALAW = 2, AUDIO_TYPE_PCM = 3 };

class CG711DecoderCtrl : public CThreadClass {
 public:
  static constexpr int kReadBufferSize = 204800;
  static constexpr int kOutputItems = 10;
  static constexpr int kReadAhead = 8;  // input is read while fewer blocks wait in the output ring
  static constexpr int kMinReadSize = 2048;
  static constexpr int kAacTries = 3;  // offers of one frame to a decoder that cannot be initialised

  explicit CG711DecoderCtrl(CEventCallBackClass* owner);
  ~CG711DecoderCtrl() override;

  // ApplyDescription, then StartDecoding: 0 (also when nothing changed), or AUDIO_ERR_NO_INFO.
  int SetupDecoder(const AUDIO_MEDIA_INFO* info, int nInBufSize);
  // Takes a description without waiting for the thread: 0, or AUDIO_ERR_NO_INFO.
  // Unless anew, one NeedSetupDecode finds unchanged changes nothing; else the
  // rings are emptied and the thread, running or started later, decodes by
  // it from its next frame (blocks of frames read before are dropped).
  int ApplyDescription(const AUDIO_MEDIA_INFO* info, int nInBufSize, bool anew = false);
  // Starts the thread when it does not run and waits a while for it to take
  // the description: not on the thread itself, nor while it is inside the
  // host's callback. The caller holds no lock the host's callback may need.
  void StartDecoding();
  // AUDIO_ERR_NO_INFO for null; 0 when bits, bit rate and codec name are the stored ones; else 1.
  int NeedSetupDecode(const AUDIO_MEDIA_INFO* info);
  // The input ring's Write result, or AUDIO_ERR_NO_FRAME_INFO / AUDIO_ERR_NO_RING.
  int DecodeFrame(const void* data, int len, const PLAYER_FRAME_INFO* info);
  // 0 with the oldest PCM block in buf (*pFrameBufSize its length); -1 a room
  // below 2048 bytes; -2 no pExtra; -4 nothing waits; -5 no output ring.
  int ReadOneFrame(unsigned char* buf, int* pFrameBufSize, PLAYER_FRAME_INFO* pExtra);
  // Frames waiting in the input ring plus blocks in the output ring.
  int GetBufferCount();
  static int GetCodecType(const char* codecName);
  void SetDecodeDataCallBack(DecCallBack fn, void* user, long port);
  int Thread() override;

  int IsAAC() const { return m_isAAC.load(); }
  CRingBuffer* GetInputRing() { return m_pAudioRingBuffer; }
  CRingBuffer* GetOutputRing() { return m_pAudioOutBuf; }

 private:
  void Deliver(const uint8_t* pcm, int bytes, int key, double timestamp);
  // Decodes one frame by the description in use and delivers its PCM.
  void DecodeOne(uint8_t* frame, int len, int key, double timestamp, CAacPcmDecoder& aac);
  // The oldest input frame into the read buffer, after taking a new description
  // when one came (the AAC decoder then closes); its length, 0 when none waits.
  int ReadFrame(int* key, double* timestamp, CAacPcmDecoder& aac);
  // No newer description came since the one the thread decodes by.
  bool Current() const { return m_curSetups == m_setups.load(); }

  CEventCallBackClass* m_pOwner;
  AUDIO_MEDIA_INFO m_info{};          // m_csObject: the newest description
  AUDIO_MEDIA_INFO m_cur{};           // decoder thread: the description it decodes by
  std::atomic<unsigned> m_setups{0};  // descriptions applied (changed under m_csObject)
  unsigned m_curSetups = 0;           // decoder thread: m_setups of m_cur
  std::atomic<bool> m_inCallback{false};
  uint8_t* m_pReadBuf = nullptr;
  std::atomic<int> m_bReset{0};
  CRingBuffer* m_pAudioOutBuf = nullptr;
  CRingBuffer* m_pAudioRingBuffer = nullptr;
  std::atomic<DecCallBack> m_pDecCallBack{nullptr};
  std::atomic<void*> m_pUser{nullptr};
  std::atomic<long> m_lPort{0};
  FRAME_INFO m_callbackInfo{};
  std::atomic<int> m_isAAC{0};
  std::vector<uint8_t> m_pcm;       // decoder thread: PCM of one AAC frame
  std::vector<short> m_scratch;     // decoder thread: PCM of one G.711 frame
};

}  // namespace korvane
