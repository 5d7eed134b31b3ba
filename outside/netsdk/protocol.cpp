/*
 * Packs messages into bytes, cuts a received byte stream back into messages, and supplies the text
 * and digest helpers for the login. The encoding functions all build on EncodeHeader, whose field
 * offsets must match those read in MessageReader::Next. The reader keeps incomplete input between
 * calls, so a caller appends what it received and calls Next until it returns something other than
 * kMessage.
 */
#include "outside/netsdk/protocol.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cstring>

namespace netsdk::proto {
namespace {

// Lowest byte first whatever the host's byte order: 0x01020304 is stored as 04 03 02 01.
void Put32(char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
uint32_t Get32(const char* p) {
  uint32_t v = 0;
  // The cast to uint8_t keeps a negative char from sign-extending over the higher bytes.
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(p[i]);
  return v;
}

std::string Hex(const unsigned char* data, size_t len) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (size_t i = 0; i < len; ++i) {
    out.push_back(kDigits[data[i] >> 4]);
    out.push_back(kDigits[data[i] & 15]);
  }
  return out;
}

}  // namespace

std::string EncodeHeader(const Header& h) {
  std::string out(kHeaderSize, '\0');
  Put32(&out[0], kMagic);
  uint16_t op = static_cast<uint16_t>(h.op);
  out[4] = static_cast<char>(op & 0xFF);
  out[5] = static_cast<char>(op >> 8);
  uint16_t ref = static_cast<uint16_t>(h.ref);
  out[6] = static_cast<char>(ref & 0xFF);
  out[7] = static_cast<char>(ref >> 8);
  Put32(&out[8], h.command);
  // A negative result travels as two's complement, -1 as FF FF FF FF, and Next casts it back.
  Put32(&out[12], static_cast<uint32_t>(h.result));
  Put32(&out[16], h.seq);
  Put32(&out[20], h.length);
  return out;
}

std::string Encode(Op op, uint32_t command, int32_t result, uint32_t seq, std::string_view body) {
  std::string out;
  EncodeInto(out, op, command, result, seq, body);
  return out;
}

void EncodeInto(std::string& out, Op op, uint32_t command, int32_t result, uint32_t seq, std::string_view body) {
  Header h{op, Op::kKeepAlive, command, result, seq, static_cast<uint32_t>(body.size())};
  // body must not point into out, whose old contents are gone before body is copied.
  out.clear();
  out.reserve(kHeaderSize + body.size());
  out.append(EncodeHeader(h));
  out.append(body);
}

std::string EncodeResponse(const Header& request, int32_t result, std::string_view body) {
  Header h{Op::kResponse, request.op, request.command, result, request.seq, static_cast<uint32_t>(body.size())};
  std::string out = EncodeHeader(h);
  out.append(body);
  return out;
}

DecodeStatus MessageReader::Next(Message* out) {
  if (bad_) return DecodeStatus::kBad;
  if (buffer_.size() - pos_ < kHeaderSize) return DecodeStatus::kNeedMore;
  const char* p = buffer_.data() + pos_;
  uint32_t length = Get32(p + 20);
  // The length is checked before the body is awaited, so an oversized announcement fails at once
  // instead of letting the buffer grow.
  if (Get32(p) != kMagic || length > kMaxBody) {
    bad_ = true;
    buffer_.clear();
    pos_ = 0;
    return DecodeStatus::kBad;
  }
  // Nothing has been consumed yet; the next call parses the same header again.
  if (buffer_.size() - pos_ < kHeaderSize + length) return DecodeStatus::kNeedMore;
  out->header.op = static_cast<Op>(static_cast<uint8_t>(p[4]) | (static_cast<uint8_t>(p[5]) << 8));
  out->header.ref = static_cast<Op>(static_cast<uint8_t>(p[6]) | (static_cast<uint8_t>(p[7]) << 8));
  out->header.command = Get32(p + 8);
  out->header.result = static_cast<int32_t>(Get32(p + 12));
  out->header.seq = Get32(p + 16);
  out->header.length = length;
  out->body.assign(p + kHeaderSize, length);
  pos_ += kHeaderSize + length;
  // Drop consumed bytes once they dominate the buffer.
  if (pos_ == buffer_.size()) {
    buffer_.clear();
    pos_ = 0;
  } else if (pos_ > 64 * 1024 && pos_ * 2 > buffer_.size()) {
    // Moves fewer bytes than it drops: with pos_ at 70000 in a buffer of 100000, 30000 bytes move.
    // The body was copied out above, so p may dangle now.
    buffer_.erase(0, pos_);
    pos_ = 0;
  }
  return DecodeStatus::kMessage;
}

std::string EscapeXml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // One pass over the input, so the ampersand of an inserted entity is not escaped again.
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

std::string LoginDigest(const std::string& password, const std::string& nonce, const std::string& user) {
  std::string msg = nonce + ":" + user;
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int mac_len = 0;
  HMAC(EVP_sha256(), password.data(), static_cast<int>(password.size()),
       reinterpret_cast<const unsigned char*>(msg.data()), msg.size(), mac, &mac_len);
  // SHA-256 yields 32 bytes, hence 64 lowercase hex digits.
  return Hex(mac, mac_len);
}

std::string NewNonce() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    // The kernel's generator is the fallback; a nonce must never repeat.
    FILE* f = std::fopen("/dev/urandom", "rb");
    size_t got = f ? std::fread(bytes, 1, sizeof bytes, f) : 0;
    if (f) std::fclose(f);
    if (got != sizeof bytes) std::memset(bytes, 0, sizeof bytes);
  }
  return Hex(bytes, sizeof bytes);
}

bool DigestEquals(const std::string& a, const std::string& b) {
  // The sizes must match first, because CRYPTO_memcmp reads a.size() bytes from both. Letter case
  // counts: an uppercase digest does not equal one from LoginDigest.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace netsdk::proto
