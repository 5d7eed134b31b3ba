// Runs the fuzz entry over damaged valid inputs in every build.
#include <gtest/gtest.h>

#include <random>

#include "devsim/device.h"
#include "fuzz/wire_fuzz_one.h"
#include "outside/netsdk/protocol.h"

namespace {

TEST(DevsimFuzzSmoke, DamagedInputsAreSurvived) {
  std::string lan = "<LANConfig\r\nIPAddress=\"10.0.0.1\"\r\nDHCP=\"1\"\r\n/>\r\n";
  std::string body = "<IPC_SERIALNUMBER\r\nSerialNumber=\"SIM00000001\"\r\n/>\r\n" + lan;
  const std::string seeds[] = {
      devsim::BuildDiscoveryMessage(1, nullptr),
      devsim::BuildDiscoveryMessage(2, &body),
      netsdk::proto::Encode(netsdk::proto::Op::kSetConfig, 523, 0, 1, "<A B=\"1\"/>"),
      "<REQUEST_PARAM SearchMode=\"0\" MediaType=\"OEMMP3\" Page=\"-5\" />",
      "<Video><Capture Brightness=\"99999999999\" IrcutNightStartTime=\"::\" /></Video>",
      "<UserConfig><Account Username=\"admin\" Password=\"x\"/></UserConfig>",
  };
  std::mt19937 rng(7);
  for (const std::string& seed : seeds) {
    devsim_test::FuzzOne(reinterpret_cast<const uint8_t*>(seed.data()), seed.size());
    for (int round = 0; round < 300; ++round) {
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
      devsim_test::FuzzOne(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    }
  }
}

}  // namespace
