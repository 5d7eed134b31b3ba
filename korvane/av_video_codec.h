// One libavcodec video decoder for a decoder thread: opened under the
// process-wide lock "MARVEX_FFMPEG_DECODER" (1000 ms at most), fed one
// frame at a time, its pictures taken one by one.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/picture_size_guard.h"
#include "common/picture_stamps.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace korvane {

enum KorvaneVideoKind { VIDEO_KIND_MPEG4 = 0, VIDEO_KIND_H264 = 1, VIDEO_KIND_H265 = 2, VIDEO_KIND_NONE = -1 };

// "MP4V" or "MPEG" (first 4 characters), "H264" or "H.264", "H265" or "H.265".
KorvaneVideoKind VideoKindOfName(const char* name);

class CAvVideoCodec {
 public:
  CAvVideoCodec() = default;
  ~CAvVideoCodec();
  CAvVideoCodec(const CAvVideoCodec&) = delete;
  CAvVideoCodec& operator=(const CAvVideoCodec&) = delete;

  // 0; -1001 the lock was not had in time; -6 no decoder; -3 no context; -4 open failed; -5 no frame.
  int Open(KorvaneVideoKind kind);
  void Close();
  bool IsOpen() const { return m_pCtx != nullptr; }
  enum SendResult { kSent, kFailed, kTooLarge };
  // Feeds one frame (followed by at least 64 zero bytes); kFailed on a decoding
  // error; kTooLarge when its parameter sets declare a picture beyond the
  // players' bound (the frame is dropped, RefusedSize tells the size). A frame
  // of stream headers only (parameter sets, SEI, an MPEG-4 configuration) is
  // kept and fed in front of the next frame, since the codec reports such a
  // packet alone as a broken frame. stamp and key: the frame's, which its
  // pictures keep however late the codec gives them.
  SendResult Send(const uint8_t* data, int size, double stamp, int key);
  void RefusedSize(int* width, int* height) const {
    *width = m_refusedWidth;
    *height = m_refusedHeight;
  }
  // The next picture, or null when the frame gave no more (or on an error:
  // *error set); *stamp and *key become those of the frame it was coded in
  // (left as they are for a picture of no frame sent here).
  AVFrame* Receive(bool* error, double* stamp, int* key);
  int Width() const;
  int Height() const;

 private:
  SendResult SendPacket(const uint8_t* data, int size, double stamp, int key);

  AVCodecContext* m_pCtx = nullptr;
  AVFrame* m_pFrame = nullptr;
  AVPacket* m_pPacket = nullptr;
  CPictureStamps m_stamps;
  KorvaneVideoKind m_kind = VIDEO_KIND_NONE;
  std::vector<uint8_t> m_headers;  // a headers-only frame, with the next frame behind it when that comes
  std::unique_ptr<zqcommon::CPictureSizeGuard> m_sizes;
  int m_refusedWidth = 0, m_refusedHeight = 0;
};

}  // namespace korvane
