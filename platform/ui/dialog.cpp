/*
 * Builds wx dialogs from registered templates and routes what happens in them to handlers kept by
 * id. Build creates the top-level window once and makes the controls anew on later calls;
 * MakeControl records each control under its template id, and WireEvents turns its toolkit events
 * into OnCommand calls. OnCommand tries the registered handlers first and falls back to OK and
 * Cancel. Binders have to be registered before the build that uses them. Timers, focus hand-over
 * and GTK window hints are handled alongside, and teardown stops callbacks before the object goes.
 */
#include "platform/ui/dialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/display.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/scrolwin.h>
#include <wx/slider.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timectrl.h>
#include <wx/tooltip.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>

#include "platform/ui/caption_fit.h"
#include "platform/ui/modeless.h"
#include "platform/ui/pane_wheel.h"
#include "platform/ui/quit_request.h"

// After wx: GTK for the window manager's hints.
#include <gtk/gtk.h>

namespace zq::ui {
namespace {

// The hints a window manager reads before the window is first mapped: a utility
// window transient for its parent's top level, in no task bar or pager.
void MarkToolWindow(wxTopLevelWindow* window, wxWindow* parent) {
  GtkWindow* native = GTK_WINDOW(window->GetHandle());
  gtk_window_set_type_hint(native, GDK_WINDOW_TYPE_HINT_UTILITY);
  gtk_window_set_skip_taskbar_hint(native, TRUE);
  gtk_window_set_skip_pager_hint(native, TRUE);
  gtk_window_set_keep_above(native, FALSE);
  // Without a parent, or with one whose top level has no GTK window, the hints above still apply
  // and the window is simply transient for nothing.
  wxWindow* top = parent != nullptr ? wxGetTopLevelParent(parent) : nullptr;
  if (top != nullptr && GTK_IS_WINDOW(top->GetHandle()))
    gtk_window_set_transient_for(native, GTK_WINDOW(top->GetHandle()));
}

// Set on a toolbar-type window (below): a click into it asks for the keyboard.
constexpr char kClickActivates[] = "zq-click-activates";

// Openbox gives the keyboard to a toolbar window only through its frame: a click
// into its client area leaves the keyboard where it was, so the person's typing
// goes elsewhere. Such a window asks for the keyboard itself on the click, with
// the click's time (the window manager's focus-stealing check takes it as the
// person's).
gboolean ActivateOnPress(GSignalInvocationHint*, guint count, const GValue* params, gpointer) {
  // An emission hook receives the signal's values: the first is the widget pressed, the second the
  // button event. With fewer than two both stay null and the press is ignored.
  auto* widget = count >= 2 ? static_cast<GtkWidget*>(g_value_peek_pointer(&params[0])) : nullptr;
  auto* event = count >= 2 ? static_cast<GdkEventButton*>(g_value_peek_pointer(&params[1])) : nullptr;
  GtkWidget* top = widget != nullptr && GTK_IS_WIDGET(widget) ? gtk_widget_get_toplevel(widget) : nullptr;
  // The hook sees presses on every widget of the process, so it acts only on windows carrying the
  // mark. The type test leaves out the extra double and triple click events, and a window that is
  // already active is not presented again.
  if (event != nullptr && event->type == GDK_BUTTON_PRESS && top != nullptr && GTK_IS_WINDOW(top) &&
      g_object_get_data(G_OBJECT(top), kClickActivates) != nullptr && !gtk_window_is_active(GTK_WINDOW(top)))
    gtk_window_present_with_time(GTK_WINDOW(top), event->time);
  return TRUE;  // stays for every later press
}

void ActivateOnClicks(wxTopLevelWindow* window) {
  // The static initialiser runs once, so one hook serves all marked windows; a hook per window
  // would answer each press several times.
  static const bool watching = [] {
    g_signal_add_emission_hook(g_signal_lookup("button-press-event", GTK_TYPE_WIDGET), 0, ActivateOnPress, nullptr,
                               nullptr);
    return true;
  }();
  (void)watching;
  // Only null or not null matters to the hook; the window's own handle serves as a convenient
  // non-null value.
  g_object_set_data(G_OBJECT(window->GetHandle()), kClickActivates, window->GetHandle());
}

// A frame without a minimise box: the window manager is told the window's
// decorations and functions (wx leaves a dialog's to GTK's defaults, which have it).
// Openbox reads no minimise out of those and offers it on every normal window and
// dialog, and a minimise there takes the owner along with its owned windows:
// a toolbar window is offered none (nor maximise).
void OfferNoMinimize(wxTopLevelWindow* window, bool resizable) {
  // The type hint is read when the window is first mapped, so it is set only before that. The
  // decorations and functions below are applied in either case.
  if (!gtk_widget_get_mapped(GTK_WIDGET(window->GetHandle()))) {
    gtk_window_set_type_hint(GTK_WINDOW(window->GetHandle()), GDK_WINDOW_TYPE_HINT_TOOLBAR);
    ActivateOnClicks(window);
  }
  using Apply = void (*)(GtkWidget*, gpointer);
  // Has no captures, so it converts to a plain function pointer that serves both the direct call
  // and the signal handler. The signal's one user argument carries the resizable flag: null for a
  // fixed size, any other pointer for sizable.
  Apply apply = [](GtkWidget* widget, gpointer resize) {
    const bool sizable = resize != nullptr;
    const int decorations =
        GDK_DECOR_BORDER | GDK_DECOR_TITLE | GDK_DECOR_MENU | (sizable ? GDK_DECOR_RESIZEH | GDK_DECOR_MAXIMIZE : 0);
    const int functions = GDK_FUNC_MOVE | GDK_FUNC_CLOSE | (sizable ? GDK_FUNC_RESIZE | GDK_FUNC_MAXIMIZE : 0);
    GdkWindow* native = gtk_widget_get_window(widget);
    gdk_window_set_decorations(native, static_cast<GdkWMDecoration>(decorations));
    gdk_window_set_functions(native, static_cast<GdkWMFunction>(functions));
  };
  GtkWidget* native = GTK_WIDGET(window->GetHandle());
  gpointer resize = resizable ? native : nullptr;
  // The GdkWindow exists only once the widget is realized: an already realized one is treated now,
  // and the handler covers a later realize.
  if (gtk_widget_get_realized(native)) apply(native, resize);
  g_signal_connect_after(native, "realize", G_CALLBACK(apply), resize);  // after wx's own hints
}

}  // namespace

// ---- timers ----

class TimerSet::Timer : public wxTimer {
 public:
  Timer(TimerSet* owner, UINT_PTR id) : owner_(owner), id_(id) {}
  void Notify() override { owner_->on_timer_(id_); }

