// The scrolling setting dialogs under a real mouse wheel on a laptop's screen
// (1366x768): the wheel moves the dialog, never a setting the pointer happens
// to pass over, nor the control the dialog gives the focus when it opens; a
// slider or list the person has chosen (clicked, or reached with the keys)
// takes the wheel.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/display.h>
#include <wx/scrolwin.h>
#include <wx/slider.h>
#include <wx/textctrl.h>
#include <wx/timectrl.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "devsim/sim_fixture.h"
#include "outside/netsdk/ZqNetSdkDll.h"
#include "platform/net.h"
#include "tests/common/real_input.h"
#include "tests/common/real_wheel.h"
#include "tests/tollan_main_window/harness.h"
#include "tollan/dialogs/media_acapture.h"
#include "tollan/dialogs/media_aencode.h"
#include "tollan/dialogs/media_vcapture.h"
#include "tollan/main_window/tollan_dlg.h"
#include "tollan/widgets/report_ctrl.h"

namespace tollan {
namespace {

using e2e::PumpInModal;

// What every setting control of the window holds, by the control's kind and
// place on the window.
std::map<std::string, std::wstring> Values(const wxWindow* window) {
  std::map<std::string, std::wstring> values;
  std::function<void(const wxWindow*)> visit = [&](const wxWindow* w) {
    for (const wxWindow* child : w->GetChildren()) {
      // Where it stands on the pane, whatever the pane's scroll.
      auto* pane = dynamic_cast<const wxScrolledWindow*>(w);
      const wxPoint at = pane ? pane->CalcUnscrolledPosition(child->GetPosition()) : child->GetPosition();
      const std::string key =
          (wxString(child->GetClassInfo()->GetClassName()) + wxString::Format("@%d,%d", at.x, at.y)).utf8_string();
      if (auto* slider = dynamic_cast<const wxSlider*>(child)) {
        values[key] = std::to_wstring(slider->GetValue());
      } else if (auto* list = dynamic_cast<const wxChoice*>(child)) {
        values[key] = std::to_wstring(list->GetSelection());
      } else if (auto* combo = dynamic_cast<const wxComboBox*>(child)) {
        values[key] = combo->GetValue().ToStdWstring();
      } else if (auto* time = dynamic_cast<const wxTimePickerCtrl*>(child)) {
        values[key] = time->GetValue().FormatISOTime().ToStdWstring();
        continue;  // its text and spin parts are the same value
      } else if (auto* text = dynamic_cast<const wxTextCtrl*>(child)) {
        values[key] = text->GetValue().ToStdWstring();
      }
      visit(child);
    }
  };
  visit(window);
  return values;
}

// The controls the wheel could change, in the order the person meets them.
std::vector<wxWindow*> ValueControls(wxWindow* pane) {
  std::vector<wxWindow*> found;
  for (wxWindow* child : pane->GetChildren()) {
    if (!child->IsShown() || !child->IsEnabled()) continue;
    if (dynamic_cast<wxSlider*>(child) || dynamic_cast<wxChoice*>(child) || dynamic_cast<wxComboBox*>(child) ||
        dynamic_cast<wxTimePickerCtrl*>(child))
      found.push_back(child);
  }
  std::sort(found.begin(), found.end(), [](wxWindow* a, wxWindow* b) {
    return a->GetPosition().y != b->GetPosition().y ? a->GetPosition().y < b->GetPosition().y
                                                    : a->GetPosition().x < b->GetPosition().x;
  });
  return found;
}

int ViewTop(wxScrolledWindow* pane) {
  int x = 0, y = 0;
  pane->GetViewStart(&x, &y);
  return y;
}

// Counts the wheel events the toolkit hands to a control and to the windows
// inside it, before anyone else handles them.
class WheelCount {
 public:
  explicit WheelCount(wxWindow* control) { Watch(control); }
  int count() const { return *count_; }

