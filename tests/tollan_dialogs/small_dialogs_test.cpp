// The five small setting dialogs: start values, what OK leaves in the members,
// and the entries each refuses (with its message, m_bCancel left at 1).
#include <gtest/gtest.h>

#include "dialog_fixture.h"
#include "tollan/dialogs/account_dialogs.h"
#include "tollan/dialogs/dialog_set_p2p.h"
#include "tollan/dialogs/dialog_title_setting.h"
#include "tollan/dialogs/dlg_qoxa_setting.h"

namespace tollan {
namespace {

using dialog_test::CapturedMessages;
using dialog_test::Lang;
using dialog_test::Opened;

// Opening a dialog without OnOK is the same to a caller as cancelling it. m_bCancel has to read 1
// here, because OnOK clears it only after it has accepted the entries.
TEST(SettingDialogContract, NothingIsAcceptedUntilOk) {
  Opened<CDialogTitleSetting> title;
  Opened<CDlgQoxaSetting> qoxa;
  Opened<CDialogPwd> pwd;
  Opened<CDialogDefaultUser> user;
  EXPECT_EQ(title.dlg.m_bCancel, 1);
  EXPECT_EQ(qoxa.dlg.m_bCancel, 1);
  EXPECT_EQ(pwd.dlg.m_bCancel, 1);
  EXPECT_EQ(user.dlg.m_bCancel, 1);
  // The document string is empty until a save fills it.
  EXPECT_TRUE(title.dlg.m_strXml.empty());
}

// Both bounds are inclusive: 11 and 65535 pass at their own maximum. Blanks around the number and
// one leading sign are accepted, while a lone sign, trailing letters or empty text are not.
// L"1234567890" lies below its maximum of 2000000000 and is still refused, so the bounds are not
// the only limit.
TEST(ReadDialogInt, AcceptsOnlyWholeNumbersInRange) {
  struct Case {
    const wchar_t* text;
    int min, max;
    // An optional keeps a valid 0 or -1 apart from text that is no number, so no value in the
    // range has to serve as an error code.
    std::optional<int> want;
  } cases[] = {
      {L"11", 0, 11, 11}, {L"12", 0, 11, std::nullopt}, {L" -1 ", -1, 5, -1}, {L"abc", 0, 9, std::nullopt},
      {L"", 0, 9, std::nullopt}, {L"7x", 0, 9, std::nullopt}, {L"+3", 0, 9, 3}, {L"1234567890", 0, 2000000000, std::nullopt},
      {L"70000", 1, 65535, std::nullopt}, {L"65535", 1, 65535, 65535}, {L"-", 0, 9, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadDialogInt(c.text, c.min, c.max), c.want) << std::wstring(c.text).size();
}

// Nothing is typed or selected before OnOK, so the expected members are the values OnInitDialog
// put into the controls, read back through the save.
TEST(CDialogTitleSetting, UntouchedOkGivesTheShownDefaults) {
  Opened<CDialogTitleSetting> d;
  EXPECT_EQ(d.host.CbGetCount(CDialogTitleSetting::IDC_COMBO_POSITION), 12);
  d.dlg.OnOK();
  EXPECT_EQ(d.dlg.m_bCancel, 0);
  EXPECT_EQ(d.dlg.m_bEnable, 1);
  EXPECT_EQ(d.dlg.m_nPosition, 0);
  EXPECT_EQ(d.dlg.m_nTransparency, 3);
  EXPECT_EQ(d.dlg.m_nStyle, 3);
  EXPECT_EQ(d.dlg.m_nFontSize, 0);
  EXPECT_EQ(d.dlg.m_nWeek, 1);
  EXPECT_EQ(d.dlg.m_bAddIp, 1);
  EXPECT_EQ(d.dlg.m_bAddModel, 1);
  EXPECT_EQ(d.dlg.m_bAddSerial, 0);
  EXPECT_EQ(d.dlg.m_strTitle, L"IPCAMERA");
}

TEST(CDialogTitleSetting, PositionsCarryTheirNibblesAndNoSelectionGives0x1100) {
  // The array index is the list entry. Each code has four hex digits of 0 or 1, and their order
  // follows no counting pattern, so inserting or moving a list entry changes the code sent for
  // those after it.
  const int want[] = {0, 0x1010, 0x0101, 0x1111, 0x0011, 0x0110, 0x1001, 0x1100, 0x0001, 0x0100, 0x1011, 0x1110};
  for (int i = 0; i < 12; ++i) {
    // A new dialog for each entry keeps one save's members from hiding a value the next save
    // failed to write.
    Opened<CDialogTitleSetting> d;
    d.host.CbSetCurSel(CDialogTitleSetting::IDC_COMBO_POSITION, i);
    d.dlg.OnOK();
    EXPECT_EQ(d.dlg.m_nPosition, want[i]) << i;
  }
  Opened<CDialogTitleSetting> none;
  // Index -1 clears the selection. The save then falls back to 0x1100, the same code as entry 7,
  // so the member alone does not tell these two cases apart.
  none.host.CbSetCurSel(CDialogTitleSetting::IDC_COMBO_POSITION, -1);
  none.dlg.OnOK();
  EXPECT_EQ(none.dlg.m_nPosition, 0x1100);
}

TEST(CDialogTitleSetting, OverLongTitleIsRefused) {
  CapturedMessages messages;
  Opened<CDialogTitleSetting> d;
  // Each L'x' takes one byte, so this is the shortest title that exceeds the limit.
  d.Type(CDialogTitleSetting::IDC_EDIT_TITLE, std::wstring(kTitleBytes + 1, L'x'));
  d.dlg.OnOK();
  EXPECT_EQ(d.dlg.m_bCancel, 1);
  // This stops the test before texts[0] is read from an empty list.
  ASSERT_EQ(messages.texts.size(), 1u);
  // The refusal names the field and its limit in the interface language.
  std::wstring limit = Lang("IDS_STR_TEXT_TOO_LONG");
  // The language text must contain %d. Without it find returns npos, and replace throws
  // std::out_of_range instead of giving a readable mismatch.
  limit.replace(limit.find(L"%d"), 2, std::to_wstring(kTitleBytes));
  EXPECT_EQ(messages.texts[0], Lang("TEXT9") + L": " + limit);
  // Chinese characters count with their two ANSI bytes.
  Opened<CDialogTitleSetting> wide;
  // Half the limit plus one two-byte characters come to at least kTitleBytes + 1 bytes. With a
  // limit of 10, for example, 6 characters make 12 bytes, so counting characters instead of bytes
  // would let this title through.
  wide.Type(CDialogTitleSetting::IDC_EDIT_TITLE, std::wstring(kTitleBytes / 2 + 1, L'中'));
  wide.dlg.OnOK();
  EXPECT_EQ(wide.dlg.m_bCancel, 1);
}

// The server name is required only while the box is checked, but the port is checked either way:
// the unchecked row with an empty port is refused and the unchecked row with port 1 passes. The
// first row has a valid port, so only the empty server can cause its message.
TEST(CDlgQoxaSetting, ValidationTable) {
  struct Case {
    bool enable;
    const wchar_t* server;
    const wchar_t* port;
    const char* message_key;  // null: accepted
    // Compared only in accepted rows; the 0 in refused rows is a filler.
    int port_value;
  } cases[] = {
      {true, L"", L"10001", "MSGTIP47", 0},
      {true, L"srv.example", L"0", "MSGTIP48", 0},
      {false, L"", L"", "MSGTIP48", 0},
      {true, L"srv.example", L"abc", "MSGTIP48", 0},
      {true, L"srv.example", L"70000", "MSGTIP48", 0},  // refused, never taken modulo 65536
      {true, L"srv.example", L"65535", nullptr, 65535},
      {false, L"", L"1", nullptr, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::wstring(c.port));
    // One capture per row, so the expected count of one message is not disturbed by earlier rows.
    CapturedMessages messages;
    Opened<CDlgQoxaSetting> d;
    d.Check(CDlgQoxaSetting::IDC_CHECK_ENABLE, c.enable);
    d.Type(CDlgQoxaSetting::IDC_EDIT_SERVER, c.server);
    d.Type(CDlgQoxaSetting::IDC_EDIT_PORT, c.port);
    d.dlg.OnOK();
    if (c.message_key) {
      EXPECT_EQ(d.dlg.m_bCancel, 1);
      ASSERT_EQ(messages.texts.size(), 1u);
      EXPECT_EQ(messages.texts[0], Lang(c.message_key));
    } else {
      EXPECT_EQ(d.dlg.m_bCancel, 0);
      // Accepting must be silent as well, so a box shown on a successful save fails the row.
      EXPECT_TRUE(messages.texts.empty());
      EXPECT_EQ(d.dlg.m_nPort, c.port_value);
    }
  }
}

TEST(CDlgQoxaSetting, EnableSwitchesTheFieldsAndOkReadsThem) {
  Opened<CDlgQoxaSetting> d;
  // The default port is filled in even while the feature is off, which lets an untouched dialog
  // pass the port check.
  EXPECT_EQ(d.host.GetItemText(CDlgQoxaSetting::IDC_EDIT_PORT), L"10001");
  EXPECT_FALSE(d.host.IsItemEnabled(CDlgQoxaSetting::IDC_EDIT_SERVER));
  d.Check(CDlgQoxaSetting::IDC_CHECK_ENABLE, true);
  // The handler for the click switches the fields, so the command is passed on before their state
  // is checked.
  d.dlg.OnCommand(CDlgQoxaSetting::IDC_CHECK_ENABLE, zq::ui::BN_CLICKED);
  EXPECT_TRUE(d.host.IsItemEnabled(CDlgQoxaSetting::IDC_EDIT_SERVER));
  EXPECT_TRUE(d.host.IsItemEnabled(CDlgQoxaSetting::IDC_CHECK_INC_USER));
  // The style is a bit mask; only the password bit matters, whatever else the edit carries.
  EXPECT_NE(d.host.GetItemStyle(CDlgQoxaSetting::IDC_EDIT_PASSWORD) & zq::ui::ES_PASSWORD, 0u);
  // The ampersand, comma and quote in these three entries would be altered by any escaping or
  // splitting. The members must hold the raw text, so whoever builds a document or list from them
  // has to do the escaping.
  d.Type(CDlgQoxaSetting::IDC_EDIT_SERVER, L"a&b");
  d.Type(CDlgQoxaSetting::IDC_EDIT_ACCOUNT, L"100,x");
  d.Type(CDlgQoxaSetting::IDC_EDIT_PASSWORD, L"p\"w");
  d.Check(CDlgQoxaSetting::IDC_CHECK_PLAY_TONE, true);
  d.dlg.OnOK();
  ASSERT_EQ(d.dlg.m_bCancel, 0);
  EXPECT_EQ(d.dlg.m_bEnable, 1);
  EXPECT_EQ(d.dlg.m_strServer, L"a&b");
  EXPECT_EQ(d.dlg.m_strUser, L"100,x");
  EXPECT_EQ(d.dlg.m_strPassword2, L"p\"w");
  EXPECT_EQ(d.dlg.m_bPlayTone, 1);
  // The box was never touched, so this shows that it starts checked.
  EXPECT_EQ(d.dlg.m_bIncUser, 1);
}

TEST(AccountDialogs, PasswordsAreMaskedAndOverLongOnesRefused) {
  CapturedMessages messages;
  Opened<CDialogPwd> pwd;
  EXPECT_NE(pwd.host.GetItemStyle(CDialogPwd::IDC_EDIT_PASSWORD) & zq::ui::ES_PASSWORD, 0u);
  EXPECT_NE(pwd.host.GetItemStyle(CDialogPwd::IDC_EDIT_CONFIRM) & zq::ui::ES_PASSWORD, 0u);
  EXPECT_TRUE(pwd.host.GetItemText(CDialogPwd::IDC_EDIT_PASSWORD).empty());
  pwd.Type(CDialogPwd::IDC_EDIT_PASSWORD, std::wstring(kAccountFieldBytes + 1, L'a'));
  pwd.dlg.OnOK();
  EXPECT_EQ(pwd.dlg.m_bCancel, 1);
  // Only the count is checked, so the wording of this refusal is not fixed by the test.
  EXPECT_EQ(messages.texts.size(), 1u);
  // The dialog does not compare the two texts; the batch command does.
  pwd.Type(CDialogPwd::IDC_EDIT_PASSWORD, L"one");
  pwd.Type(CDialogPwd::IDC_EDIT_CONFIRM, L"two");
  // This is the same dialog that was just refused. A refusal must leave it usable, so that
  // corrected text can be saved and m_bCancel cleared.
  pwd.dlg.OnOK();
  EXPECT_EQ(pwd.dlg.m_bCancel, 0);
  EXPECT_EQ(pwd.dlg.m_strPassword, L"one");
  EXPECT_EQ(pwd.dlg.m_strConfirm, L"two");

  // Built by hand instead of through Opened, because the members must be set before OnInitDialog
  // copies them into the controls.
  zq::ui::MemoryHost host(CDialogDefaultUser::kTemplate.controls);
  CDialogDefaultUser user(host);
  user.m_strUserName = L"op";
  user.m_strPassword = L"secret";
  user.OnInitDialog();
  EXPECT_EQ(host.GetItemText(CDialogDefaultUser::IDC_EDIT_USER), L"op");
  EXPECT_NE(host.GetItemStyle(CDialogDefaultUser::IDC_EDIT_PASSWORD) & zq::ui::ES_PASSWORD, 0u);
  host.SetItemText(CDialogDefaultUser::IDC_EDIT_USER, L"");
  user.OnOK();
  EXPECT_EQ(user.m_bCancel, 0);
  EXPECT_EQ(user.m_strUserName, L"");  // the opener ignores an empty name
  // The password box was left alone, so the text put in at the start comes back unchanged through
  // the save.
  EXPECT_EQ(user.m_strPassword, L"secret");
}

TEST(CDialogSetP2P, AddressIsRebuiltCheckedAndTheIdentifierEncoded) {
  struct Case {
    const char* ip;
    const wchar_t* id;
    const char* url;                     // null: refused, nothing opened
    // The default lets accepted rows leave this field out.
    const wchar_t* shown_address = L"";  // the address the refusal names
  } cases[] = {
      {"10.0.0.5", L"ABC-123", "http://10.0.0.5/vb.htm?p2puid=ABC-123"},
      {"010.0.0.5", L"a b&c=d", "http://10.0.0.5/vb.htm?p2puid=a%20b%26c%3Dd"},
      {"10.0.5", L"X", "http://10.0.5.0/vb.htm?p2puid=X"},  // a missing part reads as 0
      {"10.0.0.300", L"X", nullptr, L"10.0.0.300"},
      {"evil.example/x?", L"X", nullptr, L"0.0.0.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ip);
    CapturedMessages messages;
    zq::ui::MemoryHost host(CDialogSetP2P::kTemplate.controls);
    CDialogSetP2P dlg(host);
    std::vector<std::string> opened;
    dlg.m_fnOpen = [&](const std::string& url) {
      opened.push_back(url);
      return true;
    };
    std::snprintf(dlg.m_szIp, sizeof(dlg.m_szIp), "%s", c.ip);
    dlg.OnInitDialog();
    host.SetItemText(CDialogSetP2P::IDC_EDIT_P2PID, c.id);
    dlg.OnOK();
    if (c.url != nullptr) {
      ASSERT_EQ(opened.size(), 1u);
      EXPECT_EQ(opened[0], c.url);
      EXPECT_EQ(dlg.m_bCancel, 0);
    } else {
      EXPECT_TRUE(opened.empty());
      ASSERT_EQ(messages.texts.size(), 1u);
      // The part 300 appears as typed, neither clamped nor wrapped, so the user sees which number
      // was refused.
      EXPECT_EQ(messages.texts[0], Lang("IDS_STR_P2P_INVALID_IP") + L": " + c.shown_address);
    }
  }
  zq::ui::MemoryHost host(CDialogSetP2P::kTemplate.controls);
  CDialogSetP2P dlg(host);
  int opened = 0;
  // Counts the calls and reports success each time, since the count is above 0 after the
  // increment.
  dlg.m_fnOpen = [&](const std::string&) { return ++opened > 0; };
  std::snprintf(dlg.m_szIp, sizeof(dlg.m_szIp), "10.0.0.5");
  dlg.OnInitDialog();
  CapturedMessages messages;
  // The address is valid here, so only the length of the identifier can stop the save. It has a
  // message of its own and must be refused before anything is opened.
  host.SetItemText(CDialogSetP2P::IDC_EDIT_P2PID, std::wstring(300, L'x'));
  dlg.OnOK();
  EXPECT_EQ(opened, 0);
  ASSERT_EQ(messages.texts.size(), 1u);
  EXPECT_EQ(messages.texts[0], Lang("IDS_STR_P2P_ID_TOO_LONG"));
}

}  // namespace
}  // namespace tollan
