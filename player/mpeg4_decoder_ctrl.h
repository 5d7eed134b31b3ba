// A player's video decoder: a worker thread that takes encoded frames from
// its input ring ("video_in_buffer"), checks and strips the frame trailers,
// decodes MPEG-4 Part 2 or H.264 with libavcodec and writes each picture as a
// decoded-picture record (decoded_picture.h) into its output queue
// ("video_out_buffer"), from which the player's video render loop takes it.
//
// Threads:
// - decoder thread: Thread, InitDecoder, PostDecHandler, and the owner's
//   CVideoDecoderOwner calls (event 2024 among them);
// - host's thread: DecodeFrame, IsInputFull, GetInputCount;
// - player's control calls: SetupDecoder, CloseDecoder, ClearInput,
//   SetBufferCount, RegisterReader;
// - video render loop: LockReadOneFrame, GetInputCount.
// Frames are dropped (and the next key frame awaited) when they fail the start
// code test (H.264: 00 00 00 01; MPEG-4: a VOP, VOS or GOV start code), the
// trailer sequence test, or carry a scramble trailer that cannot be applied.
// Pictures of other layouts or depths are converted to 8-bit 4:2:0. While
// kBackPressurePictures pictures wait for the reader the thread decodes no
// more: frames wait in the input ring, and the queue never drops a picture.
// The picture given by LockReadOneFrame stays valid until that reader's next
// successful LockReadOneFrame (or ReleaseReadFrame), even across a queue reset
// or a size change: keep it as the player's last picture.
#pragma once

#include <atomic>
#include <cstdint>

#include "common/av_picture.h"
#include "common/live_video_input.h"
#include "common/media_info.h"
#include "common/picture_size_guard.h"
#include "common/picture_stamps.h"
#include "player/ZqPlayer.h"
#include "player/frame_path.h"
#include "player/output_ring_buffer.h"
#include "player/ring_buffer.h"
#include "player/thread_class.h"

struct AVCodec;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace zqplayer {

using zqcommon::CPictureSizeGuard;

constexpr int WM_MPEG4_STATEEVENT_MSG = 2024;

// Data of event 2024: the decoder id and a record holding the stream record
// with the decoded width and height and, in nColorFormat, the display colour
// depth. Both live only during the call.
struct DECODER_EVENT_DATA {
  long lDecoderId;
  VIDEO_MEDIA_INFO* pMediaInfo;
};

// What a video decoder needs of the player that owns it. The calls come from
// the decoder thread, except ClearLastPicture, which SetupDecoder and
// CloseDecoder also make, under the decoder's lock: it must not take a lock
// that is held around LockReadOneFrame.
class CVideoDecoderOwner {
 public:
  // Event 2024 (first picture and every size change) with a DECODER_EVENT_DATA*.
  virtual int OnDecoderEvent(int code, void* data, int reserved) = 0;
  // The queue is about to be reset: the player's last picture length becomes 0.
  virtual void ClearLastPicture() = 0;
  // The picture size the render control shows; false when it shows none yet.
  // Once OnDecoderEvent has returned it must give the new size (or false),
  // else every picture counts as a size change.
  virtual bool GetDisplayedPictureSize(int* width, int* height) = 0;
  // The player's stream record takes the new decoded size.
  virtual void SetStreamPictureSize(int width, int height) = 0;

 protected:
  ~CVideoDecoderOwner() = default;
};

enum VideoCodecKind { VIDEO_CODEC_NONE = 0, VIDEO_CODEC_MPEG4 = 1, VIDEO_CODEC_H264 = 2 };
// "MP4V", "MPEG...", "H264", "H.264", case ignored: SDP encoding names are
// case-insensitive, and cameras describe "h264" as often as "H264".
VideoCodecKind GetVideoCodecKind(const char* name);

class CMpeg4DecoderCtrl : public CThreadClass {
 public:
  static constexpr int kWorkFrameMax = 2 * 1024 * 1024;  // longest frame taken from the ring
  static constexpr int kConfigMax = 256;
  static constexpr int kPadding = 64;
  static constexpr int kBackPressurePictures = 6;

  explicit CMpeg4DecoderCtrl(CVideoDecoderOwner* owner);
  ~CMpeg4DecoderCtrl() override;

