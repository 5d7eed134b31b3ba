#include "tollan/dialogs/dialog_set_p2p.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/codepage.h"
#include "platform/process.h"
#include "tollan/base/utils.h"
#include "tollan/settings/language.h"

namespace tollan {
namespace {

using zq::ui::BS_DEFPUSHBUTTON;
using zq::ui::ES_AUTOHSCROLL;
using zq::ui::ES_PASSWORD;
using zq::ui::Kind;
using zq::ui::WS_BORDER;
using zq::ui::WS_VISIBLE;
using D = CDialogSetP2P;

const zq::ui::ControlSpec kControls[] = {
    {2001, Kind::Static, {20, 24, 100, 22}, WS_VISIBLE, L"IP地址"},
    {D::IDC_IPADDRESS, Kind::Edit, {130, 20, 250, 26}, WS_VISIBLE | WS_BORDER},
    {2002, Kind::Static, {20, 64, 100, 22}, WS_VISIBLE, L"P2P ID"},
    {D::IDC_EDIT_P2PID, Kind::Edit, {130, 60, 250, 26}, WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL},
    {2003, Kind::Static, {20, 104, 100, 22}, WS_VISIBLE, L"用户名"},
    {D::IDC_EDIT_USER, Kind::Edit, {130, 100, 250, 26}, WS_VISIBLE | WS_BORDER, L"admin"},
    {2004, Kind::Static, {20, 144, 100, 22}, WS_VISIBLE, L"密码"},
    {D::IDC_EDIT_PASSWORD, Kind::Edit, {130, 140, 250, 26}, WS_VISIBLE | WS_BORDER | ES_PASSWORD},
    {zq::ui::IDOK, Kind::Button, {180, 196, 95, 28}, WS_VISIBLE | BS_DEFPUSHBUTTON, L"确定"},
    {zq::ui::IDCANCEL, Kind::Button, {285, 196, 95, 28}, WS_VISIBLE, L"取消"},
};

std::string PercentEncode(const std::string& bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out += {'%', kHex[c >> 4], kHex[c & 15]};
    }
  }
  return out;
}

}  // namespace

const zq::ui::DialogSpec CDialogSetP2P::kTemplate{IDD, L"修改P2Pid", 400, 240, kControls};

CDialogSetP2P::CDialogSetP2P(zq::ui::ControlHost& host)
    : CSettingDialog(host, kTemplate), m_fnOpen([](const std::string& url) { return zq::OpenWithDesktop(url); }) {}

std::string CDialogSetP2P::AddressText() const {
  std::string text(m_szIp, strnlen(m_szIp, sizeof(m_szIp)));
  int parts[4] = {0, 0, 0, 0};
  size_t start = 0;
  for (int i = 0; i < 4 && start <= text.size(); ++i) {
    size_t dot = text.find('.', start);
    parts[i] = std::atoi(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start).c_str());
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  char out[64];
  std::snprintf(out, sizeof(out), "%d.%d.%d.%d", parts[0], parts[1], parts[2], parts[3]);
  return out;
}

// The identifier goes in as UTF-8, percent-encoded: "&", "#" or a blank typed into it cannot change
// the address, no character is lost to the code page, and a browser sends a query as UTF-8 anyway.
std::string CDialogSetP2P::PageUrl(const std::string& address, const std::wstring& identifier) {
  return "http://" + address + "/vb.htm?p2puid=" + PercentEncode(zq::WideToUtf8(identifier));
}

// The template's fixed Chinese texts give way to the interface language's, as in every other dialog.
void CDialogSetP2P::OnInitDialog() {
  SetCaption(LangText("MENU_SET_P2PID"_key));
  SetLangTexts({{2001, "P2P_DLG_ADDRESS"_key},
                {2003, "IDS_STR_ZH_CN_USERNAME"_key},
                {2004, "PASSWORD"_key},
                {zq::ui::IDOK, "OK"_key},
                {zq::ui::IDCANCEL, "CANCEL"_key}});
  SetControlText(IDC_IPADDRESS, zq::AnsiToWide(AddressText()));
}

void CDialogSetP2P::OnOK() {
  std::string address = AddressText();
  // An octet past 255 makes no address: the browser would look the text up as a host name.
  if (!IsValidIPv4(zq::AnsiToWide(address))) {
    ShowMessage(LangText("IDS_STR_P2P_INVALID_IP"_key) + L": " + zq::AnsiToWide(address));
    return;
  }
  std::string url = PageUrl(address, m_host.GetItemText(IDC_EDIT_P2PID));
  // Cut to the length limit, the address would set a cut identifier: refuse it instead.
  if (url.size() > kMaxUrlChars) {
    ShowMessage(LangText("IDS_STR_P2P_ID_TOO_LONG"_key));
    return;
  }
  m_fnOpen(url);  // the result is not reported, as before
  Accept();
}

}  // namespace tollan
