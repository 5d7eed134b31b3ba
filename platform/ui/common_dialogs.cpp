#include "platform/ui/common_dialogs.h"

#include <wx/clipbrd.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/thread.h>

#include <mutex>

#include "platform/codepage.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog_places.h"
#include "platform/ui/quit_request.h"

// After wx: the toolkit's message box, widened for its caption.
#include <gtk/gtk.h>

namespace zq::ui {

namespace {
std::mutex g_hooks_lock;
DialogHooks g_hooks;
PopupMenuHook g_popup_hook;
std::function<MessageBoxTexts()> g_box_texts;

MessageBoxTexts BoxTexts() {
  std::function<MessageBoxTexts()> source;
  {
    std::lock_guard<std::mutex> guard(g_hooks_lock);
    source = g_box_texts;
  }
  return source ? source() : MessageBoxTexts{};
}

DialogHooks Hooks() {
  std::lock_guard<std::mutex> guard(g_hooks_lock);
  return g_hooks;
}

// A pattern that matches its letters in either case: "*.bin" -> "*.[bB][iI][nN]".
// One that has a bracket already is left alone.
std::wstring CaseBlindPattern(const std::wstring& pattern) {
  if (pattern.find(L'[') != std::wstring::npos) return pattern;
  std::wstring twin;
  for (wchar_t c : pattern) {
    const wchar_t lower = c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c;
    const wchar_t upper = c >= L'a' && c <= L'z' ? c - L'a' + L'A' : c;
    if (lower == upper) {
      twin += c;
    } else {
      twin += L'[';
      twin += lower;
      twin += upper;
      twin += L']';
    }
  }
  return twin;
}

// "*.xml;*.txt" -> "*.xml;*.[xX][mM][lL];*.txt;*.[tT][xX][tT]": each original
// keeps its place, as wx takes the first one for the extension of a saved name.
std::wstring CaseBlindPatterns(const std::wstring& patterns) {
  std::wstring out;
  size_t at = 0;
  while (at <= patterns.size()) {
    size_t end = patterns.find(L';', at);
    if (end == std::wstring::npos) end = patterns.size();
    const std::wstring pattern = patterns.substr(at, end - at);
    const std::wstring twin = CaseBlindPattern(pattern);
    if (!out.empty()) out += L';';
    out += pattern;
    if (twin != pattern) out += L';' + twin;
    at = end + 1;
  }
  return out;
}

// kind 3 (several files): the paths come back one per line.
std::wstring ChooseFile(wxWindow* parent, int kind, const std::wstring& title, const std::wstring& start,
                        const std::wstring& filter) {
  DialogHooks hooks = Hooks();
  if (hooks.chooser) return hooks.chooser(kind, title, start);
  // One dialog is one kind with one title and filter.
  const std::string key = std::to_string(kind) + "\n" + WideToUtf8(title) + "\n" + WideToUtf8(filter);
  const DialogPlace place = PlaceFor(key, start);
  long style = kind == 1 ? (wxFD_SAVE | wxFD_OVERWRITE_PROMPT) : (wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  if (kind == 3) style |= wxFD_MULTIPLE;
  wxFileDialog dialog(parent, title, place.folder, place.file,
                      filter.empty() ? wxString("*") : wxString(CaseBlindFilter(filter)), style);
  if (dialog.ShowModal() != wxID_OK) return {};
  RememberPlace(key, dialog.GetPath().ToStdWstring());
  if (kind != 3) return dialog.GetPath().ToStdWstring();
  wxArrayString paths;
  dialog.GetPaths(paths);
  std::wstring lines;
  for (const wxString& path : paths) lines += (lines.empty() ? L"" : L"\n") + path.ToStdWstring();
  return lines;
}
}  // namespace

// GTK matches a filter's patterns letter case by letter case, and files from a
// camera maker or a Windows PC often have names in capitals.
std::wstring CaseBlindFilter(const std::wstring& filter) {
  if (filter.find(L'|') == std::wstring::npos)
    return filter.empty() ? filter : filter + L'|' + CaseBlindPatterns(filter);
  std::wstring out;
  size_t at = 0;
  for (int field = 0; at <= filter.size(); ++field) {
    size_t end = filter.find(L'|', at);
    if (end == std::wstring::npos) end = filter.size();
    const std::wstring text = filter.substr(at, end - at);
    if (field > 0) out += L'|';
    out += field % 2 == 1 ? CaseBlindPatterns(text) : text;  // description, patterns, description ...
    at = end + 1;
  }
  return out;
}

void SetPopupMenuHook(PopupMenuHook hook) {
  std::lock_guard<std::mutex> guard(g_hooks_lock);
  g_popup_hook = std::move(hook);
}

PopupMenuHook CurrentPopupMenuHook() {
  std::lock_guard<std::mutex> guard(g_hooks_lock);
  return g_popup_hook;
}

void SetMessageBoxTexts(std::function<MessageBoxTexts()> source) {
  std::lock_guard<std::mutex> guard(g_hooks_lock);
  g_box_texts = std::move(source);
}

void SetDialogHooks(DialogHooks hooks) {
  std::lock_guard<std::mutex> guard(g_hooks_lock);
  g_hooks = std::move(hooks);
}

namespace {

// A Yes/No question has two answers: however it is dismissed (Esc, the close
// box, a quit request ending it), that is a No, so no caller can take it for a Yes.
int AnswerOf(UINT type, int answer) {
  if ((type & 0xF) == MB_YESNO && answer != IDYES) return IDNO;
  return answer;
}

// The window manager shows a box's caption in its title bar, cut to what the
// box's width leaves beside the title bar's icon and buttons: a box sized to a
// short text alone would show its caption as "设…". The box is made at least
// as wide as the caption needs there (in the bold face title bars use).
gboolean WidenForCaption(GSignalInvocationHint*, guint, const GValue* params, gpointer) {
  auto* widget = static_cast<GtkWidget*>(g_value_peek_pointer(params));
  if (widget == nullptr || !GTK_IS_MESSAGE_DIALOG(widget)) return TRUE;
  const char* title = gtk_window_get_title(GTK_WINDOW(widget));
  if (title == nullptr || *title == '\0') return TRUE;
  PangoLayout* layout = gtk_widget_create_pango_layout(widget, title);
  PangoFontDescription* bold =
      pango_font_description_copy(pango_context_get_font_description(pango_layout_get_context(layout)));
  pango_font_description_set_weight(bold, PANGO_WEIGHT_BOLD);
  pango_layout_set_font_description(layout, bold);
  pango_font_description_free(bold);
  int width = 0, height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  g_object_unref(layout);
  constexpr int kTitleBarButtons = 4;  // icon, minimise, maximise, close
  const int wanted = width + kTitleBarButtons * (height + 8) + 24;
  int request_width = -1, request_height = -1;
  gtk_widget_get_size_request(widget, &request_width, &request_height);
  if (wanted > request_width) gtk_widget_set_size_request(widget, wanted, request_height);
  return TRUE;  // stays for every later box
}

void WidenBoxesForCaptions() {
  static const bool watching = [] {
    g_signal_add_emission_hook(g_signal_lookup("realize", GTK_TYPE_WIDGET), 0, WidenForCaption, nullptr, nullptr);
    return true;
  }();
  (void)watching;
}

int ShowMessageBox(wxWindow* parent, const std::wstring& text, const std::wstring& caption, UINT type,
                   const MessageBoxTexts& texts) {
  WidenBoxesForCaptions();
  long style = 0;
  switch (type & 0xF) {
    case MB_OKCANCEL:
      style = wxOK | wxCANCEL;
      break;
    case MB_YESNOCANCEL:
      style = wxYES_NO | wxCANCEL;
      break;
    case MB_YESNO:
      style = wxYES_NO;
      break;
    default:
      style = wxOK;
      break;
  }
  switch (type & 0xF0) {
    case MB_ICONERROR:
      style |= wxICON_ERROR;
      break;
    case MB_ICONQUESTION:
      style |= wxICON_QUESTION;
      break;
    case MB_ICONWARNING:
      style |= wxICON_WARNING;
      break;
    case MB_ICONINFORMATION:
      style |= wxICON_INFORMATION;
      break;
    default:
      break;
  }
  wxMessageDialog dialog(parent, text, caption, style);
  // The toolkit's labels are in the system's language, not the program's.
  using Label = wxMessageDialog::ButtonLabel;
  const Label ok{wxString(texts.ok)}, cancel{wxString(texts.cancel)}, yes{wxString(texts.yes)}, no{wxString(texts.no)};
  switch (type & 0xF) {
    case MB_OKCANCEL:
      if (!texts.ok.empty() && !texts.cancel.empty()) dialog.SetOKCancelLabels(ok, cancel);
      break;
    case MB_YESNOCANCEL:
      if (!texts.yes.empty() && !texts.no.empty() && !texts.cancel.empty())
        dialog.SetYesNoCancelLabels(yes, no, cancel);
      break;
    case MB_YESNO:
      if (!texts.yes.empty() && !texts.no.empty()) dialog.SetYesNoLabels(yes, no);
      break;
    default:
      if (!texts.ok.empty()) dialog.SetOKLabel(ok);
      break;
  }
  switch (dialog.ShowModal()) {
    case wxID_YES:
      return IDYES;
    case wxID_NO:
      return IDNO;
    case wxID_CANCEL:
      return IDCANCEL;
    default:
      return IDOK;
  }
}

}  // namespace

int MessageBox(wxWindow* parent, const std::wstring& text, const std::wstring& caption, UINT type) {
  // A quit answers every question as a dismissal: a box would keep the program from ending.
  if (QuitUnderWay()) return AnswerOf(type, (type & 0xF) == MB_OK ? IDOK : IDCANCEL);
  const MessageBoxTexts texts = BoxTexts();
  const std::wstring& title = caption.empty() ? texts.caption : caption;
  DialogHooks hooks = Hooks();
  return AnswerOf(type, hooks.message_box ? hooks.message_box(text, title, type)
                                          : ShowMessageBox(parent, text, title, type, texts));
}

std::vector<std::wstring> ChooseOpenFiles(wxWindow* parent, const std::wstring& title, const std::wstring& start_path,
                                          const std::wstring& filter) {
  std::vector<std::wstring> paths;
  std::wstring lines = ChooseFile(parent, 3, title, start_path, filter);
  for (size_t at = 0; at < lines.size();) {
    size_t end = lines.find(L'\n', at);
    if (end == std::wstring::npos) end = lines.size();
    if (end > at) paths.push_back(lines.substr(at, end - at));
    at = end + 1;
  }
  return paths;
}

std::wstring ChooseOpenFile(wxWindow* parent, const std::wstring& title, const std::wstring& start_path,
                            const std::wstring& filter) {
  return ChooseFile(parent, 0, title, start_path, filter);
}

std::wstring ChooseSaveFile(wxWindow* parent, const std::wstring& title, const std::wstring& start_path,
                            const std::wstring& filter) {
  return ChooseFile(parent, 1, title, start_path, filter);
}

std::wstring ChooseFolder(wxWindow* parent, const std::wstring& title, const std::wstring& start_folder) {
  DialogHooks hooks = Hooks();
  if (hooks.chooser) return hooks.chooser(2, title, start_folder);
  const std::string key = "2\n" + WideToUtf8(title);
  const DialogPlace place = PlaceFor(key, start_folder);
  wxDirDialog dialog(parent, title, place.folder, wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
  if (dialog.ShowModal() != wxID_OK) return {};
  RememberPlace(key, dialog.GetPath().ToStdWstring(), true);
  return dialog.GetPath().ToStdWstring();
}

bool SetClipboardData(wxDataObject* data) {
  wxClipboardLocker locker;
  if (!locker) {
    delete data;
    return false;
  }
  if (!wxTheClipboard->SetData(data)) return false;
  // Otherwise the data lives only in this program and goes when it ends. The
  // manager takes it at once (the toolkit waits for its answer, bounded);
  // without one, nothing happens.
  wxTheClipboard->Flush();
  return true;
}

bool SetClipboardText(const std::wstring& text) { return SetClipboardData(new wxTextDataObject(text)); }

std::wstring GetClipboardText() {
  wxClipboardLocker locker;
  if (!locker || !wxTheClipboard->IsSupported(wxDF_UNICODETEXT)) return {};
  wxTextDataObject data;
  if (!wxTheClipboard->GetData(data)) return {};
  return data.GetText().ToStdWstring();
}

wxColour ToWxColour(COLORREF color) { return wxColour(GetRValue(color), GetGValue(color), GetBValue(color)); }

COLORREF FromWxColour(const wxColour& color) { return RGB(color.Red(), color.Green(), color.Blue()); }

bool IsUiThread() { return wxIsMainThread(); }

}  // namespace zq::ui
