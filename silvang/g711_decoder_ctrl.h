// The control's audio decoder: a worker thread between an input ring of
// encoded sound frames ("audio_in_buffer", 50) and an output ring of 16-bit
// PCM blocks ("audio_out_buffer", 10). G.711 mu-law through libavcodec, AAC
// through FAAD2 (raw frames or ADTS; mono stays mono, no implicit-SBR
// upsampling, so the PCM matches the stream record).
//
// Threads: the decoder thread runs Thread and InitDecoder; the frame path
// DecodeFrame (which also fires the owner's format event once per setup);
// the output thread ReadOneFrame, GetBufferedCount and
// GetFirstBufferTimeStamp; the control SetupDecoder, CloseDecoder and
// DropBuffered. Every public operation takes m_critical, and the thread holds
// it while it takes a frame in and decodes it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "common/stream_param.h"
#include "silvang/decoder_common.h"
#include "silvang/decoder_thread.h"

namespace silvang {

using namespace zqcommon;

class CAudioDecoderOwner {
 public:
  // code 1 with the 52-byte AUDIO_STREAM_PARAM of the setup.
  virtual void OnAudioStateEvent(long streamId, int code, void* record, int length) = 0;

 protected:
  ~CAudioDecoderOwner() = default;
};

// One open audio codec; Decode hands each PCM block to the sink.
class CAudioCodec {
 public:
  virtual ~CAudioCodec() = default;
  // false on a decoding error.
  virtual bool Decode(const uint8_t* data, int length, uint8_t* pcm, int capacity,
                      void (*sink)(void* ctx, const uint8_t* pcm, int bytes), void* ctx) = 0;
  // kind 1 G.711 mu-law, 2 AAC; null when it cannot be opened.
  static std::unique_ptr<CAudioCodec> Open(int kind, const AUDIO_STREAM_PARAM& param);
};

class CG711DecoderCtrl : public CDecoderThread {
 public:
  static constexpr int kInputItems = 50;
  static constexpr int kOutputItems = 10;
  static constexpr int kPcmSize = 0x200000;
  static constexpr int kInputSize = 0x200000 + 2;

  explicit CG711DecoderCtrl(CAudioDecoderOwner* owner);
  ~CG711DecoderCtrl() override;

  // ret 0; -1001 short record; -1002 / -1003 no rings; -100 / -102 the codec will not open
  // the record (not set up then).
  int SetupDecoder(long streamId, const void* record, int length, int* ret);
  int CloseDecoder(long streamId, int* ret);
  // ret 0; -2 no info; -3 short info.
  int DecodeFrame(long streamId, const void* data, int length, const FRAME_EXTRA_INFO* info, int infoLength, int* ret);
  // Copies the reader's next PCM block; error 0, -1 buffer below 2048, -2 short info, -3 no ring,
  // -4 another stream, -5 none ready.
  int ReadOneFrame(long streamId, long reader, void* buffer, int* size, FRAME_EXTRA_INFO* info, int* infoLength,
                   int* error);
  int GetFirstBufferTimeStamp(long streamId, long reader, double* timeStamp);
  // Drops every frame not yet read, decoded or not: what plays next is what comes next.
  void DropBuffered();
  int GetCodecKind();
  AUDIO_STREAM_PARAM CurrentParam();
  int InitDecoder();
  int Thread() override;

 protected:
  const char* LogName() const override { return "CG711DecoderCtrl"; }

 private:
  static void WriteBlock(void* self, const uint8_t* pcm, int bytes);

  CAudioDecoderOwner* m_pOwner;
  std::atomic<long> m_streamId{0};
  AUDIO_STREAM_PARAM m_param{};
  int m_bEventFired = 0;
  std::atomic<int> m_bSetup{0};
  std::atomic<int> m_bReopen{0};
  std::atomic<int> m_nRefused{0};  // the codec's answer to a record it will not open
  unsigned m_nSetupCount = 0;      // setups so far (under m_critical)
  unsigned m_nOpenedSetup = 0;     // the setup whose record the thread opened last (thread only)
  std::unique_ptr<CAudioCodec> m_pCodec;
  std::unique_ptr<uint8_t[]> m_pPcm;
  std::unique_ptr<uint8_t[]> m_pIn;
  int m_nKey = 0;  // of the frame being decoded
  double m_dTimeStamp = 0;
};

}  // namespace silvang
