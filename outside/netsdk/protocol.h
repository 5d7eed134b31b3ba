// The wire protocol between the SDK and a device: TCP, every message a 24-byte
// little-endian header (magic, operation, command, result, sequence, body length)
// followed by the body (XML text or bytes). Shared by the SDK and the simulator.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace netsdk::proto {

constexpr uint32_t kMagic = 0x534E515A;  // "ZQNS"
constexpr size_t kHeaderSize = 24;
// Largest body either side accepts; a longer announced length closes the connection.
constexpr uint32_t kMaxBody = 2u * 1024 * 1024;
// Uploads travel in chunks of this size.
constexpr uint32_t kChunkSize = 32 * 1024;

enum class Op : uint16_t {
  kChallenge = 1,   // device -> SDK on connect: body = nonce (hex)
  kLogin = 2,       // SDK -> device: <LOGIN User Nonce Digest/>
  kLoginReply = 3,  // device -> SDK: result 0 or refused
  kKeepAlive = 4,
  kGetConfig = 10,  // command = configuration number
  kSetConfig = 11,
  kSystemControl = 12,
  kReboot = 13,
  kPtzControl = 14,  // body: <PTZ Command Speed Value/>
  kPtzPreset = 15,   // body: <PRESET Action Number/>
  kIFrame = 16,      // command = stream
  kFileBegin = 20,   // command = FileKind; body: <FILE Name Size/>
  kFileData = 21,    // command = FileKind; body: bytes
  kFileEnd = 22,     // command = FileKind
  kFileGet = 23,     // command = FileKind; body: <FILE Name/>; the answer carries the bytes
  kVoiceStart = 30,  // body: <TALK Transport Format Rate Bits Channels/>
  kVoiceStop = 31,
  kTalkData = 32,  // command = format; body: sound bytes
  kPlayFile = 33,  // body: <FILE Name Repeat/>
  kStopPlayFile = 34,
  kResponse = 100,  // answer to a request: same command and sequence, result
  kEvent = 101,     // device status event: command = event type, body = text or record
};

enum class FileKind : uint32_t {
  kFirmware = 1,
  kConfig = 2,
  kOemApp = 3,
  kOemMp3 = 4,
  kDeviceFile = 5,
};

struct Header {
  Op op = Op::kKeepAlive;
  Op ref = Op::kKeepAlive;  // in a response: the operation it answers
  uint32_t command = 0;
  int32_t result = 0;
  uint32_t seq = 0;
  uint32_t length = 0;
};

struct Message {
  Header header;
  std::string body;
};

std::string EncodeHeader(const Header& h);
// Header and body in one buffer; the header's length is taken from the body.
std::string Encode(Op op, uint32_t command, int32_t result, uint32_t seq, std::string_view body);
// As Encode, written into out (emptied first), which keeps owning the bytes.
void EncodeInto(std::string& out, Op op, uint32_t command, int32_t result, uint32_t seq, std::string_view body);
// A response to the request h, carrying its operation, command and sequence.
std::string EncodeResponse(const Header& request, int32_t result, std::string_view body);

enum class DecodeStatus { kNeedMore, kMessage, kBad };

// Collects received bytes and cuts them into messages. Bad input (wrong magic,
// body longer than kMaxBody) is final: the connection must be closed.
class MessageReader {
 public:
  void Append(const char* data, size_t len) { buffer_.append(data, len); }
  DecodeStatus Next(Message* out);
  size_t Buffered() const { return buffer_.size() - pos_; }

 private:
  std::string buffer_;
  size_t pos_ = 0;
  bool bad_ = false;
};

// Text for an XML attribute value: & < > " escaped.
std::string EscapeXml(std::string_view text);

// Login digest: hex HMAC-SHA256 keyed with the password over nonce + ":" + user.
std::string LoginDigest(const std::string& password, const std::string& nonce, const std::string& user);
// 16 random bytes as 32 hex digits.
std::string NewNonce();
// Constant-time comparison of two digests.
bool DigestEquals(const std::string& a, const std::string& b);

}  // namespace netsdk::proto
