// Runs the fuzz entry over damaged answers and rules files in every build.
#include <gtest/gtest.h>

#include <string>

#include "fuzz/answer_fuzz_one.h"
#include "tests/common/fuzz_smoke.h"

namespace {

TEST(AnswerFuzzSmoke, DamagedAnswersAndRulesAreSurvived) {
  // The seeds follow FuzzOne's readers: two settings documents for the read-back check, a zone
  // list with labels and rules, and a padded number inside ReadDialogInt's -1000 to 1000.
  const std::string seeds[] = {
      "<Video>\n\t<Capture Brightness=\"128\" TVSystem=\"1\" IrcutMode=\"0\" WB_RGB=\"8421504\" />\n</Video>\n",
      "<MediaStreamConfig>\r\n<StreamAccess enable_onvif=\"1\" enable_hik=\"1\" PTZPort=\"8091\" />\r\n"
      "</MediaStreamConfig>\r\n",
      "<timezones><item value=\"EST5EDT,M3.2.0/2,M11.1.0/2\">GMT-05:00(New York)</item>"
      "<item value=\"CET-1CEST,M3.5.0,M10.5.0/3\">GMT+01:00(Berlin)</item></timezones>",
      " -17 ",
  };
  zq_test::RunMutationSmoke(seeds, 400, 23, answer_fuzz::FuzzOne);
  zq_test::RunRandomSmoke(300, 256, 29, answer_fuzz::FuzzOne);
  // Nothing is compared; getting here is the pass, as a trap in FuzzOne ends the process.
  SUCCEED();
}

}  // namespace