 private:
  // Not owned. The owner holds this timer in its map and stops it before going, so the pointer
  // outlives every tick.
  TimerSet* owner_;
  UINT_PTR id_;
};

TimerSet::TimerSet(std::function<void(UINT_PTR)> on_timer) : on_timer_(std::move(on_timer)) {}

TimerSet::~TimerSet() { KillAll(); }

// Setting an id that already runs restarts its timer with the new period instead of adding a
// second one. A period of 0 becomes 1 ms.
bool TimerSet::Set(UINT_PTR id, UINT period_ms) {
  auto& timer = timers_[id];
  if (!timer) timer = std::make_unique<Timer>(this, id);
  return timer->Start(static_cast<int>(period_ms == 0 ? 1 : period_ms));
}

// Returns false when the id has no timer. The entry is erased, so a later Set for the id makes a
// fresh timer.
bool TimerSet::Kill(UINT_PTR id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return false;
  it->second->Stop();
  timers_.erase(it);
  return true;
}

void TimerSet::KillAll() {
  for (auto& [id, timer] : timers_) timer->Stop();
  timers_.clear();
}

bool TimerSet::IsRunning(UINT_PTR id) const {
  auto it = timers_.find(id);
  return it != timers_.end() && it->second->IsRunning();
}

// Makes the toolkit control for a template entry. The template id is not given to wx; Dialog keeps
// it in its own table. Visibility and the disabled state are left to the caller, which applies
// them to custom controls as well.
wxWindow* CreateStandardControl(wxWindow* parent, const ControlSpec& spec) {
  wxPoint pos(spec.rect.x, spec.rect.y);
  wxSize size(spec.rect.cx, spec.rect.cy);
  wxString text = spec.text ? wxString(spec.text) : wxString();
  wxWindow* window = nullptr;
  switch (spec.kind) {
    case Kind::Static: {
      // The alignment is a value in the low two bits (0 left, 1 centre, 2 right), so it is
      // compared after masking rather than tested bit by bit.
      long align = (spec.style & 3) == SS_CENTER  ? wxALIGN_CENTRE_HORIZONTAL
                   : (spec.style & 3) == SS_RIGHT ? wxALIGN_RIGHT
                                                  : wxALIGN_LEFT;
      // Without the no-autoresize flag a new label text would change the control's size and lose
      // the template's rectangle and alignment.
      window = new wxStaticText(parent, wxID_ANY, text, pos, size, align | wxST_NO_AUTORESIZE);
      break;
    }
    case Kind::Button:
      window = new wxButton(parent, wxID_ANY, text, pos, size);
      break;
    case Kind::CheckBox: {
      long three = (spec.style & BS_TYPEMASK) == BS_AUTO3STATE ? wxCHK_3STATE : wxCHK_2STATE;
      window = new wxCheckBox(parent, wxID_ANY, text, pos, size, three);
      break;
    }
    case Kind::Radio: {
      // As in a dialog template, a run of consecutive radio buttons is one group;
      // wxGTK would otherwise join every radio button of the parent into one.
      const wxWindowList& siblings = parent->GetChildren();
      // Children are listed in order of creation, so the last one is the control made just before.
      // Radios A and B, a label, then radio C give two groups: A with B, and C alone.
      bool starts_run = siblings.empty() || dynamic_cast<wxRadioButton*>(siblings.back()) == nullptr;
      window = new wxRadioButton(parent, wxID_ANY, text, pos, size, starts_run ? wxRB_GROUP : 0);
      break;
    }
    case Kind::GroupBox:
      window = new wxStaticBox(parent, wxID_ANY, text, pos, size);
      break;
    case Kind::Edit: {
      long style = 0;
      if (spec.style & ES_MULTILINE) style |= wxTE_MULTILINE;
      if (spec.style & ES_PASSWORD) style |= wxTE_PASSWORD;
      if (spec.style & ES_READONLY) style |= wxTE_READONLY;
      if ((spec.style & 3) == ES_CENTER) style |= wxTE_CENTRE;
      if ((spec.style & 3) == ES_RIGHT) style |= wxTE_RIGHT;
      window = new wxTextCtrl(parent, wxID_ANY, text, pos, size, style);
      if (spec.style & ES_NUMBER) {
        // As a digits-only edit: a typed character other than a digit is refused; keys that
        // type nothing (arrows, Back, Tab, shortcuts) pass.
        window->Bind(wxEVT_CHAR, [](wxKeyEvent& event) {
          const wxChar c = event.GetUnicodeKey();
          if (c == WXK_NONE || c < 0x20 || c == WXK_DELETE || (c >= '0' && c <= '9') || event.HasAnyModifiers()) {
            event.Skip();
          } else {
            wxBell();
          }
        });
      }
      break;
    }
    case Kind::Combo:
      // CBS_DROPDOWNLIST (3) contains the bit of CBS_DROPDOWN (2), so both low bits are compared;
      // testing the bit alone would turn every plain list into an editable box.
      if ((spec.style & 3) == CBS_DROPDOWN) {
        window = new wxComboBox(parent, wxID_ANY, text, pos, size);
      } else {
        window = new wxChoice(parent, wxID_ANY, pos, size);
      }
      break;
    case Kind::List:
      window = new wxListCtrl(parent, wxID_ANY, pos, size, wxLC_REPORT);
      break;
    case Kind::Panel:
      window = new wxPanel(parent, wxID_ANY, pos, size, (spec.style & WS_BORDER) ? wxBORDER_SIMPLE : wxBORDER_NONE);
      break;
    case Kind::Slider:
      // The template's text is not used here: the slider starts at 0 and runs to the maximum in
      // the style, so low bits of 0 give 0 to 100 and 250 gives 0 to 250.
      window = new wxSlider(parent, wxID_ANY, 0, 0, SliderMax(spec.style), pos, size);
      break;
    case Kind::TimePicker:
      // Made at its own size first: a resize lays out its text and spin parts.
      window = new wxTimePickerCtrl(parent, wxID_ANY, wxDefaultDateTime, pos, wxDefaultSize);
      window->SetSize(wxRect(pos, size));
      break;
  }
  return window;
}

// ---- dialog ----

const wxFont& DialogFont() {
  // Made on first use, not at program start, because wx fonts need the toolkit to be initialised.
  // The size is in pixels, and a width of 0 lets the font choose its own.
  static const wxFont font(wxFontInfo(wxSize(0, kDialogFontPixels)).Family(wxFONTFAMILY_SWISS));
  return font;
}

// Creates no window yet: the template is looked up and the window made in Build, so handlers and
// binders can be registered in between.
Dialog::Dialog(int template_id, wxWindow* parent)
    : template_id_(template_id), initial_parent_(parent), timers_([this](UINT_PTR id) { OnTimer(id); }) {}

Dialog::~Dialog() {
  // Timers go first, since a tick would call OnTimer on an object being taken apart.
  timers_.KillAll();
  DetachEventHandler();
  // The controls' handlers call into this object. Left to the toolkit's base
  // destructors, the focused edit box would still report losing the focus
  // (the top level drops its focus first) to a dialog that is already gone;
  // a control destroyed here is cut from its handlers before it goes.
  DestroyChildren();
  // The records hold bare pointers to the windows just destroyed.
  children_.clear();
  pane_ = nullptr;
}

// The first call creates the top-level window, a later one (DoModal run again) keeps it and
// replaces its controls, which brings them back to the template's state. An unknown template id
// still gives a window, without caption or controls.
bool Dialog::Build(wxWindow* parent) {
  const DialogSpec* spec = FindTemplate(template_id_);
  if (!built_) {
    std::wstring caption = spec && spec->caption ? spec->caption : L"";
    long style = wxDEFAULT_DIALOG_STYLE;
    if (!spec || spec->minimize_box) style |= wxMINIMIZE_BOX;
    if (spec && spec->resizable) style |= wxRESIZE_BORDER | wxMAXIMIZE_BOX;
    // Assigned, not added: a borderless window drops the caption, sizing and minimise bits
    // gathered above. The tool window bits come after it and are therefore kept.
    if (spec && spec->borderless) style = wxBORDER_NONE;
    if (spec && spec->tool_window) style |= wxFRAME_TOOL_WINDOW | wxFRAME_FLOAT_ON_PARENT | wxFRAME_NO_TASKBAR;
    if (!wxDialog::Create(parent, wxID_ANY, caption, wxDefaultPosition, wxDefaultSize, style)) {
      return false;
    }
    if (spec && spec->tool_window) MarkToolWindow(this, parent);
    if (spec && !spec->minimize_box) OfferNoMinimize(this, spec->resizable);
    SetFont(DialogFont());  // the controls made below inherit it
    AttachEventHandler(this);
    Bind(wxEVT_CLOSE_WINDOW, &Dialog::HandleCloseEvent, this);
    Bind(wxEVT_CHAR_HOOK, &Dialog::HandleCharHook, this);
    // GTK reports the map of a show that was already undone by a Hide (the server
    // answers late on a busy machine), and wx then counts the hidden window as
    // shown, so that the next Show does nothing. The Hide asked for stands.
    Bind(wxEVT_SHOW, [this](wxShowEvent& event) {
      event.Skip();
      // A Hide here goes through Show(false) and so leaves shown_wanted_ as it was.
      if (event.IsShown() && !shown_wanted_) Hide();
    });
    // Bound before the controls are made, so OnSizeChanged can run while children_ is still empty;
    // layout code gets by because calls for an unknown id do nothing.
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
      wxSize size = GetClientSize();
      OnSizeChanged(size.x, size.y);
      event.Skip();
    });
    built_ = true;
  } else {
    DestroyChildren();
    children_.clear();
    pane_ = nullptr;
  }
  if (spec) {
    SetClientSize(spec->cx, spec->cy);
    if (spec->scrollable) {
      // Content larger than the screen scrolls instead of running off it.
      int display = wxDisplay::GetFromWindow(this);
      // A window that is on no display yet is measured against the first one.
      wxRect area = wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetClientArea();
      // The margins leave room for the frame. A 1200 x 1000 template on a 1024 x 768 area becomes
      // 984 x 688, while one of 400 x 300 keeps its size.
      SetClientSize(std::min(spec->cx, area.width - 40), std::min(spec->cy, area.height - 80));
      auto* pane = new wxScrolledWindow(this, wxID_ANY, wxPoint(0, 0), GetClientSize(), wxVSCROLL | wxHSCROLL);
      // The virtual size stays the template's, so the scroll range covers the whole layout even
      // where the window had to shrink.
      pane->SetVirtualSize(spec->cx, spec->cy);
      pane->SetScrollRate(10, 10);
      pane->SetBackgroundColour(GetBackgroundColour());
      ScrollPaneByWheel(pane);
      Bind(wxEVT_SIZE, [pane, this](wxSizeEvent& event) {
        pane->SetSize(GetClientSize());
        event.Skip();
      });
      pane_ = pane;
    }
    // Runs after pane_ is set, because MakeControl chooses the parent by it. The order of the
    // template matters: it becomes the tab order and decides which radio buttons form a group.
    for (const ControlSpec& control : spec->controls) MakeControl(control);
  }
  OnWindowBuilt();
  return true;
}

