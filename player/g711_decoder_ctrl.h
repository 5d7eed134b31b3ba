// A player's audio decoder: a worker thread that takes encoded sound frames
// from its input ring ("audio_in_buffer"), strips the frame trailers, turns
// G.711 mu-law / A-law into 16-bit PCM itself and AAC into PCM with FAAD2, and
// writes each PCM block into its output queue ("audio_out_buffer").
//
// PCM is 16-bit at the stream record's sample rate and channel count: FAAD2
// reports its own format per frame (mono as two channels, double the rate for
// AAC at 24 kHz or below), which is converted to the record's. Raw AAC units
// (no ADTS header) are decoded as AAC-LC of the record's rate and channels.
//
// Threads: the decoder thread runs Thread; the host's thread calls DecodeFrame;
// the player's control calls SetupDecoder and CloseDecoder; the audio render
// loop calls ReadOneFrame, GetFirstTimeStamp and GetBufferCount.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "common/aac_pcm_decoder.h"
#include "common/media_info.h"
#include "player/ZqPlayer.h"
#include "player/output_ring_buffer.h"
#include "player/ring_buffer.h"
#include "player/thread_class.h"

namespace zqplayer {

enum AudioCodecKind { AUDIO_CODEC_UNKNOWN = 0, AUDIO_CODEC_G711U = 1, AUDIO_CODEC_AAC = 2, AUDIO_CODEC_G711A = 3 };

class CG711DecoderCtrl : public CThreadClass {
 public:
  static constexpr int kInputBufferSize = 204800;
  static constexpr int kPcmBufferSize = 204800;

  CG711DecoderCtrl();
  ~CG711DecoderCtrl() override;

  // result 0; -1001 short record; -1002 / -1003 rings not made.
  int SetupDecoder(long id, const AUDIO_MEDIA_INFO* info, int size, int* result);
  // Makes the rings when missing (kept from then on): 0, -1002 no output
  // queue, -1003 no input ring. A set-up that finds them made cannot fail.
  int MakeRings();
  // 0; -2 null info; -3 infoSize below 16.
  int DecodeFrame(long id, const void* data, int size, const PLAYER_FRAME_INFO* info, int infoSize, int* result);
  int CloseDecoder(long id, int* result);
  // Drops every frame and block waiting, and the frame being converted: sound
  // that restarts starts at what comes in next.
  void DropWaiting();
  int RegisterReader(long id, long readerId, int* result);
  // *size: room in buf (at least 2048), then the bytes given. result 0; -1 short buf;
  // -2 short record; -3 no queue; -4 other decoder id; -5 nothing waiting.
  int ReadOneFrame(long id, long readerId, void* buf, int* size, PLAYER_FRAME_INFO* record, int* recordSize,
                   int* result);
  int GetFirstTimeStamp(long id, long readerId, double* timeStamp);
  // Blocks waiting for the reader plus frames in the input ring.
  int GetBufferCount(long id, long readerId);
  // Blocks already decoded, waiting for the reader.
  int GetDecodedCount(long id, long readerId);
  static int GetCodecType(const char* name);
  int Thread() override;

  long GetDecoderId() const { return m_lDecoderId.load(); }
  CRingBuffer* GetInputRing() { return m_pInput; }
  COutputRingBuffer* GetOutputQueue() { return m_pOutput; }

 private:
  // Converts one frame into pcm; the bytes of PCM, 0 for none.
  int ConvertFrame(uint8_t* frame, int size, uint8_t* pcm, CAacPcmDecoder& aac);
  // Under m_csLock.
  void DropWaitingLocked();

  std::atomic<long> m_lDecoderId{0};
  // The stream record; its own small lock so the thread never waits for the object lock.
  AUDIO_MEDIA_INFO m_info{};
  std::mutex m_infoLock;
  std::atomic<uint8_t> m_bReset{0};
  CRingBuffer* m_pInput = nullptr;
  COutputRingBuffer* m_pOutput = nullptr;
  uint8_t* m_pInputBuffer = nullptr;
  // A frame read before a drop is not queued after it: the thread reads and
  // queues under this lock, and queues only while the count is the one it read under.
  std::mutex m_dropLock;
  uint64_t m_drops = 0;
};

}  // namespace zqplayer
