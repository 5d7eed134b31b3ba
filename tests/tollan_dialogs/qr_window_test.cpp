// The QR window and the label window under Xvfb: real clicks, the clipboard,
// a label printed to PDF and rendered back with pdftoppm, read by zxing-cpp.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/image.h>
#include <wx/uiaction.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/ui/clipboard_image.h"
#include "platform/ui/printing.h"
#include "tests/common/real_input.h"
#include "tests/common/temp_dir.h"
#include "tests/common/tool_output.h"
#include "tests/tollan_dialogs/label_device.h"
#include "tests/tollan_dialogs/qr_decode.h"
#include "tollan/dialogs/print_dlg.h"
#include "tollan/dialogs/qr_encode_dlg.h"
#include "tollan/discovery/device_records.h"

namespace tollan {
namespace {

using zq::ui::BST_CHECKED;

void Pump(int ms) {
  for (int waited = 0; waited < ms; waited += 10) {
    wxYield();
    wxMilliSleep(10);
  }
}

wxImage Grab(wxWindow& window) {
  window.Raise();
  window.Refresh();
  window.Update();
  Pump(300);
  // Where the screen shows it: the toolkit's own place of a window the window
  // manager has just placed can lag behind.
  wxRect rect = zq::testing::XFrameRect(&window);
  wxBitmap bitmap(rect.width, rect.height);
  wxMemoryDC memory(bitmap);
  wxScreenDC screen;
  memory.Blit(0, 0, rect.width, rect.height, &screen, rect.x, rect.y);
  memory.SelectObject(wxNullBitmap);
  return bitmap.ConvertToImage();
}

void SaveShot(const wxImage& image, const char* name) {
  std::filesystem::create_directories(ZQ_SCREENSHOT_DIR);
  EXPECT_TRUE(image.SaveFile(std::string(ZQ_SCREENSHOT_DIR) + "/" + name, wxBITMAP_TYPE_PNG));
}

qrtest::Decoded DecodeImage(const wxImage& image) {
  std::vector<uint8_t> grey(static_cast<size_t>(image.GetWidth()) * image.GetHeight());
  const unsigned char* rgb = image.GetData();
  for (size_t i = 0; i < grey.size(); ++i)
    grey[i] = static_cast<uint8_t>((rgb[3 * i] + rgb[3 * i + 1] + rgb[3 * i + 2]) / 3);
  return qrtest::DecodeGrey(grey.data(), image.GetWidth(), image.GetHeight());
}

// Other tests share the display: the click is repeated (raised first) until it shows.
bool ClickUntil(wxWindow* control, const std::function<bool()>& done) {
  wxUIActionSimulator sim;
  for (int attempt = 0; attempt < 5 && !done(); ++attempt) {
    wxGetTopLevelParent(control)->Raise();
    Pump(50);
    sim.MouseMove(control->GetScreenRect().GetPosition() + wxPoint(control->GetSize().x / 2, control->GetSize().y / 2));
    Pump(50);
    sim.MouseClick();
    for (int waited = 0; waited < 1000 && !done(); waited += 20) Pump(20);
  }
  return done();
}

// The window that receives the QR window's print request.
class Receiver : public zq::ui::Dialog {
 public:
  Receiver() : zq::ui::Dialog(IDD_QR_ENCODE_DIALOG) {
    OnMessage(WM_QR_PRINT, [this](zq::ui::Message& m) {
      if (auto* text = m.payload.Get<std::string>()) received = *text;
      return LRESULT{0};
    });
  }
  std::string received;
};

TEST(QrWindow, ShowsTheCodeCopiesItAndAsksForTheLabel) {
  Receiver owner;
  ASSERT_TRUE(owner.CreateModeless());
  CQR_EncodeDlg dlg(nullptr, owner.Handle());
  ASSERT_TRUE(dlg.CreateModeless());
  dlg.Move(1710, 10);  // clear of the main and video windows of the tests beside it
  dlg.ShowWindow(SW_SHOW);
  dlg.ShowText(L"ZQP2P-0042-ABCD", L"ZQP2P-0042-ABCD");
  ASSERT_TRUE(dlg.QrImage().Ok());
  EXPECT_FALSE(dlg.IsItemVisible(IDC_QR_EDIT_CAPTION));
  EXPECT_TRUE(dlg.IsItemVisible(IDC_QR_BTN_COPY));

  wxImage shot = Grab(dlg);
  qrtest::Decoded seen = DecodeImage(shot);  // what is on the screen reads back
  for (int attempt = 0; attempt < 3 && !seen.ok; ++attempt) seen = DecodeImage(shot = Grab(dlg));
  SaveShot(shot, "tollan_qr_dialog.png");
  ASSERT_TRUE(seen.ok);
  EXPECT_EQ(seen.bytes, "ZQP2P-0042-ABCD");

  std::vector<uint8_t> dib;
  EXPECT_TRUE(ClickUntil(dlg.GetItem(IDC_QR_BTN_COPY), [&] {
    dib = zq::ui::GetClipboardDib();
    return !dib.empty();
  }));
  EXPECT_EQ(dib, dlg.QrImage().ToDib(8));
  ASSERT_FALSE(dib.empty());
  int w = 0, h = 0;
  std::vector<uint8_t> grey = qrtest::ReadDib1(dib, &w, &h);
  qrtest::Decoded copied = qrtest::DecodeGrey(grey.data(), w, h);
  ASSERT_TRUE(copied.ok);
  EXPECT_EQ(copied.bytes, "ZQP2P-0042-ABCD");

  EXPECT_TRUE(ClickUntil(dlg.GetItem(IDC_QR_BTN_PRINT), [&] { return !owner.received.empty(); }));
  EXPECT_EQ(owner.received, "ZQP2P-0042-ABCD");

  // A text that cannot be encoded leaves no code in the frame.
  dlg.ShowText(L"caption", std::wstring(3000, L'x'));
  EXPECT_FALSE(dlg.QrImage().Ok());
  wxBitmap frame(160, 160);
  {
    wxMemoryDC dc(frame);
    dlg.DrawFrame(dc, wxSize(160, 160), *wxLIGHT_GREY);
  }
  wxImage drawn = frame.ConvertToImage();
  EXPECT_FALSE(DecodeImage(drawn).ok);
  EXPECT_EQ(drawn.GetRed(80, 80), wxLIGHT_GREY->Red());
  dlg.DestroyWindow();
  owner.DestroyWindow();
}

TEST(QrWindow, CompactFormShowsTheCaptionAndCentresTheCode) {
  CQR_EncodeDlg dlg(nullptr, 0);
  dlg.m_bCompact = true;
  ASSERT_TRUE(dlg.CreateModeless());
  EXPECT_TRUE(dlg.IsItemVisible(IDC_QR_EDIT_CAPTION));
  EXPECT_FALSE(dlg.IsItemVisible(IDC_QR_BTN_COPY));
  EXPECT_FALSE(dlg.IsItemVisible(IDC_QR_BTN_PRINT));
  zq::ui::Rect frame = dlg.GetItemRect(IDC_QR_FRAME);
  EXPECT_EQ(frame.y, dlg.GetItemRect(IDC_QR_EDIT_CAPTION).cy + 3);
  EXPECT_EQ(frame.x, (dlg.GetClientSize().x - frame.cx) / 2);
  dlg.ShowText(L"ZQP2P-7", L"ZQP2P-7");
  EXPECT_EQ(dlg.GetItemText(IDC_QR_EDIT_CAPTION), L"ZQP2P-7");
  dlg.DestroyWindow();
}

using qrtest::LabelDevice;

std::string RunTool(const std::string& command) { return zq_test::ToolOutput(command); }

TEST(LabelWindow, PrintsTheLabelToAPageThatReadsBack) {
  TempDir dir;
  const std::string pdf = dir.File("label.pdf");
  std::wstring job;
  zq::ui::PrintHooks hooks;
  hooks.print_dialog = [&](const std::wstring& name) {
    job = name;
    return wxString(pdf).ToStdWstring();
  };
  zq::ui::SetPrintHooks(hooks);

  DeviceRowStruct row = LabelDevice();
  CPrintDlg dlg;
  ASSERT_TRUE(dlg.CreateModeless());
  dlg.Move(1250, 300);
  dlg.ShowWindow(SW_SHOW);
  dlg.SetDevice(&row);
  // The row's address changed after the label was chosen: the label follows it.
  std::strcpy(row.Entry.LANConfig.IPAddress, "192.168.1.99");
  for (int id : {IDC_PRN_CHECK_MODEL, IDC_PRN_CHECK_SN, IDC_PRN_CHECK_MAC, IDC_PRN_CHECK_IP, IDC_PRN_CHECK_ACCOUNT}) {
    dlg.SetItemCheck(id, BST_CHECKED);
  }
  dlg.SetItemText(IDC_PRN_EDIT_USER, L"installer");
  SaveShot(Grab(dlg), "tollan_label_window.png");

  dlg.OnPrint();
  EXPECT_EQ(job, L"printinformation");
  EXPECT_GE(dlg.ScaleX(), 1);
  ASSERT_TRUE(std::filesystem::exists(pdf));

  std::string text = RunTool("pdftotext -layout '" + pdf + "' -");
  EXPECT_NE(text.find("MODEL:IPC360"), std::string::npos) << text;
  EXPECT_NE(text.find("MAC: 00:11:22:33:44:55"), std::string::npos) << text;
  EXPECT_NE(text.find("SN: SN20240607"), std::string::npos) << text;
  EXPECT_NE(text.find("192.168.1.99"), std::string::npos) << text;
  EXPECT_EQ(text.find("192.168.1.64"), std::string::npos) << text;
  EXPECT_NE(text.find("installer"), std::string::npos) << text;
  EXPECT_NE(text.find("NULL"), std::string::npos) << text;
  EXPECT_EQ(text.find("stored-secret"), std::string::npos);

  RunTool("pdftoppm -r 50 -png -singlefile '" + pdf + "' '" + dir.File("page") + "'");
  wxImage page;
  ASSERT_TRUE(page.LoadFile(dir.File("page.png"), wxBITMAP_TYPE_PNG));
  qrtest::Decoded read = DecodeImage(page);  // the whole page, nothing cropped
  ASSERT_TRUE(read.ok);
  EXPECT_EQ(read.bytes, "ZQP2P-LABEL-0001");

  // Cancelling the print dialog prints nothing.
  std::filesystem::remove(pdf);
  hooks.print_dialog = [](const std::wstring&) { return std::wstring(); };
  zq::ui::SetPrintHooks(hooks);
  dlg.OnPrint();
  EXPECT_FALSE(std::filesystem::exists(pdf));
  zq::ui::SetPrintHooks({});
  dlg.DestroyWindow();
}

// Peak resident size in KiB since the last ResetPeakResident (0 when unreadable).
long PeakResidentKib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}
bool ResetPeakResident() { return static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5"); }

TEST(LabelWindow, PrintsAPictureStretchedBeyondThePageCutToIt) {
  TempDir dir;
  // Stretched to the page's height at 600 ppi this is about 28000 x 7000 pixels.
  wxImage picture(400, 100);
  picture.SetRGB(wxRect(0, 0, 400, 100), 0, 0, 255);
  picture.SetRGB(wxRect(0, 0, 4, 100), 255, 0, 0);  // a red strip on its left edge
  const std::string bmp = dir.File("wide.bmp");
  ASSERT_TRUE(picture.SaveFile(bmp, wxBITMAP_TYPE_BMP));
  const std::string pdf = dir.File("picture.pdf");
  zq::ui::PrintHooks hooks;
  hooks.print_dialog = [&](const std::wstring&) { return wxString(pdf).ToStdWstring(); };
  zq::ui::SetPrintHooks(hooks);

  CPrintDlg dlg;
  ASSERT_TRUE(dlg.CreateModeless());
  DeviceRowStruct row = LabelDevice();
  dlg.SetDevice(&row);
  dlg.SetItemCheck(IDC_PRN_CHECK_PICTURE, BST_CHECKED);
  dlg.SetItemText(IDC_PRN_EDIT_PICTURE1, wxString(bmp).ToStdWstring());
  ASSERT_TRUE(ResetPeakResident());
  const long before = PeakResidentKib();
  dlg.OnPrint();
  // A copy at its stretched size would take more than half a gigabyte.
  EXPECT_LT(PeakResidentKib() - before, 150 * 1024);
  zq::ui::SetPrintHooks({});
  dlg.DestroyWindow();

  RunTool("pdftoppm -r 30 -png -singlefile '" + pdf + "' '" + dir.File("page") + "'");
  wxImage page;
  ASSERT_TRUE(page.LoadFile(dir.File("page.png"), wxBITMAP_TYPE_PNG));
  // The code fills the top of the page; below it, the picture's red strip at the
  // left and its blue part out to the right and bottom edges of the page.
  const int y = page.GetHeight() * 85 / 100;
  EXPECT_GT(page.GetRed(page.GetWidth() / 25, y), 200);
  EXPECT_LT(page.GetBlue(page.GetWidth() / 25, y), 60);
  for (wxPoint p : {wxPoint(page.GetWidth() - 2, y), wxPoint(page.GetWidth() / 2, page.GetHeight() - 2)}) {
    EXPECT_GT(page.GetBlue(p.x, p.y), 200) << p.x << "," << p.y;
    EXPECT_LT(page.GetRed(p.x, p.y), 60) << p.x << "," << p.y;
  }
}

TEST(LabelWindow, PreviewShowsTheCodeAtTheLabelsRightEdge) {
  CPrintDlg dlg;
  ASSERT_TRUE(dlg.CreateModeless());
  wxBitmap bitmap(200, 150);
  wxMemoryDC dc(bitmap);
  dc.SetBackground(*wxBLUE_BRUSH);
  dc.Clear();
  EXPECT_EQ(dlg.DrawLabel(dc, 30, 30, 150, 110, false), -1);  // no device: nothing drawn
  dc.SelectObject(wxNullBitmap);
  wxImage empty = bitmap.ConvertToImage();
  EXPECT_EQ(empty.GetBlue(90, 70), 255);

  DeviceRowStruct row = LabelDevice();
  dlg.SetDevice(&row);
  dc.SelectObject(bitmap);
  EXPECT_EQ(dlg.DrawLabel(dc, 30, 30, 150, 110, false), 0);
  dc.SelectObject(wxNullBitmap);
  wxImage label = bitmap.ConvertToImage();
  EXPECT_EQ(label.GetRed(31, 31), 0xE1);           // the grey label
  EXPECT_EQ(label.GetRed(30 + 52, 30 + 12), 255);  // the code's quiet zone at (W - 68, 12)
  qrtest::Decoded read = DecodeImage(label.Scale(800, 600, wxIMAGE_QUALITY_NORMAL));
  ASSERT_TRUE(read.ok);
  EXPECT_EQ(read.bytes, "ZQP2P-LABEL-0001");

  // The next device has no identifier: its label carries no code, and never the previous device's.
  DeviceRowStruct other = LabelDevice("");
  dlg.SetDevice(&other);
  dc.SelectObject(bitmap);
  EXPECT_EQ(dlg.DrawLabel(dc, 30, 30, 150, 110, false), 0);
  dc.SelectObject(wxNullBitmap);
  label = bitmap.ConvertToImage();
  EXPECT_EQ(label.GetRed(30 + 52, 30 + 12), 0xE1);  // grey where the code was
  EXPECT_FALSE(DecodeImage(label.Scale(800, 600, wxIMAGE_QUALITY_NORMAL)).ok) << "a code on a label without one";
  dlg.DestroyWindow();
}

TEST(LabelWindow, TicksEnableTheirFields) {
  CPrintDlg dlg;
  ASSERT_TRUE(dlg.CreateModeless());
  const std::pair<int, std::vector<int>> table[] = {
      {IDC_PRN_CHECK_MODEL, {IDC_PRN_EDIT_MODEL}},
      {IDC_PRN_CHECK_IP, {IDC_PRN_EDIT_IP}},
      {IDC_PRN_CHECK_ACCOUNT, {IDC_PRN_EDIT_USER, IDC_PRN_EDIT_PASSWORD}},
      {IDC_PRN_CHECK_PICTURE,
       {IDC_PRN_EDIT_PICTURE1, IDC_PRN_BTN_PICTURE1, IDC_PRN_EDIT_PICTURE2, IDC_PRN_BTN_PICTURE2}},
  };
  for (const auto& [check, fields] : table) {
    for (int id : fields) EXPECT_FALSE(dlg.IsItemEnabled(id)) << id;
    dlg.SetItemCheck(check, BST_CHECKED);
    dlg.OnCommand(check, zq::ui::BN_CLICKED);
    for (int id : fields) EXPECT_TRUE(dlg.IsItemEnabled(id)) << id;
    dlg.SetItemCheck(check, zq::ui::BST_UNCHECKED);
    dlg.OnCommand(check, zq::ui::BN_CLICKED);
    for (int id : fields) EXPECT_FALSE(dlg.IsItemEnabled(id)) << id;
  }
  EXPECT_FALSE(dlg.IsItemVisible(IDC_PRN_BTN_FONT));
  EXPECT_FALSE(dlg.IsItemVisible(IDC_PRN_EDIT_FONT));
  dlg.DestroyWindow();
}

}  // namespace
}  // namespace tollan
