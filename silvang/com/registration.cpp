/*
 * Builds one list of registry entries and uses it both to register and to unregister, so the two
 * cover the same keys. The list holds a block for each row of the class table, then the type
 * library with the interfaces it takes from KWPlayerLib, then the two AppID entries. Writing
 * starts with those last two; removal walks the list from front to back. The module path goes into
 * data, never into a key or value name.
 */
#include "silvang/com/registration.h"

#include "platform/registry.h"
#include "silvang/com/player_object.h"
#include "silvang/com/type_library.h"

namespace silvang {

namespace {
constexpr char kRoot[] = "HKEY_CLASSES_ROOT\\";

// An ATL full control's OLE miscellaneous status: recompose on resize, can't link
// inside, inside-out, activate when visible, set client site first.
constexpr char kOleMiscStatus[] = "131473";
// The standard marshallers of dispatch and dual interfaces.
constexpr char kDispatchProxy[] = "{00020420-0000-0000-C000-000000000046}";
constexpr char kDualProxy[] = "{00020424-0000-0000-C000-000000000046}";

struct ClassInfo {
  const char* progId;
  const char* name;
  const char* clsid;
  const char* bitmap;
};
const ClassInfo kClasses[] = {
    {"Silvang.SilvangAtl", "SilvangAtl Class", kClsidPlayer, "102"},
    {"Silvang.CUpdateVersionAtl", "CUpdateVersionAtl Class", kClsidVersion, "1104"},
};
}  // namespace

std::vector<std::tuple<std::string, std::string, std::string>> RegistrationEntries(const std::string& module) {
  std::vector<std::tuple<std::string, std::string, std::string>> e;
  const std::string root = kRoot;
  for (const ClassInfo& c : kClasses) {
    const std::string prog = c.progId, versioned = prog + ".1", clsidKey = root + "CLSID\\" + c.clsid;
    e.emplace_back(root + versioned, "", c.name);
    e.emplace_back(root + versioned + "\\CLSID", "", c.clsid);
    e.emplace_back(root + prog, "", c.name);
    e.emplace_back(root + prog + "\\CLSID", "", c.clsid);
    // CurVer leads from the unversioned ProgID to the versioned one, here "Silvang.SilvangAtl" to
    // "Silvang.SilvangAtl.1".
    e.emplace_back(root + prog + "\\CurVer", "", versioned);
    e.emplace_back(clsidKey, "", c.name);
    e.emplace_back(clsidKey, "AppID", kAppId);
    e.emplace_back(clsidKey + "\\ProgID", "", versioned);
    e.emplace_back(clsidKey + "\\VersionIndependentProgID", "", prog);
    e.emplace_back(clsidKey + "\\Programmable", "", "");
    e.emplace_back(clsidKey + "\\InprocServer32", "", module);
    // Apartment keeps calls to an object on the thread of the apartment that created it, which the
    // player control relies on.
    e.emplace_back(clsidKey + "\\InprocServer32", "ThreadingModel", "Apartment");
    e.emplace_back(clsidKey + "\\Control", "", "");
    e.emplace_back(clsidKey + "\\ToolboxBitmap32", "", module + ", " + c.bitmap);
    e.emplace_back(clsidKey + "\\MiscStatus", "", "0");
    // Subkey 1 is the content aspect; the 0 above is the default for the other aspects.
    e.emplace_back(clsidKey + "\\MiscStatus\\1", "", kOleMiscStatus);
    e.emplace_back(clsidKey + "\\TypeLib", "", kLibId);
    e.emplace_back(clsidKey + "\\Version", "", "1.0");
  }
  // The type library and its interfaces, as registering a type library writes them.
  const std::string lib = root + "TypeLib\\" + kLibId + "\\1.0";
  e.emplace_back(lib, "", "KWPlayerLib");
  e.emplace_back(lib + "\\0\\linux", "", module);
  e.emplace_back(lib + "\\FLAGS", "", "0");
  // The directory with its closing slash: "/opt/a/b.so" gives "/opt/a/". Without a slash, npos + 1
  // wraps to 0 and the text is empty.
  e.emplace_back(lib + "\\HELPDIR", "", module.substr(0, module.find_last_of('/') + 1));
  for (const InterfaceInfo& in : KWPlayerLib().interfaces) {
    const std::string key = root + "Interface\\" + in.iid;
    e.emplace_back(key, "", in.name);
    e.emplace_back(key + "\\ProxyStubClsid32", "", in.dispinterface ? kDispatchProxy : kDualProxy);
    e.emplace_back(key + "\\TypeLib", "", kLibId);
    e.emplace_back(key + "\\TypeLib", "Version", "1.0");
  }
  // The AppID last, so that unregistration (in reverse) removes it after the classes.
  e.emplace_back(root + "AppID\\" + kAppId, "", "Silvang");
  e.emplace_back(root + "AppID\\KWPlayer.DLL", "AppID", kAppId);
  return e;
}

int RegisterServer(const std::string& modulePath) {
  // A failed write is counted and the loops go on, so the other entries are still written and
  // nothing is rolled back.
  int failed = 0;
  const auto entries = RegistrationEntries(modulePath);
  // The AppID first, then the classes.
  for (auto it = entries.rbegin(); it != entries.rbegin() + 2; ++it)
    failed += !zq::RegistrySetString(std::get<0>(*it), std::get<1>(*it), std::get<2>(*it));
  // Stops before the two AppID entries written above. Both 2s must match the number of AppID
  // entries that end the list.
  for (auto it = entries.begin(); it != entries.end() - 2; ++it)
    failed += !zq::RegistrySetString(std::get<0>(*it), std::get<1>(*it), std::get<2>(*it));
  return failed ? 1 : 0;
}

int UnregisterServer() {
  // An empty path will do, as only keys and value names are used here. The results of the
  // deletions do not affect the return value.
  for (const auto& [key, name, data] : RegistrationEntries("")) zq::RegistryDeleteValue(key, name);
  return 0;
}

}  // namespace silvang