  // What SetupDecoder answers for the record alone, changing nothing: 0; -4
  // null info; -3 short record; -1 bad configuration length, size or frame
  // rate (below 0; 0 means none described); -6 a codec no decoder plays.
  static int CheckRecord(const VIDEO_MEDIA_INFO* info, int size);
  // CheckRecord's refusals, or -5 no rings; 0 set up.
  int SetupDecoder(long id, const VIDEO_MEDIA_INFO* info, int size, int* result);
  // On the decoder thread: opens the codec; 0 ready.
  int InitDecoder();
  // Queues a frame, also while the codec is still being opened (it is
  // decoded once it is). 0 taken; 1 without a ring; kInputRefused not taken:
  // the input is full, or the frame depends on one the host dropped after it
  // was refused (CLiveVideoInput: a live host's backlog is skipped at a key frame).
  static constexpr int kInputRefused = 2;
  int DecodeFrame(long id, const void* data, int size, int key, double timeStamp);
  int IsInputFull();
  int ClearInput();
  int SetBufferCount(int n);
  // Encoded frames waiting in the input ring (0 without one).
  int GetInputCount();
  // Frames waiting to be shown: encoded ones in the input ring and decoded
  // pictures that readerId has not taken yet.
  int GetWaitingCount(long readerId);
  // Wake-ups instead of polling: the sequence of pictures written into the
  // output queue, and a bounded wait for the next.
  uint64_t PictureSeq();
  void WaitForPicture(uint64_t seen, uint32_t ms);
  // result 0; -1 the slot is taken; -2 no queue.
  int RegisterReader(long id, long readerId, int* result);
  // result 0 with *picture/*length; -2 short record; -3 no queue; -5 nothing waiting.
  int LockReadOneFrame(long id, long readerId, void** picture, int* length, PLAYER_FRAME_INFO* record, int* recordSize,
                       int* result);
  // Ends the reader's hold of its last picture.
  void ReleaseReadFrame(long readerId);
  // id 0: result 0 and nothing else; otherwise stops decoding, result -1.
  int CloseDecoder(long id, int* result);
  int PostDecHandler(void* picture, int size, int width, int height, int* frameRate);
  int Fire_OnStateEvent(int code, void* data, int reserved);
  int Thread() override;

  long GetDecoderId() const { return m_lDecoderId.load(); }
  int GetDecodedWidth() const { return m_nDecodedWidth.load(); }
  int GetDecodedHeight() const { return m_nDecodedHeight.load(); }
  void SetStrictSequence(int on) { m_bStrictSequence = on; }
  int IsH264() const { return m_bH264; }
  // A unit declaring a picture beyond the bound is dropped (logged), and so
  // are the pictures after it until a key picture.
  bool RefusedForSize(CPictureSizeGuard& sizes, const uint8_t* data, int size);
  // 1 once the thread has opened the decoder after a setup (frames pushed before wait for it).
  int IsAcceptingFrames() const { return m_bNeedInit.load() ? 0 : 1; }
  CRingBuffer* GetInputRing() { return m_pInput; }
  COutputRingBuffer* GetOutputQueue() { return m_pOutput; }

 protected:
  // Writes one decoded picture into the output queue (converting it to 8-bit
  // 4:2:0 when needed) and commits it through PostDecHandler. False when the
  // frame must end (thread stopping, no buffer).
  bool OutputPicture(const AVFrame* frame, int key, double timeStamp);
  // Steps of a new picture size: queue reset, event 2024, new decoded size.
  void HandleSizeChange(int width, int height, int* frameRate);
  bool IsSizeChange(int width, int height);
  // Opens libavcodec's decoder for id into m_pCodecCtx, m_pFrame and m_pPacket; 0 or a setup code.
  int OpenCodec(int codecId);
  // Sends one packet and hands every picture to OutputPicture; false on a decode error.
  bool DecodePacket(const uint8_t* data, int size, int key, double timeStamp, int maxPictures);
  // Back-pressure: waits while kBackPressurePictures or more pictures wait for
  // the reader; false when the thread stops meanwhile.
  bool WaitForOutputRoom();
  // Deletes the codec context and frames.
  void FreeCodec();
  bool EnsureWorkBuffer();

  CVideoDecoderOwner* m_pOwner;
  DECODER_EVENT_DATA m_eventData{};
  VIDEO_MEDIA_INFO* m_pEventInfo = nullptr;
  const AVCodec* m_pCodec = nullptr;
  AVCodecContext* m_pCodecCtx = nullptr;
  AVFrame* m_pFrame = nullptr;
  CPicture420 m_picture420;  // 8-bit 4:2:0 copy of other formats
  AVPacket* m_pPacket = nullptr;
  CPictureStamps m_stamps;  // each picture's own frame stamp and key flag
  std::atomic<int> m_bNeedKey{0};
  uint8_t* m_pWork = nullptr;
  int m_nWorkSize = 0;
  int m_bH264 = 0;
  std::atomic<long> m_lDecoderId{0};
  VIDEO_MEDIA_INFO m_info{};  // current stream record (guarded by m_csLock; the thread reads a copy)
  std::atomic<int> m_nDecodedWidth{0};
  std::atomic<int> m_nDecodedHeight{0};
  int m_nDisplayDepth = 32;
  CRingBuffer* m_pInput = nullptr;
  COutputRingBuffer* m_pOutput = nullptr;
  std::atomic<uint8_t> m_bNeedInit{0};
  std::atomic<int> m_bStrictSequence{1};
  int m_nOutputItems = 8;
  int m_nInputItems = 50;
  int m_nPicKey = 0;  // key flag and time stamp of the picture being output
  double m_dPicTime = 0.0;
  VIDEO_MEDIA_INFO m_setupInfo{};     // copy of the record given to the last setup
  std::atomic<int> m_bNeedCreate{0};  // H.265: make the decoder anew
  zqcommon::CLiveVideoInput m_live;   // under m_csLock
  KeySyntax m_keySyntax = KeySyntax::kH264;
};

}  // namespace zqplayer
