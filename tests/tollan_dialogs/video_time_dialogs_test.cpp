// The video encoding dialog with its resolution table and save, and the time
// settings dialog with its zone tables and rules file.
#include <gtest/gtest.h>

#include <functional>

#include "dialog_fixture.h"
#include "tollan/dialogs/media_code.h"
#include "tollan/dialogs/resolution_table.h"
#include "tollan/dialogs/sys_time_set.h"
#include "tollan/dialogs/time_zones.h"

namespace tollan {
namespace {

using dialog_test::CapturedMessages;
using dialog_test::Lang;
using dialog_test::Opened;
using D = CMediaCode;

// Rows are looked up by name, stream and format, with stream 0 for main and 1 for sub. The 78 rows
// agree with 14 main and 12 sub names in three formats: 26 * 3. An empty format finds the H264
// row, as 4K gives 9000 and not the 6000 of H265.
TEST(ResolutionTable, LookupsOfTheBuiltInRows) {
  EXPECT_EQ(ResolutionTable().size(), 78u);
  struct Case {
    const wchar_t* name;
    int stream;
    const wchar_t* format;
    int bit_rate, min_br, max_br, frame_rate, max_fr;
  } cases[] = {
      {L"4K", 0, L"H264", 9000, 500, 12000, 15, 15},   {L"4K", 0, L"H265", 6000, 500, 12000, 15, 15},
      {L"960P", 0, L"H265+", 3000, 500, 8000, 20, 20}, {L"2048X1536", 0, L"H265", 3500, 500, 6000, 25, 30},
      {L"1920X1536", 0, L"H265", 6000, 500, 8000, 25, 30}, {L"1920X1536", 0, L"H264", 5500, 500, 8000, 25, 30},
      {L"640X360", 1, L"H264", 350, 50, 2000, 25, 30}, {L"CIF", 1, L"H265", 100, 50, 2000, 25, 30},
      {L"4K", 0, L"", 9000, 500, 12000, 15, 15},
  };
  for (const Case& c : cases) {
    const ResolutionRow* row = FindResolution(c.name, c.stream, c.format);
    // The row is dereferenced below, so a failed lookup has to end the test here.
    ASSERT_NE(row, nullptr) << c.name << c.format;
    EXPECT_EQ(row->bit_rate, c.bit_rate) << c.name << c.format;
    EXPECT_EQ(row->min_bit_rate, c.min_br);
    EXPECT_EQ(row->max_bit_rate, c.max_br);
    EXPECT_EQ(row->frame_rate, c.frame_rate);
    EXPECT_EQ(row->min_frame_rate, 1);
    EXPECT_EQ(row->max_frame_rate, c.max_fr);
  }
  // A name that exists for the main stream may be absent from the sub stream, and names are
  // matched with their case. Both misses return null, which callers have to test for.
  EXPECT_EQ(FindResolution(L"4K", 1, L"H264"), nullptr);
  EXPECT_EQ(FindResolution(L"4k", 0, L"H264"), nullptr);
  EXPECT_EQ(DefaultResolution(0), L"1080P");
  EXPECT_EQ(DefaultResolution(1), L"640X360");
  std::vector<std::wstring> main = ResolutionNames(0), sub = ResolutionNames(1);
  // Also protects the read of main[9] on the next lines.
  ASSERT_EQ(main.size(), 14u);
  EXPECT_EQ(main[9], L"2304X1296");  // the H264 block's order
  EXPECT_EQ(sub.size(), 12u);
}

// Gives the text of the selected list entry. With no selection the index is -1, and the result is
// an empty string instead of a request for entry -1.
std::wstring Shown(Opened<D>& d, int id) {
  int sel = d.host.CbGetCurSel(id);
  return sel < 0 ? L"" : d.host.CbGetString(id, sel);
}

// Every change of format or resolution looks up the table row again and takes over its bit rate,
// limits and frame rates. The steps below move between rows with different limits, so a value left
// over from the previous row is noticed.
TEST(CMediaCode, OpensOnTheDefaultsAndFollowsResolutionAndFormat) {
  Opened<D> d;
  EXPECT_EQ(Shown(d, D::kMain.format), L"H265");
  EXPECT_EQ(Shown(d, D::kMain.resolution), L"1080P");
  EXPECT_EQ(Shown(d, D::kMain.bit_rate_control), L"VBR");
  EXPECT_EQ(d.host.GetItemText(D::kMain.iframe), L"100");
  EXPECT_EQ(d.host.GetItemText(D::kMain.bit_rate), L"3200");
  EXPECT_EQ(Shown(d, D::kMain.frame_rate), L"25");
  EXPECT_EQ(Shown(d, D::kSub.resolution), L"640X360");
  EXPECT_EQ(d.host.GetItemText(D::kSub.bit_rate), L"200");
  EXPECT_EQ(d.host.GetItemText(D::kMain.range_bit_rate), L"kbps(500-8000)");
  EXPECT_EQ(d.host.GetItemText(D::kSub.range_bit_rate), L"kbps(50-2000)");
  EXPECT_FALSE(d.host.IsItemEnabled(D::kMain.lbr_style));
  EXPECT_TRUE(d.dlg.SwallowsEnterEscape());

  d.Select(D::kMain.format, 0);  // H264
  d.Select(D::kMain.resolution, 0);  // 4K
  EXPECT_EQ(Shown(d, D::kMain.resolution), L"4K");
  // The frame-rate list is rebuilt up to the row's maximum. The former choice of 25 does not exist
  // in 15 entries, so the row's own rate of 15 is selected.
  EXPECT_EQ(d.host.CbGetCount(D::kMain.frame_rate), 15);
  EXPECT_EQ(Shown(d, D::kMain.frame_rate), L"15");
  EXPECT_EQ(d.host.GetItemText(D::kMain.bit_rate), L"9000");
  EXPECT_EQ(d.host.GetItemText(D::kMain.range_bit_rate), L"kbps(500-12000)");
  d.Select(D::kMain.format, 1);  // H265 keeps 4K
  EXPECT_EQ(Shown(d, D::kMain.resolution), L"4K");
  // Only the format changed, yet the bit rate moves from 9000 to 6000, since the lookup is
  // repeated with the resolution that was kept.
  EXPECT_EQ(d.host.GetItemText(D::kMain.bit_rate), L"6000");
  d.Select(D::kMain.resolution, 12);  // 960P
  EXPECT_EQ(Shown(d, D::kMain.resolution), L"960P");
  // The list grows again from 15 to 20 entries, so a rebuild has to work in both directions.
  EXPECT_EQ(d.host.CbGetCount(D::kMain.frame_rate), 20);
  EXPECT_EQ(Shown(d, D::kMain.frame_rate), L"20");
  d.Select(D::kMain.resolution, 2);  // 5MP
  // 5MP is the case with a key-frame interval of its own, 40. The next step leaves 5MP and must
  // bring back 100, or the short interval would stay with the other resolution.
  EXPECT_EQ(d.host.GetItemText(D::kMain.iframe), L"40");
  d.Select(D::kMain.resolution, 11);
  EXPECT_EQ(d.host.GetItemText(D::kMain.iframe), L"100");

  // LBR: the lists with the switch, the bit-rate edit only with a bit-rate mode above 0.
  d.Select(D::kMain.lbr_enable, 1);
  EXPECT_TRUE(d.host.IsItemEnabled(D::kMain.lbr_style));
  EXPECT_FALSE(d.host.IsItemEnabled(D::kMain.lbr_bit_rate));
  d.Select(D::kMain.lbr_bit_rate_mode, 1);
  EXPECT_TRUE(d.host.IsItemEnabled(D::kMain.lbr_bit_rate));

  // Defaults leave the LBR controls' states as they were; a bit-rate mode chosen
  // then switches only the LBR bit rate, and leaves its own list enabled.
  d.dlg.OnDefaults();
  // The main stream still has LBR switched on from the steps above. The sub stream is brought to
  // the same state first and gets its own OnDefaults, so both run through the same checks.
  for (const D::StreamIds* s : {&D::kMain, &D::kSub}) {
    if (s == &D::kSub) {
      d.Select(D::kSub.lbr_enable, 1);
      d.dlg.OnDefaults();
    }
    d.Select(s->lbr_bit_rate_mode, 1);
    EXPECT_TRUE(d.host.IsItemEnabled(s->lbr_bit_rate_mode)) << s->stream;
    EXPECT_TRUE(d.host.IsItemEnabled(s->lbr_bit_rate)) << s->stream;
    // Back to mode 0, where the bit rate is not used, so its box must close again.
    d.Select(s->lbr_bit_rate_mode, 0);
    EXPECT_FALSE(d.host.IsItemEnabled(s->lbr_bit_rate)) << s->stream;
  }
}

TEST(CMediaCode, GoldenEncodeFragmentAndConfirmation) {
  CapturedMessages messages;
  zq::ui::DialogHooks hooks;
  std::vector<std::wstring> asked;
  // Captured by reference, so changing it later changes the reply of the hook already installed.
  int answer = zq::ui::IDNO;
  hooks.message_box = [&](const std::wstring& text, const std::wstring&, UINT) {
    asked.push_back(text);
    return answer;
  };
  zq::ui::SetDialogHooks(hooks);
  Opened<D> d;
  d.dlg.OnOK();
  // Stream is written as 1 and 2, while the table lookup counts the same streams as 0 and 1.
  const std::wstring golden =
      L"<Encode>\n"
      L"\t<EncodeConfig Stream=\"1\" Resolution=\"1080P\" EncodeFormat=\"H265\" BitRateControl=\"VBR\" "
      L"Initquant=\"100\" BitRate=\"3200\" FrameRate=\"25\" lbr_enable=\"0\" lbr_style=\"1\" lbr_bitratemode=\"0\" "
      L"lbr_bitrate=\"0\" lbr_motionlevel=\"1\" lbr_noicelevel=\"0\" />\n"
      L"\t<EncodeConfig Stream=\"2\" Resolution=\"640X360\" EncodeFormat=\"H265\" BitRateControl=\"VBR\" "
      L"Initquant=\"100\" BitRate=\"200\" FrameRate=\"25\" lbr_enable=\"0\" lbr_style=\"1\" lbr_bitratemode=\"0\" "
      L"lbr_bitrate=\"0\" lbr_motionlevel=\"1\" lbr_noicelevel=\"0\" />\n"
      L"\t<AdvanceEncodeConfig EncodeProfile=\"0\" DisablePrivateData=\"1\" EncMode=\"4\" NoiceLevel=\"6\" />\n"
      L"</Encode>\n";
  // The document is already built when the question is asked, so it is filled even though the
  // answer was No. A caller must therefore go by m_bCancel and not by whether m_strXml is empty.
  EXPECT_EQ(d.dlg.m_strXml, golden);
  ASSERT_EQ(asked.size(), 1u);
  // The question names both chosen resolutions, main first, so the user confirms what is about to
  // be sent.
  EXPECT_EQ(asked[0], Lang("MSG_VIDEO_ENCODE_SET") + L" 1080P 640X360");
  EXPECT_EQ(d.dlg.m_bCancel, 1);  // answered No
  answer = zq::ui::IDYES;
  d.Select(D::IDC_LIST_ENC_MODE, 0);
  d.Select(D::kMain.lbr_enable, 1);  // LBR on, bit-rate mode 0: lbr_bitrate stays 0
  // With bit-rate mode 0 this box is neither checked nor sent: 99999 raises no refusal and the
  // attribute below stays 0.
  d.Type(D::kMain.lbr_bit_rate, L"99999");
  d.dlg.OnOK();
  EXPECT_EQ(d.dlg.m_bCancel, 0);
  EXPECT_NE(d.dlg.m_strXml.find(L"EncMode=\"0\""), std::wstring::npos);
  EXPECT_NE(d.dlg.m_strXml.find(L"lbr_enable=\"1\" lbr_style=\"1\" lbr_bitratemode=\"0\" lbr_bitrate=\"0\""),
            std::wstring::npos);
  zq::ui::SetDialogHooks({});
}

// Each row changes a few controls and then compares the main stream's whole element, which shows
// that the changed attributes move and that the others keep their defaults.
TEST(CMediaCode, MainStreamLineForATableOfStates) {
  // The save asks for confirmation, and without a Yes m_bCancel would stay 1 in every row.
  zq::ui::DialogHooks yes;
  yes.message_box = [](const std::wstring&, const std::wstring&, UINT) { return zq::ui::IDYES; };
  zq::ui::SetDialogHooks(yes);
  struct Case {
    const char* name;
    std::function<void(Opened<D>&)> edit;
    const wchar_t* line;  // the main stream's EncodeConfig
  } cases[] = {
      {"4K H264 CBR", [](Opened<D>& d) {
         d.Select(D::kMain.format, 0);
         d.Select(D::kMain.resolution, 0);
         // Set after the format and resolution, and read by the save straight from the list.
         // Entries 0 and 2 send CBR and CVBR; the untouched list sends VBR.
         d.host.CbSetCurSel(D::kMain.bit_rate_control, 0);
       },
       L"<EncodeConfig Stream=\"1\" Resolution=\"4K\" EncodeFormat=\"H264\" BitRateControl=\"CBR\" "
       L"Initquant=\"100\" BitRate=\"9000\" FrameRate=\"15\" lbr_enable=\"0\" lbr_style=\"1\" "
       L"lbr_bitratemode=\"0\" lbr_bitrate=\"0\" lbr_motionlevel=\"1\" lbr_noicelevel=\"0\" />"},
      {"5MP H265+ CVBR", [](Opened<D>& d) {
         d.Select(D::kMain.format, 2);
         // Brings the interval of 40 into the document, while the frame rate of 25 is kept.
         d.Select(D::kMain.resolution, 2);
         d.host.CbSetCurSel(D::kMain.bit_rate_control, 2);
       },
       L"<EncodeConfig Stream=\"1\" Resolution=\"5MP\" EncodeFormat=\"H265+\" BitRateControl=\"CVBR\" "
       L"Initquant=\"40\" BitRate=\"6000\" FrameRate=\"25\" lbr_enable=\"0\" lbr_style=\"1\" "
       L"lbr_bitratemode=\"0\" lbr_bitrate=\"0\" lbr_motionlevel=\"1\" lbr_noicelevel=\"0\" />"},
      {"LBR with its own bit rate", [](Opened<D>& d) {
         d.Select(D::kMain.lbr_enable, 1);
         // The switch comes first, as the mode list belongs to the controls it enables, and only a
         // mode above 0 lets the typed 1500 be sent. BitRate keeps its own 3200 beside
         // lbr_bitrate.
         d.Select(D::kMain.lbr_bit_rate_mode, 1);
         d.host.CbSetCurSel(D::kMain.lbr_style, 0);
         d.host.CbSetCurSel(D::kMain.lbr_motion, 2);
         d.host.CbSetCurSel(D::kMain.lbr_noise, 1);
         d.Type(D::kMain.lbr_bit_rate, L"1500");
       },
       L"<EncodeConfig Stream=\"1\" Resolution=\"1080P\" EncodeFormat=\"H265\" BitRateControl=\"VBR\" "
       L"Initquant=\"100\" BitRate=\"3200\" FrameRate=\"25\" lbr_enable=\"1\" lbr_style=\"0\" "
       L"lbr_bitratemode=\"1\" lbr_bitrate=\"1500\" lbr_motionlevel=\"2\" lbr_noicelevel=\"1\" />"},
  };
  for (const Case& c : cases) {
    Opened<D> d;
    c.edit(d);
    d.dlg.OnOK();
    EXPECT_EQ(d.dlg.m_bCancel, 0) << c.name;
    // The tab and line end around the element make this a match of the complete line, so extra
    // attributes at either end would fail.
    EXPECT_NE(d.dlg.m_strXml.find(std::wstring(L"\t") + c.line + L"\n"), std::wstring::npos)
        << c.name << "\n" << d.dlg.m_strXml;
  }
  zq::ui::SetDialogHooks({});
}

// The bit-rate limits come from the current table row: 500 to 8000 for the main stream and 50 to
// 2000 for the sub stream. The interval ends at 200. These boxes take digits only, so "+600" is
// refused although 600 is in range. Each stream and field has its own message.
TEST(CMediaCode, SaveRefusals) {
  struct Case {
    int id;
    const wchar_t* text;
    const char* key;  // null: passes
  } cases[] = {
      {D::kMain.iframe, L"0", "IDS_STR_ZH_CN_MSG_TIPS25"},     {D::kMain.iframe, L"201", "IDS_STR_ZH_CN_MSG_TIPS25"},
      {D::kMain.iframe, L"", "IDS_STR_ZH_CN_MSG_TIPS25"},      {D::kMain.iframe, L"200", nullptr},
      {D::kMain.bit_rate, L"499", "IDS_STR_ZH_CN_MSG_TIPS26"}, {D::kMain.bit_rate, L"8001", "IDS_STR_ZH_CN_MSG_TIPS26"},
      {D::kMain.bit_rate, L"+600", "IDS_STR_ZH_CN_MSG_TIPS26"}, {D::kMain.bit_rate, L"8000", nullptr},
      {D::kSub.iframe, L"abc", "IDS_STR_ZH_CN_MSG_TIPS28"},    {D::kSub.bit_rate, L"2001", "IDS_STR_ZH_CN_MSG_TIPS29"},
      {D::kSub.bit_rate, L"50", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::wstring(c.text));
    std::vector<std::wstring> shown;
    zq::ui::DialogHooks hooks;
    hooks.message_box = [&](const std::wstring& text, const std::wstring&, UINT type) {
      shown.push_back(text);
      // Yes goes only to the confirmation question; a refusal has just an OK button. This lets one
      // hook serve both kinds of rows.
      return type == zq::ui::MB_YESNO ? zq::ui::IDYES : zq::ui::IDOK;
    };
    zq::ui::SetDialogHooks(hooks);
    Opened<D> d;
    d.Type(c.id, c.text);
    d.dlg.OnOK();
    // One box in either case: a refusal stops before the question, and an accepted entry shows the
    // question alone.
    ASSERT_EQ(shown.size(), 1u);
    if (c.key) {
      EXPECT_EQ(shown[0], Lang(c.key));
      EXPECT_EQ(d.dlg.m_bCancel, 1);
      EXPECT_TRUE(d.dlg.m_strXml.empty());
    } else {
      EXPECT_EQ(d.dlg.m_bCancel, 0);
    }
    // The hook refers to this row's own list, so it is taken out before the list is destroyed.
    zq::ui::SetDialogHooks({});
  }
  // A 5MP main stream replaces the refused sub values instead.
  zq::ui::DialogHooks yes;
  yes.message_box = [](const std::wstring&, const std::wstring&, UINT) { return zq::ui::IDYES; };
  zq::ui::SetDialogHooks(yes);
  Opened<D> five;
  five.Select(D::kMain.resolution, 2);
  five.Type(D::kSub.bit_rate, L"2001");
  five.Type(D::kSub.iframe, L"0");
  five.dlg.OnOK();
  EXPECT_EQ(five.dlg.m_bCancel, 0);
  // The sub stream gets 50, the lower limit of its range, in place of 2001. The boxes are
  // rewritten too, so the user sees the values that were sent.
  EXPECT_EQ(five.host.GetItemText(D::kSub.bit_rate), L"50");
  EXPECT_EQ(five.host.GetItemText(D::kSub.iframe), L"100");
  EXPECT_NE(five.dlg.m_strXml.find(L"Stream=\"2\" Resolution=\"640X360\" EncodeFormat=\"H265\" BitRateControl=\"VBR\" "
                                   L"Initquant=\"100\" BitRate=\"50\""),
            std::wstring::npos);
  zq::ui::SetDialogHooks({});
}

// Holds one item for each case of the parser: a full rule, a start without an hour, a rule without
// daylight saving, an element of another name, an empty item and a label without a zone. The
// element of another name and the empty item are skipped, which leaves four rules.
constexpr char kRules[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<timezones>\n"
    "<item value=\"EST5EDT,M3.2.0/2,M11.1.0/2\">GMT-05:00(New York)</item>\n"
    "<item value=\"CET-1CEST,M3.5.0,M10.5.0/3\">GMT+01:00(Berlin)</item>\n"
    "<item value=\"IST-5:30\">GMT+05:30(Kolkata)</item>\n"
    "<other value=\"x\">GMT+02:00(skipped)</other>\n"
    "<item value=\"\"></item>\n"
    "<item value=\"XYZ,M4.1.0\">no zone here</item>\n"
    "</timezones>\n";

TEST(TimeZones, RulesFileItems) {
  std::vector<ZoneRule> rules = ParseZoneRules(kRules);
  ASSERT_EQ(rules.size(), 4u);
  // Zones are minutes from GMT plus 720, which keeps them from going below 0 down to GMT-12: 720 -
  // 5 * 60 = 420 for New York and 720 + 330 = 1050 for Kolkata. The number is read from the label,
  // because the sign in the rule text runs the other way, as in EST5.
  EXPECT_EQ(rules[0].zone, 420);
  // The four bytes are month, week, weekday and hour, so "M3.2.0/2" reads as 3, 2, 0, 2.
  const uint8_t start[4] = {3, 2, 0, 2}, end[4] = {11, 1, 0, 2};
  EXPECT_EQ(std::vector<uint8_t>(rules[0].start, rules[0].start + 4), std::vector<uint8_t>(start, start + 4));
  EXPECT_EQ(std::vector<uint8_t>(rules[0].end, rules[0].end + 4), std::vector<uint8_t>(end, end + 4));
  EXPECT_EQ(rules[1].zone, 780);
  EXPECT_EQ(rules[1].start[3], 0);  // "M3.5.0" without an hour
  EXPECT_EQ(rules[1].end[3], 3);
  EXPECT_EQ(rules[2].zone, 1050);
  // Month 0 marks a rule without daylight saving, since real months start at 1.
  EXPECT_EQ(rules[2].start[0], 0);  // no ",M" parts
  // A label that gives no zone keeps its item in the result but with -1, so it cannot match a zone
  // from the table.
  EXPECT_EQ(rules[3].zone, -1);
  // Broken or empty text gives an empty list, not an error and not a partial result.
  EXPECT_TRUE(ParseZoneRules("<broken").empty());
  EXPECT_TRUE(ParseZoneRules("").empty());
  EXPECT_EQ(ZoneOfLabel("GMT(London)"), 720);
  EXPECT_EQ(ZoneOfLabel("GMT-12(x)"), 0);
  // The list selection is a row index, so both language tables must have the same zone in the same
  // row; otherwise the zone sent would depend on the interface language.
  for (int i = 0; i < 34; ++i) EXPECT_EQ(TimeZoneTable[i].value, TimeZoneTableZh[i].value);
  // The entry after the 34 zones holds -1 and marks the end of the table.
  EXPECT_EQ(TimeZoneTable[34].value, -1);
}

// Opens the time dialog with a given set of rules, which its constructor takes besides the host.
// The default is an empty set, so tests that do not deal with daylight saving need no rules file.
struct TimeDialog {
  explicit TimeDialog(std::vector<ZoneRule> rules = {}) : host(CSYSTimeSet::kTemplate.controls), dlg(host, rules) {
    dlg.OnInitDialog();
  }
  // Must stay declared before dlg: members are constructed in this order, and dlg is given the
  // host in its constructor.
  zq::ui::MemoryHost host;
  CSYSTimeSet dlg;
};

TEST(CSYSTimeSet, GoldenTimeConfigAndModeRows) {
  TimeDialog t;
  EXPECT_FALSE(t.host.IsItemVisible(CSYSTimeSet::IDC_EDIT_SERVER));  // manual mode: NTP rows hidden
  EXPECT_TRUE(t.host.IsItemVisible(CSYSTimeSet::IDC_LOCAL_TIME));
  EXPECT_FALSE(t.host.IsItemEnabled(CSYSTimeSet::IDC_LIST_START_MONTH));
  t.host.CbSetCurSel(CSYSTimeSet::IDC_LIST_MODE, 0);
  // The handler for the selection swaps the rows, so it runs before visibility is checked.
  t.dlg.OnCommand(CSYSTimeSet::IDC_LIST_MODE, zq::ui::CBN_SELCHANGE);
  EXPECT_TRUE(t.host.IsItemVisible(CSYSTimeSet::IDC_EDIT_SERVER));
  EXPECT_FALSE(t.host.IsItemVisible(CSYSTimeSet::IDC_LOCAL_TIME));
  // The blanks around the address are removed before it is checked and written.
  t.host.SetItemText(CSYSTimeSet::IDC_EDIT_SERVER, L"  10.1.2.3 ");
  t.dlg.OnOK();
  EXPECT_EQ(t.dlg.m_bCancel, 0);
  // TimeZone 1200 is 720 + 480, the start zone GMT+08:00. The SummerTime element is written with
  // its start and end even when it is disabled.
  EXPECT_EQ(t.dlg.m_strXml,
            L"<TimeConfig TimeMode=\"NTP\" TimeZone=\"1200\">\n"
            L"\t<NTPConfig ServerIP=\"10.1.2.3\" ServerPort=\"123\" RefreshInterval=\"60\" />\n"
            L"\t<SummerTime enable=\"0\" auto=\"0\" offset=\"30\">\n"
            L"\t\t<start month=\"1\" week=\"1\" weekday=\"0\" hour=\"0\" />\n"
            L"\t\t<end month=\"1\" week=\"1\" weekday=\"0\" hour=\"0\" />\n"
            L"\t</SummerTime>\n"
            L"</TimeConfig>\n");
}

TEST(CSYSTimeSet, ValidationTable) {
  struct Case {
    const wchar_t* port;
    const wchar_t* interval;
    const wchar_t* server;
    const char* key;  // null: accepted
  } cases[] = {
      {L"0", L"60", L"pool.ntp.org", "IDS_STR_ZH_CN_MSG_TIPS126"},
      {L"65536", L"60", L"pool.ntp.org", "IDS_STR_ZH_CN_MSG_TIPS126"},
      {L"", L"60", L"pool.ntp.org", "IDS_STR_ZH_CN_MSG_TIPS126"},
      {L"+12", L"60", L"pool.ntp.org", "IDS_STR_ZH_CN_MSG_TIPS126"},
      {L"65535", L"59", L"pool.ntp.org", "IDS_STR_ZH_CN_MSG_TIPS127"},
      {L"1", L"1000000", L"pool.ntp.org", "IDS_STR_ZH_CN_MSG_TIPS127"},
      {L"1", L"999999", L"255.255.0.0", "IDS_STR_ZH_CN_MSG_TIPS128"},
      {L"1", L"60", L"bad host!", "IDS_STR_ZH_CN_MSG_TIPS128"},
      {L"1", L"60", L"", "IDS_STR_ZH_CN_MSG_TIPS128"},
      {L"123", L"60", L"time.example.org", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::wstring(c.port) + L"/" + c.interval + L"/" + c.server);
    CapturedMessages messages;
    // The dialog opens in manual mode, where these fields are hidden, and the save checks them all
    // the same.
    TimeDialog t;
    t.host.SetItemText(CSYSTimeSet::IDC_EDIT_PORT, c.port);
    t.host.SetItemText(CSYSTimeSet::IDC_EDIT_INTERVAL, c.interval);
    t.host.SetItemText(CSYSTimeSet::IDC_EDIT_SERVER, c.server);
    t.dlg.OnOK();
    if (c.key) {
      ASSERT_EQ(messages.texts.size(), 1u);
      EXPECT_EQ(messages.texts[0], Lang(c.key));
      EXPECT_EQ(t.dlg.m_bCancel, 1);
      // Nothing is built until all three fields have passed.
      EXPECT_TRUE(t.dlg.m_strXml.empty());
    } else {
      EXPECT_TRUE(messages.texts.empty());
      EXPECT_EQ(t.dlg.m_bCancel, 0);
      EXPECT_NE(t.dlg.m_strXml.find(L"TimeMode=\"MANUAL\""), std::wstring::npos);  // still sent in manual mode
    }
  }
}

TEST(CSYSTimeSet, ZoneChoiceFillsTheDaylightSavingLists) {
  TimeDialog t(ParseZoneRules(kRules));
  t.host.SetItemCheck(CSYSTimeSet::IDC_CHECK_SUMMER, 1);
  // The check box opens the daylight-saving lists for month, week, weekday and hour, but the
  // minute list stays closed: the document has no attribute for it.
  t.dlg.OnCommand(CSYSTimeSet::IDC_CHECK_SUMMER, zq::ui::BN_CLICKED);
  EXPECT_TRUE(t.host.IsItemEnabled(CSYSTimeSet::IDC_LIST_START_MONTH));
  EXPECT_FALSE(t.host.IsItemEnabled(CSYSTimeSet::IDC_LIST_START_MINUTE));
  t.host.CbSetCurSel(CSYSTimeSet::IDC_LIST_ZONE, 7);  // GMT-05:00
  // Row 7 has the zone value 420. The handler looks for the rule with the same value, here New
  // York, and copies its start and end into the lists.
  t.dlg.OnCommand(CSYSTimeSet::IDC_LIST_ZONE, zq::ui::CBN_SELCHANGE);
  // The offset does not come from the rule. Entry 1 sends 60, and the untouched list sends 30.
  t.host.CbSetCurSel(CSYSTimeSet::IDC_LIST_OFFSET, 1);
  t.dlg.OnOK();
  EXPECT_NE(t.dlg.m_strXml.find(L"TimeZone=\"420\""), std::wstring::npos);
  // "M3.2.0/2" arrives as month 3, week 2, weekday 0, hour 2, and "M11.1.0/2" likewise as the end.
  EXPECT_NE(t.dlg.m_strXml.find(L"<SummerTime enable=\"1\" auto=\"0\" offset=\"60\">\n"
                                L"\t\t<start month=\"3\" week=\"2\" weekday=\"0\" hour=\"2\" />\n"
                                L"\t\t<end month=\"11\" week=\"1\" weekday=\"0\" hour=\"2\" />"),
            std::wstring::npos)
      << t.dlg.m_strXml;
}

// The rules file that ships beside the program, made from the system's time-zone database.
TEST(CSYSTimeSet, ShippedRulesFillDaylightSavingOnlyForZonesThatKeepIt) {
  struct Case {
    int row;
    const wchar_t* lists;  // the start and end elements the save sends
  } cases[] = {
      {15,
       L"<start month=\"3\" week=\"5\" weekday=\"0\" hour=\"2\" />\n"  // GMT+01:00
       L"\t\t<end month=\"10\" week=\"5\" weekday=\"0\" hour=\"3\" />"},
      {30,
       L"<start month=\"10\" week=\"1\" weekday=\"0\" hour=\"2\" />\n"  // GMT+10:00, southern
       L"\t\t<end month=\"4\" week=\"1\" weekday=\"0\" hour=\"3\" />"},
      {7,
       L"<start month=\"3\" week=\"2\" weekday=\"0\" hour=\"2\" />\n"  // GMT-05:00
       L"\t\t<end month=\"11\" week=\"1\" weekday=\"0\" hour=\"2\" />"},
      {27,
       L"<start month=\"1\" week=\"1\" weekday=\"0\" hour=\"0\" />\n"  // GMT+08:00: none, lists stay
       L"\t\t<end month=\"1\" week=\"1\" weekday=\"0\" hour=\"0\" />"},
  };
  // An absent rules file would give an empty list, and the loop over all rules further down would
  // then pass without checking anything.
  ASSERT_FALSE(LoadZoneRules().empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    // A new dialog for each row, so lists filled for one zone cannot pass for the result of the
    // next.
    TimeDialog t(LoadZoneRules());
    t.host.CbSetCurSel(CSYSTimeSet::IDC_LIST_ZONE, c.row);
    t.dlg.OnCommand(CSYSTimeSet::IDC_LIST_ZONE, zq::ui::CBN_SELCHANGE);
    // The daylight-saving box is left unchecked; the start and end are written anyway, so the
    // filled lists can be read from the document.
    t.dlg.OnOK();
    EXPECT_NE(t.dlg.m_strXml.find(c.lists), std::wstring::npos) << t.dlg.m_strXml;
  }
  // Every item carries a zone of the table and both transitions.
  for (const ZoneRule& r : LoadZoneRules()) {
    SCOPED_TRACE(r.label + " " + r.rule);
    bool in_table = false;
    // Only the 34 real rows are searched. Including the end row would let a rule with the zone -1
    // count as found.
    for (int i = 0; i < 34; ++i) in_table = in_table || TimeZoneTable[i].value == r.zone;
    EXPECT_TRUE(in_table);
    // A month of at least 1 shows that the transition was read. A zone without daylight saving
    // therefore has no item in this file, which is why GMT+08:00 finds no rule and leaves its
    // lists alone.
    EXPECT_GE(r.start[0], 1);
    EXPECT_GE(r.end[0], 1);
  }
}

}  // namespace
}  // namespace tollan
