#include "silvang/rtp_recv_thread.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "common/retry_backoff.h"
#include "common/stream_frame_tail.h"
#include "platform/clock.h"
#include "silvang/debug_log.h"
#include "silvang/tcp_frame_assembler.h"

namespace silvang {

#define RECV_LOG(method, ...) DebugLog(method, "rtp_recv_thread", __LINE__, nullptr, this, __VA_ARGS__)

namespace {
constexpr int kSocketBuffer = 409600;
// The wait after a failed connection: the retry schedule from its longest wait.
constexpr uint32_t kRetryMs = zq::RetryBackoff::kMostMs;
// How often a wait for the server (a connect, the pause before the next one)
// looks whether the receiver was told to stop.
constexpr uint32_t kStopCheckMs = 20;

// A connect that failed is still under way (not writable, no error): it timed out.
bool StillConnecting(const zq::net::Socket& s) {
  pollfd p{s.fd(), POLLOUT, 0};
  return ::poll(&p, 1, 0) == 0;
}

// The sender a unicast stream is taken from: the source of the first valid
// packet after each hole request, so that a relaying or multi-homed server,
// which answers from another address than the one asked, is heard. Anyone
// else's packets are turned away: they could put their own pictures into the
// page's window.
class StreamSource {
 public:
  void Open() { m_open = true; }  // a hole request went out
  // Whether a packet from ip is taken; valid: it passed the packet checks.
  bool Take(uint32_t ip, bool valid) {
    if (m_open && valid) {
      m_ip = ip;
      m_open = false;
      return true;
    }
    return !m_open && ip == m_ip;
  }
  uint32_t ip() const { return m_ip; }

