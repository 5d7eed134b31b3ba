// The process's players by port: stream players and audio stream players in
// two maps, each behind its own lock, plus the pending video switch. A
// look-up holds the lock for the search only; the caller then uses the
// player outside it (the host must not delete a port another thread uses).
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <optional>

#include "korvane/audio_player.h"
#include "korvane/player.h"

namespace korvane {

class CPlayThreadList {
 public:
  CPlayThreadList();
  ~CPlayThreadList();

  // remove: the entry is taken out of the map before the lock is released.
  CPlayer* FindPlayer(long port, bool remove = false);
  // The port's player, created and entered on first use.
  CPlayer* FindOrCreatePlayer(long port);
  CAudioPlayer* FindAudioPlayer(long port, bool remove = false);
  // Enter a player under a new port that neither map uses; the port.
  long AddNewPlayer(CPlayer* player);
  long AddNewAudioPlayer(CAudioPlayer* player);

  void StopAll();
  // Stream players deleted.
  int DeleteAll();
  // Stops and deletes a player the list no longer holds. Called from inside
  // one of the player's own callbacks it only stops it here; the player is
  // deleted on the clean-up thread once that callback has returned.
  static void DeletePlayer(CPlayer* player);
  // Sound off on every player that has it (but the port keep, when given); true when one had it on.
  bool SoundOffAll(std::optional<long> keep = std::nullopt);

  std::atomic<long> switchOld{0}, switchNew{0};

 private:
  long NewPortLocked();  // both locks held

  std::mutex m_lock;
  std::map<long, CPlayer*> m_players;
  std::mutex m_audioLock;
  std::map<long, CAudioPlayer*> m_audioPlayers;
  long m_nextPort;
};

CPlayThreadList& PlayThreadList();

}  // namespace korvane