 private:
  void Watch(wxWindow* w) {
    auto count = count_;
    w->Bind(wxEVT_MOUSEWHEEL, [count](wxMouseEvent& e) {
      ++*count;
      e.Skip();
    });
    for (wxWindow* child : w->GetChildren()) Watch(child);
  }
  std::shared_ptr<int> count_ = std::make_shared<int>(0);
};

int Page(wxScrolledWindow* pane) { return std::max(1, pane->GetClientSize().y / 4); }

// Scrolls the pane (as its scroll bar would) so the control's top stands
// below_top pixels under the top of the view, as far as the pane goes.
void PlaceInView(wxWindow* control, wxScrolledWindow* pane, int below_top) {
  int unit_x = 1, unit_y = 1;
  pane->GetScrollPixelsPerUnit(&unit_x, &unit_y);
  const int virtual_top = control->GetPosition().y + ViewTop(pane) * unit_y;
  pane->Scroll(-1, std::max(0, virtual_top - below_top) / std::max(1, unit_y));
}

bool InView(const wxWindow* control, const wxScrolledWindow* pane) {
  return pane->GetScreenRect().Contains(control->GetScreenRect());
}

// Turns the wheel over the control's centre; true once the control has had
// every notch.
bool TurnOver(wxWindow* control, int notches, WheelCount& seen) {
  const int before = seen.count();
  PumpInModal([] { return false; }, 50);  // a moved pane's new place reaches the toolkit
  if (!zq::testing::TurnWheel(zq::testing::CentreOf(control), notches)) return false;
  return PumpInModal([&] { return seen.count() >= before + std::abs(notches); }, 5000);
}

struct Open {
  CSettingWindow& window;
  wxScrolledWindow& pane;
  wxWindow& save;
};

// Runs dialog D on its window; body runs once the window manager has placed it.
template <class D>
std::wstring RunDialog(const std::function<void(D&, const Open&)>& body) {
  CSettingWindow wnd(D::kTemplate);
  D dlg(wnd);
  SetSettingDialogHook([&](CSettingDialog&, CSettingWindow& w) {
    SetSettingDialogHook(nullptr);
    w.Raise();
    PumpInModal([&] { return w.IsActive() && zq::testing::Settled(&w); }, 5000);
    wxWindow* save = w.GetItem(D::IDC_BTN_SAVE);
    auto* pane = dynamic_cast<wxScrolledWindow*>(save->GetParent());
    if (pane != nullptr) body(dlg, Open{w, *pane, *save});
    if (pane == nullptr) ADD_FAILURE() << "no scrolled pane";
    if (w.IsModal()) w.OnClose();
  });
  wnd.Run(dlg);
  SetSettingDialogHook(nullptr);
  return dlg.m_strXml;
}

class DialogWheel : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display";
    ASSERT_TRUE(e2e::StartUi());
    ASSERT_EQ(wxDisplay(0u).GetGeometry().GetSize(), wxSize(1366, 768));
  }
};

// Over every slider, list and time of each scrolling dialog, none of them
// focused, a notch down and a notch up: the dialog moves where it can, and no
// setting changes.
template <class D>
void WheelOverEverySetting(const char* name, bool should_scroll) {
  SCOPED_TRACE(name);
  RunDialog<D>([&](D&, const Open& o) {
    // The keyboard on the save button, where the wheel changes nothing.
    ASSERT_TRUE(zq::testing::TabUntilFocused(&o.save));
    const auto before = Values(&o.window);
    const std::vector<wxWindow*> controls = ValueControls(&o.pane);
    ASSERT_FALSE(controls.empty());
    const bool scrolls = o.pane.GetVirtualSize().y > o.pane.GetClientSize().y;
    EXPECT_EQ(scrolls, should_scroll);
    int moved = 0;
    for (wxWindow* control : controls) {
      SCOPED_TRACE(control->GetId());
      WheelCount seen(control);
      PlaceInView(control, &o.pane, Page(&o.pane) + 30);
      const int top = ViewTop(&o.pane);
      ASSERT_TRUE(TurnOver(control, -1, seen));
      if (ViewTop(&o.pane) != top) ++moved;
      if (!InView(control, &o.pane)) PlaceInView(control, &o.pane, 30);
      ASSERT_TRUE(TurnOver(control, 1, seen));
    }
    EXPECT_EQ(Values(&o.window), before);
    if (scrolls) {
      EXPECT_GT(moved, 0);
    } else {
      EXPECT_EQ(ViewTop(&o.pane), 0);
    }
  });
}