 private:
  bool m_open = true;
  uint32_t m_ip = 0;
};

bool IsMulticast(uint32_t addrNet) {
  const uint32_t first = addrNet & 0xFF;
  return first >= 224 && first <= 239;
}

// The address of the adapter that routes toward ip (loopback's when none does).
// Linux joins a group on "any" only through a default route; Windows picks an
// adapter itself.
uint32_t InterfaceToward(uint32_t ip) {
  const auto name = zq::net::BestInterfaceFor(ip ? ip : 0x0100007F);
  for (const auto& a : zq::net::ListAdapters())
    if (name && a.name == *name) return a.ip;
  return 0x0100007F;  // 127.0.0.1
}

void PutU32(uint8_t* at, uint32_t v) { std::memcpy(at, &v, 4); }
void PutU16(uint8_t* at, uint16_t v) { std::memcpy(at, &v, 2); }
}  // namespace

int GetPackThread::Thread() {
  RTPRecvThread* receiver = m_pReceiver.load();
  return receiver ? receiver->SortLoop(this) : -2;
}

RTPRecvThread::RTPRecvThread(CStreamReceiverOwner* owner) : m_pOwner(owner), m_randState(zq::GetTickCount()) {
  SetName("RTPRecvThread");
}

RTPRecvThread::~RTPRecvThread() {
  {
    zq::AutoLock g(m_critical);
    Kill(0);
  }
  m_sortThread.Kill(0);
  m_packetQueued.Set();
  m_sortThread.Kill(-1);
  Kill(-1);
  CloseUdp();
  m_packList.Release();
}

void RTPRecvThread::SetParams(int videoPort, uint32_t mcastAddr, uint32_t serverAddr, int serverPort,
                              uint32_t nSvrInstHole) {
  m_nVideoPort = videoPort;
  m_mcastAddr = mcastAddr;
  SetServer(serverAddr, serverPort, nSvrInstHole);
}

void RTPRecvThread::SetServer(uint32_t serverAddr, int serverPort, uint32_t nSvrInstHole) {
  m_serverAddr = serverAddr;
  m_nServerPort = serverPort;
  m_nSvrInstHole = nSvrInstHole;
}

int RTPRecvThread::SetConnectType(int type) {
  m_nConnectType = type == 1 ? 1 : 0;
  return 0;
}

void RTPRecvThread::SetTimeOut(int ms) { m_nTimeOut = ms < 5 ? 5 : ms; }

void RTPRecvThread::CloseUdp() {
  zq::AutoLock g(m_socketLock);
  m_udp.Close();
}

int RTPRecvThread::BindPort(int port) {
  zq::AutoLock g(m_socketLock);
  if (port == m_nBindPort.load() && m_udp.valid()) return port;
  if (port < 1 || port > 65533) return 0;
  m_udp.Close();
  zq::net::Socket s = zq::net::Socket::Udp();
  if (!s.valid() || !s.Bind(0, static_cast<uint16_t>(port))) {
    RECV_LOG("RTPRecvThread::BindPort", "RTPRecvThread::BindPort Bind Port %d return Error:%d\n", port, errno);
    return 0;
  }
  m_udp = std::move(s);
  RECV_LOG("RTPRecvThread::BindPort", "RTPRecvThread::BindPort bintport=%d\n", port);
  m_nBindPort = port;
  return port;
}

int RTPRecvThread::NextRandom() {
  // The C run time's generator: 15-bit values.
  m_randState = m_randState * 214013u + 2531011u;
  return static_cast<int>((m_randState >> 16) & 0x7FFF);
}

int RTPRecvThread::GetBindPort() {
  for (int attempt = 0; attempt < 10000; ++attempt) {
    const int candidate = NextRandom() % 50000 + 5530;
    if (BindPort(candidate) == candidate) {
      RECV_LOG("RTPRecvThread::GetBindPort", "RTPRecvThread::BindPort bintport=%d\n", candidate);
      return candidate;
    }
    RECV_LOG("RTPRecvThread::GetBindPort", "RTPRecvThread::BindPort bintport=%d error!\n", candidate);
    zq::Sleep(1);
  }
  return 0;
}

int RTPRecvThread::StartFromServer(uint32_t ip, uint16_t port, uint32_t instance, int waitMs) {
  // The loop waits on its socket outside the socket lock: the socket is
  // replaced only once that loop has ended.
  if (!Kill(waitMs) && !IsExit()) {
    RECV_LOG("RTPRecvThread::StartFromServer",
             "RTPRecvThread::StartFromServer receive loop still running after %d ms\n", waitMs);
    Kill(-1);
  }
  // The server answers to wherever the hole request came from.
  int local = BindPort(port);
  if (local != port) local = GetBindPort();
  SetParams(local, 0, ip, port, instance);
  ResetBuffer();
  m_bServerRun = true;
  CThreadClass::Start(0);
  return local;
}

int RTPRecvThread::OnReadData(const void* packet, int len) {
  bool sortDue = false;
  const int r = RoutePacket(packet, len, &sortDue);
  if (sortDue) m_packetQueued.Set();
  return r;
}

int RTPRecvThread::RoutePacket(const void* packet, int len, bool* sortDue) {
  const int check = CheckPacket(packet, len);
  if (check == -1000)
    RECV_LOG("RTPRecvThread::OnReadData", "RTPRecvThread::OnReadData(),Recv Error pack,len[%d]>[%d],skip it!\n", len,
             kMaxPackSize);
  if (check == -1 || check == -1000) return check;
  // A packet of 16 to 19 bytes (-2) has only part of a header: the rest reads as zero.
  STREAM_PACK_HEADER h{};
  std::memcpy(&h, packet, std::min(static_cast<size_t>(len), sizeof h));
  m_lastTimestamp = h.timestamp;
  switch (check) {
    case -2:
      RECV_LOG("RTPRecvThread::OnReadData", "Recv Data Len(%d) Error,it should be:%d\n", len, h.len + kPackHeaderSize);
      return check;
    case -3:
      RECV_LOG("RTPRecvThread::OnReadData",
               "RTPRecvThread::OnReadData(),Recv Data pack_type(%d) Error,it should be 0,1,0x10,0x11\n", h.pack_type);
      return check;
    case -4:
      RECV_LOG("RTPRecvThread::OnReadData", "RTPRecvThread::OnReadData(),Recv Data frame_type(%d) Error\n",
               h.frame_type);
      return check;
    case -5:
      RECV_LOG("RTPRecvThread::OnReadData", "RTPRecvThread::OnReadData(),Recv Data media(%d) Error\n", h.media);
      return check;
    default:
      break;
  }
  if (h.media == 1) {
    OnFrame(static_cast<const uint8_t*>(packet), len);
  } else {
    m_lastVideoTick = zq::GetTickCount();
    const int queued = m_packList.AddBuffer(packet, len);
    // A full pool (-1) needs the sorter to give buffers back.
    if ((queued == 0 && QueuedWakesSorter(h.pack_type)) || queued == -1) *sortDue = true;
    ++m_nVideoPackets;
  }
  return 0;
}

void RTPRecvThread::OnFrame(const uint8_t* frame, int len) {
  zq::AutoLock g(m_critical);
  const STREAM_PACK_HEADER h = ReadPackHeader(frame);
  m_lastTimestamp = h.timestamp;
  if (h.media == 0) ++m_nFrames;
  m_nBytes += h.len;
  if (m_pOwner) m_pOwner->OnGetFrame(frame, len);
}

bool RTPRecvThread::QueuedWakesSorter(uint8_t packType) {
  // The packet behind a frame's first packet lets the sorter finish the frame
  // before and start this one, which is what hands a frame out; fast backward
  // hands a frame out as soon as it is finished, so there the first packet
  // itself wakes the sorter. In between it is woken only every kSortBatch
  // packets, so that buffers keep coming back.
  const bool first = (packType & kPackFirst) != 0;
  const bool afterFirst = m_bLastQueuedFirst.exchange(first);
  const bool fastBackFirst = first && m_packList.GetSortMode() == 2;
  if (!afterFirst && !fastBackFirst && m_nQueuedSinceWake.fetch_add(1) + 1 < kSortBatch) return false;
  m_nQueuedSinceWake = 0;
  return true;
}

int RTPRecvThread::ResetBuffer() {
  m_bResetPending = 1;
  m_bSortIdle = 0;
  m_packetQueued.Set();
  RECV_LOG("RTPRecvThread::ResetBuffer", "RTPRecvThread::ResetBuffer() start wait for SortThread Enter waitting...\n");
  while (m_sortThread.IsRunning() && !m_bSortIdle.load()) zq::Sleep(10);
  RECV_LOG("RTPRecvThread::ResetBuffer", "RTPRecvThread::ResetBuffer() end wait for SortThread Enter waitting...\n");
  int n;
  {
    zq::AutoLock g(m_sortPass);  // a pass of the receive loop's own ends first
    n = m_packList.ResetBuffer();
  }
  m_bResetPending = 0;
  m_packetQueued.Set();
  return n;
}

int RTPRecvThread::MeasureRate() {
  zq::AutoLock g(m_critical);
  const uint32_t now = zq::GetTickCount();
  const uint32_t elapsed = now - m_lastMeasure;
  if (elapsed < 200) return -1;
  m_nFrameRate = static_cast<int>((m_nFrames * 1000 + elapsed / 2) / elapsed);
  m_nByteRate = static_cast<int>(m_nBytes * 1000 / elapsed);
  if (m_nFrameRate < 0) m_nFrameRate = 0;
  if (m_nByteRate < 0) m_nByteRate = 0;
  m_nFrames = m_nBytes = 0;
  m_lastMeasure = now;
  return 0;
}

int RTPRecvThread::SortLoop(GetPackThread* thread) {
  while (thread->IsRunning()) {
    // Every change that gives the sorter work sets m_packetQueued; the time
    // limit only bounds how long a missed one could hold it.
    if (!SortPass(thread)) m_bSortIdle = 1;
    if (thread->IsRunning()) m_packetQueued.Wait(kSortWaitMs);
  }
  m_bSortIdle = 1;
  return 0;
}

bool RTPRecvThread::SortPass(GetPackThread* thread) {
  zq::AutoLock g(m_sortPass);
  while (!thread || thread->IsRunning()) {
    if (!IsRunning() || !m_bSortEnabled.load() || m_bResetPending.load()) return false;
    if (thread) m_bSortIdle = 0;
    const int taken = m_packList.SortRecvBuffer();
    // The frame goes to the owner straight from its assembler: one copy less than through GetBuf.
    int len = 0;
    CSortPack* pack = m_packList.TakeFrame(kOutputBufferSize, &len);
    if (!pack) {
      if (taken == 0) break;
      continue;
    }
    uint8_t* frame = pack->Frame();
    const STREAM_PACK_HEADER h = ReadPackHeader(frame);
    const int media = h.media ? 1 : 0;
    if (h.frame_type == 1) m_sortKeys.last[media] = h.frame_index;
    if (len > kFrameTailSize) std::memcpy(frame + len - 4, &m_sortKeys.last[media], 4);
    OnFrame(frame, len);
    m_packList.ReturnFrame(pack);
  }
  return true;
}

void RTPRecvThread::StartSorting() {
  zq::AutoLock g(m_critical);
  m_sortThread.SetReceiver(this);
  m_sortThread.Start(0);
}

void RTPRecvThread::CheckTimeOuts(uint32_t now) {
  if (now - m_lastDataTick > kNoDataMs) {
    if (m_pOwner) m_pOwner->SetRecvDataTimeOut();
    m_lastDataTick = now;
  } else if (now - m_lastVideoTick.load() > kNoDataMs) {
    RECV_LOG("RTPRecvThread::CheckTimeOuts", "not video buffer in %d \n", kNoDataMs);
    if (m_pOwner) m_pOwner->SetRecvDataTimeOut();
    m_lastVideoTick = now;
  }
}

int RTPRecvThread::Start(unsigned stackSize) {
  if (!IsRunning()) m_bServerRun = false;  // a running loop keeps what it started with
  return CThreadClass::Start(stackSize);
}

int RTPRecvThread::Thread() {
  if (m_nConnectType.load() == 1 && !m_bServerRun.load()) {
    RECV_LOG("RTPRecvThread::Thread", "RTPRecvThread::Thread() TcpConnectThread\n");
    CloseUdp();
    m_nBindPort = 0;
    return TcpConnectThread();
  }
  RECV_LOG("RTPRecvThread::Thread", "RTPRecvThread::Thread() UdpConnectThread\n");
  return UdpConnectThread();
}

void RTPRecvThread::SendHoleRequest(const zq::net::Endpoint& server, const uint8_t* vss, int sourceType) {
  if (server.ip == 0 || server.port == 0) return;  // nowhere to open a hole to
  zq::AutoLock g(m_socketLock);
  if (sourceType == 1) {
    UDP_OPENHOLE_REQ req{};
    req.tag = kStreamTag;
    req.port = static_cast<uint16_t>(m_nBindPort.load());
    req.nSvrInstHole = m_nSvrInstHole.load();
    m_udp.SendTo(&req, sizeof req, server);
  } else {
    m_udp.SendTo(vss, kVssCtrlMsgSize, server);
  }
}

int RTPRecvThread::UdpConnectThread() {
  m_bSortEnabled = 0;
  m_nVideoPackets = 0;
  const int videoPort = m_nVideoPort.load();
  if (BindPort(videoPort) != videoPort || videoPort == 0) {
    RECV_LOG("RTPRecvThread::UdpConnectThread", "RTPRecvThread::UdpConnectThread() bind socket port=%d return error!\n",
             videoPort);
    if (m_pOwner) m_pOwner->PostPlayerEvent(8, "Bind Port Error!");
    Kill(0);
    return -1;
  }
  const zq::net::Endpoint server{m_serverAddr.load(), static_cast<uint16_t>(m_nServerPort.load())};
  RECV_LOG("RTPRecvThread::UdpConnectThread", "RTPRecvThread::UdpConnectThread openhole ip=%lu,port=%d\n",
           static_cast<unsigned long>(server.ip), server.port);
  StartSorting();
  const uint32_t group = m_mcastAddr.load();
  const bool multicast = IsMulticast(group);
  {
    zq::AutoLock g(m_socketLock);
    m_udp.SetReceiveBuffer(kSocketBuffer);
    if (multicast) {
      if (!m_udp.JoinMulticast(group, 0) && !m_udp.JoinMulticast(group, InterfaceToward(server.ip)))
        RECV_LOG("RTPRecvThread::UdpConnectThread", "AddMcastGroup IP_ADD_MEMBERSHIP ERROR! CODE IS : %d\n", errno);
      RECV_LOG("RTPRecvThread::UdpConnectThread",
               "RTPRecvThread::UdpConnectThread use multicast type,Mcast ip=%x,recv port=%d,server port=%d,locip=%x\n",
               group, videoPort, server.port, 0);
    } else {
      RECV_LOG("RTPRecvThread::UdpConnectThread",
               "RTPRecvThread::UdpConnectThread not multicast type,recv port=%d,server port=%d\n", videoPort,
               server.port);
    }
  }
  ResetBuffer();
  uint8_t vss[kVssCtrlMsgSize] = {};
  PutU32(vss, 0x514F5841);  // "AXOQ"
  PutU16(vss + 4, 514);
  PutU16(vss + 6, kVssCtrlMsgSize);
  PutU32(vss + 8, 1);
  PutU32(vss + 12, RTSP_MSG_OPENHOLE);
  PutU32(vss + 24, 10240);
  PutU32(vss + 28, m_nSvrInstHole.load());
  const int sourceType = m_pOwner ? m_pOwner->GetSourceType() : 1;
  SendHoleRequest(server, vss, sourceType);
  RECV_LOG("RTPRecvThread::UdpConnectThread", "RTPRecvThread::UdpConnectThread() Enter Thread!\n");
  m_lastDataTick = zq::GetTickCount();
  m_lastVideoTick = m_lastDataTick;
  m_bSortEnabled = 1;
  m_packetQueued.Set();

  // Datagrams are read in batches, one system call for what has queued up.
  std::vector<uint8_t> store(size_t{kRecvBatch} * kMaxPackSize);
  zq::net::Socket::Datagram batch[kRecvBatch];
  for (int i = 0; i < kRecvBatch; ++i) batch[i] = {&store[size_t(i) * kMaxPackSize], kMaxPackSize, 0, {}};
  bool holeSent = false;
  uint32_t lastHole = 0;
  int badCount = 0;
  uint32_t lastBadReport = zq::GetTickCount();
  auto countBad = [&](int n) {
    ++badCount;
    const uint32_t t = zq::GetTickCount();
    if (t - lastBadReport > 2000 || badCount > 200) {
      RECV_LOG("RTPRecvThread::UdpConnectThread",
               "RTPRecvThread::UdpConnectThread() Recv data,but it's len=%d,Error=%d,count=%d in %lu ms\n", n,
               n < 0 ? errno : 0, badCount, static_cast<unsigned long>(t - lastBadReport));
      badCount = 0;
      lastBadReport = t;
    }
  };
  StreamSource source;
  int turnedAway = 0;
  uint32_t lastTurnedAway = 0, lastTurnedAwayReport = zq::GetTickCount();
  // What was turned away is logged, at most every 2 s.
  auto turnAway = [&](uint32_t from) {
    ++turnedAway;
    lastTurnedAway = from;
    const uint32_t t = zq::GetTickCount();
    if (turnedAway == 1 || t - lastTurnedAwayReport > 2000) {
      RECV_LOG("RTPRecvThread::UdpConnectThread",
               "RTPRecvThread::UdpConnectThread() %d packets turned away in %lu ms, the last from %s; the stream "
               "comes from %s\n",
               turnedAway, static_cast<unsigned long>(t - lastTurnedAwayReport),
               zq::net::IpToString(lastTurnedAway).c_str(),
               source.ip() ? zq::net::IpToString(source.ip()).c_str() : "nobody yet");
      turnedAway = 0;
      lastTurnedAwayReport = t;
    }
  };
  bool drained = true;  // the last read left nothing queued
  while (IsRunning()) {
    const uint32_t now = zq::GetTickCount();
    if (!holeSent || now - lastHole >= kHoleIntervalMs) {
      SendHoleRequest(server, vss, sourceType);
      source.Open();
      lastHole = now;
      holeSent = true;
    } else {
      CheckTimeOuts(now);
    }
    int got;
    {
      // The wait itself is outside the lock: only the read needs the socket steady.
      // While datagrams keep coming they are read without a wait in between.
      if (drained && !m_udp.WaitReadable(400)) continue;
      zq::AutoLock g(m_socketLock);
      got = m_udp.RecvMany(batch, kRecvBatch);
    }
    drained = got < kRecvBatch;
    if (got < 0) {
      countBad(-1);
      if (m_pOwner) m_pOwner->PostPlayerEvent(19, "RTPRecvThread Recv data len =-1");
      for (int i = 0; i < 50 && IsRunning(); ++i) zq::Sleep(20);
      continue;
    }
    for (int i = 0; i < got; ++i) {
      const int n = batch[i].len;
      // Counted, but without the second's pause a receive error takes: anyone
      // can send a short datagram to the port, and each would stall the stream.
      if (n <= 16) {
        countBad(n);
        continue;
      }
      if (!multicast && server.ip != 0 && !source.Take(batch[i].from.ip, CheckPacket(batch[i].data, n) == 0)) {
        turnAway(batch[i].from.ip);
        continue;
      }
      m_lastDataTick = zq::GetTickCount();
      m_lastRecvTick = m_lastDataTick;
      // Where the sorter would be woken, this thread sorts instead.
      bool due = false;
      RoutePacket(batch[i].data, n, &due);
      if (due && !SortPass(nullptr)) m_packetQueued.Set();
    }
  }
  m_lastRecvTick = 0;
  m_bSortEnabled = 0;
  CloseUdp();  // closing the socket leaves the group
  m_nBindPort = -1;
  RECV_LOG("RTPRecvThread::UdpConnectThread", "RTPRecvThread::UdpConnectThread() Exit Thread!\n");
  return 0;
}

int RTPRecvThread::TcpConnectThread() {
  m_bSortEnabled = 0;
  m_nVideoPackets = 0;
  // Every failed connection (not made, refused, timed out, or ended before a
  // frame came) waits before the next, so that a server that cannot serve the
  // stream is not asked again and again; never longer than the retry time, so
  // that a server that comes back plays again within it.
  zq::RetryBackoff backoff(kRetryMs);
  bool delivered = false;  // the current connection delivered a frame
  CTcpFrameAssembler assembler([this, &delivered](const uint8_t* frame, int len) {
    delivered = true;
    m_lastVideoTick = zq::GetTickCount();
    OnFrame(frame, len);
  });
  ResetBuffer();
  StartSorting();
  RECV_LOG("RTPRecvThread::TcpConnectThread", "RTPRecvThread::TcpConnectThread() Enter Thread!\n");
  TcpMsgHead head{kStreamTag, m_nSvrInstHole.load(), 0, 0, 0};
  const zq::net::Endpoint server{m_serverAddr.load(), static_cast<uint16_t>(m_nServerPort.load())};
  zq::net::Socket tcp;
  uint32_t retryAt = 0;
  bool retryWait = false;
  auto waitBeforeRetry = [&] {
    retryAt = zq::GetTickCount() + backoff.NextWaitMs();
    retryWait = true;
  };
  // Connections that delivered frames but ended soon wait on a schedule of
  // their own: from a second, growing while they keep ending soon.
  zq::RetryBackoff dropped(zq::RetryBackoff::kDroppedMs);
  uint32_t connectedAt = 0;
  // A connection ends: one that delivered frames for long is followed at once,
  // one that delivered them only briefly after at least a second, any other
  // after the wait; counted from before the close.
  auto closeConnection = [&] {
    if (delivered) {
      backoff.Reset();
      const uint32_t wait = dropped.WaitAfterConnectionMs(zq::GetTickCount() - connectedAt);
      retryAt = zq::GetTickCount() + wait;
      retryWait = wait > 0;
    } else {
      waitBeforeRetry();
    }
    tcp.Close();
  };
  m_lastDataTick = zq::GetTickCount();
  m_lastVideoTick = m_lastDataTick;
  m_bSortEnabled = 1;
  m_packetQueued.Set();
  while (IsRunning()) {
    uint32_t now = zq::GetTickCount();
    // The page hears of the silence every 10 s, whatever the connection attempts do.
    CheckTimeOuts(now);
    if (retryWait && static_cast<int32_t>(retryAt - now) > 0) {
      zq::Sleep(kStopCheckMs);
      continue;
    }
    retryWait = false;
    if (!tcp.valid()) {
      assembler.Clear();
      RECV_LOG("RTPRecvThread::TcpConnectThread", "RTPRecvThread::TcpConnectThread() creating connection..\n");
      tcp = zq::net::Socket::Tcp();
      delivered = false;
      if (!tcp.valid()) {
        waitBeforeRetry();
        RECV_LOG("RTPRecvThread::TcpConnectThread",
                 "RTPRecvThread::TcpConnectThread() create socket return INVALID_SOCKET,error code=%d,it will retry 5 "
                 "seconds later\n",
                 errno);
        continue;
      }
      tcp.SetReceiveBuffer(kSocketBuffer);
      // However short the time-out, a try lasts 100 ms; a stop ends it at once.
      if (!tcp.Connect(
              server, std::max<uint32_t>(static_cast<uint32_t>(m_nTimeOut.load()), 100),
              [this] {
                CheckTimeOuts(zq::GetTickCount());
                return IsRunning();
              },
              kStopCheckMs)) {
        // One that took its whole time-out waits as a refused one does: the
        // time-out may be as short as 100 ms.
        if (StillConnecting(tcp)) {
          RECV_LOG("RTPRecvThread::TcpConnectThread", "RTPRecvThread::TcpConnectThread() can not send buffer,code=%d\n",
                   errno);
        } else {
          RECV_LOG("RTPRecvThread::TcpConnectThread",
                   "RTPRecvThread::TcpConnectThread() socket connect server error,code=%d\n", errno);
        }
        closeConnection();
        continue;
      }
      RECV_LOG("RTPRecvThread::TcpConnectThread", "send TcpMsgHead nSvrInst=%d\n", head.nSvrInst);
      if (!tcp.SendAll(&head, sizeof head, 5000)) {
        RECV_LOG("RTPRecvThread::TcpConnectThread",
                 "RTPRecvThread::TcpConnectThread() send return %d!=%d,error code=%d,it will retry 5 seconds later\n",
                 -1, 12, errno);
        closeConnection();
        continue;
      }
      m_lastDataTick = zq::GetTickCount();
      connectedAt = m_lastDataTick;
      RECV_LOG("RTPRecvThread::TcpConnectThread",
               "RTPRecvThread::TcpConnectThread() Connect %0X:%d and send TcpMsgHead ok,wait for read buffer..\n",
               server.ip, server.port);
      continue;
    }
    int room;
    uint8_t* at = assembler.WriteSpace(&room);
    const int n = tcp.Recv(at, room, 400);
    now = zq::GetTickCount();
    if (n == -1) {
      RECV_LOG("RTPRecvThread::TcpConnectThread",
               "RTPRecvThread::TcpConnectThread() socket recv return %d<0,error code=%d,close it and reconnect!\n", n,
               errno);
      closeConnection();
      continue;
    }
    if (n == 0) {  // closed by the server: reading on would only spin until the time-out
      RECV_LOG("RTPRecvThread::TcpConnectThread",
               "RTPRecvThread::TcpConnectThread() socket error,close it and reconnect,code=%d\n", 0);
      closeConnection();
      continue;
    }
    if (n <= 0) {
      if (now - m_lastDataTick > static_cast<uint32_t>(m_nTimeOut.load())) {
        RECV_LOG("RTPRecvThread::TcpConnectThread",
                 "RTPRecvThread::TcpConnectThread() Recv data,but  select return %d,Error=%d,count=%d in %lu ms\n", n,
                 0, 0, static_cast<unsigned long>(now - m_lastDataTick));
        closeConnection();
      } else {
        zq::Sleep(1);
      }
      continue;
    }
    m_lastDataTick = now;
    m_lastRecvTick = now;
    assembler.Commit(n);
  }
  m_bSortEnabled = 0;
  m_lastRecvTick = 0;
  if (tcp.valid()) tcp.ShutdownBoth();
  tcp.Close();
  m_nBindPort = -1;
  RECV_LOG("RTPRecvThread::TcpConnectThread", "RTPRecvThread::TcpConnectThread() Exit Thread!\n");
  return 0;
}

}  // namespace silvang
