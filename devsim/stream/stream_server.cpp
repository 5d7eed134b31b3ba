/*
 * Loops an encoded clip to network receivers from one thread. Each pass of Run collects new UDP
 * and TCP receivers and then sends every frame that has fallen due by the clock, video first and
 * audio up to the same time. SendFrame packetizes a frame once and hands the same packets to all
 * receivers; UDP clients go through SendUdp, where the faults apply. Receiver lists and clip
 * positions belong to the thread, while hole requests and fault settings are shared under the
 * owner's mutex.
 */
#include "devsim/stream/stream_server.h"

#include <chrono>
#include <cstring>
#include <random>
#include <thread>

#include "devsim/stream/stream_packetizer.h"
#include "platform/net.h"

namespace devsim {

namespace {
uint64_t NowMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

bool SameEndpoint(const zq::net::Endpoint& a, const zq::net::Endpoint& b) { return a.ip == b.ip && a.port == b.port; }
}  // namespace

// Everything that lasts for one run. A new Start builds a new one, so packet numbering, clip
// positions and the receiver lists begin afresh, while the clips and logged hole requests stay in
// the owner.
struct StreamPacketServer::Impl {
  StreamPacketServer* owner;
  zq::net::Socket udp;
  zq::net::Socket listener;
  std::vector<zq::net::Socket> tcp;
  std::vector<zq::net::Endpoint> udp_clients;
  zq::net::Endpoint mcast{};
  StreamPacketizer packetizer;
  std::mt19937 rng;
  std::vector<uint8_t> held;  // a packet held back for reordering
  zq::net::Endpoint held_to{};
  std::atomic<bool> stop{false};
  std::thread thread;
  size_t video_at = 0;
  size_t audio_at = 0;
  uint32_t timestamp = 0;

