// The process's players by port: stream players and audio stream players in
// two maps, each behind its own lock, plus the pending video switch. A
// look-up holds the lock for the search only and hands out a reference: the
// player lives until the last export using it has returned, so a port closed
// from a callback (or from another host thread) is never freed under a call
// still inside it. No lock of the list is held while a player's threads are
// waited for: their callbacks may call into the list.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "korvane/audio_player.h"
#include "korvane/player.h"

namespace korvane {

using PlayerRef = std::shared_ptr<CPlayer>;
using AudioPlayerRef = std::shared_ptr<CAudioPlayer>;

class CPlayThreadList {
 public:
  CPlayThreadList();
  ~CPlayThreadList();

  // A new stream player, not yet in the list. Dropped last on a worker thread
  // of the library (inside a callback, its own or another player's) it is
  // stopped there and deleted on the clean-up thread, which waits for its
  // threads; elsewhere it is deleted at once, waiting for them.
  static PlayerRef NewPlayer();

  // remove: the entry is taken out of the map before the lock is released.
  PlayerRef FindPlayer(long port, bool remove = false);
  // The port's player, created and entered on first use.
  PlayerRef FindOrCreatePlayer(long port);
  AudioPlayerRef FindAudioPlayer(long port, bool remove = false);
  // Enter a player under a new port that neither map uses; the port.
  long AddNewPlayer(const PlayerRef& player);
  long AddNewAudioPlayer(const AudioPlayerRef& player);

  void StopAll();
  // Stream players deleted.
  int DeleteAll();
  // Stops a player the list no longer holds: waits for its threads, or from
  // inside any player's callback only asks them to stop. It is freed with
  // its last reference.
  static void DeletePlayer(const PlayerRef& player);
  // Sound off on every player that has it (but the port keep, when given); true when one had it on.
  bool SoundOffAll(std::optional<long> keep = std::nullopt);

  std::atomic<long> switchOld{0}, switchNew{0};

 private:
  long NewPortLocked();  // both locks held

  std::mutex m_lock;
  std::map<long, PlayerRef> m_players;
  std::mutex m_audioLock;
  std::map<long, AudioPlayerRef> m_audioPlayers;
  long m_nextPort;
};

CPlayThreadList& PlayThreadList();

}  // namespace korvane
