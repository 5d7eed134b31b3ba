/*
 * Creates players, hands out shared references to them and tears them down without blocking a
 * thread that must not wait. A live player sits in players_ and leaves it by one of three ways:
 * released on the calling thread, parked in retired_ until its threads have ended, or queued for
 * the reaper. All three finish in Release. lock_ guards both containers and the reap queue has its
 * own lock; players are moved out under a lock and released after it is dropped. Init does not
 * raise the count above 1, so one ReleaseAll undoes repeated calls.
 */
#include "player/player_manager.h"

#include "common/codec_log.h"
#include "platform/clock.h"
#include "platform/surface.h"
#include "player/debug_log.h"

namespace zqplayer {
namespace {

// A failed try sleeps 10 ms, so creation gives up after at least 110 ms of memory shortage.
constexpr int kCreateTries = 11;
constexpr wchar_t kPlayerName[] = L"ZqPlayer";

}  // namespace

CPlayerManager& CPlayerManager::Instance() {
  static CPlayerManager manager;
  return manager;
}

CPlayerManager::~CPlayerManager() {
  std::map<LONG, std::shared_ptr<CPlayer>> players;
  {
    std::lock_guard<std::mutex> g(lock_);
    // The swap empties the table under the lock, so the slow releases below run without it.
    players.swap(players_);
  }
  for (auto& [id, player] : players) Release(*player);
  ReapRetired(true);
  {
    std::lock_guard<std::mutex> g(reap_->lock);
    // Set under the queue's lock: otherwise the reaper could test its condition, miss the notify
    // and sleep on.
    reap_->stop = true;
  }
  reap_->wake.notify_all();
  // Bounded: a callback that never returns keeps its player, and the reaper, alive.
  reaper_.Stop(5000);
  std::deque<std::shared_ptr<CPlayer>> left;
  {
    std::lock_guard<std::mutex> g(reap_->lock);
    if (!reap_->started) left.swap(reap_->players);  // no reaper thread could be made
  }
  for (auto& player : left) Release(*player);
}

// Works on the shared queue alone and never touches the manager, which may be gone by then. A stop
// request ends the loop only once the queue is empty, so players already queued are still
// released.
void CPlayerManager::Reap(const std::shared_ptr<ReapQueue>& queue) {
  std::unique_lock<std::mutex> g(queue->lock);
  for (;;) {
    queue->wake.wait(g, [&] { return queue->stop || !queue->players.empty(); });
    if (queue->players.empty()) return;  // stopping, and nothing left
    std::shared_ptr<CPlayer> player = std::move(queue->players.front());
    queue->players.pop_front();
    // Unlocked during the release so that ReleaseLater, possibly running inside a callback, can
    // queue another player without waiting for this one.
    g.unlock();
    Release(*player);  // waits for the player's threads, the callback's among them
    // Drops this reference before relocking, so a destructor that runs here does not hold up the
    // queue.
    player.reset();
    g.lock();
  }
}

void CPlayerManager::ReleaseLater(std::shared_ptr<CPlayer> player) {
  player->ReleaseWithoutWait();
  std::lock_guard<std::mutex> g(reap_->lock);
  reap_->players.push_back(std::move(player));
  if (!reap_->started) {
    auto queue = reap_;
    // The lambda holds its own reference to the queue, not this. A failed start leaves started
    // false: the next call tries again, and the destructor releases whatever is still queued.
    reap_->started = reaper_.Start("ZqPlayerReaper", [queue](const zq::StopToken&) { Reap(queue); });
  }
  reap_->wake.notify_one();
}

int CPlayerManager::Init() {
  if (init_count_ > 0) return 0;
  init_count_ = 1;
  DebugInit();
  zqcommon::KeepCodecLogIn(DebugLogger());
  std::lock_guard<std::mutex> g(lock_);
  players_.clear();
  return 0;
}

// Asks the threads to stop first, then closes both media types, then destroys. Players from
// ReleaseLater or the retired list have already had the first call, so it runs twice for them.
void CPlayerManager::Release(CPlayer& player) {
  int r = 0;
  player.ReleaseWithoutWait();
  player.CloseDecoder(0, player.Id(), &r);
  player.CloseDecoder(1, player.Id(), &r);
  player.Destroy(player.Id(), &r);
}

void CPlayerManager::ReapRetired(bool wait) {
  std::vector<std::shared_ptr<CPlayer>> done;
  {
    std::lock_guard<std::mutex> g(lock_);
    for (auto it = retired_.begin(); it != retired_.end();) {
      // With wait set the thread check is skipped, and Release itself then waits for whatever
      // still runs.
      if (wait || (*it)->ThreadsEnded()) {
        done.push_back(std::move(*it));
        it = retired_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& player : done) Release(*player);
}

int CPlayerManager::ReleaseAll() {
  if (init_count_ < 1) {
    DebugRelease();
    return 0;
  }
  --init_count_;
  std::map<LONG, std::shared_ptr<CPlayer>> players;
  std::vector<std::shared_ptr<CPlayer>> retired;
  {
    std::lock_guard<std::mutex> g(lock_);
    players.swap(players_);
    // Taken only on a worker thread, where ReapRetired(true) below would block; other callers
    // leave the list to that call.
    if (CThreadClass::OnWorkerThread()) retired.swap(retired_);
  }
  audio_id_ = 0;
  if (CThreadClass::OnWorkerThread()) {
    // From inside a callback: nothing here may wait for the calling thread.
    for (auto& [id, player] : players) ReleaseLater(std::move(player));
    for (auto& player : retired) ReleaseLater(std::move(player));
    return 0;
  }
  for (auto& [id, player] : players) Release(*player);
  ReapRetired(true);
  return 0;
}

int CPlayerManager::CreatePlayer(HWND window) {
  if (window == 0 || !zq::IsWindow(window)) return PLAYER_ERR_FAILED;
  // Retired players have no thread of their own to free them, so creating and deleting players
  // sweeps up the finished ones.
  ReapRetired(false);
  std::shared_ptr<CPlayer> player;
  for (int i = 0; i < kCreateTries && !player; ++i) {
    try {
      player = std::make_shared<CPlayer>();
    } catch (const std::bad_alloc&) {
      zq::Sleep(10);
    }
  }
  if (!player) return PLAYER_ERR_FAILED;
  LONG id = 0;
  player->Create(window, kPlayerName, &id);
  // The id decides, not Create's return value: below 1 the player stays out of the table and is
  // destroyed on return, while the caller still gets that id.
  if (id >= 1) {
    std::lock_guard<std::mutex> g(lock_);
    players_[id] = player;
  }
  return id;
}

std::shared_ptr<CPlayer> CPlayerManager::Find(LONG id) {
  std::lock_guard<std::mutex> g(lock_);
  auto it = players_.find(id);
  return it == players_.end() ? nullptr : it->second;
}

// Lookup and removal share one lock, so of two concurrent deletes of an id one gets the player and
// the other null.
std::shared_ptr<CPlayer> CPlayerManager::Take(LONG id, bool retire) {
  std::lock_guard<std::mutex> g(lock_);
  auto it = players_.find(id);
  if (it == players_.end()) return nullptr;
  std::shared_ptr<CPlayer> player = std::move(it->second);
  players_.erase(it);
  if (retire) retired_.push_back(player);
  return player;
}

int CPlayerManager::DeletePlayer(LONG id) {
  std::shared_ptr<CPlayer> player = Take(id, false);
  if (!player) return PLAYER_ERR_BAD_ID;
  if (CThreadClass::OnWorkerThread()) {
    // From inside a callback: the player outlives it, and its release must not
    // wait for the calling thread (nor for another player's, which may wait for this one).
    ReleaseLater(std::move(player));
    return 0;
  }
  Release(*player);
  ReapRetired(false);
  return 0;
}

int CPlayerManager::ReleaseWithoutWait(LONG id) {
  // Kept among the retired players and freed once its threads have ended.
  std::shared_ptr<CPlayer> player = Take(id, true);
  if (!player) return PLAYER_ERR_BAD_ID;
  player->ReleaseWithoutWait();
  return 0;
}

size_t CPlayerManager::RetiredCount() {
  std::lock_guard<std::mutex> g(lock_);
  return retired_.size();
}

int CPlayerManager::RefreshSurface(int flag) {
  std::lock_guard<std::mutex> g(lock_);
  // Runs under the lock, unlike other player operations, because it merely stores an atomic flag
  // and cannot block.
  for (auto& [id, player] : players_) player->RefreshSurface(flag);
  return 0;
}

int CPlayerManager::SetAudioOff() {
  const LONG current = audio_id_;
  if (current == 0) return -1;
  std::shared_ptr<CPlayer> player = Find(current);
  if (!player) return PLAYER_ERR_BAD_ID;
  const int r = player->SetAudioOn(0);
  audio_id_ = 0;
  return r;
}

int CPlayerManager::SetAudioOn(LONG id) {
  std::shared_ptr<CPlayer> player = Find(id);
  if (!player) return PLAYER_ERR_BAD_ID;
  // The earlier holder is silenced first and the result ignored, so a holder already deleted does
  // not block the switch. For the current holder this turns the sound off and on again.
  if (audio_id_ != 0) SetAudioOff();
  const int r = player->SetAudioOn(1);
  if (r == 0) audio_id_ = id;
  return r;
}

}  // namespace zqplayer
