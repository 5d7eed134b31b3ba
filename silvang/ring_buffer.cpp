/*
 * Keeps frames in fixed circles of linked items whose buffers are reused from round to round. In
 * both rings the write pointer names the item to be filled next and the read pointer the oldest
 * unread one; when they meet on a full ring, the oldest item is given up so that the writer need
 * not wait for the reader. CRingBuffer copies in and out and holds its reader back while it is
 * buffering. COutputRingBuffer counts items only while a reader is registered, and can be filled
 * in place: LockWriteBuffer, then WriteNoCopy with the same pointer. Both rely on m_lock to keep
 * pointers and counts in step.
 */
#include "silvang/ring_buffer.h"

#include <cstring>
#include <new>

#include "platform/clock.h"
#include "silvang/debug_log.h"

namespace silvang {

#define RING_LOG(method, ...) DebugLog(method, "ring_buffer", __LINE__, nullptr, this, __VA_ARGS__)

// Drops the old circle first, so after a failure First() is null and Count() is 0. The items start
// zeroed, without buffers.
bool CItemCircle::Make(int count) {
  Destroy();
  if (count < 1) return false;
  m_pItems = new (std::nothrow) RING_BUFFER_ITEM[count]();
  if (!m_pItems) return false;
  m_nCount = count;
  for (int i = 0; i < count; ++i) {
    m_pItems[i].pNext = &m_pItems[(i + 1) % count];
    // Adding count before subtracting keeps the index from going negative: with 4 items, item 0
    // gets item 3 as its predecessor.
    m_pItems[i].pPrev = &m_pItems[(i + count - 1) % count];
  }
  return true;
}

// Can be called again on an empty circle: the count is then 0 and the pointer null.
void CItemCircle::Destroy() {
  for (int i = 0; i < m_nCount; ++i) delete[] m_pItems[i].pData;
  delete[] m_pItems;
  m_pItems = nullptr;
  m_nCount = 0;
}

// Growing does not keep the old content: the buffer is freed before the larger one is asked for.
// If every attempt fails, the item is left with no buffer and a capacity of 0, which the next call
// can retry.
bool CItemCircle::Reserve(RING_BUFFER_ITEM* item, int size, int attempts) {
  if (item->pData && item->nCapacity >= size) return true;
  delete[] item->pData;
  item->pData = nullptr;
  item->nCapacity = 0;
  for (int i = 0; i < attempts && !item->pData; ++i) {
    item->pData = new (std::nothrow) uint8_t[size];
    if (!item->pData) zq::Sleep(1);
  }
  if (item->pData) item->nCapacity = size;
  return item->pData != nullptr;
}

// ---- CRingBuffer ----

CRingBuffer::CRingBuffer(int count) { Init(count); }

CRingBuffer::~CRingBuffer() { Destroy(); }

// If the circle cannot be made, both pointers are null and Write answers -1. The buffering state
// is left as it is.
void CRingBuffer::Init(int count) {
  zq::AutoLock g(m_lock);
  if (!m_items.Make(count))
    RING_LOG("CRingBuffer::Init", "%s new RING_BUFFER_ITEM[%d] return NULL\n", m_szName, count);
  m_pWrite = m_pRead = m_items.First();
  m_nFilled = 0;
}

void CRingBuffer::SetName(const char* name) {
  if (!name || !*name) return;
  // At most 99 characters are copied; the last byte keeps its initial zero, so the name stays
  // terminated.
  std::strncpy(m_szName, name, sizeof m_szName - 1);
}

// Copies the frame into the write item and moves on. A length of 0 is accepted and stores an item
// without data.
int CRingBuffer::Write(const void* data, int length, int key, double timeStamp) {
  zq::AutoLock g(m_lock);
  if (!m_pWrite || length < 0) return -1;
  // Asks for 100 bytes beyond the frame, so 1000 bytes need a capacity of 1100. Those spare bytes
  // are not set.
  if (!CItemCircle::Reserve(m_pWrite, length + 100, 40)) {
    RING_LOG("CRingBuffer::Write", "%s,new char[%d] return NULL in CRingBuffer::Write!\n", m_szName, length + 100);
    return -1;
  }
  if (length > 0) std::memcpy(m_pWrite->pData, data, length);
  m_pWrite->nSize = length;
  m_pWrite->nKey = key;
  m_pWrite->dTimeStamp = timeStamp;
  m_pWrite = m_pWrite->pNext;
  m_pWrite->nSize = 0;
  // The pointers meet after a write only when the ring is full, so it holds one frame less than it
  // has items: with 4 items, the fourth unread write drops the oldest and 3 remain.
  if (m_pWrite == m_pRead && m_nFilled > 0) {
    m_nFilled = m_items.Count() - 1;
    m_pRead = m_pRead->pNext;
    RING_LOG("CRingBuffer::Write", "%s,overflow buffer skip it 2\n", m_szName);
  } else {
    ++m_nFilled;
    // With the threshold at its initial 0, the first write already ends buffering.
    if (m_bBuffering && m_nFilled >= m_nThreshold) m_bBuffering = 0;
  }
  return 0;
}

// Copies out the oldest frame and frees its item. Running empty turns buffering on again, and from
// then on reads answer 0 until Write turns it off.
int CRingBuffer::Read(void* buffer, int capacity, int* key, double* timeStamp) {
  zq::AutoLock g(m_lock);
  if (m_bBuffering) return 0;
  if (m_nFilled <= 0) {
    m_bBuffering = 1;
    return 0;
  }
  // Fewer than 8 bytes could not hold even the zeros that follow the data.
  if (!buffer || capacity < 8) {
    RING_LOG("CRingBuffer::Read", "%s,pBuffer == NULL\n", m_szName);
    return -1;
  }
  int length = m_pRead->nSize;
  if (length + 8 > capacity) {
    RING_LOG("CRingBuffer::Read", "%s, not enough memory need %d,but input only %d!\n", m_szName, length + 8,
             capacity);
    // The rest of a cut frame is lost, since the item is used up all the same: 1000 bytes read
    // into 600 give 592 and then 8 zeros.
    length = capacity - 8;
  }
  if (length > 0) std::memcpy(buffer, m_pRead->pData, length);
  std::memset(static_cast<uint8_t*>(buffer) + length, 0, 8);
  if (key) *key = m_pRead->nKey;
  if (timeStamp) *timeStamp = m_pRead->dTimeStamp;
  m_pRead->nSize = 0;
  m_pRead = m_pRead->pNext;
  --m_nFilled;
  return length;
}

// Forgets the frames but keeps the items and their buffers for reuse.
void CRingBuffer::Reset() {
  zq::AutoLock g(m_lock);
  m_nFilled = 0;
  m_pRead = m_pWrite = m_items.First();
}

int CRingBuffer::Count() {
  zq::AutoLock g(m_lock);
  return m_nFilled;
}

void CRingBuffer::Destroy() {
  zq::AutoLock g(m_lock);
  m_items.Destroy();
  m_pRead = m_pWrite = nullptr;
  m_nFilled = 0;
}

// ---- COutputRingBuffer ----

COutputRingBuffer::COutputRingBuffer(int count) : m_nCount(count) { Init(); }

COutputRingBuffer::~COutputRingBuffer() { Destroy(); }

// m_nCount keeps the number asked for even when the circle cannot be made; a null m_pWrite is what
// tells the other methods.
void COutputRingBuffer::Init() {
  if (!m_items.Make(m_nCount))
    RING_LOG("COutputRingBuffer::Init", "new OUTPUT_RING_BUFFER_ITEM return NULL in %s  COutputRingBuffer::Init!\n",
             m_szName);
  m_pWrite = m_pRead = m_items.First();
}

void COutputRingBuffer::SetName(const char* name) {
  if (!name || !*name) return;
  std::strncpy(m_szName, name, sizeof m_szName - 1);
}

// The registered reader stays registered; m_bFirstRead makes the next item committed its starting
// point.
void COutputRingBuffer::Reset() {
  zq::AutoLock g(m_lock);
  m_pWrite = m_pRead = m_items.First();
  m_nUnread = 0;
  m_bFirstRead = 1;
}

// One reader at a time: a second gets -1 until the first unregisters. 0 stands for no reader, so
// an id must not be 0.
int COutputRingBuffer::RegisterReader(long reader) {
  zq::AutoLock g(m_lock);
  if (m_reader != 0) return -1;
  m_reader = reader;
  return 0;
}

int COutputRingBuffer::UnregisterReader(long reader) {
  zq::AutoLock g(m_lock);
  if (m_reader == 0 || m_reader != reader) return -1;
  m_reader = 0;
  m_nUnread = 0;
  return 0;
}

// The ring's lock is not held after the return. The item simply stays the write item until
// WriteNoCopy commits it, so a second call before that hands out the same item. nSize records how
// much the caller may fill.
void* COutputRingBuffer::LockWriteBuffer(int size) {
  if (size <= 0) return nullptr;
  zq::AutoLock g(m_lock);
  if (!m_pWrite || !CItemCircle::Reserve(m_pWrite, size, 200)) return nullptr;
  m_pWrite->nSize = size;
  return m_pWrite->pData;
}

// The first item committed after a reset is where the reader starts, whether
// it was copied in or filled in place: a reader that starts late gets every
// picture of the new stream.
void COutputRingBuffer::Commit(int key, double timeStamp, const char* method) {
  // The caller holds m_lock and has already set the data and nSize, since the write pointer moves
  // on here.
  m_pWrite->nKey = key;
  m_pWrite->dTimeStamp = timeStamp;
  RING_BUFFER_ITEM* written = m_pWrite;
  m_pWrite = m_pWrite->pNext;
  // An item not yet locked thus has size 0, and WriteNoCopy refuses to put more into it.
  m_pWrite->nSize = 0;
  // Without a reader items are written but not counted, and m_bFirstRead stays set for the first
  // item after one registers.
  if (!m_reader) return;
  if (m_bFirstRead) {
    m_bFirstRead = 0;
    m_pRead = written;
    m_nUnread = 1;
  } else if (m_pWrite == m_pRead && m_nUnread > 0) {
    // Full: the oldest goes. The item now being written is not counted, so the
    // reader is never handed the buffer the writer fills next.
    m_nUnread = m_nCount - 1;
    m_pRead = m_pRead->pNext;
    RING_LOG(method, "%s data skip one buffer,reader[%ld],buffercount=%d in %s\n", method, m_reader, m_nCount,
             m_szName);
  } else {
    ++m_nUnread;
  }
}

int COutputRingBuffer::WriteNoCopy(void* buffer, int size, int key, double timeStamp) {
  zq::AutoLock g(m_lock);
  // The pointer must be the current write item's buffer. If a Write came in between, the write
  // item has moved on and the old pointer is refused.
  if (!m_pWrite || buffer != m_pWrite->pData || !buffer) {
    RING_LOG("COutputRingBuffer::WriteNoCopy", "COutputRingBuffer::WriteNoCopy try to write unlocked buffer in %s\n",
             m_szName);
    return -1;
  }
  // The item stays locked with its size, so the caller can try again with less.
  if (m_pWrite->nSize < size) {
    RING_LOG("COutputRingBuffer::WriteNoCopy",
             "COutputRingBuffer::WriteNoCopy m_pWrite->size(%d) < size(%d),skip WriteNoCopy in %s\n", m_pWrite->nSize,
             size, m_szName);
    return -2;
  }
  // Less than was locked may be committed: of 5000 bytes locked, 4200 used are stored as 4200.
  m_pWrite->nSize = size;
  Commit(key, timeStamp, "COutputRingBuffer::WriteNoCopy");
  return 0;
}

int COutputRingBuffer::Write(const void* data, int size, int key, double timeStamp) {
  if (size <= 0) {
    RING_LOG("COutputRingBuffer::Write", "COutputRingBuffer::Write  write size <=0  in %s!\n", m_szName);
    return -2;
  }
  zq::AutoLock g(m_lock);
  if (!m_pWrite || !CItemCircle::Reserve(m_pWrite, size, 200)) {
    RING_LOG("COutputRingBuffer::Write", "COutputRingBuffer::Write m_pWrite->data==NULL in %s!\n", m_szName);
    return -1;
  }
  std::memcpy(m_pWrite->pData, data, size);
  m_pWrite->nSize = size;
  Commit(key, timeStamp, "COutputRingBuffer::Write");
  return 0;
}

// 0 asks for whichever reader is registered; an id that is not registered gets 0.
int COutputRingBuffer::GetCount(long reader) {
  zq::AutoLock g(m_lock);
  if (reader == 0) return m_reader ? m_nUnread : 0;
  return reader == m_reader ? m_nUnread : 0;
}

// Looks at the next item without using it up. With nothing unread the time stamp is -1 and the
// size 0; for an unregistered reader *timeStamp is not written.
int COutputRingBuffer::GetFirstBufferTimeStamp(long reader, double* timeStamp) {
  zq::AutoLock g(m_lock);
  double ts = -1;
  int size = 0;
  if (reader == 0 || reader != m_reader) return 0;
  if (m_nUnread > 0) {
    const RING_BUFFER_ITEM* item = m_bFirstRead ? (m_pWrite ? m_pWrite->pPrev : nullptr) : m_pRead;
    if (item) {
      ts = item->dTimeStamp;
      size = item->nSize;
    } else {
      ts = -2;
    }
  }
  if (timeStamp) *timeStamp = ts;
  return size;
}

// Only finds the item; the callers hold m_lock and move m_pRead and m_nUnread on themselves.
RING_BUFFER_ITEM* COutputRingBuffer::NextForReader(long reader, int* result, const char* method) {
  *result = 0;
  if (reader == 0 || reader != m_reader) return nullptr;
  *result = -1;
  if (m_nUnread <= 0 || !m_pWrite) return nullptr;
  if (m_bFirstRead) {
    if (!m_pWrite->pPrev) {
      RING_LOG(method, "%s(): first read but m_pWrite->prev==NULL!\n", method);
      return nullptr;
    }
    m_pRead = m_pWrite->pPrev;
    m_nUnread = 1;
    m_bFirstRead = 0;
  }
  return m_pRead;
}

int COutputRingBuffer::Read(long reader, void* buffer, int capacity, int* key, double* timeStamp) {
  zq::AutoLock g(m_lock);
  int result;
  RING_BUFFER_ITEM* item = NextForReader(reader, &result, "COutputRingBuffer::Read");
  if (!item) return result;
  int length = item->nSize;
  if (length > capacity) {
    RING_LOG("COutputRingBuffer::Read", "m_reader_info.m_pRead[i]->size = %d is bigger than buf size= %d\n", length,
             capacity);
    // A picture that does not fit is cut and still used up, so the remainder cannot be read later.
    length = capacity > 0 ? capacity : 0;
  }
  if (length > 0) std::memcpy(buffer, item->pData, length);
  // More than 16 bytes must be left: 100 bytes in a buffer of 116 get no zeros, in one of 117 they
  // do.
  if (length + 16 < capacity) std::memset(static_cast<uint8_t*>(buffer) + length, 0, 16);
  if (key) *key = item->nKey;
  if (timeStamp) *timeStamp = item->dTimeStamp;
  m_pRead = item->pNext;
  --m_nUnread;
  return length;
}

// Counts the item as read although the caller still uses its buffer, so the writer may fill it
// again once it has gone round.
int COutputRingBuffer::ReadNoCopy(long reader, void** buffer, int* key, double* timeStamp) {
  zq::AutoLock g(m_lock);
  int result;
  RING_BUFFER_ITEM* item = NextForReader(reader, &result, "COutputRingBuffer::ReadNoCopy");
  if (!item) return result;
  if (buffer) *buffer = item->pData;
  if (key) *key = item->nKey;
  if (timeStamp) *timeStamp = item->dTimeStamp;
  m_pRead = item->pNext;
  --m_nUnread;
  return item->nSize;
}

// Holds m_lock over both the read and the copy; ReadNoCopy takes it again, so it must be
// recursive. *out is left unchanged when the length is 0 or below.
int COutputRingBuffer::ReadInto(long reader, std::vector<uint8_t>* out, int* key, double* timeStamp) {
  zq::AutoLock g(m_lock);
  void* data = nullptr;
  const int length = ReadNoCopy(reader, &data, key, timeStamp);
  if (length > 0) out->assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length);
  return length;
}

// Frees the buffers, so pointers from ReadNoCopy and LockWriteBuffer end here. The reader stays
// registered, and writes fail until Init makes a new circle.
void COutputRingBuffer::Destroy() {
  zq::AutoLock g(m_lock);
  m_items.Destroy();
  m_pWrite = m_pRead = nullptr;
  m_nUnread = 0;
}

}  // namespace silvang
