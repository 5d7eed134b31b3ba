/*
 * Checks how a report list compares, sorts, counts, colours, deletes and edits its rows. The first
 * test calls the static comparison by itself; each later one builds its own list and sets the
 * columns before the rows. Clicks and keys go straight to the handlers, so return values and the
 * list's public fields show what an action did. Column and Fill carry texts out and in, so a whole
 * column can be compared with one expected vector.
 */
#include <gtest/gtest.h>
#include <wx/defs.h>

#include "tollan/widgets/report_ctrl.h"

namespace tollan {
namespace {

std::vector<std::wstring> Column(const CReportCtrl& list, int column) {
  std::vector<std::wstring> out;
  for (int i = 0; i < list.GetItemCount(RC_ITEM_ALL); ++i) out.push_back(list.GetItemText(i, column));
  return out;
}

void Fill(CReportCtrl& list, const std::vector<std::wstring>& texts) {
  for (const auto& t : texts) list.InsertItem(list.GetItemCount(), t);
}

TEST(ReportCompare, TypedRules) {
  struct Case {
    const wchar_t* a;
    const wchar_t* b;
    int expected;
  } cases[] = {
      {L"9", L"0A", -1},                          // hexadecimal: 9 < 10
      {L"0A", L"10", -1},                         // 10 < 16
      {L"ff", L"FF", 0},                          // same value, different text
      {L"0x10", L"F", 1},                         // prefix accepted
      {L"FFFFFFFFF", L"FFFFFFFF", 0},             // 32-bit overflow saturates
      {L"-1", L"FFFFFFFF", 0},                    // negation wraps as in the C library
      {L"12.5%", L"3%", 1},                       // decimal with percent
      {L"100%", L"12.5%", 1},
      {L"1e3", L"999.5", 1},
      {L"5%%", L"4%", 1},                         // two percent signs: plain text
      {L"2024-01-02", L"2023-12-31", 1},          // dates
      {L"2024/01/02 10:00", L"2024/01/02 9:30", 1},
      {L"12:30:00", L"9:15", 1},
      {L"192.168.0.20", L"192.168.0.3", 1},       // IPv4
      {L"10.0.0.1", L"192.168.0.3", -1},
      {L"10.0.0.1x", L"10.0.0.2", -1},             // trailing text after four numbers still counts
      {L"xyz", L"xza", -1},                        // ordinal text
      {L"G", L"g", -1},                            // case-sensitive ordinal
      {L"B", L"a", 1},                             // both hexadecimal
      {L"", L"", 0},
      {L"", L"1", -1},
      {L"9", L"x9", -1},                           // only one side numeric: text order
      {L"１", L"2", 1},                             // non-ASCII digits are text
  };
  // Both texts of a pair must fit a type before it is used. "1e3" could be read as hexadecimal but
  // "999.5" could not, so that pair is compared as decimals, 1000 against 999.5. "B" and "a" are
  // 11 and 10, hence 1, where ordinal text would give -1.
  for (const Case& c : cases) {
    EXPECT_EQ(CReportCtrl::CompareTexts(c.a, c.b), c.expected) << std::wstring(c.a) << L" vs " << c.b;
    // Swapping the texts must flip the sign and leave 0 as 0, otherwise a sort based on this
    // comparison would have no consistent order.
    EXPECT_EQ(CReportCtrl::CompareTexts(c.b, c.a), -c.expected) << std::wstring(c.b) << L" vs " << c.a;
  }
}

TEST(ReportCtrl, SortsByTypeKeepingRecordsAndStates) {
  struct Case {
    std::vector<std::wstring> input;
    std::vector<std::wstring> ascending;
  } cases[] = {
      {{L"10", L"9", L"0A"}, {L"9", L"0A", L"10"}},
      {{L"12.5%", L"3%", L"100%"}, {L"3%", L"12.5%", L"100%"}},
      {{L"192.168.0.20", L"192.168.0.3", L"10.0.0.1"}, {L"10.0.0.1", L"192.168.0.3", L"192.168.0.20"}},
      {{L"b", L"a", L"c", L"a", L"b"}, {L"a", L"a", L"b", L"b", L"c"}},
  };
  for (const Case& c : cases) {
    CReportCtrl list;
    list.SetColumnHeader(L"Value,80;Tag");
    Fill(list, c.input);
    // Row data 100 + i records where a row started, and column 1 repeats its text. After sorting,
    // data 102 leads back to input[2], wherever that row now stands.
    for (int i = 0; i < static_cast<int>(c.input.size()); ++i) {
      list.SetItemData(i, static_cast<uintptr_t>(100 + i));
      list.SetItemText(i, 1, c.input[i]);
    }
    // Marking a single row shows whether the box and colour travel with the record. The case with
    // two "b" rows needs this: their texts are alike, but data 100 and 104 tell them apart.
    list.SetCheck(0, TRUE);
    list.SetItemBkColor(0, 1, 0x0000FF, FALSE);
    list.SortItems(0, TRUE);
    EXPECT_EQ(Column(list, 0), c.ascending);
    std::vector<std::wstring> descending(c.ascending.rbegin(), c.ascending.rend());
    list.SortItems(0, FALSE);
    EXPECT_EQ(Column(list, 0), descending);
    for (int i = 0; i < list.GetItemCount(); ++i) {
      int original = static_cast<int>(list.GetItemData(i)) - 100;
      EXPECT_EQ(list.GetItemText(i, 1), c.input[original]);
      EXPECT_EQ(list.GetCheck(i) != 0, original == 0);
      EXPECT_EQ(list.GetItemBkColor(i, 1), original == 0 ? 0x0000FFu : kReportWindowColor);
    }
  }
}

TEST(ReportCtrl, HeaderClicksToggleAndInsertionResets) {
  CReportCtrl list;
  list.SetColumnHeader(L"N");
  Fill(list, {L"2", L"1", L"3"});
  list.OnHeaderClick(0);
  EXPECT_EQ(Column(list, 0), (std::vector<std::wstring>{L"2", L"1", L"3"}));  // not sortable yet
  list.m_bSortable = 1;
  list.OnHeaderClick(0);
  EXPECT_EQ(Column(list, 0), (std::vector<std::wstring>{L"1", L"2", L"3"}));
  list.OnHeaderClick(0);
  EXPECT_EQ(Column(list, 0), (std::vector<std::wstring>{L"3", L"2", L"1"}));
  // Insertion forgets the sort column even though "0" at the end still fits the descending order
  // 3, 2, 1. The next click then sorts ascending.
  list.InsertItem(3, L"0");
  EXPECT_EQ(list.m_nSortColumn, -1);
  list.OnHeaderClick(0);
  EXPECT_EQ(Column(list, 0), (std::vector<std::wstring>{L"0", L"1", L"2", L"3"}));
  list.SortItems(5, TRUE);  // invalid column: ignored
  EXPECT_EQ(list.m_nSortColumn, 0);
}

TEST(ReportCtrl, ColumnHeaderParsing) {
  CReportCtrl list;
  // The empty part between the two semicolons makes no column, so Port is column 2. A missing
  // width becomes 100, a missing format 0, and the 7 given for X also ends up as 0.
  EXPECT_TRUE(list.SetColumnHeader(L"IP,120,1;Name;;Port,60,2;X,,7"));
  ASSERT_EQ(list.GetColumnCount(), 4);
  EXPECT_EQ(list.GetColumn(0)->heading, L"IP");
  EXPECT_EQ(list.GetColumn(0)->width, 120);
  EXPECT_EQ(list.GetColumn(0)->format, 1);
  EXPECT_EQ(list.GetColumn(1)->width, 100);
  EXPECT_EQ(list.GetColumn(1)->format, 0);
  EXPECT_EQ(list.GetColumn(2)->format, 2);
  EXPECT_EQ(list.GetColumn(3)->format, 0);
  Fill(list, {L"a"});
  // A header that yields no column returns FALSE, yet the old columns and the row are gone by
  // then, so a failed call does not keep the previous contents.
  EXPECT_FALSE(list.SetColumnHeader(L";;"));
  EXPECT_EQ(list.GetColumnCount(), 0);
  EXPECT_EQ(list.GetItemCount(), 0);
}

TEST(ReportCtrl, StatesAndCounts) {
  CReportCtrl list;
  list.SetColumnHeader(L"A;B");
  list.SetCheckboxMode(1);
  Fill(list, {L"0", L"1", L"2", L"3", L"4"});
  EXPECT_TRUE(list.SetItemStates(1, RC_ITEM_SELECTED | RC_ITEM_FOCUSED));
  EXPECT_EQ(list.GetItemStates(1), 0x32);
  EXPECT_FALSE(list.SetItemStates(1, 0));
  EXPECT_FALSE(list.SetItemStates(9, RC_ITEM_SELECTED));
  list.SetCheck(3, TRUE);
  list.SetCheck(4, TRUE);
  EXPECT_EQ(list.GetItemCount(RC_ITEM_CHECKED), 2);
  // Flags narrow each other: four rows are unselected and two are checked, and the count is the
  // two that are both. RC_ITEM_ALL overrides the flag beside it, and 0 matches no row.
  EXPECT_EQ(list.GetItemCount(RC_ITEM_CHECKED | RC_ITEM_UNSELECTED), 2);
  EXPECT_EQ(list.GetItemCount(RC_ITEM_SELECTED | RC_ITEM_CHECKED), 0);
  EXPECT_EQ(list.GetItemCount(RC_ITEM_ALL | RC_ITEM_CHECKED), 5);
  EXPECT_EQ(list.GetItemCount(0), 0);
  EXPECT_EQ(list.GetNextSelected(), 1);
  EXPECT_EQ(list.DeleteItems(RC_ITEM_CHECKED), 2);
  EXPECT_EQ(Column(list, 0), (std::vector<std::wstring>{L"0", L"1", L"2"}));
  EXPECT_EQ(list.GetFocusedRow(), 1);
  EXPECT_EQ(list.DeleteItems(0), 0);
  EXPECT_EQ(list.DeleteItems(RC_ITEM_ALL), 3);
}

TEST(ReportCtrl, DeleteItemSelectsTheNextRow) {
  CReportCtrl list;
  list.SetColumnHeader(L"A");
  Fill(list, {L"0", L"1", L"2", L"3", L"4"});
  list.DeleteItem(2, TRUE);
  EXPECT_EQ(list.GetItemCount(), 4);
  EXPECT_EQ(list.GetItemText(2, 0), L"3");
  EXPECT_EQ(list.GetItemStates(2) & RC_ITEM_SELECTED, RC_ITEM_SELECTED);
  list.DeleteItem(9, TRUE);
  EXPECT_EQ(list.GetItemCount(), 4);
}

TEST(ReportCtrl, BackgroundColourWidening) {
  CReportCtrl list;
  list.SetColumnHeader(L"A;B;C");
  Fill(list, {L"0", L"1", L"2"});
  list.SetItemBkColor(1, 2, 0x000001, FALSE);  // one cell
  EXPECT_EQ(list.GetItemBkColor(1, 2), 0x000001u);
  EXPECT_EQ(list.GetItemBkColor(1, 1), kReportWindowColor);
  list.SetItemBkColor(0, -1, 0x000002, TRUE);  // whole row
  EXPECT_EQ(list.GetItemBkColor(0, 0), 0x000002u);
  EXPECT_EQ(list.GetItemBkColor(0, 2), 0x000002u);
  // An index outside the list widens the call along that axis: row 7 of three means column 1 in
  // every row, and two such indexes mean every cell.
  list.SetItemBkColor(7, 1, 0x000003, FALSE);  // whole column
  for (int r = 0; r < 3; ++r) EXPECT_EQ(list.GetItemBkColor(r, 1), 0x000003u);
  list.SetItemBkColor(-1, -1, kReportNoColor, FALSE);  // every cell, back to the window colour
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) EXPECT_EQ(list.GetItemBkColor(r, c), kReportWindowColor);
  }
  // Reading does not widen. An invalid index gives kReportNoColor, while a valid cell without a
  // colour of its own gives the window colour, so the two can be told apart.
  EXPECT_EQ(list.GetItemBkColor(-1, -1), kReportNoColor);
  EXPECT_EQ(list.GetItemBkColor(0, 3), kReportNoColor);
  list.InsertColumn(1, L"new", 0, 50);  // colour arrays follow the columns
  list.SetItemBkColor(0, 2, 0x000004, FALSE);
  EXPECT_EQ(list.GetItemBkColor(0, 1), kReportWindowColor);
  EXPECT_EQ(list.GetItemBkColor(0, 2), 0x000004u);
  EXPECT_EQ(list.GetItemRecord(0)->aBkColors.size(), 4u);
  // Removing the inserted column must shift the colour from index 2 back to 1, or it would show up
  // under the wrong heading.
  list.DeleteColumn(1);
  EXPECT_EQ(list.GetItemBkColor(0, 1), 0x000004u);
}