TEST_F(DialogWheel, OverAnUnfocusedSettingTheWheelOnlyScrolls) {
  // The video capture dialog does not fit this screen; the audio ones do.
  WheelOverEverySetting<CMediaVCapture>("video capture", true);
  WheelOverEverySetting<CMediaACapture>("audio capture", false);
  WheelOverEverySetting<CMediaAEncode>("audio encoding", false);
}

// The way a person reaches Save on a small screen: the wheel over the dialog,
// wherever the pointer rests, until Save shows. What is saved is what opened.
TEST_F(DialogWheel, TheWheelBringsSaveIntoViewAndSavesWhatWasShown) {
  const std::wstring xml = RunDialog<CMediaVCapture>([](CMediaVCapture&, const Open& o) {
    wxWindow* brightness = o.window.GetItem(859);
    ASSERT_FALSE(InView(&o.save, &o.pane));
    const auto before = Values(&o.window);
    // The pointer stays where the brightness slider first was.
    const wxPoint rest = zq::testing::CentreOf(brightness);
    for (int turn = 0; turn < 20 && !InView(&o.save, &o.pane); ++turn) {
      const int top = ViewTop(&o.pane);
      ASSERT_TRUE(zq::testing::TurnWheel(rest, -1));
      ASSERT_TRUE(PumpInModal([&] { return ViewTop(&o.pane) != top; }, 5000)) << "turn " << turn;
    }
    ASSERT_TRUE(InView(&o.save, &o.pane));
    EXPECT_EQ(Values(&o.window), before);
    PumpInModal([] { return false; }, 50);
    zq::testing::Click(zq::testing::CentreOf(&o.save), wxMOUSE_BTN_LEFT);
    PumpInModal([&] { return !o.window.IsModal(); }, 5000);
  });
  EXPECT_NE(xml.find(L"Brightness=\"128\""), std::wstring::npos) << xml;
}

using zq::testing::HasToolkitFocus;

// The keyboard on the control as a person puts it there: Tab until it is
// there (the toolkit's own focus: a list has it on the button inside).
bool Choose(wxWindow* control) {
  for (int press = 0; press < 80 && !HasToolkitFocus(control); ++press) {
    GtkWidget* before =
        gtk_window_get_focus(GTK_WINDOW(gtk_widget_get_toplevel(static_cast<GtkWidget*>(control->GetHandle()))));
    zq::testing::PressKey(WXK_TAB);
    PumpInModal(
        [&] {
          return gtk_window_get_focus(
                     GTK_WINDOW(gtk_widget_get_toplevel(static_cast<GtkWidget*>(control->GetHandle())))) != before;
        },
        1000);
  }
  return HasToolkitFocus(control);
}

// A slider or list the keyboard is on takes the wheel, and the dialog stays.
TEST_F(DialogWheel, TheFocusedSettingTakesTheWheel) {
  RunDialog<CMediaVCapture>([](CMediaVCapture&, const Open& o) {
    for (int id : {859, static_cast<int>(CMediaVCapture::IDC_LIST_IRCUT)}) {
      SCOPED_TRACE(id);
      wxWindow* control = o.window.GetItem(id);
      PlaceInView(control, &o.pane, 30);
      ASSERT_TRUE(Choose(control));
      ASSERT_TRUE(InView(control, &o.pane));
      const auto before = Values(&o.window);
      const int top = ViewTop(&o.pane);
      WheelCount seen(control);
      ASSERT_TRUE(TurnOver(control, -1, seen));
      ASSERT_TRUE(PumpInModal([&] { return Values(&o.window) != before; }, 5000));
      EXPECT_EQ(ViewTop(&o.pane), top);
    }
    // The slider's box follows it, as after a drag.
    auto* brightness = dynamic_cast<wxSlider*>(o.window.GetItem(859));
    EXPECT_NE(brightness->GetValue(), 128);
    EXPECT_EQ(o.window.GetItemText(1203), std::to_wstring(brightness->GetValue()));
  });
}

