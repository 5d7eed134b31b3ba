// The process-wide language table: key -> text, loaded once from the language
// file that "language.xml" names for the language chosen in the registry value
// "Language". A missing key gives an empty text. UI thread only.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/menu.h"
#include "platform/win32/types.h"
#include "tollan/settings/lang_key.h"

namespace tollan {

class CSaveParam;

class CLanguage {
 public:
  // The instance built on first use from the data folder's files.
  static CLanguage* GetInstance();

  // Builds and loads the table from these files (the registry key name comes
  // from registry_xml_path).
  CLanguage(const std::string& language_xml_path, const std::string& registry_xml_path);

  std::wstring GetText(LangKey key) const;
  std::wstring GetLanguageCode() const { return m_strLanguageCode; }
  std::wstring GetRegistryName() const;
  // Full registry key of the "Language" value.
  std::string GetRegistryKey() const;
  void LoadLanguageCode();
  void LoadTextFile();
  void SaveLanguage(const std::wstring& code);

  size_t TextCount() const { return m_mapTexts.size(); }
  const std::map<std::wstring, std::wstring>& Texts() const { return m_mapTexts; }
  const std::wstring& LanguageFilePath() const { return m_strLanguageFile; }

  // Texts whose UTF-16 form needs more units than this minus one are dropped.
  static constexpr size_t kBufferUnits = 5120;

 private:
  std::string m_strIndexPath;
  std::wstring m_strLanguageFile;
  std::string m_strRegistryFile;
  std::wstring m_strLanguageCode = L"zh-cn";
  std::map<std::wstring, std::wstring> m_mapTexts;
};

// Shorthand for CLanguage::GetInstance()->GetText(key).
std::wstring LangText(LangKey key);
// The text of key with each "%s" replaced by the next of args, in order (texts
// come from the files: a missing "%s" drops its argument, a surplus one stays).
std::wstring LangFormat(LangKey key, const std::vector<std::wstring>& args);
std::wstring FillPlaceholders(std::wstring text, const std::vector<std::wstring>& args);

// The switch-language commands of the main window and their menu (resource 140).
constexpr int ID_LANGUAGE_ZH_CN = 1950;
constexpr int ID_LANGUAGE_ZH_TW = 1951;
constexpr int ID_LANGUAGE_EN_US = 1952;
constexpr int ID_LANGUAGE_KO_KO = 1953;
zq::ui::Menu BuildLanguageMenu();
// Stores the language of a command 1950..1953 for the next start; false for other ids.
bool OnLanguageCommand(int command_id, CLanguage* language);

// Sets the texts of the main window's controls (template 102) from the table.
// set_talk_button_text is the talk button's text operation (called with FALSE).
// language null: the process-wide table.
void LocalizeMainControls(zq::ui::ControlHost& dlg, const CSaveParam& settings,
                          const std::function<void(BOOL)>& set_talk_button_text, const CLanguage* language = nullptr);

}  // namespace tollan
