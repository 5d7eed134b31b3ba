#include "live_fixture.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/image.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include <cstdlib>
#include <cstring>

#include "platform/paths.h"
#include "platform/ui/video_panel.h"
#include "tollan/base/resource_ids.h"
#include "tollan/live/wnd_ctrl.h"

namespace tollan::testing {
namespace {

constexpr int kTestTemplate = 64901;
const zq::ui::ControlSpec kControls[] = {
    {IDC_CHECK_AUDIO, zq::ui::Kind::CheckBox, {10, 10, 80, 20}, zq::ui::WS_VISIBLE | zq::ui::BS_AUTOCHECKBOX, L"sound"},
};
// Registered while this file's statics are initialised, after kControls above it, so the template
// is there when a test builds a dialog by its number.
const zq::ui::TemplateRegistrar kTemplate({kTestTemplate, L"main", 200, 60, kControls});

// N is taken from the array itself. Longer text is cut to N - 1 characters and the field still
// ends in a zero.
template <size_t N>
void Put(char (&field)[N], const std::string& text) {
  std::snprintf(field, N, "%s", text.c_str());
}

}  // namespace

// Makes at least one pass, even for 0 ms. Yield(true) returns quietly when a yield is already
// running, so a nested call does no harm.
void Pump(int ms) {
  wxLongLong end = wxGetLocalTimeMillis() + ms;
  do {
    wxTheApp->Yield(true);
    wxTheApp->ProcessPendingEvents();
    wxMilliSleep(2);
  } while (wxGetLocalTimeMillis() < end);
}

// The condition is tested before any event runs, and once more after the deadline, so a state
// reached during the last Pump still counts.
bool PumpUntil(const std::function<bool()>& done, int timeout_ms) {
  wxLongLong end = wxGetLocalTimeMillis() + timeout_ms;
  while (wxGetLocalTimeMillis() < end) {
    if (done()) return true;
    Pump(10);
  }
  return done();
}

void WhileModalDialogRuns(const std::function<void(zq::ui::Dialog& modal)>& body) {
  struct OneShot : wxTimer {
    std::function<void()> run;
    void Notify() override { run(); }
  } start;
  zq::ui::Dialog modal(kTestTemplate);
  start.run = [&] {
    // Tollan's main window runs modal with no window under it. wx makes a modal
    // dialog without a parent transient for the active window, often the one
    // under test, which a window manager then keeps from taking any input.
    gtk_window_set_transient_for(GTK_WINDOW(modal.GetHandle()), nullptr);
    // An ASSERT that fails in body returns from body only, so EndDialog still runs and DoModal
    // comes back.
    body(modal);
    modal.EndDialog(zq::ui::IDOK);
  };
  start.StartOnce(1);  // fires once the modal loop runs
  modal.DoModal();
}

TestMainDialog::TestMainDialog() : zq::ui::Dialog(kTestTemplate) { CreateModeless(); }

// Keeps each message that gets this far, in order of arrival, for Take to hand out.
LRESULT TestMainDialog::DefaultMessage(zq::ui::Message& m) {
  posted.push_back({m.msg, m.wParam, m.lParam});
  return 0;
}

// Removes what it returns: a second call for the same msg gives only those that came since. Both
// the taken and the remaining messages keep their order.
std::vector<TestMainDialog::Posted> TestMainDialog::Take(UINT msg) {
  std::vector<Posted> out, rest;
  for (const Posted& p : posted) (p.msg == msg ? out : rest).push_back(p);
  posted = rest;
  return out;
}

// Everything not set below stays zero from the braces.
DeviceRowStruct MakeRow(const std::string& serial, const std::string& ip, int rtsp_port, int login_handle) {
  DeviceRowStruct row{};
  Put(row.Entry.SerialNumber, serial);
  Put(row.Entry.DeviceType, "NVS-IPC-S200");
  Put(row.Entry.LANConfig.IPAddress, ip);
  row.Entry.StreamAccess.VideoPort = rtsp_port;
  row.Entry.StreamAccess.RTPOverRTSP = 1;
  row.LoginHandle = login_handle;
  row.Online = 1;
  Put(row.DevVersion, "V5.2.1");
  row.RowBkColor = 0xFFFFFFFF;
  return row;
}

FakeHost::FakeHost(const std::string& settings_path)
    : settings(settings_path, L"/tmp", "/nonexistent/default_login.xml") {
  settings.m_strDefaultUser = L"admin";
  settings.m_strDefaultPassword = L"870913";
}

// The pointer leads into rows, so it holds only while that element stays in place. An index
// outside the list gives null.
DeviceRowStruct* FakeHost::RowRecord(int row) {
  return row >= 0 && row < static_cast<int>(rows.size()) ? &rows[row] : nullptr;
}

// The mean difference per byte: {10, 20} against {13, 20} gives 3 / 2 = 1.5. Empty pictures or
// unequal sizes give 0, the same as no change.
double PictureDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  uint64_t sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += static_cast<uint64_t>(std::abs(a[i] - b[i]));
  return static_cast<double>(sum) / static_cast<double>(a.size());
}

