// What the live-view tests share: a wx application for the test binary, event
// pumping, a main dialog with the sound box, and a host over plain rows.
#pragma once
#include <wx/app.h>
#include <wx/bitmap.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "tollan/discovery/device_records.h"
#include "tollan/live/preview_sessions.h"
#include "tollan/settings/save_param.h"

namespace zq::ui {
class CVideoPanel;
}

namespace tollan::testing {

// Ceilings of the waits on the live path's conditions: far above what a loaded
// machine or a sanitizer build needs, so reached only when something is wrong.
constexpr int kFirstPictureWaitMs = 60000;  // a cell's first picture, devices online
constexpr int kStateWaitMs = 30000;         // a picture changes, a request takes effect
constexpr int kGridPictureWaitMs = 150000;  // every cell of a grid whose streams start at once

// Runs the UI thread's events for about ms milliseconds.
void Pump(int ms);
// Pumps until done() or the time is up; the last result of done().
bool PumpUntil(const std::function<bool()>& done, int timeout_ms);

// Runs body from a timer inside the loop of a modal dialog, as everything in
// Tollan runs while its main window is modal; the dialog ends when body returns.
// The dialog (check box 1005 in its corner) sits in the middle of the screen:
// keep the windows under test clear of it.
void WhileModalDialogRuns(const std::function<void(zq::ui::Dialog& modal)>& body);

// A main dialog with check box 1005 that logs the private messages it gets
// (those the test did not give a handler of its own).
class TestMainDialog : public zq::ui::Dialog {
 public:
  TestMainDialog();
  struct Posted {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
  };
  std::vector<Posted> posted;
  std::vector<Posted> Take(UINT msg);  // and forget them

 protected:
  LRESULT DefaultMessage(zq::ui::Message& message) override;
};

// A device row as the list would hold it for a simulated device.
DeviceRowStruct MakeRow(const std::string& serial, const std::string& ip, int rtsp_port, int login_handle);

class FakeHost : public PreviewHost {
 public:
  explicit FakeHost(const std::string& settings_path);
  zq::ui::Dialog& MainDialog() override { return dialog; }
  int RowCount() override { return static_cast<int>(rows.size()); }
  DeviceRowStruct* RowRecord(int row) override;
  int FirstSelectedRow() override { return selected; }
  void SetRowBkColor(int row, COLORREF color) override { colors.emplace_back(row, color); }
  CSaveParam& Settings() override { return settings; }

  TestMainDialog dialog;
  CSaveParam settings;
  std::vector<DeviceRowStruct> rows;
  int selected = -1;
  std::vector<std::pair<int, COLORREF>> colors;
};

// Mean absolute difference of two pictures of the same size (0 when they differ in size).
double PictureDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);
// Number of distinct grey levels (of 32 buckets) among the picture's pixels.
int DistinctLevels(const std::vector<uint8_t>& bgrx);

// Whether a cell's pictures change: the picture the panel shows at the start,
// compared with each one it shows later. A cell whose size changes meanwhile
// (its layout settling on a loaded machine, its title taking a row) paints
// pictures of the new size: the first of those is compared with from then on.
class PictureWatch {
 public:
  explicit PictureWatch(const zq::ui::CVideoPanel* panel);
  const std::vector<uint8_t>& first() const { return first_; }
  // True once a picture of the compared size differs from it; for PumpUntil.
  bool Changed();

 private:
  const zq::ui::CVideoPanel* panel_;
  std::vector<uint8_t> first_;
  int width_ = 0, height_ = 0;
};
// Pixels of the record icon (a red disc in the picture's top right corner) in
// the picture the cell painted last; the disc is about 16 pixels across.
int RecordIconPixels(CWndManager* grid, int cell);
constexpr int kRecordIconShown = 40;  // above this the icon shows

// Saves the grid as its cells painted it (pictures and frames) as a PNG; false when it cannot.
bool SaveGridShot(CWndManager* grid, const std::string& path);

}  // namespace tollan::testing
