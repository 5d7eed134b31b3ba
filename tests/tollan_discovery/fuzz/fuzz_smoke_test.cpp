// Runs the fuzz entry over damaged valid replies in every build.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "fuzz/reply_fuzz_one.h"
#include "tollan/discovery_messages.h"
#include "tollan/discovery_text.h"

namespace {

TEST(DiscoveryFuzzSmoke, DamagedRepliesAreSurvived) {
  tollan::StreamAccessStruct stream{};
  const std::string seeds[] = {
      tollan::BuildSearchMessage(
          3, "<IPC_SERIALNUMBER SerialNumber=\"S1\" runtime=\"5\" P2PSTATUS=\"1\" />"
             "<DEVICE_TYPE DeviceType=\"NVS\" OSD=\"e4b8ade69687\" />"
             "<LANConfig IPAddress=\"10.0.0.2\" DHCP=\"1\" /><MediaStreamConfig><StreamAccess WEBPort=\"80\"/>"
             "</MediaStreamConfig><UserConfig><Account Username=\"a\" Password=\"p\"/></UserConfig>"),
      tollan::BuildStreamConfigBody(stream),
      tollan::BuildLanConfigBody("S", tollan::LanConfigStruct{}),
  };
  std::mt19937 rng(11);
  for (const std::string& seed : seeds) {
    discovery_fuzz::FuzzOne(reinterpret_cast<const uint8_t*>(seed.data()), seed.size());
    for (int round = 0; round < 400; ++round) {
      std::string s = seed;
      int edits = 1 + static_cast<int>(rng() % 8);
      for (int e = 0; e < edits && !s.empty(); ++e) {
        size_t at = rng() % s.size();
        switch (rng() % 3) {
          case 0: s[at] = static_cast<char>(rng()); break;
          case 1: s.erase(at, 1 + rng() % 8); break;
          default: s.insert(at, std::string(1 + rng() % 4, static_cast<char>(rng()))); break;
        }
      }
      discovery_fuzz::FuzzOne(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    }
  }
  SUCCEED();
}

}  // namespace
