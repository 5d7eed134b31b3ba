// Picture layout in the window and the status-icon strip blended into the
// picture. Pure functions.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/win32/types.h"

namespace zqplayer {

// Target rectangle of a pw x ph picture in a cw x ch client area: the whole
// area, or (full_fill false) the largest centred rectangle of the picture's
// aspect, its moved edges made even (left/top up, right/bottom down).
RECT LetterboxTarget(int pw, int ph, int cw, int ch, bool full_fill);

constexpr int kIconSize = 64;
constexpr int kIconPitch = 66;  // icon plus a 2-pixel gap

// The icon strip: 24-bit B, G, R rows, top row first, black background; the
// record (red), sound (blue) and talk (white) discs side by side for the set flags.
struct IconStrip {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bgr;
};
IconStrip MakeIconStrip(bool record, bool sound, bool talk);

// Overlay size in picture samples that shows the strip shown_height pixels
// high in a tw x th target; false when a size is 0.
bool StripOverlaySize(int image_w, int image_h, int pw, int ph, int tw, int th, int* nw, int* nh,
                      int shown_height = 16);

// The strip resampled to nw x nh planar 4:2:0: Y (stride nw), then V and U
// (stride nw / 2); nw x nh x 3 / 2 + 10 bytes. Empty on failure.
std::vector<uint8_t> StripToYuv(const IconStrip& strip, int nw, int nh);

// The strip of the set flags, sized by StripOverlaySize for a pw x ph picture
// in a tw x th target and converted by StripToYuv; width 0 when nothing shows.
// A strip larger than the picture (a target smaller than the strip on screen)
// is made only as far as it can be seen: its top right part, at most the
// picture's size, drawn from the strip at its size on screen.
struct IconOverlay {
  std::vector<uint8_t> yuv;
  int width = 0;
  int height = 0;
};
IconOverlay MakeIconOverlay(bool record, bool sound, bool talk, int pw, int ph, int tw, int th, int shown_height);

// Writes the overlay's bright samples (Y >= 31) into the top right corner of a
// pw x ph picture; parts that fall outside the picture are left out.
void BlendOverlay(uint8_t* y, uint8_t* v, uint8_t* u, int y_stride, int u_stride, int v_stride, int pw, int ph,
                  const uint8_t* overlay, int nw, int nh);

// The samples an nw x nh overlay covers, kept so the icons go on what is shown
// only: the decode callback and the recordings get the decoded picture.
class OverlayArea {
 public:
  void Save(const uint8_t* y, const uint8_t* v, const uint8_t* u, int y_stride, int u_stride, int v_stride, int pw,
            int ph, int nw, int nh);
  void Restore(uint8_t* y, uint8_t* v, uint8_t* u) const;

 private:
  struct Block {
    int offset = 0, stride = 0, width = 0, rows = 0;
    std::vector<uint8_t> bytes;
    void Save(const uint8_t* plane);
    void Restore(uint8_t* plane) const;
  };
  Block y_, v_, u_;
};

}  // namespace zqplayer
