// The module's count of live objects, which DllCanUnloadNow answers from.
#pragma once

namespace silvang {

// Counts one live object of the module from its construction to its destruction.
class ModuleRef {
 public:
  ModuleRef();
  ~ModuleRef();
  ModuleRef(const ModuleRef&) = delete;
  ModuleRef& operator=(const ModuleRef&) = delete;
};

int ModuleObjectCount();

}  // namespace silvang
