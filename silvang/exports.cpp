// Exported C interface of the library: the class objects, unloading and
// registration, as a COM in-process server exports them.
#include <dlfcn.h>

#include <filesystem>
#include <string>

#include "silvang/com/player_object.h"
#include "silvang/com/registration.h"

#define SILVANG_API extern "C" __attribute__((visibility("default")))

// factory: an IClassFactoryLike* for the CLSID text; 0 or CLASS_E_CLASSNOTAVAILABLE.
SILVANG_API int SilvangDllGetClassObject(const char* clsid, void** factory) {
  if (!factory) return silvang::E_POINTER_COM;
  *factory = silvang::ClassFactoryFor(clsid);
  return *factory ? silvang::S_OK_COM : silvang::CLASS_E_CLASSNOTAVAILABLE_COM;
}

SILVANG_API int SilvangDllCanUnloadNow() { return silvang::ModuleObjectCount() == 0 ? 0 : 1; }

namespace {
// The file this module was loaded from: hosts find the control where it lies,
// wherever the program that registers it runs from.
std::string ModulePath() {
  static const int self = 0;
  Dl_info info{};
  if (!dladdr(&self, &info) || !info.dli_fname) return "";
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::absolute(info.dli_fname, ec);
  return ec ? std::string(info.dli_fname) : p.lexically_normal().string();
}
}  // namespace

SILVANG_API int SilvangDllRegisterServer() {
  const std::string path = ModulePath();
  return path.empty() ? 1 : silvang::RegisterServer(path);
}

SILVANG_API int SilvangDllUnregisterServer() { return silvang::UnregisterServer(); }
