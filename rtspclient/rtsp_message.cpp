/*
 * Splits the bytes of an RTSP connection into answers and '$' framed packets, and parses header
 * fields. Feed appends to one buffer and calls Step until more bytes are needed, framing fails or
 * an answer has been delivered. Step measures the message at pos_, moves pos_ past it and only
 * then calls the handler. ParseTransport and SessionId work apart from the stream, on header
 * values already extracted.
 */
#include "rtspclient/rtsp_message.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace rtsp {
namespace {

// The result is a view into the caller's text and must not outlive it.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Accepts one to ten digits after trimming. A sign, a letter or an empty string gives the
// fallback, so callers choose what a malformed field means.
long Number(std::string_view s, long fallback) {
  s = Trim(s);
  if (s.empty() || s.size() > 10) return fallback;
  long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return fallback;
    v = v * 10 + (c - '0');
  }
  return v;
}

// A single port implies the next one as its partner: "5000" gives 5000 and 5001. A port outside 1
// to 65535 leaves its output unchanged, so the caller's default stays.
void PortRange(std::string_view v, uint16_t* a, uint16_t* b) {
  size_t dash = v.find('-');
  long x = Number(v.substr(0, dash), 0);
  long y = dash == std::string_view::npos ? x + 1 : Number(v.substr(dash + 1), 0);
  if (x > 0 && x < 65536) *a = static_cast<uint16_t>(x);
  if (y > 0 && y < 65536) *b = static_cast<uint16_t>(y);
}

}  // namespace

// The lookup is exact and names are stored in lower case, so pass the name in lower case. A
// missing header and an empty one both give "".
std::string RtspResponse::Header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

namespace {

void ParseHeaderLines(std::string_view rest, RtspResponse* out) {
  while (!rest.empty()) {
    size_t e = rest.find("\r\n");
    std::string_view line = rest.substr(0, e);
    rest = e == std::string_view::npos ? std::string_view() : rest.substr(e + 2);
    size_t colon = line.find(':');
    // A line with no colon or no name is skipped without failing the whole block.
    if (colon == std::string_view::npos || colon == 0) continue;
    std::string name = Lower(Trim(line.substr(0, colon)));
    std::string value(Trim(line.substr(colon + 1)));
    if (name == "www-authenticate" && out->headers.count(name)) {
      // Keep the strongest challenge: Digest over Basic.
      if (Lower(value).rfind("digest", 0) != 0) continue;
    }
    // For other repeated headers the last value wins.
    out->headers[name] = value;
  }
  // A missing or malformed CSeq becomes -1, which matches no request, as those are numbered from
  // 1.
  out->cseq = static_cast<int>(Number(out->Header("cseq"), -1));
}

std::string_view AfterFirstLine(std::string_view head) {
  size_t eol = head.find("\r\n");
  return eol == std::string_view::npos ? std::string_view() : head.substr(eol + 2);
}

}  // namespace

bool ParseResponseHead(std::string_view head, RtspResponse* out) {
  std::string_view status_line = head.substr(0, head.find("\r\n"));
  if (status_line.substr(0, 5) != "RTSP/") return false;
  size_t sp = status_line.find(' ');
  if (sp == std::string_view::npos) return false;
  // In "RTSP/1.0 200 OK" the space is at 8, so the three characters from 9 give 200.
  long code = Number(status_line.substr(sp + 1, 3), -1);
  if (code < 100 || code > 999) return false;
  out->status = static_cast<int>(code);
  ParseHeaderLines(AfterFirstLine(head), out);
  return true;
}

bool RtspStreamParser::Feed(const uint8_t* data, size_t size) {
  // A call with no data is valid and resumes parsing of bytes left behind by a pause.
  buf_.insert(buf_.end(), data, data + size);
  paused_ = false;
  for (;;) {
    int r = Step();
    if (r < 0) return false;
    if (r == 0) break;
    if (r == 2) {
      // An answer that ends the buffer exactly leaves nothing to resume, so this stays false.
      paused_ = buf_.size() > pos_;
      break;
    }
  }
  // Consumed bytes are dropped once per call rather than once per message, which saves shifting
  // the buffer for each small packet.
  if (pos_ > 0) {
    buf_.erase(buf_.begin(), buf_.begin() + static_cast<long>(pos_));
    pos_ = 0;
  }
  return true;
}

