/*
 * Decodes queued H.264 and H.265 frames on one thread and passes the pictures to the base class's
 * output. Thread() secures the input buffer, raises m_bNeedInit and enters DecodeLoop(). While
 * that flag is up, a pass first runs InitDecoder(), which copies the stream's description into
 * m_cur, and then CreateKit(), which opens m_codec. After that each pass takes one frame, sends it
 * to m_codec and outputs the pictures that come back. m_codec is used without a lock, so it
 * belongs to the decoder thread while that runs.
 */
#include "korvane/his_decoder.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "korvane/debug_log.h"
#include "platform/clock.h"

namespace korvane {

namespace {
constexpr int kInitRetryRounds = 20;
constexpr int kReadAhead = 3;  // input is read while no more than this many pictures wait

// Uses this, so it works only inside non-static member functions.
#define HIS_LOG(fn, ...) DebugLog(fn, "VideoDec\\HisDecoderClass", __LINE__, nullptr, this, __VA_ARGS__)
}  // namespace

CHisDecoderClass::CHisDecoderClass(CEventCallBackClass* owner, CDirectDisplay* display)
    : CDecoderClass(owner), m_pDisplay(display) {
  SetName("CHisDecoderClass");
}

// The thread has to end before m_codec is closed, because DecodeLoop() uses it. A base destructor
// would be too late for that: m_codec and this class's overrides are gone by then.
CHisDecoderClass::~CHisDecoderClass() {
  HIS_LOG("CHisDecoderClass::~CHisDecoderClass", "CHisDecoderClass::~CHisDecoderClasss() exit");
  Kill(-1);
  m_codec.Close();
}

// 1920x1080 gives 1920 / 16 + 10 = 130 by 1080 / 16 + 10 = 77; the division drops the remainder.
void CHisDecoderClass::H264KitMacroblocks(const VIDEO_MEDIA_INFO& info, int* mbWidth, int* mbHeight) {
  *mbWidth = info.nWidth / 16 + 10;
  *mbHeight = info.nHeight / 16 + 10;
}

// Always lands above the picture size, even for an exact multiple of 16: 1920 becomes 1936, and
// 1080 becomes 1088.
void CHisDecoderClass::H265KitMaxSize(const VIDEO_MEDIA_INFO& info, int* maxWidth, int* maxHeight) {
  *maxWidth = (info.nWidth / 16 + 1) * 16;
  *maxHeight = (info.nHeight / 16 + 1) * 16;
}

int CHisDecoderClass::InitDecoder() {
  VIDEO_MEDIA_INFO info;
  // A result of 1 counts as success with m_cur left as it was. Only a result of 0 goes on to the
  // Unlock() below, so a new early return after this point would leave m_csObject locked.
  const int begin = BeginInit(&info);
  if (begin == 1) return 0;
  if (begin != 0) return begin;
  int r = 0;
  switch (VideoKindOfName(info.szCodecName)) {
    case VIDEO_KIND_MPEG4:
      m_nCodecKind = VIDEO_KIND_MPEG4;
      HIS_LOG("CHisDecoderClass::InitDecoder", "CHisDecoderClass::InitDecoder Use MP4V Decoder");
      break;
    case VIDEO_KIND_H264:
      m_nCodecKind = VIDEO_KIND_H264;
      HIS_LOG("CHisDecoderClass::InitDecoder", "Init Decoder Ok,version=0x%x\n", avcodec_version());
      HIS_LOG("CHisDecoderClass::InitDecoder", "CHisDecoderClass::InitDecoder Use H264 Decoder");
      break;
    case VIDEO_KIND_H265:
      m_nCodecKind = VIDEO_KIND_H265;
      HIS_LOG("CHisDecoderClass::InitDecoder", "Init Decoder Ok,version=0x%x\n", avcodec_version());
      HIS_LOG("CHisDecoderClass::InitDecoder", "CHisDecoderClass::InitDecoder Use H265 Decoder");
      break;
    default:
      r = -3;
      break;
  }
  // An unknown codec name leaves both m_cur and m_nCodecKind at their former values.
  if (r == 0) m_cur = info;
  m_csObject.Unlock();
  return r;
}

// Any kind but H.264 is opened as H.265, so the caller must have turned MPEG-4 away first.
bool CHisDecoderClass::CreateKit() {
  int w = 0, h = 0;
  int r;
  if (m_nCodecKind == VIDEO_KIND_H264) {
    H264KitMacroblocks(m_cur, &w, &h);
    HIS_LOG("CHisDecoderClass::Thread", "Hi264DecCreate width=%d mb,height=%d mb", w, h);
    r = m_codec.Open(VIDEO_KIND_H264);
    if (r != 0) {
      SleepWhileRunning(50, 10);
      HIS_LOG("CHisDecoderClass::Thread", "Hi264DecCreate return NULL");
    }
  } else {
    H265KitMaxSize(m_cur, &w, &h);
    HIS_LOG("CHisDecoderClass::Thread", "Hi265DecCreate iMaxWidth=%d,iMaxHeight=%d", w, h);
    r = m_codec.Open(VIDEO_KIND_H265);
    if (r != 0) SleepWhileRunning(50, 10);
    HIS_LOG("CHisDecoderClass::Thread", "Hi265DecCreate return %d", r);
  }
  return r == 0;
}

// True means the picture was handed over, whatever DisplayFrame() returned.
bool CHisDecoderClass::PresentDirectly(void* block, int size, int width, int height) {
  if (m_nCodecKind != VIDEO_KIND_H264 || !m_pDisplay || m_pDisplay->GetPlayMode() != 0) return false;
  m_pDisplay->DisplayFrame(block, size, width, height);
  return true;
}

void CHisDecoderClass::OnFrameTail(TailCheck check) {
  HIS_LOG("CHisDecoderClass::Thread", "CHisDecoderClass:Thread() framekey enter");
  if (check == TailCheck::kKey)
    HIS_LOG("CHisDecoderClass::Thread", "CHisDecoderClass:Thread() framekey isKey");
  else
    HIS_LOG("CHisDecoderClass::Thread", "CHisDecoderClass:Thread() framekey noKey");
}

void CHisDecoderClass::DecodeLoop() {
  while (IsRunning()) {
    // Checked before a frame is taken, so a new description applies from the next frame on.
    if (m_bNeedInit.load()) {
      if (InitDecoder() != 0) {
        for (int i = 0; i < kInitRetryRounds && IsRunning(); ++i) SleepWhileRunning(10, 10);
        continue;
      }
      if (!IsRunning() || m_nCodecKind == VIDEO_KIND_MPEG4) break;  // no MPEG-4 here
      // TakeInit() is not reached when the decoder could not be opened; the loop then starts over.
      if (!CreateKit() || !TakeInit()) continue;
      ResetFrameNumbers();
    }
    // Three waiting pictures still let a frame in, four do not. One frame may yield several
    // pictures, so the count can go beyond that.
    if (m_pOutRing->GetCount() > kReadAhead) {
      zq::Sleep(1);
      continue;
    }
    int n = 0, key = 0;
    double timestamp = 0.0;
    uint8_t* frame = TakeFrame(m_cur.nConfigLen, &n, &key, &timestamp, 1);
    if (!frame) continue;
    // libavcodec may read past the end of its input and wants zeroed padding there; the buffer
    // must have kPadding bytes of room after n.
    std::memset(frame + n, 0, kPadding);
    if (!WaitForOutputRoom(1, 1)) break;
    const CAvVideoCodec::SendResult sent = m_codec.Send(frame, n, timestamp, key);
    if (sent == CAvVideoCodec::kTooLarge) {
      int w = 0, h = 0;
      m_codec.RefusedSize(&w, &h);
      HIS_LOG("CHisDecoderClass::Thread", "picture of %dx%d beyond the bound, dropped", w, h);
      continue;  // later frames of that stream declare it too: they go the same way
    }
    if (sent != CAvVideoCodec::kSent) {
      HIS_LOG("CHisDecoderClass::Thread", "IHW265D_DecodeFrame failed return %d!", -1);
      continue;  // the frame is abandoned; the decoder stays
    }
    // A frame may give no picture, one or several, so the decoder is emptied before the next frame
    // goes in.
    for (;;) {
      bool error = false;
      // Set anew for each picture: the sent frame's values stand unless Receive() replaces them.
      double stamp = timestamp;
      int pictureKey = key;
      AVFrame* picture = m_codec.Receive(&error, &stamp, &pictureKey);
      if (error) HIS_LOG("CHisDecoderClass::Thread", "IHW265D_DecodeFrame 2  result = %d!", -1);
      if (!picture) break;
      if (picture->width != m_lastWidth || picture->height != m_lastHeight) {
        HIS_LOG("CHisDecoderClass::Thread", "Size change-->width: %d, height: %d, stride: %d\n", picture->width,
                picture->height, picture->linesize[0]);
        m_lastWidth = picture->width;
        m_lastHeight = picture->height;
      }
      // Leaves only the receive loop; the outer loop then tests IsRunning() again.
      if (!WaitForOutputRoom(1, 1)) break;
      OutputPicture(picture, pictureKey, stamp, -1);
    }
  }
}

int CHisDecoderClass::Thread() {
  HIS_LOG("CHisDecoderClass::Thread", "CHisDecoderClass:Thread() enter while...");
  m_bWaitKey = 0;
  // Lack of memory is not final: the allocation is tried until it succeeds or the thread is told
  // to stop.
  while (!EnsureInputBuffer()) {
    HIS_LOG("CHisDecoderClass::Thread", "CHisDecoderClass:Thread()  video_buf=new char[%d] return NULL, no memeory!",
            kFrameMax);
    if (!SleepWhileRunning(1, 1)) return 0;
  }
  HIS_LOG("CHisDecoderClass::Thread", "CHisDecoderClass:Thread()  enter main loop...");
  m_bNeedInit = 1;
  DecodeLoop();
  m_frameInfo = FRAME_INFO{};
  m_codec.Close();
  HIS_LOG("CHisDecoderClass::Thread", "CHisDecoderClass:Thread() exit while!");
  return 0;
}

}  // namespace korvane
