// Message framing and the login digest.
#include <gtest/gtest.h>

#include "outside/netsdk/protocol.h"

namespace {

using netsdk::proto::DecodeStatus;
using netsdk::proto::Message;
using netsdk::proto::MessageReader;
using netsdk::proto::Op;

TEST(NetSdkWire, MessagesSurviveAnySplit) {
  std::string a = netsdk::proto::Encode(Op::kSetConfig, 523, 0, 7, "<A/>");
  // The body has a zero byte inside, hence the explicit length 3. The literal is in two pieces
  // because "\00" would be read as a single escape.
  std::string b = netsdk::proto::Encode(Op::kEvent, 55, 0, 0, std::string("1\0" "0", 3));
  std::string stream = a + b;
  // Includes both ends, where one of the two parts is empty and the reader is given zero bytes.
  for (size_t split = 0; split <= stream.size(); ++split) {
    MessageReader r;
    std::vector<Message> got;
    Message m;
    // The reader is drained after each part, so a message cut by the split has to wait inside it
    // for the rest.
    for (const std::string& part : {stream.substr(0, split), stream.substr(split)}) {
      r.Append(part.data(), part.size());
      while (r.Next(&m) == DecodeStatus::kMessage) got.push_back(m);
    }
    ASSERT_EQ(got.size(), 2u) << split;
    EXPECT_EQ(got[0].header.op, Op::kSetConfig);
    EXPECT_EQ(got[0].header.command, 523u);
    EXPECT_EQ(got[0].header.seq, 7u);
    EXPECT_EQ(got[0].body, "<A/>");
    EXPECT_EQ(got[1].body, std::string("1\0" "0", 3));
  }
}

TEST(NetSdkWire, ResponsesCarryTheRequest) {
  Message req;
  req.header = {Op::kGetConfig, Op::kKeepAlive, 504, 0, 42, 0};
  // The response has an op of its own; the request's op moves to ref, while command and seq come
  // back unchanged to match the answer to its request.
  std::string bytes = netsdk::proto::EncodeResponse(req.header, 1, "x");
  MessageReader r;
  r.Append(bytes.data(), bytes.size());
  Message m;
  ASSERT_EQ(r.Next(&m), DecodeStatus::kMessage);
  EXPECT_EQ(m.header.op, Op::kResponse);
  EXPECT_EQ(m.header.ref, Op::kGetConfig);
  EXPECT_EQ(m.header.command, 504u);
  EXPECT_EQ(m.header.result, 1);
  EXPECT_EQ(m.header.seq, 42u);
}

TEST(NetSdkWire, BadInputIsFinal) {
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"wrong magic", std::string(24, '\x01')},
      {"too long", netsdk::proto::EncodeHeader({Op::kEvent, Op::kKeepAlive, 1, 0, 0, netsdk::proto::kMaxBody + 1})},
  };
  for (const Case& c : cases) {
    MessageReader r;
    r.Append(c.bytes.data(), c.bytes.size());
    Message m;
    EXPECT_EQ(r.Next(&m), DecodeStatus::kBad) << c.name;
    std::string good = netsdk::proto::Encode(Op::kKeepAlive, 0, 0, 0, {});
    // A valid message after the bad bytes does not revive the reader; a new one is needed for a
    // new stream.
    r.Append(good.data(), good.size());
    EXPECT_EQ(r.Next(&m), DecodeStatus::kBad) << c.name;
  }
  MessageReader r;
  // Cut off inside the message: an unfinished one asks for more bytes and is not treated as bad.
  std::string truncated = netsdk::proto::Encode(Op::kEvent, 1, 0, 0, "abcdef").substr(0, 27);
  r.Append(truncated.data(), truncated.size());
  Message m;
  EXPECT_EQ(r.Next(&m), DecodeStatus::kNeedMore);
}

TEST(NetSdkWire, DigestDependsOnEveryInput) {
  std::string d = netsdk::proto::LoginDigest("pw", "00112233445566778899aabbccddeeff", "admin");
  EXPECT_EQ(d.size(), 64u);
  // Equal inputs give equal digests; the lines below change one input at a time, the nonce only in
  // its last digit.
  EXPECT_EQ(d, netsdk::proto::LoginDigest("pw", "00112233445566778899aabbccddeeff", "admin"));
  EXPECT_NE(d, netsdk::proto::LoginDigest("pw2", "00112233445566778899aabbccddeeff", "admin"));
  EXPECT_NE(d, netsdk::proto::LoginDigest("pw", "00112233445566778899aabbccddeef0", "admin"));
  EXPECT_NE(d, netsdk::proto::LoginDigest("pw", "00112233445566778899aabbccddeeff", "root"));
  EXPECT_NE(netsdk::proto::NewNonce(), netsdk::proto::NewNonce());
  EXPECT_TRUE(netsdk::proto::DigestEquals(d, d));
  // 63 characters against 64: different lengths compare as unequal.
  EXPECT_FALSE(netsdk::proto::DigestEquals(d, d.substr(1)));
}

}  // namespace
