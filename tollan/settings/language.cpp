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
constexpr char kLanguageValue[] = "Language";
// The value is read into a 100-byte UTF-16 buffer: at most 49 characters and the zero.
constexpr size_t kValueChars = 49;

const TiXmlElement* FirstTopElement(const TiXmlDocument& doc, const char* name) {
  for (const TiXmlElement* e = doc.FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) {
    if (std::string(e->Value()) == name) return e;
  }
  return nullptr;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// The first text node down the chain of first children, or null.
const TiXmlText* FirstTextDown(const TiXmlNode* node) {
  for (const TiXmlNode* n = node->FirstChild(); n != nullptr; n = n->FirstChild()) {
    if (const TiXmlText* text = n->ToText()) return text;
  }
  return nullptr;
}

}  // namespace

CLanguage* CLanguage::GetInstance() {
  static std::unique_ptr<CLanguage> instance =
      std::make_unique<CLanguage>(DataFilePath("language.xml"), DataFilePath("registry.xml"));
  return instance.get();
}

CLanguage::CLanguage(const std::string& language_xml_path, const std::string& registry_xml_path)
    : m_strIndexPath(language_xml_path), m_strRegistryFile(registry_xml_path) {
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
    if (lan != nullptr && code == lan && file != nullptr) {
      m_strLanguageFile = zq::Utf8ToWideLenient(FolderOf(m_strIndexPath) + "/" + file);
      LoadTextFile();
      return;
    }
  }
  DebugLog("language index %s lists no file for %s\n", m_strIndexPath.c_str(), code.c_str());
}

std::wstring CLanguage::GetText(const char* key) const {
  if (key == nullptr) return {};
  auto it = m_mapTexts.find(zq::AnsiToWide(key));
  return it == m_mapTexts.end() ? std::wstring() : it->second;
}

