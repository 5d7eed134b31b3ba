// RTP over RTSP through a proxy that cuts the server's bytes at arbitrary
// places with pauses between the pieces: every frame arrives, the session
// never reconnects, and its thread waits on the socket instead of spinning.
#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <random>
#include <string>

#include "cutting_proxy.h"
#include "devsim/rtsp/rtsp_server.h"
#include "session_fixture.h"

namespace {

using namespace rtsp_test;
using Clock = std::chrono::steady_clock;

// CPU time of this process's RTSP session threads, from each thread's scheduler clock.
double SessionThreadsCpuSeconds() {
  double total = 0;
  DIR* d = opendir("/proc/self/task");
  if (!d) return -1;
  while (dirent* e = readdir(d)) {
    std::string dir = std::string("/proc/self/task/") + e->d_name;
    std::string comm;
    std::getline(std::ifstream(dir + "/comm"), comm);
    if (comm != "rtsp-session") continue;
    unsigned long long ns = 0;
    std::ifstream(dir + "/schedstat") >> ns;
    total += static_cast<double>(ns) / 1e9;
  }
  closedir(d);
  return total;
}

struct CutCase {
  const char* name;
  Cutter cutter;
};

// Each read in two writes 150 ms apart; an answer is cut inside its header block.
std::vector<Piece> Halves(std::mt19937& rng, const uint8_t* data, size_t n) {
  if (n < 2) return {{n, 0}};
  bool answer = n > 40 && std::string(reinterpret_cast<const char*>(data), 5) == "RTSP/";
  size_t cut = answer ? 20 : std::uniform_int_distribution<size_t>(1, n - 1)(rng);
  return {{cut, 150}, {n - cut, 0}};
}

// The first 200 bytes of each read one byte at a time, then the rest. Media
// bytes come 1 ms apart; an answer's bytes without pauses, so that a loaded
// machine cannot stretch an answer past the client's wait for it.
std::vector<Piece> Bytes(const uint8_t* data, size_t n) {
  std::vector<Piece> out;
  bool answer = n >= 5 && std::string(reinterpret_cast<const char*>(data), 5) == "RTSP/";
  size_t k = std::min<size_t>(n, 200);
  for (size_t i = 0; i < k; ++i) out.push_back({1, answer ? 0 : 1});
  if (n > k) out.push_back({n - k, 0});
  return out;
}

// Pieces of random size with random short pauses.
std::vector<Piece> Random(std::mt19937& rng, size_t n) {
  std::vector<Piece> out;
  while (n > 0) {
    size_t s = std::min(n, std::uniform_int_distribution<size_t>(1, 3000)(rng));
    out.push_back({s, std::uniform_int_distribution<int>(0, 20)(rng)});
    n -= s;
  }
  return out;
}

TEST(RtspSessionCutStream, EveryFrameArrivesWithoutSpinning) {
  devsim::RtspServerOptions o;
  o.clip_frames = 50;
  o.gop = 25;
  devsim::RtspServer server(o);
  ASSERT_TRUE(server.Start("127.0.0.1", 0));
  ASSERT_EQ(ZQ_RTSP_CLINET_LIB_InitLib(), 0);
  auto rng = std::make_shared<std::mt19937>(12);
  const CutCase cases[] = {
      {"frame in two writes 150 ms apart",
       [rng](const uint8_t* d, size_t n) { return Halves(*rng, d, n); }},
      {"a byte at a time", Bytes},
      {"random pieces and pauses", [rng](const uint8_t*, size_t n) { return Random(*rng, n); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CuttingProxy proxy(server.port(), c.cutter);
    ASSERT_TRUE(proxy.Start());
    Capture cap;
    std::string url = "rtsp://127.0.0.1:" + std::to_string(proxy.port()) + "/mpeg4cif";
    auto start = Clock::now();
    int h = ZQ_RTSP_CLINET_LIB_RealPlayByUrl(url.c_str(), "", "", RTSP_TRANSPORT_TCP, &Capture::OnData, &cap);
    ASSERT_GT(h, 0);
    bool got = cap.WaitFor([&] { return cap.PictureCount() >= 60; }, 30000);
    double cpu = SessionThreadsCpuSeconds();
    double wall = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_EQ(cap.Stop(h), 0);
    proxy.Stop();
    ASSERT_TRUE(got);
    auto all = cap.Take();
    EXPECT_EQ(proxy.connections(), 1);
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const Delivery& d) { return d.kind == RTSP_DATA_MEDIA_INFO; }),
              1);
    // Every picture, in order, from the clip's first.
    auto expected = ExpectedAccessUnits(server.sub_clip());
    auto pictures = Pictures(all);
    pictures.pop_back();  // the stop may have cut the last one short
    for (size_t i = 0; i < pictures.size(); ++i) ASSERT_EQ(pictures[i].data, expected[i % expected.size()]) << i;
    // Waiting on the socket costs next to nothing; spinning costs the whole wall time.
    EXPECT_LT(cpu, 0.25 * wall) << "cpu " << cpu << " s over " << wall << " s";
  }
  EXPECT_EQ(ZQ_RTSP_CLINET_LIB_ReleaseLib(), 0);
  server.Stop();
}

}  // namespace
