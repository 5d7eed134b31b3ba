/*
 * Turns H.264 or MPEG-4 frames into planar 4:2:0 pictures on a thread of its own, between an input
 * and an output ring. SetupDecoder comes first: it makes the rings, stores the stream parameters
 * and asks for a codec, which the thread itself opens. DecodeFrame queues frames, the thread
 * checks and decodes them, and ReadOneFrame or CopyOneFrame fetch the pictures. m_critical keeps
 * rings and parameters consistent between callers and thread, while m_bSetup, m_bReopen and
 * m_bWaitKey tell the thread to idle, to open the codec anew or to drop frames up to a key frame.
 */
#include "silvang/mpeg4_decoder_ctrl.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include "common/key_picture.h"
#include "common/stream_frame_tail.h"
#include "platform/clock.h"
#include "silvang/debug_log.h"

namespace silvang {

#define VDEC_LOG(method, ...) DebugLog(method, "mpeg4_decoder_ctrl", __LINE__, nullptr, this, __VA_ARGS__)

namespace {
// Zero means the stream has no separate configuration. The upper bound matches the 256 bytes the
// thread reserves for it in its frame buffer.
bool ConfigLengthOk(int n) { return n == 0 || (n >= 18 && n <= 256); }
// The J variant differs in value range, not in plane layout, so both can be copied without
// conversion.
bool Is420(int format) { return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P; }

// The length is tested first, so a frame shorter than the code is never read past its end.
bool StartsWith(const uint8_t* p, int n, const uint8_t* code, int len) { return n >= len && !std::memcmp(p, code, len); }

// A picture (VOP), a sequence (VOS) or a group of pictures (GOV): standard
// encoders begin key frames with a GOV header when the VOL travels apart.
bool Mpeg4StartAt(const uint8_t* p, int n) {
  static const uint8_t vop[] = {0, 0, 1, 0xB6}, vos[] = {0, 0, 1, 0xB0}, gov[] = {0, 0, 1, 0xB3};
  return StartsWith(p, n, vop, 4) || StartsWith(p, n, vos, 4) || StartsWith(p, n, gov, 4);
}
}  // namespace

// Rebuilds the odd lines from five source lines weighted -1, 4, 2, 4, -1, divided by 8 with
// rounding. Column values 10, 20, 100, 20, 10 give 340, and (340 + 4) >> 3 is 43. Even lines are
// not written, so dst must already hold the picture. src must be a separate buffer, or the line
// two above would be read already filtered.
void DeinterlaceOddLines(const uint8_t* src, uint8_t* dst, int stride, int width, int height) {
  if (height < 3 || width < 1 || stride < width) return;
  auto line = [&](int y) { return src + static_cast<size_t>(std::clamp(y, 0, height - 1)) * stride; };
  for (int y = 1; y < height; y += 2) {
    uint8_t* out = dst + static_cast<size_t>(y) * stride;
    const uint8_t *m2 = line(y - 2), *m1 = line(y - 1), *c = line(y), *p1 = line(y + 1), *p2 = line(y + 2);
    for (int x = 0; x < width; ++x) {
      const int sum = -m2[x] + 4 * m1[x] + 2 * c[x] + 4 * p1[x] - p2[x];
      // The negative weights can leave the byte range: 0, 255, 255, 255, 0 comes to 319 and is cut
      // to 255.
      out[x] = static_cast<uint8_t>(std::clamp((sum + 4) >> 3, 0, 255));
    }
  }
}

CMpeg4DecoderCtrl::CMpeg4DecoderCtrl(CVideoDecoderOwner* owner) : m_pOwner(owner) { SetName("CMpeg4DecoderCtrl"); }

CMpeg4DecoderCtrl::~CMpeg4DecoderCtrl() {
  m_bSetup = 0;
  // Comes before the lock, because the thread takes m_critical itself and could not finish while
  // it was held here. The rings and the codec go afterwards, since the thread uses them.
  Kill(-1);
  zq::AutoLock g(m_critical);
  m_pInput.reset();
  m_pOutput.reset();
  FreeCodec();
  VDEC_LOG("CMpeg4DecoderCtrl::~CMpeg4DecoderCtrl", "CMpeg4DecoderCtrl::~CMpeg4DecoderCtrl() exit\n");
}

// Also works on a half-built codec, as these library calls accept null. sws_freeContext does not
// clear the pointer as the others do, and a stale one would be handed to sws_getCachedContext
// later.
void CMpeg4DecoderCtrl::FreeCodec() {
  avcodec_free_context(&m_pContext);
  av_frame_free(&m_pPicture);
  av_frame_free(&m_pConverted);
  av_packet_free(&m_pPacket);
  sws_freeContext(m_pSws);
  m_pSws = nullptr;
  m_pSizes.reset();
}

// Validates without changing any member, so a refused record leaves the current stream running.
// The copy into p means the record needs no particular alignment.
int CMpeg4DecoderCtrl::CheckRecord(const void* record, int length) {
  VIDEO_STREAM_PARAM p{};
  if (!record) {
    VDEC_LOG("CMpeg4DecoderCtrl::SetupDecoder", "CMpeg4DecoderCtrl::SetupDecoder(): pParam=NULL!\n");
    return -4;
  }
  if (length < static_cast<int>(sizeof p)) {
    VDEC_LOG("CMpeg4DecoderCtrl::SetupDecoder",
             "CMpeg4DecoderCtrl::SetupDecoder(): Length(%d) < sizeof(VIDEO_STREAM_PARAM)(%d)\n", length,
             static_cast<int>(sizeof p));
    return -3;
  }
  std::memcpy(&p, record, sizeof p);
  if (!ConfigLengthOk(p.vol_length)) {
    VDEC_LOG("CMpeg4DecoderCtrl::SetupDecoder", "CMpeg4DecoderCtrl::SetupDecoder(): pVideoParam->vol_length=%d is bad \n",
             p.vol_length);
    return -1;
  }
  if (p.width <= 0 || p.height <= 0 || p.framerate <= 0) {
    VDEC_LOG("CMpeg4DecoderCtrl::SetupDecoder",
             "CMpeg4DecoderCtrl::SetupDecoder(): VideoParam Error!width=%d,height=%d,framerate=%d\n", p.width,
             p.height, p.framerate);
    return -1;
  }
  return 0;
}

int CMpeg4DecoderCtrl::SetupDecoder(long streamId, const void* record, int length, int* ret) {
  VDEC_LOG("CMpeg4DecoderCtrl::SetupDecoder", "CMpeg4DecoderCtrl::SetupDecoder(): StreamID=%ld, param=%p, Length=%d\n",
           streamId, record, length);
  int r = CheckRecord(record, length);
  VIDEO_STREAM_PARAM p{};
  if (r == 0) std::memcpy(&p, record, sizeof p);
  if (r == 0) {
    // Makes the thread idle from its next pass on while the rings are exchanged. If MakeRings
    // fails it stays 0, and the thread keeps idling.
    m_bSetup = 0;
    zq::AutoLock g(m_critical);
    const int made = MakeRings({kInputItems, "video_in_buffer", "CMpeg4DecoderCtrl::SetupDecoder new CRingBuffer(%d)\n"},
                               {kOutputItems, "video_out_buffer",
                                "CMpeg4DecoderCtrl::SetupDecoder new COutputRingBuffer(%d)\n"},
                               100, false);
    if (made != 0) {
      r = -5;
    } else {
      ResetRings();
      m_streamId = streamId;
      // A size of 0 makes the first decoded picture count as a change, so PostDecHandler announces
      // the stream to the owner.
      m_nWidth = 0;
      m_nHeight = 0;
      m_bWaitKey = 1;
      m_param = p;
      m_live.Reset();
      // Set under the same lock as m_param, so the thread cannot pair the new parameters with the
      // old codec: it checks this flag under the lock before reading a frame.
      m_bReopen = 1;
    }
  }
  if (r == 0) {
    m_bSetup = 1;
    // Pictures the thread made of the old stream meanwhile go; frames of the
    // new one, pushed since the lock was left, stay.
    if (m_pOutput) m_pOutput->Reset();
    Start(0);
  }
  if (ret) *ret = r;
  return r;
}

int CMpeg4DecoderCtrl::CloseDecoder(long streamId, int* ret) {
  if (streamId == 0) {
    if (ret) *ret = 0;
    return 0;
  }
  zq::AutoLock g(m_critical);
  VDEC_LOG("CMpeg4DecoderCtrl::CloseDecoder", "CMpeg4DecoderCtrl::CloseDecoder: stream id=0x%8lx, %ld\n", streamId,
           streamId);
  // This or the zero stream id is enough to make the thread idle. Thread and rings remain for a
  // later SetupDecoder.
  m_bSetup = 0;
  m_streamId = 0;
  ResetRings();
  m_bWaitKey = 1;
  // With the parameters zeroed, CompareSetup reports a difference for a real stream, so the next
  // one is set up afresh.
  m_param = VIDEO_STREAM_PARAM{};
  VDEC_LOG("CMpeg4DecoderCtrl::CloseDecoder",
           "CMpeg4DecoderCtrl::CloseDecoder: stream id=0x%8lx, %ld not found!!!!!!\n", streamId, streamId);
  if (ret) *ret = -1;
  return -1;
}

int CMpeg4DecoderCtrl::DecodeFrame(long, const void* data, int length, const FRAME_EXTRA_INFO* info, int infoLength,
                                   int* ret) {
  // Keeps SetupDecoder from replacing the input ring during the write. The frame is only queued
  // here and decoded later on the thread.
  zq::AutoLock g(m_critical);
  int r = -1;
  if (!info || infoLength < static_cast<int>(sizeof(FRAME_EXTRA_INFO))) {
    VDEC_LOG("CMpeg4DecoderCtrl::DecodeFrame",
             "CMpeg4DecoderCtrl::DecodeFrame input param Error ExtraLength=%d,need len=%d!\n", infoLength, 16);
    r = -2;
  } else if (!m_pInput) {
    VDEC_LOG("CMpeg4DecoderCtrl::DecodeFrame", "CMpeg4DecoderCtrl::DecodeFrame have not setup Decoder,skip!\n");
    // Empty frames and those above kFrameMax are not queued; the thread's buffer is sized for that
    // maximum.
    r = -3;
  } else if (length > 0 && length <= kFrameMax) {
    // Taken also while the codec is being opened: the thread decodes it once it is.
    Offer(static_cast<const uint8_t*>(data), length, info->frame_type, info->timestamp);
  }
  if (ret) *ret = r;
  return r;
}

void CMpeg4DecoderCtrl::Offer(const uint8_t* data, int length, int key, double timeStamp) {
  // A full input would drop its oldest frame and break the chain of those
  // after it: the newest is dropped instead, and the frames that need it up to
  // the next key frame, which then takes the place of what waits.
  const bool full = m_pInput->Count() >= m_pInput->ItemCount() - 1;
  STREAM_FRAME_TAIL tail;
  bool isKey = key != 0;
  // A frame tail overrides the caller's flag. Without one a set flag is believed, and the picture
  // data is searched only where a missed key frame would matter: while waiting for one, or when a
  // live input is full.
  if (FindStreamFrameTail(data, size_t(length), &tail))
    isKey = IsKeyFrameTail(tail);
  else if (!isKey && (m_live.WaitsForKey() || (m_live.Live() && full)))
    isKey =
        CarriesKeyPicture(data, length, VideoCodecKindOf(m_param.codec) == 2 ? KeySyntax::kH264 : KeySyntax::kMpeg4);
  // Taken before m_live.Offer, which may change the state, so that only the first refusal of a run
  // is logged.
  const bool dropping = m_live.WaitsForKey();
  switch (m_live.Offer(data, length, isKey, timeStamp, full, full)) {
    case CLiveVideoInput::kRefuse:
      if (!dropping)  // once a run
        VDEC_LOG("CMpeg4DecoderCtrl::DecodeFrame",
                 "CMpeg4DecoderCtrl::DecodeFrame input full: frames dropped up to a key frame\n");
      return;
    case CLiveVideoInput::kTakeAfterSkip:
      VDEC_LOG("CMpeg4DecoderCtrl::DecodeFrame", "CMpeg4DecoderCtrl::DecodeFrame %d frames skipped up to a key frame\n",
               m_pInput->Count());
      // The waiting frames belong to the broken chain; the key frame now written needs none of
      // them.
      m_pInput->Reset();
      break;
    case CLiveVideoInput::kTake:
      break;
  }
  // A failed write is reported back, so m_live does not count a frame the ring never got.
  if (m_pInput->Write(data, length, key, timeStamp) != 0) m_live.NotTaken(data, length, timeStamp);
}

// Hands out a pointer into the ring instead of a copy. The lock ends on return, so the picture
// must be used before the decoder is set up again; CopyOneFrame is the variant that copies under
// the lock. An empty ring gives -5, a null picture and length 0, and leaves info untouched.
int CMpeg4DecoderCtrl::ReadOneFrame(long, long reader, void** picture, int* length, FRAME_EXTRA_INFO* info,
                                    int* infoLength, int* error) {
  zq::AutoLock g(m_critical);
  int e = 0;
  if (!m_pOutput) {
    VDEC_LOG("CMpeg4DecoderCtrl::ReadOneFrame",
             "CMpeg4DecoderCtrl::ReadOneFrame():pItem->pOutputRingBuffer=NULL!!!!!!!!!!!!!\n");
    e = -3;
  } else {
    void* buf = nullptr;
    int key = 0;
    double ts = 0;
    const int n = m_pOutput->ReadNoCopy(reader, &buf, &key, &ts);
    if (n > 0) {
      if (picture) *picture = buf;
      if (length) *length = n;
      if (info) *info = FRAME_EXTRA_INFO{key, 0, ts};
      if (infoLength) *infoLength = sizeof(FRAME_EXTRA_INFO);
    } else {
      if (picture) *picture = nullptr;
      if (length) *length = 0;
      e = -5;
    }
  }
  if (error) *error = e;
  return e;
}

int CMpeg4DecoderCtrl::CopyOneFrame(long reader, std::vector<uint8_t>* picture, FRAME_EXTRA_INFO* info) {
  zq::AutoLock g(m_critical);  // SetupDecoder replaces the rings under it
  if (!m_pOutput) return -3;
  int key = 0;
  double ts = 0;
  if (m_pOutput->ReadInto(reader, picture, &key, &ts) <= 0) return -5;
  if (info) *info = FRAME_EXTRA_INFO{key, 0, ts};
  return 0;
}

VIDEO_STREAM_PARAM CMpeg4DecoderCtrl::CurrentParam() {
  zq::AutoLock g(m_critical);
  return m_param;
}

int CMpeg4DecoderCtrl::GetCodecKind() {
  zq::AutoLock g(m_critical);
  return VideoCodecKindOf(m_param.codec);
}

// Compares whole records byte by byte, so a difference in bytes after the end of the codec name
// counts too. 0 means the stream can go on as it is; 1 and 3 mean a ring is missing, 4 that the
// parameters differ.
int CMpeg4DecoderCtrl::CompareSetup(const VIDEO_STREAM_PARAM& param) {
  zq::AutoLock g(m_critical);
  if (!m_pInput) return 1;
  if (!m_pOutput) return 3;
  return std::memcmp(&param, &m_param, sizeof param) == 0 ? 0 : 4;
}

// Called by the thread before decoding. m_bReopen is cleared only at the very end, so after a
// failure the thread comes back for another try.
int CMpeg4DecoderCtrl::InitDecoder() {
  // Slept before the lock is taken, so callers are not held up by it.
  zq::Sleep(10);
  zq::AutoLock g(m_critical);
  if (!ConfigLengthOk(m_param.vol_length)) {
    VDEC_LOG("CMpeg4DecoderCtrl::InitDecoder", "CMpeg4DecoderCtrl::Mpeg4DecodeThread(): bad vol_length=%d,thread exit!\n",
             m_param.vol_length);
    // Sends the thread back to idling instead of retrying with a length that cannot work.
    m_bSetup = 0;
    return -1;
  }
  if (!m_bReopen.load()) return 0;
  // A new codec has no earlier pictures to predict from, so decoding must begin at a key frame.
  m_bWaitKey = 1;
  if (!IsRunning()) {
    VDEC_LOG("CMpeg4DecoderCtrl::InitDecoder", "!IsRunning() || m_DecoderParam.m_semaphore==NULL return -1\n");
    return -1;
  }
  // Held to the end of the function, so the codec is freed, allocated and opened under it. Waiting
  // too long gives -1001.
  zq::NamedLockGuard named(kDecoderLockName, kDecoderLockWaitMs);
  if (!named.held()) {
    VDEC_LOG("CMpeg4DecoderCtrl::InitDecoder",
             "CMpeg4DecoderCtrl::InitDecoder WAIT_TIMEOUT == WaitForSingleObject when open codec \n");
    return -1001;
  }
  const int kind = VideoCodecKindOf(m_param.codec);
  const AVCodec* codec = kind ? avcodec_find_decoder(kind == 2 ? AV_CODEC_ID_H264 : AV_CODEC_ID_MPEG4) : nullptr;
  if (!codec) {
    VDEC_LOG("CMpeg4DecoderCtrl::InitDecoder", "CMpeg4DecoderCtrl::InitDecoder codec not found\n");
    return -6;
  }
  VDEC_LOG("CMpeg4DecoderCtrl::InitDecoder",
           kind == 2 ? "CMpeg4DecoderCtrl::InitDecoder Use H264 Decoder\n" : "CMpeg4DecoderCtrl::InitDecoder Use MP4V Decoder\n");
  // Not the numbering of VideoCodecKindOf: here 1 is H264 and 0 is MPEG-4, there H264 is 2 and 0
  // means no codec was recognised.
  m_nCodecKind = kind == 2 ? 1 : 0;
  FreeCodec();
  m_pContext = avcodec_alloc_context3(codec);
  if (!m_pContext) {
    VDEC_LOG("CMpeg4DecoderCtrl::InitDecoder", "CMpeg4DecoderCtrl::InitDecoder avcodec_alloc_context() return NULL!!!!!!\n");
    return -3;
  }
  m_pContext->error_concealment = 2;  // deblocking only
  m_pContext->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  ReorderAsTheStreamSays(m_pContext);
  LimitPictureSize(m_pContext);
  if (avcodec_open2(m_pContext, codec, nullptr) < 0) {
    avcodec_free_context(&m_pContext);
    VDEC_LOG("CMpeg4DecoderCtrl::InitDecoder", "CMpeg4DecoderCtrl::InitDecoder avcodec_open could not open codec\n");
    zq::Sleep(10);
    return -4;
  }
  m_pPicture = av_frame_alloc();
  m_pPacket = av_packet_alloc();
  if (!m_pPicture || !m_pPacket) {
    FreeCodec();
    VDEC_LOG("CMpeg4DecoderCtrl::InitDecoder", "CMpeg4DecoderCtrl::InitDecoder avcodec_alloc_frame() return NULL!!!!!!\n");
    return -5;
  }
  // Parameter sets are read before the codec sees them: libavcodec sets up for
  // a declared size before max_pixels fails the picture.
  if (m_nCodecKind == 1) m_pSizes = std::make_unique<CPictureSizeGuard>(AV_CODEC_ID_H264);
  m_bReopen = 0;  // under the lock: a setup that comes after it asks for another open
  return 0;
}

// Without a size guard, as for MPEG-4, the frame passes. After a refusal the thread waits for a
// key picture, because the following ones would build on the picture left out.
bool CMpeg4DecoderCtrl::RefusedForSize(const uint8_t* data, int length) {
  int width = 0, height = 0;
  if (!m_pSizes || m_pSizes->Allowed(data, length, &width, &height)) return false;
  VDEC_LOG("CMpeg4DecoderCtrl::Thread",
           "CMpeg4DecoderCtrl:Thread() picture of %dx%d beyond the bound, dropped until a key picture\n", width,
           height);
  m_bWaitKey = 1;
  return true;
}

// Finishes what WritePicture began: item is the buffer locked there, and WriteNoCopy commits it
// with the key flag and time in m_nKey and m_dTimeStamp. A new size or frame rate is announced
// before that, so the owner learns the format ahead of the picture.
int CMpeg4DecoderCtrl::PostDecHandler(void* item, int length, int width, int height) {
  if (width != m_nWidth.load() || height != m_nHeight.load() || m_frameParam.framerate != m_nFrameRate) {
    if (width <= 0) return -1;
    if (height > 0) {
      // Skipped for the first picture of a stream, whose stored size is still 0.
      if (m_nWidth > 0 || m_nHeight > 0) {
        VDEC_LOG("CMpeg4DecoderCtrl::PostDecHandler",
                 "CMpeg4DecoderCtrl::PostDecHandler video width or height change, reset output buffer content.\n");
        m_pOutput->Reset();
      }
      m_nWidth = width;
      m_nHeight = height;
      m_nFrameRate = m_frameParam.framerate;
      m_eventParam = m_frameParam;
      m_eventParam.width = width;
      m_eventParam.height = height;
      m_eventParam.colors = kDisplayBits;
      VDEC_LOG("CMpeg4DecoderCtrl::PostDecHandler",
               "CMpeg4DecoderCtrl::PostDecHandler state event for decoder of stream %ld, w=%d, h=%d, color=%d\n",
               m_streamId.load(), width, height, kDisplayBits);
      if (m_pOwner) {
        VDEC_LOG("CMpeg4DecoderCtrl::PostDecHandler", "Recv Video Decoder Param!\n");
        // The event points at a member, not at a local, and the next change overwrites it. The
        // owner is called on the decoding thread, so decoding waits until it returns.
        VIDEO_DECODER_EVENT event{m_streamId.load(), &m_eventParam};
        m_pOwner->OnStateEvent(WM_MPEG4_STATEEVENT_MSG, &event);
      }
    }
  }
  if (width <= 0 || height <= 0) return -1;
  return m_pOutput->WriteNoCopy(item, length, m_nKey, m_dTimeStamp);
}

// Packs a picture as 16 bytes of strides followed by the Y, V and U planes, V before U. At 640x480
// with strides 640, 320 and 320 that is 16 + 307200 + 76800 + 76800 = 460816 bytes.
bool CMpeg4DecoderCtrl::WritePicture(const AVFrame* frame) {
  const int w = frame->width, h = frame->height;
  const AVFrame* src = frame;
  if (!Is420(frame->format)) {
    // The conversion frame is kept from picture to picture and made anew only when the size
    // changes.
    if (!m_pConverted || m_pConverted->width != w || m_pConverted->height != h) {
      av_frame_free(&m_pConverted);
      m_pConverted = av_frame_alloc();
      if (!m_pConverted) return false;
      m_pConverted->format = AV_PIX_FMT_YUV420P;
      m_pConverted->width = w;
      m_pConverted->height = h;
      if (av_frame_get_buffer(m_pConverted, 32) < 0) return false;
    }
    // The library returns the same context while the formats and sizes match and otherwise frees
    // it for a new one, so the result must be stored back.
    m_pSws = sws_getCachedContext(m_pSws, w, h, static_cast<AVPixelFormat>(frame->format), w, h, AV_PIX_FMT_YUV420P,
                                  SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!m_pSws) return false;
    sws_scale(m_pSws, frame->data, frame->linesize, 0, h, m_pConverted->data, m_pConverted->linesize);
    src = m_pConverted;
  }
  const int sy = src->linesize[0], su = src->linesize[1], sv = src->linesize[2];
  const int64_t len = 16 + int64_t{sy} * h + int64_t{sv} * (h / 2) + int64_t{su} * (h / 2);
  // The library allows negative strides for pictures stored bottom up, which the plane copies
  // below cannot handle. The sum is 64 bit because the ring takes its length as int.
  if (sy <= 0 || su <= 0 || sv <= 0 || len > INT_MAX) return false;
  auto* out = static_cast<uint8_t*>(m_pOutput->LockWriteBuffer(static_cast<int>(len)));
  if (!out) {
    VDEC_LOG("CMpeg4DecoderCtrl::Thread", "CMpeg4DecoderCtrl:Thread() yuvBuf == NULL when LockWriteBuffer!\n");
    return false;
  }
  // Rows are copied with the codec's own padding, so a reader has to step by these strides and not
  // by the width.
  const int32_t strides[4] = {sy, su, sv, 0};
  std::memcpy(out, strides, sizeof strides);
  uint8_t* at = out + 16;
  std::memcpy(at, src->data[0], size_t(sy) * h);
  at += size_t(sy) * h;
  std::memcpy(at, src->data[2], size_t(sv) * (h / 2));
  at += size_t(sv) * (h / 2);
  std::memcpy(at, src->data[1], size_t(su) * (h / 2));
  if (frame->interlaced_frame && src == frame) {
    // The copy is filtered, never the codec's picture: later pictures are predicted from it.
    uint8_t* y = out + 16;
    uint8_t* v = y + size_t(sy) * h;
    DeinterlaceOddLines(src->data[0], y, sy, w, h);
    DeinterlaceOddLines(src->data[2], v, sv, (w + 1) / 2, h / 2);
    // at still points to the start of the U plane, as the last copy did not advance it. Chroma
    // width is rounded up: 641 gives 321.
    DeinterlaceOddLines(src->data[1], at, su, (w + 1) / 2, h / 2);
  }
  PostDecHandler(out, static_cast<int>(len), m_pContext->width, m_pContext->height);
  return true;
}

// Sends one frame and collects the pictures the codec has ready, which may be none or several.
// False means a codec error, on which the thread opens the codec again; a picture that could not
// be written just ends the loop.
bool CMpeg4DecoderCtrl::DecodeOne(const uint8_t* data, int length) {
  // The packet only borrows the frame buffer. The cast is needed because the library's field is
  // not const.
  m_pPacket->data = const_cast<uint8_t*>(data);
  m_pPacket->size = length;
  // Saved because the loop overwrites both members for each picture; a picture without a stamp of
  // its own falls back to those of the frame sent.
  const double frameStamp = m_dTimeStamp;
  const int frameKey = m_nKey;
  m_stamps.Put(m_pPacket, frameStamp, frameKey);
  int sent = avcodec_send_packet(m_pContext, m_pPacket);
  // EAGAIN is no error here: the codec wants its finished pictures taken first, and the frame is
  // sent again in the loop below.
  if (sent < 0 && sent != AVERROR(EAGAIN)) return false;
  for (;;) {
    const int r = avcodec_receive_frame(m_pContext, m_pPicture);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
    if (r < 0) return false;
    m_dTimeStamp = frameStamp;
    m_nKey = frameKey;
    m_stamps.Find(m_pPicture, &m_dTimeStamp, &m_nKey);  // a reordered picture keeps its own
    const bool written = WritePicture(m_pPicture);
    av_frame_unref(m_pPicture);
    if (!written) break;
    if (sent == AVERROR(EAGAIN)) {  // the codec had no room: the frame goes in now
      sent = avcodec_send_packet(m_pContext, m_pPacket);
      if (sent < 0 && sent != AVERROR(EAGAIN)) return false;
    }
  }
  return true;
}

int CMpeg4DecoderCtrl::Thread() {
  VDEC_LOG("CMpeg4DecoderCtrl::Thread", "CMpeg4DecoderCtrl:Thread() enter while...\n");
  m_bWaitKey = 0;
  // Room for the configuration, the longest frame with the ring's 8 bytes, and the codec's padding.
  const size_t bufferSize = 256 + kFrameMax + 8 + kPadding;
  while (IsRunning() && !m_pFrameBuffer) {
    // A failed allocation gives null instead of an exception, and the loop tries again every 100
    // ms until it succeeds or the thread is stopped.
    m_pFrameBuffer.reset(new (std::nothrow) uint8_t[bufferSize]);
    if (!m_pFrameBuffer) {
      VDEC_LOG("CMpeg4DecoderCtrl::Thread", "CMpeg4DecoderCtrl:Thread()  video_buf=new char[%d] return NULL, no memeory!\n",
               kFrameMax);
      zq::Sleep(100);
    }
  }
  VDEC_LOG("CMpeg4DecoderCtrl::Thread", "CMpeg4DecoderCtrl:Thread()  enter main loop...\n");
  // A thread that starts always opens a codec, whatever an earlier run left behind.
  m_bReopen = 1;
  while (IsRunning()) {
    if (!m_bSetup.load() || !m_streamId.load()) {
      zq::Sleep(100);
      continue;
    }
    if (m_bReopen.load()) {
      if (InitDecoder() != 0) {
        // Waits about a second, in 50 ms slices so that a stop request is noticed soon.
        for (int i = 0; i < 20 && IsRunning(); ++i) zq::Sleep(50);
        continue;
      }
      m_lastKeyNo = m_lastFrameNo = 0;
    }
    const int unread = m_pOutput->GetCount(0);
    // Slows decoding to the pace of the reader: from 6 unread pictures on nothing is decoded, at 5
    // each frame is delayed by 10 ms. The input then fills up, and Offer decides what to drop.
    if (unread >= 6) {
      zq::Sleep(50);
      continue;
    }
    if (unread == 5) zq::Sleep(10);
    uint8_t* frame = nullptr;
    int key = 0;
    double ts = 0;
    int n = 0;
    {
      // Read with the set-up in one piece: a frame of a stream set up anew
      // waits for the codec opened for it.
      zq::AutoLock g(m_critical);
      // Checked again under the lock, since a set-up may have come in after the codec was opened
      // above.
      if (m_bReopen.load()) continue;
      m_frameParam = m_param;
      // The frame is read in behind a gap of vol_length bytes, so the configuration can be put in
      // front without moving it. With 30 bytes the frame starts at offset 30.
      frame = m_pFrameBuffer.get() + m_frameParam.vol_length;
      n = m_pInput->Read(frame, kFrameMax + 8, &key, &ts);
    }
    const VIDEO_STREAM_PARAM& param = m_frameParam;
    const int cfg = param.vol_length;
    if (n <= 0) {
      zq::Sleep(50);
      continue;
    }
    static const uint8_t kStart4[] = {0, 0, 0, 1};
    // H.264 frames must begin with the four byte start code; the three byte form is dropped.
    // MPEG-4 frames may also begin with the configuration, so the bytes after it are tried as
    // well.
    if (m_nCodecKind == 1 ? !StartsWith(frame, n, kStart4, 4)
                          : !(Mpeg4StartAt(frame, n) || (cfg > 0 && n > cfg && Mpeg4StartAt(frame + cfg, n - cfg)))) {
      uint32_t first = 0;
      // A frame may be shorter than 4 bytes; the rest of first then stays 0.
      std::memcpy(&first, frame, std::min(n, 4));
      VDEC_LOG("CMpeg4DecoderCtrl::Thread",
               m_nCodecKind == 1 ? "CMpeg4DecoderCtrl:Thread() bad h264 start code: %x\n"
                                 : "CMpeg4DecoderCtrl:Thread() bad mpeg4 start code: %x\n",
               first);
      continue;
    }
    STREAM_FRAME_TAIL tail;
    if (FindStreamFrameTail(frame, n, &tail)) {
      // The tail is cut off before decoding, and its key flag replaces the one stored in the ring.
      n -= static_cast<int>(sizeof(STREAM_FRAME_TAIL));
      key = IsKeyFrameTail(tail) ? 1 : 0;
      if (key) {
        m_lastKeyNo = m_lastFrameNo = tail.dwFrameNo;
      } else if (tail.dwLastKeyNo != m_lastKeyNo) {
        VDEC_LOG("CMpeg4DecoderCtrl::Thread",
                 "CMpeg4DecoderCtrl::Thread() pHeader->keyframe_index[%u] != last_keyframe_index[%u]\n",
                 tail.dwLastKeyNo, m_lastKeyNo);
        continue;
      } else if (tail.dwFrameNo != m_lastFrameNo + 1) {
        VDEC_LOG("CMpeg4DecoderCtrl::Thread",
                 "CMpeg4DecoderCtrl::Thread() pHeader->frame_index[%u] != last_frame_index+1[%u]\n", tail.dwFrameNo,
                 m_lastFrameNo + 1);
        if (m_bSkipOnGap) continue;
      } else {
        m_lastFrameNo = tail.dwFrameNo;
      }
    }
    if (m_bWaitKey.load() && !key) {
      VDEC_LOG("CMpeg4DecoderCtrl::Thread", "CMpeg4DecoderCtrl:Thread()  skip one frame: iskey=%d, len=%d\n", key, n);
      continue;
    }
    if (key) m_bWaitKey = 0;
    const uint8_t* data = frame;
    int len = n;
    // Key frames get the configuration in front unless they already begin with the same bytes: 30
    // bytes before a frame of 1000 make 1030.
    if (key && cfg > 0 && !(n >= cfg && std::memcmp(frame, param.vol_data, cfg) == 0)) {
      std::memcpy(m_pFrameBuffer.get(), param.vol_data, cfg);
      data = m_pFrameBuffer.get();
      len = cfg + n;
    }
    // libavcodec may read past the end of its input and expects zeroed bytes there. Leftovers of a
    // longer earlier frame or of the tail would otherwise be taken for data.
    std::memset(const_cast<uint8_t*>(data) + len, 0, kPadding);
    if (RefusedForSize(data, len)) continue;  // what the codec would get, padded as it would be
    // These members carry the flag and time through DecodeOne and WritePicture to the output ring.
    m_nKey = key;
    m_dTimeStamp = ts;
    if (!DecodeOne(data, len)) {
      // After an error the codec's state is not relied on: the next pass opens a new one and waits
      // for a key frame.
      m_bReopen = 1;
      m_bWaitKey = 1;
      char first[64] = {};
      // Each byte takes three characters, and the next one overwrites the terminator: 16 bytes
      // need 49 of the 64 characters.
      for (int i = 0; i < std::min(len, 16); ++i) std::snprintf(first + i * 3, 4, "%02x,", data[i]);
      VDEC_LOG("CMpeg4DecoderCtrl::Thread",
               "CMpeg4DecoderCtrl:Thread()  Error while decoding one video frame, size=%d, first 16 bytes=%s\n", len,
               first);
    }
  }
  VDEC_LOG("CMpeg4DecoderCtrl::Thread", "CMpeg4DecoderCtrl:Thread() exit while!\n");
  return 0;
}

}  // namespace silvang
