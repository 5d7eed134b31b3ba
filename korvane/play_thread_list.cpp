#include "korvane/play_thread_list.h"

#include <vector>

#include "korvane/later_delete.h"

namespace korvane {

namespace {
// Ports the list makes count up from here, away from the small channel
// numbers hosts choose for their own ports, and stay positive 32-bit values.
constexpr long kFirstMadePort = 0x40000000;
constexpr long kLastMadePort = 0x7FFFFFFF;
}  // namespace

CPlayThreadList::CPlayThreadList() : m_nextPort(kFirstMadePort) {}

CPlayThreadList::~CPlayThreadList() { DeleteAll(); }

long CPlayThreadList::NewPortLocked() {
  for (;;) {
    const long port = m_nextPort;
    m_nextPort = port == kLastMadePort ? kFirstMadePort : port + 1;
    if (!m_players.count(port) && !m_audioPlayers.count(port)) return port;
  }
}

long CPlayThreadList::AddNewPlayer(CPlayer* player) {
  std::scoped_lock g(m_lock, m_audioLock);
  const long port = NewPortLocked();
  player->SetPort(port);
  m_players[port] = player;
  return port;
}

long CPlayThreadList::AddNewAudioPlayer(CAudioPlayer* player) {
  std::scoped_lock g(m_lock, m_audioLock);
  const long port = NewPortLocked();
  m_audioPlayers[port] = player;
  return port;
}

CPlayer* CPlayThreadList::FindPlayer(long port, bool remove) {
  std::lock_guard<std::mutex> g(m_lock);
  auto it = m_players.find(port);
  if (it == m_players.end()) return nullptr;
  CPlayer* p = it->second;
  if (remove) m_players.erase(it);
  return p;
}

CPlayer* CPlayThreadList::FindOrCreatePlayer(long port) {
  {
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_players.find(port);
    if (it != m_players.end()) return it->second;
  }
  auto* p = new CPlayer;
  std::lock_guard<std::mutex> g(m_lock);
  auto [it, added] = m_players.emplace(port, p);
  if (!added) {  // another host thread entered the port meanwhile
    delete p;
    return it->second;
  }
  p->SetPort(port);
  return p;
}

CAudioPlayer* CPlayThreadList::FindAudioPlayer(long port, bool remove) {
  std::lock_guard<std::mutex> g(m_audioLock);
  auto it = m_audioPlayers.find(port);
  if (it == m_audioPlayers.end()) return nullptr;
  CAudioPlayer* p = it->second;
  if (remove) m_audioPlayers.erase(it);
  return p;
}

void CPlayThreadList::StopAll() {
  std::lock_guard<std::mutex> g(m_lock);
  for (auto& e : m_players) e.second->StopAll(0);
  for (auto& e : m_players) e.second->StopAll(-1);
}

void CPlayThreadList::DeletePlayer(CPlayer* player) {
  if (player->OnOwnThread()) {
    player->StopAll(0);
    RunLater([player] { delete player; });
    return;
  }
  player->CloseStream();
  delete player;
}

int CPlayThreadList::DeleteAll() {
  std::map<long, CPlayer*> players;
  {
    std::lock_guard<std::mutex> g(m_lock);
    players.swap(m_players);
  }
  // Stopped and deleted outside the list lock: a callback of one of them may
  // be calling into the list while it is waited for.
  for (auto& e : players) e.second->StopAll(0);
  for (auto& e : players) DeletePlayer(e.second);
  const int count = static_cast<int>(players.size());
  std::lock_guard<std::mutex> g(m_audioLock);
  for (auto& e : m_audioPlayers) e.second->Kill(0);
  for (auto& e : m_audioPlayers) {
    e.second->Kill(-1);
    delete e.second;
  }
  m_audioPlayers.clear();
  return count;
}

bool CPlayThreadList::SoundOffAll(std::optional<long> keep) {
  std::lock_guard<std::mutex> g(m_lock);
  bool any = false;
  for (auto& e : m_players)
    if (e.first != keep && e.second->SoundOn()) {
      e.second->SetSoundOn(false);
      e.second->OnAlarmImageChange();
      any = true;
    }
  return any;
}

CPlayThreadList& PlayThreadList() {
  KeepLaterAlive();  // players deleted later are deleted before the library goes
  static CPlayThreadList list;
  return list;
}

}  // namespace korvane
