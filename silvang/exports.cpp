// Exported C interface of the library: the class objects, unloading and
// registration, as a COM in-process server exports them.
#include <string>

#include "platform/paths.h"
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

SILVANG_API int SilvangDllRegisterServer() { return silvang::RegisterServer(zq::ProgramFolder() + "/libSilvang.so"); }

SILVANG_API int SilvangDllUnregisterServer() { return silvang::UnregisterServer(); }
