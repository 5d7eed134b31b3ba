/*
 * Runs a group of simulated devices in one process, each slot holding a Device, its TCP listener
 * and an optional stream server. Start plans identities and ports with MakeSetups, opens the
 * listeners, then starts the threads: NetLoop accepts, reads, dispatches messages and runs timers
 * through Tick, while DiscoveryLoop answers UDP searches. The threads and public accessors share
 * slots_ and conns_ under mu_, which the helpers they call expect to be held already. Closing a
 * connection only marks it; NetLoop erases it at the end of a pass. Reboot requests go through
 * reboot_at, and the network thread carries them out.
 */
#include "devsim/simulator.h"

#include <tinyxml.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>

#include "devsim/discovery.h"
#include "outside/netsdk/poller.h"
#include "platform/clock.h"
#include "platform/xml_text.h"

namespace devsim {
namespace {

using netsdk::proto::FileKind;
using netsdk::proto::Message;
using netsdk::proto::Op;

constexpr int kMaxConnsPerDevice = 64;
constexpr uint64_t kMaxFirmware = 64ull * 1024 * 1024;
constexpr uint64_t kMaxOtherFile = 8ull * 1024 * 1024;
constexpr uint32_t kFirmwareMinSize = 16;
// A device asked to reboot answers and goes down a moment later, as real ones do:
// a request sent just before the reboot one over the other path (TCP after UDP,
// or the reverse) still reaches it.
constexpr uint64_t kRebootStartMs = 1000;

// Adds the offset to the trailing digits and pads back to the old width: "AB0099" with offset 1
// gives "AB0100". The width may grow, so "AB99" gives "AB100". Without trailing digits the number
// starts at 0, so "AB" gives "AB0" for the first device.
std::string NextSerial(const std::string& first, int offset) {
  size_t digits = first.size();
  while (digits > 0 && first[digits - 1] >= '0' && first[digits - 1] <= '9') --digits;
  std::string prefix = first.substr(0, digits);
  std::string number = first.substr(digits);
  unsigned long long n = number.empty() ? 0 : std::stoull(number);
  std::string text = std::to_string(n + static_cast<unsigned>(offset));
  if (text.size() < number.size()) text.insert(0, number.size() - text.size(), '0');
  return prefix + text;
}

// Every step can be undone (a xor with a right shift, or a multiplication by an odd number), so
// different inputs give different 32-bit results.
uint32_t Mix(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

// The named adapter's address, else the first adapter's, else loopback.
uint32_t DefaultAddress(const std::string& interface) {
  for (const auto& a : zq::net::ListAdapters()) {
    if (a.ip && (interface.empty() ? a.up && !a.loopback : a.name == interface)) return a.ip;
  }
  // The loopback fallback applies only when no interface was named. A named one that is missing
  // gives 0, which Start reports as an error.
  return interface.empty() ? *zq::net::ParseIp("127.0.0.1") : 0;
}

// Reads one attribute of the root element. Unparsable text, a different root element and a missing
// attribute all give an empty string, so callers can't tell these cases apart.
std::string Attribute(const std::string& xml, const char* element, const char* name) {
  TiXmlDocument doc;
  zq::ParseXmlText(&doc, xml, TIXML_ENCODING_LEGACY);
  const TiXmlElement* e = doc.Error() ? nullptr : doc.RootElement();
  if (!e || std::strcmp(e->Value(), element) != 0) return {};
  const char* v = e->Attribute(name);
  return v ? v : "";
}

// The record travels as the raw bytes of the struct, so its length is the same whatever the text.
std::string NotifyRecord(int kind, const std::string& text) {
  ZQ_NETSDK_NOTIFY_RECORD rec{};
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  rec.nYear = tm.tm_year + 1900;
  rec.nMonth = tm.tm_mon + 1;
  rec.nDay = tm.tm_mday;
  rec.nWeekDay = tm.tm_wday;
  rec.nHour = tm.tm_hour;
  rec.nMinute = tm.tm_min;
  rec.nSecond = tm.tm_sec;
  rec.nKind = kind;
  // Longer text is cut. The record was zeroed, so the last byte that strncpy leaves alone still
  // ends the string.
  std::strncpy(rec.szText, text.c_str(), sizeof rec.szText - 1);
  return std::string(reinterpret_cast<const char*>(&rec), sizeof rec);
}

}  // namespace

std::vector<DeviceSetup> MakeSetups(const Options& o) {
  std::vector<uint32_t> addrs;
  // The result is dereferenced unchecked, so the addresses must have been validated before they
  // get here.
  for (const auto& a : o.addresses) addrs.push_back(*zq::net::ParseIp(a));
  if (addrs.empty()) addrs.push_back(DefaultAddress(o.interface));
  std::vector<DeviceSetup> out;
  for (int i = 0; i < o.devices; ++i) {
    DeviceSetup s;
    // Devices go round the addresses, and ports rise by one per full round. With 3 addresses,
    // devices 0 to 2 get the base ports, 3 to 5 get base + 1, and device 6 gets base + 2 on the
    // first address.
    int k = i / static_cast<int>(addrs.size());
    s.serial = NextSerial(o.serial, i);
    // Types repeat in turn, so the list must hold at least one.
    s.device_type = o.types[static_cast<size_t>(i) % o.types.size()];
    s.version = o.version;
    s.title_utf8 = o.title + " " + std::to_string(i + 1);
    // Identities depend only on the seed and the index, so the same options give the same devices
    // in each run.
    uint32_t h = Mix(o.seed * 0x9E3779B9u + static_cast<uint32_t>(i));
    char buf[64];
    std::snprintf(buf, sizeof buf, "00:5a:51:%02x:%02x:%02x", (h >> 16) & 0xFF, (h >> 8) & 0xFF, h & 0xFF);
    s.mac = buf;
    std::snprintf(buf, sizeof buf, "ZQSIM%08X%04X", Mix(h), static_cast<unsigned>(i) & 0xFFFF);
    s.p2p_id = buf;
    s.platform_id = "PF" + s.serial;
    s.ip = addrs[static_cast<size_t>(i) % addrs.size()];
    s.ptz_port = static_cast<uint16_t>(o.ptz_port + k);
    s.rtsp_port = static_cast<uint16_t>(o.rtsp_port + k);
    s.web_port = static_cast<uint16_t>(o.web_port + k);
    s.account = {o.user, o.password, "Administrator", "Enable"};
    for (const auto& [user, password] : o.extra_accounts) s.extra_accounts.push_back({user, password, "User", "Enable"});
    s.advertise_account = o.advertise_account;
    out.push_back(std::move(s));
  }
  return out;
}

Simulator::Simulator(Options options) : options_(std::move(options)) {}

Simulator::~Simulator() { Stop(); }

// Binds without listening, so that StartReboot can hold the port while refusing clients. Any
// failing step gives an invalid socket.
zq::net::Socket Simulator::BindPtzPort(const Slot& s) {
  zq::net::Socket l = zq::net::Socket::Tcp();
  if (!l.valid() || !l.SetReuseAddress(true) || !l.Bind(s.dev->setup().ip, s.dev->setup().ptz_port)) return {};
  return l;
}

// Brings a slot into service, at first start and after a reboot. The port is bound first, the
// stream server started next, and Listen comes last, so no client connects to a device whose
// stream server failed.
bool Simulator::OpenListener(Slot& s) {
  zq::net::Socket l = s.reserved.valid() ? std::move(s.reserved) : BindPtzPort(s);
  if (!l.valid()) return false;
  // A device without its stream server is no device: the caller may try other ports.
  if (s.stream && !s.stream->Start(s.dev->setup().ip, s.dev->setup().rtsp_port)) {
    std::fprintf(stderr, "devsim: %s: stream server on port %u did not start\n", s.dev->serial().c_str(),
                 s.dev->setup().rtsp_port);
    // Handing the bound socket back keeps the port for the next attempt, which takes it from here
    // instead of binding again.
    s.reserved = std::move(l);
    return false;
  }
  if (!l.Listen(64)) {
    if (s.stream) s.stream->Stop();
    return false;
  }
  s.listener = std::move(l);
  return true;
}

bool Simulator::Start(std::string* error) {
  if (started_) return true;
  std::vector<DeviceSetup> setups = MakeSetups(options_);
  // Checking the first setup is enough: 0 comes from DefaultAddress, which is used only when it
  // supplies the sole address for all devices.
  if (!setups.empty() && setups[0].ip == 0) {
    *error = "no adapter named " + options_.interface + " with an address";
    return false;
  }
  // Every port of every device on one address must be distinct.
  std::set<std::pair<uint32_t, uint32_t>> used;
  for (const auto& s : setups) {
    // Assumes the worst case, where all devices share one address and each needs its own port
    // number.
    uint32_t last = static_cast<uint32_t>(options_.ptz_port) + static_cast<uint32_t>(options_.devices);
    if (last > 65535 || static_cast<uint32_t>(options_.rtsp_port) + options_.devices > 65535 ||
        static_cast<uint32_t>(options_.web_port) + options_.devices > 65535) {
      *error = "port range runs past 65535";
      return false;
    }
    for (uint16_t p : {s.ptz_port, s.rtsp_port, s.web_port}) {
      // The key is address and port together, so the same port on two addresses is fine. For
      // example, a ptz_port of 8000 with 10 devices on one address takes 8000 to 8009, and an
      // rtsp_port of 8005 is then refused.
      if (!used.insert({s.ip, p}).second) {
        *error = "port " + std::to_string(p) + " is given to two services; choose other --ptz-port/--rtsp-port";
        return false;
      }
    }
  }
  uint64_t now = zq::GetTickCount64();
  slots_.clear();
  slots_.resize(setups.size());
  for (size_t i = 0; i < setups.size(); ++i) {
    slots_[i].dev = std::make_unique<Device>(std::move(setups[i]), now);
    // The stream server lives as long as the device; a reboot stops and restarts it.
    if (stream_factory_ && options_.rtsp) slots_[i].stream = stream_factory_(slots_[i].dev->setup());
    if (!OpenListener(slots_[i])) {
      *error = "cannot listen on " + slots_[i].dev->ip_text() + ":" + std::to_string(slots_[i].dev->setup().ptz_port);
      slots_.clear();
      return false;
    }
  }
  // Sockets are opened before the threads that use them, and nothing can fail once the first
  // thread runs, so an error return leaves no thread behind.
  if (options_.discovery) {
    udp_ = zq::net::Socket::Udp();
    if (!udp_.valid() || !udp_.SetReuseAddress(true) || !udp_.SetBroadcast(true) ||
        !udp_.Bind(0, options_.discovery_port)) {
      *error = "cannot bind the discovery port " + std::to_string(options_.discovery_port);
      slots_.clear();
      return false;
    }
    discovery_thread_.Start("devsim-disc", [this](const zq::StopToken& st) { DiscoveryLoop(st); });
  }
  net_thread_.Start("devsim-net", [this](const zq::StopToken& st) { NetLoop(st); });
  started_ = true;
  return true;
}

void Simulator::Stop() {
  if (!started_) return;
  // The threads are stopped before mu_ is taken, because both loops need that lock to finish a
  // pass. Only then can the sockets they use be closed. The slots themselves stay, so accessors
  // still give the last state after a stop.
  net_thread_.Stop(5000);
  discovery_thread_.Stop(5000);
  std::lock_guard<std::mutex> lock(mu_);
  conns_.clear();
  for (Slot& s : slots_) {
    if (s.stream) s.stream->Stop();
    s.stream.reset();
    s.listener.Close();
  }
  udp_.Close();
  started_ = false;
}

// Like the other accessors here, returns a copy made under the lock. An index out of range makes
// at() throw.
DeviceSetup Simulator::Setup(size_t i) const {
  std::lock_guard<std::mutex> lock(mu_);
  return slots_.at(i).dev->setup();
}

std::string Simulator::DiscoveryReply(size_t i) const {
  std::lock_guard<std::mutex> lock(mu_);
  std::string body = slots_.at(i).dev->DiscoveryBody(zq::GetTickCount64());
  return BuildDiscoveryMessage(3, &body);
}

// Takes effect at the next Tick, without the kRebootStartMs delay that requests from clients get.
void Simulator::Reboot(size_t i) {
  std::lock_guard<std::mutex> lock(mu_);
  // Done by the network thread, which owns the sockets it polls.
  AskReboot(slots_.at(i), zq::GetTickCount64());
}

// Sends from the caller's thread. An index that matches no device simply reaches no connection.
void Simulator::SendEvent(size_t i, uint32_t type, const std::string& body) {
  std::lock_guard<std::mutex> lock(mu_);
  EventToDevice(i, type, body);
}

uint64_t Simulator::TalkBytes(size_t i) const {
  std::lock_guard<std::mutex> lock(mu_);
  return slots_.at(i).talk_bytes;
}

std::string Simulator::PlayingFile(size_t i) const {
  std::lock_guard<std::mutex> lock(mu_);
  return slots_.at(i).playing_file;
}

uint64_t Simulator::TalkChecksum(size_t i) const {
  std::lock_guard<std::mutex> lock(mu_);
  return slots_.at(i).talk_sum;
}

int Simulator::TalkFormat(size_t i) const {
  std::lock_guard<std::mutex> lock(mu_);
  return slots_.at(i).talk_format;
}

int Simulator::Connections(size_t i) const {
  std::lock_guard<std::mutex> lock(mu_);
  int n = 0;
  // Counts only clients that have logged in; a connection still at the challenge, or waiting to be
  // erased, is left out.
  for (const auto& [id, c] : conns_) n += c->slot == i && c->authed && !c->closing;
  return n;
}

std::optional<std::string> Simulator::StoredConfig(size_t i, uint32_t command) const {
  std::lock_guard<std::mutex> lock(mu_);
  // The pointer leads into the device's own data, so the string is copied before the lock is
  // released.
  const std::string* s = slots_.at(i).dev->StoredConfig(command);
  return s ? std::optional<std::string>(*s) : std::nullopt;
}

std::vector<Request> Simulator::Requests(size_t i) const {
  std::lock_guard<std::mutex> lock(mu_);
  return slots_.at(i).requests;
}

int Simulator::KeyFrameRequests(size_t i) const {
  std::lock_guard<std::mutex> lock(mu_);
  return slots_.at(i).key_frame_requests;
}

// The hook runs on the network thread with mu_ held. It must not call methods of this class that
// lock, since std::mutex is not recursive.
void Simulator::SetRequestHook(std::function<void(netsdk::proto::Op op, uint32_t command)> hook) {
  std::lock_guard<std::mutex> lock(mu_);
  request_hook_ = std::move(hook);
}

std::vector<std::string> Simulator::FileNames(size_t i) const {
  std::lock_guard<std::mutex> lock(mu_);
  return slots_.at(i).dev->FileNames();
}

void Simulator::DiscoveryLoop(const zq::StopToken& stop) {
  std::vector<char> buf(10241);
  while (!stop.StopRequested()) {
    zq::net::Endpoint from;
    // The timeout lets the loop notice a stop request when no packets arrive.
    int n = udp_.RecvFrom(buf.data(), buf.size() - 1, &from, 200);
    if (n <= 0) continue;
    DiscoveryRequest req;
    if (!ParseDiscoveryRequest(buf.data(), static_cast<size_t>(n), &req)) continue;
    // Replies are collected under the lock and sent after it is released, so the pauses between
    // them don't hold up the network thread.
    std::vector<std::string> replies;
    {
      std::lock_guard<std::mutex> lock(mu_);
      uint64_t now = zq::GetTickCount64();
      // One request is offered to every device. Those addressed to a serial also go into that
      // slot's request log under kKeepAlive with their code; Handle never logs that op, so such
      // entries can only come from discovery.
      for (Slot& s : slots_) {
        // What reached the device's address, even while it restarts.
        if (req.code != 1 && req.serial == s.dev->serial()) Keep(s, {Op::kKeepAlive, 0, req.body, req.code});
        if (s.rebooting) continue;
        std::string reply;
        switch (HandleDiscovery(*s.dev, req, now, &reply)) {
          case DiscoveryAction::kReply:
            replies.push_back(std::move(reply));
            break;
          case DiscoveryAction::kReboot:
            AskReboot(s, now + kRebootStartMs);
            break;
          case DiscoveryAction::kNone:
            break;
        }
      }
    }
    for (size_t i = 0; i < replies.size(); ++i) {
      udp_.SendTo(replies[i].data(), replies[i].size(), from);
      // Many devices answering at once must not overrun the searcher's socket.
      if (i % 32 == 31) zq::Sleep(2);
    }
  }
}

void Simulator::NetLoop(const zq::StopToken& stop) {
  netsdk::Poller poller;
  // Per poll slot: the device index for listeners, or the connection id.
  struct Entry {
    bool listener;
    uint64_t key;
  };
  std::vector<Entry> entries;
  while (!stop.StopRequested()) {
    poller.Clear();
    entries.clear();
    {
      std::lock_guard<std::mutex> lock(mu_);
      // Entries are added in step with the poller, so index k means the same socket in both.
      // Listeners come first: a ReadFrom that cuts a device's power closes its listener, and by
      // then this pass has finished accepting.
      for (size_t i = 0; i < slots_.size(); ++i) {
        if (slots_[i].listener.valid()) {
          poller.Add(slots_[i].listener.fd());
          entries.push_back({true, i});
        }
      }
      for (auto& [id, c] : conns_) {
        poller.Add(c->sock.fd());
        entries.push_back({false, id});
      }
    }
    // Waits without the lock so that accessors and discovery can run. The short timeout also sets
    // how often Tick runs when the sockets are quiet.
    poller.Wait(20);
    std::lock_guard<std::mutex> lock(mu_);
    for (size_t k = 0; k < entries.size(); ++k) {
      if (!poller.Ready(k)) continue;
      if (entries[k].listener) {
        AcceptOn(entries[k].key);
      } else {
        // Looked up by id and checked again, because another thread may have marked the connection
        // as closing during the wait, or an earlier entry may have done so in this pass.
        auto it = conns_.find(entries[k].key);
        if (it != conns_.end() && !it->second->closing) ReadFrom(*it->second);
      }
    }
    Tick(zq::GetTickCount64());
    // The one place where a running simulator erases connections. Everything before it may hold
    // references or iterators into conns_, which is why CloseConn only sets a flag.
    for (auto it = conns_.begin(); it != conns_.end();) {
      if (it->second->closing) {
        Slot& s = slots_[it->second->slot];
        // Frees the talk channel when its holder leaves; otherwise later clients would be told
        // that it is busy.
        if (s.talk_conn == it->first) s.talk_conn = 0;
        it = conns_.erase(it);
      } else {
        ++it;
      }
    }
  }
}

void Simulator::AcceptOn(size_t slot) {
  Slot& s = slots_[slot];
  // Takes at most 32 waiting clients per pass, so a flood on one device can't starve the others.
  for (int i = 0; i < 32; ++i) {
    zq::net::Socket sock = s.listener.Accept(0);
    if (!sock.valid()) return;
    int count = 0;
    for (const auto& [id, c] : conns_) count += c->slot == slot;
    if (count >= kMaxConnsPerDevice) continue;  // dropped: closes on scope exit
    auto c = std::make_unique<Conn>();
    c->id = next_conn_++;
    c->slot = slot;
    c->sock = std::move(sock);
    c->sock.SetNoDelay(true);
    // The nonce belongs to this connection, and HandleLogin checks the digest against it.
    c->nonce = netsdk::proto::NewNonce();
    // If this send fails, the connection is already marked as closing. It is still stored, and the
    // end of the pass removes it.
    Send(*c, netsdk::proto::Encode(Op::kChallenge, 0, 0, 0, c->nonce));
    conns_[c->id] = std::move(c);
  }
}

void Simulator::ReadFrom(Conn& c) {
  char buf[65536];
  int n = c.sock.Recv(buf, sizeof buf, 0);
  // This result leaves the connection open for a later pass; 0 and the other negative values end
  // it.
  if (n == -2) return;
  if (n <= 0) {
    CloseConn(c);
    return;
  }
  c.reader.Append(buf, static_cast<size_t>(n));
  Message m;
  // One read may bring several messages or only part of one. Complete ones are handled in order,
  // and the rest stays in the reader until more bytes come.
  for (;;) {
    auto status = c.reader.Next(&m);
    if (status == netsdk::proto::DecodeStatus::kNeedMore) return;
    if (status == netsdk::proto::DecodeStatus::kBad) {
      std::fprintf(stderr, "devsim: %s: malformed message, connection closed\n", slots_[c.slot].dev->serial().c_str());
      CloseConn(c);
      return;
    }
    Handle(c, m);
    // A failed login, a failed send or a power cut may have closed the connection, so the messages
    // left in the buffer are dropped.
    if (c.closing) return;
  }
}

// Does nothing on a closing connection, so callers can send a reply and then an event without
// checking in between.
void Simulator::Send(Conn& c, const std::string& bytes) {
  if (c.closing) return;
  if (!c.sock.SendAll(bytes.data(), bytes.size(), 2000)) CloseConn(c);
}

void Simulator::Reply(Conn& c, const Message& m, int32_t result, const std::string& body) {
  Send(c, netsdk::proto::EncodeResponse(m.header, result, body));
}

void Simulator::Event(Conn& c, uint32_t type, const std::string& body) {
  Send(c, netsdk::proto::Encode(Op::kEvent, type, 0, 0, body));
}

void Simulator::EventToDevice(size_t slot, uint32_t type, const std::string& body) {
  // A failed send marks its connection but doesn't erase it, so this loop stays valid.
  for (auto& [id, c] : conns_) {
    if (c->slot == slot && c->authed) Event(*c, type, body);
  }
}

void Simulator::CloseConn(Conn& c) {
  c.closing = true;
  // The shutdown ends the exchange for the client at once, while the socket object lives until
  // NetLoop erases it.
  c.sock.ShutdownBoth();
}

void Simulator::Keep(Slot& s, Request r) {
  // Keeps the latest 256 requests: the 257th pushes out the first.
  if (s.requests.size() >= 256) s.requests.erase(s.requests.begin());
  s.requests.push_back(std::move(r));
}

void Simulator::Handle(Conn& c, const Message& m) {
  if (request_hook_) request_hook_(m.header.op, m.header.command);
  // Before login, anything but a login message ends the connection without an answer. After login,
  // a second login message falls to the default case and gets result 1.
  if (!c.authed) {
    if (m.header.op == Op::kLogin) {
      HandleLogin(c, m);
    } else {
      CloseConn(c);
    }
    return;
  }
  Device& dev = *slots_[c.slot].dev;
  // Logged before they are carried out, so refused requests show up in Requests as well.
  if (m.header.op == Op::kPtzControl || m.header.op == Op::kPtzPreset || m.header.op == Op::kSystemControl ||
      m.header.op == Op::kReboot) {
    Keep(slots_[c.slot], {m.header.op, m.header.command, m.body});
  }
  if (m.header.op == Op::kIFrame) ++slots_[c.slot].key_frame_requests;
  switch (m.header.op) {
    case Op::kKeepAlive:
    case Op::kPtzControl:
    case Op::kPtzPreset:
    case Op::kIFrame:
      Reply(c, m, 0);
      break;
    case Op::kStopPlayFile:
      slots_[c.slot].playing_file.clear();
      Reply(c, m, 0);
      break;
    case Op::kGetConfig: {
      std::string answer;
      int r = dev.GetConfig(m.header.command, &answer);
      Reply(c, m, r, answer);
      break;
    }
    case Op::kSetConfig: {
      int r = dev.SetConfig(m.header.command, m.body);
      Reply(c, m, r, "<RESPONSE_PARAM Result=\"" + std::to_string(r) + "\" />\n");
      break;
    }
    case Op::kSystemControl: {
      std::string answer, snapshot;
      int r = dev.SystemControl(m.header.command, m.body, &answer, &snapshot);
      // The client gets an XML body in any case: the device's own answer, or a plain result when
      // it gave none.
      if (answer.empty()) answer = "<RESPONSE_PARAM Result=\"" + std::to_string(r) + "\" />\n";
      Reply(c, m, r, answer);
      // Sent after the reply, so the client sees its command answered before it hears of the
      // snapshot.
      if (!snapshot.empty()) Event(c, ZQ_NETSDK_EVENT_NOTIFY, NotifyRecord(ZQ_NETSDK_NOTIFY_SNAPSHOT_READY, snapshot));
      break;
    }
    case Op::kReboot:
      Reply(c, m, 0);
      AskReboot(slots_[c.slot], zq::GetTickCount64() + kRebootStartMs);
      break;
    case Op::kPlayFile: {
      std::string name = Attribute(m.body, "FILE", "Name");
      bool found = dev.FindFile(name) != nullptr;
      // An unknown name gets result 1 and leaves the file now playing unchanged.
      if (found) slots_[c.slot].playing_file = name;
      Reply(c, m, found ? 0 : 1);
      break;
    }
    case Op::kFileBegin:
    case Op::kFileData:
    case Op::kFileEnd:
    case Op::kFileGet:
      HandleFile(c, m);
      break;
    case Op::kVoiceStart:
    case Op::kVoiceStop:
    case Op::kTalkData:
      HandleTalk(c, m);
      break;
    default:
      Reply(c, m, 1);
      break;
  }
}

void Simulator::HandleLogin(Conn& c, const Message& m) {
  Device& dev = *slots_[c.slot].dev;
  std::string user = Attribute(m.body, "LOGIN", "User");
  std::string digest = Attribute(m.body, "LOGIN", "Digest");
  // The refusal is sent before closing, since Send ignores a connection that is already marked.
  if (!dev.CheckLogin(user, c.nonce, digest)) {
    Send(c, netsdk::proto::Encode(Op::kLoginReply, 0, 1, m.header.seq, {}));
    CloseConn(c);
    return;
  }
  c.authed = true;
  std::string body = "<LOGIN_REPLY SerialNumber=\"" + XmlEscape(dev.serial()) + "\" DeviceType=\"" +
                     XmlEscape(dev.setup().device_type) + "\" />";
  Send(c, netsdk::proto::Encode(Op::kLoginReply, 0, 0, m.header.seq, body));
}

// An upload is kFileBegin, any number of kFileData and then kFileEnd, with its state held in the
// connection. Data messages get no reply; problems with them are told by events. kFileGet stands
// apart and answers in one message.
void Simulator::HandleFile(Conn& c, const Message& m) {
  Slot& slot = slots_[c.slot];
  Upload& up = c.upload;
  auto kind = static_cast<FileKind>(m.header.command);
  switch (m.header.op) {
    case Op::kFileBegin: {
      std::string name = Attribute(m.body, "FILE", "Name");
      std::string size_text = Attribute(m.body, "FILE", "Size");
      uint64_t size = size_text.empty() ? 0 : std::strtoull(size_text.c_str(), nullptr, 10);
      uint64_t limit = kind == FileKind::kFirmware ? kMaxFirmware : kMaxOtherFile;
      // Nothing may be uploaded while the device is flashing, which a flash_percent of 0 or more
      // shows. A missing Size counts as 0, so such an upload can only be empty.
      bool ok = kind >= FileKind::kFirmware && kind <= FileKind::kOemMp3 && !name.empty() && size <= limit &&
                slot.flash_percent < 0;
      // A new begin drops any unfinished upload, even when it is refused itself. Data that follows
      // a refusal is then ignored, because active is false.
      up = Upload{};
      if (ok) {
        up.active = true;
        up.kind = kind;
        up.name = name;
        up.size = size;
      }
      Reply(c, m, ok ? 0 : 1);
      break;
    }
    case Op::kFileData:
      if (!up.active) break;
      // Checked before appending, so memory use stays within the announced size: with 90 of 100
      // bytes held, 20 more abort the upload.
      if (up.data.size() + m.body.size() > up.size) {
        up = Upload{};
        Event(c, ZQ_NETSDK_EVENT_UPLOAD_FAILED, "too much data");
        break;
      }
      up.data += m.body;
      // A setting of 0 turns the cut off, and a complete file is not cut. With a size of 1000 and
      // a cut at 600, the device goes down on the message that brings the total to 600 or more.
      if (options_.cut_transfer_after != 0 && up.data.size() >= options_.cut_transfer_after &&
          up.data.size() < up.size) {
        up = Upload{};
        CutPower(c.slot);
      }
      break;
    case Op::kFileEnd: {
      // Also reached after an aborted or refused upload, so the client learns at the end that
      // nothing was stored.
      if (!up.active || up.data.size() != up.size) {
        up = Upload{};
        Reply(c, m, 1);
        Event(c, ZQ_NETSDK_EVENT_UPLOAD_FAILED, "incomplete");
        break;
      }
      if (up.kind == FileKind::kFirmware) {
        if (up.size < kFirmwareMinSize) {
          Reply(c, m, 1);
          Event(c, ZQ_NETSDK_EVENT_UPGRADE_REFUSED, up.name);
        } else {
          Reply(c, m, 0);
          slot.new_version.clear();
          // Takes the rest of the first line, at most 64 characters: "VERSION=1.2" and a newline
          // gives 11 - 8 = 3 characters, "1.2". Without a newline the length is huge and the limit
          // of 64 applies.
          if (up.data.rfind("VERSION=", 0) == 0) slot.new_version = up.data.substr(8, std::min<size_t>(up.data.find('\n') - 8, 64));
          // Starts the flashing that Tick carries on. The reply has gone out already; the event
          // that the upload ended follows at 100 percent.
          slot.flash_percent = 0;
          slot.next_flash = zq::GetTickCount64() + options_.flash_step_ms;
        }
      } else {
        // Other kinds are stored at once, so their final event comes straight after the reply.
        int r = slot.dev->StoreFile(up.kind, up.name, std::move(up.data));
        Reply(c, m, r);
        Event(c, r == 0 ? ZQ_NETSDK_EVENT_UPLOAD_ENDED : ZQ_NETSDK_EVENT_UPLOAD_FAILED, up.name);
      }
      up = Upload{};
      break;
    }
    case Op::kFileGet: {
      std::string reply;
      if (kind == FileKind::kConfig) {
        reply = netsdk::proto::EncodeResponse(m.header, 0, slot.dev->ConfigFileText());
      } else if (const StoredFile* f = slot.dev->FindFile(Attribute(m.body, "FILE", "Name"));
                 f && f->data.size() <= netsdk::proto::kMaxBody) {
        reply = netsdk::proto::EncodeResponse(m.header, 0, f->data);
      } else {
        Reply(c, m, 1);
        break;
      }
      // Compares the whole encoded message, header included, and sends only its start, so the
      // client is left with a message that never completes.
      if (options_.cut_transfer_after != 0 && reply.size() > options_.cut_transfer_after) {
        Send(c, reply.substr(0, options_.cut_transfer_after));
        CutPower(c.slot);
        break;
      }
      Send(c, reply);
      break;
    }
    default:
      break;
  }
}

void Simulator::HandleTalk(Conn& c, const Message& m) {
  Slot& slot = slots_[c.slot];
  switch (m.header.op) {
    case Op::kVoiceStart: {
      // A missing or unreadable number becomes 0, which the checks below refuse.
      auto num = [&](const char* name) { return std::atoi(Attribute(m.body, "TALK", name).c_str()); };
      int format = num("Format"), rate = num("Rate"), bits = num("Bits"), channels = num("Channels");
      bool format_ok = format == ZQ_NETSDK_AUDIO_G711U || format == ZQ_NETSDK_AUDIO_AAC ||
                       format == ZQ_NETSDK_AUDIO_PCM || format == ZQ_NETSDK_AUDIO_MP3;
      bool params_ok = format_ok && bits == 16 && (channels == 1 || channels == 2) && rate >= 8000 && rate <= 48000;
      // One connection at a time may talk to a device. The current holder may start again, for
      // example with another format.
      if (slot.talk_conn != 0 && slot.talk_conn != c.id) {
        Reply(c, m, 1);
        Event(c, ZQ_NETSDK_EVENT_TALK_BUSY, "");
      } else if (!params_ok) {
        Reply(c, m, 1);
        Event(c, ZQ_NETSDK_EVENT_TALK_PARAM_ERROR, "");
      } else {
        slot.talk_conn = c.id;
        slot.talk_format = format;
        Reply(c, m, 0);
        Event(c, ZQ_NETSDK_EVENT_TALK_STARTED, "");
      }
      break;
    }
    case Op::kTalkData:
      // Audio from a connection that doesn't hold the channel is dropped without an answer.
      if (slot.talk_conn == c.id) {
        slot.talk_bytes += m.body.size();
        // Works byte by byte and depends on their order, so the sum doesn't change with how the
        // audio is split into messages. Neither it nor talk_bytes is reset when a new talk starts.
        for (unsigned char b : m.body) slot.talk_sum = (slot.talk_sum ^ b) * 0x100000001B3ull;
        slot.talk_format = static_cast<int>(m.header.command);
      }
      break;
    case Op::kVoiceStop:
      if (slot.talk_conn == c.id) {
        slot.talk_conn = 0;
        Reply(c, m, 0);
        Event(c, ZQ_NETSDK_EVENT_TALK_STOPPED, "");
      } else {
        Reply(c, m, 1);
      }
      break;
    default:
      break;
  }
}

// Goes down at once and without the rebooting event, as a power loss would. The connection being
// handled is closed too, so callers must not expect to send on it afterwards.
void Simulator::CutPower(size_t i) {
  std::fprintf(stderr, "devsim: %s: power cut during a transfer\n", slots_[i].dev->serial().c_str());
  StartReboot(i, zq::GetTickCount64(), false);
}

void Simulator::AskReboot(Slot& s, uint64_t at) {
  // 0 means that no reboot is pending, and the earliest time wins: with 5000 pending, a request
  // for 4000 moves it forward and one for 6000 changes nothing.
  if (s.reboot_at == 0 || at < s.reboot_at) s.reboot_at = at;
}

void Simulator::StartReboot(size_t i, uint64_t now, bool announce) {
  Slot& s = slots_[i];
  // Must come before the connections are closed, or nobody would receive it.
  if (announce) EventToDevice(i, ZQ_NETSDK_EVENT_REBOOTING, "");
  for (auto& [id, c] : conns_) {
    if (c->slot == i) CloseConn(*c);
  }
  s.listener.Close();
  // Bound but not listening while down: connections are refused, as by a device
  // that reboots, and no other program takes the port before it is back.
  s.reserved = BindPtzPort(s);
  if (s.stream) s.stream->Stop();
  s.talk_conn = 0;
  // Ends any flashing in progress, so Tick sends no more progress for it.
  s.flash_percent = -1;
  s.rebooting = true;
  s.reboot_until = now + options_.reboot_ms;
}

// A device given a new address moves there when this host has it; connections
// to the old address end, as on a real device.
void Simulator::FollowAddressChange(size_t i) {
  Slot& s = slots_[i];
  uint32_t ip = s.dev->ConfiguredIp();
  // Does nothing without a configured address or when it is already in use. An address that failed
  // is remembered, so the attempt and its message aren't repeated on each Tick.
  if (ip == 0 || ip == s.dev->setup().ip || ip == s.unreachable_ip) return;
  zq::net::Socket l = zq::net::Socket::Tcp();
  // The new listener is fully open before the old one is given up, so a failure leaves the device
  // working where it was.
  if (!l.valid() || !l.SetReuseAddress(true) || !l.Bind(ip, s.dev->setup().ptz_port) || !l.Listen(64)) {
    std::fprintf(stderr, "devsim: %s: cannot serve on %s, stays on %s\n", s.dev->serial().c_str(),
                 zq::net::IpToString(ip).c_str(), s.dev->ip_text().c_str());
    s.unreachable_ip = ip;
    return;
  }
  for (auto& [id, c] : conns_) {
    if (c->slot == i) CloseConn(*c);
  }
  s.listener = std::move(l);
  s.dev->MovedTo(ip);
  if (s.stream) {
    s.stream->Stop();
    s.stream->Start(ip, s.dev->setup().rtsp_port);
  }
}

// Runs the timers of all slots once per NetLoop pass. A device that is down doesn't move to a new
// address; that waits until it is back.
void Simulator::Tick(uint64_t now) {
  for (size_t i = 0; i < slots_.size(); ++i) {
    Slot& s = slots_[i];
    if (!s.rebooting) FollowAddressChange(i);
    if (s.reboot_at != 0 && now >= s.reboot_at) {
      // Cleared even when the device is already down, so a request that falls due during a restart
      // doesn't cause a second one.
      s.reboot_at = 0;
      if (!s.rebooting) StartReboot(i, now);
    }
    // Ten steps lead from 0 to 100. With a flash_step_ms of 200, the reboot starts about 2 seconds
    // after the upload ended.
    if (s.flash_percent >= 0 && now >= s.next_flash) {
      s.flash_percent += 10;
      s.next_flash = now + options_.flash_step_ms;
      EventToDevice(i, ZQ_NETSDK_EVENT_UPGRADE_PROGRESS, std::to_string(s.flash_percent));
      if (s.flash_percent >= 100) {
        // Sent before StartReboot, which closes the connections that should receive it.
        EventToDevice(i, ZQ_NETSDK_EVENT_UPLOAD_ENDED, "firmware");
        StartReboot(i, now);
      }
    }
    if (s.rebooting && now >= s.reboot_until) {
      if (OpenListener(s)) {
        s.rebooting = false;
        s.reboot_until = 0;
        s.dev->Restarted(now);
        // The version from the firmware image is applied only now that the device is back up.
        if (!s.new_version.empty()) s.dev->SetVersion(s.new_version);
        s.new_version.clear();
      } else {
        std::fprintf(stderr, "devsim: %s: port %u or %u is taken; trying again\n", s.dev->serial().c_str(),
                     s.dev->setup().ptz_port, s.dev->setup().rtsp_port);
        // The device stays down, silent to searches, and tries again in half a second until its
        // ports are free.
        s.reboot_until = now + 500;
      }
    }
  }
}

}  // namespace devsim
