// Runs the fuzz entry over damaged valid replies in every build.
#include <gtest/gtest.h>

#include <string>

#include "fuzz/reply_fuzz_one.h"
#include "tests/common/fuzz_smoke.h"
#include "tollan/discovery/discovery_messages.h"
#include "tollan/discovery/discovery_text.h"

namespace {

// The seeds cover three shapes: a whole search reply with nested configuration, a bare stream body
// and a bare LAN body. FuzzOne returns nothing to compare, so the test passes by getting through
// all the inputs; a crash in any reader ends the run before SUCCEED.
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
  zq_test::RunMutationSmoke(seeds, 400, 11, discovery_fuzz::FuzzOne);
  SUCCEED();
}

}  // namespace
