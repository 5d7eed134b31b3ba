// The stream-path fuzz entries over seeded random and damaged packets, so
// every build runs them a little.
#include <gtest/gtest.h>

#include <string>

#include "stream_fuzz_one.h"
#include "../stream_fixtures.h"
#include "tests/common/fuzz_smoke.h"

namespace {

// A few frames of the protocol as a packet run (2-byte lengths) and as TCP messages.
void Seeds(std::string* packets, std::string* tcp) {
  devsim::StreamPacketizer pk;
  packets->assign(1, '\0');
  uint32_t ts = 0;
  for (size_t n : {3000u, 40u, 1360u, 5000u, 10u, 2u, 700u, 1u}) {
    auto data = silvang_test::Payload(n, static_cast<uint32_t>(n));
    for (const auto& p : pk.Packetize(data.data(), n, n == 40 ? 1 : 0, n > 2000, ts += 40)) {
      packets->push_back(static_cast<char>(p.size() & 0xFF));
      packets->push_back(static_cast<char>(p.size() >> 8));
      packets->append(p.begin(), p.end());
      auto msg = devsim::TcpMessage(p);
      tcp->append(msg.begin(), msg.end());
    }
  }
}

TEST(SilvangFuzzSmoke, PacketsAndTcpFramingSurviveGarbage) {
  std::string packets, tcp;
  Seeds(&packets, &tcp);
  const std::string packet_seeds[] = {packets};
  const std::string tcp_seeds[] = {tcp};
  zq_test::RunMutationSmoke(packet_seeds, 300, 99, silvang_fuzz::FuzzPackets);
  zq_test::RunRandomSmoke(300, 4000, 99, silvang_fuzz::FuzzPackets);
  zq_test::RunMutationSmoke(tcp_seeds, 300, 99, silvang_fuzz::FuzzTcp);
  zq_test::RunRandomSmoke(300, 8000, 99, silvang_fuzz::FuzzTcp);
  SUCCEED();
}

}  // namespace
