#include "rtspclient/rtsp_connection.h"

#include <cerrno>

namespace rtsp {

namespace {
constexpr size_t kMaxQueuedOutput = 1024 * 1024;
}

RtspConnection::RtspConnection(std::string user, std::string password, AnswerFn on_answer, PacketFn on_packet)
    : auth_(std::move(user), std::move(password)),
      on_answer_(std::move(on_answer)),
      parser_([this](RtspResponse& r) { OnResponse(r); }, std::move(on_packet)),
      in_(65536) {}

bool RtspConnection::Connect(uint32_t ip_net, uint16_t port) {
  sock_ = io::StartTcpConnect(ip_net, port);
  if (!sock_.valid()) {
    Fail(errno ? errno : EIO);
    return false;
  }
  peer_ip_ = ip_net;
  connecting_ = true;
  return true;
}

void RtspConnection::Fail(int err) {
  closed_ = true;
  error_ = err;
  sock_.Reset();
  out_.clear();
}

int RtspConnection::Send(const std::string& method, const std::string& url, const std::string& extra, bool awaited) {
  int cseq = next_cseq_++;
  std::string req =
      method + " " + url + " RTSP/1.0\r\nCSeq: " + std::to_string(cseq) + "\r\nUser-Agent: Zq RTSP Client\r\n";
  if (auth_.ready()) req += "Authorization: " + auth_.Authorization(method, url) + "\r\n";
  if (!session_id_.empty() && method != "DESCRIBE") req += "Session: " + session_id_ + "\r\n";
  req += extra + "\r\n";
  if (awaited) pending_ = Pending{cseq, method, url, extra};
  if (!closed_ && out_.size() + req.size() <= kMaxQueuedOutput) out_ += req;
  if (!connecting_) OnWritable();
  return cseq;
}

void RtspConnection::SendInterleaved(int channel, const std::vector<uint8_t>& packet) {
  if (closed_ || connecting_ || packet.size() > 65535 || out_.size() > kMaxQueuedOutput) return;
  out_ += '$';
  out_ += static_cast<char>(channel);
  out_ += static_cast<char>(packet.size() >> 8);
  out_ += static_cast<char>(packet.size() & 0xFF);
  out_.append(reinterpret_cast<const char*>(packet.data()), packet.size());
  OnWritable();
}

bool RtspConnection::OnWritable() {
  if (closed_) return false;
  if (connecting_) {
    int err = io::ConnectResult(sock_.get());
    if (err != 0) {
      Fail(err);
      return false;
    }
    connecting_ = false;
  }
  while (!out_.empty()) {
    long n = io::SendSome(sock_.get(), out_.data(), out_.size());
    if (n < 0) {
      Fail(errno ? errno : EPIPE);
      return false;
    }
    if (n == 0) break;
    out_.erase(0, static_cast<size_t>(n));
  }
  return true;
}

bool RtspConnection::ProcessBuffered() {
  if (closed_ || parser_.Feed(nullptr, 0)) return !closed_;
  Fail(EPROTO);
  return false;
}

bool RtspConnection::OnReadable() {
  if (closed_ || connecting_) return !closed_;
  if (has_buffered()) return ProcessBuffered();  // finish what is buffered before reading more
  // Reading stops at an answer even when it ended a read exactly: the packets
  // behind it wait until the caller has acted on it (the stream description
  // goes out before the first frame).
  answered_ = false;
  for (int i = 0; i < 64 && !closed_ && !has_buffered() && !answered_; ++i) {
    long n = io::RecvSome(sock_.get(), in_.data(), in_.size());
    if (n == -2) break;
    if (n <= 0) {
      Fail(n == 0 ? ECONNRESET : (errno ? errno : EIO));
      return false;
    }
    if (!parser_.Feed(in_.data(), static_cast<size_t>(n))) {
      Fail(EPROTO);  // unframeable answer: start over
      return false;
    }
    // A short read emptied the socket: asking again would only cost a call
    // answered "would block" (the next poll reports anything that came since).
    if (static_cast<size_t>(n) < in_.size()) break;
  }
  return !closed_;
}

void RtspConnection::OnResponse(RtspResponse& r) {
  // Answers are matched by CSeq: a SETUP answer that comes after its wait ran
  // out is dropped, never taken as the next request's (it would hand the PLAY
  // a transport, or the next SETUP another subsession's ports).
  if (pending_.cseq < 0 || r.cseq != pending_.cseq) return;
  // One answer to a challenge per request, a fresh stale nonce included: a
  // second 401 is a refusal, as wrong credentials are, and the attempt fails
  // (and waits before the next) instead of asking again at once without end.
  if (r.status == 401 && !pending_.retried && auth_.TakeChallenge(r.Header("www-authenticate"))) {
    Pending again = pending_;
    Send(again.method, again.url, again.extra);
    pending_.retried = true;
    return;
  }
  std::string method = pending_.method;
  pending_ = Pending{};
  answered_ = true;
  if (r.status / 100 == 2) {
    std::string session = SessionId(r.Header("session"));
    if (!session.empty() && session.size() < 256) session_id_ = session;
  }
  on_answer_(method, r);
}

}  // namespace rtsp
