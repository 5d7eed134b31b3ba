// Basic and Digest (RFC 2617, MD5) authorisation for RTSP requests.
#pragma once
#include <string>

namespace rtsp {

class RtspAuthenticator {
 public:
  RtspAuthenticator(std::string user, std::string password) : user_(std::move(user)), password_(std::move(password)) {}
  bool has_credentials() const { return !user_.empty(); }
  // Takes a WWW-Authenticate value. False when it cannot be answered or is the
  // challenge already answered (the credentials were refused).
  bool TakeChallenge(const std::string& www_authenticate);
  bool ready() const { return scheme_ != Scheme::kNone; }
  // The Authorization header value for a request, "" before any challenge.
  std::string Authorization(const std::string& method, const std::string& uri);

 private:
  enum class Scheme { kNone, kBasic, kDigest };
  std::string user_, password_;
  Scheme scheme_ = Scheme::kNone;
  std::string realm_, nonce_, opaque_, qop_;
  unsigned nc_ = 0;
  bool answered_ = false;
};

std::string Md5Hex(const std::string& text);

}  // namespace rtsp
