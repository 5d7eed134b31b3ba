// The playback bar as drawn: texts and thumb where the geometry puts them, and
// a picture of two widths for the record.
#include <gtest/gtest.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/image.h>

#include <filesystem>

#include "silvang/play_bar_paint.h"

using namespace silvang;

namespace {

wxImage Draw(const BarLook& look) {
  wxBitmap bitmap(look.width, kBarHeight, 24);
  wxMemoryDC dc(bitmap);
  PaintPlayBar(dc, look);
  dc.SelectObject(wxNullBitmap);
  return bitmap.ConvertToImage();
}

// Pixels in the rectangle brighter than the background.
int Bright(const wxImage& image, const BarRect& r) {
  int n = 0;
  for (int y = r.top; y < r.top + r.height && y < image.GetHeight(); ++y)
    for (int x = r.left; x < r.left + r.width && x < image.GetWidth(); ++x)
      n += image.GetRed(x, y) + image.GetGreen(x, y) + image.GetBlue(x, y) > 450;
  return n;
}

TEST(SilvangPlayBarLook, TextsAndThumbWhereTheGeometrySays) {
  std::filesystem::create_directories(ZQ_SCREENSHOT_DIR);
  struct Case {
    int width;
    const char* file;
  } cases[] = {{640, "silvang_play_bar.png"}, {320, "silvang_play_bar_narrow.png"}};
  for (const Case& c : cases) {
    BarLook look;
    look.width = c.width;
    look.pos = 754;
    look.total = 3600;
    look.speedText = "X4";
    look.soundOn = true;
    look.hoverId = 9233;
    const wxImage image = Draw(look);
    EXPECT_GT(Bright(image, CPlayControl::TimeTextRect(c.width)), 20) << c.width;
    const BarRect thumb = CPlayControl::ThumbRect(c.width, look.pos, look.total);
    EXPECT_GT(Bright(image, thumb), 10) << c.width;
    EXPECT_TRUE(image.SaveFile(std::string(ZQ_SCREENSHOT_DIR) + "/" + c.file, wxBITMAP_TYPE_PNG));
  }
  // Without a total the time text reads all zeros and the thumb sits at the left end.
  BarLook empty;
  const wxImage image = Draw(empty);
  EXPECT_GT(Bright(image, CPlayControl::ThumbRect(empty.width, 0, 0)), 10);
}

}  // namespace
