/*
 * Passes frames from a writer to a reader through a fixed circle of slots whose memory is recycled
 * through two pools. A frame enters at m_pWrite, by copy or in place, and Advance then makes it
 * readable; it leaves at m_pRead through Read, or through Peek followed by ReleasePeeked. A slot
 * normally keeps its block from one frame to the next. m_pPeeked marks the block the reader holds,
 * so DetachPeeked must run before a slot's block is overwritten or returned.
 */
#include "korvane/ring_buffer.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "korvane/debug_log.h"

namespace korvane {

namespace {
constexpr int kPrefix = 4;
constexpr int kSpare = 16;

uint8_t* RawOf(void* block) { return static_cast<uint8_t*>(block) - kPrefix; }

#define RING_LOG(fn, ...) DebugLog(fn, "RingBuffer", __LINE__, nullptr, this, __VA_ARGS__)
}  // namespace

CBlockPool::~CBlockPool() { Clear(); }

int CBlockPool::Capacity(const void* block) {
  int32_t cap;
  std::memcpy(&cap, static_cast<const uint8_t*>(block) - kPrefix, sizeof cap);
  return cap;
}

// Only the free block with the lowest address is tried. One that is too small is freed and a new
// one allocated, even when a larger one is waiting: with 500 and 2000 free in that order, a
// request for 1100 frees the 500 and leaves the 2000.
void* CBlockPool::GetBlock(int size) {
  if (size < 0 || size > INT_MAX - kPrefix - kSpare) return nullptr;
  zq::AutoLock g(m_lock);
  if (!m_free.empty()) {
    auto it = m_free.begin();  // the lowest address
    uint8_t* block = it->first;
    const int cap = it->second;
    m_free.erase(it);
    if (cap >= size) return block;
    std::free(RawOf(block));
  }
  auto* raw = static_cast<uint8_t*>(std::malloc(size_t(size) + kPrefix + kSpare));
  if (!raw) return nullptr;
  const int32_t cap = size;
  std::memcpy(raw, &cap, sizeof cap);
  return raw + kPrefix;
}

void CBlockPool::PutBlock(void* block) {
  if (!block) return;
  zq::AutoLock g(m_lock);
  if (static_cast<int>(m_free.size()) >= kMaxFree) {
    auto it = m_free.begin();
    std::free(RawOf(it->first));
    m_free.erase(it);
  }
  m_free.emplace(static_cast<uint8_t*>(block), Capacity(block));
}

// Blocks handed out are not in the map and stay with whoever holds them.
int CBlockPool::Clear() {
  zq::AutoLock g(m_lock);
  const int n = static_cast<int>(m_free.size());
  for (auto& entry : m_free) std::free(RawOf(entry.first));
  m_free.clear();
  return n;
}

int CBlockPool::GetFreeCount() {
  zq::AutoLock g(m_lock);
  return static_cast<int>(m_free.size());
}

CRingBuffer::CRingBuffer(int count) {
  SetName("CRingBuffer");
  Init(count);
}

CRingBuffer::~CRingBuffer() {
  Clear();
  // Clear only detaches a block that is still peeked; here it goes back too, so the reader must be
  // done with it by now.
  zq::AutoLock g(m_lock);
  FreeDetached();
}

void CRingBuffer::SetName(const char* name) {
  if (!name || !*name) return;
  std::memset(m_szName, 0, sizeof m_szName);
  std::strncpy(m_szName, name, sizeof m_szName - 1);
}

int CRingBuffer::Init(int count) {
  Clear();
  zq::AutoLock g(m_lock);
  m_pItems = count > 0 ? new (std::nothrow) RING_BUFFER_ITEM[count]() : nullptr;
  if (!m_pItems) {
    m_nMaxCount = 0;
    RING_LOG("CRingBuffer::Init", "%s new RING_BUFFER_ITEM[%d] return NULL", m_szName, count);
    return -1;
  }
  for (int i = 0; i < count; ++i) {
    m_pItems[i].pNext = &m_pItems[(i + 1) % count];
    m_pItems[i].pPrev = &m_pItems[(i + count - 1) % count];
  }
  m_pWrite = m_pRead = m_pItems;
  m_nMaxCount = count;
  return 0;
}

// The slot's nKey chooses the pool, so this must run before a new key is stored.
void CRingBuffer::ReturnBlock(RING_BUFFER_ITEM* slot) {
  if (slot->pData) PoolFor(slot->nKey).PutBlock(slot->pData);
  slot->pData = nullptr;
  slot->nCapacity = 0;
}

// m_pPeeked keeps its value, so ReleasePeeked still recognises the block by its address after the
// slot is reused.
void CRingBuffer::DetachPeeked(RING_BUFFER_ITEM* slot) {
  if (!m_pPeeked || slot->pData != m_pPeeked) return;
  FreeDetached();
  m_pDetached = slot->pData;
  m_nDetachedKey = slot->nKey;
  slot->pData = nullptr;
  slot->nCapacity = 0;
  slot->nSize = 0;
}

void CRingBuffer::FreeDetached() {
  if (m_pDetached) PoolFor(m_nDetachedKey).PutBlock(m_pDetached);
  m_pDetached = nullptr;
}

void CRingBuffer::Clear() {
  zq::AutoLock g(m_lock);
  if (m_pItems) {
    for (int i = 0; i < m_nMaxCount; ++i) {
      DetachPeeked(&m_pItems[i]);
      ReturnBlock(&m_pItems[i]);
    }
    delete[] m_pItems;
  }
  m_pItems = m_pWrite = m_pRead = nullptr;
  m_nMaxCount = 0;
  m_nReadCount = 0;
  m_pLocked = nullptr;
}

// The write slot is never readable, so a ring of count slots holds count - 1 frames. With 4 slots,
// three writes raise the count to 3; the fourth brings m_pWrite round to m_pRead, which moves on
// by one while the count stays 3.
void CRingBuffer::Advance(bool inPlace) {
  m_pWrite = m_pWrite->pNext;
  m_pWrite->nSize = 0;
  if (m_pWrite == m_pRead && m_nReadCount.load() >= m_nMaxCount - 1) {
    if (!inPlace)
      RING_LOG("CRingBuffer::Write", "CRingBuffer::Write(): m_pWrite == m_pRead, m_nReadCount=%d, m_nMaxCount=%d",
               m_nReadCount.load(), m_nMaxCount);
    m_nReadCount = m_nMaxCount - 1;
    m_pRead = m_pRead->pNext;  // the oldest frame makes room
    if (inPlace)
      RING_LOG("CRingBuffer::UnLockWriteBuffer", "%s overflow buffer skip it", m_szName);
    else
      RING_LOG("CRingBuffer::Write", "%s,overflow buffer skip it 2", m_szName);
    return;
  }
  m_nReadCount = m_nReadCount.load() + 1;
  // The start level is 1, so one stored frame ends the wait that an empty Read or Peek began.
  if (m_bHold.load() && m_nReadCount.load() >= m_nStartLevel) m_bHold = 0;
}

int CRingBuffer::Write(const void* data, int len, int key, double timestamp) {
  if (!data || len < 1) return 0;
  if (len > INT_MAX - kBlockSlack - 32) return RING_ERR_NO_BLOCK;
  zq::AutoLock g(m_lock);
  if (!m_pWrite) return RING_ERR_NO_BLOCK;
  RING_BUFFER_ITEM* w = m_pWrite;
  DetachPeeked(w);
  // A 1000-byte frame in a newly allocated block gets a capacity of 1100, so later frames of up to
  // 1100 bytes with the same key reuse it; 1101 bytes or another key does not.
  if (w->pData && (w->nCapacity < len || w->nKey != key)) ReturnBlock(w);
  if (!w->pData) {
    w->pData = static_cast<uint8_t*>(PoolFor(key).GetBlock(len + kBlockSlack));
    if (!w->pData) return RING_ERR_NO_BLOCK;
    w->nCapacity = CBlockPool::Capacity(w->pData);
  }
  std::memcpy(w->pData, data, size_t(len));
  w->nSize = len;
  w->nKey = key;
  w->dTimeStamp = timestamp;
  Advance(false);
  return 0;
}

// The reader sees nothing until UnLockWriteBuffer. The frame's key is only given there, so the
// block comes from the pool for key 1; both pools use the same block layout, so it may later go
// back to the other one.
void* CRingBuffer::LockWriteBuffer(int len) {
  if (len < 1 || len > INT_MAX - kBlockSlack - 32) return nullptr;
  zq::AutoLock g(m_lock);
  if (!m_pWrite) return nullptr;
  RING_BUFFER_ITEM* w = m_pWrite;
  DetachPeeked(w);
  if (w->pData && (w->nCapacity < len || w->nKey != 1)) ReturnBlock(w);
  if (!w->pData) {
    w->pData = static_cast<uint8_t*>(m_keyPool.GetBlock(len + kBlockSlack));
    if (!w->pData) return nullptr;
    w->nCapacity = CBlockPool::Capacity(w->pData);
  }
  w->nKey = 1;
  m_pLocked = w->pData;
  return m_pLocked;
}

int CRingBuffer::UnLockWriteBuffer(void* block, int size, int key, double timestamp) {
  zq::AutoLock g(m_lock);
  // Refuses a block that is no longer the write slot's, as after a Reset, a Clear or a Write that
  // moved m_pWrite on.
  if (!block || block != m_pLocked || !m_pWrite || m_pWrite->pData != block || size < 1 ||
      size > m_pWrite->nCapacity)
    return -1;
  m_pLocked = nullptr;
  m_pWrite->nSize = size;
  m_pWrite->nKey = key;
  m_pWrite->dTimeStamp = timestamp;
  Advance(true);
  return 0;
}

int CRingBuffer::Read(void* buf, int len, int* key, double* timestamp) {
  zq::AutoLock g(m_lock);
  if (m_bHold.load()) return 0;
  if (m_nReadCount.load() < 1 || !m_pRead) {
    m_bHold = 1;
    return 0;
  }
  if (!buf) {
    RING_LOG("CRingBuffer::Read", "%s,pBuffer == NULL", m_szName);
    return m_pRead->nSize;
  }
  if (len <= kReadZeros) {
    RING_LOG("CRingBuffer::Read", "%s,buffer of %d bytes refused", m_szName, len);
    return -1;
  }
  int n = m_pRead->nSize;
  // The frame is taken even when it is cut, so its rest is lost: a 100-byte frame read into 58
  // bytes gives 50 bytes and 8 zeros.
  if (len < n + kReadZeros) {
    RING_LOG("CRingBuffer::Read", "%s,frame of %d bytes cut to %d", m_szName, n, len - kReadZeros);
    n = len - kReadZeros;
  }
  std::memcpy(buf, m_pRead->pData, size_t(n));
  std::memset(static_cast<uint8_t*>(buf) + n, 0, kReadZeros);
  if (key) *key = m_pRead->nKey;
  if (timestamp) *timestamp = m_pRead->dTimeStamp;
  DetachPeeked(m_pRead);  // a copy was taken of a frame the reader also peeked: it stays with the reader
  m_pRead->nSize = 0;
  m_pRead = m_pRead->pNext;
  m_nReadCount = m_nReadCount.load() - 1;
  return n;
}

void* CRingBuffer::Peek(int* size, int* key, double* timestamp) {
  zq::AutoLock g(m_lock);
  if (!m_bHold.load() && m_nReadCount.load() > 0 && m_pRead && m_pRead->pData) {
    if (size) *size = m_pRead->nSize;
    if (key) *key = m_pRead->nKey;
    if (timestamp) *timestamp = m_pRead->dTimeStamp;
    // Only one block is held at a time: peeking a different frame gives up an earlier one that was
    // detached.
    if (m_pPeeked != m_pRead->pData) FreeDetached();
    m_pPeeked = m_pRead->pData;
    return m_pPeeked;
  }
  if (m_nReadCount.load() < 1) m_bHold = 1;
  if (size) *size = 0;
  return nullptr;
}

// The read pointer moves only if the frame is still the oldest. Otherwise its block was detached,
// or was passed over and simply stays in its slot.
int CRingBuffer::ReleasePeeked(void* block) {
  zq::AutoLock g(m_lock);
  if (!block || block != m_pPeeked) return -1;
  if (block == m_pDetached) {
    FreeDetached();  // its frame was dropped while the reader held it
  } else if (m_pRead && m_pRead->pData == block && m_nReadCount.load() > 0) {
    m_pRead->nSize = 0;
    m_pRead = m_pRead->pNext;
    m_nReadCount = m_nReadCount.load() - 1;
  }
  m_pPeeked = nullptr;
  return 0;
}

int CRingBuffer::PeekTimestamp(double* timestamp) {
  zq::AutoLock g(m_lock);
  if (!m_pRead) {
    if (timestamp) *timestamp = 0.0;
    return -1;
  }
  if (timestamp) *timestamp = m_pRead->dTimeStamp;
  return m_pRead->nSize;
}

void CRingBuffer::Reset() {
  zq::AutoLock g(m_lock);
  if (m_pRead) DetachPeeked(m_pRead);
  m_pWrite = m_pRead;
  m_nReadCount = 0;
  // Voids a block still locked for writing, so its commit returns -1.
  m_pLocked = nullptr;
}

}  // namespace korvane
