// The stream receiver of a control: one camera stream in the platform's
// packet protocol over UDP (unicast or a multicast group) or over TCP.
//
// Threads:
// - receive thread (this object's body): the UDP or TCP loop; frames of the
//   TCP path and audio packets reach the owner from here;
// - sorting thread (GetPackThread "SortThread"): sorts queued video packets
//   into frames and hands them to the owner; the UDP loop runs the same
//   sorting pass itself where it would wake the sorter for it, which saves a
//   wake-up per frame (one pass at a time, under m_sortPass);
// - the owner's threads: Set*, BindPort, GetBindPort, OnReadData (the page's
//   InputStream), ResetBuffer, MeasureRate, Start and Kill.
// Frames reach the owner through OnFrame under m_critical, so the owner's
// OnGetFrame never runs twice at once for one receiver.
#pragma once

#include <atomic>
#include <cstdint>

#include "common/stream_pack.h"
#include "common/vss_ctrl_msg.h"
#include "platform/net.h"
#include "silvang/recv_pack_list.h"
#include "silvang/thread_class.h"

namespace silvang {

using namespace zqcommon;

// What the receiver needs of its control.
class CStreamReceiverOwner {
 public:
  // An assembled frame (header, payload, trailer) or an audio packet.
  virtual int OnGetFrame(const uint8_t* frame, int len) = 0;
  // 10 s without data or without video.
  virtual void SetRecvDataTimeOut() = 0;
  // Event of message 0x4401 (8 bind or socket failure, 19 receive error).
  virtual void PostPlayerEvent(int event, const char* text) = 0;
  // 1: a network stream (56-byte hole request); else server playback (528-byte one).
  virtual int GetSourceType() = 0;

 protected:
  ~CStreamReceiverOwner() = default;
};

class RTPRecvThread;

class GetPackThread : public CThreadClass {
 public:
  GetPackThread() { SetName("SortThread"); }
  ~GetPackThread() override { Kill(-1); }
  void SetReceiver(RTPRecvThread* receiver) { m_pReceiver = receiver; }
  int Thread() override;

 private:
  std::atomic<RTPRecvThread*> m_pReceiver{nullptr};
};

#pragma pack(push, 1)
struct UDP_OPENHOLE_REQ {
  uint32_t tag;  // "axoq"
  uint8_t zero[44];
  uint16_t port;  // the bound local port
  uint16_t zero2;
  uint32_t nSvrInstHole;
};
struct TcpMsgHead {
  uint32_t tag;  // "axoq"
  uint32_t nSvrInst;
  uint8_t zero;
  uint8_t unset;
  uint16_t zero2;
};
#pragma pack(pop)
static_assert(sizeof(UDP_OPENHOLE_REQ) == 56 && sizeof(TcpMsgHead) == 12);

constexpr int kVssCtrlMsgSize = int(kVssMsgSize);

class RTPRecvThread : public CThreadClass {
 public:
  static constexpr uint32_t kHoleIntervalMs = 10001;
  static constexpr uint32_t kNoDataMs = 10000;
  // Frames of this size or more are dropped (the sorter's hand-out limit).
  static constexpr int kOutputBufferSize = MAX_VIDEO_INPUT_BUFFER;
  // Video packets queued between wakes of the sorter inside one frame.
  static constexpr int kSortBatch = 32;
  // The sorter's wait when nothing wakes it (every change that gives it work does).
  static constexpr uint32_t kSortWaitMs = 1000;
  // Datagrams taken from the socket in one read.
  static constexpr int kRecvBatch = 16;

  explicit RTPRecvThread(CStreamReceiverOwner* owner);
  ~RTPRecvThread() override;

  int Thread() override;
  // A live start: the loop runs over the page's connect type.
  int Start(unsigned stackSize = 0) override;
  virtual int UdpConnectThread();
  virtual int TcpConnectThread();

