/*
 * Checks the dialog layout code against an in-memory host, so positions can be read back without a
 * real window. The core keeps a vertical cursor and a next x position; placing calls move controls
 * in the host and advance these, which makes the order of calls part of each expected result.
 * Later tests cover the combo, button and text helpers, and two static functions that need no
 * host.
 */
#include <gtest/gtest.h>

#include "platform/ui/controls.h"
#include "tollan/widgets/xdlg.h"

namespace tollan {
namespace {

using zq::ui::Kind;
using zq::ui::Rect;

class XDlgLayoutTest : public ::testing::Test {
 protected:
  XDlgLayoutTest() : core_(host_) {
    for (int id : {101, 102, 103, 104, 201, 202, 203, 204}) host_.Add(id, Kind::Edit, Rect{0, 0, 50, 50});
    host_.Add(900, Kind::GroupBox, Rect{0, 0, 123, 45});
  }
  // Declared before core_ because members are built in this order and core_ is constructed from
  // host_; destruction runs the other way round.
  zq::ui::MemoryHost host_;
  CXDlgCore core_;
};

TEST_F(XDlgLayoutTest, PlaceRow) {
  core_.m_nLeftMargin = 15;
  core_.SetLayoutY(55);
  // The arguments are row height 25 and widths 160 and 120. With a gap of 10 the second control
  // starts at 15 + 160 + 10 = 185, and the next x is 185 + 120 + 10 = 315.
  EXPECT_EQ(core_.PlaceRow(101, 102, 25, 160, 120), 80);
  EXPECT_EQ(host_.GetItemRect(101), (Rect{15, 55, 160, 20}));
  EXPECT_EQ(host_.GetItemRect(102), (Rect{185, 55, 120, 20}));
  EXPECT_EQ(core_.m_nNextX, 315);
  EXPECT_EQ(core_.m_nLayoutY, 80);
}

TEST_F(XDlgLayoutTest, MissingControlsStillAdvanceTheCursor) {
  core_.SetLayoutY(10);
  EXPECT_EQ(core_.PlaceControl(555, 40, 7), 10);
  EXPECT_EQ(core_.m_nNextX, 57);
  EXPECT_EQ(core_.PlaceRowAt(555, 556, 30, 40, 50, 3), 40);
  EXPECT_EQ(core_.m_nNextX, 53 + 50 + 10);
  EXPECT_EQ(core_.AddLayoutY(5), 45);
}

TEST_F(XDlgLayoutTest, GroupEnclosesItsRows) {
  EXPECT_EQ(core_.BeginGroup(900, 10, 30), 0);
  EXPECT_EQ(core_.m_nLayoutY, 55);
  EXPECT_EQ(core_.PlaceRow(101, 102, 25, 100, 100), 80);
  EXPECT_EQ(core_.PlaceRow(103, 104, 25, 100, 100), 105);
  // The group began at 30 and its rows at 55. Two rows of 25 lead to 105, a bottom gap of 10 gives
  // 115, and the frame height is 115 - 30 = 85.
  EXPECT_EQ(core_.EndGroup(900, 700), 115);
  EXPECT_EQ(host_.GetItemRect(900), (Rect{10, 30, 700, 85}));
  EXPECT_TRUE(core_.m_mapGroupTop.empty());
  // Unknown group: measures from 0, records nothing; a missing control changes nothing.
  EXPECT_EQ(core_.EndGroup(900, 100), 125);
  EXPECT_EQ(host_.GetItemRect(900).cy, 125);
  EXPECT_EQ(core_.EndGroup(999, 100), 0);
  EXPECT_EQ(core_.BeginGroup(999, 1, 1), 0);
  EXPECT_EQ(core_.m_nLayoutY, 125);
}

TEST_F(XDlgLayoutTest, LayoutRowsPlacesExtrasOnTheRow) {
  const CXDlgRow rows[] = {{101, 102, 103, 104}, {201, 202, -1, 204}, kXDlgRowEnd};
  host_.ShowItem(103, SW_HIDE);
  core_.SetLayoutY(20);
  // The count of 3 includes the end record, which stops the loop: two rows of 25 take the cursor
  // from 20 to 70. The first extra starts 20 after the second control, at 120 + 80 + 20 = 220.
  // Control 103 was hidden above, so the layout has to show it again.
  core_.LayoutRows(rows, 3, 100, 80, 40, 30, 0, 0);
  EXPECT_EQ(host_.GetItemRect(101), (Rect{10, 20, 100, 20}));
  EXPECT_EQ(host_.GetItemRect(102), (Rect{120, 20, 80, 20}));
  EXPECT_EQ(host_.GetItemRect(103), (Rect{220, 20, 40, 25}));
  EXPECT_EQ(host_.GetItemRect(104), (Rect{270, 20, 30, 25}));
  EXPECT_TRUE(host_.IsItemVisible(103));
  EXPECT_TRUE(host_.IsItemEnabled(103));
  EXPECT_EQ(host_.GetItemRect(202), (Rect{120, 45, 80, 20}));
  EXPECT_EQ(core_.m_nLayoutY, 70);

  core_.SetLayoutY(20);
  core_.LayoutRows(rows, 1, 100, 80, 40, 30, 1, 1);  // hidden and disabled, yet placed
  EXPECT_FALSE(host_.IsItemVisible(103));
  EXPECT_FALSE(host_.IsItemVisible(104));
  EXPECT_FALSE(host_.IsItemEnabled(103));
  EXPECT_EQ(host_.GetItemRect(103), (Rect{220, 20, 40, 25}));

  core_.SetLayoutY(0);
  const CXDlgRow none[] = {kXDlgRowEnd, {101, 102, 103, 104}};
  core_.LayoutRows(none, 2, 1, 1, 1, 1, 0, 0);
  EXPECT_EQ(core_.m_nLayoutY, 0);
}

TEST_F(XDlgLayoutTest, HideRowsStopsAtAnEmptyRecord) {
  // A -1 skips one slot without ending its record, so 104 is still hidden. The walk ends before
  // the last record although the count of 4 covers it.
  const CXDlgRow rows[] = {{101, 102, -1, 104}, kXDlgRowEnd, {0, 0, -1, -1}, {201, 202, 203, 204}};
  core_.HideRows(rows, 4);
  EXPECT_FALSE(host_.IsItemVisible(101));
  EXPECT_FALSE(host_.IsItemVisible(104));
  EXPECT_TRUE(host_.IsItemVisible(201));
}

TEST_F(XDlgLayoutTest, ControlHelpers) {
  host_.Add(300, Kind::Combo);
  core_.ComboAddItem(300, L"a", 7, 0);
  core_.ComboAddItem(300, L"b", 9, 0);
  core_.ComboAddItem(300, L"c", 9, 0);
  EXPECT_EQ(core_.ComboGetCurSel(300), -1);
  EXPECT_EQ(core_.ComboGetCurSelData(300), 0u);
  // Two items carry 9 and the first one wins. A value that is not found, such as 42, leaves the
  // selection as it was.
  core_.ComboSelectByData(300, 9);
  EXPECT_EQ(core_.ComboGetCurSel(300), 1);
  core_.ComboSelectByData(300, 42);
  EXPECT_EQ(core_.ComboGetCurSel(300), 1);
  EXPECT_EQ(core_.ComboGetCurSelData(300), 9u);
  core_.ComboAddItem(300, L"d", 1, 1);
  EXPECT_EQ(core_.ComboGetCurSel(300), 3);
  core_.ComboReset(300);
  EXPECT_EQ(host_.CbGetCount(300), 0);
  // A missing combo reports index 0, whereas an existing one without a selection reports -1, so 0
  // does not prove that an item is selected.
  EXPECT_EQ(core_.ComboGetCurSel(999), 0);
  EXPECT_EQ(core_.ComboGetCurSelData(999), 0u);

  core_.SetControlUInt(101, 4294967295u);
  EXPECT_EQ(host_.GetItemText(101), L"4294967295");
  EXPECT_EQ(core_.ShowControl(999, 1), 0);
  EXPECT_EQ(core_.ShowControl(101, 0), 1);
  EXPECT_FALSE(host_.IsItemVisible(101));

  host_.Add(400, Kind::Button, {}, zq::ui::WS_VISIBLE | zq::ui::BS_DEFPUSHBUTTON);
  host_.Add(401, Kind::CheckBox, {}, zq::ui::WS_VISIBLE | zq::ui::BS_AUTOCHECKBOX);
  host_.Add(1051, Kind::Edit, {}, zq::ui::WS_VISIBLE);
  EXPECT_TRUE(core_.IsPushButton(400));
  EXPECT_FALSE(core_.IsPushButton(401));
  EXPECT_FALSE(core_.IsPushButton(1051));
  EXPECT_FALSE(core_.IsPushButton(999));
  host_.SetItemCheck(401, 2);
  EXPECT_EQ(core_.IsChecked(401), 2);
  EXPECT_EQ(core_.IsChecked(999), 0);
}

TEST(FlatControls, PressedFrameAndTrimming) {
  // Each channel is inverted: FF - E3 = 1C, FF - E5 = 1A, FF - E6 = 19.
  EXPECT_EQ(CButtonEx::PressedFrameColor(0xE3E5E6), 0x1C1A19u);
  EXPECT_EQ(CEditExEx::TrimBlanks(L"  abc  "), L"abc");
  EXPECT_EQ(CEditExEx::TrimBlanks(L"\t a b \n"), L"a b");
  EXPECT_EQ(CEditExEx::TrimBlanks(L"   "), L"");
}

}  // namespace
}  // namespace tollan
