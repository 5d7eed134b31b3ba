// The COM-like objects of the module: the player control (coclass
// KWPlayerAtl, dispatch interface IKWPlayerAtl with the events of
// _IKWPlayerAtlEvents) and the version object (CUpdateVersionAtl).
//
// Threads: Invoke, Activate, PumpEvents and the connection point run on the
// host's UI thread (the control's apartment); events reach the sinks there.
#pragma once

#include <memory>

#include "silvang/com/com_like.h"

namespace silvang {

constexpr char kClsidPlayer[] = "{6D4B1F7A-2C3E-4F0B-9A51-3E7D8C1B2A02}";
constexpr char kClsidVersion[] = "{6D4B1F7A-2C3E-4F0B-9A51-3E7D8C1B2A03}";
constexpr char kAppId[] = "{6D4B1F7A-2C3E-4F0B-9A51-3E7D8C1B2A01}";
constexpr char kLibId[] = "{6D4B1F7A-2C3E-4F0B-9A51-3E7D8C1B2A04}";
constexpr char kIidPlayerEvents[] = "{6D4B1F7A-2C3E-4F0B-9A51-3E7D8C1B2A05}";
constexpr char kIidPlayer[] = "{6D4B1F7A-2C3E-4F0B-9A51-3E7D8C1B2A06}";
constexpr char kIidVersion[] = "{6D4B1F7A-2C3E-4F0B-9A51-3E7D8C1B2A07}";
constexpr char kVersionText[] = "201110151120";

// A new player control (not yet in a window) or version object; null for another CLSID.
IKWPlayerHost* CreatePlayerObject();
IDispatchLike* CreateVersionObject();
// The class factory of a CLSID, or null.
IClassFactoryLike* ClassFactoryFor(const char* clsid);

}  // namespace silvang
