// The about box (template 100).
#pragma once
#include "tollan/widgets/xdlg.h"

namespace tollan {

class CAboutDlg : public CXDlg {
 public:
  explicit CAboutDlg(wxWindow* parent = nullptr);
  BOOL OnInitDialog() override;
};

}  // namespace tollan
