// The control panel's buttons against simulated devices: what each press and
// release sends, to which device, and the SD-card sequence.
#include "tollan/main_window/control_panel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "netsdk/recorder.h"
#include "tollan/discovery/device_records.h"
#include "tollan/settings/language.h"

namespace tollan {
namespace {

using devsim::Request;
using netsdk::proto::Op;

// Exercises CDialogControlPanel without a window: a fake host supplies in-memory controls, the
// selected row and a scripted yes or no, while two simulated devices record what reaches them. A
// click is OnButtonDown followed by OnButtonUp, and its effects show up as recorded requests, as
// text in the host's controls or in the row itself. Requests arrive from another thread, so the
// tests wait for a count before they look at contents. That something was not sent cannot be
// waited for, so several tests send a further command as a marker and check that it comes next.
class FakeHost : public ControlPanelHost {
 public:
  zq::ui::ControlHost& PanelControls() override { return controls; }
  DeviceRowStruct* PanelRow() override { return selected; }
  bool PanelConfirm(const std::wstring& text) override {
    asked = text;
    return answer;
  }
  bool PanelCopyText(const std::wstring& text) override {
    copied = text;
    return true;
  }
  zq::ui::MemoryHost controls;
  DeviceRowStruct* selected = nullptr;
  bool answer = true;
  std::wstring asked, copied;
};

class ControlPanel : public testing::Test {
 protected:
  void SetUp() override {
    sim = devsim_test::StartSim(devsim_test::LoopbackOptions(2));
    ASSERT_TRUE(sim);
    for (int i = 0; i < 2; ++i) {
      // The array has no initialiser, so the whole row is zeroed first; doing it after the login
      // would wipe the handle.
      std::memset(&rows[i], 0, sizeof(rows[i]));
      rows[i].LoginHandle = netsdk_test::LoginTo(*sim, i);
      ASSERT_GT(rows[i].LoginHandle, 0);
      // A positive handle alone is not enough: the test goes on only once the connected event for
      // it has been seen.
      ASSERT_TRUE(rec.WaitEvent(rows[i].LoginHandle, ZQ_NETSDK_EVENT_CONNECTED));
    }
    std::strcpy(rows[0].Entry.P2PID, "ZQP2P-PANEL-0");
    // The memory host starts without these two controls; the preset tests write into the edit and
    // the SD-card test reads the static text.
    host.controls.Add(IDC_EDIT_PRESET, zq::ui::Kind::Edit);
    host.controls.Add(IDC_SD_INFO, zq::ui::Kind::Static);
    host.selected = &rows[0];
  }

  // The device's requests once there are at least n (the SDK sends on its own thread).
  std::vector<Request> Requests(size_t device, size_t n) {
    // Looks every 10 ms for at most 5 s. On a timeout the shorter list is returned, so callers
    // assert the size before they index into it.
    for (int waited = 0; waited < 5000 && sim->Requests(device).size() < n; waited += 10) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return sim->Requests(device);
  }
  void Click(int id) {
    panel.OnButtonDown(id);
    panel.OnButtonUp(id);
  }

  // Members are destroyed in reverse order, so the recorder outlives the simulator, and the panel
  // goes before the host it was constructed with.
  netsdk_test::Recorder rec;
  std::unique_ptr<devsim::Simulator> sim;
  DeviceRowStruct rows[2];
  FakeHost host;
  CDialogControlPanel panel{host};
};

TEST_F(ControlPanel, HoldingAMotionButtonMovesOnceAndStopsOnRelease) {
  const std::pair<int, uint32_t> table[] = {
      {IDC_PTZ_UP, 17},      {IDC_PTZ_DOWN, 18},     {IDC_PTZ_LEFT, 19},      {IDC_PTZ_RIGHT, 20},
      {IDC_PTZ_ZOOM_IN, 11}, {IDC_PTZ_ZOOM_OUT, 12}, {IDC_PTZ_FOCUS_OUT, 13}, {IDC_PTZ_FOCUS_IN, 14},
  };
  size_t n = 0;
  for (const auto& [id, code] : table) {
    SCOPED_TRACE(id);
    Click(id);
    // Each click adds two requests, the move on the press and the stop (26) on the release. After
    // the first entry n is 2, so got[0] is the move with code 17 and got[1] the stop.
    n += 2;
    std::vector<Request> got = Requests(0, n);
    ASSERT_EQ(got.size(), n);
    EXPECT_EQ(got[n - 2].op, Op::kPtzControl);
    EXPECT_EQ(got[n - 2].command, code);
    EXPECT_EQ(got[n - 2].body, "<PTZ Command=\"" + std::to_string(code) + "\" Speed=\"32\" Value=\"32\" />");
    EXPECT_EQ(got[n - 1].command, 26u);
  }
}

TEST_F(ControlPanel, TheStopGoesToTheDeviceThatWasPressed) {
  panel.OnButtonDown(IDC_PTZ_UP);
  host.selected = &rows[1];  // the selection moves while the button is held
  panel.OnButtonUp(IDC_PTZ_UP);
  std::vector<Request> first = Requests(0, 2);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[1].command, 26u);
  panel.OnButtonUp(IDC_PTZ_UP);  // a second release stops nothing more
  Click(IDC_NIGHT_NORMAL);       // a marker for device 1
  // Row 1 is still selected, so a stop sent by either release to the wrong device would stand
  // before the marker here. Finding 524 first rules that out.
  std::vector<Request> second = Requests(1, 1);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].command, 524u);
}

