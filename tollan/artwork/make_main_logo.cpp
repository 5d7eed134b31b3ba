// Draws the main window's logo (a lens beside the word TOLLAN) into a PNG file
// at build time, so no picture lives in the source tree; the lens alone is the
// program's icon.
//   make_main_logo LOGO.png ICON.png
#include <wx/image.h>
#include <wx/init.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr int kWidth = 400;  // 10:3, the shape of the window's logo place
constexpr int kHeight = 120;
constexpr int kSamples = 4;  // per axis, for smooth circle edges

struct Colour {
  unsigned char r, g, b, a;
};

constexpr Colour kNone{0, 0, 0, 0};
constexpr Colour kNavy{0x1B, 0x3A, 0x5C, 0xFF};
constexpr Colour kTeal{0x2A, 0x7F, 0x9E, 0xFF};
constexpr Colour kPupil{0x0E, 0x1F, 0x2E, 0xFF};
constexpr Colour kGlint{0xFF, 0xFF, 0xFF, 0xD0};

// 5 x 7 letters, one row per byte, bit 4 the left column.
struct Glyph {
  char letter;
  unsigned char rows[7];
};
constexpr Glyph kGlyphs[] = {
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}}, {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}}, {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11}},
};
constexpr char kWord[] = "TOLLAN";
constexpr int kCell = 8;  // pixels per glyph dot
constexpr int kWordX = 120;
constexpr int kWordY = (kHeight - 7 * kCell) / 2;

const Glyph* Find(char letter) {
  for (const Glyph& g : kGlyphs)
    if (g.letter == letter) return &g;
  return nullptr;
}

// The colour at a point of the picture (sub-pixel coordinates).
Colour At(double x, double y) {
  const double lens = std::hypot(x - 60.0, y - 60.0);
  if (std::hypot(x - 46.0, y - 46.0) < 8.0) return kGlint;
  if (lens < 22.0) return kPupil;
  if (lens < 36.0) return kTeal;
  if (lens < 42.0) return kNone;
  if (lens < 52.0) return kNavy;
  const int column = static_cast<int>(x) - kWordX;
  const int row = (static_cast<int>(y) - kWordY) / kCell;
  if (column < 0 || y < kWordY || row >= 7) return kNone;
  const int letter = column / (6 * kCell);
  const int dot = column % (6 * kCell) / kCell;
  if (letter >= static_cast<int>(sizeof(kWord) - 1) || dot >= 5) return kNone;
  const Glyph* glyph = Find(kWord[letter]);
  return glyph != nullptr && (glyph->rows[row] >> (4 - dot) & 1) ? kNavy : kNone;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_main_logo LOGO.png ICON.png\n");
    return 2;
  }
  wxInitializer init;
  if (!init.IsOk()) return 1;
  wxImage::AddHandler(new wxPNGHandler);
  wxImage picture(kWidth, kHeight);
  picture.InitAlpha();
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // Colour weighted by coverage: edges blend into transparency.
      double r = 0, g = 0, b = 0, a = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          Colour c = At(x + (sx + 0.5) / kSamples, y + (sy + 0.5) / kSamples);
          r += c.r * c.a;
          g += c.g * c.a;
          b += c.b * c.a;
          a += c.a;
        }
      }
      auto channel = [&](double sum) { return static_cast<unsigned char>(a > 0 ? std::lround(sum / a) : 0); };
      picture.SetRGB(x, y, channel(r), channel(g), channel(b));
      picture.SetAlpha(x, y, static_cast<unsigned char>(std::lround(a / (kSamples * kSamples))));
    }
  }
  // The lens fills the square at the left.
  const wxImage icon = picture.GetSubImage(wxRect(0, 0, kHeight, kHeight)).Scale(64, 64, wxIMAGE_QUALITY_HIGH);
  return picture.SaveFile(argv[1], wxBITMAP_TYPE_PNG) && icon.SaveFile(argv[2], wxBITMAP_TYPE_PNG) ? 0 : 1;
}
