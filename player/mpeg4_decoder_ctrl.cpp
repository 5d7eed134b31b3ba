/*
 * Turns queued encoded frames into decoded picture records on a worker thread. SetupDecoder makes
 * the rings, stores the stream record and starts the thread; DecodeFrame fills the input ring.
 * Thread reads, checks and descrambles each frame, then sends it through DecodePacket,
 * OutputPicture and PostDecHandler into the output queue, from which LockReadOneFrame lends it.
 * m_csLock guards the stream record, while the atomic m_bNeedInit and m_bNeedKey make the loop
 * reopen the codec or pass over frames until a key frame. A new picture size empties the output
 * queue before the first picture of that size is written.
 */
#include "player/mpeg4_decoder_ctrl.h"

#include <strings.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "common/av_picture.h"
#include "common/decoded_picture.h"
#include "platform/clock.h"
#include "platform/sync.h"
#include "player/debug_log.h"
#include "player/frame_path.h"
#include "player/h265_decoder.h"
#include "player/ring_factory.h"

namespace zqplayer {

namespace {
constexpr char kDecoderLockName[] = "MARVEX_FFMPEG_DECODER";
constexpr uint32_t kDecoderLockWaitMs = 1000;
constexpr int kInputRingItems = 80;
constexpr int kOutputQueueItems = 8;
constexpr int kNarrowWidth = 704;
constexpr int kDefaultFrameRate = 25;  // of a stream described without one
constexpr int kLeastBacklog = 4;       // frames

// 0 means the stream has no configuration. The upper bound equals kConfigMax, the room the work
// buffer reserves for it.
bool ConfigLengthOk(int len) { return len == 0 || (len >= 18 && len <= 256); }
}  // namespace

// Only the start of the name is compared, so "MP4V-ES" counts as MPEG-4 on its first four
// characters.
VideoCodecKind GetVideoCodecKind(const char* name) {
  if (!name) return VIDEO_CODEC_NONE;
  if (strncasecmp(name, "MP4V", 4) == 0 || strncasecmp(name, "MPEG", 4) == 0) return VIDEO_CODEC_MPEG4;
  if (strncasecmp(name, "H264", 4) == 0 || strncasecmp(name, "H.264", 5) == 0) return VIDEO_CODEC_H264;
  return VIDEO_CODEC_NONE;
}

CMpeg4DecoderCtrl::CMpeg4DecoderCtrl(CVideoDecoderOwner* owner) : m_pOwner(owner) { SetName("CMpeg4DecoderCtrl"); }

CMpeg4DecoderCtrl::~CMpeg4DecoderCtrl() {
  // Wait without the lock: the thread takes it while it opens the codec.
  Kill(-1);
  zq::AutoLock g(m_csLock);
  delete m_pInput;
  m_pInput = nullptr;
  delete m_pOutput;
  m_pOutput = nullptr;
  FreeCodec();
  delete m_pEventInfo;
  m_pEventInfo = nullptr;
  delete[] m_pWork;
  m_pWork = nullptr;
}

// The three libav calls accept a null pointer and leave null behind, so they can follow a
// half-finished OpenCodec.
void CMpeg4DecoderCtrl::FreeCodec() {
  avcodec_free_context(&m_pCodecCtx);
  av_frame_free(&m_pFrame);
  av_packet_free(&m_pPacket);
  m_picture420.Free();
}

// Configuration, longest frame and zero padding share one block of 256 + 2097152 + 64 = 2097472
// bytes. It is kept until the destructor, so a restarted thread finds it again.
bool CMpeg4DecoderCtrl::EnsureWorkBuffer() {
  if (m_pWork) return true;
  const int size = kConfigMax + kWorkFrameMax + kPadding;
  m_pWork = new (std::nothrow) uint8_t[size];
  if (m_pWork) m_nWorkSize = size;
  return m_pWork != nullptr;
}

int CMpeg4DecoderCtrl::CheckRecord(const VIDEO_MEDIA_INFO* info, int size) {
  if (!info) return -4;
  // The length is tested before a field is read, so a shorter record is not read past its end.
  if (size < static_cast<int>(sizeof(VIDEO_MEDIA_INFO))) return -3;
  // A rate of 0 is taken: many streams describe none, and the player then
  // paces by their time stamps (the live view plays such cameras).
  if (!ConfigLengthOk(info->nConfigLen) || !zqcommon::PictureSizeAllowed(info->nWidth, info->nHeight) ||
      info->nFrameRate < 0)
    return -1;
  // Refused here rather than by the thread's every attempt to open a codec:
  // such a set-up would answer 0 and never play.
  const std::string name(info->szCodecName, strnlen(info->szCodecName, sizeof info->szCodecName));
  if (GetVideoCodecKind(name.c_str()) == VIDEO_CODEC_NONE && !IsH265CodecName(name.c_str())) return -6;
  return 0;
}

int CMpeg4DecoderCtrl::SetupDecoder(long id, const VIDEO_MEDIA_INFO* info, int size, int* result) {
  // Kept even when CheckRecord goes on to refuse the record; m_info changes only on success.
  if (info && size >= static_cast<int>(sizeof(VIDEO_MEDIA_INFO))) m_setupInfo = *info;
  int r = CheckRecord(info, size);
  if (r == 0) {
    m_nDisplayDepth = 32;  // the window surfaces take 32-bit BGRA
    zq::AutoLock g(m_csLock);
    m_nInputItems = kInputRingItems;
    if (!m_pInput) m_pInput = MakeNamedRing<CRingBuffer>(m_nInputItems, "video_in_buffer", 100);
    if (m_pInput && !m_pOutput)
      m_pOutput = MakeNamedRing<COutputRingBuffer>(kOutputQueueItems, "video_out_buffer", 100);
    if (!m_pInput || !m_pOutput) {
      r = -5;
    } else {
      if (m_pOwner) m_pOwner->ClearLastPicture();
      m_pOutput->Reset();
      m_pInput->Reset();
      m_lDecoderId = id;
      m_nDecodedWidth = 0;
      m_nDecodedHeight = 0;
      m_bNeedKey = 1;
      m_info = *info;
      m_bNeedInit = 1;
      m_bNeedCreate = 1;
      m_live.Reset();
      // H.265 is asked first because GetVideoCodecKind answers VIDEO_CODEC_NONE for it.
      // CheckRecord has refused unknown names, so what is left over is MPEG-4.
      m_keySyntax = IsH265CodecName(info->szCodecName)                         ? KeySyntax::kH265
                    : GetVideoCodecKind(info->szCodecName) == VIDEO_CODEC_H264 ? KeySyntax::kH264
                                                                               : KeySyntax::kMpeg4;
    }
  }
  if (r == 0) {
    if (m_pOwner) m_pOwner->ClearLastPicture();
    m_pOutput->Reset();
    m_pInput->Reset();
    Start(0);
  }
  if (result) *result = r;
  return r;
}

// Both callers hold the named FFmpeg lock. An unknown codec answers -6 before the old one is
// freed; a failure after that leaves no context, frame or packet behind.
int CMpeg4DecoderCtrl::OpenCodec(int codecId) {
  const AVCodec* codec = avcodec_find_decoder(static_cast<AVCodecID>(codecId));
  if (!codec) return -6;
  FreeCodec();
  m_pCodec = codec;
  m_pCodecCtx = avcodec_alloc_context3(codec);
  if (!m_pCodecCtx) return -3;
  m_pCodecCtx->error_concealment = 2;
  m_pCodecCtx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  ReorderAsTheStreamSays(m_pCodecCtx);
  // An in-band SPS beyond the bound fails its picture before libavcodec allocates for it.
  zqcommon::LimitPictureSize(m_pCodecCtx);
  if (avcodec_open2(m_pCodecCtx, codec, nullptr) < 0) {
    avcodec_free_context(&m_pCodecCtx);
    zq::Sleep(10);
    return -4;
  }
  m_pFrame = av_frame_alloc();
  m_pPacket = av_packet_alloc();
  if (!m_pFrame || !m_pPacket) {
    FreeCodec();
    return -5;
  }
  return 0;
}

int CMpeg4DecoderCtrl::InitDecoder() {
  zq::Sleep(10);
  zq::AutoLock g(m_csLock);
  if (!ConfigLengthOk(m_info.nConfigLen)) return -1;
  // Thread clears this flag only after a 0 from here, so a failed open is tried again on a later
  // pass.
  if (!m_bNeedInit.load()) return 0;
  // A newly opened decoder has no reference pictures, so decoding has to start at a key frame.
  m_bNeedKey = 1;
  if (!IsRunning()) return -1;
  zq::NamedLockGuard named(kDecoderLockName, kDecoderLockWaitMs);
  if (!named.held()) return -1001;
  VideoCodecKind kind = GetVideoCodecKind(m_info.szCodecName);
  // H.265 names count as none here: CH265DecoderClass opens its codec through its own
  // CreateDecoder.
  if (kind == VIDEO_CODEC_NONE) return -6;
  int r = OpenCodec(kind == VIDEO_CODEC_H264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_MPEG4);
  if (r == 0) m_bH264 = kind == VIDEO_CODEC_H264 ? 1 : 0;
  return r;
}

int CMpeg4DecoderCtrl::DecodeFrame(long, const void* data, int size, int key, double timeStamp) {
  zq::AutoLock g(m_csLock);
  if (!m_pInput) return 1;
  // Half a second of stream waiting is more than a live view keeps in hand.
  const int rate = m_info.nFrameRate > 0 ? m_info.nFrameRate : kDefaultFrameRate;
  const int waiting = m_pInput->GetCount();
  const bool full = m_pInput->IsFull() != 0;
  // At 25 frames a second the limit is 12, so 13 waiting frames are a backlog. At 5 frames a
  // second half the rate would be 2, and the floor of 4 applies instead.
  const bool backlog = waiting > std::max(rate / 2, kLeastBacklog);
  // Where a skip to a key frame is decided, the frame tells what it is: hosts
  // flag every frame key, or none.
  bool isKey = false;
  // In the other states the frame is not parsed. The result serves Offer alone: the ring gets the
  // host's own flag, which Thread settles later.
  if (m_live.WaitsForKey() || (m_live.Live() && (backlog || full)))
    isKey = CarriesKeyPicture(static_cast<const uint8_t*>(data), size, m_keySyntax);
  switch (m_live.Offer(data, size, isKey, timeStamp, full, backlog)) {
    case zqcommon::CLiveVideoInput::kRefuse:
      return kInputRefused;
    case zqcommon::CLiveVideoInput::kTakeAfterSkip:
      DebugLog("CMpeg4DecoderCtrl::DecodeFrame", "mpeg4decoderctrl", __LINE__, nullptr, this,
               "behind a live stream: %d frames skipped up to a key frame\n", waiting);
      // With the older frames gone, the key frame written below is the next one the thread reads.
      m_pInput->Reset();
      break;
    case zqcommon::CLiveVideoInput::kTake:
      break;
  }
  if (m_pInput->Write(data, size, key, timeStamp) != 0) {
    // Offer had accepted the frame but the ring did not, so m_live is told, and the host gets the
    // same answer as for a full input.
    m_live.NotTaken(data, size, timeStamp);
    return kInputRefused;
  }
  return 0;
}

int CMpeg4DecoderCtrl::IsInputFull() {
  zq::AutoLock g(m_csLock);
  // Without a ring the input counts as full, so a host that asks first holds its frames back.
  return m_pInput ? m_pInput->IsFull() : 1;
}

int CMpeg4DecoderCtrl::ClearInput() {
  zq::AutoLock g(m_csLock);
  if (m_pInput) m_pInput->Reset();
  return 0;
}

int CMpeg4DecoderCtrl::SetBufferCount(int n) {
  m_nInputItems = n;
  return 0;
}

int CMpeg4DecoderCtrl::GetInputCount() {
  CRingBuffer* ring = m_pInput;  // made once by the first setup, freed only by the destructor
  return ring ? ring->GetCount() : 0;
}

int CMpeg4DecoderCtrl::GetWaitingCount(long readerId) {
  COutputRingBuffer* queue = m_pOutput;  // made once by the first setup, freed only by the destructor
  return GetInputCount() + (queue ? queue->GetCount(readerId) : 0);
}

namespace {
// Before the first setup there is no queue and so no signal; sleeping for the same time keeps a
// polling caller from spinning.
void WaitOrSleep(CWakeSignal* signal, uint64_t seen, uint32_t ms) {
  if (signal)
    signal->WaitAfter(seen, ms);
  else
    zq::Sleep(ms);
}
}  // namespace

// The rings are made by the first setup and freed only by the destructor.
uint64_t CMpeg4DecoderCtrl::PictureSeq() { return m_pOutput ? m_pOutput->Written().Seq() : 0; }
void CMpeg4DecoderCtrl::WaitForPicture(uint64_t seen, uint32_t ms) {
  WaitOrSleep(m_pOutput ? &m_pOutput->Written() : nullptr, seen, ms);
}

// The queue has one reader slot. The same readerId may register again and gets 0; another one gets
// -1.
int CMpeg4DecoderCtrl::RegisterReader(long, long readerId, int* result) {
  zq::AutoLock g(m_csLock);
  int r = m_pOutput ? (m_pOutput->AddReader(readerId) == 0 ? 0 : -1) : -2;
  if (result) *result = r;
  return r;
}

int CMpeg4DecoderCtrl::LockReadOneFrame(long, long readerId, void** picture, int* length, PLAYER_FRAME_INFO* record,
                                        int* recordSize, int* result) {
  int r;
  if (!recordSize || *recordSize < static_cast<int>(sizeof(PLAYER_FRAME_INFO))) {
    r = -2;
  } else {
    zq::AutoLock g(m_csLock);
    if (!m_pOutput) {
      r = -3;
    } else {
      void* buf = nullptr;
      int flag = 0;
      double ts = 0.0;
      // Gives 0 for a reader that is not registered and -1 when no picture is pending; both become
      // -5 below.
      int n = m_pOutput->ReadNoCopy(readerId, &buf, &flag, &ts);
      if (n > 0) {
        if (picture) *picture = buf;
        if (length) *length = n;
        if (record) {
          record->nFrameFlag = flag;
          record->dTimeStamp = ts;
        }
        r = 0;
      } else {
        if (picture) *picture = nullptr;
        if (length) *length = 0;
        r = -5;
      }
    }
    *recordSize = sizeof(PLAYER_FRAME_INFO);
  }
  if (result) *result = r;
  return r;
}

void CMpeg4DecoderCtrl::ReleaseReadFrame(long readerId) {
  zq::AutoLock g(m_csLock);
  if (m_pOutput) m_pOutput->ReleaseReadBuffer(readerId);
}

int CMpeg4DecoderCtrl::CloseDecoder(long id, int* result) {
  if (id == 0) {
    if (result) *result = 0;
    return 0;
  }
  zq::AutoLock g(m_csLock);
  m_lDecoderId = 0;
  // The thread takes m_csLock in InitDecoder and HandleSizeChange, so an endless wait for it here,
  // with the lock held, could block for good.
  Kill(0);
  if (m_pOwner) m_pOwner->ClearLastPicture();
  if (m_pOutput) m_pOutput->Reset();
  if (m_pInput) m_pInput->Reset();
  m_bNeedKey = 1;
  std::memset(&m_info, 0, sizeof m_info);
  if (result) *result = -1;
  return -1;
}

int CMpeg4DecoderCtrl::Fire_OnStateEvent(int code, void* data, int reserved) {
  return m_pOwner ? m_pOwner->OnDecoderEvent(code, data, reserved) : 0;
}

// SetupDecoder zeroes the decoded size, so the first picture always counts as a change. A render
// control showing another size counts too, even when the decoded size has stayed the same.
bool CMpeg4DecoderCtrl::IsSizeChange(int width, int height) {
  if (width != m_nDecodedWidth.load() || height != m_nDecodedHeight.load()) return true;
  int dw = 0, dh = 0;
  return m_pOwner && m_pOwner->GetDisplayedPictureSize(&dw, &dh) && (dw != width || dh != height);
}

void CMpeg4DecoderCtrl::HandleSizeChange(int width, int height, int* frameRate) {
  VIDEO_MEDIA_INFO current;
  {
    // Only the copy is made under the lock; the owner's callbacks below run after it is released.
    zq::AutoLock g(m_csLock);
    current = m_info;
  }
  if (frameRate) *frameRate = current.nFrameRate;
  if (m_pOutput) {
    if (m_pOwner) m_pOwner->ClearLastPicture();
    m_pOutput->Reset();
  }
  // Up to 500 tries 10 ms apart, about 5 seconds. The record is made once and reused by later
  // events; without it the event is left out, but the new size is still stored.
  for (int i = 0; !m_pEventInfo && i < 500; ++i) {
    m_pEventInfo = new (std::nothrow) VIDEO_MEDIA_INFO{};
    if (!m_pEventInfo) zq::Sleep(10);
  }
  if (m_pEventInfo) {
    *m_pEventInfo = current;
    m_pEventInfo->nWidth = width;
    m_pEventInfo->nHeight = height;
    m_pEventInfo->nColorFormat = m_nDisplayDepth;
    m_eventData.lDecoderId = m_lDecoderId.load();
    m_eventData.pMediaInfo = m_pEventInfo;
    Fire_OnStateEvent(WM_MPEG4_STATEEVENT_MSG, &m_eventData, 0);
  }
  // Stored whether or not the event went out, else the next picture of this size would count as a
  // change again and empty the queue.
  m_nDecodedWidth = width;
  m_nDecodedHeight = height;
  if (m_pOwner) m_pOwner->SetStreamPictureSize(width, height);
}

// The picture must be the pointer LockWriteBuffer gave for the current write item, since
// WriteNoCopy refuses any other.
int CMpeg4DecoderCtrl::PostDecHandler(void* picture, int size, int width, int height, int* frameRate) {
  if (IsSizeChange(width, height)) HandleSizeChange(width, height, frameRate);
  if (!m_pOutput) return -1;
  return m_pOutput->WriteNoCopy(picture, size, m_nPicKey, m_dPicTime);
}

// A picture that cannot be shown is passed over with true, so DecodePacket goes on to the next
// one. False is kept for a stopping thread or a missing buffer, where going on is pointless.
bool CMpeg4DecoderCtrl::OutputPicture(const AVFrame* frame, int key, double timeStamp) {
  const int w = frame->width, h = frame->height;
  if (w < 1 || h < 1) return true;
  if (!zqcommon::PictureSizeAllowed(w, h)) {
    DebugLog("CMpeg4DecoderCtrl::Thread", "mpeg4decoderctrl", __LINE__, nullptr, this,
             "picture of %dx%d beyond the largest the codecs allow, dropped\n", w, h);
    return true;
  }
  // Other layouts and depths become 8-bit 4:2:0 for the presenter.
  const AVFrame* src = m_picture420.Get(frame);
  if (!src) return true;
  const int64_t len = DecodedPictureLengthOf(src);
  // The queue counts bytes in int, so a longer record could not be stored.
  if (len < 0 || len > INT_MAX) return true;
  int frameRate = 0;
  if (IsSizeChange(w, h)) HandleSizeChange(w, h, &frameRate);  // before the buffer: the reset keeps this picture
  if (!IsRunning() || !m_pOutput) return false;
  auto* buf = static_cast<uint8_t*>(m_pOutput->LockWriteBuffer(static_cast<int>(len)));
  if (!buf) return false;
  WriteDecodedPicture(buf, src, IsPlanar420Format(frame->format) ? frame->linesize[3] : 0);
  // PostDecHandler has no parameters for these two and reads them from the members, so they are
  // set before the call.
  m_nPicKey = key;
  m_dPicTime = timeStamp;
  PostDecHandler(buf, static_cast<int>(len), w, h, &frameRate);
  return true;
}

// The data must be followed by kPadding zero bytes, which both Thread loops write before the call.
// One packet may yield no picture or several, so pictures are taken until libavcodec asks for more
// input or maxPictures is reached.
bool CMpeg4DecoderCtrl::DecodePacket(const uint8_t* data, int size, int key, double timeStamp, int maxPictures) {
  av_packet_unref(m_pPacket);
  // The packet carries no buffer reference, so libavcodec copies the bytes on sending and the work
  // buffer is free for the next frame.
  m_pPacket->data = const_cast<uint8_t*>(data);
  m_pPacket->size = size;
  m_stamps.Put(m_pPacket, timeStamp, key);
  int sent = avcodec_send_packet(m_pCodecCtx, m_pPacket);
  // EAGAIN is no error: pictures must be taken out first, and the packet is sent again inside the
  // loop.
  if (sent < 0 && sent != AVERROR(EAGAIN)) return false;
  for (int pictures = 0; pictures < maxPictures; ++pictures) {
    int r = avcodec_receive_frame(m_pCodecCtx, m_pFrame);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
    if (r < 0) return false;
    // With reordered pictures this one may belong to an earlier packet, so the current packet's
    // stamp and flag are only starting values for Find.
    double stamp = timeStamp;
    int pictureKey = key;
    m_stamps.Find(m_pFrame, &stamp, &pictureKey);
    bool more = OutputPicture(m_pFrame, pictureKey, stamp);
    av_frame_unref(m_pFrame);
    if (!more) break;
    if (sent == AVERROR(EAGAIN)) {  // room again: the packet goes in now
      sent = avcodec_send_packet(m_pCodecCtx, m_pPacket);
      if (sent < 0 && sent != AVERROR(EAGAIN)) return false;
    }
  }
  return true;
}

// Reader 0 asks for the registered reader's count, which is 0 while none is registered, so nothing
// waits then. The queue of 8 items holds at most 7 unread pictures; going on at 5 leaves room for
// two.
bool CMpeg4DecoderCtrl::WaitForOutputRoom() {
  // A render loop that is behind is never lapped: the oldest picture would be lost.
  while (m_pOutput && m_pOutput->GetCount(0) >= kBackPressurePictures) {
    SleepWhileRunning(50, 10);
    if (!IsRunning()) return false;
  }
  return true;
}

bool CMpeg4DecoderCtrl::RefusedForSize(CPictureSizeGuard& sizes, const uint8_t* data, int size) {
  int width = 0, height = 0;
  if (sizes.Allowed(data, size, &width, &height)) return false;
  DebugLog("CMpeg4DecoderCtrl::Thread", "mpeg4decoderctrl", __LINE__, nullptr, this,
           "picture of %dx%d beyond the largest the codecs allow, dropped until a key picture\n", width, height);
  // Later pictures may refer to the dropped one, so decoding resumes only at a key frame.
  m_bNeedKey = 1;
  return true;
}

int CMpeg4DecoderCtrl::Thread() {
  // InitDecoder sets this again when it opens the codec, so the first frame decoded is still a key
  // frame.
  m_bNeedKey = 0;
  while (!EnsureWorkBuffer()) {
    if (!IsRunning()) return 0;
    zq::Sleep(100);
  }
  m_bNeedInit = 1;
  TailSequence seq;
  VIDEO_MEDIA_INFO cur{};
  std::unique_ptr<CPictureSizeGuard> sizes;
  while (IsRunning()) {
    if (m_bNeedInit.load()) {
      if (InitDecoder() != 0) {
        SleepWhileRunning(1000, 20);
        continue;
      }
      {
        zq::AutoLock g(m_csLock);
        cur = m_info;
      }
      if (m_bH264 && !sizes) sizes = std::make_unique<CPictureSizeGuard>(AV_CODEC_ID_H264);
      m_bNeedInit = 0;
      seq = TailSequence{};
    }
    const int cfg = ConfigLengthOk(cur.nConfigLen) ? cur.nConfigLen : 0;
    // The frame is read behind room for the configuration, which can then go in front without
    // moving the frame. With cfg 40 the frame starts at byte 40 and the joined packet runs from
    // byte 0 for 40 + n bytes.
    uint8_t* frame = m_pWork + cfg;
    int key = 0;
    double ts = 0.0;
    int n = m_pInput->Read(frame, kWorkFrameMax, &key, &ts);
    if (n <= 0) {
      SleepWhileRunning(50, 10);
      continue;
    }
    if (m_bH264 ? !HasStartCode4(frame, n) : !HasMpeg4StartCode(frame, n, cfg)) continue;  // that frame only
    const TailVerdict tail = ApplyVideoFrameTail(frame, &n, &key, &seq, m_bStrictSequence.load() != 0);
    if (tail == TailVerdict::kDrop) continue;
    // Without a trailer the frame tells whether it is a key frame, whatever the
    // host flagged; a scrambled one is read only once descrambled.
    if (tail == TailVerdict::kNoTail && !HasScrambleTail(frame, n))
      key = CarriesKeyPicture(frame, n, m_bH264 ? KeySyntax::kH264 : KeySyntax::kMpeg4) ? 1 : 0;
    if (m_bNeedKey.load() && !key) continue;
    // The scramble position depends on the key flag, so this follows the trailer test that settles
    // it. It comes before the size check, which has to read descrambled bytes.
    if (HasScrambleTail(frame, n) &&
        Descramble(frame, &n, FindScramblePosition(frame, n - 16, key != 0)) == ScrambleResult::kBad) {
      m_bNeedKey = 1;
      continue;
    }
    if (sizes && RefusedForSize(*sizes, frame, n)) continue;
    // Cleared only here, once the key frame has passed descrambling and the size check; a refused
    // key frame leaves the wait in force.
    if (key) m_bNeedKey = 0;
    if (!IsRunning()) break;
    const uint8_t* data = frame;
    int len = n;
    // An MPEG-4 frame that does not already begin with the configuration gets it in front; H.264
    // frames are sent as they are.
    if (!m_bH264 && cfg > 0 && (n < cfg || std::memcmp(frame, cur.byConfig, cfg) != 0)) {
      std::memcpy(m_pWork, cur.byConfig, cfg);
      data = m_pWork;
      len = cfg + n;
    }
    // libavcodec may read past the end of a packet; the zeros keep it from meeting leftovers of a
    // longer frame.
    std::memset(const_cast<uint8_t*>(data) + len, 0, kPadding);
    if (!WaitForOutputRoom()) break;
    if (!DecodePacket(data, len, key, ts, INT_MAX)) {
      // A decode error reopens the codec and waits for a key frame, unlike the H.265 loop, which
      // keeps its decoder open.
      m_bNeedInit = 1;
      m_bNeedKey = 1;
      continue;
    }
    // Pictures up to 704 wide are followed by a 10 ms pause; wider ones go straight on to the next
    // frame.
    if (m_pCodecCtx && m_pCodecCtx->width <= kNarrowWidth) SleepWhileRunning(10, 10);
  }
  // The codec stays open here; the next OpenCodec or the destructor frees it.
  return 0;
}

}  // namespace zqplayer