int RtspStreamParser::Step() {
  size_t avail = buf_.size() - pos_;
  if (avail == 0) return 0;
  const uint8_t* p = buf_.data() + pos_;
  if (p[0] == '$') {
    if (avail < 4) return 0;
    // The length is big-endian: bytes 0x05 0xDC mean 1500, so the packet is complete at 1504
    // buffered bytes.
    size_t len = static_cast<size_t>(p[2]) << 8 | p[3];
    if (avail < 4 + len) return 0;
    pos_ += 4 + len;
    // The handler gets a pointer into buf_, so it must copy what it keeps and must not call Feed,
    // which could move the buffer.
    on_packet_(p[1], p + 4, len);
    return 1;
  }
  if (!std::isalpha(p[0])) {
    ++pos_;  // stray byte between messages: resynchronise
    return 1;
  }
  std::string_view text(reinterpret_cast<const char*>(p), avail);
  size_t end = text.find("\r\n\r\n");
  // An unfinished header block waits for more bytes only up to the limit, which bounds how much is
  // buffered.
  if (end == std::string_view::npos) return avail > kMaxHeader ? -1 : 0;
  if (end > kMaxHeader) return -1;
  std::string_view head = text.substr(0, end);
  RtspResponse resp;
  bool is_response = ParseResponseHead(head, &resp);
  // Its headers are still needed, since content-length tells how many body bytes to skip with it.
  if (!is_response) ParseHeaderLines(AfterFirstLine(head), &resp);  // a request from the server: skipped
  long body = Number(resp.Header("content-length"), 0);
  if (body < 0 || static_cast<size_t>(body) > kMaxBody) return -1;
  // Nothing has been consumed yet, so the next Feed parses the same head again with more of the
  // body present.
  if (avail < end + 4 + static_cast<size_t>(body)) return 0;
  resp.body.assign(text.substr(end + 4, static_cast<size_t>(body)));
  pos_ += end + 4 + static_cast<size_t>(body);
  if (!is_response) return 1;
  on_response_(resp);
  return 2;
}

TransportInfo ParseTransport(std::string_view value) {
  TransportInfo t;
  // Alternatives after the first comma are ignored.
  value = value.substr(0, value.find(','));
  while (!value.empty()) {
    size_t semi = value.find(';');
    std::string_view item = Trim(value.substr(0, semi));
    value = semi == std::string_view::npos ? std::string_view() : value.substr(semi + 1);
    size_t eq = item.find('=');
    std::string key = Lower(item.substr(0, eq));
    std::string_view v = eq == std::string_view::npos ? std::string_view() : Trim(item.substr(eq + 1));
    if (key == "multicast") {
      t.multicast = true;
    } else if (key == "server_port") {
      PortRange(v, &t.server_rtp, &t.server_rtcp);
    } else if (key == "port") {
      PortRange(v, &t.port_rtp, &t.port_rtcp);
    } else if (key == "interleaved") {
      size_t dash = v.find('-');
      long a = Number(v.substr(0, dash), -1);
      // A lone channel takes the next as its pair, so "2" gives 2 and 3. Both are stored or
      // neither: "255" would need 256 and leaves both at -1.
      long b = dash == std::string_view::npos ? a + 1 : Number(v.substr(dash + 1), -1);
      if (a >= 0 && a < 256 && b >= 0 && b < 256) {
        t.interleaved_rtp = static_cast<int>(a);
        t.interleaved_rtcp = static_cast<int>(b);
      }
    } else if (key == "source") {
      t.source = std::string(v.substr(0, 64));
    } else if (key == "destination") {
      t.destination = std::string(v.substr(0, 64));
    }
  }
  return t;
}

// Without a semicolon the whole trimmed value is the id.
std::string SessionId(std::string_view value) { return std::string(Trim(value.substr(0, value.find(';')))); }

}  // namespace rtsp
