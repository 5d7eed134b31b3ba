/*
 * Lays out and runs two small dialogs that take account data. Each has a control table without
 * texts, which OnInitDialog completes with the interface language's texts and the edit limits.
 * OnOK reads both edits and calls Accept only when both lengths pass; the opener finds the result
 * in the public members.
 */
#include "tollan/dialogs/account_dialogs.h"
#include "tollan/settings/lang_key.h"

namespace tollan {
namespace {

using zq::ui::BS_DEFPUSHBUTTON;
using zq::ui::ES_AUTOHSCROLL;
using zq::ui::ES_PASSWORD;
using zq::ui::Kind;
using zq::ui::WS_BORDER;
using zq::ui::WS_VISIBLE;

// Password edits are masked: a password is not for whoever looks at the screen.
const zq::ui::ControlSpec kDefaultUserControls[] = {
    {CDialogDefaultUser::IDC_LABEL_USER, Kind::Static, {20, 24, 110, 22}, WS_VISIBLE},
    {CDialogDefaultUser::IDC_EDIT_USER, Kind::Edit, {140, 20, 200, 26}, WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL},
    {CDialogDefaultUser::IDC_LABEL_PASSWORD, Kind::Static, {20, 60, 110, 22}, WS_VISIBLE},
    {CDialogDefaultUser::IDC_EDIT_PASSWORD, Kind::Edit, {140, 56, 200, 26},
     WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL | ES_PASSWORD},
    {zq::ui::IDOK, Kind::Button, {140, 100, 95, 28}, WS_VISIBLE | BS_DEFPUSHBUTTON},
    {zq::ui::IDCANCEL, Kind::Button, {245, 100, 95, 28}, WS_VISIBLE},
};

// Same columns as the table above, but both edits are masked, as both take the password.
const zq::ui::ControlSpec kPwdControls[] = {
    {CDialogPwd::IDC_LABEL_PASSWORD, Kind::Static, {20, 24, 110, 22}, WS_VISIBLE},
    {CDialogPwd::IDC_EDIT_PASSWORD, Kind::Edit, {140, 20, 200, 26}, WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL | ES_PASSWORD},
    {CDialogPwd::IDC_LABEL_CONFIRM, Kind::Static, {20, 60, 110, 22}, WS_VISIBLE},
    {CDialogPwd::IDC_EDIT_CONFIRM, Kind::Edit, {140, 56, 200, 26}, WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL | ES_PASSWORD},
    {zq::ui::IDOK, Kind::Button, {140, 104, 95, 28}, WS_VISIBLE | BS_DEFPUSHBUTTON},
    {zq::ui::IDCANCEL, Kind::Button, {245, 104, 95, 28}, WS_VISIBLE},
};

}  // namespace

// The specs point to the tables above. When adding controls, keep them inside the given size: the
// lowest buttons here end at 100 + 28 = 128 of 145.
const zq::ui::DialogSpec CDialogDefaultUser::kTemplate{CDialogDefaultUser::IDD, L"", 360, 145, kDefaultUserControls};
const zq::ui::DialogSpec CDialogPwd::kTemplate{CDialogPwd::IDD, L"", 360, 150, kPwdControls};

void CDialogDefaultUser::OnInitDialog() {
  SetCaption(GetLangText("TEXT14"_key));
  SetLangTexts({{IDC_LABEL_USER, "IDS_STR_ZH_CN_USERNAME"_key},
                {IDC_LABEL_PASSWORD, "PASSWORD"_key},
                {zq::ui::IDOK, "OK"_key},
                {zq::ui::IDCANCEL, "CANCEL"_key}});
  m_host.SetEditLimit(IDC_EDIT_USER, kAccountFieldBytes);
  m_host.SetEditLimit(IDC_EDIT_PASSWORD, kAccountFieldBytes);
  // The members must be set before the dialog starts. Left alone, they show "admin" and an empty
  // password.
  SetControlText(IDC_EDIT_USER, m_strUserName);
  SetControlText(IDC_EDIT_PASSWORD, m_strPassword);
}

// Works on local copies, so a refused length leaves the members as they were. The checks run in
// order and stop at the first failure: a user name that is too long is reported without looking at
// the password.
void CDialogDefaultUser::OnOK() {
  std::wstring user = m_host.GetItemText(IDC_EDIT_USER);
  std::wstring password = m_host.GetItemText(IDC_EDIT_PASSWORD);
  if (!CheckLength(GetLangText("IDS_STR_ZH_CN_USERNAME"_key), user, kAccountFieldBytes) ||
      !CheckLength(GetLangText("PASSWORD"_key), password, kAccountFieldBytes))
    return;
  m_strUserName = user;
  m_strPassword = password;
  Accept();
}

// Unlike the default-user dialog, this one puts no member into its edits: a password already in
// m_strPassword is not shown.
void CDialogPwd::OnInitDialog() {
  SetCaption(GetLangText("TEXT14"_key));
  SetLangTexts({{IDC_LABEL_PASSWORD, "PASSWORD"_key},
                {IDC_LABEL_CONFIRM, "TEXT15"_key},
                {zq::ui::IDOK, "IDS_STR_ZH_CN_ADSL_TIPS4"_key},
                {zq::ui::IDCANCEL, "CANCEL"_key}});
  m_host.SetEditLimit(IDC_EDIT_PASSWORD, kAccountFieldBytes);
  m_host.SetEditLimit(IDC_EDIT_CONFIRM, kAccountFieldBytes);
}

void CDialogPwd::OnOK() {
  // The members are written before the check, so they hold the typed texts even after a refusal;
  // use them only once the dialog was accepted. Two different texts pass here as well.
  m_strPassword = m_host.GetItemText(IDC_EDIT_PASSWORD);
  m_strConfirm = m_host.GetItemText(IDC_EDIT_CONFIRM);
  if (!CheckLength(GetLangText("PASSWORD"_key), m_strPassword, kAccountFieldBytes) ||
      !CheckLength(GetLangText("TEXT15"_key), m_strConfirm, kAccountFieldBytes))
    return;
  Accept();
}

}  // namespace tollan
