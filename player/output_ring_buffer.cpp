/*
 * Passes pictures from a writer to one registered reader through a circle of items whose buffers
 * are reused. The writer copies data in with Write, or fills a buffer in place between
 * LockWriteBuffer and WriteNoCopy; AfterWrite then updates the reader's position and count.
 * ReadNoCopy lends out an item's buffer, and Grow and FreeItems set a lent buffer aside instead of
 * freeing it. Grow, AfterWrite, PositionForRead, DropHeld and FreeItems expect the caller to hold
 * m_lock.
 */
#include "player/output_ring_buffer.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/clock.h"

namespace zqplayer {

namespace {
constexpr int kAllocAttempts = 200;
constexpr int kReadZeros = 16;
}  // namespace

COutputRingBuffer::COutputRingBuffer(int items) { Init(items); }

COutputRingBuffer::~COutputRingBuffer() {
  zq::AutoLock g(m_lock);
  FreeItems();
  // FreeItems may just have moved a held buffer here, so this comes after it. A picture still lent
  // out ends with the queue.
  std::free(m_pOrphan);
  m_pOrphan = m_pHeld = nullptr;
  std::free(m_pSpare);
  m_pSpare = nullptr;
}

void COutputRingBuffer::FreeItems() {
  if (!m_pItems) return;
  for (int i = 0; i < m_nItems; ++i) {
    uint8_t* b = m_pItems[i].pBuffer;
    if (!b) continue;
    if (b == m_pHeld && !m_pOrphan) {
      m_pOrphan = b;  // the reader still uses it
      m_nOrphanCapacity = m_pItems[i].nCapacity;
    } else
      std::free(b);
  }
  delete[] m_pItems;
  m_pItems = m_pFirst = m_pWrite = m_pRead = nullptr;
  m_nItems = 0;
}

int COutputRingBuffer::Init(int items) {
  zq::AutoLock g(m_lock);
  FreeItems();
  m_nPending = 0;
  m_bFresh = 1;
  if (items < 1) return -1;
  // The items start zeroed, with no buffers; Grow allocates each one when it is first written.
  m_pItems = new (std::nothrow) OUTPUT_RING_BUFFER_ITEM[items]();
  if (!m_pItems) return -1;
  for (int i = 0; i < items; ++i) {
    // With 3 items, item 2 is followed by item 0, and item 0 is preceded by (0 + 3 - 1) % 3 = 2.
    m_pItems[i].pNext = &m_pItems[(i + 1) % items];
    m_pItems[i].pPrev = &m_pItems[(i + items - 1) % items];
  }
  m_nItems = items;
  m_pFirst = m_pWrite = m_pRead = m_pItems;
  return 0;
}

void COutputRingBuffer::SetName(const char* name) {
  if (!name || !*name) return;
  std::memset(m_szName, 0, sizeof m_szName);
  std::strncpy(m_szName, name, sizeof m_szName - 1);
}

// Unread pictures are forgotten, but the buffers and the reader's hold stay. If the first item's
// buffer is the held one, the next write gives that item another.
void COutputRingBuffer::Reset() {
  zq::AutoLock g(m_lock);
  m_pWrite = m_pFirst;
  m_pRead = m_pWrite;
  m_nPending = 0;
  m_bFresh = 1;
}

int COutputRingBuffer::AddReader(long id) {
  // 0 marks the free slot, so it cannot be a reader's id.
  if (id == 0) return -1;
  zq::AutoLock g(m_lock);
  if (m_lReaderId == 0 || m_lReaderId == id) {
    m_lReaderId = id;
    return 0;
  }
  return -1;
}

bool COutputRingBuffer::Grow(OUTPUT_RING_BUFFER_ITEM* item, int size) {
  // A held buffer sits either in an item or in m_pOrphan, never in both, and DropHeld empties
  // m_pOrphan before the next hold. So no earlier orphan is overwritten here.
  if (item->pBuffer && item->pBuffer == m_pHeld) {
    // The reader still uses this buffer: the item gets a new one.
    m_pOrphan = item->pBuffer;
    m_nOrphanCapacity = item->nCapacity;
    item->pBuffer = nullptr;
    item->nCapacity = 0;
  }
  if (item->pBuffer && item->nCapacity < size) {
    std::free(item->pBuffer);
    item->pBuffer = nullptr;
    item->nCapacity = 0;
  }
  // The spare is a buffer the reader has given back; reusing it saves an allocation when it is
  // large enough.
  if (!item->pBuffer && m_pSpare && m_nSpareCapacity >= size) {
    item->pBuffer = m_pSpare;
    item->nCapacity = m_nSpareCapacity;
    m_pSpare = nullptr;
    m_nSpareCapacity = 0;
  }
  // Up to 200 tries, 1 ms apart. On failure the item is left without a buffer and with capacity 0.
  for (int attempt = 0; !item->pBuffer && attempt < kAllocAttempts; ++attempt) {
    item->pBuffer = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
    if (!item->pBuffer) zq::Sleep(1);
  }
  if (!item->pBuffer) return false;
  if (item->nCapacity < size) item->nCapacity = size;
  return true;
}

// The first item written after a reset is where a fresh reader starts, whether
// it was copied in or filled in place.
void COutputRingBuffer::AfterWrite() {
  // Without a reader nothing is counted and m_bFresh stays set, so a reader that registers later
  // starts at the next picture written.
  if (m_lReaderId == 0) return;
  if (m_bFresh) {
    m_bFresh = 0;
    m_pRead = m_pWrite->pPrev;
    m_nPending = 1;
  } else if (m_pWrite == m_pRead && m_nPending > 0) {
    // Lapped: the oldest unread item is dropped; the write item is never pending.
    m_nPending = m_nItems - 1;
    // With 8 items and 7 unread, the next write brings m_pWrite round to m_pRead: the count stays
    // 7 and the reader moves on by one.
    m_pRead = m_pRead->pNext;
  } else if (m_nPending < m_nItems - 1) {
    ++m_nPending;
  }
}

int COutputRingBuffer::Write(const void* data, int size, int flag, double timeStamp) {
  if (size < 1) return -2;
  if (!data) return -1;
  zq::AutoLock g(m_lock);
  if (!m_pWrite || !Grow(m_pWrite, size)) return -1;
  std::memcpy(m_pWrite->pBuffer, data, static_cast<size_t>(size));
  m_pWrite->nSize = size;
  m_pWrite->nFlag = flag;
  m_pWrite->dTimeStamp = timeStamp;
  m_pWrite = m_pWrite->pNext;
  m_pWrite->nSize = 0;
  AfterWrite();
  m_written.Notify();
  return 0;
}

// The lock is not held while the caller fills the buffer. The reader cannot meet the half-filled
// item, because the write item is not pending until WriteNoCopy commits it.
void* COutputRingBuffer::LockWriteBuffer(int size) {
  if (size < 1) return nullptr;
  zq::AutoLock g(m_lock);
  if (!m_pWrite) return nullptr;
  bool ok = Grow(m_pWrite, size);
  m_pWrite->nSize = size;
  return ok ? m_pWrite->pBuffer : nullptr;
}

int COutputRingBuffer::WriteNoCopy(void* buffer, int size, int flag, double timeStamp) {
  zq::AutoLock g(m_lock);
  // A Reset since LockWriteBuffer may have moved the write item; a buffer that no longer matches
  // is refused, not queued under another item.
  if (!m_pWrite || !buffer || buffer != m_pWrite->pBuffer) return -1;
  if (size < 1 || size > m_pWrite->nSize) return -2;
  m_pWrite->nSize = size;
  m_pWrite->nFlag = flag;
  m_pWrite->dTimeStamp = timeStamp;
  m_pWrite = m_pWrite->pNext;
  // With size 0 the next item cannot be committed until LockWriteBuffer has set its size.
  m_pWrite->nSize = 0;
  AfterWrite();
  m_written.Notify();
  return 0;
}

// Answers 1 when m_pRead is ready, -1 when nothing is pending and 0 for a caller that is not the
// registered reader.
int COutputRingBuffer::PositionForRead(long readerId) {
  if (readerId == 0 || readerId != m_lReaderId || !m_pWrite) return 0;
  if (m_nPending < 1) return -1;
  if (m_bFresh) {
    m_bFresh = 0;
    m_pRead = m_pWrite->pPrev;
    m_nPending = 1;
  }
  return 1;
}

int COutputRingBuffer::Read(long readerId, void* dst, int dstSize, int* flag, double* timeStamp) {
  zq::AutoLock g(m_lock);
  int pos = PositionForRead(readerId);
  if (pos < 1) return pos;
  OUTPUT_RING_BUFFER_ITEM* r = m_pRead;
  int n = r->nSize < dstSize ? r->nSize : dstSize;
  if (!dst || n < 0) n = 0;
  if (n > 0) std::memcpy(dst, r->pBuffer, static_cast<size_t>(n));
  // With 100 bytes copied into a dst of 120, 20 are left and bytes 100 to 115 are cleared; with a
  // dst of 110 nothing is cleared.
  if (dst && dstSize - n > kReadZeros) std::memset(static_cast<uint8_t*>(dst) + n, 0, kReadZeros);
  if (flag) *flag = r->nFlag;
  if (timeStamp) *timeStamp = r->dTimeStamp;
  m_pRead = r->pNext;
  --m_nPending;
  return n;
}

// An orphan becomes the spare, replacing the former one. A held buffer that is still in its item
// only loses its mark.
void COutputRingBuffer::DropHeld() {
  if (m_pOrphan) {
    std::free(m_pSpare);
    m_pSpare = m_pOrphan;
    m_nSpareCapacity = m_nOrphanCapacity;
    m_pOrphan = nullptr;
  }
  m_pHeld = nullptr;
}

int COutputRingBuffer::ReadNoCopy(long readerId, void** buffer, int* flag, double* timeStamp) {
  zq::AutoLock g(m_lock);
  int pos = PositionForRead(readerId);
  if (pos < 1) return pos;
  // Done only once a new picture is certain, so a reader that finds nothing keeps its last one.
  DropHeld();
  OUTPUT_RING_BUFFER_ITEM* r = m_pRead;
  m_pHeld = r->pBuffer;
  if (buffer) *buffer = r->pBuffer;
  if (flag) *flag = r->nFlag;
  if (timeStamp) *timeStamp = r->dTimeStamp;
  m_pRead = r->pNext;
  --m_nPending;
  return r->nSize;
}

void COutputRingBuffer::ReleaseReadBuffer(long readerId) {
  zq::AutoLock g(m_lock);
  if (readerId != 0 && readerId == m_lReaderId) DropHeld();
}

int COutputRingBuffer::GetFirstBufferTimeStamp(long readerId, double* timeStamp) {
  zq::AutoLock g(m_lock);
  if (readerId == 0 || readerId != m_lReaderId) return 0;
  // Stays -1.0 when nothing is pending; an unregistered reader returns above with timeStamp
  // untouched.
  double ts = -1.0;
  int size = 0;
  if (m_nPending >= 1) {
    if (m_bFresh) {
      if (!m_pWrite)
        ts = -2.0;
      else if (!m_pWrite->pPrev)
        ts = -3.0;
      else {
        ts = m_pWrite->pPrev->dTimeStamp;
        size = m_pWrite->pPrev->nSize;
      }
    } else {
      ts = m_pRead->dTimeStamp;
      size = m_pRead->nSize;
    }
  }
  if (timeStamp) *timeStamp = ts;
  return size;
}

int COutputRingBuffer::GetCount(long readerId) {
  zq::AutoLock g(m_lock);
  if (m_lReaderId == 0) return 0;
  // Id 0 stands for whichever reader is registered, so the writer can ask without knowing its id.
  if (readerId == 0 || readerId == m_lReaderId) return m_nPending;
  return 0;
}

}  // namespace zqplayer