wxWindow* Dialog::MakeControl(const ControlSpec& spec) {
  wxWindow* window = nullptr;
  auto binder = binders_.find(spec.id);
  // A binder registered for the id makes the control itself; without one, or with a null one, the
  // standard control is made.
  if (binder != binders_.end() && binder->second != nullptr) {
    window = binder->second->CreateControl(pane_ ? pane_ : this, spec);
  } else {
    window = CreateStandardControl(pane_ ? pane_ : this, spec);
  }
  // A control that could not be made gets no record, so later calls for its id act as for an
  // unknown id.
  if (window == nullptr) return nullptr;
  if (auto* pane = dynamic_cast<wxScrolledWindow*>(pane_)) RouteWheelToPane(window, pane);
  if (auto* button = dynamic_cast<wxButton*>(window)) KeepCaptionFitted(button);
  // When a template repeats an id, the record describes the last control made with it. The earlier
  // one stays on screen and sends its commands under the same id, but by-id calls no longer reach
  // it.
  Child& child = children_[spec.id];
  child.window = window;
  child.kind = spec.kind;
  child.style = spec.style;
  if (!(spec.style & WS_VISIBLE)) window->Hide();
  if (spec.style & WS_DISABLED) window->Disable();
  // Wired last, so that creating the control with its initial text sends no EN_CHANGE to a
  // handler.
  WireEvents(spec.id, window, spec.kind);
  return window;
}

