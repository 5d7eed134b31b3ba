// The logo's drawn size in its control.
#include <gtest/gtest.h>

#include "tollan/widgets/main_logo.h"

namespace tollan {
namespace {

TEST(FitLogo, WidthFirstThenHeightAndTheWholeControlWithoutAPicture) {
  const struct {
    int picture_cx, picture_cy, control_cx, control_cy;
    int cx, cy;
  } table[] = {
      {400, 100, 200, 60, 200, 50},  // as wide as the control
      {100, 100, 200, 60, 60, 60},   // too tall: as high as the control
      {400, 120, 200, 60, 200, 60},  // the generated logo fills its place
      {3, 2, 200, 60, 90, 60},       // integer arithmetic: 133 too tall, 3 * 60 / 2
      {0, 0, 200, 60, 200, 60},      // missing file
      {0, 50, 200, 60, 200, 60},
  };
  for (const auto& c : table) {
    LogoSize size = FitLogo(c.picture_cx, c.picture_cy, c.control_cx, c.control_cy);
    EXPECT_EQ(size.cx, c.cx) << c.picture_cx << "x" << c.picture_cy;
    EXPECT_EQ(size.cy, c.cy) << c.picture_cx << "x" << c.picture_cy;
  }
}

}  // namespace
}  // namespace tollan
