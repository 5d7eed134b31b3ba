// silvang_host: plays the web page's role for the Silvang control. It creates
// the control through the library's class object inside a wx window and
// drives it from a plain script of method calls, one a line. Methods are
// called by name with the argument types the type library gives, as a page's
// script calls them (text in double quotes may hold \r\n; addresses may be
// dotted):
//
//   SetupDecode video H264 352 288 25     (codec, width, height, frame rate: the record is built here)
//   SetupDecode audio PCMU 8000 16 1      (codec, sample rate, bits, channels)
//   GetBindPort                           (sets $port)
//   SetVideoParameter 0 $port 127.0.0.1 17000 1
//   SetShowTitle "CAM 1\r\n" 10 10 1 | SetFullScreen 1 | Play | SnapShot "" | ...
//   Wait ms | WaitEvent code ms | Screenshot file.png | Expect ret
//   PlayFile name | PlayVSSFile ip port user device "item" type   (recordings)
//   Bar id                                (a click on a button of the playback bar, once the
//                                          bar is on the screen; waits until the button has it)
//   Click x y                             (a left click at that point of the control's window)
//   Press x y | MoveTo x y | Release      (the left button pressed at a point of the window that
//   DoubleClick x y                        shows the picture, the pointer moved there, the
//                                          button let go, a double click: real input, each
//                                          waits until the window has it; a point outside the
//                                          window leaves it)
//   WaitPresents n ms                     (until the window that shows the picture took n more)
//   WaitStatus code ms                    (until GetPlayStatus answers code)
//   WaitPlayed ms                         (until a picture has just been shown)
//   WaitFullScreen on ms                  (until GetFullScreen answers on: 0 or 1)
//   Look FILE ms                          (prints "look FILE x y w h WxH", where the window that
//                                          shows the picture lies on the screen and the size
//                                          of its frame's inside, and waits until FILE exists:
//                                          the one looking wrote it)
//   Resize w h                            (the page's frame to that inside size, as a person
//                                          drags it; until it has that size)
//   RightClick x y                        (a right click there)
//   DestroyOnMouse msg                    (the page's OnMouseEvent handler destroys the control
//                                          when the message msg comes, as a page may)
//   Answer key key ...                    (real keys for a box the control opens, one line a
//                                          box in order: Return, Escape, Alt+Up, Text:abc)
//
// Each call prints "Name -> hr ret"; events print "event code text", the page's
// OnMouseEvent "mouse 0xMSG wParam". The exit
// status is 0 when every Expect held and every WaitEvent saw its event. The
// control's full-screen window is a borderless top-level frame over the
// host's monitor. Screenshot saves the picture the control shows. The
// control's message boxes and folder chooser print "box CAPTION: TEXT" and
// "chooser TITLE" and are answered by real key input.
#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/dirdlg.h>
#include <wx/display.h>
#include <wx/filefn.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <iomanip>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/base64.h"
#include "common/stream_param.h"
#include "platform/clock.h"
#include "platform/net.h"
#include "platform/ui/video_panel.h"
#include "silvang/com/player_object.h"
#include "silvang/play_bar_window.h"

extern "C" int SilvangDllGetClassObject(const char* clsid, void** factory);

