// Runs the fuzz entry over damaged valid lists in every build.
#include "tests/common/fuzz_smoke.h"

#include <gtest/gtest.h>

#include <string>

#include "export_fixtures.h"
#include "fuzz/list_fuzz_one.h"

namespace {

TEST(DeviceListFuzzSmoke, DamagedListsAreSurvived) {
  // One seed comes from the program's own writer, with markup characters and an empty version; the
  // other adds a comment, a CDATA section and a single-quoted attribute.
  const std::string seeds[] = {
      tollan::BuildDeviceListXml({export_test::MakeDevice("S1", "10.0.0.2", "<a>&\"'", L"V1"),
                                  export_test::MakeDevice("S2", "10.0.0.3", "=1", L"")}),
      "<?xml version=\"1.0\" encoding=\"gb2312\" ?><r><!-- <x> --><![CDATA[<y>]]><ipcamera SN='a'/></r>",
  };
  zq_test::RunMutationSmoke(seeds, 600, 20, export_fuzz::FuzzOne);
  // Results are not compared; getting here without a crash is the pass.
  SUCCEED();
}

}  // namespace
