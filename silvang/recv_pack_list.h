// The packet pool of a receiver: packets queued by AddBuffer, sorted into
// frame assemblers (CSortPack) by SortRecvBuffer, finished frames handed out
// in time-stamp order by GetBuf with their trailer.
//
// Threads: AddBuffer from the receiver thread and from the page's
// InputStream (the queues have their own lock, so both may add at once);
// SortRecvBuffer and GetBuf from the sorting thread; ResetBuffer and Release
// while the sorting thread is idle. No allocation after construction.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/sync.h"
#include "silvang/sort_pack.h"

namespace silvang {

class CRecvPackList {
 public:
  static constexpr int kPackBuffers = 600;
  static constexpr int kAssemblers = 10;
  static constexpr int kReorderDepth = 5;

  CRecvPackList();
  virtual ~CRecvPackList();
  CRecvPackList(const CRecvPackList&) = delete;
  CRecvPackList& operator=(const CRecvPackList&) = delete;

  void InitMemory();
  // 0 queued; -3 released; -4 resetting; -5 audio in a fast mode; -1 no free buffer.
  int AddBuffer(const void* packet, int len);
  // Packets taken from the queue, -1 when released.
  int SortRecvBuffer();
  // Length of the frame copied, 0 when none is ready, -1 when released.
  int GetBuf(void* buffer, int capacity);
  // GetBuf without the copy: the frame stays in its assembler, which is out of
  // the pool until ReturnFrame. *len as GetBuf answers it; the assembler only
  // when *len > 0. The sorting thread gives it back before it goes idle.
  CSortPack* TakeFrame(int capacity, int* len);
  void ReturnFrame(CSortPack* pack);
  int ResetBuffer();
  void Release();
  bool HaveTimeStamp(uint64_t key, int media);
  void SetSortMode(int mode);
  int GetSortMode() const { return m_nMode.load(); }

  // For tests and logs.
  int FreeBufferCount();
  int QueuedCount();
  int FrameCount();

  static uint64_t FrameKey(uint32_t timestamp, int media) {
    return static_cast<uint32_t>(timestamp * 2u + static_cast<uint32_t>(media));
  }

 private:
  struct PackList {
    PackData* head = nullptr;
    PackData* tail = nullptr;
    int count = 0;
    void Push(PackData* p);
    PackData* Pop();
  };
  using Frame = std::pair<uint64_t, CSortPack*>;

  void GiveBack(PackData* chain);  // a chain linked through next
  void FreeAssembler(CSortPack* pack);
  // The frame at the output end: greatest key in mode 2, else smallest.
  std::vector<Frame>::iterator OutputEnd();
  void InsertFrame(uint64_t key, CSortPack* pack);
  CSortPack* TakeAssembler();
  void CountDrop();

  std::atomic<int> m_nMode{0};
  std::vector<Frame> m_frames;  // sorted by key; at most kAssemblers
  zq::CriticalSection m_critical;
  zq::CriticalSection m_queueLock;  // emptylist and m_recvBufferHead
  PackList m_emptylist;
  PackList m_recvBufferHead;
  CSortPack* m_freeSort = nullptr;
  int m_nFreeSort = 0;
  std::vector<PackData*> m_allPacks;
  std::vector<CSortPack*> m_allSorts;
  std::atomic<int> m_bReleased{0};
  std::atomic<int> m_bResetting{0};
  int m_nDrops = 0;
  uint32_t m_lastDropReport = 0;
};

}  // namespace silvang
