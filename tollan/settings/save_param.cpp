/*
 * Loads and stores the user's settings as one XML document. Construction sets the defaults first
 * and lays the file over them, so an element missing from the file keeps its default. A file that
 * cannot be read or parsed is moved aside and a new one is written from the defaults. ToXml writes
 * the element and attribute names LoadFromText looks for, so the two must change together.
 */
#include "tollan/settings/save_param.h"

#include <tinyxml.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "platform/codepage.h"
#include "platform/paths.h"
#include "platform/xml_text.h"
#include "tollan/base/debug_log.h"
#include "tollan/base/grid_size.h"

namespace tollan {

namespace {

constexpr char kSettingsFile[] = "zq_cfg.xml";
// The factory login ships as data beside the program rather than in the code.
constexpr char kDefaultsFile[] = "default_login.xml";

// Decimal as atoi reads it: leading blanks and sign, then digits; anything else 0.
int ToInt(const char* text) {
  // long can be wider than int, so the value is clamped, not cut: "99999999999" gives INT_MAX,
  // which the range checks can then reject. Trailing text is ignored, so "12px" gives 12.
  if (text == nullptr) return 0;
  long value = std::strtol(text, nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

// An absent attribute leaves *out alone, which is how defaults survive; one that is present but
// not a number stores 0.
void ReadInt(const TiXmlElement* e, const char* name, int* out) {
  if (const char* v = e->Attribute(name)) *out = ToInt(v);
}

// Unlike ReadInt, an absent attribute gives an empty text that replaces the earlier value: a
// DefaultUser element without a password clears the default password.
std::wstring ReadText(const TiXmlElement* e, const char* name) {
  const char* v = e->Attribute(name);
  return v ? zq::AnsiToWide(v) : std::wstring();
}

// Folders and files are stored UTF-8, as the file system names them: the ANSI
// code page cannot hold every name (~/문서). A file from an older build held
// them in the ANSI code page; bytes that are not UTF-8 are read that way.
std::wstring ReadPath(const TiXmlElement* e) {
  const char* v = e->Attribute("name");
  if (v == nullptr) return {};
  // UTF-8 is tried first because its conversion can fail and so reveal the older form; the ANSI
  // reading is the fallback.
  std::optional<std::wstring> utf8 = zq::MultiByteToWide(v, 65001);
  return utf8 ? *utf8 : zq::AnsiToWide(v);
}

// Window places are screen pixels: X addresses the screen with 16-bit signed
// coordinates, so anything beyond is no place a window can be.
constexpr int64_t kScreenCoordinateLimit = 32767;

// Takes 64 bits so that a sum can be tested before it is narrowed to int. The range is symmetric,
// so -32768 is refused.
bool IsScreenCoordinate(int64_t v) { return v >= -kScreenCoordinateLimit && v <= kScreenCoordinateLimit; }

// A switch stored as 0 or 1; anything else takes the default.
void KeepSwitch(const char* name, int fallback, int* value) {
  if (*value == 0 || *value == 1) return;
  DebugLog("settings: %s %d out of range, %d used\n", name, *value, fallback);
  *value = fallback;
}

// InsertEndChild stores a copy and returns it, so attributes must be set on the returned element.
// The parent owns it.
TiXmlElement* AddChild(TiXmlElement& root, const char* name) {
  return root.InsertEndChild(TiXmlElement(name))->ToElement();
}

}  // namespace

std::string DataFilePath(const std::string& name) { return zq::ProgramFolder() + "/data/" + name; }

// The documents folder is passed in two forms: UTF-8 within the settings path, and wide as the
// starting value of the path settings.
CSaveParam::CSaveParam()
    : CSaveParam(zq::DocumentsFolder() + "/" + kSettingsFile, zq::Utf8ToWideLenient(zq::DocumentsFolder()),
                 DataFilePath(kDefaultsFile)) {}

CSaveParam::CSaveParam(const std::string& settings_path, const std::wstring& documents_folder,
                       const std::string& defaults_path)
    : m_strSettingsPath(settings_path) {
  // Must precede Load, which overwrites only what the file names and may save the defaults at
  // once.
  SetDefaults(documents_folder, defaults_path);
  Load();
}

// The built-in user name with an empty password stands when the login file is missing or has no
// DefaultUser element.
void CSaveParam::SetDefaults(const std::wstring& documents_folder, const std::string& defaults_path) {
  m_strUpgradePath = documents_folder;
  m_strUpgradeFileName = documents_folder;
  m_strUploadCfgFileName = documents_folder;
  m_strMp3FilePath = documents_folder;
  m_strAppFilePath = documents_folder;
  m_strDefaultUser = L"admin";
  m_strDefaultPassword.clear();

  TiXmlDocument doc;
  if (!zq::LoadXmlFile(&doc, defaults_path)) {
    DebugLog("default login file %s not readable, no default password\n", defaults_path.c_str());
    return;
  }
  const TiXmlElement* root = doc.RootElement();
  const TiXmlElement* user = root ? root->FirstChildElement("DefaultUser") : nullptr;
  if (user == nullptr) {
    DebugLog("default login file %s has no DefaultUser\n", defaults_path.c_str());
    return;
  }
  // The name is replaced only when the attribute exists, so the built-in one survives an element
  // that gives a password alone.
  if (user->Attribute("username")) m_strDefaultUser = ReadText(user, "username");
  m_strDefaultPassword = ReadText(user, "password");
}

// A missing file is no error and is not created here; it appears with the first Save.
void CSaveParam::Load() {
  if (!zq::PathExists(m_strSettingsPath)) {
    DebugLog("settings file %s missing, defaults kept\n", m_strSettingsPath.c_str());
    return;
  }
  std::string text;
  // LoadFromText fails before it changes any member, so the defaults are still whole when they are
  // written below.
  if (zq::ReadWholeFile(m_strSettingsPath, &text) && LoadFromText(text)) return;
  // The user's file is kept for them to look at; the defaults take its place.
  std::string kept = zq::KeepAsBad(m_strSettingsPath);
  // The unreadable file is still in place here, so returning without Save keeps it from being
  // overwritten.
  if (kept.empty()) {
    DebugLog("settings file %s unreadable and could not be moved aside, defaults kept\n", m_strSettingsPath.c_str());
    std::fprintf(stderr, "tollan: settings file %s is unreadable; defaults used\n", m_strSettingsPath.c_str());
    return;
  }
  DebugLog("settings file %s unreadable, kept as %s, defaults written\n", m_strSettingsPath.c_str(), kept.c_str());
  std::fprintf(stderr, "tollan: settings file %s was unreadable; kept as %s, defaults written\n",
               m_strSettingsPath.c_str(), kept.c_str());
  Save();
}

// The root's name is not checked and unknown elements are skipped. When an element is repeated,
// the later one wins.
bool CSaveParam::LoadFromText(const std::string& xml) {
  TiXmlDocument doc;
  if (!zq::ParseXmlText(&doc, xml)) return false;
  const TiXmlElement* top = doc.RootElement();
  if (top == nullptr) return false;
  for (const TiXmlElement* e = top->FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) {
    const std::string name = e->Value();
    if (name == "UpgradePath") {
      m_strUpgradePath = ReadPath(e);
    } else if (name == "UpgradeFileName") {
      m_strUpgradeFileName = ReadPath(e);
    } else if (name == "UploadCfgFileName") {
      m_strUploadCfgFileName = ReadPath(e);
    } else if (name == "Mp3FilePath") {
      m_strMp3FilePath = ReadPath(e);
    } else if (name == "AppFilePath") {
      m_strAppFilePath = ReadPath(e);
    } else if (name == "FullSwitchStream") {
      ReadInt(e, "value", &m_nFullSwitchStream);
    } else if (name == "OpenAudio") {
      ReadInt(e, "value", &m_nOpenAudio);
    } else if (name == "VideoWindow") {
      ReadInt(e, "row", &m_nVideoRow);
      ReadInt(e, "col", &m_nVideoCol);
      ReadInt(e, "left", &m_rcVideoWindow.left);
      ReadInt(e, "top", &m_rcVideoWindow.top);
      // Summed wide: an out-of-range sum marks the place unusable, it never wraps.
      auto far_edge = [&](const char* size, int start, int* edge) {
        const char* v = e->Attribute(size);
        if (v == nullptr) return;
        // Left 100 and width 640 give a right edge of 740. Left 32000 and width 1000 give 33000,
        // beyond the limit, so the edge becomes INT_MAX and KeepInRange drops the whole place.
        const int64_t sum = int64_t{start} + ToInt(v);
        *edge = IsScreenCoordinate(sum) ? static_cast<int>(sum) : INT_MAX;
      };
      // Needs left and top already read, since the file holds sizes and the member holds edges.
      // Without a width or height the edge keeps its earlier value.
      far_edge("width", m_rcVideoWindow.left, &m_rcVideoWindow.right);
      far_edge("height", m_rcVideoWindow.top, &m_rcVideoWindow.bottom);
    } else if (name == "PlayMode") {
      ReadInt(e, "mode", &m_nPlayMode);
    } else if (name == "QR") {
      // Any positive number means shown, so the value is already 0 or 1 and needs no check in
      // KeepInRange.
      if (const char* v = e->Attribute("show")) m_nShowQR = ToInt(v) > 0 ? 1 : 0;
    } else if (name == "DefaultUser") {
      m_strDefaultUser = ReadText(e, "username");
      m_strDefaultPassword = ReadText(e, "password");
    } else if (name == "DefaultFromIP") {
      m_strDefaultFromIP = ReadText(e, "ip");
    }
  }
  // Runs after the loop because the grid is judged by row and column together, whichever
  // attributes were present.
  KeepInRange();
  return true;
}

// A hand-edited or damaged file must not stop the program: each number out of
// the range its users accept takes its default.
void CSaveParam::KeepInRange() {
  // The fallbacks repeat the member initialisers in the class; change both together.
  KeepSwitch("FullSwitchStream", 1, &m_nFullSwitchStream);
  KeepSwitch("OpenAudio", 0, &m_nOpenAudio);
  KeepSwitch("PlayMode", 0, &m_nPlayMode);
  if (!IsGridSize(m_nVideoRow, m_nVideoCol)) {
    DebugLog("settings: grid %d x %d out of range, closed grid used\n", m_nVideoRow, m_nVideoCol);
    // Both are reset even if only one was wrong, as they are valid only as a pair.
    m_nVideoRow = m_nVideoCol = 0;
  }
  // One bad edge discards all four. The zero rectangle put in its place is below the 100 x 100 a
  // usable video window place needs, so the window opens at its default place.
  const RECT& rc = m_rcVideoWindow;
  if (!IsScreenCoordinate(rc.left) || !IsScreenCoordinate(rc.top) || !IsScreenCoordinate(rc.right) ||
      !IsScreenCoordinate(rc.bottom)) {
    DebugLog("settings: video window place out of the screen's range, default place used\n");
    m_rcVideoWindow = RECT{0, 0, 0, 0};
  }
}

// Paths are written as UTF-8 and login texts in the ANSI code page, matching ReadPath and
// ReadText; changing one side alone would garble names outside ASCII.
std::string CSaveParam::ToXml() const {
  TiXmlDocument doc;
  TiXmlElement* root = doc.InsertEndChild(TiXmlElement("root"))->ToElement();
  auto text = [](const std::wstring& w) { return zq::WideToAnsi(w); };
  AddChild(*root, "UpgradePath")->SetAttribute("name", zq::WideToUtf8(m_strUpgradePath));
  AddChild(*root, "UpgradeFileName")->SetAttribute("name", zq::WideToUtf8(m_strUpgradeFileName));
  AddChild(*root, "UploadCfgFileName")->SetAttribute("name", zq::WideToUtf8(m_strUploadCfgFileName));
  AddChild(*root, "Mp3FilePath")->SetAttribute("name", zq::WideToUtf8(m_strMp3FilePath));
  AddChild(*root, "AppFilePath")->SetAttribute("name", zq::WideToUtf8(m_strAppFilePath));
  AddChild(*root, "FullSwitchStream")->SetAttribute("value", m_nFullSwitchStream);
  AddChild(*root, "OpenAudio")->SetAttribute("value", m_nOpenAudio);
  TiXmlElement* video = AddChild(*root, "VideoWindow");
  video->SetAttribute("row", m_nVideoRow);
  video->SetAttribute("col", m_nVideoCol);
  video->SetAttribute("left", m_rcVideoWindow.left);
  video->SetAttribute("top", m_rcVideoWindow.top);
  // Stored as a size, which LoadFromText adds to left again: edges 100 and 740 are written as left
  // 100, width 640.
  video->SetAttribute("width", m_rcVideoWindow.right - m_rcVideoWindow.left);
  video->SetAttribute("height", m_rcVideoWindow.bottom - m_rcVideoWindow.top);
  AddChild(*root, "PlayMode")->SetAttribute("mode", m_nPlayMode);
  AddChild(*root, "QR")->SetAttribute("show", m_nShowQR);
  TiXmlElement* user = AddChild(*root, "DefaultUser");
  user->SetAttribute("username", text(m_strDefaultUser));
  user->SetAttribute("password", text(m_strDefaultPassword));
  AddChild(*root, "DefaultFromIP")->SetAttribute("ip", text(m_strDefaultFromIP));
  TiXmlPrinter printer;
  doc.Accept(&printer);
  return printer.Str();
}

// The document is rebuilt from the members alone, so elements that LoadFromText skipped are gone
// from the file after a save.
int CSaveParam::Save() {
  // The file holds the default login: private to the user, replaced in one step.
  if (!zq::WriteFileAtomically(m_strSettingsPath, ToXml(), 0600)) {
    DebugLog("settings file %s could not be written\n", m_strSettingsPath.c_str());
  }
  return 0;
}

}  // namespace tollan
