/*
 * Moves encoded frames from the inherited input side through m_codec to the output ring, on one
 * decoder thread. Two flags steer the loop: m_bNeedInit makes it open the codec before it reads
 * another frame, and m_bWaitKey makes it discard input up to a key frame. A decoding error sets
 * both, so recovery takes the same path as a start. Thread gets the input buffer before it enters
 * DecodeLoop, which writes there without a null test, and closes the codec afterwards.
 */
#include "korvane/ffmpeg_decoder.h"

#include <cstring>
#include <exception>

#include "korvane/debug_log.h"
#include "platform/clock.h"

namespace korvane {

namespace {
constexpr int kInitRetryRounds = 20;

#define FF_LOG(fn, ...) DebugLog(fn, "VideoDec\\FFmpegDecoderClass", __LINE__, nullptr, this, __VA_ARGS__)
}  // namespace

CFFmpegDecoderClass::CFFmpegDecoderClass(CEventCallBackClass* owner) : CDecoderClass(owner) {
  SetName("CFFmpegDecoderClass");
}

CFFmpegDecoderClass::~CFFmpegDecoderClass() {
  // Comes before Close because the decoder thread uses m_codec, and here rather than in a base
  // destructor, where this class's members and overrides are already gone.
  Kill(-1);
  m_codec.Close();
  FF_LOG("CFFmpegDecoderClass::~CFFmpegDecoderClass", "CFFmpegDecoderClass::~CFFmpegDecoderClass() exit");
}

int CFFmpegDecoderClass::InitDecoder() {
  VIDEO_MEDIA_INFO info;
  // On 0 m_csObject stays held until the Unlock at the end, so the cases below break instead of
  // returning. On 1 the call succeeds without opening a codec.
  const int begin = BeginInit(&info);
  if (begin == 1) return 0;
  if (begin != 0) return begin;
  m_bWaitKey = 1;
  const KorvaneVideoKind kind = VideoKindOfName(info.szCodecName);
  // Indexed by kind: the order must match the enumerators, and VIDEO_KIND_NONE must not get here.
  static const char* const kUse[] = {"CFFmpegDecoderClass::InitDecoder Use MP4V Decoder",
                                     "CFFmpegDecoderClass::InitDecoder Use H264 Decoder",
                                     "CFFmpegDecoderClass::InitDecoder Use H265 Decoder"};
  int r = -6;
  if (kind != VIDEO_KIND_NONE) {
    FF_LOG("CFFmpegDecoderClass::InitDecoder", "%s", kUse[kind]);
    r = m_codec.Open(kind);
  }
  switch (r) {
    case 0:
      // Set only after a successful open; a failed one leaves the previous kind and description in
      // place.
      m_nCodecKind = kind;
      m_cur = info;
      break;
    case -1001:
      FF_LOG("CFFmpegDecoderClass::InitDecoder",
             "CFFmpegDecoderClass::InitDecoder WAIT_TIMEOUT == WaitForSingleObject when open codec ");
      break;
    case -3:
      FF_LOG("CFFmpegDecoderClass::InitDecoder",
             "CFFmpegDecoderClass::InitDecoder avcodec_alloc_context() return NULL!!!!!!");
      break;
    case -4:
      FF_LOG("CFFmpegDecoderClass::InitDecoder", "CFFmpegDecoderClass::InitDecoder avcodec_open could not open codec");
      break;
    case -5:
      FF_LOG("CFFmpegDecoderClass::InitDecoder",
             "CFFmpegDecoderClass::InitDecoder avcodec_alloc_frame() return NULL!!!!!!");
      break;
    default:
      FF_LOG("CFFmpegDecoderClass::InitDecoder", "CFFmpegDecoderClass::InitDecoder codec not found");
      break;
  }
  m_csObject.Unlock();
  return r;
}

bool CFFmpegDecoderClass::DecodeOne(const uint8_t* data, int len, int key, double timestamp) {
  const CAvVideoCodec::SendResult sent = m_codec.Send(data, len, timestamp, key);
  // Counts as handled, not as an error: the codec stays open and only the wait for a key picture
  // starts again.
  if (sent == CAvVideoCodec::kTooLarge) {
    int w = 0, h = 0;
    m_codec.RefusedSize(&w, &h);
    FF_LOG("CFFmpegDecoderClass::Thread",
           "CFFmpegDecoderClass:Thread() picture of %dx%d beyond the bound, dropped until a key picture", w, h);
    m_bWaitKey = 1;
    return true;
  }
  if (sent != CAvVideoCodec::kSent) return false;
  // One frame may give no picture or several, so this drains the codec until it returns null.
  // Stamp and key flag start as the frame's own and Receive may replace them.
  for (;;) {
    bool error = false;
    double stamp = timestamp;
    int pictureKey = key;
    AVFrame* picture = m_codec.Receive(&error, &stamp, &pictureKey);
    if (error) return false;
    if (!picture) return true;
    // Giving up the wait is no decoding error; false here would make DecodeLoop reopen the codec.
    if (!WaitForOutputRoom(50, 10)) return true;
    OutputPicture(picture, pictureKey, stamp, 1);
  }
}

void CFFmpegDecoderClass::DecodeLoop() {
  while (IsRunning()) {
    if (m_bNeedInit.load()) {
      if (InitDecoder() != 0) {
        // IsRunning is tested in each round so that a stop need not wait for all 20.
        for (int i = 0; i < kInitRetryRounds && IsRunning(); ++i) SleepWhileRunning(50, 10);
        continue;
      }
      if (!IsRunning()) break;
      if (!TakeInit()) continue;
      ResetFrameNumbers();
      if (m_nCodecKind == VIDEO_KIND_MPEG4 && m_cur.nConfigLen > 0) {
        std::memcpy(m_pInputBuf, m_cur.byConfig, size_t(m_cur.nConfigLen));
        // libavcodec may read past the end of its input, so the bytes after it must exist and be
        // zero.
        std::memset(m_pInputBuf + m_cur.nConfigLen, 0, kPadding);
        DecodeOne(m_pInputBuf, m_cur.nConfigLen, 1, 0.0);
      }
    }
    if (m_pOutRing->GetCount() >= kReadAhead) {
      SleepWhileRunning(50, 10);
      continue;
    }
    const int cfg = m_cur.nConfigLen;
    int n = 0, key = 0;
    double timestamp = 0.0;
    // The frame must lie cfg bytes into m_pInputBuf, because the configuration is later copied
    // into that gap without moving the frame.
    uint8_t* frame = TakeFrame(cfg, &n, &key, &timestamp, 10);
    if (!frame) continue;
    if (m_bWaitKey.load() && !key) {
      FF_LOG("CFFmpegDecoderClass::Thread", "CFFmpegDecoderClass:Thread()  skip one frame: iskey=%d, len=%d", key, n);
      continue;
    }
    // Cleared before decoding, since DecodeOne may set it again for an oversized picture; clearing
    // it afterwards would lose that.
    if (key) m_bWaitKey = 0;
    uint8_t* data = frame;
    int len = n;
    // Testing n < cfg first keeps memcmp inside the frame. With cfg 30 and n 1000, a key frame
    // lacking the configuration is sent from m_pInputBuf with len 1030.
    if (m_nCodecKind == VIDEO_KIND_MPEG4 && cfg > 0 && key &&
        (n < cfg || std::memcmp(frame, m_cur.byConfig, size_t(cfg)) != 0)) {
      std::memcpy(m_pInputBuf, m_cur.byConfig, size_t(cfg));
      data = m_pInputBuf;
      len = cfg + n;
    }
    std::memset(data + len, 0, kPadding);
    if (!WaitForOutputRoom(50, 10)) break;
    if (!DecodeOne(data, len, key, timestamp)) {
      m_bNeedInit = 1;
      m_bWaitKey = 1;
      // Each byte takes three characters and its terminator is overwritten by the next one; the
      // sixteenth ends at index 48, the last of the 49.
      char head[16 * 3 + 1] = {};
      for (int i = 0; i < 16 && i < len; ++i) std::snprintf(head + 3 * i, 4, "%02x,", data[i]);
      FF_LOG("CFFmpegDecoderClass::Thread",
             "CFFmpegDecoderClass:Thread()  Error while decoding one video frame, size=%d, first 16 bytes=%s", len,
             head);
    }
  }
}

int CFFmpegDecoderClass::Thread() {
  FF_LOG("CFFmpegDecoderClass::Thread", "CFFmpegDecoderClass:Thread() enter while...");
  m_bWaitKey = 0;
  m_frameInfo = FRAME_INFO{};
  while (!EnsureInputBuffer()) {
    FF_LOG("CFFmpegDecoderClass::Thread", "CFFmpegDecoderClass:Thread()  video_buf=new char[%d] return NULL, no memeory!",
           kFrameMax);
    if (!SleepWhileRunning(100, 10)) return 0;
  }
  FF_LOG("CFFmpegDecoderClass::Thread", "CFFmpegDecoderClass:Thread()  enter main loop...");
  m_bNeedInit = 1;
  // An exception ends decoding for this run instead of reopening the codec, but the cleanup below
  // still happens.
  try {
    DecodeLoop();
  } catch (const std::exception&) {
    FF_LOG("CFFmpegDecoderClass::Thread", "CFFmpegDecoderClass:Thread() catch exception");
  }
  m_frameInfo = FRAME_INFO{};
  m_codec.Close();
  FF_LOG("CFFmpegDecoderClass::Thread", "CFFmpegDecoderClass:Thread() exit while!");
  return 0;
}

}  // namespace korvane
