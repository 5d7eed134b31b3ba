// RTSP framing, transport headers, URLs and authorisation.
#include "rtspclient/rtsp_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtspclient/rtsp_auth.h"
#include "rtspclient/rtsp_url.h"

namespace rtsp {
namespace {

struct Collected {
  std::vector<RtspResponse> answers;
  std::vector<std::pair<int, size_t>> packets;
};

bool FeedInPieces(const std::string& bytes, size_t piece, Collected* c) {
  RtspStreamParser p([c](RtspResponse& r) { c->answers.push_back(r); },
                     [c](uint8_t ch, const uint8_t*, size_t n) { c->packets.emplace_back(ch, n); });
  for (size_t i = 0; i < bytes.size(); i += piece) {
    std::string part = bytes.substr(i, piece);
    if (!p.Feed(reinterpret_cast<const uint8_t*>(part.data()), part.size())) return false;
    // Parsing pauses after each answer; a partial message is not "buffered"
    // (it needs the socket), so this loop ends at every cut.
    for (int guard = 0; p.has_buffered(); ++guard)
      if (guard > 100 || !p.Feed(nullptr, 0)) return false;
    size_t answers = c->answers.size(), packets = c->packets.size();
    if (!p.Feed(nullptr, 0) || answers != c->answers.size() || packets != c->packets.size()) return false;
  }
  return true;
}

TEST(RtspStreamParser, AnswersAndInterleavedPackets) {
  std::string stream =
      "RTSP/1.0 200 OK\r\nCSeq: 2\r\nContent-Type: application/sdp\r\nContent-Length: 5\r\n\r\nv=0\r\n" +
      std::string("$\x01\x00\x03xyz", 7) +
      "ANNOUNCE rtsp://x RTSP/1.0\r\nCSeq: 9\r\nContent-Length: 2\r\n\r\nab"  // server request: skipped
      "\r\n"                                                                  // stray bytes
      "RTSP/1.0 401 Unauthorized\r\ncseq: 3\r\nWWW-Authenticate: Basic realm=\"r\"\r\n"
      "WWW-Authenticate: Digest realm=\"r\", nonce=\"n\"\r\n\r\n";
  for (size_t piece : {stream.size(), size_t{1}, size_t{7}, size_t{83}}) {
    SCOPED_TRACE(piece);
    Collected c;
    ASSERT_TRUE(FeedInPieces(stream, piece, &c));
    ASSERT_EQ(c.answers.size(), 2u);
    EXPECT_EQ(c.answers[0].status, 200);
    EXPECT_EQ(c.answers[0].cseq, 2);
    EXPECT_EQ(c.answers[0].body, "v=0\r\n");
    EXPECT_EQ(c.answers[1].status, 401);
    EXPECT_EQ(c.answers[1].cseq, 3);
    EXPECT_EQ(c.answers[1].Header("www-authenticate").rfind("Digest", 0), 0u);
    ASSERT_EQ(c.packets.size(), 1u);
    EXPECT_EQ(c.packets[0], std::make_pair(1, size_t{3}));
  }
}

TEST(RtspStreamParser, RefusesOversizedMessages) {
  Collected c;
  EXPECT_FALSE(FeedInPieces("RTSP/1.0 200 OK\r\nContent-Length: 99999999\r\n\r\n", 1000, &c));
  EXPECT_FALSE(FeedInPieces("RTSP/1.0 200 OK\r\nX: " + std::string(20000, 'a'), 1000, &c));
  EXPECT_TRUE(c.answers.empty());
}

TEST(RtspMessage, TransportAndSession) {
  auto t = ParseTransport("RTP/AVP;unicast;client_port=5000-5001;server_port=6970-6971;source=10.0.0.2;ssrc=1234");
  EXPECT_EQ(t.server_rtp, 6970);
  EXPECT_EQ(t.server_rtcp, 6971);
  EXPECT_EQ(t.source, "10.0.0.2");
  t = ParseTransport("RTP/AVP/TCP;unicast;interleaved=4-5");
  EXPECT_EQ(t.interleaved_rtp, 4);
  EXPECT_EQ(t.interleaved_rtcp, 5);
  t = ParseTransport("RTP/AVP;multicast;destination=239.0.0.5;port=5004-5005;ttl=16");
  EXPECT_TRUE(t.multicast);
  EXPECT_EQ(t.destination, "239.0.0.5");
  EXPECT_EQ(t.port_rtp, 5004);
  t = ParseTransport("RTP/AVP;interleaved=900-x;server_port=99999");
  EXPECT_EQ(t.interleaved_rtp, -1);
  EXPECT_EQ(t.server_rtp, 0);
  EXPECT_EQ(SessionId("12345678;timeout=60"), "12345678");
}

TEST(RtspUrl, PartsAndLogForm) {
  auto u = ParseRtspUrl("rtsp://admin:p%40ss@10.0.0.5:8554/mpeg4");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->host, "10.0.0.5");
  EXPECT_EQ(u->port, 8554);
  EXPECT_EQ(u->user, "admin");
  EXPECT_EQ(u->password, "p@ss");
  EXPECT_EQ(u->request_url, "rtsp://10.0.0.5:8554/mpeg4");
  EXPECT_EQ(UrlForLog("rtsp://admin:secret@10.0.0.5:554/a"), "rtsp://10.0.0.5:554/a");
  EXPECT_EQ(UrlForLog("rtsp://10.0.0.5/a@b"), "rtsp://10.0.0.5/a@b");
  EXPECT_FALSE(ParseRtspUrl("http://x/"));
  EXPECT_FALSE(ParseRtspUrl("rtsp://x:70000/"));
  EXPECT_FALSE(ParseRtspUrl("rtsp://:554/"));
  EXPECT_EQ(ResolveControl("rtsp://h/s", "trackID=1"), "rtsp://h/s/trackID=1");
  EXPECT_EQ(ResolveControl("rtsp://h/s/", "trackID=1"), "rtsp://h/s/trackID=1");
  EXPECT_EQ(ResolveControl("rtsp://h/s", "rtsp://o/t"), "rtsp://o/t");
  EXPECT_EQ(ResolveControl("rtsp://h/s", "*"), "rtsp://h/s");
}

TEST(RtspAuth, DigestAndBasic) {
  // RFC 2617's example, without qop.
  RtspAuthenticator a("Mufasa", "Circle Of Life");
  ASSERT_TRUE(a.TakeChallenge("Digest realm=\"testrealm@host.com\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\""));
  std::string h = a.Authorization("GET", "/dir/index.html");
  std::string ha1 = Md5Hex("Mufasa:testrealm@host.com:Circle Of Life");
  std::string ha2 = Md5Hex("GET:/dir/index.html");
  EXPECT_NE(h.find("response=\"" + Md5Hex(ha1 + ":dcd98b7102dd2f0e8b11d0f600bfb0c093:" + ha2) + "\""),
            std::string::npos);
  EXPECT_EQ(h.find("Circle"), std::string::npos);
  // The same challenge again means the password was refused: no second try.
  EXPECT_FALSE(a.TakeChallenge("Digest realm=\"testrealm@host.com\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\""));
  // A stale nonce is answered again.
  EXPECT_TRUE(a.TakeChallenge("Digest realm=\"testrealm@host.com\", nonce=\"new\", stale=true"));

  RtspAuthenticator b("user", "pw");
  ASSERT_TRUE(b.TakeChallenge("Basic realm=\"x\""));
  EXPECT_EQ(b.Authorization("DESCRIBE", "rtsp://h/"), "Basic dXNlcjpwdw==");
  EXPECT_FALSE(b.TakeChallenge("Basic realm=\"x\""));

  RtspAuthenticator none("", "");
  EXPECT_FALSE(none.TakeChallenge("Basic realm=\"x\""));
  RtspAuthenticator sha("u", "p");
  EXPECT_FALSE(sha.TakeChallenge("Digest realm=\"r\", nonce=\"n\", algorithm=SHA-256"));
  EXPECT_EQ(Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
}

}  // namespace
}  // namespace rtsp
