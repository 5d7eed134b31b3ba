/*
 * Turns a server's authentication challenge into the header value that answers it. TakeChallenge
 * parses the parameters and keeps the scheme, realm and nonce; Authorization then builds a Basic
 * or Digest value from that state for a given request. They share answered_, which Authorization
 * sets and TakeChallenge reads to tell a new challenge from a refusal of credentials already sent.
 */
#include "rtspclient/rtsp_auth.h"

#include <strings.h>

extern "C" {
#include <libavutil/md5.h>
#include <libavutil/random_seed.h>
}

#include <cstdio>

#include "rtspclient/codec_text.h"

namespace rtsp {
namespace {

// Value of key="value" or key=value in a challenge's parameter list.
std::string Param(const std::string& text, const std::string& key) {
  size_t pos = 0;
  while ((pos = text.find(key, pos)) != std::string::npos) {
    // The key must start a parameter: a search for nonce skips the match inside cnonce, because
    // the character before it is 'c'.
    bool start_ok = pos == 0 || text[pos - 1] == ' ' || text[pos - 1] == ',' || text[pos - 1] == '\t';
    size_t eq = pos + key.size();
    while (eq < text.size() && text[eq] == ' ') ++eq;
    if (start_ok && eq < text.size() && text[eq] == '=') {
      size_t v = eq + 1;
      while (v < text.size() && text[v] == ' ') ++v;
      if (v < text.size() && text[v] == '"') {
        size_t end = text.find('"', v + 1);
        // A missing closing quote yields the rest of the text.
        return text.substr(v + 1, end == std::string::npos ? std::string::npos : end - v - 1);
      }
      size_t end = text.find_first_of(", ", v);
      return text.substr(v, end == std::string::npos ? std::string::npos : end - v);
    }
    pos = eq;
  }
  return {};
}

}  // namespace

// libavutil's digest and random seed keep no process-wide state and register
// no exit hook, so a TEARDOWN answered with Digest still works while the host
// process ends (a library with its own exit clean-up may already be gone then).
std::string Md5Hex(const std::string& text) {
  uint8_t digest[16];
  av_md5_sum(digest, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  std::string out;
  char hex[3];
  for (unsigned i = 0; i < sizeof(digest); ++i) {
    std::snprintf(hex, sizeof(hex), "%02x", digest[i]);
    out += hex;
  }
  return out;
}

bool RtspAuthenticator::TakeChallenge(const std::string& value) {
  if (!has_credentials() || value.size() > 4096) return false;
  if (strncasecmp(value.c_str(), "Digest", 6) == 0) {
    std::string realm = Param(value, "realm"), nonce = Param(value, "nonce");
    std::string algorithm = Param(value, "algorithm");
    // A Digest challenge needs a nonce. A missing algorithm counts as MD5, and another one such as
    // MD5-sess is turned down.
    if (nonce.empty() || (!algorithm.empty() && strcasecmp(algorithm.c_str(), "MD5") != 0)) return false;
    bool stale = strcasecmp(Param(value, "stale").c_str(), "true") == 0;
    // After an answer, the same realm is accepted again only with stale=true and a different
    // nonce; otherwise the credentials themselves were refused.
    if (answered_ && scheme_ == Scheme::kDigest && realm == realm_ && (nonce == nonce_ || !stale)) return false;
    scheme_ = Scheme::kDigest;
    realm_ = realm;
    nonce_ = nonce;
    opaque_ = Param(value, "opaque");
    std::string qop = Param(value, "qop");
    qop_ = qop.find("auth") != std::string::npos ? "auth" : "";
    // The count belongs to one nonce, so the first request under the new one sends nc=00000001.
    nc_ = 0;
  } else if (strncasecmp(value.c_str(), "Basic", 5) == 0) {
    if (answered_ && scheme_ == Scheme::kBasic) return false;
    scheme_ = Scheme::kBasic;
    realm_ = Param(value, "realm");
  } else {
    return false;
  }
  answered_ = false;
  return true;
}

std::string RtspAuthenticator::Authorization(const std::string& method, const std::string& uri) {
  // No challenge has been accepted yet, and answered_ must stay false so that the first one is not
  // taken for a refusal.
  if (scheme_ == Scheme::kNone) return {};
  answered_ = true;
  if (scheme_ == Scheme::kBasic) {
    std::string cred = user_ + ":" + password_;
    return "Basic " + EncodeBase64(reinterpret_cast<const uint8_t*>(cred.data()), cred.size());
  }
  std::string ha1 = Md5Hex(user_ + ":" + realm_ + ":" + password_);
  // Method and URI are hashed in, so a value built for one request does not fit another with a
  // different method or URI.
  std::string ha2 = Md5Hex(method + ":" + uri);
  std::string out =
      "Digest username=\"" + user_ + "\", realm=\"" + realm_ + "\", nonce=\"" + nonce_ + "\", uri=\"" + uri + "\"";
  // Without qop the response hashes only ha1, nonce and ha2, and neither nc nor cnonce is sent.
  if (qop_.empty()) {
    out += ", response=\"" + Md5Hex(ha1 + ":" + nonce_ + ":" + ha2) + "\"";
  } else {
    char cnonce[17], nc[9];
    std::snprintf(cnonce, sizeof(cnonce), "%08x%08x", av_get_random_seed(), av_get_random_seed());
    std::snprintf(nc, sizeof(nc), "%08x", ++nc_);
    // The nc and cnonce text hashed here must be exactly what is sent, as the server recomputes
    // the hash from the header.
    out += ", response=\"" + Md5Hex(ha1 + ":" + nonce_ + ":" + nc + ":" + cnonce + ":auth:" + ha2) +
           "\", qop=auth, nc=" + nc + ", cnonce=\"" + cnonce + "\"";
  }
  if (!opaque_.empty()) out += ", opaque=\"" + opaque_ + "\"";
  return out;
}

}  // namespace rtsp
