// The process-wide table of players behind the exported interface: counts
// initialisation, maps ids to players and remembers which player has the sound.
//
// Threads: any host thread. The manager lock is held only while the map is
// read or changed; player operations run outside it on a shared reference, so
// a player deleted meanwhile stays alive until the operation returns. Waiting
// for players' threads never happens under the lock. A delete or release
// called on one of the library's own threads (from inside a host callback)
// never waits there: the players leave the table at once, are asked to stop,
// and the reaper thread finishes their release once the callback has returned.
#pragma once
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/thread.h"
#include "player/player.h"

namespace zqplayer {

class CPlayerManager {
 public:
  static CPlayerManager& Instance();
  ~CPlayerManager();

  int Init();
  int ReleaseAll();
  bool Initialised() const { return init_count_ > 0; }
  int CreatePlayer(HWND window);
  int DeletePlayer(LONG id);
  int ReleaseWithoutWait(LONG id);
  // Null when no player has that id.
  std::shared_ptr<CPlayer> Find(LONG id);
  int RefreshSurface(int flag);
  int SetAudioOn(LONG id);
  int SetAudioOff();
  LONG AudioId() const { return audio_id_; }
  // Players handed to ReleaseWithoutWait that are not freed yet.
  size_t RetiredCount();

 private:
  CPlayerManager() = default;
  static void Release(CPlayer& player);
  // Removes the player from the table (into the retired list when retire is set).
  std::shared_ptr<CPlayer> Take(LONG id, bool retire);
  // Frees retired players whose threads have ended (all of them when wait is set).
  void ReapRetired(bool wait);
  // Asks the player's threads to stop and hands its release to the reaper thread.
  void ReleaseLater(std::shared_ptr<CPlayer> player);

  // Players whose release the reaper thread finishes; shared with that thread,
  // which may outlive the manager at unload.
  struct ReapQueue {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::shared_ptr<CPlayer>> players;
    bool stop = false;
    bool started = false;
  };
  static void Reap(const std::shared_ptr<ReapQueue>& queue);

  std::atomic<int> init_count_{0};
  std::mutex lock_;
  std::map<LONG, std::shared_ptr<CPlayer>> players_;
  std::vector<std::shared_ptr<CPlayer>> retired_;
  std::atomic<LONG> audio_id_{0};
  std::shared_ptr<ReapQueue> reap_ = std::make_shared<ReapQueue>();
  zq::WorkerThread reaper_;
};

}  // namespace zqplayer