TEST(ReportCtrl, CheckClickSelectsOnlyThatRow) {
  CReportCtrl list;
  list.SetColumnHeader(L"A");
  list.SetCheckboxMode(1);
  Fill(list, {L"0", L"1", L"2"});
  list.SetItemStates(0, RC_ITEM_SELECTED);
  list.SetItemStates(1, RC_ITEM_SELECTED);
  // The last argument says whether the box changed. The handler does not toggle the box itself, so
  // the test sets the check before reporting a change.
  EXPECT_EQ(list.OnCheckClick(2, false, false), 0);  // box unchanged
  list.SetCheck(2, TRUE);                            // the list toggled the box
  EXPECT_EQ(list.OnCheckClick(2, false, true), 1);
  EXPECT_EQ(list.GetItemCount(RC_ITEM_SELECTED), 1);
  EXPECT_EQ(list.GetItemStates(2), RC_ITEM_SELECTED | RC_ITEM_CHECKED | RC_ITEM_FOCUSED);
  EXPECT_EQ(list.OnCheckClick(7, false, true), 0);
}

TEST(ReportCtrl, InPlaceEditorNeverChangesTheCell) {
  CReportCtrl list;
  list.SetColumnHeader(L"A;B;C;D");
  Fill(list, {L"r0", L"r1"});
  list.SetItemText(0, 3, L"cell");
  EXPECT_FALSE(list.StartEdit(0, 3));  // editing off
  list.SetEditable(TRUE);
  // The presence of the key makes the column clickable for editing, not its value, which is 0
  // here. Column 2 has no key, and a click there opens nothing.
  list.m_mapEditableColumns[3] = 0;
  // A click opens the editor only on a row that was already selected and focused.
  list.OnLeftButtonDown(0, 3, false, false, false);
  EXPECT_FALSE(list.IsEditing());
  list.OnLeftButtonDown(0, 2, false, true, false);
  EXPECT_FALSE(list.IsEditing());
  list.OnLeftButtonDown(0, 3, false, true, false);
  ASSERT_TRUE(list.IsEditing());
  EXPECT_EQ(list.GetEditText(), L"cell");
  list.SetEditText(L"typed");
  EXPECT_TRUE(list.OnKeyDown(WXK_RETURN));
  EXPECT_FALSE(list.IsEditing());
  EXPECT_EQ(list.GetItemText(0, 3), L"cell");

  ASSERT_TRUE(list.StartEdit(0, 3));
  // OnKeyDown returns TRUE when the editor has used the key and FALSE when the list should get it,
  // as with Up in the first row and Down in the last. The editor stays open in both of those
  // cases, so EndEdit below still has something to close.
  EXPECT_TRUE(list.OnKeyDown(WXK_TAB));  // wraps to column 0
  EXPECT_EQ(list.m_nEditColumn, 0);
  EXPECT_FALSE(list.OnKeyDown(WXK_UP));  // first row: goes on to the list
  EXPECT_TRUE(list.OnKeyDown(WXK_DOWN));
  EXPECT_EQ(list.m_nEditRow, 1);
  EXPECT_EQ(list.GetItemStates(1) & RC_ITEM_SELECTED, RC_ITEM_SELECTED);
  EXPECT_FALSE(list.OnKeyDown(WXK_DOWN));
  list.SetEditText(L"x");
  EXPECT_TRUE(list.EndEdit(TRUE));  // reports a difference, changes nothing
  EXPECT_EQ(list.GetItemText(1, 0), L"r1");
  EXPECT_FALSE(list.EndEdit(TRUE));
  EXPECT_TRUE(list.OnKeyDown(WXK_SPACE));  // never toggles a box
  EXPECT_FALSE(list.OnKeyDown('A'));
}

}  // namespace
}  // namespace tollan