  void Run();
  void ReadRequests();
  void AcceptClients();
  void SendFrame(const uint8_t* data, size_t size, int media, bool key);
  void SendUdp(const std::vector<uint8_t>& packet, const zq::net::Endpoint& to);
};

StreamPacketServer::StreamPacketServer(StreamServerOptions options) : options_(std::move(options)) {}

StreamPacketServer::~StreamPacketServer() { Stop(); }

// Ends an earlier run first. The new state is built in a local object and moved to impl_ only when
// nothing can fail any more, so a failed Start leaves the server stopped.
bool StreamPacketServer::Start(const std::string& ip, uint16_t udp_port, uint16_t tcp_port) {
  Stop();
  if (!encoded_) {
    auto video = EncodeVideoClip(options_.video);
    if (!video) return false;
    video_ = std::move(*video);
    if (options_.audio != AudioCodecKind::kNone) {
      auto audio = EncodeAudioClip(options_.audio, 8000, 2000);
      if (!audio) return false;
      audio_ = std::move(*audio);
    }
    // Set only after both clips succeeded, so a failed encoding is tried again by the next Start
    // and a good one is reused.
    encoded_ = true;
  }
  auto addr = zq::net::ParseIp(ip);
  if (!addr) return false;
  auto impl = std::make_unique<Impl>();
  impl->owner = this;
  impl->udp = zq::net::Socket::Udp();
  impl->listener = zq::net::Socket::Tcp();
  impl->listener.SetReuseAddress(true);
  if (!impl->udp.Bind(*addr, udp_port) || !impl->listener.Bind(*addr, tcp_port) || !impl->listener.Listen()) return false;
  udp_port_ = impl->udp.LocalEndpoint()->port;
  tcp_port_ = impl->listener.LocalEndpoint()->port;
  if (!options_.multicast_group.empty()) {
    auto group = zq::net::ParseIp(options_.multicast_group);
    if (!group) return false;
    impl->mcast = {*group, options_.multicast_port};
    impl->udp.SetMulticastInterface(*addr);
  }
  {
    std::lock_guard<std::mutex> g(mutex_);
    // Seeded before the thread runs, so its first draw already follows the chosen seed.
    impl->rng.seed(faults_.seed);
  }
  impl->timestamp = options_.first_timestamp;
  impl_ = std::move(impl);
  impl_->thread = std::thread([this] { impl_->Run(); });
  return true;
}

// The thread works inside impl_, so it is joined before the object goes.
void StreamPacketServer::Stop() {
  if (!impl_) return;
  impl_->stop = true;
  if (impl_->thread.joinable()) impl_->thread.join();
  impl_.reset();
  tcp_clients_ = 0;
}

void StreamPacketServer::SetFaults(const StreamFaults& faults) {
  std::lock_guard<std::mutex> g(mutex_);
  faults_ = faults;
  if (impl_) impl_->rng.seed(faults.seed);
}

std::vector<HoleRequest> StreamPacketServer::hole_requests() const {
  std::lock_guard<std::mutex> g(mutex_);
  return holes_;
}

// Empties the UDP socket and returns once nothing is left. Datagrams of another size or opening
// are skipped without being logged.
void StreamPacketServer::Impl::ReadRequests() {
  uint8_t buf[600];
  zq::net::Endpoint from;
  for (;;) {
    const int n = udp.RecvFrom(buf, sizeof buf, &from, 0);
    if (n <= 0) return;
    HoleRequest r{NowMs(), 0, 0, false};
    if (n == 56 && std::memcmp(buf, "axoq", 4) == 0) {
      std::memcpy(&r.port, buf + 48, 2);
      std::memcpy(&r.instance, buf + 52, 4);
    } else if (n == 528 && std::memcmp(buf, "AXOQ", 4) == 0) {
      uint32_t type;
      std::memcpy(&type, buf + 12, 4);
      // The 528-byte form carries other messages too; only this type asks for the stream. It names
      // no port, so r.port stays 0.
      if (type != 0x1211) continue;
      std::memcpy(&r.instance, buf + 28, 4);
      r.vss = true;
    } else {
      continue;
    }
    {
      std::lock_guard<std::mutex> g(owner->mutex_);
      owner->holes_.push_back(r);
    }
    // Clients are known by the address the datagram came from, not by the port it names. A
    // repeated request is logged again but must not add a second entry, or that client would get
    // each packet twice.
    bool known = false;
    for (const auto& c : udp_clients) known = known || SameEndpoint(c, from);
    if (!known) udp_clients.push_back(from);
  }
}

void StreamPacketServer::Impl::AcceptClients() {
  for (;;) {
    zq::net::Socket s = listener.Accept(0);
    if (!s.valid()) break;
    uint8_t head[12];
    // The connection becomes a receiver only after its 12-byte head has arrived; otherwise the
    // socket is dropped at the end of this round. Waiting here holds up sending, and Run catches
    // up afterwards.
    if (s.RecvAll(head, sizeof head, 2000) && std::memcmp(head, "axoq", 4) == 0) {
      s.SetNoDelay(true);
      tcp.push_back(std::move(s));
      owner->tcp_clients_ = static_cast<int>(tcp.size());
    }
  }
}

// Applies loss, then duplication, then reordering. A fault set to 0 draws no random number, so
// switching one on shifts the draws of the others even with the same seed.
void StreamPacketServer::Impl::SendUdp(const std::vector<uint8_t>& packet, const zq::net::Endpoint& to) {
  StreamFaults f;
  {
    std::lock_guard<std::mutex> g(owner->mutex_);
    f = owner->faults_;
  }
  // Draws are 0 to 99, so a loss of 10 percent drops on 0 to 9.
  if (f.loss_percent && static_cast<int>(rng() % 100) < f.loss_percent) return;
  const bool dup = f.duplicate_percent && static_cast<int>(rng() % 100) < f.duplicate_percent;
  // At most one packet is held at a time. If A is held and B comes next, B goes out first and A
  // follows; a lost packet in between does not release it. The next packet may be for another
  // client, which is why held_to is stored.
  if (held.empty() && f.reorder_percent && static_cast<int>(rng() % 100) < f.reorder_percent) {
    held = packet;
    held_to = to;
    return;
  }
  udp.SendTo(packet.data(), packet.size(), to);
  if (dup) udp.SendTo(packet.data(), packet.size(), to);
  if (!held.empty()) {
    udp.SendTo(held.data(), held.size(), held_to);
    held.clear();
  }
}

void StreamPacketServer::Impl::SendFrame(const uint8_t* data, size_t size, int media, bool key) {
  const auto packets = packetizer.Packetize(data, size, media, key, timestamp);
  // Each receiver gets the frame's packets in a row, as from a camera of its own.
  for (const auto& c : udp_clients)
    for (const auto& p : packets) SendUdp(p, c);
  // Multicast and TCP bypass SendUdp, so the faults do not touch them.
  for (const auto& p : packets) {
    if (mcast.ip) udp.SendTo(p.data(), p.size(), mcast);
    if (tcp.empty()) continue;
    const auto msg = TcpMessage(p);
    for (size_t i = 0; i < tcp.size();) {
      if (tcp[i].SendAll(msg.data(), msg.size(), 2000)) {
        ++i;
      } else {
        // The following connection moves into position i, so i is not advanced.
        tcp.erase(tcp.begin() + static_cast<long>(i));
        owner->tcp_clients_ = static_cast<int>(tcp.size());
      }
    }
  }
}

void StreamPacketServer::Impl::Run() {
  const auto& video = owner->video_;
  const auto& audio = owner->audio_;
  const int fps = video.options.fps > 0 ? video.options.fps : 25;
  const uint64_t start = NowMs();
  uint64_t frames_done = 0;
  uint64_t audio_ms = 0;
  while (!stop) {
    ReadRequests();
    AcceptClients();
    const uint64_t elapsed = NowMs() - start;
    // Due times come from the frame count, not from adding up a rounded interval, so they do not
    // drift: at 30 fps frames fall at 0, 33, 66 and 100 ms. After a delay the loop sends all
    // overdue frames at once.
    while (frames_done * 1000 / fps <= elapsed && !stop) {
      timestamp = owner->options_.first_timestamp + static_cast<uint32_t>(frames_done * 1000 / fps);
      const auto& f = video.frames[video_at];
      video_at = (video_at + 1) % video.frames.size();
      SendFrame(f.data.data(), f.data.size(), 0, f.key);
      ++frames_done;
      owner->video_sent_ = static_cast<long>(frames_done);
      // Audio in 40 ms G.711 frames, interleaved by time.
      while (!audio.frames.empty() && audio_ms <= frames_done * 1000 / fps) {
        // frames_done already counts the video frame just sent, so audio runs up to the next one's
        // time: at 25 fps the first video frame is followed by audio for 0 and 40 ms.
        timestamp = owner->options_.first_timestamp + static_cast<uint32_t>(audio_ms);
        const auto& a = audio.frames[audio_at];
        audio_at = (audio_at + 1) % audio.frames.size();
        // Marked as key, so each audio packet carries its own time stamp as key time stamp too.
        SendFrame(a.data(), a.size(), 1, true);
        audio_ms += 40;
      }
    }
    // Paces the loop, yet returns early when a datagram arrives.
    udp.WaitReadable(2);
  }
}

}  // namespace devsim
