// Exported C interface: handles are counters for open logins with their page.
#include <wx/window.h>

#include <map>
#include <memory>
#include <mutex>

#include "outside/halvern/Halvern.h"
#include "outside/halvern/config_page.h"
#include "outside/halvern/session_registry.h"

namespace halvern {

// Never destroyed: a login started on a worker may still end while static
// objects are destroyed at the program's end.
std::mutex& SessionsLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

std::map<int, std::unique_ptr<Session>>& Sessions() {
  static auto* sessions = new std::map<int, std::unique_ptr<Session>>;
  return *sessions;
}

Session* FindSession(int handle) {
  std::lock_guard<std::mutex> guard(SessionsLock());
  auto it = Sessions().find(handle);
  return it == Sessions().end() ? nullptr : it->second.get();
}

}  // namespace halvern

using halvern::Session;

int CFG_XJ_Init(const char* szIp, int nPort, const char* szUser, const char* szPassword, const char* szLanguage,
                void* pHostWindow) {
  static int next_handle = 0;  // under SessionsLock
  if (!szIp || !szUser || !szPassword || !pHostWindow || nPort <= 0 || nPort > 65535) return -1;
  auto session = std::make_unique<Session>();
  if (session->link.Open(szIp, static_cast<uint16_t>(nPort), szUser, szPassword) != 0) return -1;
  session->host = static_cast<wxWindow*>(pHostWindow);
  session->language = szLanguage ? szLanguage : "";
  std::lock_guard<std::mutex> guard(halvern::SessionsLock());
  int handle = ++next_handle;
  halvern::Sessions()[handle] = std::move(session);
  return handle;
}

void CFG_XJ_ShowModelessDlg(int nHandle, RECT rcScreen) {
  Session* s = halvern::FindSession(nHandle);
  if (s == nullptr) return;
  if (rcScreen.left == 0 && rcScreen.top == 0 && rcScreen.right == 0 && rcScreen.bottom == 0) {
    if (s->page) s->page->Hide();
    return;
  }
  // Taken back into the host's coordinates at once, while the host stands where the
  // caller measured it: the first page's load asks the device, and a window manager
  // that moves the host meanwhile (placing a window just shown) would leave the page
  // off the host by that move, unseen.
  const wxPoint top_left = s->host->ScreenToClient(wxPoint(rcScreen.left, rcScreen.top));
  if (!s->page) {
    s->page = new halvern::ConfigPage(s->host, s->link, s->language);  // a child: the host owns it
    s->page->Load();
  }
  s->page->SetSize(top_left.x, top_left.y, rcScreen.right - rcScreen.left, rcScreen.bottom - rcScreen.top);
  // Laid out here at this size, not left to a size event: on a loaded machine that
  // event was seen never to come, leaving the rows of fields at no size, hidden.
  s->page->Layout();
  s->page->Show();
}

void CFG_XJ_UnInit(int nHandle) {
  std::unique_ptr<Session> session;
  {
    std::lock_guard<std::mutex> guard(halvern::SessionsLock());
    auto it = halvern::Sessions().find(nHandle);
    if (it == halvern::Sessions().end()) return;
    session = std::move(it->second);
    halvern::Sessions().erase(it);
  }
  if (session->page) session->page->Destroy();
}
