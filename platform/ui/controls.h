// Dialog templates and by-id access to the controls of a window. The layout
// and logic code above this layer speaks only to ControlHost, so it can be
// driven by the in-memory host in tests and by the wx dialog in the program.
#pragma once
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "platform/win32/types.h"

namespace zq::ui {

// Timer ids, as SetTimer takes them.
using UINT_PTR = uintptr_t;

enum class Kind {
  Static,      // label
  Button,      // push button (BS_DEFPUSHBUTTON/BS_OWNERDRAW through the style)
  CheckBox,    // BS_AUTOCHECKBOX
  Radio,       // BS_AUTORADIOBUTTON
  GroupBox,    // BS_GROUPBOX
  Edit,        // single- or multi-line edit (ES_* styles)
  Combo,       // drop-down list (CBS_DROPDOWNLIST) or drop-down with edit (CBS_DROPDOWN)
  List,        // list control; usually bound to a CReportCtrl
  Panel,       // plain child window (pictures, custom painting)
  Slider,      // horizontal track bar from 0 to SliderMax(style); its text is the position in decimal
  TimePicker,  // time of day; its text is "HH:MM:SS"
};

// Window, button, edit and static style bits keep their Windows values so that
// style arithmetic written against them keeps its meaning.
constexpr uint32_t WS_CHILD = 0x40000000;
constexpr uint32_t WS_VISIBLE = 0x10000000;
constexpr uint32_t WS_DISABLED = 0x08000000;
constexpr uint32_t WS_BORDER = 0x00800000;
constexpr uint32_t WS_VSCROLL = 0x00200000;
constexpr uint32_t WS_HSCROLL = 0x00100000;
constexpr uint32_t WS_TABSTOP = 0x00010000;

constexpr uint32_t BS_PUSHBUTTON = 0x0;
constexpr uint32_t BS_DEFPUSHBUTTON = 0x1;
constexpr uint32_t BS_CHECKBOX = 0x2;
constexpr uint32_t BS_AUTOCHECKBOX = 0x3;
constexpr uint32_t BS_RADIOBUTTON = 0x4;
constexpr uint32_t BS_AUTO3STATE = 0x6;
constexpr uint32_t BS_GROUPBOX = 0x7;
constexpr uint32_t BS_AUTORADIOBUTTON = 0x9;
constexpr uint32_t BS_OWNERDRAW = 0xB;
constexpr uint32_t BS_TYPEMASK = 0xF;

constexpr uint32_t ES_LEFT = 0x0;
constexpr uint32_t ES_CENTER = 0x1;
constexpr uint32_t ES_RIGHT = 0x2;
constexpr uint32_t ES_MULTILINE = 0x4;
constexpr uint32_t ES_PASSWORD = 0x20;
constexpr uint32_t ES_AUTOHSCROLL = 0x80;
constexpr uint32_t ES_READONLY = 0x800;
constexpr uint32_t ES_NUMBER = 0x2000;

constexpr uint32_t SS_LEFT = 0x0;
constexpr uint32_t SS_CENTER = 0x1;
constexpr uint32_t SS_RIGHT = 0x2;

constexpr uint32_t CBS_DROPDOWN = 0x2;
constexpr uint32_t CBS_DROPDOWNLIST = 0x3;

// A slider's range maximum sits in the low 16 bits of its style (0: 100).
constexpr uint32_t SLIDER_MAX_MASK = 0xFFFF;
constexpr int SliderMax(uint32_t style) {
  return (style & SLIDER_MAX_MASK) == 0 ? 100 : static_cast<int>(style & SLIDER_MAX_MASK);
}

// Command ids of the standard buttons and the results of DoModal / MessageBox.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Notification codes delivered with commands.
constexpr int BN_CLICKED = 0;
constexpr int CBN_SELCHANGE = 1;
constexpr int EN_SETFOCUS = 0x100;
constexpr int EN_KILLFOCUS = 0x200;
constexpr int EN_CHANGE = 0x300;
constexpr int SLN_POSCHANGED = 0x400;  // a slider moved (the user dragged or stepped it)

// List notifications (NotifyInfo::code).
constexpr int NM_CLICK = -2;
constexpr int NM_DBLCLK = -3;
constexpr int NM_RCLICK = -5;
constexpr int LVN_COLUMNCLICK = -108;
constexpr int LVN_HOTTRACK = -121;
// A key moved the list's selection: row is the first selected row, after the list handled the key.
constexpr int LVN_KEYSELECTED = -1101;

// Check states.
constexpr int BST_UNCHECKED = 0;
constexpr int BST_CHECKED = 1;
constexpr int BST_INDETERMINATE = 2;

// A rectangle in client pixels as x, y, width, height.
struct Rect {
  int x = 0;
  int y = 0;
  int cx = 0;
  int cy = 0;
  bool operator==(const Rect&) const = default;
};

// One control of a dialog template. text is the initial caption (may be null).
struct ControlSpec {
  int id;
  Kind kind;
  Rect rect;
  uint32_t style;
  const wchar_t* text = nullptr;
};

// A dialog template: caption, client size and controls, all in pixels.
struct DialogSpec {
  int id;
  const wchar_t* caption;
  int cx;
  int cy;
  std::span<const ControlSpec> controls;
  bool resizable = false;   // sizing border and maximise box (main windows)
  bool borderless = false;  // a pop-up without caption or border
  bool scrollable = false;  // controls on a scrolled pane; the window shrinks to fit the screen
  // A tool window of its parent: kept above that window only, left out of the
  // task bar, the pager and the window switcher.
  bool tool_window = false;
  bool minimize_box = true;  // false: the frame offers no minimise
};

// Templates are registered once per process (usually by a static registrar
// next to the dialog class) and looked up by their numeric id.
void RegisterTemplate(const DialogSpec& spec);
const DialogSpec* FindTemplate(int id);
struct TemplateRegistrar {
  explicit TemplateRegistrar(const DialogSpec& spec) { RegisterTemplate(spec); }
};

// By-id access to the children of one window. Every operation tolerates an id
// that names no control: it does nothing and answers the neutral value.
class ControlHost {
 public:
  virtual ~ControlHost() = default;

