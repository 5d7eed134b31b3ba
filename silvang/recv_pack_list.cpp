/*
 * Cycles a fixed set of packet buffers from the empty list to the receive queue, into a frame
 * assembler and back to the empty list. AddBuffer fills and queues a buffer, SortRecvBuffer moves
 * queued ones into the assembler for their key, and TakeFrame detaches a finished frame until
 * ReturnFrame recycles it. m_critical guards the frames and free assemblers, m_queueLock the two
 * packet lists. Code that needs both takes m_critical first, and keeping that order prevents a
 * deadlock.
 */
#include "silvang/recv_pack_list.h"

#include <algorithm>
#include <cstring>

#include "platform/clock.h"
#include "silvang/debug_log.h"

namespace silvang {

#define POOL_LOG(method, ...) DebugLog(method, "recv_pack_list", __LINE__, nullptr, this, __VA_ARGS__)

void CRecvPackList::PackList::Push(PackData* p) {
  p->next = nullptr;
  if (tail)
    tail->next = p;
  else
    head = p;
  tail = p;
  ++count;
}

PackData* CRecvPackList::PackList::Pop() {
  PackData* p = head;
  if (!p) return nullptr;
  head = p->next;
  // Without this the next Push would link its buffer behind one that has left the list.
  if (!head) tail = nullptr;
  --count;
  p->next = nullptr;
  return p;
}

CRecvPackList::CRecvPackList() {
  // There are only kAssemblers assemblers to insert, so the vector does not reallocate while
  // frames come and go.
  m_frames.reserve(kAssemblers + 1);
  InitMemory();
}

CRecvPackList::~CRecvPackList() { Release(); }

void CRecvPackList::InitMemory() {
  zq::AutoLock g(m_critical);
  zq::AutoLock q(m_queueLock);
  for (int i = 0; i < kPackBuffers; ++i) {
    PackData* p = new PackData();
    // m_allPacks keeps every buffer for deletion in Release; the other lists only say where it is
    // now.
    m_allPacks.push_back(p);
    m_emptylist.Push(p);
  }
  for (int i = 0; i < kAssemblers; ++i) {
    CSortPack* s = new CSortPack();
    m_allSorts.push_back(s);
    s->next = m_freeSort;
    m_freeSort = s;
    ++m_nFreeSort;
  }
}

void CRecvPackList::CountDrop() {
  ++m_nDrops;
  const uint32_t now = zq::GetTickCount();
  // Unsigned subtraction survives the tick counter's wrap: from 0xFFFFFF00 to 0x300 gives 0x400,
  // 1024 ms, so the report is due.
  if (now - m_lastDropReport > 1000) {
    POOL_LOG("CRecvPackList::AddBuffer",
             "CRecvPackList::AddBuffer(),after DeleteOneBuffer in AddBuffer emptylist==NULL,count=%d\n", m_nDrops);
    m_nDrops = 0;
    m_lastDropReport = now;
  }
}

int CRecvPackList::AddBuffer(const void* packet, int len) {
  zq::AutoLock q(m_queueLock);
  if (m_bReleased.load()) {
    const uint32_t now = zq::GetTickCount();
    if (now - m_lastDropReport > 1000) {
      POOL_LOG("CRecvPackList::AddBuffer", "CRecvPackList::AddBuffer(),have freee buffer skip pack!!!\n");
      m_lastDropReport = now;
    }
    ++m_nDrops;
    return -3;
  }
  if (m_bResetting.load()) return -4;
  // Checked before the header is read and before the copy, as both rely on the length.
  if (len < kPackHeaderSize || len > kMaxPackSize) return -1;
  const STREAM_PACK_HEADER h = ReadPackHeader(packet);
  if (m_nMode.load() != 0 && h.media == 1) return -5;
  // One buffer always stays free.
  if (m_emptylist.count < 2) {
    CountDrop();
    return -1;
  }
  PackData* p = m_emptylist.Pop();
  std::memcpy(p->data, packet, len);
  p->len = len;
  m_recvBufferHead.Push(p);
  return 0;
}

void CRecvPackList::GiveBack(PackData* chain) {
  zq::AutoLock q(m_queueLock);
  while (chain) {
    // Push clears next, so the rest of the chain must be saved first. A null chain does nothing.
    PackData* next = chain->next;
    m_emptylist.Push(chain);
    chain = next;
  }
}

// The caller holds m_critical and has already taken the assembler out of m_frames; otherwise it
// would be on both lists.
void CRecvPackList::FreeAssembler(CSortPack* pack) {
  GiveBack(pack->Reset());
  pack->next = m_freeSort;
  m_freeSort = pack;
  ++m_nFreeSort;
}

std::vector<CRecvPackList::Frame>::iterator CRecvPackList::OutputEnd() {
  if (m_frames.empty()) return m_frames.end();
  return m_nMode.load() == 2 ? m_frames.end() - 1 : m_frames.begin();
}

void CRecvPackList::InsertFrame(uint64_t key, CSortPack* pack) {
  // Keeps m_frames ascending, which OutputEnd relies on. SortRecvBuffer inserts only after its
  // search found no such key, so keys stay unique.
  auto at = std::lower_bound(m_frames.begin(), m_frames.end(), key,
                             [](const Frame& f, uint64_t k) { return f.first < k; });
  m_frames.insert(at, Frame{key, pack});
}

CSortPack* CRecvPackList::TakeAssembler() {
  // Keeps one assembler spare by sacrificing the frame at the output end, complete or not. With
  // nine frames held and one assembler free, a tenth key reuses the assembler of an existing
  // frame. Mode 2 does so from three frames on. Null comes back only with neither a frame nor a
  // free assembler.
  if (m_nFreeSort <= 1 || (m_nMode.load() == 2 && m_frames.size() >= 3)) {
    auto victim = OutputEnd();
    if (victim != m_frames.end()) {
      CSortPack* pack = victim->second;
      m_frames.erase(victim);
      GiveBack(pack->Reset());
      return pack;
    }
  }
  CSortPack* pack = m_freeSort;
  if (pack) {
    m_freeSort = pack->next;
    --m_nFreeSort;
    pack->next = nullptr;
  }
  return pack;
}

int CRecvPackList::SortRecvBuffer() {
  zq::AutoLock g(m_critical);
  if (m_bReleased.load()) return -1;
  int taken = 0;
  int ready = 0;
  while (taken < 300) {
    PackData* p;
    {
      // The queue lock covers just the pop, so AddBuffer can go on queueing while a packet is
      // sorted.
      zq::AutoLock q(m_queueLock);
      // A packet is sorted once another one has been queued behind it.
      if (m_recvBufferHead.count < 2) break;
      p = m_recvBufferHead.Pop();
    }
    ++taken;
    const STREAM_PACK_HEADER h = ReadPackHeader(p->data);
    const uint64_t key = FrameKey(h.timestamp, h.media);
    auto it = std::find_if(m_frames.begin(), m_frames.end(), [key](const Frame& f) { return f.first == key; });
    if (it != m_frames.end()) {
      // Whatever AddPack hands back returns to the empty list; dropping that chain would shrink
      // the pool.
      GiveBack(it->second->AddPack(p));
    } else {
      CSortPack* pack = TakeAssembler();
      if (!pack) {
        GiveBack(p);
        continue;
      }
      GiveBack(pack->Reset());
      GiveBack(pack->AddPack(p));
      InsertFrame(key, pack);
    }
    auto out = OutputEnd();
    if (out != m_frames.end() && out->second->PackIsOk()) {
      // Counts passes that end with a complete frame at the output end, not distinct frames: one
      // waiting frame ends the loop at the fifth such pass, or at once when assemblers run short.
      ++ready;
      if (ready >= 5 || m_nFreeSort <= 1) break;
    }
  }
  bool starved;
  {
    zq::AutoLock q(m_queueLock);
    // AddBuffer needs two empty buffers and the loop above two queued ones. With at most one of
    // each neither could move again, so a frame is given up to return its packets.
    starved = m_emptylist.count <= 1 && m_recvBufferHead.count <= 1;
  }
  if (starved) {
    POOL_LOG("CRecvPackList::SortRecvBuffer",
             "CRecvPackList::SortRecvBuffer (emptylist==NULL || emptylist->next==NULL)  &&  (m_recvBufferHead==NULL "
             "||  m_recvBufferHead->next==NULL) need delete buffer\n");
    auto out = OutputEnd();
    if (out != m_frames.end()) {
      POOL_LOG("CRecvPackList::SortRecvBuffer", m_nMode.load() == 2
                                                    ? "CRecvPackList::SortRecvBuffer  delete last buffer!\n"
                                                    : "CRecvPackList::SortRecvBuffer  delete first buffer!\n");
      CSortPack* pack = out->second;
      m_frames.erase(out);
      FreeAssembler(pack);
    } else {
      POOL_LOG("CRecvPackList::SortRecvBuffer",
               "CRecvPackList::SortRecvBuffer() (emptylist==NULL || emptylist->next==NULL) &&  "
               "(m_recvBufferHead==NULL ||  m_recvBufferHead->next==NULL)\n");
    }
  }
  return taken;
}

int CRecvPackList::GetBuf(void* buffer, int capacity) {
  int len = 0;
  CSortPack* pack = TakeFrame(capacity, &len);
  if (!pack) return len;
  // Copied without m_critical: the assembler is out of m_frames, so sorting cannot reach it
  // meanwhile.
  std::memcpy(buffer, pack->Frame(), len);
  ReturnFrame(pack);
  return len;
}

CSortPack* CRecvPackList::TakeFrame(int capacity, int* len) {
  zq::AutoLock g(m_critical);
  *len = 0;
  if (m_bReleased.load()) {
    *len = -1;
    return nullptr;
  }
  // Modes 0 and 1 release a frame only when at least six are held, leaving late packets time to
  // reach the oldest. Mode 2 does not wait.
  if (m_nMode.load() != 2 && static_cast<int>(m_frames.size()) <= kReorderDepth) return nullptr;
  auto out = OutputEnd();
  if (out == m_frames.end() || !out->second->PackIsOk()) return nullptr;
  CSortPack* pack = out->second;
  m_frames.erase(out);
  const int length = pack->FrameLength();
  // The frame must be strictly shorter than the capacity: 1000 admits at most 999 bytes. A longer
  // one is already out of m_frames and is dropped, so it cannot block those behind it.
  if (length < capacity) {
    *len = length;
    return pack;
  }
  POOL_LOG("CRecvPackList::GetBuf", "CRecvPackList::GetBuf buf maxlen<recv frame len,skip it!\n");
  FreeAssembler(pack);
  return nullptr;
}

void CRecvPackList::ReturnFrame(CSortPack* pack) {
  zq::AutoLock g(m_critical);
  // After Release the assembler has been deleted, so the pointer must not be touched.
  if (!m_bReleased.load()) FreeAssembler(pack);
}

int CRecvPackList::ResetBuffer() {
  if (m_bReleased.load() || m_bResetting.load()) return -1;
  POOL_LOG("CRecvPackList::ResetBuffer", "CRecvPackList::ResetBuffer() start ...\n");
  int returned = 0;
  {
    zq::AutoLock g(m_critical);
    m_bResetting = 1;
    for (Frame& f : m_frames) {
      PackData* pending = f.second->Reset();
      // Counted before GiveBack relinks the chain. The result covers packets held in assemblers,
      // not those still queued.
      for (PackData* p = pending; p; p = p->next) ++returned;
      GiveBack(pending);
      f.second->next = m_freeSort;
      m_freeSort = f.second;
      ++m_nFreeSort;
    }
    m_frames.clear();
    zq::AutoLock q(m_queueLock);
    m_nDrops = 0;
    while (PackData* p = m_recvBufferHead.Pop()) m_emptylist.Push(p);
    m_bResetting = 0;
  }
  POOL_LOG("CRecvPackList::ResetBuffer", "CRecvPackList::ResetBuffer() exit,reset buffer count=%d ...\n", returned);
  return returned;
}

void CRecvPackList::Release() {
  // The destructor calls Release too, so an explicit earlier call ends up here and nothing is
  // freed twice.
  if (m_bReleased.load()) {
    POOL_LOG("CRecvPackList::Release", "CRecvPackList::Release() Error,this obj call release more than twice!\n");
    return;
  }
  POOL_LOG("CRecvPackList::Release", "CRecvPackList::Release() start\n");
  // Must come before m_bReleased is set, since ResetBuffer refuses to run on a released pool.
  ResetBuffer();
  zq::AutoLock g(m_critical);
  zq::AutoLock q(m_queueLock);
  m_bReleased = 1;
  // The count falls short, for example, while an assembler handed out by TakeFrame still holds
  // packets.
  if (m_emptylist.count != kPackBuffers)
    POOL_LOG("CRecvPackList::Release", "CRecvPackList::Release(), Buffer Count Error,%d,%d\n", m_emptylist.count,
             kPackBuffers);
  // Every buffer and assembler was made here; all are freed whatever list holds them.
  for (PackData* p : m_allPacks) delete p;
  for (CSortPack* s : m_allSorts) delete s;
  m_allPacks.clear();
  m_allSorts.clear();
  m_emptylist = PackList{};
  m_recvBufferHead = PackList{};
  m_freeSort = nullptr;
  m_nFreeSort = 0;
  POOL_LOG("CRecvPackList::Release", "CRecvPackList::Release() exit\n");
}

bool CRecvPackList::HaveTimeStamp(uint64_t key, int) {
  zq::AutoLock g(m_critical);
  return std::any_of(m_frames.begin(), m_frames.end(), [key](const Frame& f) { return f.first == key; });
}

// Values outside 0..2 become 0. Modes 1 and 2 both refuse audio in AddBuffer; only 2 outputs the
// greatest key first.
void CRecvPackList::SetSortMode(int mode) { m_nMode = (mode < 0 || mode > 2) ? 0 : mode; }

int CRecvPackList::FreeBufferCount() {
  zq::AutoLock q(m_queueLock);
  return m_emptylist.count;
}

int CRecvPackList::QueuedCount() {
  zq::AutoLock q(m_queueLock);
  return m_recvBufferHead.count;
}

int CRecvPackList::FrameCount() {
  zq::AutoLock g(m_critical);
  return static_cast<int>(m_frames.size());
}

}  // namespace silvang