void Dialog::WireEvents(int id, wxWindow* window, Kind kind) {
  // Makes an event handler for one notification code: the outer lambda fixes the dialog and the
  // id, the inner one drops the toolkit's event and passes both numbers on.
  auto command = [this, id](int code) { return [this, id, code](wxCommandEvent&) { OnCommand(id, code); }; };
  if (dynamic_cast<wxCheckBox*>(window)) {
    window->Bind(wxEVT_CHECKBOX, command(BN_CLICKED));
  } else if (dynamic_cast<wxRadioButton*>(window)) {
    window->Bind(wxEVT_RADIOBUTTON, command(BN_CLICKED));
  } else if (dynamic_cast<wxChoice*>(window)) {
    window->Bind(wxEVT_CHOICE, command(CBN_SELCHANGE));
  } else if (dynamic_cast<wxComboBox*>(window)) {
    window->Bind(wxEVT_COMBOBOX, command(CBN_SELCHANGE));
  } else if (dynamic_cast<wxTextCtrl*>(window)) {
    window->Bind(wxEVT_TEXT, command(EN_CHANGE));
    window->Bind(wxEVT_SET_FOCUS, [this, id](wxFocusEvent& e) {
      OnCommand(id, EN_SETFOCUS);
      e.Skip();
    });
    window->Bind(wxEVT_KILL_FOCUS, [this, id](wxFocusEvent& e) {
      // A check that runs on leaving a field may show a message box: not for
      // the focus a closing dialog or a quitting program takes away.
      if (!ending_ && !QuitUnderWay()) OnCommand(id, EN_KILLFOCUS);
      e.Skip();
    });
  } else if (dynamic_cast<wxSlider*>(window)) {
    window->Bind(wxEVT_SLIDER, command(SLN_POSCHANGED));
  } else if (kind == Kind::Button || dynamic_cast<wxButton*>(window)) {
    window->Bind(wxEVT_BUTTON, command(BN_CLICKED));
  }
}

