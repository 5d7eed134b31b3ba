// Open logins by handle, each with the page it shows in its host. The registry
// is guarded by SessionsLock (a login may be made on any thread); a session's
// page and link are used on the UI thread only.
#pragma once
#include <wx/weakref.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "outside/halvern/config_page.h"
#include "outside/halvern/device_link.h"

namespace halvern {

struct Session {
  DeviceLink link;
  wxWindow* host = nullptr;
  wxWeakRef<ConfigPage> page;  // owned by the host window, which may go first
  std::string language;
};

std::mutex& SessionsLock();
std::map<int, std::unique_ptr<Session>>& Sessions();
Session* FindSession(int handle);

}  // namespace halvern
