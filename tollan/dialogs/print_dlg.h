// The label printing window (template 143): a live preview of a device label
// (its P2P identifier as a QR Code, the lines the user ticks, up to two
// pictures) and printing it through the system's print dialog.
//
// Threads: UI thread only.
#pragma once
#include <memory>

#include "platform/ui/dialog.h"
#include "tollan/dialogs/label_layout.h"
#include "tollan/dialogs/qr_image.h"

class wxDC;

namespace tollan {

struct DeviceRowStruct;

constexpr int IDD_PRINT_DIALOG = 143;
// Controls of template 143.
constexpr int IDC_PRN_SETUP = 1062;
constexpr int IDC_PRN_PRINT = 1297;
constexpr int IDC_PRN_CHECK_MODEL = 1068;
constexpr int IDC_PRN_EDIT_MODEL = 1070;
constexpr int IDC_PRN_CHECK_SN = 1072;
constexpr int IDC_PRN_CHECK_MAC = 1078;
constexpr int IDC_PRN_CHECK_IP = 1066;
constexpr int IDC_PRN_EDIT_IP = 1069;
constexpr int IDC_PRN_CHECK_ACCOUNT = 1067;
constexpr int IDC_PRN_EDIT_USER = 1079;
constexpr int IDC_PRN_EDIT_PASSWORD = 1017;
constexpr int IDC_PRN_CHECK_PICTURE = 1071;
constexpr int IDC_PRN_EDIT_PICTURE1 = 1073;
constexpr int IDC_PRN_BTN_PICTURE1 = 1074;
constexpr int IDC_PRN_EDIT_PICTURE2 = 1010;
constexpr int IDC_PRN_BTN_PICTURE2 = 1075;
constexpr int IDC_PRN_EDIT_FONT = 1076;
constexpr int IDC_PRN_BTN_FONT = 1077;
constexpr int IDC_PRN_PREVIEW = 1099;  // the painted preview area

class CPrintDlg : public zq::ui::Dialog {
 public:
  static constexpr int kPreviewX = 30, kPreviewY = 30, kPreviewRight = 150, kPreviewBottom = 110;

  explicit CPrintDlg(wxWindow* parent = nullptr);
  ~CPrintDlg() override;

  // Shows and prints the row's record as it is at each paint and print, so that
  // a changed address shows; nullptr: none. Not owned: the owner sets another or
  // none before the record goes.
  void SetDevice(const DeviceRowStruct* row);
  const DeviceRowStruct* Device() const { return m_pDevice; }
  void Repaint();

  // Draws the label into (x, y)-(right, bottom) of the target; -1 without a device.
  int DrawLabel(wxDC& target, int x, int y, int right, int bottom, bool printing);
  void OnPrint();
  void OnPrintSetup();

  LabelChoices Choices() const;
  const CQrImage& QrImage() const { return m_qr; }
  int ScaleX() const { return m_nScaleX; }
  int ScaleY() const { return m_nScaleY; }

 protected:
  void OnWindowBuilt() override;

 private:
  void OnToggle(int check_id, std::initializer_list<int> dependants);
  void OnChoosePicture(int edit_id);
  void PaintPreview();
  void DrawContent(wxDC& dc, int x, int y, int width, int height);

  const DeviceRowStruct* m_pDevice = nullptr;
  CQrImage m_qr;
  int m_nScaleX = 1;
  int m_nScaleY = 1;
  int m_nScreenPpiX = 96;
  int m_nScreenPpiY = 96;
  int m_nPrinterPpiX = 0;
  int m_nPrinterPpiY = 0;
};

// The QR image stretched into a square (nearest module, as a bitmap stretch would).
void DrawQrImage(wxDC& dc, const CQrImage& image, int left, int top, int side);

}  // namespace tollan
