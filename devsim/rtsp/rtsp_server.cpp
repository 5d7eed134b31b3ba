/*
 * Serves the simulator's clips over RTSP, with the media sent as UDP, multicast or interleaved in
 * the TCP connection. Start prepares the clips, binds the sockets and launches one thread, whose
 * Run loop polls the sockets, lets Read parse requests for Handle, and calls Pump to send whatever
 * the clock says is due. Connections and tracks belong to that thread while it runs, which is why
 * they have no lock; Stop ends it before it frees them. The fault, the held half and the counters
 * are atomics because other threads reach them. Encoded clips are cached for the whole process, so
 * many servers can share them.
 */
#include "devsim/rtsp/rtsp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "devsim/rtsp/rtp_packetizer.h"
#include "devsim/rtsp/sdp_writer.h"
#include "platform/clock.h"
#include "platform/thread.h"

namespace devsim {
namespace {

// Unparsed input a connection may pile up before it is closed.
constexpr size_t kMaxRequestBytes = 64 * 1024;
// Limit of a connection's output queue for interleaved media; RTP packets that would exceed it are
// dropped.
constexpr size_t kMaxQueuedBytes = 8 * 1024 * 1024;
// Least time between two sender reports of one track.
constexpr uint64_t kSenderReportMs = 1000;

// Owns a descriptor, -1 meaning none. Move assignment swaps, so the old descriptor is closed when
// the source is destroyed; with "x = Socket()" that is at the end of the statement.
struct Socket {
  int fd = -1;
  Socket() = default;
  explicit Socket(int f) : fd(f) {}
  Socket(Socket&& o) noexcept : fd(o.fd) { o.fd = -1; }
  Socket& operator=(Socket&& o) noexcept {
    std::swap(fd, o.fd);
    return *this;
  }
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
};

// ip is already in network byte order, port is in host order.
sockaddr_in Addr(uint32_t ip, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = ip;
  a.sin_port = htons(port);
  return a;
}

// A TCP socket bound to ip:port (0: any free port), not yet listening; -1 on failure.
Socket BindTcp(uint32_t ip, uint16_t port) {
  Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  int on = 1;
  sockaddr_in sa = Addr(ip, port);
  // SO_REUSEADDR allows the bind while old connections on the port are still in TIME_WAIT. On
  // failure the descriptor is closed as s goes out of scope.
  if (s.fd < 0 || ::setsockopt(s.fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0 ||
      ::bind(s.fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0)
    return Socket();
  return s;
}

uint32_t Random32() {
  uint32_t v = 0;
  RAND_bytes(reinterpret_cast<unsigned char*>(&v), sizeof(v));
  return v;
}

// Sixteen hex digits, and one place for the terminating null.
std::string NewNonce() {
  char nonce[17];
  snprintf(nonce, sizeof(nonce), "%08x%08x", Random32(), Random32());
  return nonce;
}

std::string Md5(const std::string& text) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(text.data(), text.size(), d, &n, EVP_md5(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  // Lower-case hex, because Digest hashes take this text as input and the results are compared as
  // text.
  for (unsigned i = 0; i < n; ++i) {
    out += hex[d[i] >> 4];
    out += hex[d[i] & 15];
  }
  return out;
}

std::string Lower(std::string s) {
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes above 127 are where char is signed.
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

// Value of key="v" or key=v inside an Authorization header.
std::string AuthParam(const std::string& h, const std::string& key) {
  size_t pos = 0;
  while ((pos = h.find(key + "=", pos)) != std::string::npos) {
    // The name must stand at the start of a parameter. Looking for nonce also finds the tail of
    // cnonce="x", where the character before it is a 'c', so the search goes on.
    if (pos == 0 || h[pos - 1] == ' ' || h[pos - 1] == ',') {
      size_t v = pos + key.size() + 1;
      if (v < h.size() && h[v] == '"') return h.substr(v + 1, h.find('"', v + 1) - v - 1);
      return h.substr(v, h.find_first_of(", ", v) - v);
    }
    pos += key.size();
  }
  return {};
}

// Read stores header names in lower case, so Header must be asked with a lower-case name. A
// missing header and an empty one both give "".
struct Request {
  std::string method, url, path;
  int cseq = 0;
  std::map<std::string, std::string> headers;
  std::string Header(const std::string& n) const {
    auto it = headers.find(n);
    return it == headers.end() ? std::string() : it->second;
  }
};

// kMain and kSub also index the arrays of clips, packets and multicast senders. kAudioOnly has no
// place in them and must be sorted out before such an access.
enum StreamId { kMain = 0, kSub = 1, kAudioOnly = 2 };

// Which stream a path names, and whether it is a multicast path; false when unknown.
bool StreamOfPath(const std::string& path, StreamId* id, bool* multicast) {
  // Only the first segment names the stream: "/video1/trackID=1" gives "/video1".
  std::string first = path.substr(0, path.find('/', 1));
  if (first.rfind("/trackID=", 0) == 0) first = "/";  // a track of the stream without path
  *multicast = false;
  if (first == "/mpeg4" || first == "/video1" || first == "/" || first.empty()) {
    *id = kMain;
  } else if (first == "/mpeg4cif" || first == "/video2") {
    *id = kSub;
  } else if (first == "/mcast1" || first == "/mcast2") {
    *id = first == "/mcast1" ? kMain : kSub;
    *multicast = true;
  } else if (first == "/audio") {
    *id = kAudioOnly;
  } else {
    return false;
  }
  return true;
}

}  // namespace

// State of one RTP stream to one destination, either a connection's own or a shared multicast
// sender. next counts the frames sent and drives the RTP time without wrapping at the clip's end,
// while frame loops inside the clip. Sequence number, time base and SSRC start at random values,
// as RTP asks.
struct SendTrack {
  bool active = false;
  bool interleaved = false;
  int channel = 0;
  uint32_t dest_ip = 0;
  uint16_t dest_port = 0, dest_rtcp = 0;
  uint32_t ssrc = Random32();
  uint16_t seq = static_cast<uint16_t>(Random32());
  uint32_t ts_base = Random32();
  uint64_t next = 0;  // index of the next frame
  size_t frame = 0;   // of the clip, sent next
  // Totals for the sender reports; octets counts payload bytes without the RTP headers.
  uint32_t packets = 0, octets = 0;
  uint64_t last_sr_ms = 0;
};

// in holds received bytes until a request is whole, out the bytes the socket has not taken yet.
// closed is only a mark: Run removes the connection at the end of its pass, so references to it
// stay valid until then.
struct Conn {
  Socket sock;
  uint32_t peer_ip = 0;
  std::string in, out;
  std::string session;
  StreamId stream = kMain;
  bool multicast = false;
  SendTrack tracks[2];  // video, audio
  bool playing = false;
  uint64_t play_ms = 0;
  std::string nonce;
  bool closed = false;
  // SETUP answers made so far, by which kLateFirstSetup finds the first.
  int setups = 0;
  std::string late_answer;  // held back until late_due_ms
  uint64_t late_due_ms = 0;
};

struct RtspServer::Impl {
  RtspServerOptions opt;
  std::shared_ptr<const VideoClip> clips[2];
  std::shared_ptr<const AudioClip> audio;
  PacketizedClip video_packets[2];
  PacketizedClip audio_packets;
  std::string ip_text;
  uint32_t ip = 0;
  Socket listener, rtp_sock, rtcp_sock;
  uint16_t port = 0, rtp_port = 0;
  std::vector<std::unique_ptr<Conn>> conns;
  // Multicast senders (main, sub): shared by every multicast session of the stream.
  SendTrack mcast[2][2];
  uint64_t mcast_play_ms[2] = {0, 0};
  zq::WorkerThread thread;
  std::atomic<RtspFault> fault{RtspFault::kNone};
  // -1 plays the whole main clip; 0 or 1 repeats its first or second half, see FrameAfter.
  std::atomic<int> held_half{-1};
  std::atomic<int> playing{0}, describes{0}, reports{0}, connections{0};
  // Counts packets of all tracks and clients together while kDropPackets is set.
  uint64_t rtp_counter = 0;
  std::string realm = "Zq Device";

  bool EncodeClips();
  void Run(const zq::StopToken& stop);
  void Accept();
  void Read(Conn& c);
  void Flush(Conn& c);
  void Handle(Conn& c, const Request& r);
  bool Authorised(Conn& c, const Request& r);
  void Answer(Conn& c, const Request& r, int code, const char* reason, const std::string& headers,
              const std::string& body = {});
  void Setup(Conn& c, const Request& r);
  void Pump(uint64_t now);
  void SendDue(Conn* c, SendTrack* tracks, StreamId stream, uint64_t play_ms, uint64_t now);
  void SendPacket(Conn* c, SendTrack& t, const RtpPayload& pl, uint32_t ts, int pt);
  void SendRtcp(Conn* c, SendTrack& t, uint32_t ts, bool bye);
  void SendDatagram(SendTrack& t, bool rtcp, const uint8_t* head, size_t head_len, const uint8_t* body, size_t len);
  uint32_t GroupIp(StreamId s) const;
  size_t FrameAfter(StreamId stream, size_t frame, size_t count) const;
  // Used as a divisor in the timing, so a missing or negative rate falls back to 25.
  int VideoFps() const { return opt.fps > 0 ? opt.fps : 25; }
};

namespace {
// Guards both maps. It is held while a clip is encoded, so a second server that wants the same
// clip waits for it and does not encode it again.
std::mutex g_cache_mutex;
std::map<std::string, std::shared_ptr<const VideoClip>> g_video_cache;
std::map<std::string, std::shared_ptr<const AudioClip>> g_audio_cache;

std::shared_ptr<const VideoClip> CachedVideo(const VideoClipOptions& o) {
  // The key must name every field of VideoClipOptions, or clips with different settings would be
  // taken for each other. The defaults give "0/640x360/25/50/25/1/0".
  std::string key = std::to_string(static_cast<int>(o.codec)) + "/" + std::to_string(o.width) + "x" +
                    std::to_string(o.height) + "/" + std::to_string(o.fps) + "/" + std::to_string(o.frames) + "/" +
                    std::to_string(o.gop) + "/" + std::to_string(o.slices) + "/" +
                    std::to_string(o.headers_out_of_band);
  std::lock_guard<std::mutex> g(g_cache_mutex);
  auto& slot = g_video_cache[key];
  if (!slot) {
    auto clip = EncodeVideoClip(o);
    // After a failure the slot stays null, so the next call tries again.
    if (clip) slot = std::make_shared<const VideoClip>(std::move(*clip));
  }
  return slot;
}

std::shared_ptr<const AudioClip> CachedAudio(AudioCodecKind kind, int rate) {
  std::string key = std::to_string(static_cast<int>(kind)) + "/" + std::to_string(rate);
  std::lock_guard<std::mutex> g(g_cache_mutex);
  auto& slot = g_audio_cache[key];
  if (!slot) {
    auto clip = EncodeAudioClip(kind, rate, 2000);
    if (clip) slot = std::make_shared<const AudioClip>(std::move(*clip));
  }
  return slot;
}
// clip with its second half replaced by the first pictures of the same clip at
// width x height, which begin with a key frame and its parameter sets.
std::shared_ptr<const VideoClip> ResizedHalfway(const VideoClip& clip, int width, int height) {
  VideoClipOptions o = clip.options;
  o.width = width;
  o.height = height;
  std::shared_ptr<const VideoClip> later = CachedVideo(o);
  if (!later) return nullptr;
  // A copy is changed because the cached clip is shared and const.
  auto mixed = std::make_shared<VideoClip>(clip);
  const size_t half = mixed->frames.size() / 2;
  mixed->frames.resize(half);
  // With 50 frames in both clips, pictures 0 to 24 of the new size follow pictures 0 to 24 of the
  // old one. With an odd count the second part is one longer, and the total stays the same.
  mixed->frames.insert(mixed->frames.end(), later->frames.begin(),
                       later->frames.end() - static_cast<std::ptrdiff_t>(half));
  return mixed;
}
}  // namespace

bool RtspServer::Impl::EncodeClips() {
  if (clips[0]) return true;
  for (int s = 0; s < 2; ++s) {
    VideoClipOptions o;
    o.codec = s == 0 ? opt.main_codec : opt.sub_codec;
    o.width = s == 0 ? opt.main_width : opt.sub_width;
    o.height = s == 0 ? opt.main_height : opt.sub_height;
    o.fps = VideoFps();
    o.frames = opt.clip_frames;
    o.gop = opt.gop;
    o.slices = opt.slices;
    o.headers_out_of_band = opt.headers_out_of_band;
    clips[s] = CachedVideo(o);
    if (clips[s] && s == 0 && opt.main_later_width > 0)
      clips[s] = ResizedHalfway(*clips[s], opt.main_later_width, opt.main_later_height);
    if (!clips[s]) return false;
    video_packets[s] = PacketizeVideo(*clips[s]);
  }
  if (!opt.audio_frames.empty() && (opt.audio == AudioCodecKind::kPcma || opt.audio == AudioCodecKind::kPcmu)) {
    auto given = std::make_shared<AudioClip>();
    given->codec = opt.audio;
    // G.711 has one byte per sample, so the first frame's size is its sample count. It is used to
    // time all the frames, which should therefore be equally long.
    given->samples_per_frame = static_cast<int>(opt.audio_frames.front().size());
    given->frames = opt.audio_frames;
    audio = given;
  } else {
    audio = CachedAudio(opt.audio, opt.aac_sample_rate);
  }
  if (!audio) return false;
  audio_packets = PacketizeAudio(*audio);
  return true;
}

RtspServer::RtspServer(RtspServerOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->opt = std::move(options);
  // The single user becomes one more account. If no account is left at all, Authorised lets
  // everyone in.
  if (!impl_->opt.user.empty()) impl_->opt.accounts.emplace_back(impl_->opt.user, impl_->opt.password);
}
RtspServer::~RtspServer() { Stop(); }

bool RtspServer::Start(const std::string& ip, uint16_t port) {
  Impl& d = *impl_;
  // Refused while running, since what follows replaces sockets the loop is using.
  if (d.thread.IsRunning() || !d.EncodeClips()) return false;
  in_addr a{};
  if (inet_pton(AF_INET, ip.c_str(), &a) != 1) return false;
  // The port kept by the last Stop serves a start on the same address again.
  Socket l;
  // Takes over the socket Stop left bound. d.port is the real number, so a start with port 0 does
  // not match and gets a fresh port.
  if (port != 0 && a.s_addr == d.ip && port == d.port) l = std::move(d.listener);
  // Closes a kept socket that was not taken over, for instance after a change of address.
  d.listener = Socket();
  d.ip = a.s_addr;
  d.ip_text = ip;
  if (l.fd < 0) l = BindTcp(d.ip, port);
  if (l.fd < 0 || ::listen(l.fd, 128) != 0) return false;
  // With port 0 the system picked the number, so it is read back for port() and for a later
  // restart.
  sockaddr_in sa{};
  socklen_t len = sizeof(sa);
  ::getsockname(l.fd, reinterpret_cast<sockaddr*>(&sa), &len);
  d.port = ntohs(sa.sin_port);
  // The RTP/RTCP pair all unicast UDP sessions send from.
  for (int attempt = 0; attempt < 100 && d.rtcp_sock.fd < 0; ++attempt) {
    // RTP takes an even port and RTCP the next one: pairs from 30000/30001 to 49998/49999. Both
    // binds must succeed; otherwise both sockets are closed at the end of the pass and another
    // pair is tried.
    uint16_t p = static_cast<uint16_t>(30000 + 2 * (Random32() % 10000));
    Socket r(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    Socket c(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    sockaddr_in ra = Addr(d.ip, p), ca = Addr(d.ip, static_cast<uint16_t>(p + 1));
    if (::bind(r.fd, reinterpret_cast<sockaddr*>(&ra), sizeof(ra)) == 0 &&
        ::bind(c.fd, reinterpret_cast<sockaddr*>(&ca), sizeof(ca)) == 0) {
      d.rtp_sock = std::move(r);
      d.rtcp_sock = std::move(c);
      d.rtp_port = p;
    }
  }
  if (d.rtcp_sock.fd < 0) return false;
  // A TTL of 1 keeps multicast on the local network, loop lets receivers on this machine hear it,
  // and the interface option sends it out from the served address.
  unsigned char loop = 1, ttl = 1;
  in_addr iface{};
  iface.s_addr = d.ip;
  for (int fd : {d.rtp_sock.fd, d.rtcp_sock.fd}) {
    ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof(loop));
    ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof(ttl));
    ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &iface, sizeof(iface));
  }
  d.listener = std::move(l);
  // The thread comes last, as it uses all the sockets from its first pass.
  return d.thread.Start("rtsp-server", [this](const zq::StopToken& stop) { impl_->Run(stop); });
}

void RtspServer::Stop() {
  Impl& d = *impl_;
  // The loop looks at the stop every few ms; what it uses is freed only after it ended.
  d.thread.Stop(0xFFFFFFFFu);
  d.conns.clear();
  // The port stays bound but not listening, so connections are refused as by a
  // stopped server and no other program takes the port before a restart (a
  // device's reboot).
  bool listened = d.listener.fd >= 0;
  // The listening socket must be closed first: even with SO_REUSEADDR, Linux refuses a bind to a
  // port on which another socket still listens.
  d.listener = Socket();
  if (listened) d.listener = BindTcp(d.ip, d.port);
  d.rtp_sock = Socket();
  d.rtcp_sock = Socket();
  d.playing = 0;
  for (auto& m : d.mcast)
    for (auto& t : m) t.active = false;
}

uint16_t RtspServer::port() const { return impl_->port; }
// Takes effect with the next request or sending pass, without a restart.
void RtspServer::SetFault(RtspFault fault) { impl_->fault = fault; }
void RtspServer::HoldMainHalf(int half) { impl_->held_half = half; }
// The clips exist only once Start has prepared them, so these references must not be asked for
// earlier.
const VideoClip& RtspServer::main_clip() const { return *impl_->clips[0]; }
const VideoClip& RtspServer::sub_clip() const { return *impl_->clips[1]; }
const AudioClip& RtspServer::audio_clip() const { return *impl_->audio; }
int RtspServer::playing_sessions() const { return impl_->playing; }
int RtspServer::connections() const { return impl_->connections; }
int RtspServer::describe_requests() const { return impl_->describes; }
int RtspServer::receiver_reports() const { return impl_->reports; }

void RtspServer::Impl::Run(const zq::StopToken& stop) {
  std::vector<pollfd> fds;
  std::vector<uint8_t> scratch(2048);
  while (!stop.StopRequested()) {
    fds.clear();
    // The first two entries are fixed, so connection i is found at fds[i + 2].
    fds.push_back({listener.fd, POLLIN, 0});
    fds.push_back({rtcp_sock.fd, POLLIN, 0});
    // POLLOUT is asked for only while output is queued; an idle socket is writable nearly all the
    // time and would keep poll from waiting.
    for (auto& c : conns) fds.push_back({c->sock.fd, static_cast<short>(POLLIN | (c->out.empty() ? 0 : POLLOUT)), 0});
    ::poll(fds.data(), fds.size(), 5);
    if (fds[0].revents & POLLIN) Accept();
    if (fds[1].revents & POLLIN) {
      // Empties the socket of what UDP clients sent. The second byte of an RTCP packet is its
      // type, and 201 is a receiver report.
      while (::recv(rtcp_sock.fd, scratch.data(), scratch.size(), MSG_DONTWAIT) > 0)
        if (scratch[1] == 201) ++reports;
    }
    // Connections accepted in this pass have no entry in fds yet; the second condition stops
    // before them.
    for (size_t i = 0; i < conns.size() && i + 2 < fds.size(); ++i) {
      // Hang-ups and errors go to Read as well, where recv reports them and the connection is
      // marked closed.
      if (fds[i + 2].revents & (POLLIN | POLLHUP | POLLERR)) Read(*conns[i]);
      if (fds[i + 2].revents & POLLOUT) Flush(*conns[i]);
    }
    // Runs on every pass, and poll waits 5 ms at most, so media leave within a few ms of their
    // time.
    Pump(zq::GetTickCount64());
    size_t before = conns.size();
    std::erase_if(conns, [](const std::unique_ptr<Conn>& c) { return c->closed; });
    // A connection may vanish in the middle of playing, so the count is made afresh from those
    // that remain.
    if (conns.size() != before) {
      int n = 0;
      for (auto& c : conns) n += c->playing;
      playing = n;
    }
  }
}

void RtspServer::Impl::Accept() {
  // Takes all waiting clients, until accept4 reports that there are none left.
  for (;;) {
    sockaddr_in a{};
    socklen_t len = sizeof(a);
    int fd = ::accept4(listener.fd, reinterpret_cast<sockaddr*>(&a), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    // Without this, small answers and media packets could be held back to be merged with later
    // data.
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    auto c = std::make_unique<Conn>();
    c->sock = Socket(fd);
    c->peer_ip = a.sin_addr.s_addr;
    // Each connection has its own nonce, so a Digest answer made for another connection is not
    // accepted.
    c->nonce = NewNonce();
    conns.push_back(std::move(c));
    ++connections;
    // Runs on the server's thread, so a slow callback delays the media of all clients.
    if (opt.on_count) opt.on_count();
  }
}

// First reads what has arrived, then takes complete requests and interleaved packets off the front
// of c.in. An incomplete one stays there for the next call.
void RtspServer::Impl::Read(Conn& c) {
  char buf[8192];
  for (;;) {
    ssize_t n = ::recv(c.sock.fd, buf, sizeof(buf), MSG_DONTWAIT);
    // Zero bytes mean that the client closed its side; EAGAIN only means that nothing more is
    // waiting.
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
      c.closed = true;
      return;
    }
    if (n < 0) break;
    c.in.append(buf, static_cast<size_t>(n));
    if (c.in.size() > kMaxRequestBytes) {
      c.closed = true;
      return;
    }
  }
  for (;;) {
    if (!c.in.empty() && c.in[0] == '$') {  // interleaved RTCP from the client
      if (c.in.size() < 4) return;
      // After '$' come the channel and a big-endian length: 24 01 00 20 announces 32 bytes, so 36
      // are removed. The RTCP type is then at index 5.
      size_t len = static_cast<uint8_t>(c.in[2]) << 8 | static_cast<uint8_t>(c.in[3]);
      if (c.in.size() < 4 + len) return;
      if (len > 1 && static_cast<uint8_t>(c.in[5]) == 201) ++reports;
      c.in.erase(0, 4 + len);
      continue;
    }
    size_t end = c.in.find("\r\n\r\n");
    if (end == std::string::npos) return;
    std::string head = c.in.substr(0, end);
    Request r;
    size_t eol = head.find("\r\n");
    std::string line = head.substr(0, eol);
    size_t s1 = line.find(' '), s2 = line.rfind(' ');
    // The method ends at the first space and the version starts after the last one. With fewer
    // than two spaces there is no URL, and the connection is closed because the input can no
    // longer be trusted to line up.
    if (s1 == std::string::npos || s2 <= s1) {
      c.closed = true;
      return;
    }
    r.method = line.substr(0, s1);
    r.url = line.substr(s1 + 1, s2 - s1 - 1);
    size_t host = r.url.find("://");
    size_t slash = host == std::string::npos ? std::string::npos : r.url.find('/', host + 3);
    r.path = slash == std::string::npos ? "/" : r.url.substr(slash);
    size_t pos = eol == std::string::npos ? head.size() : eol + 2;
    while (pos < head.size()) {
      size_t e = head.find("\r\n", pos);
      if (e == std::string::npos) e = head.size();
      std::string h = head.substr(pos, e - pos);
      size_t colon = h.find(':');
      if (colon != std::string::npos) {
        size_t v = h.find_first_not_of(' ', colon + 1);
        // Of several headers with the same name the last one wins.
        r.headers[Lower(h.substr(0, colon))] = v == std::string::npos ? "" : h.substr(v);
      }
      pos = e + 2;
    }
    r.cseq = atoi(r.Header("cseq").c_str());
    // A negative length counts as none. The body is not used, but it must have arrived whole so
    // that it can be skipped and the next request found.
    size_t body = static_cast<size_t>(std::max(0, atoi(r.Header("content-length").c_str())));
    if (c.in.size() < end + 4 + body) return;
    c.in.erase(0, end + 4 + body);
    Handle(c, r);
  }
}

void RtspServer::Impl::Flush(Conn& c) {
  while (!c.out.empty()) {
    // MSG_NOSIGNAL keeps a vanished client from raising SIGPIPE, which would end the process. What
    // the kernel does not take stays in out until poll reports the socket writable.
    ssize_t n = ::send(c.sock.fd, c.out.data(), c.out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n <= 0) {
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) c.closed = true;
      return;
    }
    c.out.erase(0, static_cast<size_t>(n));
  }
}

// Each line in headers must bring its own CRLF; the empty line that ends the head is added here.
void RtspServer::Impl::Answer(Conn& c, const Request& r, int code, const char* reason, const std::string& headers,
                              const std::string& body) {
  std::string out = "RTSP/1.0 " + std::to_string(code) + " " + reason + "\r\nCSeq: " + std::to_string(r.cseq) +
                    "\r\nServer: Zq Device RTSP\r\n" + headers;
  if (!body.empty()) out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  out += "\r\n" + body;
  // The counter stands before the fault test, so SETUPs are counted even while no fault is set.
  // The held answer is sent by Pump after 700 ms, and answers to later requests can overtake it.
  if (r.method == "SETUP" && ++c.setups == 1 && fault == RtspFault::kLateFirstSetup) {
    c.late_answer = out;
    c.late_due_ms = zq::GetTickCount64() + 700;
    return;
  }
  c.out += out;
  Flush(c);
}

bool RtspServer::Impl::Authorised(Conn& c, const Request& r) {
  if (opt.accounts.empty() || opt.auth == RtspAuthMode::kNone) return true;
  std::string h = r.Header("authorization");
  if (opt.auth == RtspAuthMode::kBasic) {
    for (const auto& [user, password] : opt.accounts) {
      std::string cred = user + ":" + password;
      // Base64 turns each started group of three bytes into four characters, and the encoder adds
      // a null: 8 bytes need 4 * 3 + 1 = 13.
      std::vector<unsigned char> enc(4 * ((cred.size() + 2) / 3) + 1);
      EVP_EncodeBlock(enc.data(), reinterpret_cast<const unsigned char*>(cred.data()), static_cast<int>(cred.size()));
      if (h == "Basic " + std::string(reinterpret_cast<char*>(enc.data()))) return true;
    }
    return false;
  }
  if (h.rfind("Digest ", 0) != 0) return false;
  std::string user = AuthParam(h, "username"), uri = AuthParam(h, "uri"), nonce = AuthParam(h, "nonce");
  if (nonce != c.nonce) return false;
  for (const auto& [name, password] : opt.accounts) {
    // After a wrong password the search goes on, as the same name may appear in more than one
    // account.
    if (name != user) continue;
    std::string ha1 = Md5(name + ":" + realm + ":" + password), ha2 = Md5(r.method + ":" + uri);
    // Clients that send qop hash nc, cnonce and qop in as well; the others use the shorter form.
    // The challenge made in Handle offers no qop, but both forms are accepted.
    std::string qop = AuthParam(h, "qop");
    std::string expected =
        qop.empty()
            ? Md5(ha1 + ":" + nonce + ":" + ha2)
            : Md5(ha1 + ":" + nonce + ":" + AuthParam(h, "nc") + ":" + AuthParam(h, "cnonce") + ":" + qop + ":" + ha2);
    if (AuthParam(h, "response") == expected) return true;
  }
  return false;
}

void RtspServer::Impl::Handle(Conn& c, const Request& r) {
  // Read once, so the tests in this function agree even if another thread changes the fault
  // meanwhile.
  RtspFault f = fault;
  if (f == RtspFault::kNoAnswer) return;
  if (r.method == "DESCRIBE") {
    // Counted before the credentials are looked at, so a refused DESCRIBE counts too; one login by
    // challenge makes two.
    ++describes;
    if (opt.on_count) opt.on_count();
  }
  if (f == RtspFault::kStaleNonce) {
    // Every request gets a new nonce and another 401, even with correct credentials, so a client
    // that retries on stale=true goes round in circles.
    c.nonce = NewNonce();
    Answer(c, r, 401, "Unauthorized",
           "WWW-Authenticate: Digest realm=\"" + realm + "\", nonce=\"" + c.nonce + "\", stale=true\r\n");
    return;
  }
  std::string challenge = opt.auth == RtspAuthMode::kBasic
                              ? "WWW-Authenticate: Basic realm=\"" + realm + "\"\r\n"
                              : "WWW-Authenticate: Digest realm=\"" + realm + "\", nonce=\"" + c.nonce + "\"\r\n";
  // Methods not listed here are answered without credentials, so a client can send OPTIONS before
  // it has seen a challenge.
  bool needs_auth = r.method == "DESCRIBE" || r.method == "SETUP" || r.method == "PLAY";
  if (f == RtspFault::kAlways401 || (needs_auth && !Authorised(c, r))) {
    Answer(c, r, 401, "Unauthorized", challenge);
    return;
  }
  // Empty until a SETUP has made the session, so that no blank Session header is sent.
  std::string session = c.session.empty() ? "" : "Session: " + c.session + ";timeout=60\r\n";
  if (r.method == "OPTIONS") {
    Answer(c, r, 200, "OK", "Public: OPTIONS, DESCRIBE, SETUP, TEARDOWN, PLAY, GET_PARAMETER\r\n");
  } else if (r.method == "DESCRIBE") {
    StreamId id;
    bool mc;
    if (!StreamOfPath(r.path, &id, &mc) ||
        (!opt.only_path.empty() && r.path.substr(0, r.path.find('/', 1)) != opt.only_path)) {
      Answer(c, r, 404, "Not Found", "");
      return;
    }
    SdpParams p;
    p.server_ip = ip_text;
    // Tested before indexing, because kAudioOnly lies outside clips.
    p.video = id == kAudioOnly ? nullptr : clips[id].get();
    p.audio = audio->codec == AudioCodecKind::kNone ? nullptr : audio.get();
    p.device_style = opt.device_sdp;
    if (mc) {
      p.multicast_group = GroupIp(id) ? inet_ntoa(in_addr{GroupIp(id)}) : "";
      p.multicast_port = static_cast<uint16_t>(opt.multicast_port + 4 * id);
    }
    std::string base = r.url;
    // The base must end in a slash, or a client would replace the last path segment when it adds a
    // relative track name.
    if (base.back() != '/') base += '/';
    Answer(c, r, 200, "OK", "Content-Base: " + base + "\r\nContent-Type: application/sdp\r\n", WriteSdp(p));
  } else if (r.method == "SETUP") {
    Setup(c, r);
  } else if (r.method == "PLAY") {
    if (c.session.empty()) {
      Answer(c, r, 454, "Session Not Found", "");
      return;
    }
    // A repeated PLAY is answered but leaves the clock alone, so a client may send it as a
    // keep-alive without disturbing the pictures.
    if (!c.playing) {
      c.playing = true;
      c.play_ms = zq::GetTickCount64();
      if (c.multicast && mcast_play_ms[c.stream] == 0) mcast_play_ms[c.stream] = c.play_ms;
      ++playing;
    }
    // Media are sent by Pump and not from here, so on an interleaved connection this answer is
    // queued ahead of the first packet.
    Answer(c, r, 200, "OK", session + "Range: npt=0.000-\r\n");
  } else if (r.method == "TEARDOWN") {
    if (c.playing) --playing;
    c.playing = false;
    Answer(c, r, 200, "OK", session);
    c.closed = true;
  } else if (r.method == "GET_PARAMETER" || r.method == "SET_PARAMETER") {
    Answer(c, r, 200, "OK", session);
  } else {
    Answer(c, r, 501, "Not Implemented", "");
  }
}

void RtspServer::Impl::Setup(Conn& c, const Request& r) {
  StreamId id;
  bool mc;
  if (!StreamOfPath(r.path, &id, &mc)) {
    Answer(c, r, 404, "Not Found", "");
    return;
  }
  // trackID=2 is audio; any other track, or none, is video.
  int track = r.path.find("trackID=2") != std::string::npos ? 1 : 0;
  if (track == 0 && id == kAudioOnly) {
    Answer(c, r, 404, "Not Found", "");
    return;
  }
  std::string tr = r.Header("transport");
  // A connection carries one stream. Further SETUPs may add its other track but not switch to
  // another stream.
  if (!c.session.empty() && c.stream != id) {
    Answer(c, r, 455, "Method Not Valid in This State", "");
    return;
  }
  c.stream = id;
  c.multicast = mc;
  SendTrack& t = c.tracks[track];
  std::string answer;
  // The path decides on multicast, whatever the Transport header asks for.
  if (mc) {
    std::string group = inet_ntoa(in_addr{GroupIp(id)});
    // Each stream takes four ports, an RTP/RTCP pair for video and one for audio: from base 5000,
    // the sub stream's audio uses 5006 and 5007.
    uint16_t p = static_cast<uint16_t>(opt.multicast_port + 4 * id + 2 * track);
    answer = "RTP/AVP;multicast;destination=" + group + ";port=" + std::to_string(p) + "-" + std::to_string(p + 1) +
             ";ttl=1";
    SendTrack& m = mcast[id][track];
    // The first SETUP sets the destination; later sessions of the stream join the same sender.
    if (!m.active) {
      m.active = true;
      m.dest_ip = GroupIp(id);
      m.dest_port = p;
      m.dest_rtcp = static_cast<uint16_t>(p + 1);
    }
  } else if (tr.find("RTP/AVP/TCP") != std::string::npos) {
    size_t il = tr.find("interleaved=");
    // The offset 12 is the length of "interleaved=", and atoi stops at the dash: "interleaved=2-3"
    // gives 2. Without the parameter video takes channels 0-1 and audio 2-3.
    int ch = il == std::string::npos ? 2 * track : atoi(tr.c_str() + il + 12);
    // RTCP uses the next channel, which must still fit in one byte.
    if (ch < 0 || ch > 254) ch = 2 * track;
    t.interleaved = true;
    t.channel = ch;
    answer = "RTP/AVP/TCP;unicast;interleaved=" + std::to_string(ch) + "-" + std::to_string(ch + 1);
  } else if (tr.find("multicast") != std::string::npos) {
    Answer(c, r, 461, "Unsupported Transport", "");
    return;
  } else {
    size_t cp = tr.find("client_port=");
    int port = cp == std::string::npos ? 0 : atoi(tr.c_str() + cp + 12);
    // The upper limit leaves room for the RTCP port, taken to be the next one whatever second
    // number the client wrote.
    if (port <= 0 || port > 65534) {
      Answer(c, r, 461, "Unsupported Transport", "");
      return;
    }
    // Media go to the address the RTSP connection came from.
    t.dest_ip = c.peer_ip;
    t.dest_port = static_cast<uint16_t>(port);
    t.dest_rtcp = static_cast<uint16_t>(port + 1);
    answer = "RTP/AVP;unicast;client_port=" + std::to_string(port) + "-" + std::to_string(port + 1) +
             ";server_port=" + std::to_string(rtp_port) + "-" + std::to_string(rtp_port + 1);
  }
  t.active = true;
  // The second track's SETUP finds the session already there and joins it.
  if (c.session.empty()) {
    char s[17];
    snprintf(s, sizeof(s), "%08X", Random32());
    c.session = s;
  }
  char ssrc[9];
  snprintf(ssrc, sizeof(ssrc), "%08X", t.ssrc);
  Answer(c, r, 200, "OK", "Transport: " + answer + ";ssrc=" + ssrc + "\r\nSession: " + c.session + ";timeout=60\r\n");
}

uint32_t RtspServer::Impl::GroupIp(StreamId s) const {
  in_addr a{};
  if (inet_pton(AF_INET, opt.multicast_group.c_str(), &a) != 1) return 0;
  return htonl(ntohl(a.s_addr) + static_cast<uint32_t>(s));
}

void RtspServer::Impl::Pump(uint64_t now) {
  for (auto& c : conns) {
    // A due time of 0 means that no answer is held back.
    if (c->late_due_ms && now >= c->late_due_ms) {
      c->out += c->late_answer;
      c->late_due_ms = 0;
      Flush(*c);
    }
  }
  RtspFault f = fault;
  if (f == RtspFault::kSendBye) {
    for (auto& c : conns) {
      if (!c->playing) continue;
      for (auto& t : c->tracks)
        if (t.active) SendRtcp(c.get(), t, t.ts_base, true);
      c->playing = false;
      --playing;
      Flush(*c);
    }
    // This fault works once and clears itself, so sessions started later are not cut off.
    fault = RtspFault::kNone;
    return;
  }
  // Only media stop; requests are still answered. The play clock runs on, so SendDue sends
  // everything that fell due in between once the fault is lifted.
  if (f == RtspFault::kStopSending) return;
  bool mcast_wanted[2] = {false, false};
  for (auto& c : conns) {
    if (!c->playing || c->closed) continue;
    if (f == RtspFault::kDropAfterFirstPicture && c->tracks[0].next > 0) {
      // The first picture went out in an earlier pass: closed once it is sent.
      if (!c->out.empty()) Flush(*c);
      if (c->out.empty()) c->closed = true;
      continue;
    }
    if (c->multicast) {
      // Multicast sessions only mark their stream as wanted. It is sent once after the loop,
      // however many sessions play it.
      mcast_wanted[c->stream] = true;
      continue;
    }
    SendDue(c.get(), c->tracks, c->stream, c->play_ms, now);
    if (!c->out.empty()) Flush(*c);
  }
  for (int s = 0; s < 2; ++s) {
    if (mcast_wanted[s])
      SendDue(nullptr, mcast[s], static_cast<StreamId>(s), mcast_play_ms[s], now);
    else
      mcast_play_ms[s] = 0;
  }
}

// Sends all frames that have fallen due since play_ms. c is null for a multicast sender, whose
// packets then leave as datagrams.
void RtspServer::Impl::SendDue(Conn* c, SendTrack* tracks, StreamId stream, uint64_t play_ms, uint64_t now) {
  if (play_ms == 0) {
    if (c) return;
    for (int s = 0; s < 2; ++s)
      if (tracks == mcast[s]) play_ms = mcast_play_ms[s] = now;
  }
  uint64_t elapsed = now - play_ms;
  if (tracks[0].active && stream != kAudioOnly) {
    const PacketizedClip& clip = video_packets[stream];
    SendTrack& t = tracks[0];
    // Frame n is due n * 1000 / fps ms after the start: at 25 fps, frame 3 at 120 ms. Computing it
    // from the count keeps rounding errors from adding up, and the loop catches up after a late
    // pass.
    while (t.next * 1000 / VideoFps() <= elapsed) {
      // Video time runs at 90 kHz, so frame 3 at 25 fps is 10800 past the base. The cast to 32
      // bits wraps, as RTP time does.
      uint32_t ts = t.ts_base + static_cast<uint32_t>(t.next * 90000 / VideoFps());
      t.frame %= clip.size();
      for (const auto& pl : clip[t.frame]) SendPacket(c, t, pl, ts, kVideoPt);
      t.frame = FrameAfter(stream, t.frame, clip.size());
      ++t.next;
      // A report's RTP time is that of the instant it is sent, as its wall-clock time is.
      if (now - t.last_sr_ms >= kSenderReportMs) SendRtcp(c, t, t.ts_base + static_cast<uint32_t>(elapsed * 90), false);
    }
  }
  // Without audio there are no packets, and the remainder below would divide by zero.
  if (tracks[1].active && !audio_packets.empty()) {
    SendTrack& t = tracks[1];
    uint64_t spf = static_cast<uint64_t>(audio->samples_per_frame);
    // Audio time counts samples: 320 at 8000 Hz make a frame due every 40 ms.
    while (t.next * spf * 1000 / static_cast<uint64_t>(audio->sample_rate) <= elapsed) {
      uint32_t ts = t.ts_base + static_cast<uint32_t>(t.next * spf);
      // The audio loops by its own length, independently of the video clip.
      for (const auto& pl : audio_packets[t.next % audio_packets.size()])
        SendPacket(c, t, pl, ts, AudioPayloadType(audio->codec));
      ++t.next;
      if (now - t.last_sr_ms >= kSenderReportMs)
        SendRtcp(c, t, t.ts_base + static_cast<uint32_t>(elapsed * static_cast<uint64_t>(audio->sample_rate) / 1000),
                 false);
    }
  }
}

// Each half of a resized clip begins with a key frame, so a held half repeats cleanly.
size_t RtspServer::Impl::FrameAfter(StreamId stream, size_t frame, size_t count) const {
  const int held = held_half;
  const size_t half = count / 2;
  if (stream == kMain && opt.main_later_width > 0 && held >= 0 && held <= 1) {
    const size_t begin = held == 0 ? 0 : half, end = held == 0 ? half : count;
    // With 50 frames, half 0 goes from 24 back to 0 and half 1 from 49 to 25. A position outside
    // the held half plays on until it gets there, so a switch happens at the boundary and not in
    // mid-half.
    if (frame + 1 == end && frame >= begin) return begin;
  }
  return (frame + 1) % count;
}

void RtspServer::Impl::SendPacket(Conn* c, SendTrack& t, const RtpPayload& pl, uint32_t ts, int pt) {
  uint8_t h[12];
  // RTP version 2 without padding, extension or contributing sources, which makes the header
  // exactly 12 bytes.
  h[0] = 0x80;
  h[1] = static_cast<uint8_t>((pl.marker ? 0x80 : 0) | pt);
  uint16_t seq = t.seq++;
  h[2] = static_cast<uint8_t>(seq >> 8);
  h[3] = static_cast<uint8_t>(seq);
  for (int i = 0; i < 4; ++i) {
    h[4 + i] = static_cast<uint8_t>(ts >> (24 - 8 * i));
    h[8 + i] = static_cast<uint8_t>(t.ssrc >> (24 - 8 * i));
  }
  ++t.packets;
  t.octets += static_cast<uint32_t>(pl.bytes.size());
  // Every 20th packet is left out after its sequence number and the totals have been counted, so
  // the receiver sees a gap as with real loss.
  if (fault == RtspFault::kDropPackets && ++rtp_counter % 20 == 0) return;
  if (t.interleaved && c) {
    size_t n = 12 + pl.bytes.size();
    // The packet is dropped whole, before any of it is queued, so the framing of the TCP stream
    // stays intact.
    if (c->out.size() + n + 4 > kMaxQueuedBytes) return;  // slow reader: drop
    // The length covers header and payload: 1400 bytes of payload give 1412, sent as 05 84.
    char frame[4] = {'$', static_cast<char>(t.channel), static_cast<char>(n >> 8), static_cast<char>(n & 0xFF)};
    c->out.append(frame, 4);
    c->out.append(reinterpret_cast<char*>(h), 12);
    c->out.append(reinterpret_cast<const char*>(pl.bytes.data()), pl.bytes.size());
  } else {
    SendDatagram(t, false, h, 12, pl.bytes.data(), pl.bytes.size());
  }
}

void RtspServer::Impl::SendRtcp(Conn* c, SendTrack& t, uint32_t ts, bool bye) {
  t.last_sr_ms = zq::GetTickCount64();
  timeval tv{};
  gettimeofday(&tv, nullptr);
  const int64_t device_us = static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec + opt.sender_clock_offset_ms * 1000;
  // NTP counts seconds from 1900, Unix time from 1970; the constant is the difference.
  uint64_t ntp_sec = static_cast<uint64_t>(device_us / 1000000) + 2208988800ull;
  // Microseconds become units of 1/2^32 second: 500000 gives 0x80000000. The shifted value stays
  // far below 64 bits.
  uint64_t ntp_frac = (static_cast<uint64_t>(device_us % 1000000) << 32) / 1000000;
  // Seven words of sender report (type 200), then two of BYE (type 203). The low half of each
  // first word is that part's length in words less one.
  uint32_t words[] = {
      0x80C80006u, t.ssrc, static_cast<uint32_t>(ntp_sec), static_cast<uint32_t>(ntp_frac), ts, t.packets, t.octets,
      0x81CB0001u, t.ssrc};
  // The BYE follows the report in the same packet, because a compound RTCP packet has to begin
  // with a report.
  size_t count = bye ? 9 : 7;
  uint8_t pkt[36];
  for (size_t i = 0; i < count; ++i) {
    uint32_t be = htonl(words[i]);
    std::memcpy(pkt + 4 * i, &be, 4);
  }
  if (t.interleaved && c) {
    // RTCP uses the channel after the track's own. At most 36 bytes follow, so the high length
    // byte is 0.
    char frame[4] = {'$', static_cast<char>(t.channel + 1), 0, static_cast<char>(4 * count)};
    c->out.append(frame, 4);
    c->out.append(reinterpret_cast<char*>(pkt), 4 * count);
  } else {
    SendDatagram(t, true, pkt, 4 * count, nullptr, 0);
  }
}

void RtspServer::Impl::SendDatagram(SendTrack& t, bool rtcp, const uint8_t* head, size_t head_len, const uint8_t* body,
                                    size_t len) {
  sockaddr_in to = Addr(t.dest_ip, rtcp ? t.dest_rtcp : t.dest_port);
  // Header and payload are gathered into one datagram without copying the payload, which all
  // sessions share. The casts are needed only because iovec has no const form; sendmsg just reads.
  iovec iov[2] = {{const_cast<uint8_t*>(head), head_len}, {const_cast<uint8_t*>(body), len}};
  msghdr m{};
  m.msg_name = &to;
  m.msg_namelen = sizeof(to);
  m.msg_iov = iov;
  // An RTCP packet comes complete in head with no body, so the second part is left out.
  m.msg_iovlen = len ? 2 : 1;
  ::sendmsg(rtcp ? rtcp_sock.fd : rtp_sock.fd, &m, MSG_DONTWAIT);
}

}  // namespace devsim