// The focus a dialog gives its first control when it opens: the person has
// not chosen that control, and the wheel over it moves the dialog (where it
// scrolls). Each dialog runs from the main window for a checked simulated
// device, and what its Save sends is read back from the device.
struct FirstControlCase {
  const char* name;
  void (CTollanDlg::*open)();
  int first;           // the control the dialog gives the focus
  bool scrolls;        // whether the dialog is taller than this screen
  uint32_t config;     // the number the device keeps the block under
  const char* stored;  // in what it keeps: the value the dialog opened with
};

const FirstControlCase kFirstControls[] = {
    {"video capture", &CTollanDlg::OnBatchVideoCapture, CMediaVCapture::IDC_LIST_IRCUT, true, 504, "IrcutMode=\"0\""},
    {"audio capture", &CTollanDlg::OnBatchAudioCapture, CMediaACapture::IDC_SLIDER_VOLUME, false, 507, "Volume=\"50\""},
    {"audio encoding", &CTollanDlg::OnBatchAudioEncode, CMediaAEncode::IDC_COMBO_ENABLE, false, 508, "Enable=\"1\""},
};

// A notch that would give the control another value, were it to take the wheel.
int NotchThatMoves(const wxWindow* control) {
  if (auto* list = dynamic_cast<const wxChoice*>(control))
    return list->GetSelection() + 1 < static_cast<int>(list->GetCount()) ? -1 : 1;
  if (auto* slider = dynamic_cast<const wxSlider*>(control)) return slider->GetValue() > slider->GetMin() ? 1 : -1;
  return -1;
}

// Waits until the window manager has the dialog active and its own first focus is set.
bool Opened(CSettingWindow& w, wxWindow* first) {
  w.Raise();
  return PumpInModal([&] { return w.IsActive() && zq::testing::Settled(&w) && HasToolkitFocus(first); }, 10000);
}

TEST_F(DialogWheel, TheFocusADialogOpensWithDoesNotTakeTheWheel) {
  auto sim = devsim_test::StartSim(devsim_test::LoopbackOptions(1));
  ASSERT_TRUE(sim);
  std::unique_ptr<CTollanDlg> main = e2e::OpenMainWindowForRows();
  DeviceRowStruct* record = e2e::AddRow(*main);
  const devsim::DeviceSetup device = sim->Setup(0);
  std::strcpy(record->Entry.LANConfig.IPAddress, zq::net::IpToString(device.ip).c_str());
  record->LoginHandle =
      ZQ_NETSDK_IPC_Login(zq::net::IpToString(device.ip).c_str(), device.ptz_port, "admin", "870913", 0);
  record->Online = 1;
  ASSERT_GT(record->LoginHandle, 0);
  main->DeviceList().SetCheck(0, TRUE);
  for (const FirstControlCase& c : kFirstControls) {
    SCOPED_TRACE(c.name);
    bool saved = false;
    SetSettingDialogHook([&](CSettingDialog& dlg, CSettingWindow& w) {
      SetSettingDialogHook(nullptr);
      wxWindow* first = w.GetItem(c.first);
      wxWindow* save = w.GetItem(dlg.OkButtonId());
      auto* pane = dynamic_cast<wxScrolledWindow*>(save->GetParent());
      EXPECT_TRUE(pane != nullptr && Opened(w, first));
      if (pane != nullptr && HasToolkitFocus(first)) {
        const auto before = Values(&w);
        const int top = ViewTop(pane);
        WheelCount seen(first);
        EXPECT_TRUE(TurnOver(first, NotchThatMoves(first), seen));
        EXPECT_EQ(Values(&w), before);
        EXPECT_EQ(ViewTop(pane) != top, c.scrolls);
        // Save, as a person reaches it.
        PlaceInView(save, pane, 30);
        PumpInModal([] { return false; }, 50);
        zq::testing::Click(zq::testing::CentreOf(save), wxMOUSE_BTN_LEFT);
        saved = PumpInModal([&] { return !w.IsModal(); }, 5000);
      }
      if (w.IsModal()) w.OnClose();
    });
    const std::string kept_before = sim->StoredConfig(0, c.config).value_or("");
    (main.get()->*c.open)();
    SetSettingDialogHook(nullptr);
    ASSERT_TRUE(saved);
    ASSERT_TRUE(e2e::PumpUntil([&] { return sim->StoredConfig(0, c.config).value_or("") != kept_before; }, 10000));
    EXPECT_NE(sim->StoredConfig(0, c.config).value_or("").find(c.stored), std::string::npos)
        << sim->StoredConfig(0, c.config).value_or("(nothing)");
  }
  e2e::CloseMainWindow(std::move(main));
}

