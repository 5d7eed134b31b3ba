/*
 * Fills the about box's caption and title from the language table when the dialog initialises.
 */
#include "tollan/main_window/about_dlg.h"

#include "tollan/base/resource_ids.h"
#include "tollan/main_window/tollan_dlg_template.h"
#include "tollan/settings/language.h"

namespace tollan {

constexpr int IDC_STATIC_ABOUT_TITLE = 1081;

// The comma expression registers the templates before the base class receives the template id.
CAboutDlg::CAboutDlg(wxWindow* parent) : CXDlg((RegisterMainTemplates(), IDD_ABOUTBOX), parent) {}

BOOL CAboutDlg::OnInitDialog() {
  SetWindowText(LangText("ABOUT_TITLE"_key));
  SetControlText(IDC_STATIC_ABOUT_TITLE, LangText("TITLE"_key));
  return TRUE;
}

}  // namespace tollan
