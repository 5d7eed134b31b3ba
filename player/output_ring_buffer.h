// The queue of decoded pictures or PCM blocks between a decoder thread (the
// writer) and a render loop (the one reader).
//
// Threads: Write / LockWriteBuffer + WriteNoCopy by the decoder thread;
// Read / ReadNoCopy / GetCount / GetFirstBufferTimeStamp by the render loop;
// Reset by the decoder's setup and close. Each call holds the lock only inside.
//
// Guarantees beyond a plain ring:
// - the reader is never handed the item that LockWriteBuffer is filling (after
//   the writer laps the reader, N - 1 items are pending);
// - the buffer given by ReadNoCopy stays valid until the reader's next
//   ReadNoCopy (or ReleaseReadBuffer): a writer that comes round to that item,
//   or a Reset, gives the item a new buffer instead of reusing the held one;
//   once the reader lets go, that buffer is kept as the spare that the next
//   item needing one takes, so a lagging reader costs no allocation per picture.
#pragma once

#include <cstdint>

#include "platform/sync.h"
#include "player/wake_signal.h"

namespace zqplayer {

struct OUTPUT_RING_BUFFER_ITEM {
  uint8_t* pBuffer;  // owned by the queue
  int nSize;         // 0 = empty
  int nFlag;
  double dTimeStamp;  // ms
  OUTPUT_RING_BUFFER_ITEM* pNext;
  OUTPUT_RING_BUFFER_ITEM* pPrev;
  int nCapacity;
};

class COutputRingBuffer {
 public:
  explicit COutputRingBuffer(int items);
  ~COutputRingBuffer();
  COutputRingBuffer(const COutputRingBuffer&) = delete;
  COutputRingBuffer& operator=(const COutputRingBuffer&) = delete;

  int Init(int items);
  void SetName(const char* name);
  const char* GetName() const { return m_szName; }
  void Reset();
  // 0; the same id again 0; -1 while another id holds the slot.
  int AddReader(long id);
  // 0; -2 size below 1; -1 no buffer.
  int Write(const void* data, int size, int flag, double timeStamp);
  // The write item's buffer of at least size bytes (or null); fill it, then WriteNoCopy.
  void* LockWriteBuffer(int size);
  // 0; -1 buffer is not the locked one; -2 size larger than locked.
  int WriteNoCopy(void* buffer, int size, int flag, double timeStamp);
  // Bytes copied (16 zero bytes follow when room is left); 0 unregistered; -1 nothing waiting.
  int Read(long readerId, void* dst, int dstSize, int* flag, double* timeStamp);
  // The item's size with *buffer its own buffer (held for the reader, see above);
  // 0 unregistered; -1 nothing waiting.
  int ReadNoCopy(long readerId, void** buffer, int* flag, double* timeStamp);
  // Ends the reader's hold of the buffer from its last ReadNoCopy.
  void ReleaseReadBuffer(long readerId);
  int GetFirstBufferTimeStamp(long readerId, double* timeStamp);
  // That reader's pending count; reader id 0: the largest among readers.
  int GetCount(long readerId);
  int GetItemCount() const { return m_nItems; }
  // Bumped after every written picture: readers wait on it instead of polling.
  CWakeSignal& Written() { return m_written; }

 private:
  bool Grow(OUTPUT_RING_BUFFER_ITEM* item, int size);
  void AfterWrite();
  int PositionForRead(long readerId);
  void DropHeld();
  void FreeItems();

  CWakeSignal m_written;
  OUTPUT_RING_BUFFER_ITEM* m_pItems = nullptr;
  OUTPUT_RING_BUFFER_ITEM* m_pFirst = nullptr;
  OUTPUT_RING_BUFFER_ITEM* m_pWrite = nullptr;
  long m_lReaderId = 0;
  OUTPUT_RING_BUFFER_ITEM* m_pRead = nullptr;
  int m_nPending = 0;
  int m_bFresh = 1;
  int m_nItems = 0;
  uint8_t* m_pHeld = nullptr;    // buffer the reader holds from ReadNoCopy
  uint8_t* m_pOrphan = nullptr;  // held buffer that no item owns any more
  int m_nOrphanCapacity = 0;
  uint8_t* m_pSpare = nullptr;  // a former orphan, for the next item without a buffer
  int m_nSpareCapacity = 0;
  char m_szName[100] = {};
  zq::CriticalSection m_lock;
};

}  // namespace zqplayer
