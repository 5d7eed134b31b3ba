// The filters the file dialogs hand to the toolkit, which matches letter case.
#include <gtest/gtest.h>

#include "platform/ui/common_dialogs.h"

namespace {

// Compares whole filter strings, description and patterns separated by bars. The twin follows its
// pattern after a semicolon, with each letter as a bracket pair and digits unchanged: *.mp3 adds
// *.[mM][pP]3. Patterns without letters or already holding brackets stay as they are, and a bare
// pattern also becomes its own description.
TEST(FileFilter, EveryPatternGainsACaseBlindTwinAndDescriptionsStay) {
  struct Case {
    const wchar_t* given;
    const wchar_t* handed;
  } const cases[] = {
      {L" (*.xml)|*.xml", L" (*.xml)|*.xml;*.[xX][mM][lL]"},
      {L"File(*.bin)|*.bin|All Files(*.*)|*.*", L"File(*.bin)|*.bin;*.[bB][iI][nN]|All Files(*.*)|*.*"},
      {L"Config File(config*.xml)|config*.xml|All XML Files(*.xml)|*.xml",
       L"Config File(config*.xml)|config*.xml;[cC][oO][nN][fF][iI][gG]*.[xX][mM][lL]|All XML Files(*.xml)|*.xml;*."
       L"[xX][mM][lL]"},
      {L"Pictures|*.bmp;*.JPG", L"Pictures|*.bmp;*.[bB][mM][pP];*.JPG;*.[jJ][pP][gG]"},
      {L"*.mp3", L"*.mp3|*.mp3;*.[mM][pP]3"},
      {L"Any|*", L"Any|*"},
      {L"Made|*.[bB]in", L"Made|*.[bB]in"},
      {L"", L""},
  };
  for (const Case& c : cases) EXPECT_EQ(zq::ui::CaseBlindFilter(c.given), c.handed) << c.given;
}

}  // namespace
