// The control's video decoder: a worker thread between an input ring of
// encoded frames ("video_in_buffer", 40) and an output ring of decoded
// pictures ("video_out_buffer", 8). It decodes MPEG-4 Part 2 or H.264 with
// libavcodec, reads the frame trailer to find key frames and gaps, puts the
// stream's configuration bytes in front of key frames that lack them, and
// tells its owner of every new picture format (event 2024).
//
// Decoded picture record (one output item): four int32 line strides (Y, U,
// V, 0), then the Y plane (Y stride x height), the V plane and the U plane
// (stride x height / 2 each).
//
// Threads: the decoder thread runs Thread, InitDecoder, PostDecHandler and
// the owner's OnStateEvent; the frame path calls DecodeFrame; the output
// thread ReadOneFrame and GetBufferedCount; the control SetupDecoder and
// CloseDecoder. Every public operation takes m_critical.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/live_video_input.h"
#include "common/picture_size_guard.h"
#include "common/picture_stamps.h"
#include "common/stream_param.h"
#include "silvang/decoder_common.h"
#include "silvang/decoder_thread.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace silvang {

using namespace zqcommon;

// Event 2024: the stream id and the setup record with the decoded width,
// height and the display's colour bits. Valid during the call only.
struct VIDEO_DECODER_EVENT {
  long streamId;
  VIDEO_STREAM_PARAM* param;
};

class CVideoDecoderOwner {
 public:
  virtual void OnStateEvent(int code, VIDEO_DECODER_EVENT* event) = 0;

 protected:
  ~CVideoDecoderOwner() = default;
};

class CMpeg4DecoderCtrl : public CDecoderThread {
 public:
  static constexpr int kFrameMax = 0x200000;
  static constexpr int kPadding = 64;
  static constexpr int kInputItems = 40;
  static constexpr int kOutputItems = 8;
  static constexpr int kDisplayBits = 32;  // the window surfaces take 32-bit pixels

  explicit CMpeg4DecoderCtrl(CVideoDecoderOwner* owner);
  ~CMpeg4DecoderCtrl() override;

  // ret 0; -4 no record; -3 short record; -1 bad configuration length, size or frame rate; -5 no rings.
  int SetupDecoder(long streamId, const void* record, int length, int* ret);
  // What SetupDecoder answers for the record before it changes anything: 0
  // when it takes it, -4 no record, -3 too short, -1 a bad field (logged).
  int CheckRecord(const void* record, int length);
  // ret 0 for id 0, else -1 (decoding stops; the codec stays open).
  int CloseDecoder(long streamId, int* ret);
  // ret -2 bad info; -3 not set up; -1 otherwise: queued (also while the codec
  // opens), or dropped when the input is full, and then the frames that need
  // the dropped one up to the next key frame.
  int DecodeFrame(long streamId, const void* data, int length, const FRAME_EXTRA_INFO* info, int infoLength,
                  int* ret);
  // error 0 with *picture (valid until the ring reuses the item); -5 none ready; -3 no ring.
  int ReadOneFrame(long streamId, long reader, void** picture, int* length, FRAME_EXTRA_INFO* info,
                   int* infoLength, int* error);
  // The video thread's read: the picture copied into *picture under the rings'
  // locks; 0, -5 none ready, -3 no ring.
  int CopyOneFrame(long reader, std::vector<uint8_t>* picture, FRAME_EXTRA_INFO* info);
  int GetCodecKind();
  // 0 the same setup; 1 no input ring; 3 no output ring; 4 a different record.
  int CompareSetup(const VIDEO_STREAM_PARAM& param);
  VIDEO_STREAM_PARAM CurrentParam();
  int DecodedWidth() const { return m_nWidth.load(); }
  int DecodedHeight() const { return m_nHeight.load(); }
  // True once the thread has opened the codec after a setup (frames are taken from then on).
  bool IsCodecOpen() const { return m_bSetup.load() && !m_bReopen.load(); }

  int InitDecoder();
  int PostDecHandler(void* item, int length, int width, int height);
  int Thread() override;

 protected:
  const char* LogName() const override { return "CMpeg4DecoderCtrl"; }

 private:
  // Sends one frame to the codec and writes every picture it gives; false on a decoding error.
  bool DecodeOne(const uint8_t* data, int length);
  bool WritePicture(const AVFrame* frame);
  // True (logged, a key frame awaited) when the frame declares a picture beyond the players' bound.
  bool RefusedForSize(const uint8_t* data, int length);
  void FreeCodec();
  // Under m_critical: writes a frame into the input, or drops it (CLiveVideoInput).
  void Offer(const uint8_t* data, int length, int key, double timeStamp);

  CVideoDecoderOwner* m_pOwner;
  AVCodecContext* m_pContext = nullptr;
  AVFrame* m_pPicture = nullptr;
  AVFrame* m_pConverted = nullptr;
  AVPacket* m_pPacket = nullptr;
  CPictureStamps m_stamps;  // each picture's own frame stamp and key flag
  SwsContext* m_pSws = nullptr;
  std::unique_ptr<CPictureSizeGuard> m_pSizes;  // H.264 only; the decoder thread's
  std::atomic<int> m_bWaitKey{1};
  std::unique_ptr<uint8_t[]> m_pFrameBuffer;
  int m_nCodecKind = 0;  // 0 MPEG-4, 1 H.264
  std::atomic<long> m_streamId{0};
  double m_dTimeStamp = 0;
  int m_nKey = 0;
  std::atomic<int> m_nWidth{0};
  std::atomic<int> m_nHeight{0};
  int m_nFrameRate = 0;
  VIDEO_STREAM_PARAM m_param{};
  // The decoder thread's copy of m_param for the frame in hand: the control
  // changes m_param under m_critical while the thread decodes without it.
  VIDEO_STREAM_PARAM m_frameParam{};
  std::atomic<int> m_bSetup{0};
  std::atomic<int> m_bReopen{0};
  int m_bSkipOnGap = 1;
  uint32_t m_lastKeyNo = 0;
  uint32_t m_lastFrameNo = 0;
  VIDEO_STREAM_PARAM m_eventParam{};
  CLiveVideoInput m_live;  // m_critical; a setup starts it anew
};

// Writes the odd lines of src, each averaged with its neighbours ([-1 4 2 4 -1]
// / 8 of its column, lines past the edges repeating the edge line), into the
// odd lines of dst, as the old deinterlacer did; src is only read, and dst's
// even lines are left as they are (the caller has copied them).
void DeinterlaceOddLines(const uint8_t* src, uint8_t* dst, int stride, int width, int height);

}  // namespace silvang
