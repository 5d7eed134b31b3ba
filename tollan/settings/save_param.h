// The user settings kept in "zq_cfg.xml" in the user's own documents folder
// (not a folder all users share: the file holds a login). Loaded once
// by the constructor; every writer calls Save() right after changing a member,
// which rewrites the whole file (mode 0600, temporary file then rename, since
// it holds the default login). UI thread only.
#pragma once
#include <string>

#include "platform/win32/types.h"

namespace tollan {

class CSaveParam {
 public:
  // Settings in DocumentsFolder()/zq_cfg.xml; factory login from the data folder.
  CSaveParam();
  // Explicit files, for tests and tools. defaults_path: the factory login file.
  CSaveParam(const std::string& settings_path, const std::wstring& documents_folder,
             const std::string& defaults_path);
  ~CSaveParam() = default;

  // Writes the whole file; returns 0 (a failed write leaves the old file, logged).
  int Save();

  const std::string& SettingsPath() const { return m_strSettingsPath; }

  std::wstring m_strUpgradePath;
  std::wstring m_strUpgradeFileName;
  std::wstring m_strUploadCfgFileName;
  std::wstring m_strMp3FilePath;
  std::wstring m_strAppFilePath;
  int m_nFullSwitchStream = 1;
  int m_nOpenAudio = 0;
  int m_nVideoRow = 0;
  int m_nVideoCol = 0;
  int m_nPlayMode = 0;
  RECT m_rcVideoWindow{0, 0, 0, 0};  // screen pixels
  std::wstring m_strDefaultUser;
  std::wstring m_strDefaultPassword;
  std::wstring m_strDefaultFromIP = L"0.0.0.0";
  int m_nShowQR = 1;

  // The serialised document, as Save() writes it.
  std::string ToXml() const;
  // Applies a settings document (exposed for tests); false when it does not parse.
  // A number out of its range (a switch other than 0 or 1, a grid of more than 64
  // cells, a window place off the screen's coordinates) takes its default.
  bool LoadFromText(const std::string& xml);

 private:
  void SetDefaults(const std::wstring& documents_folder, const std::string& defaults_path);
  void Load();
  void KeepInRange();

  std::string m_strSettingsPath;
};

// Path of a data file that ships beside the program (ProgramFolder()/data/name).
std::string DataFilePath(const std::string& name);

}  // namespace tollan
