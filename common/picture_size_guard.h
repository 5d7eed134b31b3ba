// The bound on a declared picture size that all three players keep, and the
// check that reads the size an access unit's parameter sets declare, with
// libavcodec's parser (which reads them without allocating for the picture),
// so that a decoder never opens pictures beyond the bound.
//
// Threads: one decoder thread uses an instance.
#pragma once
#include <cstdint>

struct AVCodecContext;
struct AVCodecParserContext;

namespace zqcommon {

// The largest picture the codecs' levels allow: H.264 level 6.2 (139264
// macroblocks) and H.265 level 6.2 (35651584 luma samples) both come to 8192 x
// 4352, and neither lets a side exceed sqrt(8 x that), 16888; MPEG-4 Part 2
// levels stay far below. Larger sizes come from no encoder, and each picture
// of them would take hundreds of MB in libavcodec and in every queue item.
constexpr int64_t kMaxPictureSamples = 35651584;
constexpr int kMaxPictureSide = 16888;
bool PictureSizeAllowed(int width, int height);
// Sets the bound on a decoder context before it is opened: a picture beyond
// it fails in libavcodec before anything is allocated for it.
void LimitPictureSize(AVCodecContext* context);

class CPictureSizeGuard {
 public:
  // codecId: an AVCodecID (H.264 or H.265; any other takes every unit).
  explicit CPictureSizeGuard(int codecId);
  ~CPictureSizeGuard();
  CPictureSizeGuard(const CPictureSizeGuard&) = delete;
  CPictureSizeGuard& operator=(const CPictureSizeGuard&) = delete;

  // False when the unit (a whole Annex-B access unit) declares a picture
  // beyond the bound; *width and *height then give the size declared.
  bool Allowed(const uint8_t* data, int size, int* width, int* height);

 private:
  AVCodecParserContext* parser_ = nullptr;
  AVCodecContext* context_ = nullptr;
};

}  // namespace zqcommon
