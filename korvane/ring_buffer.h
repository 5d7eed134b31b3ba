// The bounded queue of variable-length frames between two threads, and the
// block pools that keep its memory: each decoder has one as input ring
// (encoded frames) and one as output ring (pictures or PCM).
//
// Threads: one writer thread and one reader thread per ring, plus owners that
// reset, clear or query it from other threads. Every change happens under the
// ring's lock; a pool's lock is taken inside it, never the other way round.
//
// A full ring drops its oldest frame. A reader that found the ring empty reads
// nothing more until a new frame was written. A frame handed out by Peek stays
// untouched until ReleasePeeked, even when a reset or an overflowing write
// passes over it: its block is then taken out of its slot and freed on release.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>

#include "platform/sync.h"

namespace korvane {

constexpr int RING_ERR_NO_BLOCK = -19909;

// Free memory blocks for reuse. A block is a 4-byte capacity prefix, then
// capacity + 16 spare bytes; callers see the address after the prefix.
class CBlockPool {
 public:
  static constexpr int kMaxFree = 6;

  CBlockPool() = default;
  ~CBlockPool();
  CBlockPool(const CBlockPool&) = delete;
  CBlockPool& operator=(const CBlockPool&) = delete;

  // A free block of at least size bytes, else a new one; null when none can be had.
  void* GetBlock(int size);
  void PutBlock(void* block);
  // Frees every free block; returns how many.
  int Clear();
  int GetFreeCount();
  static int Capacity(const void* block);

 private:
  std::map<uint8_t*, int> m_free;  // block -> capacity
  zq::CriticalSection m_lock;
};

struct RING_BUFFER_ITEM {
  uint8_t* pData;  // pool block, owned while attached
  int nSize;       // 0 = empty
  int nKey;
  double dTimeStamp;  // ms
  RING_BUFFER_ITEM* pNext;
  RING_BUFFER_ITEM* pPrev;
  int nCapacity;
};

class CRingBuffer {
 public:
  static constexpr int kBlockSlack = 100;  // every block has this much more than the frame it was made for
  static constexpr int kReadZeros = 8;     // zero bytes a Read writes behind the frame

  explicit CRingBuffer(int count);
  ~CRingBuffer();
  CRingBuffer(const CRingBuffer&) = delete;
  CRingBuffer& operator=(const CRingBuffer&) = delete;

  void SetName(const char* name);
  const char* GetName() const { return m_szName; }
  // Makes count empty slots (after Clear); 0, or -1 when they cannot be had.
  int Init(int count);
  // Returns every block to its pool and frees the slots.
  void Clear();
  // 0, or RING_ERR_NO_BLOCK. An empty frame is not stored.
  int Write(const void* data, int len, int key, double timestamp);
  // A block of at least len bytes in the write slot for an in-place write; null when none.
  void* LockWriteBuffer(int len);
  // Commits the block LockWriteBuffer gave; -1 for any other block.
  int UnLockWriteBuffer(void* block, int size, int key, double timestamp);
  // Bytes copied into buf (at most len - 8, followed by 8 zero bytes); 0 when
  // nothing can be read; -1 for a buffer of 8 bytes or less (nothing taken).
  // With a null buf: the oldest frame's size, not taken.
  int Read(void* buf, int len, int* key, double* timestamp);
  // The oldest frame's block without taking it; null (and *size 0) when none.
  void* Peek(int* size, int* key, double* timestamp);
  // Takes the frame that Peek gave; 0, or -1 when block is not that frame.
  int ReleasePeeked(void* block);
  // The oldest slot's size (0 when empty) and time stamp; -1 without slots.
  int PeekTimestamp(double* timestamp);
  // Empties the ring; the blocks stay with their slots.
  void Reset();

  int GetCount() const { return m_nReadCount.load(); }
  int GetMaxCount() const { return m_nMaxCount; }
  // Full: count >= maximum - 1.
  bool IsFull() const { return m_nReadCount.load() >= m_nMaxCount - 1; }
  CBlockPool& KeyPool() { return m_keyPool; }
  CBlockPool& OtherPool() { return m_otherPool; }

 private:
  CBlockPool& PoolFor(int key) { return key == 1 ? m_keyPool : m_otherPool; }
  // Gives the slot's block back to its pool.
  void ReturnBlock(RING_BUFFER_ITEM* slot);
  // The peeked frame's block leaves its slot (about to be reused or dropped).
  void DetachPeeked(RING_BUFFER_ITEM* slot);
  void FreeDetached();
  // A frame was stored in the write slot: count it, drop the oldest when full
  // (inPlace: stored through LockWriteBuffer, which logs the drop in one line).
  void Advance(bool inPlace);

  RING_BUFFER_ITEM* m_pItems = nullptr;
  RING_BUFFER_ITEM* m_pWrite = nullptr;
  RING_BUFFER_ITEM* m_pRead = nullptr;
  int m_nMaxCount = 0;
  std::atomic<int> m_nReadCount{0};
  int m_nStartLevel = 1;
  std::atomic<int> m_bHold{1};
  zq::CriticalSection m_lock;
  void* m_pLocked = nullptr;
  char m_szName[100] = {};
  void* m_pPeeked = nullptr;
  uint8_t* m_pDetached = nullptr;  // the peeked block after it left its slot
  int m_nDetachedKey = 0;
  CBlockPool m_keyPool;
  CBlockPool m_otherPool;
};

}  // namespace korvane
