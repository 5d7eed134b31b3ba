// RTSP 1.0 framing on the TCP connection: answers (and requests from the
// server, which are skipped) interleaved with '$' framed RTP/RTCP packets.
// Bounded: a header block over kMaxHeader or a body over kMaxBody is an error.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace rtsp {

struct RtspResponse {
  int status = 0;
  int cseq = -1;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string Header(const std::string& name) const;
};

class RtspStreamParser {
 public:
  static constexpr size_t kMaxHeader = 16 * 1024;
  static constexpr size_t kMaxBody = 256 * 1024;

  using ResponseFn = std::function<void(RtspResponse&)>;
  using PacketFn = std::function<void(uint8_t channel, const uint8_t* data, size_t size)>;
  RtspStreamParser(ResponseFn on_response, PacketFn on_packet)
      : on_response_(std::move(on_response)), on_packet_(std::move(on_packet)) {}

  // False when the stream cannot be framed any more (the connection must go).
  // Parsing pauses after each answer (the rest stays buffered), so whoever
  // waited for it acts on it before any packet behind it is handled.
  bool Feed(const uint8_t* data, size_t size);
  // True while parsing is paused after an answer with bytes behind it: those
  // can be parsed without reading. A partial message waits for more bytes.
  bool has_buffered() const { return paused_; }

 private:
  // One step over buffered bytes: 1 consumed something, 2 an answer, 0 needs more, -1 broken.
  int Step();

  ResponseFn on_response_;
  PacketFn on_packet_;
  std::vector<uint8_t> buf_;
  size_t pos_ = 0;
  bool paused_ = false;
};

// Parses "RTSP/1.0 200 OK\r\nName: value\r\n..." (without the blank line).
bool ParseResponseHead(std::string_view head, RtspResponse* out);

// Fields of a Transport header value (first transport spec).
struct TransportInfo {
  bool multicast = false;
  uint16_t server_rtp = 0, server_rtcp = 0;
  uint16_t port_rtp = 0, port_rtcp = 0;  // multicast "port="
  int interleaved_rtp = -1, interleaved_rtcp = -1;
  std::string source, destination;
};
TransportInfo ParseTransport(std::string_view value);

// "Session: id;timeout=60" -> id.
std::string SessionId(std::string_view value);

}  // namespace rtsp
