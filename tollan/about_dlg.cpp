/*
 * Fills in the about box when it opens; the comma expression registers the templates before the
 * base class receives the dialog id.
 */
#include "tollan/about_dlg.h"

#include "tollan/language.h"
#include "tollan/resource_ids.h"
#include "tollan/tollan_dlg_template.h"

namespace tollan {

constexpr int IDC_STATIC_ABOUT_TITLE = 1081;

CAboutDlg::CAboutDlg(wxWindow* parent) : CXDlg((RegisterMainTemplates(), IDD_ABOUTBOX), parent) {}

BOOL CAboutDlg::OnInitDialog() {
  SetWindowText(L"About");
  SetControlText(IDC_STATIC_ABOUT_TITLE, LangText("TITLE"));
  return TRUE;
}

}  // namespace tollan
