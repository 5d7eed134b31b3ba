// The rings of the control's decoders: CRingBuffer holds encoded frames in
// front of a decoder, COutputRingBuffer decoded pictures or PCM behind it,
// handed to its one registered reader with or without a copy.
//
// Threads: one producer and one consumer per ring; every operation but Init
// and SetName takes the ring's lock. A buffer given by ReadNoCopy stays valid
// until the producer comes round to its item again (the decoders pause while
// 6 or 8 items wait unread, so it does not).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/sync.h"

namespace silvang {

struct RING_BUFFER_ITEM {
  uint8_t* pData;
  int nSize;
  int nKey;
  int nReserved;
  double dTimeStamp;
  RING_BUFFER_ITEM* pNext;
  RING_BUFFER_ITEM* pPrev;
  int nCapacity;
  int nReserved2;
};
using OUTPUT_RING_BUFFER_ITEM = RING_BUFFER_ITEM;

// A circle of items; buffers are made on first use and grown, never shrunk.
class CItemCircle {
 public:
  CItemCircle() = default;
  ~CItemCircle() { Destroy(); }
  CItemCircle(const CItemCircle&) = delete;
  CItemCircle& operator=(const CItemCircle&) = delete;

  bool Make(int count);
  void Destroy();
  // Makes sure the item holds size bytes; tries attempts times, 1 ms apart.
  static bool Reserve(RING_BUFFER_ITEM* item, int size, int attempts);
  RING_BUFFER_ITEM* First() const { return m_pItems; }
  int Count() const { return m_nCount; }

 private:
  RING_BUFFER_ITEM* m_pItems = nullptr;
  int m_nCount = 0;
};

class CRingBuffer {
 public:
  explicit CRingBuffer(int count);
  ~CRingBuffer();
  CRingBuffer(const CRingBuffer&) = delete;
  CRingBuffer& operator=(const CRingBuffer&) = delete;

  void Init(int count);
  void SetName(const char* name);
  // 0, or -1 when no buffer could be had. A full ring drops its oldest frame.
  int Write(const void* data, int length, int key, double timeStamp);
  // Length copied (cut to capacity - 8; 8 zero bytes follow), 0 when none, -1 without a buffer.
  int Read(void* buffer, int capacity, int* key, double* timeStamp);
  void Reset();
  int Count();
  int ItemCount() const { return m_items.Count(); }
  void Destroy();

 private:
  CItemCircle m_items;
  RING_BUFFER_ITEM* m_pWrite = nullptr;
  RING_BUFFER_ITEM* m_pRead = nullptr;
  int m_nFilled = 0;
  int m_nThreshold = 0;
  int m_bBuffering = 1;
  char m_szName[100] = "CRingBuffer";
  zq::CriticalSection m_lock;
};

class COutputRingBuffer {
 public:
  explicit COutputRingBuffer(int count);
  ~COutputRingBuffer();
  COutputRingBuffer(const COutputRingBuffer&) = delete;
  COutputRingBuffer& operator=(const COutputRingBuffer&) = delete;

  void Init();
  void SetName(const char* name);
  void Reset();
  int RegisterReader(long reader);
  int UnregisterReader(long reader);
  // The write item's buffer of size bytes for the caller to fill, or null.
  void* LockWriteBuffer(int size);
  // 0; -1 not the locked buffer; -2 larger than locked.
  int WriteNoCopy(void* buffer, int size, int key, double timeStamp);
  // 0; -2 size below 1; -1 no buffer.
  int Write(const void* data, int size, int key, double timeStamp);
  int GetCount(long reader);
  int GetFirstBufferTimeStamp(long reader, double* timeStamp);
  // Length (cut to capacity; 16 zero bytes follow when room is left), 0 unregistered, -1 none.
  int Read(long reader, void* buffer, int capacity, int* key, double* timeStamp);
  int ReadNoCopy(long reader, void** buffer, int* key, double* timeStamp);
  // Read with the copy made under the ring's lock (the item may be reused or
  // grown as soon as it is released): *out holds the item; its length, or the
  // answers of Read when none.
  int ReadInto(long reader, std::vector<uint8_t>* out, int* key, double* timeStamp);
  void Destroy();
  int ItemCount() const { return m_nCount; }

 private:
  // Moves the write item on and counts the new item for the reader.
  void Commit(int key, double timeStamp, const char* method);
  // The item the reader reads next, or null (error already answered in *result).
  RING_BUFFER_ITEM* NextForReader(long reader, int* result, const char* method);

  CItemCircle m_items;
  int m_nCount;
  RING_BUFFER_ITEM* m_pWrite = nullptr;
  long m_reader = 0;
  RING_BUFFER_ITEM* m_pRead = nullptr;
  int m_nUnread = 0;
  int m_bFirstRead = 1;
  char m_szName[100] = {};
  zq::CriticalSection m_lock;
};

}  // namespace silvang
