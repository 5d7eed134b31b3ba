// A dismissed confirmation is a No. Each batch command that asks before it
// changes devices is given as its menu or button gives it; the question is
// then answered by real input under the window manager: Esc, the box's close
// (the window manager's), SIGTERM while it is shown (the main window then
// quits). None of them changes a device; a click on Yes still does.
// Simulated devices run in this process on host 2 of a private network, so
// that the test reads what each one was asked and holds. In the Chinese
// interface the boxes carry the program's title and Chinese button labels.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <wx/timer.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "devsim/simulator.h"
#include "platform/codepage.h"
#include "platform/ui/common_dialogs.h"
#include "tests/common/real_input.h"
#include "tests/tollan_main_window/harness.h"
#include "tollan/base/resource_ids.h"
#include "tollan/discovery/discovery_text.h"
#include "tollan/main_window/tollan_app.h"
#include "tollan/main_window/tollan_dlg.h"
#include "tollan/settings/language.h"
#include "tollan/widgets/report_ctrl.h"

// After wx: GTK and X for the message box, which the toolkit runs itself.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace tollan {
namespace {

constexpr int kWait = 15000;   // generous: a loaded machine and a window manager in between
constexpr int kSettle = 1500;  // what a command would have sent is there by then

// The configuration blocks these commands write, by the number they are read
// with (language, P2P, encoding, video capture, stream access); the LAN block
// shows in the discovery reply.
constexpr uint32_t kConfigs[] = {207, 315, 503, 504, 600};

enum class Answer { kEsc, kCloseBox, kSigterm, kYes, kNo, kOk };

const char* NameOf(Answer a) {
  switch (a) {
    case Answer::kEsc:
      return "Esc";
    case Answer::kCloseBox:
      return "close box";
    case Answer::kSigterm:
      return "SIGTERM";
    case Answer::kYes:
      return "Yes";
    case Answer::kNo:
      return "No";
    case Answer::kOk:
      return "OK";
  }
  return "?";
}

// The message box the toolkit shows modally, or null.
GtkWidget* MessageBoxShown() {
  GtkWidget* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    GtkWidget* widget = GTK_WIDGET(item->data);
    if (GTK_IS_DIALOG(widget) && gtk_window_get_modal(GTK_WINDOW(widget)) && gtk_widget_get_mapped(widget))
      found = widget;
  }
  g_list_free(windows);
  return found;
}

wxPoint ScreenCentreOf(GtkWidget* widget) {
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  int x = 0, y = 0, ox = 0, oy = 0;
  gtk_widget_translate_coordinates(widget, top, 0, 0, &x, &y);
  gdk_window_get_origin(gtk_widget_get_window(top), &ox, &oy);
  GtkAllocation a;
  gtk_widget_get_allocation(widget, &a);
  return wxPoint(ox + x + a.width / 2, oy + y + a.height / 2);
}

// The title the window manager shows for an X window (_NET_WM_NAME).
std::string WindowTitle(GtkWidget* top) {
  GdkWindow* window = gtk_widget_get_window(top);
  Display* display = GDK_WINDOW_XDISPLAY(window);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(display, GDK_WINDOW_XID(window), XInternAtom(display, "_NET_WM_NAME", False), 0, 1024, False,
                         XInternAtom(display, "UTF8_STRING", False), &type, &format, &count, &after,
                         &data) == Success &&
      data != nullptr) {
    title.assign(reinterpret_cast<const char*>(data), count);
  }
  if (data != nullptr) XFree(data);
  return title;
}

// Answers the next message box with real input once it is shown and has the
// keyboard; runs from a timer, inside the box's own loop. It notes what the box
// showed: its title and the labels of its buttons by response.
class BoxAnswerer : public wxTimer {
 public:
  std::string Title() const { return title_; }
  std::map<int, std::string> Labels() const { return labels_; }

