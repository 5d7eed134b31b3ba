// The video decoder thread of a player: takes encoded frames from its input
// ring ("video_in_buffer"), checks their start codes and frame trailers,
// decodes them and writes each picture as a picture block (the
// decoded-picture record of common/decoded_picture.h) into its output ring
// ("video_out_buffer"), from which the player's video pacing thread shows it;
// with a decode callback set the pictures go to the host instead.
//
// This base holds the rings, the stream description and the steps both
// decoders share; CFFmpegDecoderClass and CHisDecoderClass add the codec.
//
// Threads:
// - decoder thread: Thread and what it calls (InitDecoder, PostDecHandler,
//   the owner's CEventCallBackClass calls, the decode callback);
// - host's input thread (through the player): DecodeFrame;
// - player's control calls: SetupDecoder, ClearBuffer, SetDecodeDataCallBack;
// - video pacing thread: the output ring's Peek and ReleaseFrame.
#pragma once

#include <atomic>
#include <cstdint>

#include "common/av_picture.h"
#include "common/live_video_input.h"
#include "common/media_info.h"
#include "common/player_records.h"
#include "korvane/av_video_codec.h"
#include "korvane/event_callback.h"
#include "korvane/frame_checks.h"
#include "korvane/ring_buffer.h"
#include "korvane/thread_class.h"

namespace korvane {

constexpr int DECODER_ERR_SETUP = -999990;
constexpr int DECODER_ERR_NO_INFO = -1000001;
constexpr int DECODER_ERR_NOT_SETUP = -1000002;
constexpr int DECODER_ERR_CHANGING = -1000003;
constexpr int DECODER_ERR_INPUT_REFUSED = -1000004;

class CDecoderClass : public CThreadClass {
 public:
  static constexpr int kFrameMax = 2 * 1024 * 1024;  // longest frame taken from the input ring
  static constexpr int kConfigMax = 256;
  static constexpr int kPadding = 64;  // zero bytes behind every frame given to the codec
  static constexpr int kOutputItems = 6;

  explicit CDecoderClass(CEventCallBackClass* owner);
  ~CDecoderClass() override;

  // 0, or DECODER_ERR_SETUP for a null or unusable description: what
  // SetupDecoder refuses, decided before anything is changed.
  static int CheckParam(const VIDEO_MEDIA_INFO* param);
  // ApplyDescription, then StartDecoding: 0, or DECODER_ERR_SETUP for a null or unusable description.
  int SetupDecoder(const VIDEO_MEDIA_INFO* param, int poolSize);
  // Takes a description without waiting for the thread: 0 (also when it is
  // the one in use), or DECODER_ERR_SETUP. The thread, running or started
  // later, opens the codec for it; pictures of frames taken before are dropped.
  int ApplyDescription(const VIDEO_MEDIA_INFO* param, int poolSize);
  // Starts the thread when it does not run and waits a while for it to open
  // its codec: not on the thread itself, nor while it is inside the host's
  // callback, where the host may be waiting for the caller. The caller holds
  // no lock the host's callback may need: a start waits for a body still ending.
  void StartDecoding();
  // 0 or the ring's result; DECODER_ERR_* when the frame is refused.
  int DecodeFrame(const void* data, int len, const PLAYER_FRAME_INFO* info);
  // A live host's frame: as DecodeFrame, but DECODER_ERR_INPUT_REFUSED when
  // the input is full or the frame needs one the host dropped after it was
  // refused (CLiveVideoInput: a live host's backlog is skipped at a key
  // frame). backlog: the frames that may wait in the input of a live view.
  int DecodeLiveFrame(const void* data, int len, const PLAYER_FRAME_INFO* info, int backlog);
  // Whether a frame of this stream is a key picture by what it carries.
  bool CarriesKeyPicture(const void* data, int len);
  // Empties both rings; the next picture size counts as new. 0, or -2 without rings.
  int ClearBuffer();
  // Releases the picture the reader last peeked from the output ring; -1 otherwise.
  int ReleaseFrame(void* block);
  // True when every frame given has been decoded and handed on: the input is
  // empty and the frame taken last is done with.
  bool InputDone();
  // 0 when the size is known or the owner took it; -1 otherwise (the picture is dropped).
  int PostDecHandler(int width, int height);
  // 0 equal (the frame rate is taken over); 2 no output ring; 3 null; 4 different.
  int CompareParam(const VIDEO_MEDIA_INFO* param);
  void SetDecodeDataCallBack(DecCallBack fn, void* user, long port);
  virtual int InitDecoder() = 0;
  virtual int Reserved13() { return 0; }

