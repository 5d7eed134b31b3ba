/*
 * Passes frames through a circle of slots: Write copies into the slot at m_pWrite, Read copies out
 * of the one at m_pRead, and each then steps forward. A slot keeps its memory block after a read,
 * so later frames can reuse it; blocks come from one of two pools, chosen by the key flag. An
 * empty read sets m_bWaiting, and reads then return 0 until a write ends the wait. Init must have
 * succeeded before a write can store a frame.
 */
#include "player/ring_buffer.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace zqplayer {

namespace {
constexpr int kBlockHeader = 4;
constexpr int kBlockSlack = 16;
constexpr size_t kMaxFreeBlocks = 6;
constexpr int kItemSlack = 100;

uint8_t* HeaderOf(void* block) { return static_cast<uint8_t*>(block) - kBlockHeader; }
}  // namespace

CBlockPool::~CBlockPool() { FreeAll(); }

int CBlockPool::Capacity(const void* block) {
  int32_t cap;
  std::memcpy(&cap, static_cast<const uint8_t*>(block) - kBlockHeader, sizeof cap);
  return cap;
}

void* CBlockPool::Get(int size) {
  if (size < 0) return nullptr;
  zq::AutoLock g(m_lock);
  if (!m_free.empty()) {
    auto it = m_free.begin();
    uint8_t* block = it->first;
    int cap = it->second;
    m_free.erase(it);
    // Only the block at the lowest address is tried. If it is too small it is freed, not put back,
    // so small blocks leave the pool as frames grow.
    if (cap >= size) return block;
    std::free(HeaderOf(block));
  }
  auto* raw = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size) + kBlockHeader + kBlockSlack));
  if (!raw) return nullptr;
  int32_t cap = size;
  std::memcpy(raw, &cap, sizeof cap);
  return raw + kBlockHeader;
}

void CBlockPool::Put(void* block) {
  if (!block) return;
  zq::AutoLock g(m_lock);
  if (m_free.size() >= kMaxFreeBlocks) {
    auto it = m_free.begin();
    std::free(HeaderOf(it->first));
    m_free.erase(it);
  }
  m_free.emplace(static_cast<uint8_t*>(block), Capacity(block));
}

int CBlockPool::FreeAll() {
  zq::AutoLock g(m_lock);
  int n = static_cast<int>(m_free.size());
  for (auto& [block, cap] : m_free) std::free(HeaderOf(block));
  m_free.clear();
  return n;
}

int CBlockPool::GetFreeCount() {
  zq::AutoLock g(m_lock);
  return static_cast<int>(m_free.size());
}

CRingBuffer::CRingBuffer(int items) {
  Init(items);
  SetName("CRingBuffer");
}

CRingBuffer::~CRingBuffer() {
  // The blocks go back while the pools still exist; as members, the pools are destroyed after this
  // body and free what they hold.
  zq::AutoLock g(m_lock);
  FreeItems();
}

void CRingBuffer::FreeItems() {
  if (!m_pItems) return;
  for (int i = 0; i < m_nItems; ++i) {
    RING_BUFFER_ITEM& it = m_pItems[i];
    if (it.pData) PoolFor(it.nKey).Put(it.pData);
  }
  delete[] m_pItems;
  m_pItems = nullptr;
  m_pRead = m_pWrite = nullptr;
  m_nItems = 0;
  m_nCount = 0;
}

int CRingBuffer::Init(int items) {
  zq::AutoLock g(m_lock);
  FreeItems();
  if (items < 1) return -1;
  m_pItems = new (std::nothrow) RING_BUFFER_ITEM[items]();
  if (!m_pItems) return -1;
  for (int i = 0; i < items; ++i) {
    m_pItems[i].pNext = &m_pItems[(i + 1) % items];
    m_pItems[i].pPrev = &m_pItems[(i + items - 1) % items];
  }
  m_nItems = items;
  m_pRead = m_pWrite = m_pItems;
  return 0;
}