namespace {

using namespace silvang;
using namespace zqcommon;

template <typename Record>
std::string ToText(const Record& r) {
  std::string text(Base64Length(sizeof r, true) + 1, 0);
  text.resize(Base64Encode(reinterpret_cast<const uint8_t*>(&r), text.data(), sizeof r));
  return text;
}

class Sink : public IEventSinkLike {
 public:
  std::set<int> seen;
  IKWPlayerHost* control = nullptr;
  int destroyOn = 0;  // the mouse message whose handler destroys the control
  uint32_t AddRef() override { return 2; }
  uint32_t Release() override { return 1; }
  HRESULT_ Invoke(int dispid, int, const std::vector<Variant>& args, Variant*) override {
    if (dispid == 2 && args.size() == 2) {
      std::printf("event %d %s\n", args[0].i, args[1].text.c_str());
      std::fflush(stdout);
      seen.insert(args[0].i);
    }
    if (dispid == 1 && args.size() == 3) {
      std::printf("mouse 0x%x %u\n", static_cast<unsigned>(args[0].i), static_cast<unsigned>(args[1].i));
      std::fflush(stdout);
    }
    if (dispid == 1 && !args.empty() && destroyOn && args[0].i == destroyOn && control) {
      destroyOn = 0;
      control->Destroy();
      std::printf("destroyed from the mouse event %d\n", args[0].i);
      std::fflush(stdout);
    }
    return S_OK_COM;
  }
};

// The playback bar's buttons and seeks go to the control as its window messages.
class BarTarget : public IPlayBarTarget {
 public:
  IKWPlayerHost* control = nullptr;
  int clicked = 0;  // the button whose click came last
  void OnBarButton(int id) override {
    clicked = id;
    control->ForwardWindowMessage(0x111, static_cast<WPARAM>(id), 0);
  }
  void OnBarSeek(int second, bool dragging) override {
    control->ForwardWindowMessage(0x114, static_cast<WPARAM>(second), dragging ? 1 : 0);
  }
  bool SoundOn() override {
    Variant r = Variant::I4(0);
    control->Invoke(19, DISPATCH_METHOD_, {}, &r);
    return r.i != 0;
  }
};

// A wx mouse event as the window message the control takes (0 for none); wParam in *w.
UINT MouseMessage(const wxMouseEvent& e, WPARAM* w) {
  *w = 0;
  if (e.LeftDown()) return 0x201;
  if (e.LeftUp()) return 0x202;
  if (e.LeftDClick()) return 0x203;
  if (e.RightDown()) return 0x204;
  if (e.RightUp()) return 0x205;
  if (e.Moving() || e.Dragging()) return 0x200;
  if (e.Leaving()) return 0x2A3;
  if (e.GetWheelRotation() != 0) {
    *w = static_cast<WPARAM>(static_cast<uint32_t>(e.GetWheelRotation() > 0 ? 120 : -120) << 16);
    return 0x20A;
  }
  return 0;
}

LPARAM MousePoint(const wxMouseEvent& e) { return static_cast<LPARAM>((e.GetY() << 16) | (e.GetX() & 0xFFFF)); }

// One script argument as the type library types it; false when it cannot be.
bool ToVariant(ArgType type, const std::string& token, Variant* out) {
  if (type == ArgType::kBstr) {
    std::string text = token;
    for (size_t at; (at = text.find("\\r\\n")) != std::string::npos;) text.replace(at, 4, "\r\n");
    *out = Variant::Bstr(text);
    return true;
  }
  if (type == ArgType::kBytes || type == ArgType::kI4Out) return false;  // no buffers from a script
  if (type == ArgType::kUI4 && token.find('.') != std::string::npos) {
    const auto ip = zq::net::ParseIp(token);
    if (ip) *out = Variant::UI4(*ip);
    return ip.has_value();
  }
  char* end = nullptr;
  const long v = std::strtol(token.c_str(), &end, 0);
  if (token.empty() || *end) return false;
  *out = type == ArgType::kUI4 ? Variant::UI4(static_cast<uint32_t>(v)) : Variant::I4(static_cast<int32_t>(v));
  return true;
}

class HostFrame : public wxFrame, public IFullScreenSite, public IDialogSite {
 public:
  HostFrame(std::vector<std::string> script)
      : wxFrame(nullptr, wxID_ANY, "silvang_host", wxDefaultPosition, wxSize(720, 560)), m_script(std::move(script)) {
    m_panel = new zq::ui::CVideoPanel(this, wxID_ANY);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_panel, 1, wxEXPAND);
    SetSizer(sizer);
    Layout();
    void* factory = nullptr;
    if (SilvangDllGetClassObject(kClsidPlayer, &factory) == 0) {
      auto* f = static_cast<IClassFactoryLike*>(factory);
      IDispatchLike* object = nullptr;
      f->CreateInstance(&object);
      f->Release();
      m_control = static_cast<IKWPlayerHost*>(object);
      m_control->Activate(m_panel->SurfaceHandle());
      uint32_t cookie;
      m_control->ConnectionPoint()->Advise(&m_sink, &cookie);
      m_sink.control = m_control;
      m_control->SetFullScreenSite(this);
      m_control->SetDialogSite(this);
      m_barTarget.control = m_control;
      m_bar = new CPlayBarWindow(m_panel, nullptr, &m_barTarget, [] { return zq::GetTickCount(); });
      m_panel->Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        m_bar->AttachToParent();
        // The window's picture at its new size: the control paints it again.
        CallAfter([this] {
          if (m_control) m_control->ForwardWindowMessage(0x000F, 0, 0);
        });
        e.Skip();
      });
      // The window's mouse goes to the control as window messages; a move shows the bar.
      m_panel->on_mouse = [this](wxMouseEvent& e) {
        if ((e.Moving() || e.Dragging()) && m_bar->Model()) m_bar->SetShowWindow(true);
        SawMouse(e);
        WPARAM w;
        const UINT msg = MouseMessage(e, &w);
        if (msg && m_control) m_control->ForwardWindowMessage(msg, w, MousePoint(e));
      };
    }
    m_timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Step(); });
    m_timer.Start(10);
  }
  ~HostFrame() override {
    m_timer.Stop();
    if (m_control) {
      m_bar->SetModel(nullptr, nullptr);
      m_control->Destroy();
      m_control->Release();
    }
    if (m_full) m_full->Destroy();
  }
  int failures = 0;

  // IFullScreenSite: a borderless frame over the monitor that shows this window.
  HWND CreateFullScreenWindow(HWND) override {
    const int at = wxDisplay::GetFromWindow(this);
    const wxRect area = wxDisplay(at == wxNOT_FOUND ? 0 : at).GetGeometry();
    m_full = new wxFrame(nullptr, wxID_ANY, "full", area.GetPosition(), area.GetSize(),
                         wxBORDER_NONE | wxSTAY_ON_TOP | wxFRAME_NO_TASKBAR);
    auto* panel = new zq::ui::CVideoPanel(m_full, wxID_ANY);
    m_fullPanel = panel;
    panel->Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
      if (m_bar->GetParent() == m_fullPanel) m_bar->AttachToParent();
      e.Skip();
    });
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(panel, 1, wxEXPAND);
    m_full->SetSizer(sizer);
    m_full->Layout();
    // Its mouse reaches the control as the forwarded forms 0x600 and up.
    panel->on_mouse = [this](wxMouseEvent& e) {
      if ((e.Moving() || e.Dragging()) && m_bar->Model()) m_bar->SetShowWindow(true);
      SawMouse(e);
      WPARAM w;
      const UINT msg = MouseMessage(e, &w);
      if ((msg == 0x200 || msg == 0x201 || msg == 0x202 || msg == 0x203 || msg == 0x20A || msg == 0x2A3) && m_control)
        m_control->ForwardWindowMessage(msg + 0x400, w, MousePoint(e));
    };
    m_full->Show();
    m_full->Raise();
    return panel->SurfaceHandle();
  }
  void DestroyFullScreenWindow(HWND) override {
    if (m_full) m_full->Destroy();  // after the event being handled, which may be its own
    m_full = nullptr;
    m_fullPanel = nullptr;
  }
  void ShowControlWindow(HWND, bool show) override {
    m_panel->Show(show);
    // The sizer passes a hidden window over: a size the frame took meanwhile (the
    // window manager's, or the person's) reaches the window only now.
    if (show) Layout();
  }

  // IDialogSite: modal boxes over this window, answered by the script's keys.
  void MessageBox(HWND, const std::string& text, const std::string& caption) override {
    std::printf("box %s: %s\n", caption.c_str(), text.c_str());
    std::fflush(stdout);
    wxMessageDialog box(this, wxString::FromUTF8(text), wxString::FromUTF8(caption), wxOK | wxICON_ERROR);
    ShowAnswered(box);
  }
  bool ChooseFolder(HWND, const std::string& title, const std::string& start, std::string* path) override {
    std::printf("chooser %s\n", title.c_str());
    std::fflush(stdout);
    wxDirDialog chooser(this, wxString::FromUTF8(title), wxString::FromUTF8(start), wxDD_DEFAULT_STYLE);
    if (ShowAnswered(chooser) != wxID_OK) return false;
    *path = chooser.GetPath().utf8_string();
    return true;
  }
  // The bar goes into the panel that shows the picture now, along its bottom.
  void MoveControlBars(HWND window) override {
    wxWindow* to = m_fullPanel && m_fullPanel->SurfaceHandle() == window ? m_fullPanel : m_panel;
    if (m_bar->GetParent() != to) m_bar->Reparent(to);
    m_bar->AttachToParent();
    if (m_bar->IsShown()) m_bar->Raise();
  }

 private:
  // Shows a modal box and answers it with the keys of the next Answer line as real
  // input, a second after it opened (the window manager has given it the focus
  // then; a native message box never reports itself active), and again every
  // few seconds until it has closed.
  int ShowAnswered(wxDialog& box) {
    if (m_answers.empty()) return box.ShowModal();
    const std::vector<std::string> keys = m_answers.front();
    m_answers.pop_front();
    wxTimer timer;
    long next = wxGetLocalTimeMillis().GetValue() + 1000;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      const long now = wxGetLocalTimeMillis().GetValue();
      if (now < next) return;
      next = now + 3000;
      wxUIActionSimulator sim;
      for (const std::string& key : keys) {
        wxMilliSleep(300);  // the box takes each key before the next
        if (key == "Return") sim.Char(WXK_RETURN);
        if (key == "Escape") sim.Char(WXK_ESCAPE);
        if (key == "Alt+Up") sim.Char(WXK_UP, wxMOD_ALT);
        if (key.rfind("Text:", 0) == 0) sim.Text(key.substr(5).c_str());
      }
    });
    timer.Start(200);
    const int answer = box.ShowModal();
    timer.Stop();
    return answer;
  }

  // Runs script lines until one must wait; the timer comes back.
  void Step() {
    // A modal box of the control runs this window's events: the script waits for its answer.
    if (m_inStep) return;
    m_inStep = true;
    StepScript();
    m_inStep = false;
  }
  void StepScript() {
    if (!m_control) {
      ++failures;
      Close();
      return;
    }
    m_control->PumpEvents();
    // The bar follows the playback that runs: shown when one starts, hidden when it ends.
    if (CPlayControl* model = m_control->PlayBar(); model != m_bar->Model()) {
      m_bar->SetModel(model, &m_barTarget);
      m_bar->SetShowWindow(model != nullptr);
    }
    const long now = wxGetLocalTimeMillis().GetValue();
    if (now < m_waitUntil) return;
    if (m_waitStatus >= 0) {
      Variant r = Variant::I4(0);
      m_control->Invoke(28, DISPATCH_METHOD_, {}, &r);
      if (r.i != m_waitStatus) {
        if (now < m_eventDeadline) return;
        std::printf("WaitStatus %d: still %d\n", m_waitStatus, r.i);
        ++failures;
      } else {
        std::printf("status %d\n", r.i);
      }
      m_waitStatus = -1;
    }
    if (m_waitFullScreen >= 0) {
      Variant r = Variant::I4(0);
      m_control->Invoke(2, DISPATCH_METHOD_, {}, &r);  // GetFullScreen
      if (r.i != m_waitFullScreen) {
        if (now < m_eventDeadline) return;
        std::printf("WaitFullScreen %d: still %d\n", m_waitFullScreen, r.i);
        ++failures;
      }
      m_waitFullScreen = -1;
    }
    if (m_waitPlayed) {
      Variant r = Variant::Bstr("");
      m_control->Invoke(36, DISPATCH_METHOD_, {Variant::Bstr("gethaveplayed")}, &r);
      if (r.text != "1") {
        if (now < m_eventDeadline) return;
        std::printf("WaitPlayed: no picture\n");
        ++failures;
      } else {
        std::printf("played\n");
      }
      m_waitPlayed = false;
    }
    if (!m_waitMouse.empty()) {
      if (!m_sawMouse) {
        if (now < m_eventDeadline) return;
        std::printf("%s: the window did not get it\n", m_waitMouse.c_str());
        ++failures;
      }
      m_waitMouse.clear();
    }
    if (m_waitPresents > 0) {
      if (ShownPanel()->PresentCount() < m_waitPresents) {
        if (now < m_eventDeadline) return;
        std::printf("WaitPresents: %d of %d\n", ShownPanel()->PresentCount(), m_waitPresents);
        ++failures;
      } else {
        std::printf("presented\n");
      }
      m_waitPresents = 0;
    }
    if (m_resizeTo != wxDefaultSize) {
      if (GetClientSize() != m_resizeTo) {
        if (now < m_eventDeadline) return;
        std::printf("Resize: the frame is %dx%d\n", GetClientSize().x, GetClientSize().y);
        ++failures;
      }
      m_resizeTo = wxDefaultSize;
    }
    if (m_waitBar) {
      if (m_barTarget.clicked != m_waitBar) {
        // A click that the picture got instead (the bar was still being placed) is made again.
        if (m_barMissed && m_barTries < 3) {
          m_barMissed = false;
          ++m_barTries;
          std::printf("Bar %d: again, the picture got the click\n", m_waitBar);
          ClickBarButton();
          return;
        }
        if (now < m_eventDeadline) return;
        std::printf("Bar %d: the button did not get the click\n", m_waitBar);
        ++failures;
      }
      m_waitBar = 0;
    }
    if (!m_lookFile.empty()) {
      if (!wxFileExists(wxString::FromUTF8(m_lookFile))) {
        if (now < m_eventDeadline) return;
        std::printf("Look %s: no answer\n", m_lookFile.c_str());
        ++failures;
      }
      m_lookFile.clear();
    }
    if (m_waitEvent >= 0) {
      if (!m_sink.seen.count(m_waitEvent)) {
        if (now < m_eventDeadline) return;
        std::printf("WaitEvent %d: not seen\n", m_waitEvent);
        ++failures;
      }
      m_waitEvent = -1;
    }
    while (m_line < m_script.size()) {
      std::string line = m_script[m_line++];
      for (size_t at; (at = line.find("$port")) != std::string::npos;) line.replace(at, 5, std::to_string(m_port));
      if (!Run(line)) return;
    }
    Close();
  }

  // A left click at a point of the screen as real pointer input; the script waits for it.
  bool ClickAt(const wxPoint& at, int button = wxMOUSE_BTN_LEFT) {
    wxUIActionSimulator sim;
    sim.MouseMove(at.x, at.y);
    sim.MouseClick(button);
    m_waitUntil = wxGetLocalTimeMillis().GetValue() + 200;  // the click comes through the event loop
    return false;
  }

  // A click on the bar's button m_waitBar. The click goes through another connection
  // to the display: what was shown or moved here is sent there first.
  bool ClickBarButton() {
    m_barMissed = false;
    m_bar->Update();
    const wxRect r = m_bar->Button(m_waitBar)->GetScreenRect();
    return ClickAt(wxPoint(r.x + r.width / 2, r.y + r.height / 2));
  }

  // The panel that shows the picture now.
  zq::ui::CVideoPanel* ShownPanel() const { return m_fullPanel ? m_fullPanel : m_panel; }

  // Real pointer input at a point of the shown panel; the script goes on once the panel
  // has the event (a pointer moved out of it: once it has left, or while the button holds
  // the pointer, once it has the move).
  bool PointerInput(const std::string& cmd, std::istringstream& in) {
    wxUIActionSimulator sim;
    int x = 0, y = 0;
    if (cmd != "Release") in >> x >> y;
    const wxSize size = ShownPanel()->GetClientSize();
    m_mouseOutside = x < 0 || y < 0 || x >= size.x || y >= size.y;
    const wxPoint at = ShownPanel()->ClientToScreen(wxPoint(x, y));
    // Wanted before the input is made: the simulator may run the events at once.
    m_sawMouse = false;
    m_mouseAt = wxPoint(x, y);
    m_mouseWanted = cmd == "Press"         ? wxEVT_LEFT_DOWN
                    : cmd == "MoveTo"      ? wxEVT_MOTION
                    : cmd == "DoubleClick" ? wxEVT_LEFT_DCLICK
                                           : wxEVT_LEFT_UP;
    if (cmd != "Release") sim.MouseMove(at.x, at.y);
    if (cmd == "Press") sim.MouseDown();
    if (cmd == "Release") sim.MouseUp();
    if (cmd == "DoubleClick") sim.MouseDblClick();
    if (cmd == "Release")
      std::printf("Release\n");
    else
      std::printf("%s %d %d\n", cmd.c_str(), x, y);
    std::fflush(stdout);
    m_waitMouse = cmd;
    m_eventDeadline = wxGetLocalTimeMillis().GetValue() + 5000;
    return false;
  }
  void SawMouse(const wxMouseEvent& e) {
    if (m_waitBar && e.LeftUp()) m_barMissed = true;
    if (m_mouseWanted == wxEVT_MOTION && m_mouseOutside && e.GetEventType() == wxEVT_LEAVE_WINDOW) m_sawMouse = true;
    if (e.GetEventType() != m_mouseWanted) return;
    if (m_mouseWanted == wxEVT_MOTION && e.GetPosition() != m_mouseAt) return;
    m_sawMouse = true;
  }

  HRESULT_ Call(int dispid, std::vector<Variant> args, const std::string& name) {
    Variant r = Variant::I4(0);
    const HRESULT_ hr = m_control->Invoke(dispid, DISPATCH_METHOD_, args, &r);
    m_lastRet = r.i;
    std::printf("%s -> %d %d\n", name.c_str(), hr, r.i);
    std::fflush(stdout);
    return hr;
  }

  // false when the script must wait before its next line.
  bool Run(const std::string& line) {
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    if (cmd.empty() || cmd[0] == '#') return true;
    if (cmd == "Wait") {
      long ms = 0;
      in >> ms;
      m_waitUntil = wxGetLocalTimeMillis().GetValue() + ms;
      return false;
    }
    if (cmd == "WaitEvent") {
      long ms = 10000;
      in >> m_waitEvent >> ms;
      m_eventDeadline = wxGetLocalTimeMillis().GetValue() + ms;
      return false;
    }
    if (cmd == "WaitStatus") {
      long ms = 10000;
      in >> m_waitStatus >> ms;
      m_eventDeadline = wxGetLocalTimeMillis().GetValue() + ms;
      return false;
    }
    if (cmd == "WaitFullScreen") {
      long ms = 10000;
      in >> m_waitFullScreen >> ms;
      m_eventDeadline = wxGetLocalTimeMillis().GetValue() + ms;
      return false;
    }
    if (cmd == "WaitPlayed") {
      long ms = 10000;
      in >> ms;
      m_waitPlayed = true;
      m_eventDeadline = wxGetLocalTimeMillis().GetValue() + ms;
      return false;
    }
    if (cmd == "Bar") {
      long id = 0;
      in >> id;
      wxWindow* button = m_bar->Button(static_cast<int>(id));
      if (!button || !m_bar->Model()) {
        std::printf("Bar %ld: no such button or no playback\n", id);
        ++failures;
        return true;
      }
      m_bar->SetShowWindow(true);
      std::printf("Bar %ld\n", id);
      m_barTarget.clicked = 0;
      m_waitBar = static_cast<int>(id);
      m_barTries = 0;
      m_eventDeadline = wxGetLocalTimeMillis().GetValue() + 10000;
      return ClickBarButton();
    }
    if (cmd == "Click" || cmd == "RightClick") {
      int x = 0, y = 0;
      in >> x >> y;
      std::printf("%s %d %d\n", cmd.c_str(), x, y);
      return ClickAt(m_panel->ClientToScreen(wxPoint(x, y)), cmd == "Click" ? wxMOUSE_BTN_LEFT : wxMOUSE_BTN_RIGHT);
    }
    if (cmd == "Press" || cmd == "MoveTo" || cmd == "Release" || cmd == "DoubleClick") return PointerInput(cmd, in);
    if (cmd == "WaitPresents") {
      long n = 0, ms = 10000;
      in >> n >> ms;
      m_waitPresents = ShownPanel()->PresentCount() + static_cast<int>(n);
      m_eventDeadline = wxGetLocalTimeMillis().GetValue() + ms;
      return false;
    }
    if (cmd == "Look") {
      long ms = 30000;
      in >> m_lookFile >> ms;
      const wxPoint at = ShownPanel()->GetScreenPosition();
      const wxSize size = ShownPanel()->GetClientSize();
      const wxSize inside = ShownPanel()->GetParent()->GetClientSize();
      std::printf("look %s %d %d %d %d %dx%d\n", m_lookFile.c_str(), at.x, at.y, size.x, size.y, inside.x, inside.y);
      m_eventDeadline = wxGetLocalTimeMillis().GetValue() + ms;
      return false;
    }
    if (cmd == "Resize") {
      in >> m_resizeTo.x >> m_resizeTo.y;
      std::printf("Resize %d %d\n", m_resizeTo.x, m_resizeTo.y);
      SetClientSize(m_resizeTo);
      m_eventDeadline = wxGetLocalTimeMillis().GetValue() + 5000;
      return false;
    }
    if (cmd == "DestroyOnMouse") {
      in >> m_sink.destroyOn;
      return true;
    }
    if (cmd == "Answer") {
      std::vector<std::string> keys;
      for (std::string key; in >> key;) keys.push_back(key);
      m_answers.push_back(keys);
      return true;
    }
    if (cmd == "Expect") {
      long want = 0;
      in >> want;
      if (m_lastRet != want) {
        std::printf("Expect %ld: got %ld\n", want, m_lastRet);
        ++failures;
      }
      return true;
    }
    if (cmd == "Screenshot") {
      std::string file;
      in >> file;
      // The picture the control shows (in full screen or in the page). A copy of the screen is
      // only taken while there is none: under Xvfb it kept showing an old picture.
      int pw = 0, ph = 0;
      const std::vector<uint8_t> picture = m_fullPanel ? m_fullPanel->Picture(&pw, &ph) : m_panel->Picture(&pw, &ph);
      wxBitmap bitmap;
      if (pw > 0 && ph > 0) {
        wxImage image(pw, ph);
        unsigned char* rgb = image.GetData();
        for (size_t i = 0; i < static_cast<size_t>(pw) * ph; ++i) {
          rgb[i * 3] = picture[i * 4 + 2];
          rgb[i * 3 + 1] = picture[i * 4 + 1];
          rgb[i * 3 + 2] = picture[i * 4];
        }
        bitmap = wxBitmap(image);
      } else {
        Raise();
        Refresh();
        Update();
        wxRect rect = GetScreenRect();
        bitmap = wxBitmap(rect.width, rect.height);
        wxMemoryDC memory(bitmap);
        wxScreenDC screen;
        memory.Blit(0, 0, rect.width, rect.height, &screen, rect.x, rect.y);
        memory.SelectObject(wxNullBitmap);
      }
      std::printf("Screenshot %s -> %d\n", file.c_str(), bitmap.SaveFile(file, wxBITMAP_TYPE_PNG) ? 1 : 0);
      return true;
    }
    if (cmd == "SetupDecode") {
      std::string media, codec;
      long a = 0, b = 0, c = 0;
      in >> media >> codec >> a >> b >> c;
      if (media == "video") {
        VIDEO_STREAM_PARAM v{};
        std::strncpy(v.codec, codec.c_str(), sizeof v.codec - 1);
        v.width = static_cast<int32_t>(a);
        v.height = static_cast<int32_t>(b);
        v.framerate = static_cast<int32_t>(c);
        Call(5, {Variant::Bstr(ToText(v)), Variant::I4(312), Variant::I4(0)}, cmd);
      } else {
        AUDIO_STREAM_PARAM p{};
        std::strncpy(p.codec, codec.c_str(), sizeof p.codec - 1);
        p.samplerate = static_cast<int32_t>(a);
        p.bitspersample = static_cast<int32_t>(b);
        p.channels = static_cast<int32_t>(c);
        Call(5, {Variant::Bstr(ToText(p)), Variant::I4(52), Variant::I4(1)}, cmd);
      }
      return true;
    }
    return CallByName(cmd, in);
  }

  // A method of the type library with the line's arguments.
  bool CallByName(const std::string& name, std::istringstream& in) {
    const InterfaceInfo* info = m_control->GetTypeInfo();
    const MemberInfo* member = info ? FindMember(*info, name, DISPATCH_METHOD_) : nullptr;
    if (!member) member = info ? FindMember(*info, name) : nullptr;
    int dispid;
    if (!member || m_control->GetIDsOfNames(name, &dispid) != S_OK_COM) {
      std::printf("unknown method: %s\n", name.c_str());
      ++failures;
      return true;
    }
    std::vector<Variant> args;
    for (const ParamInfo& p : member->params) {
      std::string token;
      if (in >> std::ws && in.peek() == '"')
        in >> std::quoted(token, '"', '\x01');  // backslashes stay
      else
        in >> token;
      Variant v;
      if (!ToVariant(p.type, token, &v)) {
        std::printf("%s: bad argument %s for %s\n", name.c_str(), token.c_str(), p.name.c_str());
        ++failures;
        return true;
      }
      args.push_back(v);
    }
    Variant r = Variant::I4(0);
    const HRESULT_ hr = m_control->Invoke(dispid, member->kind, args, &r);
    m_lastRet = r.i;
    if (r.type == Variant::Type::kBstr)
      std::printf("%s -> %d \"%s\"\n", name.c_str(), hr, r.text.c_str());
    else
      std::printf("%s -> %d %d\n", name.c_str(), hr, r.i);
    std::fflush(stdout);
    if (dispid == 25) m_port = m_lastRet;  // GetBindPort
    return true;
  }

  std::vector<std::string> m_script;
  size_t m_line = 0;
  bool m_inStep = false;
  std::deque<std::vector<std::string>> m_answers;  // keys for the next boxes, in order
  wxFrame* m_full = nullptr;
  zq::ui::CVideoPanel* m_fullPanel = nullptr;
  zq::ui::CVideoPanel* m_panel = nullptr;
  IKWPlayerHost* m_control = nullptr;
  BarTarget m_barTarget;
  CPlayBarWindow* m_bar = nullptr;
  Sink m_sink;
  wxTimer m_timer;
  long m_waitUntil = 0;
  int m_waitEvent = -1;
  int m_waitStatus = -1;
  int m_waitFullScreen = -1;
  bool m_waitPlayed = false;
  std::string m_waitMouse;  // the pointer input whose event the script waits for
  wxEventType m_mouseWanted = wxEVT_NULL;
  wxPoint m_mouseAt;
  bool m_mouseOutside = false;
  bool m_sawMouse = false;
  int m_waitPresents = 0;
  std::string m_lookFile;    // the answer a Look waits for
  int m_waitBar = 0;         // the bar's button whose click the script waits for
  bool m_barMissed = false;  // the picture got that click
  int m_barTries = 0;
  wxSize m_resizeTo = wxDefaultSize;  // the frame's inside size a Resize waits for
  long m_eventDeadline = 0;
  long m_lastRet = 0;
  long m_port = 0;
};

class HostApp : public wxApp {
 public:
  bool OnInit() override {
    if (argc < 2) {
      std::fprintf(stderr, "usage: silvang_host SCRIPT\n");
      return false;
    }
    // Each line out as it is written: a script stopped by a timeout still shows how far it came.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    wxInitAllImageHandlers();
    std::ifstream in(argv[1].ToStdString());
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    m_frame = new HostFrame(std::move(lines));
    m_frame->Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) {
      m_failures = m_frame->failures;
      e.Skip();
    });
    m_frame->Show();
    return true;
  }
  int OnRun() override {
    const int r = wxApp::OnRun();
    return r ? r : (m_failures ? 1 : 0);
  }

 private:
  HostFrame* m_frame = nullptr;
  int m_failures = 0;
};

}  // namespace

wxIMPLEMENT_APP(HostApp);