std::wstring CLanguage::GetRegistryName() const {
  TiXmlDocument doc;
  if (zq::LoadXmlFile(&doc, m_strRegistryFile)) {
    if (const TiXmlElement* root = FirstTopElement(doc, "root")) {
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

void CLanguage::LoadLanguageCode() {
  std::optional<std::string> value = zq::RegistryGetString(GetRegistryKey(), kLanguageValue);
  if (!value) {
    m_strLanguageCode = L"zh-cn";
    return;
  }
  std::wstring name = zq::Utf8ToWideLenient(*value);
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
    if (text == nullptr) continue;
    std::optional<std::wstring> wide = zq::MultiByteToWide(text->Value(), 65001);
    std::wstring value = wide.value_or(std::wstring());
    if (zq::Utf16UnitCount(value) >= kBufferUnits) value.clear();
    m_mapTexts[zq::AnsiToWide(entry->Value())] = value;
  }
}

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

std::wstring LangText(const char* key) { return CLanguage::GetInstance()->GetText(key); }

zq::ui::Menu BuildLanguageMenu() {
  zq::ui::Menu entries;
  entries.Append(ID_LANGUAGE_EN_US, L"英文");
  entries.Append(ID_LANGUAGE_ZH_CN, L"简体中文");
  entries.Append(ID_LANGUAGE_ZH_TW, L"繁体中文");
  entries.Append(ID_LANGUAGE_KO_KO, L"韩文");
  zq::ui::Menu menu;
  menu.AppendSub(L"切换语言", entries);
  return menu;
}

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

void LocalizeMainControls(zq::ui::ControlHost& dlg, const CSaveParam& settings,
                          const std::function<void(BOOL)>& set_talk_button_text, const CLanguage* language) {
  struct Entry {
    int id;
    const char* key;
  };
  // The audio capture and audio encoding buttons carry the captions of their
  // own dialogs (the batch command tables pair 32974 with capture, 32924 with encoding).
  static const Entry kTable[] = {
      {IDC_STATIC_NETCARD, "NETCARD"},
      {IDC_BTN_SEARCH, "STARTSEARCH"},
      {IDC_BTN_EXPORT_EXCEL, "EXPORT_EXCEL"},
      {IDC_CHECK_ALL, "CHECKALL"},
      {IDC_CHECK_AUDIO, "AUDIO"},
      {IDC_CHECK_QR, "QR_TEXT"},
      {IDC_CHECK_FULLSWITCH, "TEXT33"},
      {IDC_STATIC_SEARCH, "TEXT34"},
      {ID_BATCH_DEFAULT, "BTNTEXT1"},
      {ID_BATCH_IP, "ID_BATCH_IP"},
      {ID_BATCH_MAINTANCE, "ID_BATCH_MAINTANCE"},
      {ID_BATCH_SET_QOXA, "BTNTEXT4"},
      {IDC_BTN_BATCH_MODIFY_CUSTDEVTYPE, "BATCH_SET_DEVICETYPE"},
      {IDC_BTN_BATCH_CLEAR_CUSTDEVTYPE, "BATCH_CLEAR_DEVICETYPE"},
      {ID_BATCH_DOWNLOAD_CFG, "BTNTEXT5"},
      {ID_BATCH_REBOOT_DEV, "BTNTEXT6"},
      {ID_BATCH_TIME, "BTNTEXT7"},
      {ID_BATCH_SET_TITLE, "BTNTEXT8"},
      {ID_BATCH_SET_PWD, "BTNTEXT9"},
      {ID_BATCH_SET_LANGUAGE, "BTNTEXT10"},
      {ID_BATCH_SET_MD, "BTNTEXT12"},
      {IDC_BTN_UPGRADE_DIR, "BTNTEXT13"},
      {IDC_BTN_UPGRADE, "BTNTEXT14"},
      {IDC_BTN_UPLOAD_CFG, "BTNTEXT15"},
      {IDC_BTN_BROWSER_DEFAULTCFG, "IDC_BTN_BROWSER_DEFAULTCFG"},
      {IDC_BTN_CLEAR_ALL_CUST, "IDC_BTN_CLEAR_ALL_CUST"},
      {IDC_BTN_BROWSER2, "TOUR"},
      {IDC_BTN_BROWSER, "TOUR"},
      {IDC_BTN_BROWSER_CFG, "TOUR"},
      {ID_BATCH_SET_VIDEO, "ID_BATCH_SET_VIDEO"},
      {ID_BATCH_SET_IMAGE_PARAM, "BATCHIMAGEPARAM"},
      {ID_BATCH_SNAP_JPEG, "BATCHSNAP"},
      {ID_BATCH_CCD, "BATCH_SET_CCD"},
      {ID_BATCH_IO_OUTPUT, "ID_BATCH_IO_OUTPUT"},
      {IDC_BTN_AUDIO_TALK, "STRING_RA_DIALOG"},
      {IDC_BTN_PRINT, "STRING_PRINT_QR"},
      {IDC_BATCH_ONVIF_ALLNET, "IDS_STR_ONVIF_ALLNET"},
      {ID_BATCH_SET_VIDEO_ENCODE_TYPE, "ID_BATCH_SET_VIDEOTYPE"},
      {ID_BATCH_SET_VIDEOENCODE, "ID_BATCH_SET_VIDEOENCODE"},
      {ID_BATCH_SET_AUDIOCAPTURE, "IDS_STR_ZH_CN_MEDIA_ACAPTURE"},
      {ID_BATCH_SET_AUDIOENCODE, "IDS_STR_ZH_CN_MEDIA_AENCODE"},
      {IDC_BTN_PREVIEW_IRCUT_NIGHT, "IDC_BTN_PREVIEW_IRCUT_NIGHT"},
  };
  if (language == nullptr) language = CLanguage::GetInstance();
  if (dlg.HasItem(IDC_EDIT_USER)) dlg.SetItemText(IDC_EDIT_USER, settings.m_strDefaultUser);
  if (dlg.HasItem(IDC_EDIT_PASSWORD)) dlg.SetItemText(IDC_EDIT_PASSWORD, settings.m_strDefaultPassword);
  for (const Entry& e : kTable) {
    if (dlg.HasItem(e.id)) dlg.SetItemText(e.id, language->GetText(e.key));
  }
  if (set_talk_button_text) set_talk_button_text(FALSE);
  if (dlg.HasItem(IDC_BTN_VIDEO_WINDOWS)) dlg.SetItemText(IDC_BTN_VIDEO_WINDOWS, language->GetText("MENU_VIDEO_WND"));
}

}  // namespace tollan