  void Expect(Answer answer) {
    answer_ = answer;
    seen_ = answered_ = stuck_ = false;
    title_.clear();
    Start(100);
  }
  bool Seen() const { return seen_; }
  bool Answered() const { return answered_; }
  // The box outlived the answer (or waited too long for one) and was ended here.
  bool Stuck() const { return stuck_; }

 private:
  void Notify() override {
    GtkWidget* box = MessageBoxShown();
    if (box == nullptr) return;
    if (!seen_) {
      seen_ = true;
      shown_at_ = wxGetLocalTimeMillis();
      labels_.clear();
      for (int response : {GTK_RESPONSE_YES, GTK_RESPONSE_NO, GTK_RESPONSE_OK, GTK_RESPONSE_CANCEL}) {
        GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(box), response);
        if (button != nullptr && GTK_IS_BUTTON(button)) labels_[response] = gtk_button_get_label(GTK_BUTTON(button));
      }
    }
    // The toolkit gives the X window its title as the box maps.
    if (title_.empty()) title_ = WindowTitle(box);
    if (wxGetLocalTimeMillis() - shown_at_ > kWait) {
      // Ended as the quit path ends it, so that the test goes on and fails.
      stuck_ = answered_ = true;
      gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_DELETE_EVENT);
      return;
    }
    if (answered_) return;
    switch (answer_) {
      case Answer::kEsc:
        // Keys go where the window manager put the focus; a click on the text gives it.
        if (!gtk_window_is_active(GTK_WINDOW(box))) {
          if (wxGetLocalTimeMillis() - shown_at_ > 2000) {
            wxPoint centre = ScreenCentreOf(box);
            zq::testing::Click(wxPoint(centre.x, centre.y - 20), wxMOUSE_BTN_LEFT);
          }
          return;
        }
        zq::testing::PressKey(WXK_ESCAPE);
        break;
      case Answer::kCloseBox:
        zq::testing::WmCloseWindowId(GDK_WINDOW_XID(gtk_widget_get_window(box)));
        break;
      case Answer::kSigterm:
        kill(getpid(), SIGTERM);
        break;
      case Answer::kYes:
      case Answer::kNo:
      case Answer::kOk: {
        const int response = answer_ == Answer::kYes  ? GTK_RESPONSE_YES
                             : answer_ == Answer::kNo ? GTK_RESPONSE_NO
                                                      : GTK_RESPONSE_OK;
        zq::testing::Click(ScreenCentreOf(gtk_dialog_get_widget_for_response(GTK_DIALOG(box), response)),
                           wxMOUSE_BTN_LEFT);
        break;
      }
    }
    answered_ = true;
  }

  Answer answer_ = Answer::kEsc;
  bool seen_ = false, answered_ = false, stuck_ = false;
  wxLongLong shown_at_ = 0;
  std::string title_;
  std::map<int, std::string> labels_;
};

struct ConfirmCase {
  const char* name;
  int command;  // as its menu entry or button gives it
};

void PrintTo(const ConfirmCase& c, std::ostream* out) { *out << c.name; }

class DismissedConfirmation : public ::testing::TestWithParam<ConfirmCase> {
 protected:
  void SetUp() override {
    std::string why = e2e::WhyUnavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(e2e::StartUi());
    answerer_ = std::make_unique<BoxAnswerer>();  // a timer: once the toolkit runs
    net_ = std::make_unique<e2e::PrivateNet>(2, 96);
    if (!net_->ok()) GTEST_SKIP() << "cannot make network namespaces here";
    ASSERT_TRUE(net_->Enter(2));  // the devices' threads live on host 2
    devsim::Options o;
    o.devices = 2;
    o.addresses = {net_->HostAddress(2)};
    o.rtsp = false;
    sim_ = std::make_unique<devsim::Simulator>(o);
    std::string error;
    ASSERT_TRUE(sim_->Start(&error)) << error;
    ASSERT_TRUE(net_->Enter(1));
  }
  void TearDown() override {
    if (sim_) sim_->Stop();
    sim_.reset();
    net_.reset();
  }

