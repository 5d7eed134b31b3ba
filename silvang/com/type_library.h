// The module's type library (KWPlayerLib 1.0): the interfaces with their
// members' names, dispids, invoke kinds and argument types, which a host reads
// to call the control by name (GetIDsOfNames) and to type its arguments.
#pragma once

#include <strings.h>

#include <string>
#include <vector>

namespace silvang {

// An argument's type: 32-bit integer, unsigned 32-bit integer, text, a byte
// block (the page's buffer), or a 32-bit integer the member writes ([out]).
enum class ArgType { kI4, kUI4, kBstr, kBytes, kI4Out };

struct ParamInfo {
  std::string name;
  ArgType type;
};

// kind: DISPATCH_METHOD_, DISPATCH_PROPERTYGET_ or DISPATCH_PROPERTYPUT_ (com_like.h).
// The [out, retval] argument is the member's result and is not among params.
struct MemberInfo {
  std::string name;
  int dispid = 0;
  int kind = 0;
  std::vector<ParamInfo> params;
  bool textResult = false;  // the result is a text, else a 32-bit integer (or none)
  std::string helpString;   // one line that describes the member (UTF-8)
};

struct InterfaceInfo {
  const char* name;
  const char* iid;
  bool dispinterface;  // an outgoing dispinterface, else a dual interface
  std::vector<MemberInfo> members;
};

struct CoclassInfo {
  const char* name;
  const char* clsid;
  const char* helpString;
  const char* defaultInterface;
  const char* defaultSource;  // "" when none
};

struct TypeLibraryInfo {
  const char* name;
  const char* libid;
  int major;
  int minor;
  std::vector<InterfaceInfo> interfaces;
  std::vector<CoclassInfo> coclasses;
};

const TypeLibraryInfo& KWPlayerLib();
// The interface of that name in the library, or null.
const InterfaceInfo* FindInterface(const char* name);
// The member of that name (case-insensitive, as the type library matches names),
// of the kind (0: any); null when there is none. Inline: hosts use it on the
// description an object hands them.
inline const MemberInfo* FindMember(const InterfaceInfo& in, const std::string& name, int kind = 0) {
  for (const MemberInfo& m : in.members)
    if (strcasecmp(m.name.c_str(), name.c_str()) == 0 && (kind == 0 || m.kind == kind)) return &m;
  return nullptr;
}

}  // namespace silvang