// Can be run repeatedly on one object, each run with fresh controls. OnInitDialog comes before the
// window is shown, so the user never sees unfilled controls. If the build fails the answer is
// IDCANCEL, and neither OnInitDialog nor OnDestroy runs.
int Dialog::DoModal() {
  if (!Build(built_ ? GetParent() : initial_parent_)) return IDCANCEL;
  modal_ = true;
  CentreOnParent();
  OnInitDialog();
  int result = ShowModal();
  modal_ = false;
  // The controls still exist here, as they are destroyed only by the next build or the destructor,
  // so their contents can still be read.
  OnDestroy();
  return result;
}

// Builds and initialises but does not show the window; that is left to the caller. On a window
// already built it answers true without running OnInitDialog again.
bool Dialog::CreateModeless(wxWindow* parent) {
  if (built_) return true;
  if (!Build(parent ? parent : initial_parent_)) return false;
  KeepInputWhileModal(this);
  OnInitDialog();
  return true;
}

// A modal dialog leaves its loop with the result. For a modeless one the result is dropped and the
// window only hidden, so its controls keep their contents.
void Dialog::EndDialog(int result) {
  if (IsModal()) {
    EndModal(result);
  } else {
    Hide();
  }
}

// Ends the dialog's work but keeps the hidden window and its controls until the object is
// destroyed. ending_ is set first, so that the focus lost in the Hide runs no field check.
void Dialog::DestroyWindow() {
  if (!built_) return;
  ending_ = true;
  timers_.KillAll();
  DetachEventHandler();
  OnDestroy();
  Hide();
}

// Both flags are set before the toolkit is called, because showing or hiding can raise focus and
// show events that read them. Showing again clears ending_, so a reused dialog gets its field
// checks back.
bool Dialog::Show(bool show) {
  shown_wanted_ = show;
  ending_ = !show;
  return wxDialog::Show(show);
}

void Dialog::EndModal(int result) {
  ending_ = true;
  wxDialog::EndModal(result);
}

bool Dialog::ShowWindow(int cmd) {
  bool was = IsShown();
  if (cmd == SW_HIDE) {
    Hide();
  } else {
    // Only SW_RESTORE brings back a minimised window; other commands show it without touching that
    // state.
    if (cmd == SW_RESTORE) Iconize(false);
    Show();
  }
  return was;
}

void Dialog::OnOK() { EndDialog(IDOK); }
void Dialog::OnCancel() { EndDialog(IDCANCEL); }
void Dialog::OnClose() { OnCancel(); }

void Dialog::OnTimer(UINT_PTR id) {
  auto it = timer_handlers_.find(id);
  if (it != timer_handlers_.end()) it->second();
}

// Looks for an exact id and code first, then a range, then the built-in OK and Cancel. A handler
// registered for IDOK thus replaces OnOK for a click on that button. False means nobody took the
// command.
bool Dialog::OnCommand(int id, int code) {
  auto it = commands_.find({id, code});
  if (it != commands_.end()) {
    it->second();
    return true;
  }
  // Ranges answer clicks only, both ends included, and the first registered wins: with 100-199
  // before 150-160, id 155 goes to the former.
  for (auto& [first, last, handler] : command_ranges_) {
    if (id >= first && id <= last && code == BN_CLICKED) {
      handler(id);
      return true;
    }
  }
  if (code == BN_CLICKED && id == IDOK) {
    OnOK();
    return true;
  }
  if (code == BN_CLICKED && id == IDCANCEL) {
    OnCancel();
    return true;
  }
  return false;
}

bool Dialog::OnNotify(NotifyInfo& info) {
  auto it = notifies_.find({info.id, info.code});
  if (it == notifies_.end()) return false;
  it->second(info);
  return true;
}

// Returns true when the key is used up. Esc and Enter call OnCancel and OnOK directly, past the
// handlers registered with OnCommandId.
bool Dialog::PreTranslateKey(int key_code) {
  if (key_code == WXK_ESCAPE) {
    OnCancel();
    return true;
  }
  if (key_code == WXK_RETURN || key_code == WXK_NUMPAD_ENTER) {
    wxWindow* focus = FindFocus();
    // Enter has a meaning of its own in these two: a new line in a multi-line edit, a press of the
    // focused button.
    if (auto* text = dynamic_cast<wxTextCtrl*>(focus); text && text->IsMultiLine()) return false;
    if (dynamic_cast<wxButton*>(focus)) return false;
    OnOK();
    return true;
  }
  return false;
}