// Picture fills width_ and height_ while first_ is being initialised, so initialisers of their own
// must not run after it.
PictureWatch::PictureWatch(const zq::ui::CVideoPanel* panel)
    : panel_(panel), first_(panel->Picture(&width_, &height_)) {}

// A new size is not a change by itself: that picture becomes the one to compare with, and a later
// call must differ from it.
bool PictureWatch::Changed() {
  int w = 0, h = 0;
  std::vector<uint8_t> now = panel_->Picture(&w, &h);
  if (w != width_ || h != height_) {
    first_ = std::move(now);
    width_ = w;
    height_ = h;
    return false;
  }
  return PictureDifference(first_, now) > 1.0;
}

// Brightness is (B + 2G + R) / 4, sorted into 32 steps of 8: B 40, G 100, R 60 gives 75, step 9.
int DistinctLevels(const std::vector<uint8_t>& bgrx) {
  bool seen[32] = {};
  for (size_t i = 0; i + 3 < bgrx.size(); i += 4) seen[(bgrx[i] + 2 * bgrx[i + 1] + bgrx[i + 2]) / 4 / 8] = true;
  int n = 0;
  for (bool s : seen) n += s;
  return n;
}

// Counts strongly red pixels in the top right corner, a quarter of each side: in 640 x 480, x from
// 480 and y below 120.
int RecordIconPixels(CWndManager* grid, int cell) {
  int w = 0, h = 0;
  std::vector<uint8_t> pic = grid->Cell(cell)->VideoChild()->Picture(&w, &h);
  int n = 0;
  for (int y = 0; y < h / 4; ++y)
    for (int x = w * 3 / 4; x < w; ++x) {
      const uint8_t* p = &pic[(static_cast<size_t>(y) * w + x) * 4];
      n += p[2] > 200 && p[1] < 60 && p[0] < 60;
    }
  return n;
}

// Composes the image from the panels' own pictures instead of the screen, so windows lying over
// the grid do not show. The path needs a slash, as the part before the last one is created as the
// folder.
bool SaveGridShot(CWndManager* grid, const std::string& path) {
  wxSize size = grid->GetClientSize();
  if (size.x < 1 || size.y < 1) return false;
  wxImage image(size.x, size.y, true);  // black
  for (int i = 0; i < kGridCellCount; ++i) {
    CWndCtrl* cell = grid->Cell(i);
    if (!cell->IsShown()) continue;
    wxRect rc = cell->GetRect();
    bool selected = grid->GetSelectedCell() == i;
    unsigned char r = selected ? 255 : 0xEC, g = selected ? 0 : 0xE9, b = selected ? 0 : 0xD8;
    for (int y = rc.y; y < rc.GetBottom() + 1 && y < size.y; ++y)
      for (int x = rc.x; x < rc.GetRight() + 1 && x < size.x; ++x)
        if (x < rc.x + 2 || y < rc.y + 2 || x > rc.GetRight() - 2 || y > rc.GetBottom() - 2) image.SetRGB(x, y, r, g, b);
    int w = 0, h = 0;
    std::vector<uint8_t> pic = cell->VideoChild()->Picture(&w, &h);
    // The cell's place in the grid plus the panel's place in the cell gives grid coordinates,
    // which are the image's.
    wxPoint at = rc.GetPosition() + cell->VideoChild()->GetPosition();
    for (int y = 0; y < h && at.y + y < size.y; ++y)
      for (int x = 0; x < w && at.x + x < size.x; ++x) {
        const uint8_t* p = &pic[(static_cast<size_t>(y) * w + x) * 4];
        image.SetRGB(at.x + x, at.y + y, p[2], p[1], p[0]);
      }
  }
  std::string folder = path.substr(0, path.rfind('/'));
  zq::CreateFolders(folder);
  // SaveFile needs a registered PNG handler; wxImage owns the one added here.
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  return image.SaveFile(path, wxBITMAP_TYPE_PNG);
}

}  // namespace tollan::testing

