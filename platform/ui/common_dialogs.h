// Message boxes, file and folder choosers, clipboard text and colours.
// Tests can answer the modal ones through hooks instead of a user.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/win32/types.h"

class wxWindow;
class wxColour;
class wxDataObject;

namespace zq::ui {

class Menu;

// MessageBox type bits (Windows values).
constexpr UINT MB_OK = 0x0;
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_YESNOCANCEL = 0x3;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_ICONERROR = 0x10;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONWARNING = 0x30;
constexpr UINT MB_ICONINFORMATION = 0x40;

// Returns IDOK, IDCANCEL, IDYES or IDNO. A Yes/No box (MB_YESNO) answers only
// IDYES or IDNO: a dismissal by Esc, the close box or a quit request is IDNO.
// An empty caption is the program's (SetMessageBoxTexts).
int MessageBox(wxWindow* parent, const std::wstring& text, const std::wstring& caption = L"", UINT type = MB_OK);

// What every message box of the program shows beside its text: the caption of
// a box given none, and the button labels ("&" before a button's key); an empty
// text leaves the toolkit's own (the program's name, labels in the system's language).
struct MessageBoxTexts {
  std::wstring caption, ok, cancel, yes, no;
};
// Asked each time a box is shown, so the boxes follow the program's language.
void SetMessageBoxTexts(std::function<MessageBoxTexts()> source);

// filter: "Firmware (*.bin)|*.bin|All files (*.*)|*.*" (wx syntax). Empty result: cancelled.
std::wstring ChooseOpenFile(wxWindow* parent, const std::wstring& title, const std::wstring& start_path,
                            const std::wstring& filter);
// Several files at once; empty: cancelled.
std::vector<std::wstring> ChooseOpenFiles(wxWindow* parent, const std::wstring& title, const std::wstring& start_path,
                                          const std::wstring& filter);
std::wstring ChooseSaveFile(wxWindow* parent, const std::wstring& title, const std::wstring& start_path,
                            const std::wstring& filter);
std::wstring ChooseFolder(wxWindow* parent, const std::wstring& title, const std::wstring& start_folder);

// The filter as the file dialogs hand it to the toolkit: every pattern with
// letters is followed by a twin that matches them in either case
// ("*.xml" gains "*.[xX][mM][lL]"); the descriptions stay as they are.
std::wstring CaseBlindFilter(const std::wstring& filter);

// Hooks for tests and scripted runs: when set, they answer instead of a dialog.
struct DialogHooks {
  std::function<int(const std::wstring& text, const std::wstring& caption, UINT type)> message_box;
  // kind: 0 open file, 1 save file, 2 folder, 3 several files (one path per line)
  std::function<std::wstring(int kind, const std::wstring& title, const std::wstring& start)> chooser;
};
void SetDialogHooks(DialogHooks hooks);

// Answers popup menus instead of the user: the chosen command for the menu shown
// at a screen point, 0 for none. An empty hook shows the menus again.
using PopupMenuHook = std::function<int(const Menu& menu, int screen_x, int screen_y)>;
void SetPopupMenuHook(PopupMenuHook hook);
PopupMenuHook CurrentPopupMenuHook();

// Puts data on the clipboard (taking it) and hands a copy to the desktop's
// clipboard manager, which keeps it there after the program has ended.
bool SetClipboardData(wxDataObject* data);
bool SetClipboardText(const std::wstring& text);
std::wstring GetClipboardText();

// COLORREF (0x00BBGGRR) <-> wx colour.
wxColour ToWxColour(COLORREF color);
COLORREF FromWxColour(const wxColour& color);

// True on the thread that runs the wx event loop.
bool IsUiThread();

}  // namespace zq::ui