void Dialog::HandleCharHook(wxKeyEvent& event) {
  int key = event.GetKeyCode();
  // From the focused window up to the dialog, the nearest filter is asked first. A key it takes is
  // not skipped, so neither the dialog keys nor the control see it.
  for (wxWindow* w = FindFocus(); w != nullptr && w != this; w = w->GetParent()) {
    if (auto* filter = dynamic_cast<KeyFilter*>(w); filter && filter->FilterKey(key)) return;
  }
  if (PreTranslateKey(key)) return;
  event.Skip();
}

void Dialog::HandleCloseEvent(wxCloseEvent& event) {
  // A close that cannot be refused is left to the toolkit. Otherwise the event is not skipped, so
  // OnClose alone decides what becomes of the window.
  if (!event.CanVeto()) {
    event.Skip();
    return;
  }
  OnClose();
}

// Registering the same id and code again replaces the earlier handler, unlike ranges, which add
// up.
void Dialog::OnCommandId(int id, std::function<void()> handler, int code) {
  commands_[{id, code}] = std::move(handler);
}

void Dialog::OnCommandRange(int first, int last, std::function<void(int)> handler) {
  command_ranges_.emplace_back(first, last, std::move(handler));
}

void Dialog::OnNotifyId(int id, int code, std::function<void(NotifyInfo&)> handler) {
  notifies_[{id, code}] = std::move(handler);
}

void Dialog::OnTimerId(UINT_PTR id, std::function<void()> handler) { timer_handlers_[id] = std::move(handler); }

// The pointer is kept as it is and used at each build, so the binder has to live that long.
// Binding after the build affects only the next one.
void Dialog::BindControl(int id, ControlBinder* binder) { binders_[id] = binder; }

const Dialog::Child* Dialog::FindChild(int id) const {
  auto it = children_.find(id);
  return it == children_.end() ? nullptr : &it->second;
}

Dialog::Child* Dialog::FindChild(int id) {
  auto it = children_.find(id);
  return it == children_.end() ? nullptr : &it->second;
}

wxWindow* Dialog::GetItem(int id) const {
  const Child* c = FindChild(id);
  return c ? c->window : nullptr;
}

Dialog* Dialog::GetParentDialog() const { return dynamic_cast<Dialog*>(GetParent()); }

int Dialog::TrackPopupMenu(const Menu& menu, int screen_x, int screen_y, bool return_only) {
  int chosen = ShowPopupMenu(this, menu, screen_x, screen_y);
  // A chosen entry runs like a click on a button of that id, so menu and buttons share handlers. 0
  // means nothing was chosen, and return_only leaves the command to the caller.
  if (chosen != 0 && !return_only) OnCommand(chosen, BN_CLICKED);
  return chosen;
}

void Dialog::SetItemToolTip(int id, const std::wstring& text) {
  if (wxWindow* w = GetItem(id)) w->SetToolTip(text);
}

void Dialog::SetBackgroundColor(COLORREF color) {
  SetBackgroundColour(ToWxColour(color));
  // The pane covers the client area, so the dialog's own colour would not be seen behind the
  // controls.
  if (pane_ != nullptr) pane_->SetBackgroundColour(ToWxColour(color));
  Refresh();
}

// ---- ControlHost ----

bool Dialog::HasItem(int id) const { return GetItem(id) != nullptr; }

Kind Dialog::ItemKind(int id) const {
  const Child* c = FindChild(id);
  return c ? c->kind : Kind::Static;
}

bool Dialog::ShowItem(int id, int cmd) {
  wxWindow* w = GetItem(id);
  if (!w) return false;
  bool was = w->IsShown();
  // Asked before hiding, because afterwards GTK may already have dropped the focus.
  const bool had_focus = cmd == SW_HIDE && HoldsFocus(w);
  w->Show(cmd != SW_HIDE);
  if (had_focus) HandFocusOn(w);  // as for a disabled one (EnableItem)
  return was;
}

bool Dialog::IsItemVisible(int id) const {
  wxWindow* w = GetItem(id);
  return w && w->IsShown();
}

bool Dialog::EnableItem(int id, bool enable) {
  wxWindow* w = GetItem(id);
  if (!w) return false;
  // The control's own state counts, not IsEnabled, which also answers false while a parent is
  // disabled, as happens under a modal box.
  bool was_disabled = !w->IsThisEnabled();
  const bool had_focus = !enable && HoldsFocus(w);
  w->Enable(enable);
  // GTK leaves the window without a focused control when the focused one is
  // disabled or hidden (a button that disables itself while it runs): Esc, Enter
  // and Tab would reach nothing until a click. The focus goes on to the next control.
  if (had_focus) HandFocusOn(w);
  return was_disabled;
}

