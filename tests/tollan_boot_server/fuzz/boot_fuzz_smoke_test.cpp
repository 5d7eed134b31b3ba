// Runs the fuzz entry, and the server's request handling, over damaged requests in every build.
#include <gtest/gtest.h>

#include <string>

#include "fuzz/boot_fuzz_one.h"
#include "platform/paths.h"
#include "tests/common/fuzz_smoke.h"
#include "tollan/boot_server/boot_server.h"

namespace {

TEST(BootFuzzSmoke, DamagedRequestsAreSurvived) {
  const std::string seeds[] = {
      "CMD_CODE=1;DEV_TYPE=IPCX;UUID=u1;STEP=0",
      "CMD_CODE=3;UUID=u1;STEP=10",
      "UUID=BOOT00000001;DEV_TYPE=IPC-X_2.1;CMD_CODE=1",
      // A command the server ignores keeps fields it would refuse in a request.
      std::string("UUUI\377\377\377D=]*CMD_COD\205=\377\377UUID=\377\377\377\377\377\377DIB=];CMD_CODE=6\000U?I=p;&",
                  57),
  };
  tollan::CBootServer server([](tollan::BootServerUpdate) {});
  server.SetFolder(zq::PrivateTempFolder());
  server.SetAdapter(0x0100000A);
  server.SetProbe([](uint32_t) { return 0; });
  zq_test::RunMutationSmoke(seeds, 400, 19, [&](const uint8_t* data, size_t size) {
    boot_fuzz::FuzzOne(data, size);
    server.HandleRequest(reinterpret_cast<const char*>(data), size, 0x0200000A);
  });
  zq_test::RunRandomSmoke(300, 1024, 23, boot_fuzz::FuzzOne);
  SUCCEED();
}

}  // namespace
