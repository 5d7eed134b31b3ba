/*
 * Brings a decoded frame into the layout of the players' picture record and writes that record.
 * CPicture420::Get comes first, because DecodedPictureLengthOf and WriteDecodedPicture take the
 * planes as 4:2:0 without checking the format; the length then sizes the buffer that
 * WriteDecodedPicture fills. ScaleIntoRows is independent of these and works on a context and a
 * scratch buffer that its caller owns.
 */
#include "common/av_picture.h"

#include <cstring>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include "common/decoded_picture.h"

bool IsPlanar420Format(int format) { return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P; }

CPicture420::~CPicture420() { Free(); }

void CPicture420::Free() {
  av_frame_free(&m_pConverted);
  sws_freeContext(m_pSws);
  m_pSws = nullptr;
}

const AVFrame* CPicture420::Get(const AVFrame* frame) {
  if (IsPlanar420Format(frame->format)) return frame;
  const int w = frame->width, h = frame->height;
  // The converted frame is reallocated only when the size changes, so a pointer from an earlier
  // call may have been freed or its pixels overwritten.
  if (!m_pConverted || m_pConverted->width != w || m_pConverted->height != h) {
    av_frame_free(&m_pConverted);
    m_pConverted = av_frame_alloc();
    if (!m_pConverted) return nullptr;
    m_pConverted->format = AV_PIX_FMT_YUV420P;
    m_pConverted->width = w;
    m_pConverted->height = h;
    if (av_frame_get_buffer(m_pConverted, 32) < 0) {
      av_frame_free(&m_pConverted);
      return nullptr;
    }
  }
  // Returns the same context while size and format stay as they were and replaces it otherwise, so
  // a change in mid-stream needs no extra handling.
  m_pSws = sws_getCachedContext(m_pSws, w, h, static_cast<AVPixelFormat>(frame->format), w, h, AV_PIX_FMT_YUV420P,
                                SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!m_pSws) return nullptr;
  sws_scale(m_pSws, frame->data, frame->linesize, 0, h, m_pConverted->data, m_pConverted->linesize);
  return m_pConverted;
}

int64_t DecodedPictureLengthOf(const AVFrame* f) {
  // FFmpeg uses negative strides for bottom-up pictures; cast to size_t in WriteDecodedPicture
  // they would become huge copy lengths.
  if (f->linesize[0] < 1 || f->linesize[1] < 1 || f->linesize[2] < 1 || f->height < 1) return -1;
  return DecodedPictureLength(f->linesize[0], f->linesize[1], f->linesize[2], f->height);
}

void WriteDecodedPicture(uint8_t* dst, const AVFrame* f, int stride4) {
  const int h = f->height;
  const DECODED_PICTURE_HEADER hdr{f->linesize[0], f->linesize[1], f->linesize[2], stride4};
  std::memcpy(dst, &hdr, sizeof hdr);
  uint8_t* p = dst + kDecodedPictureHeaderSize;
  // Chroma planes have half the rows: 1080 rows at a chroma stride of 960 give 518400 bytes, which
  // is 540 rows.
  const size_t ySize = size_t(h) * f->linesize[0], vSize = size_t(h) * f->linesize[2] / 2,
               uSize = size_t(h) * f->linesize[1] / 2;
  std::memcpy(p, f->data[0], ySize);
  std::memcpy(p + ySize, f->data[2], vSize);
  std::memcpy(p + ySize + vSize, f->data[1], uSize);
}

void ScaleIntoRows(SwsContext* sws, const uint8_t* const src[], const int src_stride[], int src_rows, uint8_t* dst,
                   int dst_stride, int width, int height, int bytes_per_pixel, std::vector<uint8_t>& scratch) {
  if (!sws || width < 1 || height < 1) return;
  constexpr int kSpare = 32;  // pixels a row may be stored past its width
  const size_t row = static_cast<size_t>(width) * bytes_per_pixel;
  // For 100 pixels of 4 bytes, 400 bytes a row are copied out of a scratch stride of 528.
  const int stride = (width + kSpare) * bytes_per_pixel;
  scratch.resize(static_cast<size_t>(stride) * height);
  uint8_t* out[4] = {scratch.data(), nullptr, nullptr, nullptr};
  const int out_stride[4] = {stride, 0, 0, 0};
  sws_scale(sws, src, src_stride, 0, src_rows, out, out_stride);
  for (int y = 0; y < height; ++y)
    std::memcpy(dst + static_cast<size_t>(y) * dst_stride, scratch.data() + static_cast<size_t>(y) * stride, row);
}
