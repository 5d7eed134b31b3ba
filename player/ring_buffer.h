// The ring of encoded frames between the host and a decoder thread, and the
// block pools that keep its memory.
//
// Threads: Write by the host's thread (through the player), Read by the
// decoder thread, Reset by the player's control calls. Every change happens
// under the ring's lock; a pool's lock is taken inside it.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>

#include "platform/sync.h"
#include "player/wake_signal.h"

namespace zqplayer {

constexpr int RING_ERR_NO_BLOCK = -19909;

// Free memory blocks for reuse. A block is a 4-byte capacity header, then
// capacity + 16 bytes of room; callers see the address after the header.
class CBlockPool {
 public:
  CBlockPool() = default;
  ~CBlockPool();
  CBlockPool(const CBlockPool&) = delete;
  CBlockPool& operator=(const CBlockPool&) = delete;

  // A block of at least size bytes, or null.
  void* Get(int size);
  // Takes a block back; at most 6 free blocks are kept.
  void Put(void* block);
  // Frees every free block; returns how many.
  int FreeAll();
  int GetFreeCount();
  static int Capacity(const void* block);

 private:
  std::map<uint8_t*, int> m_free;
  zq::CriticalSection m_lock;
};

struct RING_BUFFER_ITEM {
  uint8_t* pData;  // block from a pool, owned while attached
  int nSize;       // 0 = empty
  int nKey;
  double dTimeStamp;  // ms
  RING_BUFFER_ITEM* pNext;
  RING_BUFFER_ITEM* pPrev;
  int nCapacity;
};

class CRingBuffer {
 public:
  explicit CRingBuffer(int items);
  ~CRingBuffer();
  CRingBuffer(const CRingBuffer&) = delete;
  CRingBuffer& operator=(const CRingBuffer&) = delete;

  static constexpr int kReadZeros = 8;  // zero bytes a read writes behind the frame

  int Init(int items);
  void SetName(const char* name);
  const char* GetName() const { return m_szName; }
  // 0, or RING_ERR_NO_BLOCK. A full ring drops its oldest frame (it keeps N - 1).
  int Write(const void* data, int size, int key, double timeStamp);
  // Bumped after every write: the reader waits on it instead of polling.
  CWakeSignal& Written() { return m_written; }
  // Bytes copied (the frame is cut to dstSize - 8, and 8 zero bytes follow it);
  // 0 when nothing waits; with a null dst the size of the oldest frame, not taken.
  int Read(void* dst, int dstSize, int* key, double* timeStamp);
  // The longest frame that a Read into dstSize bytes gives whole.
  static constexpr int LongestWholeRead(int dstSize) { return dstSize - kReadZeros; }
  void Reset();
  int IsFull();
  int GetCount() const { return m_nCount.load(); }
  int GetItemCount() const { return m_nItems; }

  CBlockPool& KeyPool() { return m_keyPool; }
  CBlockPool& OtherPool() { return m_otherPool; }

 private:
  void FreeItems();
  int WriteLocked(const void* data, int size, int key, double timeStamp);
  CBlockPool& PoolFor(int key) { return key ? m_keyPool : m_otherPool; }

  CWakeSignal m_written;
  RING_BUFFER_ITEM* m_pItems = nullptr;
  RING_BUFFER_ITEM* m_pWrite = nullptr;
  RING_BUFFER_ITEM* m_pRead = nullptr;
  int m_nItems = 0;
  std::atomic<int> m_nCount{0};
  int m_nThreshold = 1;
  std::atomic<int> m_bWaiting{1};
  zq::CriticalSection m_lock;
  char m_szName[100] = {};
  CBlockPool m_keyPool;
  CBlockPool m_otherPool;
};

}  // namespace zqplayer