  int GetCodecKind() const { return m_nCodecKind; }
  // 1 once the thread has opened the codec after a setup (frames are taken from then on).
  int IsAcceptingFrames() const { return m_bNeedInit.load() ? 0 : 1; }
  void SetNeedCheckFrameIdx(int on) { m_bNeedCheckFrameIdx = on; }
  CRingBuffer* GetInputRing() { return m_pInRing; }
  CRingBuffer* GetOutputRing() { return m_pOutRing; }

 protected:
  // The class name the log lines carry.
  virtual const char* ClassName() const = 0;
  // InitDecoder's shared steps: 0 go on and open, 1 nothing to do (not running
  // or no request), else the failure result. On 0 the object lock is held
  // and *info holds the description; the caller unlocks.
  int BeginInit(VIDEO_MEDIA_INFO* info);
  // After a successful InitDecoder: true when the description it opened is
  // still the newest (the init request is cleared); false when a newer one
  // came meanwhile and the codec is to be opened again.
  bool TakeInit();
  bool EnsureInputBuffer();
  // The oldest input frame, read to m_pInputBuf + configLen, that passes the
  // start code and trailer tests (trailer cut off); null when none (after
  // idleMs of sleep when the ring was empty).
  uint8_t* TakeFrame(int configLen, int* len, int* key, double* timestamp, unsigned idleMs);
  void ResetFrameNumbers();
  // Writes one picture into the output ring (or hands it to the callback).
  // commitKey < 0: the frame's key flag; display: present at once instead of committing.
  void OutputPicture(const AVFrame* frame, int key, double timestamp, int commitKey);
  // Waits while the output ring is full; false when the thread stops.
  bool WaitForOutputRoom(unsigned ms, int step);
  // The H.264 kit's direct presentation (play mode 0); false: commit as usual.
  virtual bool PresentDirectly(void* block, int size, int width, int height);
  // A frame's trailer was read (check: what it made of the frame); the kit's class logs it.
  virtual void OnFrameTail(TailCheck) {}

  CEventCallBackClass* m_pOwner;
  int m_nCodecKind = 0;
  CRingBuffer* m_pOutRing = nullptr;
  CRingBuffer* m_pInRing = nullptr;
  uint8_t* m_pInputBuf = nullptr;
  const int m_nColorDepth = 32;  // the window surfaces take 32-bit pixels
  std::atomic<int> m_bNeedInit{0};
  std::atomic<int> m_bWaitKey{0};
  std::atomic<int> m_bNeedCheckFrameIdx{1};
  std::atomic<long> m_lPort{0};
  std::atomic<void*> m_pUser{nullptr};
  std::atomic<DecCallBack> m_pDecCallBack{nullptr};
  VIDEO_MEDIA_INFO m_info{};  // guarded by m_csObject
  FRAME_INFO m_frameInfo{};   // decoder thread; width and height: the last size reported
  CPicture420 m_picture420;

 private:
  std::atomic<int> m_bSizeReset{0};  // ClearBuffer: the next picture size counts as new
  std::atomic<unsigned> m_setups{0};  // descriptions applied (changed under m_csObject)
  unsigned m_initSetups = 0;          // decoder thread: m_setups of the description the codec was opened for
  std::atomic<bool> m_inCallback{false};
  int ReadInputFrame(int offset, int* key, double* timestamp);
  // Cuts a trailer off and applies its sequence test; false: drop the frame.
  bool ApplyFrameTail(const uint8_t* frame, int* len, int* key);

  // Checks DecodeFrame and DecodeLiveFrame share, under m_csObject: 0 go on.
  int CheckInput(const PLAYER_FRAME_INFO* info);

  zqcommon::CLiveVideoInput m_live;  // m_csObject; a new description starts it anew
  bool m_bHadInput = false;
  bool m_holding = false;  // m_csObject: a frame was taken and is being decoded
  FrameNumbers m_numbers;  // decoder thread
};

}  // namespace korvane