  // Addresses in network byte order; read at the next start of a receive loop.
  void SetParams(int videoPort, uint32_t mcastAddr, uint32_t serverAddr, int serverPort, uint32_t nSvrInstHole);
  void SetServer(uint32_t serverAddr, int serverPort, uint32_t nSvrInstHole);
  int SetConnectType(int type);
  void SetTimeOut(int ms);
  int GetBoundPort() const { return m_nBindPort.load(); }
  int BindPort(int port);
  int GetBindPort();
  // Server playback: stops a running loop (waiting for it however long it
  // takes once waitMs ran out), binds the stream port when it is free here,
  // else any free port, and starts receiving from the stream server (ip in
  // network order). Its media always comes over UDP; the page's connect type
  // is kept for the next live start. Answers the bound port (0 none).
  int StartFromServer(uint32_t ip, uint16_t port, uint32_t instance, int waitMs);
  // Checks one packet and routes it: 0, or the answers of CheckPacket.
  int OnReadData(const void* packet, int len);
  int ResetBuffer();
  void SetSortMode(int mode) {
    m_packList.SetSortMode(mode);
    m_packetQueued.Set();  // fast backward hands out what is finished at once
  }
  int MeasureRate();
  int GetFrameRate() const { return m_nFrameRate > 0 ? m_nFrameRate : 0; }
  int GetByteRate() const { return m_nByteRate; }
  // Tick of the last data received (0 while not receiving).
  uint32_t GetLastRecvTick() const { return m_lastRecvTick.load(); }

  // The sorting loop, run by the GetPackThread.
  int SortLoop(GetPackThread* thread);
  // Delivery of one frame or audio packet to the owner, under the receiver's lock.
  void OnFrame(const uint8_t* frame, int len);
  CRecvPackList& PackList() { return m_packList; }

 private:
  void StartSorting();
  // OnReadData's work; *sortDue is set when the packet gives the sorter work.
  int RoutePacket(const void* packet, int len, bool* sortDue);
  // True when the video packet just queued gives the sorter a frame to hand out.
  bool QueuedWakesSorter(uint8_t packType);
  // Sorts what is queued and hands out each frame that is ready, as the
  // sorting thread does once woken. False when sorting is off or a reset waits.
  bool SortPass(GetPackThread* thread);
  void CheckTimeOuts(uint32_t now);
  void SendHoleRequest(const zq::net::Endpoint& server, const uint8_t* vss, int sourceType);
  int NextRandom();
  void CloseUdp();

  CStreamReceiverOwner* m_pOwner;
  GetPackThread m_sortThread;
  std::atomic<int> m_nConnectType{0};     // the page's choice, for live streams
  std::atomic<bool> m_bServerRun{false};  // the loop started serves a recording server
  std::atomic<int> m_nTimeOut{5000};
  std::atomic<uint32_t> m_lastVideoTick{0};
  std::atomic<uint32_t> m_lastTimestamp{0};
  CRecvPackList m_packList;
  zq::CriticalSection m_sortPass;  // held through one sorting pass
  KeyNumbers m_sortKeys;           // under m_sortPass
  std::atomic<int> m_nBindPort{0};
  std::atomic<uint32_t> m_mcastAddr{0};
  std::atomic<int> m_nVideoPort{0};
  std::atomic<uint32_t> m_serverAddr{0};
  std::atomic<int> m_nServerPort{0};
  std::atomic<uint32_t> m_nSvrInstHole{0};
  std::atomic<long> m_nVideoPackets{0};
  std::atomic<int> m_bResetPending{0};
  std::atomic<int> m_bSortIdle{0};
  std::atomic<int> m_bSortEnabled{0};
  zq::Event m_packetQueued;  // wakes the sorting thread
  std::atomic<bool> m_bLastQueuedFirst{false};
  std::atomic<int> m_nQueuedSinceWake{0};
  std::atomic<uint32_t> m_lastRecvTick{0};
  uint32_t m_lastDataTick = 0;  // receive thread only
  zq::CriticalSection m_socketLock;
  zq::net::Socket m_udp;
  // Rate measurement, under m_critical.
  int m_nFrameRate = 0;
  int m_nByteRate = 0;
  long m_nFrames = 0;
  long m_nBytes = 0;
  uint32_t m_lastMeasure = 0;
  uint32_t m_randState;
};

}  // namespace silvang
