/*
 * Carries encoded frames from the host to decoded pictures. ApplyDescription stores a stream
 * description under m_csObject and raises m_bNeedInit, which makes the input calls refuse frames
 * until TakeInit clears it. From then on the decoder thread takes one frame at a time with
 * TakeFrame, and OutputPicture turns what the codec made of it into a block for the output ring or
 * the callback. The m_setups counter tells the thread that its codec belongs to a replaced
 * description. Rings and input buffer are made on demand and stay until the destructor, so a
 * running thread can keep using them across set-ups.
 */
#include "korvane/decoder_class.h"

#include <climits>
#include <cstring>
#include <new>

extern "C" {
#include <libavutil/frame.h>
}

#include "common/key_picture.h"
#include "korvane/debug_log.h"
#include "korvane/frame_checks.h"
#include "platform/clock.h"

namespace korvane {

namespace {
constexpr int kMaxDimension = 20479;
// 20 rounds of 100 ms: StartDecoding waits about two seconds at most.
constexpr int kSetupWaitRounds = 20;
constexpr int kOutputRingTries = 100;

// A kind that is neither H.265 nor H.264 is read as MPEG-4, an unrecognised one included.
zqcommon::KeySyntax KeySyntaxOf(int kind) {
  return kind == VIDEO_KIND_H265   ? zqcommon::KeySyntax::kH265
         : kind == VIDEO_KIND_H264 ? zqcommon::KeySyntax::kH264
                                   : zqcommon::KeySyntax::kMpeg4;
}

// Zero means no configuration bytes. Lengths 1 to 17 and negative ones are refused, and the upper
// limit keeps the configuration within the part of m_pInputBuf set aside for it.
bool ConfigLengthOk(int len) { return len == 0 || (len >= 18 && len <= CDecoderClass::kConfigMax); }

#define DEC_LOG(fn, ...) DebugLog(fn, "VideoDec\\DecoderClass", __LINE__, nullptr, this, __VA_ARGS__)
// The set-up's checks, which run before there is an object to name.
#define CHECK_LOG(...) \
  DebugLog("CDecoderClass::SetupDecoder", "VideoDec\\DecoderClass", __LINE__, nullptr, nullptr, __VA_ARGS__)
}  // namespace

CDecoderClass::CDecoderClass(CEventCallBackClass* owner) : m_pOwner(owner) { SetName("CDecoderClass"); }

CDecoderClass::~CDecoderClass() {
  // Comes before the lock: the thread body takes m_csObject in TakeFrame and TakeInit, and it must
  // be done with the rings before they are freed.
  Kill(-1);
  {
    zq::AutoLock g(m_csObject);
    delete m_pInRing;
    m_pInRing = nullptr;
    delete m_pOutRing;
    m_pOutRing = nullptr;
    delete[] m_pInputBuf;
    m_pInputBuf = nullptr;
  }
  DEC_LOG("CDecoderClass::~CDecoderClass", "CDecoderClass::~CDecoderClass() exit");
}

// A missing output ring is reported ahead of a null param. ApplyDescription calls this with
// m_csObject already held, so that lock must allow the same thread to enter twice.
int CDecoderClass::CompareParam(const VIDEO_MEDIA_INFO* param) {
  zq::AutoLock g(m_csObject);
  if (!m_pOutRing) return 2;
  if (!param) return 3;
  if (param->nHeight != m_info.nHeight || param->nWidth != m_info.nWidth || param->nConfigLen != m_info.nConfigLen ||
      std::strncmp(param->szCodecName, m_info.szCodecName, sizeof m_info.szCodecName) != 0)
    return 4;
  // A new frame rate needs no new codec; OutputPicture passes the value on to the callback.
  m_info.nFrameRate = param->nFrameRate;
  return 0;
}

int CDecoderClass::CheckParam(const VIDEO_MEDIA_INFO* param) {
  if (!param) {
    CHECK_LOG("CDecoderClass::SetupDecoder(): pParam=NULL!");
    return DECODER_ERR_SETUP;
  }
  if (!ConfigLengthOk(param->nConfigLen)) {
    CHECK_LOG("CDecoderClass::SetupDecoder(): pVideoParam->vol_length=%d is bad ", param->nConfigLen);
    return DECODER_ERR_SETUP;
  }
  // Both limits are inclusive: 1 and 20479 pass, 0 and 20480 are refused.
  if (param->nWidth < 1 || param->nWidth > kMaxDimension || param->nHeight < 1 || param->nHeight > kMaxDimension ||
      param->nFrameRate < 1) {
    CHECK_LOG("CDecoderClass::SetupDecoder(): VideoParam Error!width=%d,height=%d,framerate=%d", param->nWidth,
              param->nHeight, param->nFrameRate);
    return DECODER_ERR_SETUP;
  }
  return 0;
}

// The wait in StartDecoding comes after ApplyDescription has released m_csObject, which the thread
// needs in BeginInit before it can open the codec.
int CDecoderClass::SetupDecoder(const VIDEO_MEDIA_INFO* param, int poolSize) {
  if (const int r = ApplyDescription(param, poolSize); r != 0) return r;
  StartDecoding();
  return 0;
}

// The thread is not stopped for a new description: it may be inside the
// host's callback, calling into the player that applies this one.
int CDecoderClass::ApplyDescription(const VIDEO_MEDIA_INFO* param, int poolSize) {
  DEC_LOG("CDecoderClass::SetupDecoder", "CDecoderClass::SetupDecoder(): StreamID=%d, param=0x%08lx, Length=%d", 0,
          static_cast<unsigned long>(reinterpret_cast<uintptr_t>(param)), static_cast<int>(sizeof(VIDEO_MEDIA_INFO)));
  if (const int refused = CheckParam(param); refused != 0) return refused;
  zq::AutoLock g(m_csObject);
  // For the description already in use, the queued frames and the open codec stay as they are.
  if (m_pInRing && CompareParam(param) == 0) return 0;
  DEC_LOG("CDecoderClass::SetupDecoder", "CDecoderClass::SetupDecoder(): 2");
  // The ring is made once, so poolSize counts on the first successful set-up and a later value
  // changes nothing.
  if (!m_pInRing) {
    DEC_LOG("CDecoderClass::SetupDecoder", "CDecoderClass::SetupDecoder new CRingBuffer(%d)", poolSize);
    auto* ring = new (std::nothrow) CRingBuffer(poolSize);
    if (!ring || ring->GetMaxCount() < 2) {
      delete ring;
      return DECODER_ERR_SETUP;
    }
    ring->SetName("video_in_buffer");
    m_pInRing = ring;
  }
  // Up to 100 tries 10 ms apart, about a second. If they fail, the input ring made above stays and
  // the next set-up uses it.
  for (int i = 0; !m_pOutRing && i < kOutputRingTries; ++i) {
    DEC_LOG("CDecoderClass::SetupDecoder", "CDecoderClass::SetupDecoder new COutputRingBuffer(%d)", kOutputItems);
    m_pOutRing = new (std::nothrow) CRingBuffer(kOutputItems);
    if (m_pOutRing)
      m_pOutRing->SetName("video_out_buffer");
    else
      zq::Sleep(10);
  }
  if (!m_pOutRing) return DECODER_ERR_SETUP;
  m_bWaitKey = 1;
  m_live.Reset();
  m_info = *param;
  // Raised under the same lock as m_info changes, so BeginInit cannot see the request with the old
  // description.
  m_bNeedInit = 1;
  // Numbers the descriptions. If the codec was opened for number 1 and number 2 arrives,
  // m_initSetups is 1 and m_setups is 2: TakeInit then answers false and OutputPicture drops the
  // picture.
  ++m_setups;
  // Frames still queued belong to the old description and must not reach the new codec.
  m_pOutRing->Reset();
  m_pInRing->Reset();
  return 0;
}

void CDecoderClass::StartDecoding() {
  Start(0);
  // From the decode callback the thread opens the new codec once this pass returns: nothing to wait for here.
  if (IsCurrentThread()) return;
  // Running out of rounds is no error: SetupDecoder still answers 0, and frames get
  // DECODER_ERR_CHANGING until the codec is open.
  for (int i = 0; i < kSetupWaitRounds; ++i) {
    if (!m_bNeedInit.load() && IsRunning()) return;
    // Stopped meanwhile (another host thread or a callback closed the stream):
    // nothing will take the set-up, so the caller is not kept waiting for it.
    // Inside the host's callback the host may be waiting for this caller.
    if (!IsRunning() || m_inCallback.load()) return;
    zq::Sleep(100);
  }
}

// The null test comes first because both callers read info's fields once this answers 0.
int CDecoderClass::CheckInput(const PLAYER_FRAME_INFO* info) {
  if (!info) {
    DEC_LOG("CDecoderClass::DecodeFrame", "CMpeg4DecoderCtrl::DecodeFrame input param Error pExtra==NULL!");
    return DECODER_ERR_NO_INFO;
  }
  if (!m_pInRing) {
    DEC_LOG("CDecoderClass::DecodeFrame", "CMpeg4DecoderCtrl::DecodeFrame have not setup Decoder,skip!");
    return DECODER_ERR_NOT_SETUP;
  }
  if (m_bNeedInit.load()) {
    DEC_LOG("CDecoderClass::DecodeFrame", "CMpeg4DecoderCtrl::DecodeFrame Video Param Change,Skip Frame");
    return DECODER_ERR_CHANGING;
  }
  return 0;
}

// One lock spans the check and the write, so a new description cannot reset the ring between them.
int CDecoderClass::DecodeFrame(const void* data, int len, const PLAYER_FRAME_INFO* info) {
  zq::AutoLock g(m_csObject);
  if (const int r = CheckInput(info); r != 0) return r;
  return m_pInRing->Write(data, len, info->nFrameFlag, info->dTimeStamp);
}

int CDecoderClass::DecodeLiveFrame(const void* data, int len, const PLAYER_FRAME_INFO* info, int backlog) {
  zq::AutoLock g(m_csObject);
  if (const int r = CheckInput(info); r != 0) return r;
  // TakeFrame reads the ring under the same lock, so this count still holds at the Write below.
  const int waiting = m_pInRing->GetCount();
  const bool full = m_pInRing->IsFull();
  // With a backlog of 5, five waiting frames are still in time and six are behind.
  const bool behind = waiting > backlog;
  // Where a skip to a key frame is decided, the frame tells what it is: hosts
  // flag every frame key, or none.
  const bool key = (m_live.WaitsForKey() || (m_live.Live() && (behind || full))) && CarriesKeyPicture(data, len);
  switch (m_live.Offer(data, len, key, info->dTimeStamp, full, behind)) {
    case zqcommon::CLiveVideoInput::kRefuse:
      return DECODER_ERR_INPUT_REFUSED;
    case zqcommon::CLiveVideoInput::kTakeAfterSkip:
      DEC_LOG("CDecoderClass::DecodeFrame", "behind a live stream: %d frames skipped up to a key frame", waiting);
      // Empties the input so that the key frame written below is the next one decoded. Pictures
      // already in the output ring are still shown.
      m_pInRing->Reset();
      break;
    case zqcommon::CLiveVideoInput::kTake:
      break;
  }
  const int r = m_pInRing->Write(data, len, info->nFrameFlag, info->dTimeStamp);
  // Offer had already accepted the frame, so m_live must hear that the ring did not take it.
  if (r != 0) m_live.NotTaken(data, len, info->dTimeStamp);
  return r;
}

bool CDecoderClass::CarriesKeyPicture(const void* data, int len) {
  zq::AutoLock g(m_csObject);
  return zqcommon::CarriesKeyPicture(static_cast<const uint8_t*>(data), len,
                                     KeySyntaxOf(VideoKindOfName(m_info.szCodecName)));
}

// m_frameInfo belongs to the decoder thread, so the size is not cleared here but requested through
// m_bSizeReset, which PostDecHandler picks up. With one ring missing, the other is still emptied
// and the answer is -2.
int CDecoderClass::ClearBuffer() {
  zq::AutoLock g(m_csObject);
  if (m_pOutRing) m_pOutRing->Reset();
  if (m_pInRing) m_pInRing->Reset();
  m_bSizeReset = 1;
  return (m_pOutRing && m_pInRing) ? 0 : -2;
}

int CDecoderClass::ReleaseFrame(void* block) {
  CRingBuffer* ring = m_pOutRing;  // made once, freed only by the destructor
  return ring ? ring->ReleasePeeked(block) : -1;
}

int CDecoderClass::PostDecHandler(int width, int height) {
  // The exchange takes the request exactly once. OutputPicture lets no picture below 1x1 through,
  // so 0x0 makes the next one count as new.
  if (m_bSizeReset.exchange(0)) {
    m_frameInfo.nWidth = 0;
    m_frameInfo.nHeight = 0;
  }
  if (width == m_frameInfo.nWidth && height == m_frameInfo.nHeight) return 0;
  // The size is recorded after the owner accepts it, so following a refusal the next picture asks
  // again.
  if (!m_pOwner || m_pOwner->OnRenderVideoChange(width, height) < 0) return -1;
  m_frameInfo.nWidth = width;
  m_frameInfo.nHeight = height;
  if (m_pOutRing) m_pOutRing->Reset();
  DEC_LOG("CDecoderClass::PostDecHandler",
          "CMpeg4DecoderCtrl::PostDecHandler state event for decoder of stream %d, w=%d, h=%d, color=%d", 0, width,
          height, m_nColorDepth);
  return 0;
}

// The function is stored last: a decoder thread that sees it replace null finds port and user
// already in place.
void CDecoderClass::SetDecodeDataCallBack(DecCallBack fn, void* user, long port) {
  m_lPort = port;
  m_pUser = user;
  m_pDecCallBack = fn;
}

int CDecoderClass::BeginInit(VIDEO_MEDIA_INFO* info) {
  SleepWhileRunning(20, 10);
  if (!IsRunning()) return 1;
  // Forgets the last size, so the first picture of the new codec is reported to the owner.
  m_frameInfo = FRAME_INFO{};
  // Locked by hand because the lock stays held when this returns 0; the other returns below
  // release it first.
  m_csObject.Lock();
  if (!ConfigLengthOk(m_info.nConfigLen)) {
    DEC_LOG("CDecoderClass::InitDecoder", "%s::InitDecoder(): bad vol_length=%d,thread exit!", ClassName(),
            m_info.nConfigLen);
    m_csObject.Unlock();
    return -1;
  }
  if (!m_bNeedInit.load()) {
    m_csObject.Unlock();
    return 1;
  }
  // The thread may have been told to stop while it waited for the lock.
  if (!IsRunning()) {
    DEC_LOG("CDecoderClass::InitDecoder", "!IsRunning() || m_DecoderParam.m_semaphore==NULL return -1");
    m_csObject.Unlock();
    return -1;
  }
  *info = m_info;
  // Copied under the lock together with m_info, so the number matches the description handed out.
  m_initSetups = m_setups.load();
  return 0;
}

// Compared and cleared under one lock, so no description can slip in between. On false the request
// stays raised and input remains refused.
bool CDecoderClass::TakeInit() {
  zq::AutoLock g(m_csObject);
  if (m_initSetups != m_setups.load()) return false;
  m_bNeedInit = 0;
  return true;
}

// Allocated once for the largest case: 256 configuration bytes, a frame of 2,097,152 bytes,
// kReadZeros and 64 bytes of padding.
bool CDecoderClass::EnsureInputBuffer() {
  if (!m_pInputBuf)
    m_pInputBuf = new (std::nothrow) uint8_t[kConfigMax + kFrameMax + CRingBuffer::kReadZeros + kPadding];
  return m_pInputBuf != nullptr;
}

// The owner hears of an empty input once per dry spell, since m_bHadInput is cleared until another
// frame arrives. TakeFrame calls this with m_csObject held, so OnInputEmpty runs under that lock.
int CDecoderClass::ReadInputFrame(int offset, int* key, double* timestamp) {
  const int n = m_pInRing->Read(m_pInputBuf + offset, kFrameMax + CRingBuffer::kReadZeros, key, timestamp);
  if (n > 0) {
    m_bHadInput = true;
    return n;
  }
  if (m_bHadInput && m_pOwner) m_pOwner->OnInputEmpty(1);
  m_bHadInput = false;
  return 0;
}

// m_holding covers the frame that has left the ring but is still being decoded; an empty ring
// alone would report done too early.
bool CDecoderClass::InputDone() {
  zq::AutoLock g(m_csObject);
  return !m_holding && (!m_pInRing || m_pInRing->GetCount() == 0);
}

// The returned pointer lies in m_pInputBuf and is valid until the next call, which overwrites it.
// A frame that fails a test gives null without a sleep, so the next can be taken at once.
uint8_t* CDecoderClass::TakeFrame(int configLen, int* len, int* key, double* timestamp, unsigned idleMs) {
  int n = 0;
  {
    // The previous frame is done with; the next is taken as one step, so InputDone never sees it in between.
    zq::AutoLock g(m_csObject);
    n = ReadInputFrame(configLen, key, timestamp);
    m_holding = n > 0;
  }
  if (n <= 0) {
    // Sleeps outside the lock, so the host can write a frame meanwhile.
    SleepWhileRunning(idleMs, static_cast<int>(idleMs));
    return nullptr;
  }
  uint8_t* frame = m_pInputBuf + configLen;
  if (!HasVideoStartCode(frame, n, configLen, m_nCodecKind == VIDEO_KIND_MPEG4)) {
    DEC_LOG("CDecoderClass::Thread", "%s:Thread() bad %s start code: %x", ClassName(),
            m_nCodecKind == VIDEO_KIND_MPEG4 ? "mpeg4" : "h264",
            n >= 4 ? unsigned(frame[0] << 24 | frame[1] << 16 | frame[2] << 8 | frame[3]) : 0u);
    return nullptr;
  }
  *len = n;
  return ApplyFrameTail(frame, len, key) ? frame : nullptr;
}

void CDecoderClass::ResetFrameNumbers() { m_numbers = FrameNumbers{}; }

bool CDecoderClass::ApplyFrameTail(const uint8_t* frame, int* len, int* key) {
  STREAM_FRAME_TAIL t{};
  if (*len > 16) std::memcpy(&t, frame + *len - 16, sizeof t);
  // Kept before CheckFrameTail gets the chance to change m_numbers. After frame 41 the expected
  // number is 42, so a trailer carrying 44 is logged as [44] != [42].
  const uint32_t expectedKey = m_numbers.lastKey, expectedFrame = m_numbers.lastFrame + 1;
  const TailCheck check = CheckFrameTail(frame, len, key, &m_numbers, m_bNeedCheckFrameIdx.load() != 0);
  if (check != TailCheck::kNoTail) OnFrameTail(check);
  // Without a trailer the frame tells whether it is a key frame, whatever the
  // host flagged: the wait for one after a set-up or a decoding error ends
  // only at a real one.
  if (check == TailCheck::kNoTail) *key = zqcommon::CarriesKeyPicture(frame, *len, KeySyntaxOf(m_nCodecKind)) ? 1 : 0;
  switch (check) {
    case TailCheck::kWrongKeyNumber:
      DEC_LOG("CDecoderClass::Thread", "%s::Thread() pHeader->keyframe_index[%lu] != last_keyframe_index[%lu]",
              ClassName(), static_cast<unsigned long>(t.dwLastKeyNo), static_cast<unsigned long>(expectedKey));
      return false;
    case TailCheck::kFrameGap:
      DEC_LOG("CDecoderClass::Thread",
              "%s::Thread() pHeader->frame_index[%lu] != last_frame_index+1[%lu],m_bNeedCheckFrameIdx=%d", ClassName(),
              static_cast<unsigned long>(t.dwFrameNo), static_cast<unsigned long>(expectedFrame),
              m_bNeedCheckFrameIdx.load());
      return false;
    default:
      return true;
  }
}

// Answers false when the thread is stopping, even if room has just appeared.
bool CDecoderClass::WaitForOutputRoom(unsigned ms, int step) {
  while (m_pOutRing->IsFull()) {
    if (!IsRunning()) return false;
    SleepWhileRunning(ms, step);
  }
  return IsRunning() != 0;
}

bool CDecoderClass::PresentDirectly(void*, int, int, int) { return false; }

void CDecoderClass::OutputPicture(const AVFrame* frame, int key, double timestamp, int commitKey) {
  const int w = frame->width, h = frame->height;
  if (w < 1 || h < 1) return;
  // Decoded by a codec opened for a description that has since been replaced.
  if (m_initSetups != m_setups.load()) return;
  // Other layouts and depths become 8-bit 4:2:0.
  const AVFrame* src = m_picture420.Get(frame);
  if (!src) return;
  const int64_t len = DecodedPictureLengthOf(src);
  if (len < 0 || len > INT_MAX - 1024) return;
  // The size is settled before the block is taken: the output ring's reset
  // on a new size then keeps this picture.
  const int post = PostDecHandler(w, h);
  const DecCallBack callback = m_pDecCallBack.load();
  // Without a callback a refused size drops the picture; a host with a callback still receives it.
  if (!callback && post < 0) return;
  void* block = m_pOutRing->LockWriteBuffer(static_cast<int>(len));
  if (!block) {
    DEC_LOG("CDecoderClass::Thread", "%s:Thread() yuvBuf == NULL when LockWriteBuffer!", ClassName());
    return;
  }
  const int stride4 = src == frame ? frame->linesize[3] : 0;
  WriteDecodedPicture(static_cast<uint8_t*>(block), src, stride4);
  if (callback) {
    FRAME_INFO fi{};
    fi.nWidth = w;
    fi.nHeight = h;
    // Going through unsigned keeps the bits of stamps from 2^31 up: 3,000,000,000 becomes
    // -1,294,967,296, which the host can cast back.
    fi.nStamp = static_cast<int32_t>(static_cast<uint32_t>(timestamp));
    fi.nKeyFlag = key;
    {
      // Held for this one field and released before the callback, which may call into the player.
      zq::AutoLock g(m_csObject);
      fi.nFrameRate = m_info.nFrameRate;
    }
    fi.nType = 1;
    fi.nStride[0] = src->linesize[0];
    // The chroma strides are swapped to follow the block's plane order Y, V, U.
    fi.nStride[1] = src->linesize[2];
    fi.nStride[2] = src->linesize[1];
    fi.nStride[3] = stride4;
    m_inCallback = true;
    callback(static_cast<LONG>(m_lPort.load()), static_cast<char*>(block), static_cast<LONG>(len), &fi, m_pUser.load(),
             0);
    m_inCallback = false;
    // The block is not committed, so the pacing thread does not get this picture as well.
    return;
  }
  if (PresentDirectly(block, static_cast<int>(len), w, h)) return;
  // A commitKey of 0 or more replaces the frame's own key flag; a negative one keeps it.
  m_pOutRing->UnLockWriteBuffer(block, static_cast<int>(len), commitKey < 0 ? key : commitKey, timestamp);
}

}  // namespace korvane
