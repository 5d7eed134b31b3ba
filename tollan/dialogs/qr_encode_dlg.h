// The small borderless QR window over the device list, a tool window of the
// main window: a caption, the QR
// Code of one text, a button that copies the code to the clipboard as a
// bitmap and one that asks the main window to print the device's label.
//
// Threads: UI thread only.
#pragma once
#include <string>

#include "platform/ui/dialog.h"
#include "tollan/dialogs/qr_image.h"

class wxColour;
class wxDC;
class wxSize;

namespace tollan {

constexpr int IDD_QR_ENCODE_DIALOG = 142;
constexpr int IDC_QR_BTN_COPY = 1077;
constexpr int IDC_QR_FRAME = 1078;
constexpr int IDC_QR_EDIT_CAPTION = 1079;
constexpr int IDC_QR_BTN_PRINT = 1086;

// To the main window: print the label of the device with this P2P identifier
// (payload: the identifier, std::string in the ANSI code page).
constexpr UINT WM_QR_PRINT = WM_USER + 4107;
static_assert(WM_QR_PRINT == 5131);

class CQR_EncodeDlg : public zq::ui::Dialog {
 public:
  static constexpr int kCopyStretch = 8;

  // owner: the window that receives WM_QR_PRINT.
  CQR_EncodeDlg(wxWindow* parent, zq::ui::WindowHandle owner);

  // Read when the window is first created: caption shown, buttons hidden.
  bool m_bCompact = false;

  BOOL OnInitDialog() override;
  void ShowText(const std::wstring& caption, const std::wstring& text);
  void OnCopy();
  void OnPrint();

  const CQrImage& QrImage() const { return m_qr; }
  // What the frame shows: the code stretched to fill it, or the background.
  void DrawFrame(wxDC& dc, const wxSize& size, const wxColour& background) const;

 protected:
  void OnWindowBuilt() override;

 private:
  void PaintFrame();

  CQrImage m_qr;
  zq::ui::WindowHandle m_owner;
};

}  // namespace tollan