// Climbs from the focused window, since the focus may sit in an inner part of a composite control
// rather than in the control itself.
bool Dialog::HoldsFocus(const wxWindow* w) {
  for (wxWindow* f = FindFocus(); f != nullptr; f = f->GetParent())
    if (f == w) return true;
  return false;
}

// Passes the focus to the next usable sibling, wrapping round: among A, B, C, D with C leaving,
// the order tried is D, A, B.
void Dialog::HandFocusOn(wxWindow* leaving) {
  wxWindow* parent = leaving->GetParent();
  if (parent == nullptr) return;
  const wxWindowList& siblings = parent->GetChildren();
  auto at = std::find(siblings.begin(), siblings.end(), leaving);
  if (at == siblings.end()) return;
  // Tab order is the order of the template: the controls after it, then those before.
  auto take = [&](wxWindowList::const_iterator from, wxWindowList::const_iterator to) {
    for (auto it = from; it != to; ++it) {
      wxWindow* c = *it;
      if (c != leaving && c->IsShown() && c->IsEnabled() && c->CanAcceptFocus()) {
        c->SetFocus();
        return true;
      }
    }
    return false;
  };
  // With no sibling able to take it, the dialog itself gets the focus so that keys still arrive
  // here.
  if (!take(std::next(at), siblings.end()) && !take(siblings.begin(), at)) SetFocus();
}

bool Dialog::IsItemEnabled(int id) const {
  wxWindow* w = GetItem(id);
  return w && w->IsThisEnabled();
}

void Dialog::SetItemText(int id, const std::wstring& text) {
  wxWindow* w = GetItem(id);
  if (!w) return;
  if (auto* edit = dynamic_cast<wxTextCtrl*>(w)) {
    // SetValue raises the toolkit's text event, so text set by code also reaches OnCommand as
    // EN_CHANGE. A handler that rewrites its own field has to allow for that.
    edit->SetValue(text);
  } else if (auto* combo = dynamic_cast<wxComboBox*>(w)) {
    combo->SetValue(text);
  } else if (auto* slider = dynamic_cast<wxSlider*>(w)) {
    slider->SetValue(wxAtoi(wxString(text)));
  } else if (auto* picker = dynamic_cast<wxTimePickerCtrl*>(w)) {
    int h = 0, m = 0, sec = 0;
    // All three numbers are needed: "07:30:00" sets the time, "07:30" leaves the picker unchanged.
    if (std::swscanf(text.c_str(), L"%d:%d:%d", &h, &m, &sec) == 3) picker->SetTime(h, m, sec);
  } else {
    w->SetLabel(text);
    // The new caption may be wider than the old one, so it is fitted again.
    if (auto* button = dynamic_cast<wxButton*>(w)) FitButtonCaption(button);
  }
}

std::wstring Dialog::GetItemText(int id) const {
  wxWindow* w = GetItem(id);
  if (!w) return {};
  if (auto* edit = dynamic_cast<wxTextCtrl*>(w)) return edit->GetValue().ToStdWstring();
  // An editable box answers what stands in its field, which need not be one of its entries.
  if (auto* combo = dynamic_cast<wxComboBox*>(w)) return combo->GetValue().ToStdWstring();
  if (auto* choice = dynamic_cast<wxChoice*>(w)) return choice->GetStringSelection().ToStdWstring();
  if (auto* slider = dynamic_cast<wxSlider*>(w)) return std::to_wstring(slider->GetValue());
  if (auto* picker = dynamic_cast<wxTimePickerCtrl*>(w)) {
    int h = 0, m = 0, sec = 0;
    picker->GetTime(&h, &m, &sec);
    wchar_t text[16];
    // Zero-padded to the form SetItemText reads back: 7 h 5 min 0 s gives "07:05:00".
    std::swprintf(text, 16, L"%02d:%02d:%02d", h, m, sec);
    return text;
  }
  return w->GetLabel().ToStdWstring();
}

// Positions on a scrolled pane are the template's, wherever the pane is scrolled
// to: the toolkit places a pane's children relative to its visible part.
void Dialog::MoveItem(int id, const Rect& rect, bool repaint) {
  wxWindow* w = GetItem(id);
  if (!w) return;
  wxPoint at(rect.x, rect.y);
  // With the pane scrolled down by 100 pixels, a template y of 300 is placed at 200; GetItemRect
  // turns 200 back into 300.
  if (auto* pane = dynamic_cast<wxScrolledWindow*>(pane_)) at = pane->CalcScrolledPosition(at);
  w->SetSize(at.x, at.y, rect.cx, rect.cy);
  if (repaint) w->Refresh();
}

Rect Dialog::GetItemRect(int id) const {
  wxWindow* w = GetItem(id);
  if (!w) return {};
  wxRect r = w->GetRect();
  if (auto* pane = dynamic_cast<wxScrolledWindow*>(pane_)) r.SetPosition(pane->CalcUnscrolledPosition(r.GetPosition()));
  return Rect{r.x, r.y, r.width, r.height};
}