  virtual bool HasItem(int id) const = 0;
  virtual Kind ItemKind(int id) const = 0;

  // cmd is SW_HIDE / SW_SHOW / SW_SHOWNORMAL; returns whether it was visible before.
  virtual bool ShowItem(int id, int cmd) = 0;
  virtual bool IsItemVisible(int id) const = 0;
  // Returns whether the control was disabled before (as EnableWindow does).
  virtual bool EnableItem(int id, bool enable) = 0;
  virtual bool IsItemEnabled(int id) const = 0;

  virtual void SetItemText(int id, const std::wstring& text) = 0;
  virtual std::wstring GetItemText(int id) const = 0;

  virtual void MoveItem(int id, const Rect& rect, bool repaint = true) = 0;
  virtual Rect GetItemRect(int id) const = 0;  // client coordinates of the window

  virtual uint32_t GetItemStyle(int id) const = 0;
  virtual void ModifyItemStyle(int id, uint32_t remove, uint32_t add) = 0;

  virtual int GetItemCheck(int id) const = 0;
  virtual void SetItemCheck(int id, int state) = 0;

  // Combo boxes: entries are appended unsorted; item data is a pointer-sized value.
  virtual int CbAddString(int id, const std::wstring& text) = 0;  // index, -1 without control
  virtual int CbGetCount(int id) const = 0;
  virtual std::wstring CbGetString(int id, int index) const = 0;
  virtual void CbSetItemData(int id, int index, uintptr_t data) = 0;
  virtual uintptr_t CbGetItemData(int id, int index) const = 0;
  virtual int CbGetCurSel(int id) const = 0;  // -1 when nothing is selected
  virtual void CbSetCurSel(int id, int index) = 0;
  virtual void CbResetContent(int id) = 0;

  // Maximum number of characters the user may type into an edit (0: no limit).
  virtual void SetEditLimit(int id, int chars) = 0;

  virtual void RepaintItem(int id) = 0;
};

// A ControlHost without windows: every control is a record. Used by tests and
// by code that must run before a window exists.
class MemoryHost : public ControlHost {
 public:
  struct Control {
    Kind kind = Kind::Static;
    Rect rect;
    uint32_t style = 0;
    bool visible = true;
    bool enabled = true;
    std::wstring text;
    int check = 0;
    int edit_limit = 0;
    int cur_sel = -1;
    std::vector<std::pair<std::wstring, uintptr_t>> items;
    int repaints = 0;
  };

  MemoryHost() = default;
  explicit MemoryHost(std::span<const ControlSpec> controls);

  Control& Add(int id, Kind kind, Rect rect = {}, uint32_t style = WS_VISIBLE);
  Control* Find(int id);
  const Control* Find(int id) const;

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

 private:
  std::map<int, Control> controls_;
};

}  // namespace zq::ui
