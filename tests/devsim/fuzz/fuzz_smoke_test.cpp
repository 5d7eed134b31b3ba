// Runs the fuzz entry over damaged valid inputs in every build.
#include <gtest/gtest.h>

#include <string>

#include "devsim/device.h"
#include "fuzz/wire_fuzz_one.h"
#include "outside/netsdk/protocol.h"
#include "tests/common/fuzz_smoke.h"

namespace {

TEST(DevsimFuzzSmoke, DamagedInputsAreSurvived) {
  std::string lan = "<LANConfig\r\nIPAddress=\"10.0.0.1\"\r\nDHCP=\"1\"\r\n/>\r\n";
  std::string body = "<IPC_SERIALNUMBER\r\nSerialNumber=\"SIM00000001\"\r\n/>\r\n" + lan;
  // FuzzOne gives an input to all its parsers, so the seeds mix discovery messages, a framed SDK
  // message and bare XML. Some are odd before any damage: a negative page, a brightness beyond 32
  // bits and a time with empty fields.
  const std::string seeds[] = {
      devsim::BuildDiscoveryMessage(1, nullptr),
      devsim::BuildDiscoveryMessage(2, &body),
      netsdk::proto::Encode(netsdk::proto::Op::kSetConfig, 523, 0, 1, "<A B=\"1\"/>"),
      "<REQUEST_PARAM SearchMode=\"0\" MediaType=\"OEMMP3\" Page=\"-5\" />",
      "<Video><Capture Brightness=\"99999999999\" IrcutNightStartTime=\"::\" /></Video>",
      "<UserConfig><Account Username=\"admin\" Password=\"x\"/></UserConfig>",
  };
  zq_test::RunMutationSmoke(seeds, 300, 7, devsim_test::FuzzOne);
}

}  // namespace