uint32_t Dialog::GetItemStyle(int id) const {
  const Child* c = FindChild(id);
  if (!c) return 0;
  // Visibility and the disabled state change with ShowItem and EnableItem, which do not touch the
  // record, so these two bits are read from the window.
  uint32_t style = c->style & ~(WS_VISIBLE | WS_DISABLED);
  if (c->window->IsShown()) style |= WS_VISIBLE;
  if (!c->window->IsThisEnabled()) style |= WS_DISABLED;
  return style;
}

void Dialog::ModifyItemStyle(int id, uint32_t remove, uint32_t add) {
  // Changes the record only and does not restyle the window.
  if (Child* c = FindChild(id)) c->style = (c->style & ~remove) | add;
}

int Dialog::GetItemCheck(int id) const {
  wxWindow* w = GetItem(id);
  if (auto* check = dynamic_cast<wxCheckBox*>(w)) {
    // The toolkit's three states have the same numbers as the BST_ values: 0 unchecked, 1 checked,
    // 2 undetermined.
    if (check->Is3State()) return static_cast<int>(check->Get3StateValue());
    return check->GetValue() ? BST_CHECKED : BST_UNCHECKED;
  }
  if (auto* radio = dynamic_cast<wxRadioButton*>(w)) return radio->GetValue() ? BST_CHECKED : BST_UNCHECKED;
  return 0;
}

void Dialog::SetItemCheck(int id, int state) {
  wxWindow* w = GetItem(id);
  if (auto* check = dynamic_cast<wxCheckBox*>(w)) {
    if (check->Is3State()) {
      // Any state other than 1 or 2 counts as unchecked. A two-state box below takes any non-zero
      // value as checked, so 2 checks it.
      check->Set3StateValue(static_cast<wxCheckBoxState>(state == 1 ? 1 : state == 2 ? 2 : 0));
    } else {
      check->SetValue(state != 0);
    }
  } else if (auto* radio = dynamic_cast<wxRadioButton*>(w)) {
    radio->SetValue(state != 0);
  }
}

namespace {
// The two combo classes share this base for their entries; null for other controls makes the Cb
// calls answer neutrally.
wxItemContainer* Items(wxWindow* w) {
  if (auto* choice = dynamic_cast<wxChoice*>(w)) return choice;
  if (auto* combo = dynamic_cast<wxComboBox*>(w)) return combo;
  return nullptr;
}
}  // namespace

int Dialog::CbAddString(int id, const std::wstring& text) {
  Child* c = FindChild(id);
  wxItemContainer* items = c ? Items(c->window) : nullptr;
  if (!items) return -1;
  int index = items->Append(text);
  // item_data runs parallel to the entries, one value per index, with 0 for a new entry. The
  // setter and getter check their index against it.
  c->item_data.resize(items->GetCount(), 0);
  return index;
}

int Dialog::CbGetCount(int id) const {
  const Child* c = FindChild(id);
  wxItemContainer* items = c ? Items(c->window) : nullptr;
  return items ? static_cast<int>(items->GetCount()) : 0;
}

std::wstring Dialog::CbGetString(int id, int index) const {
  const Child* c = FindChild(id);
  wxItemContainer* items = c ? Items(c->window) : nullptr;
  if (!items || index < 0 || index >= static_cast<int>(items->GetCount())) return {};
  return items->GetString(index).ToStdWstring();
}

void Dialog::CbSetItemData(int id, int index, uintptr_t data) {
  Child* c = FindChild(id);
  if (c && index >= 0 && index < static_cast<int>(c->item_data.size())) c->item_data[index] = data;
}

uintptr_t Dialog::CbGetItemData(int id, int index) const {
  const Child* c = FindChild(id);
  if (!c || index < 0 || index >= static_cast<int>(c->item_data.size())) return 0;
  return c->item_data[index];
}

int Dialog::CbGetCurSel(int id) const {
  const Child* c = FindChild(id);
  wxItemContainer* items = c ? Items(c->window) : nullptr;
  if (!items) return -1;
  int sel = items->GetSelection();
  return sel == wxNOT_FOUND ? -1 : sel;
}

void Dialog::CbSetCurSel(int id, int index) {
  Child* c = FindChild(id);
  wxItemContainer* items = c ? Items(c->window) : nullptr;
  if (!items) return;
  // An index outside the entries clears the selection. Setting it by code raises no toolkit event,
  // so no CBN_SELCHANGE follows.
  items->SetSelection(index >= 0 && index < static_cast<int>(items->GetCount()) ? index : wxNOT_FOUND);
}

void Dialog::CbResetContent(int id) {
  Child* c = FindChild(id);
  wxItemContainer* items = c ? Items(c->window) : nullptr;
  if (!items) return;
  items->Clear();
  // Cleared together with the entries; otherwise new entries would inherit the data of old ones at
  // the same index.
  c->item_data.clear();
}

void Dialog::SetEditLimit(int id, int chars) {
  // wx takes 0 as no limit, so negative values are mapped to it.
  if (auto* edit = dynamic_cast<wxTextCtrl*>(GetItem(id))) edit->SetMaxLength(chars > 0 ? chars : 0);
}

void Dialog::RepaintItem(int id) {
  if (wxWindow* w = GetItem(id)) w->Refresh();
}

}  // namespace zq::ui
