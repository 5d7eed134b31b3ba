// The RTSP control connection of one connection attempt: requests with CSeq,
// answers matched to the request awaiting one (a late answer to an earlier
// request is dropped), a single retry with credentials on a 401 challenge (a
// stale nonce included: a peer that marks every nonce stale gets no more), and
// interleaved packets passed to a handler. Session thread only.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "rtspclient/rtsp_auth.h"
#include "rtspclient/rtsp_message.h"
#include "rtspclient/sock_io.h"

namespace rtsp {

class RtspConnection {
 public:
  // method: the request this answer belongs to.
  using AnswerFn = std::function<void(const std::string& method, const RtspResponse& answer)>;
  using PacketFn = RtspStreamParser::PacketFn;

  RtspConnection(std::string user, std::string password, AnswerFn on_answer, PacketFn on_packet);

  bool Connect(uint32_t ip_net, uint16_t port);
  int fd() const { return sock_.get(); }
  bool closed() const { return closed_; }
  int error() const { return error_; }
  bool wants_write() const { return connecting_ || !out_.empty(); }
  uint32_t peer_ip() const { return peer_ip_; }
  // Our address on the connection: the adapter that reaches the device.
  uint32_t local_ip() const { return sock_.valid() ? io::LocalIp(sock_.get()) : 0; }

  // Queues a request; extra: further header lines, each ending in CRLF. Returns its CSeq.
  int Send(const std::string& method, const std::string& url, const std::string& extra, bool awaited = true);
  void SendInterleaved(int channel, const std::vector<uint8_t>& packet);
  // I/O readiness from the session's poll. False once the connection is gone.
  bool OnWritable();
  bool OnReadable();
  // Parses what is already buffered (parsing pauses after each answer).
  bool has_buffered() const { return parser_.has_buffered(); }
  bool ProcessBuffered();

  const std::string& session_id() const { return session_id_; }

 private:
  void OnResponse(RtspResponse& r);
  void Fail(int err);

  RtspAuthenticator auth_;
  AnswerFn on_answer_;
  RtspStreamParser parser_;
  io::Fd sock_;
  bool connecting_ = false;
  bool closed_ = false;
  int error_ = 0;
  uint32_t peer_ip_ = 0;
  std::string out_;
  int next_cseq_ = 1;
  struct Pending {
    int cseq = -1;
    std::string method, url, extra;
    bool retried = false;  // already sent again on a 401 challenge
  } pending_;
  std::string session_id_;
  std::vector<uint8_t> in_;
  bool answered_ = false;  // an awaited answer was handed on during this read
};

}  // namespace rtsp
