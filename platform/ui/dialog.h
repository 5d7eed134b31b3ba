// The dialog window: built from a registered template, its controls reached by
// numeric id, modal (DoModal/EndDialog) or modeless (Create/ShowWindow), with a
// command/notification table, private messages and numbered timers.
// Everything here runs on the UI thread, except PostMessage (see message.h).
#pragma once
#include <wx/dialog.h>
#include <wx/timer.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/ui/common_dialogs.h"
#include "platform/ui/controls.h"
#include "platform/ui/menu.h"
#include "platform/ui/message.h"

namespace zq::ui {

// Details of a list or mouse notification of a child control.
struct NotifyInfo {
  int id = 0;
  int code = 0;
  int row = -1;
  int column = -1;
  POINT pt{0, 0};  // screen coordinates of the pointer
};

// An object that supplies its own window for a template control (a list
// control, a flat button, a trimming edit). The dialog asks it when it builds
// the template; the object keeps the window and the dialog owns it as a child.
class ControlBinder {
 public:
  virtual ~ControlBinder() = default;
  virtual wxWindow* CreateControl(wxWindow* parent, const ControlSpec& spec) = 0;
};

// A window that wants keys before the dialog turns Enter and Escape into
// OnOK/OnCancel (an in-place editor, a list with its own keys).
class KeyFilter {
 public:
  virtual ~KeyFilter() = default;
  virtual bool FilterKey(int key_code) = 0;  // true: consumed
};

// The font of every dialog and its controls. Templates are laid out in pixels
// for a sans-serif face of this pixel height (what Windows dialogs use); the
// desktop's own font, often larger, would clip their captions.
constexpr int kDialogFontPixels = 12;
const wxFont& DialogFont();

// The window a template control of that kind gets by default (binders reuse it).
wxWindow* CreateStandardControl(wxWindow* parent, const ControlSpec& spec);

// Numbered timers of one window; ids map to wx timers that call back on the UI thread.
class TimerSet {
 public:
  explicit TimerSet(std::function<void(UINT_PTR)> on_timer);
  ~TimerSet();
  TimerSet(const TimerSet&) = delete;
  TimerSet& operator=(const TimerSet&) = delete;
  bool Set(UINT_PTR id, UINT period_ms);  // replaces a running timer of the same id
  bool Kill(UINT_PTR id);                 // false when no such timer runs
  void KillAll();
  bool IsRunning(UINT_PTR id) const;

 private:
  class Timer;
  std::function<void(UINT_PTR)> on_timer_;
  std::map<UINT_PTR, std::unique_ptr<Timer>> timers_;
};

class Dialog : public wxDialog, public ControlHost, public MessageTarget {
 public:
  Dialog(int template_id, wxWindow* parent = nullptr);
  ~Dialog() override;

  int TemplateId() const { return template_id_; }

  // Runs the dialog modally; IDOK, IDCANCEL or the value given to EndDialog.
  int DoModal();
  // Creates the window modeless and hidden (parent overrides the constructor's when set).
  bool CreateModeless(wxWindow* parent = nullptr);
  bool IsCreated() const { return built_; }
  void EndDialog(int result);
  // Modeless end: timers stop, OnDestroy runs, the window hides and takes no
  // more posted messages. The window itself goes with the object.
  void DestroyWindow();
  bool ShowWindow(int cmd);  // SW_HIDE / SW_SHOW / SW_SHOWNORMAL / SW_RESTORE
  bool Show(bool show = true) override;
  // Every end of a modal run, the quit's included, marks the dialog as ending.
  void EndModal(int result) override;

  // Handlers, overridable like their MFC namesakes.
  virtual BOOL OnInitDialog() { return TRUE; }
  virtual void OnOK();      // default: EndDialog(IDOK) when modal, hide when modeless
  virtual void OnCancel();  // default: EndDialog(IDCANCEL) when modal, hide when modeless
  virtual void OnClose();   // close box; default: OnCancel
  virtual void OnDestroy() {}
  virtual void OnTimer(UINT_PTR id);  // default: the timer table
  virtual void OnSizeChanged(int cx, int cy) { (void)cx; (void)cy; }
  // Command of a button, menu item or control notification; default: the table,
  // then IDOK/IDCANCEL. Returns whether it was handled.
  virtual bool OnCommand(int id, int code);
  virtual bool OnNotify(NotifyInfo& info);
  // Key pressed anywhere in the dialog (wx key code); true consumes it.
  // The default turns Enter into OnOK and Escape into OnCancel.
  virtual bool PreTranslateKey(int key_code);

