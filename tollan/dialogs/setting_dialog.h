// The contract of every batch setting dialog, and the window that runs one.
//
// A setting dialog is a plain object over a ControlHost: the wx window in the
// program, a MemoryHost built from the same template in tests. It never talks to
// a device. The opener:
//   CSettingWindow wnd(CDialogPwd::kTemplate, this);  // the window (a local)
//   CDialogPwd dlg(wnd);                             // the dialog over it
//   ... copy inputs into dlg's public members ...
//   wnd.Run(dlg);                                    // modal; result unused
//   if (dlg.m_bCancel == 0) ... read the members or dlg.m_strXml ...
// m_bCancel stays 1 until the dialog's own OK (or save) handler has read the
// controls, validated them and accepted; Cancel, Escape and the close box leave it.
// A refused value shows a message box owned by the dialog, which stays open.
//
// UI thread only.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "tollan/settings/lang_key.h"
#include "tollan/widgets/xdlg.h"

class TiXmlElement;

namespace tollan {

class CSettingDialog : public CXDlgCore {
 public:
  // spec: the dialog's template, registered on first use.
  CSettingDialog(zq::ui::ControlHost& host, const zq::ui::DialogSpec& spec);
  ~CSettingDialog() override = default;

  uint8_t m_bCancel = 1;
  std::wstring m_strXml;  // the XML fragment of the larger dialogs

  int TemplateId() const { return m_nTemplateId; }

  // Fills the controls (texts, lists, start values).
  virtual void OnInitDialog() {}
  // The OK (or save) button: read, validate, Accept() when valid.
  virtual void OnOK() = 0;
  // Command of a control other than the OK button; true when handled.
  virtual bool OnCommand(int id, int code);
  // The button that runs OnOK (1, the OK button, unless the dialog has a save button).
  virtual int OkButtonId() const { return zq::ui::IDOK; }
  // Whether Enter and Escape are swallowed instead of ending the dialog.
  virtual bool SwallowsEnterEscape() const { return false; }
  // A numbered timer of the dialog's window fired.
  virtual void OnTimer(zq::ui::UINT_PTR id) { (void)id; }
  // The buttons drawn flat (CButtonEx) in the background colour m_clrBk, which
  // then also fills the window; none for the plain dialogs.
  virtual std::vector<int> FlatButtonIds() const { return {}; }
  // Whether left-button double clicks anywhere in the window are swallowed.
  virtual bool SwallowsDoubleClicks() const { return false; }
  // The window is going (after the modal run).
  virtual void OnDestroy() {}

  // Set by the window that runs the dialog: ends the modal run, and owns message boxes.
  std::function<void(int result)> m_fnEnd;
  wxWindow* m_pWnd = nullptr;
  // Set by the window: starts (period > 0) or stops (period 0) a numbered timer.
  std::function<void(zq::ui::UINT_PTR id, UINT period_ms)> m_fnTimer;

 protected:
  // Clears m_bCancel and ends the modal run with IDOK.
  void Accept();
  // Message box owned by the dialog; caption empty: the application's name.
  int ShowMessage(const std::wstring& text, const std::wstring& caption = L"", UINT type = zq::ui::MB_OK);
  // False, after telling the user, when text is longer than max_bytes in the ANSI
  // code page: refused, not cut, since a cut password or name is one nobody typed.
  bool CheckLength(const std::wstring& label, const std::wstring& text, size_t max_bytes);
  // Starts (period > 0) or stops (0) a timer of the window; nothing without one.
  void SetDialogTimer(zq::ui::UINT_PTR id, UINT period_ms);
  // Sets the dialog's caption (through the window when there is one).
  void SetCaption(const std::wstring& text);
  // Control texts from language keys, as (id, key) pairs.
  struct LangLabel {
    int id;
    LangKey key;
  };
  void SetLangTexts(std::initializer_list<LangLabel> labels);

 private:
  int m_nTemplateId;
};

// The printed form of a setting document: one tab per nesting level, "\n" after
// every line, attributes in the order they were set; widened from the ANSI code
// page. Takes the element.
std::wstring PrintSettingXml(TiXmlElement* root);

// Registers a setting dialog's template (once; later calls change nothing).
void RegisterSettingTemplate(const zq::ui::DialogSpec& spec);

// Reads a whole number typed into a dialog: optional blanks, an optional sign and
// 1 to 9 digits, nothing else; nullopt when that is not what the text holds or
// the value lies outside [min, max].
std::optional<int> ReadDialogInt(const std::wstring& text, int min, int max);
// Whether text begins with prefix, compared without regard to case.
bool StartsWithNoCase(const std::wstring& text, const std::wstring& prefix);
// The byte length of a text in the ANSI code page (what a device field holds).
size_t AnsiLength(const std::wstring& text);
// The message of a text longer than a device field takes.
std::wstring TooLongMessage(const std::wstring& field, size_t max_bytes);

// The wx dialog that runs a setting dialog modally.
class CSettingWindow : public zq::ui::Dialog {
 public:
  CSettingWindow(const zq::ui::DialogSpec& spec, wxWindow* parent = nullptr);
  // Runs dlg modally on this window; returns the modal result (callers do not use it).
  int Run(CSettingDialog& dlg);

  BOOL OnInitDialog() override;
  bool OnCommand(int id, int code) override;
  void OnOK() override;
  void OnTimer(zq::ui::UINT_PTR id) override;
  bool PreTranslateKey(int key_code) override;
  void OnDestroy() override;

 protected:
  void OnWindowBuilt() override;

 private:
  CSettingDialog* m_pDlg = nullptr;
  std::vector<std::unique_ptr<CButtonEx>> m_flatButtons;
};

// Tests and scripted runs: when set, called on the UI thread right after a
// setting dialog's start, while its window runs modally; the hook edits the
// controls through the window and presses a button (or ends it).
using SettingDialogHook = std::function<void(CSettingDialog& dlg, CSettingWindow& window)>;
void SetSettingDialogHook(SettingDialogHook hook);

}  // namespace tollan