void CRingBuffer::SetName(const char* name) {
  if (!name || !*name) return;
  std::memset(m_szName, 0, sizeof m_szName);
  std::strncpy(m_szName, name, sizeof m_szName - 1);
}

int CRingBuffer::Write(const void* data, int size, int key, double timeStamp) {
  const int r = WriteLocked(data, size, key, timeStamp);
  // The ring's lock is already released here, so a woken reader does not run into it.
  m_written.Notify();
  return r;
}

int CRingBuffer::WriteLocked(const void* data, int size, int key, double timeStamp) {
  if (!data || size < 1) return 0;  // nothing to keep
  zq::AutoLock g(m_lock);
  if (!m_pWrite) return RING_ERR_NO_BLOCK;
  RING_BUFFER_ITEM* w = m_pWrite;
  key = key ? 1 : 0;
  // A block must return to the pool it came from, so a change of key flag gives it up even when it
  // is large enough, and w->nKey is still the old flag here.
  if (w->pData && (w->nCapacity < size || w->nKey != key)) {
    PoolFor(w->nKey).Put(w->pData);
    w->pData = nullptr;
    w->nCapacity = 0;
  }
  if (!w->pData) {
    if (size > INT32_MAX - kItemSlack) return RING_ERR_NO_BLOCK;
    // The extra room lets a slot take slightly larger frames later: a block got for 5000 bytes
    // also serves one of 5100.
    w->pData = static_cast<uint8_t*>(PoolFor(key).Get(size + kItemSlack));
    if (!w->pData) return RING_ERR_NO_BLOCK;
    w->nCapacity = size + kItemSlack;
  }
  std::memcpy(w->pData, data, static_cast<size_t>(size));
  w->nSize = size;
  w->nKey = key;
  w->dTimeStamp = timeStamp;
  m_pWrite = w->pNext;
  m_pWrite->nSize = 0;
  // The slot at m_pWrite stays free, so N slots hold N - 1 frames. With 4 slots and 3 frames, a
  // write fills the last slot and reaches the oldest frame; m_pRead moves past it and the count
  // stays 3.
  if (m_pWrite == m_pRead && m_nCount.load() >= m_nItems - 1) {
    // Full: the oldest frame makes room.
    m_nCount = m_nItems - 1;
    m_pRead = m_pRead->pNext;
    return 0;
  }
  m_nCount = m_nCount.load() + 1;
  if (m_bWaiting.load() && m_nCount.load() >= m_nThreshold) m_bWaiting = 0;
  return 0;
}

int CRingBuffer::Read(void* dst, int dstSize, int* key, double* timeStamp) {
  // Under the lock: a wait marked after a write had counted its frame would
  // outlast it, and once the ring is full no write comes to end the wait.
  zq::AutoLock g(m_lock);
  if (m_bWaiting.load()) return 0;
  if (m_nCount.load() < 1 || !m_pRead) {
    m_bWaiting = 1;
    return 0;
  }
  if (!dst) return m_pRead->nSize;
  if (dstSize <= kReadZeros) return 0;
  // A frame that is cut is still taken whole: of 100 bytes read into 58, 50 are copied and the
  // rest is lost.
  int n = m_pRead->nSize;
  if (n + kReadZeros > dstSize) n = dstSize - kReadZeros;
  std::memcpy(dst, m_pRead->pData, static_cast<size_t>(n));
  std::memset(static_cast<uint8_t*>(dst) + n, 0, kReadZeros);
  if (key) *key = m_pRead->nKey;
  if (timeStamp) *timeStamp = m_pRead->dTimeStamp;
  m_pRead->nSize = 0;
  m_pRead = m_pRead->pNext;
  m_nCount = m_nCount.load() - 1;
  return n;
}

void CRingBuffer::Reset() {
  zq::AutoLock g(m_lock);
  m_nCount = 0;
  // The slots keep their blocks, so writing can go on without new allocations.
  m_pWrite = m_pRead;
}

int CRingBuffer::IsFull() { return m_nCount.load() >= m_nItems - 1 ? 1 : 0; }

}  // namespace zqplayer
