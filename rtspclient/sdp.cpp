/*
 * Turns the text of a session description into one session record with a list of media. A single
 * pass takes the text line by line, and a pointer to the latest medium decides where connection
 * and attribute lines land: on the session before the first m= line, on that medium afterwards.
 * Order matters within a medium, because codec attributes are matched against the payload type its
 * m= line gave. Numbers that are missing or out of range leave their field as it was.
 */
#include "rtspclient/sdp.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace rtsp {
namespace {

constexpr size_t kMaxValue = 4096;

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::string Lower(std::string_view s) {
  // The cast to unsigned char below is required: tolower is undefined for negative char values.
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Reads the leading number and ignores what follows it, so "90000 x" gives 90000. On failure *out
// is untouched, which lets callers keep their defaults.
bool ParseInt(std::string_view s, long min, long max, long* out) {
  s = Trim(s);
  if (s.empty() || s.size() > 12) return false;
  // strtol needs a terminated string, which a view into the middle of the text is not.
  std::string tmp(s);
  char* end = nullptr;
  long v = std::strtol(tmp.c_str(), &end, 10);
  if (end == tmp.c_str() || v < min || v > max) return false;
  *out = v;
  return true;
}

// The static payload types an SDP may give without an rtpmap.
void ApplyStaticPayload(SdpMedia& m) {
  struct Static {
    int pt;
    const char* name;
    uint32_t rate;
    int channels;
  };
  // These values are only a start: a matching rtpmap that comes later overwrites them. Video types
  // carry 0 channels.
  static const Static kTable[] = {{0, "PCMU", 8000, 1},  {3, "GSM", 8000, 1},    {8, "PCMA", 8000, 1},
                                  {9, "G722", 8000, 1},  {10, "L16", 44100, 2},  {11, "L16", 44100, 1},
                                  {14, "MPA", 90000, 1}, {26, "JPEG", 90000, 0}, {32, "MPV", 90000, 0},
                                  {33, "MP2T", 90000, 0}};
  for (const auto& s : kTable) {
    if (s.pt == m.payload_type) {
      m.codec = s.name;
      m.clock_rate = s.rate;
      m.channels = s.channels;
    }
  }
}

void ParseMediaLine(std::string_view v, SdpMedia& m) {
  // m=<media> <port>[/<n>] <proto> <fmt> ...
  size_t p1 = v.find(' ');
  if (p1 == std::string_view::npos) return;
  m.medium = std::string(v.substr(0, p1));
  v.remove_prefix(p1 + 1);
  size_t p2 = v.find(' ');
  long port = 0;
  // The port ends at the slash or the space, whichever is first. In "49170/2 RTP/AVP 31" the slash
  // at 5 beats the space at 7 and gives 49170; without a count, the slash inside "RTP/AVP" lies
  // behind the space and does not matter.
  if (ParseInt(v.substr(0, std::min(p2, v.find('/'))), 0, 65535, &port)) m.port = static_cast<uint16_t>(port);
  if (p2 == std::string_view::npos) return;
  v.remove_prefix(p2 + 1);
  size_t p3 = v.find(' ');
  m.protocol = std::string(v.substr(0, p3));
  if (p3 == std::string_view::npos) return;
  long pt = -1;
  // Only the first format counts. When no space follows it, the length is computed from npos and
  // stays huge, and substr cuts it to the end of the line.
  if (ParseInt(v.substr(p3 + 1, v.find(' ', p3 + 1) - (p3 + 1)), 0, 127, &pt)) {
    m.payload_type = static_cast<int>(pt);
    ApplyStaticPayload(m);
  }
}

// "a=rtpmap:<pt> <name>/<rate>[/<channels>]" for the medium's first format.
void ParseRtpmap(std::string_view v, SdpMedia& m) {
  size_t sp = v.find(' ');
  long pt = -1;
  // A medium whose format was not a number still has payload type -1, which no parsed value from 0
  // to 127 can equal, so its rtpmap lines are ignored.
  if (sp == std::string_view::npos || !ParseInt(v.substr(0, sp), 0, 127, &pt) || pt != m.payload_type) return;
  std::string_view rest = Trim(v.substr(sp + 1));
  size_t s1 = rest.find('/');
  m.codec = std::string(rest.substr(0, std::min<size_t>(s1, 255)));
  if (s1 == std::string_view::npos) return;
  rest.remove_prefix(s1 + 1);
  size_t s2 = rest.find('/');
  long rate = 0, ch = 0;
  if (ParseInt(rest.substr(0, s2), 1, 10000000, &rate)) m.clock_rate = static_cast<uint32_t>(rate);
  // "L16/44100/2" sets 2 channels. Without the third part, the count from the static table stays.
  if (s2 != std::string_view::npos && ParseInt(rest.substr(s2 + 1), 1, 64, &ch)) m.channels = static_cast<int>(ch);
}

void ParseFmtp(std::string_view v, SdpMedia& m) {
  size_t sp = v.find(' ');
  long pt = -1;
  if (sp == std::string_view::npos || !ParseInt(v.substr(0, sp), 0, 127, &pt) || pt != m.payload_type) return;
  std::string_view rest = v.substr(sp + 1);
  while (!rest.empty()) {
    size_t semi = rest.find(';');
    std::string_view item = Trim(rest.substr(0, semi));
    rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
    // Splitting at the first '=' keeps later ones in the value: "sprop-parameter-sets=Z0I=" yields
    // "Z0I=", base64 padding included. Items without a name or '=' are skipped, and a repeated
    // name keeps its last value.
    size_t eq = item.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    m.fmtp[Lower(Trim(item.substr(0, eq)))] = std::string(Trim(item.substr(eq + 1)));
  }
}

std::string ConnectionAddress(std::string_view v) {
  // c=IN IP4 <address>[/ttl[/n]]
  size_t last = v.rfind(' ');
  if (last == std::string_view::npos) return {};
  std::string_view addr = v.substr(last + 1);
  return std::string(addr.substr(0, addr.find('/')));
}

void ParseAttribute(std::string_view v, SdpMedia* m, SdpSession& s) {
  size_t colon = v.find(':');
  std::string_view name = v.substr(0, colon);
  std::string_view value = colon == std::string_view::npos ? std::string_view() : Trim(v.substr(colon + 1));
  // The one attribute that is also taken at session level; the others need a medium.
  if (name == "control") {
    (m ? m->control : s.control) = std::string(value);
    return;
  }
  if (!m) return;
  if (name == "rtpmap") {
    ParseRtpmap(value, *m);
  } else if (name == "fmtp") {
    ParseFmtp(value, *m);
  } else if (name == "x-dimensions") {
    size_t comma = value.find(',');
    long w = 0, h = 0;
    if (comma != std::string_view::npos && ParseInt(value.substr(0, comma), 0, 65535, &w) &&
        ParseInt(value.substr(comma + 1), 0, 65535, &h)) {
      m->width = static_cast<int>(w);
      m->height = static_cast<int>(h);
    }
  } else if (name == "framerate" || name == "x-framerate") {
    // atof needs a terminated copy, here of at most 16 characters. The fraction is cut off below:
    // 29.97 is stored as 29.
    std::string tmp(value.substr(0, 16));
    double fps = std::atof(tmp.c_str());
    if (fps > 0 && fps < 100000) m->frame_rate = static_cast<int>(fps);
  }
}

}  // namespace

std::string SdpMedia::Fmtp(const std::string& name) const {
  // Keys were lowered while parsing, so name has to be given in lower case to match.
  auto it = fmtp.find(name);
  return it == fmtp.end() ? std::string() : it->second;
}

std::optional<SdpSession> ParseSdp(std::string_view text) {
  if (text.empty() || text.size() > kMaxSdpSize) return std::nullopt;
  SdpSession s;
  SdpMedia* cur = nullptr;
  bool any = false;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = Trim(text.substr(0, nl));
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (line.size() < 2 || line[1] != '=' || line.size() > kMaxValue) continue;
    any = true;
    std::string_view v = line.substr(2);
    switch (line[0]) {
      case 'm':
        // One medium too many ends the parse with what was gathered; reading on would put its
        // attributes on the medium before it.
        if (s.media.size() >= kMaxSdpMedia) return s;
        s.media.emplace_back();
        // Growing the vector may move its elements, so the pointer is taken anew after each
        // insertion.
        cur = &s.media.back();
        ParseMediaLine(v, *cur);
        break;
      case 'c':
        (cur ? cur->connection : s.connection) = ConnectionAddress(v);
        break;
      case 'a':
        ParseAttribute(v, cur, s);
        break;
      default:
        break;
    }
  }
  // No line had the "x=" form, so this is no description at all. A single such line of an unknown
  // kind is enough for an empty session.
  if (!any) return std::nullopt;
  return s;
}

}  // namespace rtsp
