// The hover panel beside the device list: a preview button and a web-page
// button for the row under the pointer. A click posts the row's serial number
// (a fresh copy each time) to the main dialog, which finds the row again.
//
// Threads: UI thread only.
#pragma once
#include <wx/popupwin.h>

#include <string>

#include "platform/ui/message.h"


namespace tollan {

class CDialogPreview : public wxPopupWindow {
 public:
  CDialogPreview(wxWindow* parent, zq::ui::WindowHandle owner);
  ~CDialogPreview() override = default;

  void SetSerialNumber(const std::wstring& serial) { m_strSerial = serial; }
  const std::wstring& SerialNumber() const { return m_strSerial; }
  void SetEnabled(int enabled);
  int IsEnabledFlag() const { return m_bEnabled; }
  // Shows the panel with its top left corner at a screen point.
  void ShowAt(int screen_x, int screen_y);

  void OnPreview();
  void OnOpenWeb();

 private:
  void PostSerial(UINT msg);
  void UpdateIcons();

  wxWindow* m_pWeb = nullptr;      // control 1087
  wxWindow* m_pPreview = nullptr;  // control 1088
  std::wstring m_strSerial;
  int m_bEnabled = 1;
  zq::ui::WindowHandle m_owner;
};

}  // namespace tollan
