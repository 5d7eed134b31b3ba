// The files Tollan reads and a user or a device can hand it, each given the same
// bytes: the language index, the registry file, the settings and factory login
// files, the visibility table, a device
// configuration file, the log switch file, and the file-system version answer.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/debug_util.h"
#include "platform/registry.h"
#include "tollan/device_work/config_files.h"
#include "tollan/main_window/tollan_dlg.h"
#include "tollan/settings/language.h"
#include "tollan/settings/load_display_cfg.h"
#include "tollan/settings/save_param.h"

using tollan::operator""_key;

namespace {

// A private folder for the input; the registry and the drive root point into it,
// so nothing outside it is read or written.
char g_folder[] = "/tmp/zq-fuzz-files-XXXXXX";

const std::string& Folder() {
  static const std::string path = [] {
    if (!mkdtemp(g_folder)) std::abort();
    setenv("ZQ_REGISTRY_FILE", (std::string(g_folder) + "/registry.xml").c_str(), 1);
    setenv("ZQ_DRIVE_ROOT", g_folder, 1);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(g_folder, ec);
    });
    return std::string(g_folder);
  }();
  return path;
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(data, 1, size, f);
  std::fclose(f);
}

// The registry sets an unreadable file aside and starts afresh: one run each.
void ReadRegistry(const uint8_t* data, size_t size) {
  const std::string path = Folder() + "/registry.xml";
  WriteFile(path, data, size);
  zq::RegistryGetString("HKEY_CURRENT_USER\\Software\\Tollan", "Language");
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(Folder(), ec))
    if (e.path().filename().string().rfind("registry.xml", 0) == 0) std::filesystem::remove(e.path(), ec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ReadRegistry(data, size);
  const std::string path = Folder() + "/input.xml";
  WriteFile(path, data, size);
  const std::string text(reinterpret_cast<const char*>(data), size);

  tollan::CLanguage language(path, path);
  language.GetText("IDS_TITLE"_key);
  // The input as the factory login file, then as the settings file.
  tollan::CSaveParam settings(Folder() + "/settings.xml", L"/nonexistent", path);
  settings.LoadFromText(text);
  tollan::CLoadDisplayCfg display(nullptr, path);
  display.Load();
  tollan::CheckConfigFile(path);
  tollan::OemDefaultConfigText(path);
  char version[128];
  tollan::ParseFileSystemVersion(text.c_str(), version, sizeof(version));

  // Folder keys off: a fuzzed folder name would make folders on this machine.
  static zqlog::Logger logger([] {
    zqlog::Profile p = zqlog::LibraryProfile("fuzz", __DATE__, __TIME__);
    p.folder_keys = false;
    return p;
  }());
  logger.ParseConfig(text.c_str());
  return 0;
}
