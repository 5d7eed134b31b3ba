// The video capture dialog: its start record, the enable rules, the checks of
// the save and the Video/Capture document with every attribute in order.
#include <gtest/gtest.h>

#include "dialog_fixture.h"
#include "tollan/dialogs/media_vcapture.h"

namespace tollan {
namespace {

using dialog_test::CapturedMessages;
using dialog_test::Lang;
using dialog_test::Opened;
using D = CMediaVCapture;

// Compared as one string, so attribute order, tabs and line ends are part of the expectation.
// WB_RGB 8421504 is 0x808080, which is 128 for each of the three colours with a top byte of 0.
const wchar_t kDefaults[] =
    L"<Video>\n\t<Capture Brightness=\"128\" Contrast=\"128\" Saturation=\"128\" Sharpness=\"128\" BackLight=\"0\" "
    L"TVSystem=\"1\" HFlip=\"0\" VFlip=\"0\" rotate=\"0\" bManualGain=\"1\" gainValue=\"0\" HLC=\"0\" "
    L"shutter_mode=\"0\" shutter_mode_night=\"0\" shutter_speed_day=\"25\" shutter_speed_night=\"25\" "
    L"IrcutMode=\"0\" IrcutSensitivity=\"50\" IrcutOpenLedDelay=\"0\" led_brightness_mode=\"0\" "
    L"led_brightness_value=\"10\" IrcutNightStartTime=\"18:00:00\" IrcutNightEndTime=\"07:00:00\" "
    L"IrcutKeepColor=\"0\" WDRMode=\"0\" WDRValue=\"128\" DfrogFlag=\"0\" DfrogValue=\"128\" "
    L"WDRStartTime=\"00:00:00\" WDREndTime=\"00:00:00\" WB_RGB=\"8421504\" TNF=\"128\" SNF=\"128\" "
    L"isp_mode_color=\"0\" isp_mode_night=\"0\" led_mode=\"0\" ispadvmode=\"0\" videoEncodeMode=\"0\" />\n</Video>\n";

// Fixes the start record by saving it untouched. A changed default, a renamed attribute or a moved
// one all show up as a difference from kDefaults.
TEST(CMediaVCapture, UntouchedSaveGivesTheGoldenDocument) {
  Opened<D> d;
  EXPECT_EQ(d.host.CbGetCount(D::IDC_LIST_TV), 2);  // NTSC, PAL: never -1
  EXPECT_EQ(d.host.CbGetCount(D::IDC_LIST_GAIN), 17);
  EXPECT_FALSE(d.host.IsItemVisible(D::IDC_BTN_DAY));
  EXPECT_FALSE(d.host.IsItemVisible(1441));  // the WDR value row
  EXPECT_TRUE(d.dlg.SwallowsEnterEscape());
  d.dlg.OnOK();
  EXPECT_EQ(d.dlg.m_bCancel, 0);
  EXPECT_EQ(d.dlg.m_strXml, kDefaults);
}

TEST(CMediaVCapture, EditsReachTheirAttributesAndDefaultsComeBack) {
  Opened<D> d;
  d.Select(D::IDC_LIST_WB, 1);
  // White balance entry 1 opens the sliders but leaves the number boxes disabled, so a colour can
  // be changed only by its slider.
  EXPECT_TRUE(d.host.IsItemEnabled(D::IDC_SLIDER_RED));
  EXPECT_FALSE(d.host.IsItemEnabled(D::IDC_EDIT_RED));
  const std::pair<int, const wchar_t*> moves[] = {
      {D::IDC_SLIDER_RED, L"255"}, {D::IDC_SLIDER_GREEN, L"0"}, {D::IDC_SLIDER_BLUE, L"16"}, {D::IDC_SLIDER_HLC, L"200"}};
  for (auto [slider, value] : moves) {
    d.Type(slider, value);
    // The position change is what carries a slider's value over to its number box and into the
    // record; the HLC box below shows the result.
    d.dlg.OnCommand(slider, zq::ui::SLN_POSCHANGED);
  }
  EXPECT_EQ(d.host.GetItemText(D::IDC_EDIT_HLC), L"200");
  d.host.CbSetCurSel(D::IDC_LIST_GAIN, 0);  // automatic gain
  d.dlg.OnOK();
  // The white balance entry goes into the top byte, followed by red, green and blue: 0x01FF0010 is
  // 16777216 + 16711680 + 0 + 16 = 33488912.
  EXPECT_NE(d.dlg.m_strXml.find(L"WB_RGB=\"33488912\""), std::wstring::npos);  // bytes 1, 255, 0, 16
  // Entry 0 of the gain list turns manual gain off and sends -1, not 0, because 0 is already the
  // value of a manual entry, as the default document shows.
  EXPECT_NE(d.dlg.m_strXml.find(L"bManualGain=\"0\" gainValue=\"-1\" HLC=\"200\""), std::wstring::npos);
  d.host.CbSetCurSel(D::IDC_LIST_GAIN, 9);  // ISO_3200
  d.dlg.OnOK();
  // The value sent is not the list index: entry 9 gives 30.
  EXPECT_NE(d.dlg.m_strXml.find(L"bManualGain=\"1\" gainValue=\"30\""), std::wstring::npos);

  d.dlg.OnCommand(D::IDC_BTN_DEFAULTS, zq::ui::BN_CLICKED);
  EXPECT_EQ(d.host.GetItemText(D::IDC_EDIT_HLC), L"0");
  d.dlg.OnOK();
  // A full match shows that the defaults also undo the white balance entry, its top byte and the
  // gain, not just the HLC value checked above.
  EXPECT_EQ(d.dlg.m_strXml, kDefaults);
}

// Mode 0 uses the sensitivity, mode 1 the night times and mode 2 neither. Going 1, 0, 2 also
// proves that a field disabled by one mode is enabled again by the next.
TEST(CMediaVCapture, IrcutModeRule) {
  Opened<D> d;
  d.Select(D::IDC_LIST_IRCUT, 1);
  EXPECT_FALSE(d.host.IsItemEnabled(D::IDC_EDIT_SENSITIVITY));
  EXPECT_TRUE(d.host.IsItemEnabled(D::IDC_TIME_NIGHT_START));
  d.Select(D::IDC_LIST_IRCUT, 0);
  EXPECT_TRUE(d.host.IsItemEnabled(D::IDC_EDIT_SENSITIVITY));
  EXPECT_FALSE(d.host.IsItemEnabled(D::IDC_TIME_NIGHT_END));
  d.Select(D::IDC_LIST_IRCUT, 2);
  EXPECT_FALSE(d.host.IsItemEnabled(D::IDC_EDIT_SENSITIVITY));
  EXPECT_FALSE(d.host.IsItemEnabled(D::IDC_TIME_NIGHT_START));
}

// The shutter speeds accept 10 to 10000 with both ends included: 9 and 10001 fail, 10 and 10000
// pass. Empty text and letters get the same message as a number out of range.
TEST(CMediaVCapture, SaveChecks) {
  struct Case {
    int id;
    const wchar_t* text;
    const char* key;  // null: passes
  } cases[] = {
      {1203, L"256", "IDS_STR_ZH_CN_MSG_TIPS47"},
      {597, L"-1", "IDS_STR_ZH_CN_MSG_TIPS53"},
      {D::IDC_EDIT_SHUTTER_DAY, L"9", "IDS_STR_SHUTTER_SPEED_ERROR"},
      {D::IDC_EDIT_SHUTTER_DAY, L"10001", "IDS_STR_SHUTTER_SPEED_ERROR"},
      {D::IDC_EDIT_SHUTTER_DAY, L"", "IDS_STR_SHUTTER_SPEED_ERROR"},
      {D::IDC_EDIT_SHUTTER_NIGHT, L"abc", "IDS_STR_SHUTTER_SPEED_ERROR"},
      {D::IDC_EDIT_SENSITIVITY, L"101", "IDS_STR_ZH_CN_MSG_TIPS56"},
      {D::IDC_EDIT_SHUTTER_DAY, L"10", nullptr},
      {D::IDC_EDIT_SHUTTER_NIGHT, L"10000", nullptr},
      {D::IDC_EDIT_SENSITIVITY, L"050", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::wstring(c.text));
    CapturedMessages messages;
    Opened<D> d;
    d.Type(c.id, c.text);
    d.dlg.OnOK();
    if (c.key) {
      ASSERT_EQ(messages.texts.size(), 1u);
      EXPECT_EQ(messages.texts[0], Lang(c.key));
      EXPECT_EQ(d.dlg.m_bCancel, 1);
      // A refused save must not leave a partly built document behind.
      EXPECT_TRUE(d.dlg.m_strXml.empty());
    } else {
      EXPECT_TRUE(messages.texts.empty());
      EXPECT_EQ(d.dlg.m_bCancel, 0);
    }
  }
  // A typed value that passed goes as typed.
  Opened<D> typed;
  typed.Type(D::IDC_EDIT_SENSITIVITY, L"050");
  typed.dlg.OnOK();
  // The number is used only for the range check; the attribute takes the box's text, so the
  // leading zero survives.
  EXPECT_NE(typed.dlg.m_strXml.find(L"IrcutSensitivity=\"050\""), std::wstring::npos);
}

// Losing the focus runs the same range check as the save but never acts as one: after a valid 70
// the document is still empty and m_bCancel still 1.
TEST(CMediaVCapture, LeavingTheSensitivityBoxOnlyChecksIt) {
  CapturedMessages messages;
  Opened<D> d;
  d.Type(D::IDC_EDIT_SENSITIVITY, L"70");
  d.dlg.OnCommand(D::IDC_EDIT_SENSITIVITY, zq::ui::EN_KILLFOCUS);
  EXPECT_TRUE(messages.texts.empty());
  EXPECT_EQ(d.dlg.m_bCancel, 1);
  EXPECT_TRUE(d.dlg.m_strXml.empty());
  d.Type(D::IDC_EDIT_SENSITIVITY, L"170");
  d.dlg.OnCommand(D::IDC_EDIT_SENSITIVITY, zq::ui::EN_KILLFOCUS);
  ASSERT_EQ(messages.texts.size(), 1u);
  EXPECT_EQ(messages.texts[0], Lang("IDS_STR_ZH_CN_MSG_TIPS56"));
  EXPECT_EQ(d.dlg.m_bCancel, 1);
}

// One bad sensitivity, one box: a click on Save saves first and the box hears
// it lost the focus afterwards, during the save's box or after it. The loss of
// focus says nothing more until the text is edited; each save says it again.
TEST(CMediaVCapture, OneBadSensitivityShowsOneBox) {
  Opened<D> d;
  std::vector<std::wstring> texts;
  bool leave_during_box = true;
  zq::ui::DialogHooks hooks;
  // This hook calls back into the dialog while OnOK is still waiting for its message box, which
  // reproduces a focus change that arrives in the middle of a save.
  hooks.message_box = [&](const std::wstring& text, const std::wstring&, UINT) {
    texts.push_back(text);
    if (leave_during_box) {
      // Cleared before the nested command, so a second box opened by that command could not send
      // another one and recurse.
      leave_during_box = false;  // the first box only
      d.dlg.OnCommand(D::IDC_EDIT_SENSITIVITY, zq::ui::EN_KILLFOCUS);
    }
    return zq::ui::IDOK;
  };
  zq::ui::SetDialogHooks(hooks);
  d.Type(D::IDC_EDIT_SENSITIVITY, L"170");
  d.dlg.OnOK();
  // The save showed its box, and the focus loss nested inside it added none.
  EXPECT_EQ(texts.size(), 1u);
  // A further save reports the same text again, which makes two. The focus loss after it stays
  // silent, so the count remains at two.
  d.dlg.OnOK();
  d.dlg.OnCommand(D::IDC_EDIT_SENSITIVITY, zq::ui::EN_KILLFOCUS);
  EXPECT_EQ(texts.size(), 2u);
  d.Type(D::IDC_EDIT_SENSITIVITY, L"180");
  // The edit notice is what lets the focus check speak again. 180 is also out of range, so the
  // next focus loss brings the third box.
  d.dlg.OnCommand(D::IDC_EDIT_SENSITIVITY, zq::ui::EN_CHANGE);
  d.dlg.OnCommand(D::IDC_EDIT_SENSITIVITY, zq::ui::EN_KILLFOCUS);
  EXPECT_EQ(texts.size(), 3u);
  // The hook refers to local variables by reference and must be removed before they go out of
  // scope.
  zq::ui::SetDialogHooks({});
  EXPECT_EQ(texts, std::vector<std::wstring>(3, Lang("IDS_STR_ZH_CN_MSG_TIPS56")));
  EXPECT_EQ(d.dlg.m_bCancel, 1);
}

}  // namespace
}  // namespace tollan