  // Tables (fill them in the constructor).
  void OnCommandId(int id, std::function<void()> handler, int code = BN_CLICKED);
  void OnCommandRange(int first, int last, std::function<void(int)> handler);
  void OnNotifyId(int id, int code, std::function<void(NotifyInfo&)> handler);
  void OnTimerId(UINT_PTR id, std::function<void()> handler);

  // A control of the template is created by binder instead of the default kind.
  void BindControl(int id, ControlBinder* binder);

  wxWindow* GetItem(int id) const;
  Dialog* GetParentDialog() const;

  bool SetTimer(UINT_PTR id, UINT period_ms) { return timers_.Set(id, period_ms); }
  bool KillTimer(UINT_PTR id) { return timers_.Kill(id); }

  // Shows the menu at a screen point; the chosen command is returned, and also
  // run through OnCommand unless return_only. 0 when nothing was chosen.
  int TrackPopupMenu(const Menu& menu, int screen_x, int screen_y, bool return_only = false);

  void SetItemToolTip(int id, const std::wstring& text);
  void SetBackgroundColor(COLORREF color);
  void SetWindowText(const std::wstring& text) { SetTitle(text); }
  std::wstring GetWindowText() const { return GetTitle().ToStdWstring(); }

  // ControlHost
  bool HasItem(int id) const override;
  Kind ItemKind(int id) const override;
  bool ShowItem(int id, int cmd) override;
  bool IsItemVisible(int id) const override;
  bool EnableItem(int id, bool enable) override;
  bool IsItemEnabled(int id) const override;
  void SetItemText(int id, const std::wstring& text) override;
  std::wstring GetItemText(int id) const override;
  void MoveItem(int id, const Rect& rect, bool repaint = true) override;
  Rect GetItemRect(int id) const override;
  uint32_t GetItemStyle(int id) const override;
  void ModifyItemStyle(int id, uint32_t remove, uint32_t add) override;
  int GetItemCheck(int id) const override;
  void SetItemCheck(int id, int state) override;
  int CbAddString(int id, const std::wstring& text) override;
  int CbGetCount(int id) const override;
  std::wstring CbGetString(int id, int index) const override;
  void CbSetItemData(int id, int index, uintptr_t data) override;
  uintptr_t CbGetItemData(int id, int index) const override;
  int CbGetCurSel(int id) const override;
  void CbSetCurSel(int id, int index) override;
  void CbResetContent(int id) override;
  void SetEditLimit(int id, int chars) override;
  void RepaintItem(int id) override;

 protected:
  // Called once the window and its controls exist, before OnInitDialog.
  virtual void OnWindowBuilt() {}

 private:
  struct Child {
    wxWindow* window = nullptr;
    Kind kind = Kind::Static;
    uint32_t style = 0;
    std::vector<uintptr_t> item_data;  // combo entries
  };

  bool Build(wxWindow* parent);
  wxWindow* MakeControl(const ControlSpec& spec);
  void WireEvents(int id, wxWindow* window, Kind kind);
  const Child* FindChild(int id) const;
  Child* FindChild(int id);
  void HandleCloseEvent(wxCloseEvent& event);
  // Whether w or a window inside it has the keyboard focus.
  static bool HoldsFocus(const wxWindow* w);
  // Gives the focus to the control after leaving in tab order (the dialog when there is none).
  void HandFocusOn(wxWindow* leaving);
  void HandleCharHook(wxKeyEvent& event);

  int template_id_;
  wxWindow* initial_parent_;
  bool built_ = false;
  bool shown_wanted_ = false;  // the last Show or Hide asked for
  bool modal_ = false;
  bool ending_ = false;  // being ended or hidden: leaving a field runs no check
  std::map<int, Child> children_;
  wxWindow* pane_ = nullptr;  // parent of the controls of a scrollable template, else null
  std::map<int, ControlBinder*> binders_;
  std::map<std::pair<int, int>, std::function<void()>> commands_;
  std::vector<std::tuple<int, int, std::function<void(int)>>> command_ranges_;
  std::map<std::pair<int, int>, std::function<void(NotifyInfo&)>> notifies_;
  std::map<UINT_PTR, std::function<void()>> timer_handlers_;
  TimerSet timers_;
};

}  // namespace zq::ui