  // What a device holds and was told to do: its written configurations and its
  // commands, reboots and discovery messages naming it.
  std::string StateOf(size_t device) const {
    std::string state;
    for (uint32_t command : kConfigs)
      state += std::to_string(command) + "=" + sim_->StoredConfig(device, command).value_or("-") + "\n";
    const std::string reply = sim_->DiscoveryReply(device);
    const size_t lan = reply.find("<LANConfig");
    if (lan != std::string::npos) state += reply.substr(lan, reply.find("/>", lan) - lan) + "\n";
    for (const devsim::Request& r : sim_->Requests(device)) {
      if (r.discovery_code != 0) state += "discovery " + std::to_string(r.discovery_code) + "\n";
      if (r.discovery_code == 0 && (r.op == netsdk::proto::Op::kSystemControl || r.op == netsdk::proto::Op::kReboot))
        state += "op " + std::to_string(static_cast<int>(r.op)) + "\n";
    }
    return state;
  }

  int RowOf(CTollanDlg& main, size_t device) {
    for (int row = 0; row < main.RowCount(); ++row)
      if (FieldText(main.GetRowRecord(row)->Entry.SerialNumber) == sim_->Setup(device).serial) return row;
    ADD_FAILURE() << "no row for device " << device;
    return -1;
  }

  // Only that device's row checked; the command given; the question answered.
  // True once the box was answered and is gone (for SIGTERM: once answered).
  bool Ask(CTollanDlg& main, size_t device, Answer answer) {
    for (int row = 0; row < main.RowCount(); ++row) main.DeviceList().SetCheck(row, row == RowOf(main, device));
    answerer_->Expect(answer);
    main.CallAfter([&main] { main.OnCommand(GetParam().command, zq::ui::BN_CLICKED); });
    bool done = e2e::PumpInModal(
        [&] { return answerer_->Answered() && (answer == Answer::kSigterm || MessageBoxShown() == nullptr); }, kWait);
    EXPECT_TRUE(done && !answerer_->Stuck())
        << NameOf(answer) << (answerer_->Seen() ? ": the box stayed" : ": no question was asked");
    return done && !answerer_->Stuck();
  }

  std::unique_ptr<e2e::PrivateNet> net_;
  std::unique_ptr<devsim::Simulator> sim_;
  std::unique_ptr<BoxAnswerer> answerer_;
};

TEST_P(DismissedConfirmation, ChangesNoDeviceAndYesStillActs) {
  // Device 0 is answered Yes; device 1 is dismissed every other way.
  std::map<size_t, std::string> before;
  bool signalled = false;
  CTollanDlg main(nullptr);
  wxTimer start;
  start.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    if (!e2e::PumpInModal([&] { return e2e::OnlineRows(main) == 2 && zq::testing::Settled(&main); }, 30000)) {
      ADD_FAILURE() << "the devices were not listed or the window not placed";
      main.OnClose();
      return;
    }
    for (size_t device : {0, 1}) before[device] = StateOf(device);
    for (Answer answer : {Answer::kEsc, Answer::kCloseBox}) {
      if (!Ask(main, 1, answer)) break;
      e2e::PumpInModal([] { return false; }, kSettle);
      EXPECT_EQ(StateOf(1), before[1]) << "after " << NameOf(answer);
    }
    if (Ask(main, 0, Answer::kYes)) {
      EXPECT_TRUE(e2e::PumpInModal([&] { return StateOf(0) != before[0]; }, kWait)) << "Yes changed nothing";
    }
    e2e::PumpInModal([] { return false; }, kSettle);
    EXPECT_EQ(StateOf(1), before[1]) << "the unchecked device changed";
    signalled = Ask(main, 1, Answer::kSigterm);
    if (!signalled) main.OnClose();
  });
  start.StartOnce(1);
  RunMainWindow(main);
  answerer_->Stop();
  EXPECT_TRUE(signalled);
  EXPECT_EQ(MessageBoxShown(), nullptr);
  e2e::PumpFor(kSettle);
  EXPECT_EQ(StateOf(1), before[1]) << "after SIGTERM";
}