TEST_F(ControlPanel, PresetsTakeTheLeadingDigitsOfTheEdit) {
  struct Case {
    int id;
    const wchar_t* text;
    const char* body;
  } cases[] = {
      {IDC_PRESET_SET, L"12a", "<PRESET Action=\"8\" Number=\"12\" />"},
      {IDC_PRESET_CALL, L"", "<PRESET Action=\"39\" Number=\"0\" />"},
      {IDC_PRESET_CLEAR, L"x7", "<PRESET Action=\"9\" Number=\"0\" />"},
      {IDC_PRESET_CALL, L"255", "<PRESET Action=\"39\" Number=\"255\" />"},
  };
  size_t n = 0;
  for (const Case& c : cases) {
    host.controls.SetItemText(IDC_EDIT_PRESET, c.text);
    Click(c.id);
    // The count grows by one for each click, so the release of a preset button must send nothing.
    std::vector<Request> got = Requests(0, ++n);
    ASSERT_EQ(got.size(), n);
    EXPECT_EQ(got.back().op, Op::kPtzPreset);
    EXPECT_EQ(got.back().body, c.body);
  }
  // A number too large for an int is held at the largest int, 2147483647, and does not wrap round.
  EXPECT_EQ(CDialogControlPanel::PresetNumber(L"99999999999"), 0x7FFFFFFF);
}

TEST_F(ControlPanel, NightVisionModes) {
  const std::pair<int, int> table[] = {{IDC_NIGHT_NORMAL, 0}, {IDC_NIGHT_COLOUR, 1}, {IDC_NIGHT_SMART, 2}};
  for (const auto& [id, mode] : table) {
    Click(id);
    std::string expected =
        "<Video>\n\t<Capture IrcutMode=\"0\" IrcutTwoLight=\"" + std::to_string(mode) + "\" />\n</Video>\n";
    EXPECT_EQ(CDialogControlPanel::NightVisionXml(mode), expected);
    // The mode also serves as the count of earlier clicks: mode 0 expects one request, mode 2
    // expects three. The table must therefore stay in the order 0, 1, 2.
    std::vector<Request> got = Requests(0, mode + 1);
    ASSERT_EQ(got.size(), static_cast<size_t>(mode + 1));
    EXPECT_EQ(got.back().command, 524u);
    EXPECT_EQ(got.back().body, expected);
  }
  // Each write replaces the one before, so the device is left with the last mode of the table.
  EXPECT_EQ(sim->StoredConfig(0, 524), CDialogControlPanel::NightVisionXml(2));
}

TEST_F(ControlPanel, SdCardFormatNeedsACheckedCardAndAYes) {
  // SdCard[0] is the capacity that decides whether formatting is offered: 0 and the -1 set by a
  // check both refuse without a question, a positive value leads to the question.
  rows[0].SdCard[0] = 0;
  Click(IDC_SD_FORMAT);
  EXPECT_EQ(host.controls.GetItemText(IDC_SD_INFO), LangText("SD_NONE_CHECK_AGAIN"_key));
  EXPECT_TRUE(host.asked.empty());

  Click(IDC_SD_CHECK);
  EXPECT_EQ(host.controls.GetItemText(IDC_SD_INFO), LangText("SD_CHECKING"_key));
  EXPECT_EQ(rows[0].SdCard[0], -1);
  EXPECT_EQ(rows[0].SdCard[1], -1);
  std::vector<Request> got = Requests(0, 1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].command, 1014u);
  // The answer gets as far as the recorder, but nothing in this test copies it into the row, so
  // SdCard[0] stays at -1 and the next click on format is refused.
  EXPECT_TRUE(rec.WaitAux(rows[0].LoginHandle, 1014));
  Click(IDC_SD_FORMAT);  // no answer applied yet: capacity still unknown
  EXPECT_EQ(host.controls.GetItemText(IDC_SD_INFO), LangText("SD_NONE_CHECK_AGAIN"_key));

  rows[0].SdCard[0] = 30436;  // as the main window's answer handler fills it
  host.answer = false;
  Click(IDC_SD_FORMAT);
  EXPECT_FALSE(host.asked.empty());
  EXPECT_EQ(host.asked, LangText("MSG_SD_FORMAT_CONFIRM"_key));  // the question speaks the chosen language
  Click(IDC_NIGHT_NORMAL);  // a marker: a "no" sends nothing before it
  host.answer = true;
  Click(IDC_SD_FORMAT);
  EXPECT_EQ(host.controls.GetItemText(IDC_SD_INFO), LangText("SD_FORMATTING"_key));
  // The expected order is the check (1014), the marker (524) and the format (1017). Had the "no"
  // sent a format, it would stand in the marker's place at got[1].
  got = Requests(0, 3);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1].command, 524u);
  EXPECT_EQ(got[2].op, Op::kSystemControl);
  EXPECT_EQ(got[2].command, 1017u);
  Click(IDC_COPY_P2P_ID);
  EXPECT_EQ(host.copied, L"ZQP2P-PANEL-0");
}

TEST_F(ControlPanel, WithoutASelectedRowNothingHappens) {
  host.selected = nullptr;
  // The ids are walked as a range and filtered by IsPanelButton, so a panel button within the
  // range is covered without being listed here.
  for (int id = 1077; id <= 1102; ++id) {
    if (CDialogControlPanel::IsPanelButton(id)) Click(id);
  }
  // The row is selected again so that the marker can be sent; a request let through by the clicks
  // above would come before it.
  host.selected = &rows[0];
  Click(IDC_NIGHT_SMART);  // the first request the device sees
  std::vector<Request> got = Requests(0, 1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].command, 524u);
  EXPECT_TRUE(host.copied.empty());
  EXPECT_EQ(host.controls.GetItemText(IDC_SD_INFO), L"");
}

}  // namespace
}  // namespace tollan
