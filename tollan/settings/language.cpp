/*
 * Turns text keys into the texts of the language chosen in the registry. Construction runs a fixed
 * chain: the registry value gives a language code, the index file maps that code to a file name,
 * and that file fills the map GetText reads. A file that is missing or lists nothing suitable is
 * logged and leaves the map empty, so lookups give empty texts instead of errors. SaveLanguage
 * writes the registry value alone; texts already loaded stay as they are until a new table is
 * built.
 */
#include "tollan/settings/language.h"

#include <tinyxml.h>

#include <memory>

#include "platform/codepage.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/xml_text.h"
#include "tollan/base/debug_log.h"
#include "tollan/base/resource_ids.h"
#include "tollan/settings/save_param.h"

namespace tollan {

namespace {

constexpr char kUninstallKey[] = "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
// Shared by LoadLanguageCode and SaveLanguage, which must name the same value for a choice to be
// found again.
constexpr char kLanguageValue[] = "Language";
// The value is read into a 100-byte UTF-16 buffer: at most 49 characters and the zero.
constexpr size_t kValueChars = 49;

// Tries each top-level element in turn, so the one sought need not come first. Names are compared
// exactly, case included.
const TiXmlElement* FirstTopElement(const TiXmlDocument& doc, const char* name) {
  for (const TiXmlElement* e = doc.FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) {
    if (std::string(e->Value()) == name) return e;
  }
  return nullptr;
}

// "data/language.xml" gives "data" and a bare "language.xml" gives "."; "/language.xml" gives an
// empty text, to which the caller adds the slash again.
std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// The first text node down the chain of first children, or null.
const TiXmlText* FirstTextDown(const TiXmlNode* node) {
  // Siblings are not visited: <A><B>x</B></A> yields x, but <A><B/>x</A> ends inside B and yields
  // null.
  for (const TiXmlNode* n = node->FirstChild(); n != nullptr; n = n->FirstChild()) {
    if (const TiXmlText* text = n->ToText()) return text;
  }
  return nullptr;
}

}  // namespace

// Built on the first call, which therefore reads the files; later calls return the same object.
// The static pointer owns it, so callers must not delete it.
CLanguage* CLanguage::GetInstance() {
  static std::unique_ptr<CLanguage> instance =
      std::make_unique<CLanguage>(DataFilePath("language.xml"), DataFilePath("registry.xml"));
  return instance.get();
}

CLanguage::CLanguage(const std::string& language_xml_path, const std::string& registry_xml_path)
    : m_strIndexPath(language_xml_path), m_strRegistryFile(registry_xml_path) {
  // Comes after the initialiser list has set m_strRegistryFile, since the registry key is built
  // from a name in that file, and before the index is searched, since the search needs the code.
  LoadLanguageCode();
  TiXmlDocument index;
  if (!zq::LoadXmlFile(&index, m_strIndexPath)) {
    DebugLog("language index %s not readable: every text is empty\n", m_strIndexPath.c_str());
    return;
  }
  const TiXmlElement* lang = FirstTopElement(index, "Lang");
  if (lang == nullptr) {
    DebugLog("language index %s has no Lang element\n", m_strIndexPath.c_str());
    return;
  }
  const std::string code = zq::WideToUtf8(m_strLanguageCode);
  for (const TiXmlElement* r = lang->FirstChildElement("Resources"); r != nullptr;
       r = r->NextSiblingElement("Resources")) {
    const char* lan = r->Attribute("lan");
    const char* file = r->Attribute("filename");
    // The first entry with this exact code and a file name wins; one without a file name is passed
    // over. The name is taken relative to the index's folder: "data/language.xml" with "ko.xml"
    // gives "data/ko.xml". The search ends here even when that file then fails to load.
    if (lan != nullptr && code == lan && file != nullptr) {
      m_strLanguageFile = zq::Utf8ToWideLenient(FolderOf(m_strIndexPath) + "/" + file);
      LoadTextFile();
      return;
    }
  }
  DebugLog("language index %s lists no file for %s\n", m_strIndexPath.c_str(), code.c_str());
}

// A default-made key has a null name and is answered before any conversion. Using find instead of
// operator[] keeps the map free of entries for unknown keys. An empty result does not tell a
// missing key from a text that was dropped on loading.
std::wstring CLanguage::GetText(LangKey key) const {
  if (key.name() == nullptr) return {};
  auto it = m_mapTexts.find(zq::AnsiToWide(key.name()));
  return it == m_mapTexts.end() ? std::wstring() : it->second;
}

// Reads the file anew on each call. A Registry element without a name attribute gives an empty
// name; any other mismatch falls through to the built-in name at the end.
std::wstring CLanguage::GetRegistryName() const {
  TiXmlDocument doc;
  if (zq::LoadXmlFile(&doc, m_strRegistryFile)) {
    if (const TiXmlElement* root = FirstTopElement(doc, "root")) {
      // This takes the first node of any kind, so a comment placed before the Registry element
      // makes ToElement return null and the built-in name is used.
      const TiXmlNode* first = root->FirstChild();
      const TiXmlElement* reg = first ? first->ToElement() : nullptr;
      if (reg != nullptr && std::string(reg->Value()) == "Registry") {
        const char* name = reg->Attribute("name");
        return name ? zq::AnsiToWide(name) : std::wstring();
      }
    }
  }
  return L"Tollan";
}

std::string CLanguage::GetRegistryKey() const { return kUninstallKey + zq::WideToUtf8(GetRegistryName()); }

// An absent value and an unknown one differ: with no value the code is zh-cn, while a name outside
// the list below gives en-us.
void CLanguage::LoadLanguageCode() {
  std::optional<std::string> value = zq::RegistryGetString(GetRegistryKey(), kLanguageValue);
  if (!value) {
    m_strLanguageCode = L"zh-cn";
    return;
  }
  std::wstring name = zq::Utf8ToWideLenient(*value);
  // Each name compared below is shorter than the limit, so a trimmed value can match none of them
  // and ends as en-us.
  if (name.size() > kValueChars) name.resize(kValueChars);
  if (name == L"Simplified Chinese") {
    m_strLanguageCode = L"zh-cn";
  } else if (name == L"Traditional Chinese") {
    m_strLanguageCode = L"zh-tw";
  } else if (name == L"Korean") {
    m_strLanguageCode = L"ko-ko";
  } else if (name == L"Polish") {
    m_strLanguageCode = L"pl-pl";
  } else {
    m_strLanguageCode = L"en-us";
  }
}

// Needs m_strLanguageFile, which the constructor sets. The map is not cleared first: a further
// call overwrites the keys found in the file and keeps the rest.
void CLanguage::LoadTextFile() {
  const std::string path = zq::WideToUtf8(m_strLanguageFile);
  TiXmlDocument doc;
  // The name comes from the index: a folder would reach TinyXML as a file of absurd size.
  if (zq::FolderExists(path) || !zq::LoadXmlFile(&doc, path)) {
    DebugLog("language file %s not readable\n", path.c_str());
    return;
  }
  const TiXmlElement* lang = FirstTopElement(doc, "Lang");
  const TiXmlElement* resources = lang ? lang->FirstChildElement("Resources") : nullptr;
  if (resources == nullptr) {
    DebugLog("language file %s has no Lang/Resources\n", path.c_str());
    return;
  }
  for (const TiXmlElement* entry = resources->FirstChildElement(); entry != nullptr;
       entry = entry->NextSiblingElement()) {
    const TiXmlText* text = FirstTextDown(entry);
    // An entry without text gets no key at all, which GetText answers with the same empty text.
    if (text == nullptr) continue;
    // 65001 is the UTF-8 code page. Bytes that do not convert leave an empty text, but the key is
    // still stored.
    std::optional<std::wstring> wide = zq::MultiByteToWide(text->Value(), 65001);
    std::wstring value = wide.value_or(std::wstring());
    // A text of 5119 units is kept and one of 5120 is emptied; its key stays and counts in
    // TextCount.
    if (zq::Utf16UnitCount(value) >= kBufferUnits) value.clear();
    // Assignment lets the last of several entries with one name win. Keys go through AnsiToWide
    // here and in GetText, so both sides must keep the same conversion.
    m_mapTexts[zq::AnsiToWide(entry->Value())] = value;
  }
}

// Takes the hyphen codes GetLanguageCode returns as well as the underscore codes OnLanguageCommand
// passes. Neither m_strLanguageCode nor the map changes, and a failed write is only logged, so the
// caller learns nothing of it.
void CLanguage::SaveLanguage(const std::wstring& code) {
  std::string name;
  if (code == L"zh-cn" || code == L"zh_cn") {
    name = "Simplified Chinese";
  } else if (code == L"zh-tw" || code == L"zh_tw") {
    name = "Traditional Chinese";
  } else if (code == L"ko-ko" || code == L"ko_ko") {
    name = "Korean";
  } else if (code == L"pl-pl") {
    name = "Polish";
  } else {
    name = "zh_cn";  // no language name: read back as English
  }
  if (!zq::RegistrySetString(GetRegistryKey(), kLanguageValue, name)) {
    DebugLog("language choice could not be stored\n");
  }
}

std::wstring LangText(LangKey key) { return CLanguage::GetInstance()->GetText(key); }

// Works on its own copy of the text, moving past each inserted argument. "a %s b %s" with {"%s",
// "x"} first replaces at 2 and goes on from 4, finds the next at 7 and gives "a %s b x".
std::wstring FillPlaceholders(std::wstring text, const std::vector<std::wstring>& args) {
  size_t from = 0;
  for (const std::wstring& arg : args) {
    const size_t at = text.find(L"%s", from);
    if (at == std::wstring::npos) break;
    text.replace(at, 2, arg);
    from = at + arg.size();  // an argument holding "%s" is not filled again
  }
  return text;
}

std::wstring LangFormat(LangKey key, const std::vector<std::wstring>& args) {
  return FillPlaceholders(LangText(key), args);
}

zq::ui::Menu BuildLanguageMenu() {
  zq::ui::Menu entries;
  // Each language by its own name, so that a reader finds theirs whatever is shown now.
  entries.Append(ID_LANGUAGE_EN_US, L"English");
  entries.Append(ID_LANGUAGE_ZH_CN, L"简体中文");
  entries.Append(ID_LANGUAGE_ZH_TW, L"繁體中文");
  entries.Append(ID_LANGUAGE_KO_KO, L"한국어");
  zq::ui::Menu menu;
  menu.AppendSub(LangText("MENU_LANGUAGE"_key), entries);
  return menu;
}

// True means the id is one of the four language commands, not that the choice was stored: it is
// returned with a null language or a failed write too.
bool OnLanguageCommand(int command_id, CLanguage* language) {
  const wchar_t* code = nullptr;
  switch (command_id) {
    case ID_LANGUAGE_ZH_CN: code = L"zh_cn"; break;
    case ID_LANGUAGE_ZH_TW: code = L"zh_tw"; break;
    case ID_LANGUAGE_EN_US: code = L"en_us"; break;
    case ID_LANGUAGE_KO_KO: code = L"ko_ko"; break;
    default: return false;
  }
  if (language != nullptr) language->SaveLanguage(code);
  return true;
}

// Each control is tested with HasItem before it is written, so a window lacking some of them can
// be passed. A key missing from the table sets an empty caption, replacing what the control showed
// before.
void LocalizeMainControls(zq::ui::ControlHost& dlg, const CSaveParam& settings,
                          const std::function<void(BOOL)>& set_talk_button_text, const CLanguage* language) {
  struct Entry {
    int id;
    LangKey key;
  };
  // The audio capture and audio encoding buttons carry the captions of their
  // own dialogs (the batch command tables pair 32974 with capture, 32924 with encoding).
  static const Entry kTable[] = {
      {IDC_STATIC_NETCARD, "NETCARD"_key},
      {IDC_BTN_SEARCH, "STARTSEARCH"_key},
      {IDC_BTN_EXPORT_EXCEL, "EXPORT_EXCEL"_key},
      {IDC_CHECK_ALL, "CHECKALL"_key},
      {IDC_CHECK_AUDIO, "AUDIO"_key},
      {IDC_CHECK_QR, "QR_TEXT"_key},
      {IDC_CHECK_FULLSWITCH, "TEXT33"_key},
      {IDC_STATIC_SEARCH, "TEXT34"_key},
      {ID_BATCH_DEFAULT, "BTNTEXT1"_key},
      {ID_BATCH_IP, "ID_BATCH_IP"_key},
      {ID_BATCH_MAINTANCE, "ID_BATCH_MAINTANCE"_key},
      {ID_BATCH_SET_QOXA, "BTNTEXT4"_key},
      {IDC_BTN_BATCH_MODIFY_CUSTDEVTYPE, "BATCH_SET_DEVICETYPE"_key},
      {IDC_BTN_BATCH_CLEAR_CUSTDEVTYPE, "BATCH_CLEAR_DEVICETYPE"_key},
      {ID_BATCH_DOWNLOAD_CFG, "BTNTEXT5"_key},
      {ID_BATCH_REBOOT_DEV, "BTNTEXT6"_key},
      {ID_BATCH_TIME, "BTNTEXT7"_key},
      {ID_BATCH_SET_TITLE, "BTNTEXT8"_key},
      {ID_BATCH_SET_PWD, "BTNTEXT9"_key},
      {ID_BATCH_SET_LANGUAGE, "BTNTEXT10"_key},
      {ID_BATCH_SET_MD, "BTNTEXT12"_key},
      {IDC_BTN_UPGRADE_DIR, "BTNTEXT13"_key},
      {IDC_BTN_UPGRADE, "BTNTEXT14"_key},
      {IDC_BTN_UPLOAD_CFG, "BTNTEXT15"_key},
      {IDC_BTN_BROWSER_DEFAULTCFG, "IDC_BTN_BROWSER_DEFAULTCFG"_key},
      {IDC_BTN_CLEAR_ALL_CUST, "IDC_BTN_CLEAR_ALL_CUST"_key},
      {IDC_BTN_BROWSER2, "TOUR"_key},
      {IDC_BTN_BROWSER, "TOUR"_key},
      {IDC_BTN_BROWSER_CFG, "TOUR"_key},
      {ID_BATCH_SET_VIDEO, "ID_BATCH_SET_VIDEO"_key},
      {ID_BATCH_SET_IMAGE_PARAM, "BATCHIMAGEPARAM"_key},
      {ID_BATCH_SNAP_JPEG, "BATCHSNAP"_key},
      {ID_BATCH_CCD, "BATCH_SET_CCD"_key},
      {ID_BATCH_IO_OUTPUT, "ID_BATCH_IO_OUTPUT"_key},
      {IDC_BTN_AUDIO_TALK, "STRING_RA_DIALOG"_key},
      {IDC_BTN_PRINT, "STRING_PRINT_QR"_key},
      {IDC_BATCH_ONVIF_ALLNET, "IDS_STR_ONVIF_ALLNET"_key},
      {ID_BATCH_SET_VIDEO_ENCODE_TYPE, "ID_BATCH_SET_VIDEOTYPE"_key},
      {ID_BATCH_SET_VIDEOENCODE, "ID_BATCH_SET_VIDEOENCODE"_key},
      {ID_BATCH_SET_AUDIOCAPTURE, "IDS_STR_ZH_CN_MEDIA_ACAPTURE"_key},
      {ID_BATCH_SET_AUDIOENCODE, "IDS_STR_ZH_CN_MEDIA_AENCODE"_key},
      {IDC_BTN_PREVIEW_IRCUT_NIGHT, "IDC_BTN_PREVIEW_IRCUT_NIGHT"_key},
  };
  if (language == nullptr) language = CLanguage::GetInstance();
  // The login fields are filled from the settings, not from the language table.
  if (dlg.HasItem(IDC_EDIT_USER)) dlg.SetItemText(IDC_EDIT_USER, settings.m_strDefaultUser);
  if (dlg.HasItem(IDC_EDIT_PASSWORD)) dlg.SetItemText(IDC_EDIT_PASSWORD, settings.m_strDefaultPassword);
  for (const Entry& e : kTable) {
    if (dlg.HasItem(e.id)) dlg.SetItemText(e.id, language->GetText(e.key));
  }
  // An empty std::function throws when called, so callers without a talk button may pass one.
  if (set_talk_button_text) set_talk_button_text(FALSE);
  if (dlg.HasItem(IDC_BTN_VIDEO_WINDOWS)) dlg.SetItemText(IDC_BTN_VIDEO_WINDOWS, language->GetText("MENU_VIDEO_WND"_key));
}

}  // namespace tollan