const ConfirmCase kCases[] = {
    {"RestoreAndReboot", ID_BATCH_RESTORE_REBOOT},
    {"TvSystem", 32971},     // NTSC (60HZ)
    {"OnvifAllNet", 32978},  // off (the devices start with it on)
    {"Language", 32794},     // English
    {"FreeAddresses", ID_BATCH_FREE_ADDRESS},
};

INSTANTIATE_TEST_SUITE_P(Commands, DismissedConfirmation, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ConfirmCase>& info) {
                           return std::string(info.param.name);
                         });

// In the Chinese interface a box reads as the rest of the program: the
// program's title as its caption when its caller gives none, the buttons in
// Chinese (with their keys, as the system's own boxes show them), and each
// way of answering gives what it always gave, a dismissal being a No.
TEST(ChineseMessageBox, ShowsTheProgramsTitleAndChineseButtons) {
  std::string why = e2e::WhyUnavailable();
  if (!why.empty()) GTEST_SKIP() << why;
  ASSERT_TRUE(e2e::StartUi());
  e2e::ProcessLanguage language(L"zh-cn");
  auto answerer = std::make_unique<BoxAnswerer>();
  std::unique_ptr<CTollanDlg> main = e2e::OpenMainWindowForRows();
  ASSERT_TRUE(e2e::PumpUntil([&] { return zq::testing::Settled(main.get()); }, kWait));
  // What GTK shows for a label given with "&" before its key.
  auto shown = [](LangKey key) {
    std::string text = zq::WideToUtf8(LangText(key));
    std::replace(text.begin(), text.end(), '&', '_');
    return text;
  };
  ASSERT_EQ(shown("YES"_key), "\xe6\x98\xaf(_Y)");  // 是(_Y)
  struct Case {
    const char* name;
    UINT type;
    Answer answer;
    int result;
    std::map<int, std::string> labels;
  } cases[] = {
      {"Yes", zq::ui::MB_YESNO, Answer::kYes, zq::ui::IDYES,
       {{GTK_RESPONSE_YES, shown("YES"_key)}, {GTK_RESPONSE_NO, shown("NO"_key)}}},
      {"No", zq::ui::MB_YESNO | zq::ui::MB_ICONQUESTION, Answer::kNo, zq::ui::IDNO,
       {{GTK_RESPONSE_YES, shown("YES"_key)}, {GTK_RESPONSE_NO, shown("NO"_key)}}},
      {"Esc", zq::ui::MB_YESNO, Answer::kEsc, zq::ui::IDNO,
       {{GTK_RESPONSE_YES, shown("YES"_key)}, {GTK_RESPONSE_NO, shown("NO"_key)}}},
      {"close box", zq::ui::MB_YESNO, Answer::kCloseBox, zq::ui::IDNO,
       {{GTK_RESPONSE_YES, shown("YES"_key)}, {GTK_RESPONSE_NO, shown("NO"_key)}}},
      {"OK of OK and Cancel", zq::ui::MB_OKCANCEL, Answer::kOk, zq::ui::IDOK,
       {{GTK_RESPONSE_OK, shown("OK"_key)}, {GTK_RESPONSE_CANCEL, shown("CANCEL"_key)}}},
      {"OK alone", zq::ui::MB_OK, Answer::kOk, zq::ui::IDOK, {{GTK_RESPONSE_OK, shown("OK"_key)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int result = -1;
    answerer->Expect(c.answer);
    main->CallAfter([&] { result = zq::ui::MessageBox(main.get(), L"\x662f\x5426\x7ee7\x7eed\xff1f", L"", c.type); });
    EXPECT_TRUE(e2e::PumpUntil([&] { return result != -1; }, 2 * kWait));
    EXPECT_FALSE(answerer->Stuck());
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(answerer->Title(), zq::WideToUtf8(LangText("TITLE"_key)));
    EXPECT_EQ(answerer->Labels(), c.labels);
  }
  answerer->Stop();
  e2e::CloseMainWindow(std::move(main));
}

}  // namespace
}  // namespace tollan
