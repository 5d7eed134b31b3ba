// The dialogs that build an XML fragment or grid values: image parameters,
// motion detection, audio capture, maintenance reboot and audio encoding.
#include <gtest/gtest.h>

#include "dialog_fixture.h"
#include "platform/codepage.h"
#include "tollan/dialogs/image_md_dialogs.h"
#include "tollan/dialogs/media_acapture.h"
#include "tollan/dialogs/media_aencode.h"
#include "tollan/dialogs/sysrm_dlg.h"

namespace tollan {
namespace {

using dialog_test::CapturedMessages;
using dialog_test::Lang;
using dialog_test::Opened;

// Every case gets its own dialog, because OnOK leaves its outcome in members: an accepted entry
// sets m_bCancel to 0 and fills m_strXml, a refused one sets it to 1 and leaves the fragment
// empty.
TEST(CImageParamDialog, RequestLinesAndRefusals) {
  struct Case {
    // The cases sit on both sides of the limits: mctf passes at -1, 0 and 11 and fails at -2 and
    // 12; the shutter passes at -1, 1 and 8000 and fails at 0 and 8001. The shutter's range thus
    // has a hole at 0, between -1 and 1.
    const wchar_t* mctf;
    const wchar_t* shutter;
    // The index is a position in the 17-entry gain list, not the gain itself: 0 is written as gain
    // -1, 16, the last, as 72, and the start selection as 30.
    int gain_index;  // -1: leave the start selection
    const wchar_t* xml_or_message;  // the message as its language key
    bool accepted;
  } cases[] = {
      {L"-1", L"-1", -1, L"<REQUEST_PARAM mctf=\"-1\" gain=\"30\" shuttermax=\"-1\" />", true},
      {L"11", L"8000", 0, L"<REQUEST_PARAM mctf=\"11\" gain=\"-1\" shuttermax=\"8000\" />", true},
      {L"0", L"1", 16, L"<REQUEST_PARAM mctf=\"0\" gain=\"72\" shuttermax=\"1\" />", true},
      {L"12", L"1", -1, L"IMAGE_MCTF_ERROR", false},
      {L"abc", L"1", -1, L"IMAGE_MCTF_ERROR", false},
      {L"-2", L"1", -1, L"IMAGE_MCTF_ERROR", false},
      {L"1", L"0", -1, L"IMAGE_SHUTTER_ERROR", false},
      {L"1", L"8001", -1, L"IMAGE_SHUTTER_ERROR", false},
      {L"1", L"abc", -1, L"IMAGE_SHUTTER_ERROR", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::wstring(c.mctf) + L"/" + c.shutter);
    // Declared inside the loop, so that the count of one message below belongs to this case alone.
    CapturedMessages messages;
    Opened<CImageParamDialog> d;
    EXPECT_EQ(d.host.CbGetCount(CImageParamDialog::IDC_COMBO_GAIN), 17);
    d.Type(CImageParamDialog::IDC_EDIT_MCTF, c.mctf);
    d.Type(CImageParamDialog::IDC_EDIT_SHUTTER, c.shutter);
    if (c.gain_index >= 0) d.host.CbSetCurSel(CImageParamDialog::IDC_COMBO_GAIN, c.gain_index);
    d.dlg.OnOK();
    EXPECT_EQ(d.dlg.m_bCancel, c.accepted ? 0 : 1);
    if (c.accepted) {
      EXPECT_EQ(d.dlg.m_strXml, c.xml_or_message);
    } else {
      // ASSERT rather than EXPECT, since the next line reads texts[0] and must not run on an empty
      // list.
      ASSERT_EQ(messages.texts.size(), 1u);
      // The column is wide because it also holds XML, so the key is converted to UTF-8 before the
      // lookup.
      EXPECT_EQ(messages.texts[0], Lang(zq::WideToUtf8(c.xml_or_message).c_str()));
      EXPECT_TRUE(d.dlg.m_strXml.empty());
    }
  }
}

TEST(CMdAlarmDialog, MembersAndRefusals) {
  Opened<CMdAlarmDialog> d;
  d.dlg.OnOK();
  EXPECT_EQ(d.dlg.m_bCancel, 0);
  EXPECT_EQ(d.dlg.m_nEnable, 0);
  EXPECT_EQ(d.dlg.m_nSensitivity, 80);
  EXPECT_EQ(d.dlg.m_nThreshold, 20);
  EXPECT_EQ(d.dlg.m_nBlockCols, 4);
  EXPECT_EQ(d.dlg.m_nBlockRows, 3);

  struct Grid {
    // Index 8 gives 22 by 18 blocks and index 0 a single block. With -1 nothing is selected, and
    // the result is the same 4 by 3 as from an untouched dialog.
    int index, columns, rows;
  } grids[] = {{8, 22, 18}, {2, 3, 2}, {0, 1, 1}, {-1, 4, 3}};
  for (const Grid& g : grids) {
    Opened<CMdAlarmDialog> e;
    e.host.CbSetCurSel(CMdAlarmDialog::IDC_COMBO_GRID, g.index);
    e.host.CbSetCurSel(CMdAlarmDialog::IDC_COMBO_SWITCH, 1);
    e.dlg.OnOK();
    EXPECT_EQ(e.dlg.m_nBlockCols, g.columns) << g.index;
    EXPECT_EQ(e.dlg.m_nBlockRows, g.rows) << g.index;
    EXPECT_EQ(e.dlg.m_nEnable, 1);
  }

  struct Entry {
    // Both limits are inclusive: 0 and 100 pass, -1 and 101 do not. An empty threshold is refused,
    // not read as 0.
    const wchar_t* sensitivity;
    const wchar_t* threshold;
    const char* message;  // language key; null: accepted
  } entries[] = {
      {L"0", L"0", nullptr},
      {L"100", L"100", nullptr},
      {L"-1", L"20", "MD_SENSITIVITY_ERROR"},
      {L"101", L"20", "MD_SENSITIVITY_ERROR"},
      {L"abc", L"20", "MD_SENSITIVITY_ERROR"},
      {L"80", L"101", "MD_THRESHOLD_ERROR"},
      {L"80", L"", "MD_THRESHOLD_ERROR"},
  };
  for (const Entry& e : entries) {
    CapturedMessages messages;
    Opened<CMdAlarmDialog> m;
    m.Type(CMdAlarmDialog::IDC_EDIT_SENSITIVITY, e.sensitivity);
    m.Type(CMdAlarmDialog::IDC_EDIT_THRESHOLD, e.threshold);
    m.dlg.OnOK();
    EXPECT_EQ(m.dlg.m_bCancel, e.message ? 1 : 0) << e.sensitivity << L"/" << e.threshold;
    if (e.message) {
      ASSERT_EQ(messages.texts.size(), 1u);
      EXPECT_EQ(messages.texts[0], Lang(e.message));
    }
  }
}

TEST(CMediaACapture, CaptureElementFollowsTheSliders) {
  Opened<CMediaACapture> d;
  EXPECT_FALSE(d.host.IsItemVisible(CMediaACapture::IDC_COMBO_ANSWER));
  EXPECT_FALSE(d.host.IsItemEnabled(CMediaACapture::IDC_EDIT_VOLUME));  // the boxes only show the sliders
  EXPECT_TRUE(d.dlg.SwallowsEnterEscape());
  d.dlg.OnOK();
  EXPECT_EQ(d.dlg.m_strXml, L"<Capture Volume=\"50\" VolumePlay=\"100\" amplify=\"0\" ra_answer=\"0\" />\n");

  Opened<CMediaACapture> moved;
  moved.Type(CMediaACapture::IDC_SLIDER_VOLUME, L"0");
  // The position change is delivered by hand; the box must then show the slider's value. Zero is a
  // real volume here and must not turn back into the initial 50.
  moved.dlg.OnCommand(CMediaACapture::IDC_SLIDER_VOLUME, zq::ui::SLN_POSCHANGED);
  EXPECT_EQ(moved.host.GetItemText(CMediaACapture::IDC_EDIT_VOLUME), L"0");
  moved.host.CbSetCurSel(CMediaACapture::IDC_COMBO_AMPLIFY, 1);
  moved.dlg.OnOK();
  EXPECT_EQ(moved.dlg.m_bCancel, 0);
  // VolumePlay stays at 100 because only the other slider was moved.
  EXPECT_EQ(moved.dlg.m_strXml, L"<Capture Volume=\"0\" VolumePlay=\"100\" amplify=\"1\" ra_answer=\"0\" />\n");
}

TEST(CSYSRMDlg, MaintainConfigLines) {
  Opened<CSYSRMDlg> d;
  EXPECT_FALSE(d.host.IsItemEnabled(CSYSRMDlg::IDC_COMBO_DAY));
  EXPECT_FALSE(d.host.IsItemEnabled(CSYSRMDlg::IDC_TIME));
  d.dlg.OnOK();
  // The comparison is exact: a tab follows the element name, spaces separate the attributes, and
  // no newline ends the line, unlike the Capture element.
  EXPECT_EQ(d.dlg.m_strXml, L"<MaintainConfig\tEnable=\"0\" Day=\"7\" Time=\"02:00:00\" />");

  Opened<CSYSRMDlg> on;
  // The time box starts disabled, so the next check passes only if the dialog reacts to the
  // switch.
  on.Select(CSYSRMDlg::IDC_COMBO_SWITCH, 1);
  EXPECT_TRUE(on.host.IsItemEnabled(CSYSRMDlg::IDC_TIME));
  on.host.CbSetCurSel(CSYSRMDlg::IDC_COMBO_DAY, 6);
  on.Type(CSYSRMDlg::IDC_TIME, L"23:30:15");
  on.dlg.OnOK();
  EXPECT_EQ(on.dlg.m_bCancel, 0);
  EXPECT_EQ(on.dlg.m_strXml, L"<MaintainConfig\tEnable=\"1\" Day=\"6\" Time=\"23:30:15\" />");

  CapturedMessages messages;
  Opened<CSYSRMDlg> bad;
  // The switch is still off here, as in the first dialog, yet hour 25 is refused: the time is
  // checked even when the reboot is disabled.
  bad.Type(CSYSRMDlg::IDC_TIME, L"25:00:00");
  bad.dlg.OnOK();
  EXPECT_EQ(bad.dlg.m_bCancel, 1);
  EXPECT_EQ(messages.texts.size(), 1u);
}

TEST(CMediaAEncode, LinkedListsAndTheEncodeFragment) {
  Opened<CMediaAEncode> d;
  using D = CMediaAEncode;
  // Reads the text of the current selection, so the checks compare what the user sees and not list
  // positions.
  auto shown = [&](int id) { return d.host.CbGetString(id, d.host.CbGetCurSel(id)); };
  EXPECT_EQ(d.host.CbGetCount(D::IDC_COMBO_CODEC), 3);
  EXPECT_EQ(shown(D::IDC_COMBO_CODEC), L"G.711");
  EXPECT_EQ(shown(D::IDC_COMBO_SAMPLE_RATE), L"8000");
  EXPECT_EQ(shown(D::IDC_COMBO_BIT_RATE), L"64000");
  d.dlg.OnOK();
  EXPECT_EQ(d.dlg.m_strXml,
            L"<Audio>\n\t<Encode Enable=\"1\" SampleRate=\"8000\" EncodeType=\"G.711\" BitRate=\"64000\" />\n</Audio>\n");

  // G.711 at 48000 to AAC: AAC has three rates, so the index falls back to the first.
  Opened<D> e;
  // Index 3 is 48000, and the G.711 bit rate follows at eight bits per sample: 48000 * 8 = 384000,
  // just as 8000 * 8 = 64000 at the start.
  e.Select(D::IDC_COMBO_SAMPLE_RATE, 3);
  EXPECT_EQ(e.host.CbGetString(D::IDC_COMBO_BIT_RATE, e.host.CbGetCurSel(D::IDC_COMBO_BIT_RATE)), L"384000");
  e.Select(D::IDC_COMBO_CODEC, 1);  // G.711A keeps the rate index
  EXPECT_EQ(e.host.CbGetString(D::IDC_COMBO_SAMPLE_RATE, e.host.CbGetCurSel(D::IDC_COMBO_SAMPLE_RATE)), L"48000");
  e.Select(D::IDC_COMBO_CODEC, 2);
  EXPECT_EQ(e.host.CbGetString(D::IDC_COMBO_SAMPLE_RATE, e.host.CbGetCurSel(D::IDC_COMBO_SAMPLE_RATE)), L"16000");
  // The bit rate list is rebuilt too: AAC at 16000 leaves one entry, which must be selected for
  // the fragment to have a BitRate.
  EXPECT_EQ(e.host.CbGetCount(D::IDC_COMBO_BIT_RATE), 1);
  EXPECT_EQ(e.host.CbGetCurSel(D::IDC_COMBO_BIT_RATE), 0);
  // Turning audio off disables the codec list but keeps its selection, so the fragment below still
  // carries the AAC values beside Enable 0.
  e.Select(D::IDC_COMBO_ENABLE, 0);
  EXPECT_FALSE(e.host.IsItemEnabled(D::IDC_COMBO_CODEC));
  e.dlg.OnOK();
  EXPECT_EQ(e.dlg.m_strXml,
            L"<Audio>\n\t<Encode Enable=\"0\" SampleRate=\"16000\" EncodeType=\"AAC\" BitRate=\"16000\" />\n</Audio>\n");
}

}  // namespace
}  // namespace tollan