// The same first control once the person has chosen it, with the keys (Tab
// away and back) or a click: it takes the wheel and the dialog stays.
template <class D>
void ChosenFirstControlTakesTheWheel(const char* name, int first_id, bool by_click) {
  SCOPED_TRACE(name);
  SCOPED_TRACE(by_click ? "clicked" : "tabbed to");
  RunDialog<D>([&](D&, const Open& o) {
    wxWindow* first = o.window.GetItem(first_id);
    ASSERT_TRUE(Opened(o.window, first));
    PlaceInView(first, &o.pane, 30);
    PumpInModal([] { return false; }, 50);
    if (by_click) {
      zq::testing::Click(zq::testing::CentreOf(first), wxMOUSE_BTN_LEFT);
      // A click on a list opens its menu: Esc closes it, and the list keeps the focus.
      if (dynamic_cast<wxChoice*>(first) != nullptr) {
        PumpInModal([] { return false; }, 300);
        zq::testing::PressKey(WXK_ESCAPE);
      }
    } else {
      wxUIActionSimulator keys;
      keys.Char(WXK_TAB);
      ASSERT_TRUE(PumpInModal([&] { return !HasToolkitFocus(first); }, 5000));
      keys.Char(WXK_TAB, wxMOD_SHIFT);
    }
    ASSERT_TRUE(PumpInModal([&] { return HasToolkitFocus(first) && o.window.IsModal(); }, 5000));
    PumpInModal([] { return false; }, 100);  // what the click or keys did has settled
    const auto before = Values(&o.window);
    const int top = ViewTop(&o.pane);
    WheelCount seen(first);
    ASSERT_TRUE(TurnOver(first, NotchThatMoves(first), seen));
    EXPECT_TRUE(PumpInModal([&] { return Values(&o.window) != before; }, 5000));
    EXPECT_EQ(ViewTop(&o.pane), top);
  });
}

TEST_F(DialogWheel, AFirstControlThePersonChoseTakesTheWheel) {
  for (bool by_click : {false, true}) {
    ChosenFirstControlTakesTheWheel<CMediaVCapture>("video capture", CMediaVCapture::IDC_LIST_IRCUT, by_click);
    ChosenFirstControlTakesTheWheel<CMediaACapture>("audio capture", CMediaACapture::IDC_SLIDER_VOLUME, by_click);
    ChosenFirstControlTakesTheWheel<CMediaAEncode>("audio encoding", CMediaAEncode::IDC_COMBO_ENABLE, by_click);
  }
}

}  // namespace
}  // namespace tollan
