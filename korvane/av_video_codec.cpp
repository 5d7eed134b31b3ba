#include "korvane/av_video_codec.h"

#include <strings.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "platform/clock.h"
#include "platform/sync.h"

namespace korvane {

namespace {
constexpr char kCodecLock[] = "MARVEX_FFMPEG_DECODER";
constexpr uint32_t kCodecLockWaitMs = 1000;
constexpr int kMaxHeaders = 64 * 1024;  // headers-only frames are small; a longer one is fed as it is
constexpr int kPadding = 64;

// Whether a unit (its first byte behind the start code) is a stream header:
// parameter sets, SEI, delimiters; MPEG-4 sequence, object, layer, user data.
bool IsHeaderUnit(KorvaneVideoKind kind, uint8_t first) {
  switch (kind) {
    case VIDEO_KIND_MPEG4:
      return first <= 0x2F || first == 0xB0 || first == 0xB2 || first == 0xB5;
    case VIDEO_KIND_H264: {
      const int type = first & 0x1F;
      return (first & 0x80) == 0 && (type == 6 || type == 7 || type == 8 || type == 9 || type == 13 || type == 15);
    }
    case VIDEO_KIND_H265: {
      const int type = (first >> 1) & 0x3F;
      return (first & 0x80) == 0 && ((type >= 32 && type <= 35) || type == 39 || type == 40);
    }
    default:
      return false;
  }
}

// A frame that begins with a start code and holds stream headers only.
bool IsHeadersOnly(KorvaneVideoKind kind, const uint8_t* data, int size) {
  const int at = size > 4 && data[0] == 0 && data[3] == 1 ? 1 : 0;  // a four-byte start code
  if (size <= at + 3 || data[at] != 0 || data[at + 1] != 0 || data[at + 2] != 1) return false;
  for (int i = at; i + 3 < size; ++i)
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && !IsHeaderUnit(kind, data[i + 3])) return false;
  return true;
}
}  // namespace

KorvaneVideoKind VideoKindOfName(const char* name) {
  if (!name) return VIDEO_KIND_NONE;
  if (strncasecmp(name, "MP4V", 4) == 0 || strncasecmp(name, "MPEG", 4) == 0) return VIDEO_KIND_MPEG4;
  if (strncasecmp(name, "H264", 4) == 0 || strncasecmp(name, "H.264", 5) == 0) return VIDEO_KIND_H264;
  if (strncasecmp(name, "H265", 4) == 0 || strncasecmp(name, "H.265", 5) == 0) return VIDEO_KIND_H265;
  return VIDEO_KIND_NONE;
}

CAvVideoCodec::~CAvVideoCodec() { Close(); }

void CAvVideoCodec::Close() {
  m_headers.clear();
  m_sizes.reset();
  avcodec_free_context(&m_pCtx);
  av_frame_free(&m_pFrame);
  av_packet_free(&m_pPacket);
}

int CAvVideoCodec::Open(KorvaneVideoKind kind) {
  Close();
  const AVCodecID id = kind == VIDEO_KIND_MPEG4 ? AV_CODEC_ID_MPEG4
                       : kind == VIDEO_KIND_H264 ? AV_CODEC_ID_H264
                       : kind == VIDEO_KIND_H265 ? AV_CODEC_ID_HEVC
                                                 : AV_CODEC_ID_NONE;
  const AVCodec* codec = avcodec_find_decoder(id);
  if (!codec) return -6;
  m_kind = kind;
  // The process-wide named lock always exists here (the platform's registry
  // holds it): there is nothing to create, open or fail to make, only to wait for.
  zq::NamedLockGuard lock(kCodecLock, kCodecLockWaitMs);
  if (!lock.held()) return -1001;
  m_pCtx = avcodec_alloc_context3(codec);
  if (!m_pCtx) return -3;
  ReorderAsTheStreamSays(m_pCtx);
  m_pCtx->error_concealment = FF_EC_DEBLOCK;
  zqcommon::LimitPictureSize(m_pCtx);
  if (avcodec_open2(m_pCtx, codec, nullptr) < 0) {
    avcodec_free_context(&m_pCtx);
    zq::Sleep(10);
    return -4;
  }
  m_pFrame = av_frame_alloc();
  m_pPacket = av_packet_alloc();
  if (!m_pFrame || !m_pPacket) {
    Close();
    return -5;
  }
  // Parameter sets are read before the codec sees them: libavcodec sets up for
  // a declared size before max_pixels fails the picture.
  if (id != AV_CODEC_ID_MPEG4) m_sizes = std::make_unique<zqcommon::CPictureSizeGuard>(id);
  return 0;
}

CAvVideoCodec::SendResult CAvVideoCodec::Send(const uint8_t* data, int size, double stamp, int key) {
  if (!m_pCtx) return kFailed;
  if (size <= kMaxHeaders && IsHeadersOnly(m_kind, data, size)) {
    m_headers.assign(data, data + size);
    return kSent;
  }
  if (!m_headers.empty()) {
    m_headers.insert(m_headers.end(), data, data + size);
    m_headers.insert(m_headers.end(), kPadding, 0);
    data = m_headers.data();
    size = int(m_headers.size()) - kPadding;
  }
  const SendResult sent = SendPacket(data, size, stamp, key);
  m_headers.clear();
  return sent;
}

CAvVideoCodec::SendResult CAvVideoCodec::SendPacket(const uint8_t* data, int size, double stamp, int key) {
  if (m_sizes && !m_sizes->Allowed(data, size, &m_refusedWidth, &m_refusedHeight)) return kTooLarge;
  av_packet_unref(m_pPacket);
  m_pPacket->data = const_cast<uint8_t*>(data);
  m_pPacket->size = size;
  m_stamps.Put(m_pPacket, stamp, key);
  int r = avcodec_send_packet(m_pCtx, m_pPacket);
  if (r == AVERROR(EAGAIN)) {
    // Pictures of an earlier frame still wait: they are dropped rather than the frame.
    while (avcodec_receive_frame(m_pCtx, m_pFrame) == 0) av_frame_unref(m_pFrame);
    r = avcodec_send_packet(m_pCtx, m_pPacket);
  }
  return r >= 0 ? kSent : kFailed;
}

AVFrame* CAvVideoCodec::Receive(bool* error, double* stamp, int* key) {
  *error = false;
  if (!m_pCtx) return nullptr;
  av_frame_unref(m_pFrame);
  const int r = avcodec_receive_frame(m_pCtx, m_pFrame);
  if (r == 0) {
    m_stamps.Find(m_pFrame, stamp, key);
    return m_pFrame;
  }
  if (r != AVERROR(EAGAIN) && r != AVERROR_EOF) *error = true;
  return nullptr;
}

int CAvVideoCodec::Width() const { return m_pCtx ? m_pCtx->width : 0; }
int CAvVideoCodec::Height() const { return m_pCtx ? m_pCtx->height : 0; }

}  // namespace korvane
