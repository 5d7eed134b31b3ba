#include "korvane/play_thread_list.h"

#include <vector>

#include "common/codec_log.h"
#include "korvane/debug_log.h"
#include "korvane/later_delete.h"

namespace korvane {

namespace {
// Ports the list makes count up from here, away from the small channel
// numbers hosts choose for their own ports, and stay positive 32-bit values.
constexpr long kFirstMadePort = 0x40000000;
constexpr long kLastMadePort = 0x7FFFFFFF;

void FreePlayer(CPlayer* player) {
  if (CThreadClass::OnAnyBody()) {
    // A thread in a callback never waits for a player's threads: its own
    // returns through the player, another's may be waiting for it. Deleted
    // on the clean-up thread instead.
    player->StopAll(0);
    RunLater([player] { delete player; });
    return;
  }
  delete player;
}
}  // namespace

// Every stream a host opens goes through the list, also without IP_KVW_Init.
CPlayThreadList::CPlayThreadList() : m_nextPort(kFirstMadePort) { zqcommon::KeepCodecLogIn(DebugLogger()); }

CPlayThreadList::~CPlayThreadList() { DeleteAll(); }

PlayerRef CPlayThreadList::NewPlayer() { return PlayerRef(new CPlayer, FreePlayer); }

long CPlayThreadList::NewPortLocked() {
  for (;;) {
    const long port = m_nextPort;
    m_nextPort = port == kLastMadePort ? kFirstMadePort : port + 1;
    if (!m_players.count(port) && !m_audioPlayers.count(port)) return port;
  }
}

long CPlayThreadList::AddNewPlayer(const PlayerRef& player) {
  std::scoped_lock g(m_lock, m_audioLock);
  const long port = NewPortLocked();
  player->SetPort(port);
  m_players[port] = player;
  return port;
}

long CPlayThreadList::AddNewAudioPlayer(const AudioPlayerRef& player) {
  std::scoped_lock g(m_lock, m_audioLock);
  const long port = NewPortLocked();
  m_audioPlayers[port] = player;
  return port;
}

PlayerRef CPlayThreadList::FindPlayer(long port, bool remove) {
  std::lock_guard<std::mutex> g(m_lock);
  auto it = m_players.find(port);
  if (it == m_players.end()) return nullptr;
  PlayerRef p = it->second;
  if (remove) m_players.erase(it);
  return p;
}

PlayerRef CPlayThreadList::FindOrCreatePlayer(long port) {
  if (PlayerRef p = FindPlayer(port)) return p;
  // Declared before the lock: when another host thread entered the port
  // meanwhile, this one is dropped after the lock is released.
  PlayerRef fresh = NewPlayer();
  std::lock_guard<std::mutex> g(m_lock);
  auto [it, added] = m_players.emplace(port, fresh);
  if (added) fresh->SetPort(port);
  return it->second;
}

AudioPlayerRef CPlayThreadList::FindAudioPlayer(long port, bool remove) {
  std::lock_guard<std::mutex> g(m_audioLock);
  auto it = m_audioPlayers.find(port);
  if (it == m_audioPlayers.end()) return nullptr;
  AudioPlayerRef p = it->second;
  if (remove) m_audioPlayers.erase(it);
  return p;
}

void CPlayThreadList::StopAll() {
  std::vector<PlayerRef> players;
  {
    std::lock_guard<std::mutex> g(m_lock);
    for (auto& e : m_players) players.push_back(e.second);
  }
  // Waited for outside the list lock: a callback of one of them may be
  // calling into the list (closing its port, say) meanwhile. From inside a
  // callback nothing is waited for (CPlayer::StopAll).
  for (auto& p : players) p->StopAll(0);
  for (auto& p : players) p->StopAll(-1);
}

void CPlayThreadList::DeletePlayer(const PlayerRef& player) {
  if (CThreadClass::OnAnyBody())
    player->StopAll(0);
  else
    player->CloseStream();  // no callback comes after the host's delete has returned
}

int CPlayThreadList::DeleteAll() {
  std::map<long, PlayerRef> players;
  std::map<long, AudioPlayerRef> audioPlayers;
  {
    std::scoped_lock g(m_lock, m_audioLock);
    players.swap(m_players);
    audioPlayers.swap(m_audioPlayers);
  }
  // Stopped and deleted outside the list locks: a callback of one of them may
  // be calling into the list while it is waited for.
  for (auto& e : players) e.second->StopAll(0);
  for (auto& e : players) DeletePlayer(e.second);
  for (auto& e : audioPlayers) e.second->Kill(0);
  for (auto& e : audioPlayers) e.second->Kill(-1);
  return static_cast<int>(players.size());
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
