// The address arithmetic and checks of the network settings dialog.
#include "tollan/dialogs/ip_range.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tollan/discovery/ipv4.h"

namespace {

using tollan::IpRangeFault;

// For literals known to be valid: value() throws on text that does not parse, so a mistyped table
// entry fails its test instead of passing as address 0.
uint32_t Ip(const char* text) { return tollan::ParseIpv4(text).value(); }

TEST(Ipv4Text, ParsesDottedQuadsOnly) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t value;
  };
  const Case cases[] = {
      {"192.168.1.250", true, 0xC0A801FA},
      {" 10.0.0.1 ", true, 0x0A000001},
      {"0.0.0.0", true, 0},
      {"255.255.255.255", true, 0xFFFFFFFF},
      {"256.1.1.1", false, 0},
      {"1.2.3", false, 0},
      {"1.2.3.4.5", false, 0},
      {"1.2..4", false, 0},
      {"a.b.c.d", false, 0},
      {"1.2.3.0004", false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = tollan::ParseIpv4(c.text);
    ASSERT_EQ(v.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(*v, c.value);
      // Compares numbers, not text, because the row with spaces around it is formatted without
      // them.
      EXPECT_EQ(tollan::ParseIpv4(tollan::FormatIpv4(*v)), v);
    }
  }
}

TEST(IpRange, EndAddressCrossesOctets) {
  struct Case {
    const char* start;
    int count;
    const char* end;
  };
  // The count includes the start, so ten addresses from .1.250 add 9: 250 + 9 = 259, which carries
  // to .2.3. A count of 0 gives the start itself, the same as 1, and -1 steps back by one.
  const Case cases[] = {
      {"192.168.1.250", 10, "192.168.2.3"}, {"192.168.1.254", 3, "192.168.2.0"}, {"10.0.0.5", 1, "10.0.0.5"},
      {"10.0.0.5", 0, "10.0.0.5"},          {"10.0.0.5", -1, "10.0.0.4"},        {"10.0.255.255", 2, "10.1.0.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start + std::string(" + ") + std::to_string(c.count));
    EXPECT_EQ(tollan::FormatIpv4(tollan::IpRangeEnd(Ip(c.start), c.count)), c.end);
  }
}

TEST(IpRange, ChecksMaskGatewayAndEveryAddress) {
  struct Case {
    const char* start;
    int count;
    const char* mask;
    const char* gateway;
    IpRangeFault fault;
  };
  const Case cases[] = {
      {"192.168.1.10", 1, "255.255.255.0", "192.168.1.1", IpRangeFault::kNone},
      {"192.168.1.10", 1, "255.255.255.0", "192.168.2.1", IpRangeFault::kGatewayOutsideSubnet},
      {"192.168.1.255", 1, "255.255.0.0", "192.168.0.1", IpRangeFault::kStartEndsIn255},
      {"192.168.1.10", 1, "0.0.0.0", "8.8.8.8", IpRangeFault::kNone},  // any gateway passes a zero mask
      {"192.168.1.10", 1, "255.0.255.0", "192.168.1.1", IpRangeFault::kMaskNotContiguous},
      {"192.168.1.0", 1, "255.255.255.0", "192.168.1.1", IpRangeFault::kNetworkOrBroadcast},
      {"192.168.1.250", 5, "255.255.255.0", "192.168.1.1", IpRangeFault::kNone},                // ends at .254
      {"192.168.1.250", 6, "255.255.255.0", "192.168.1.1", IpRangeFault::kNetworkOrBroadcast},  // ends at .255
      {"192.168.1.250", 10, "255.255.255.0", "192.168.1.1", IpRangeFault::kLeavesSubnet},
      {"192.168.1.250", 10, "255.255.0.0", "192.168.0.1", IpRangeFault::kNone},  // .2.3 is inside a /16
      {"192.168.1.254", 3, "255.255.0.0", "192.168.0.1", IpRangeFault::kNone},
      {"10.0.0.0", 2, "255.255.255.254", "10.0.0.1", IpRangeFault::kNone},  // a /31 has no network address
      {"10.0.0.160", 100, "255.255.255.0", "10.0.0.1", IpRangeFault::kLeavesSubnet},
      {"255.255.255.250", 10, "0.0.0.0", "1.1.1.1", IpRangeFault::kLeavesSubnet},  // past the last address
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.start) + " x" + std::to_string(c.count) + " " + c.mask + " gw " + c.gateway);
    IpRangeFault fault = tollan::CheckIpRange(Ip(c.start), c.count, Ip(c.mask), Ip(c.gateway));
    // Cast to int so that a failure prints readable numbers for the scoped enum.
    EXPECT_EQ(static_cast<int>(fault), static_cast<int>(c.fault));
  }
}

// The check stops at the first address that answered or could not be probed;
// an address nobody could probe is never counted as free.
TEST(IpRange, ConflictCheckStopsAtTheFirstAnswerOrUnprobedAddress) {
  using tollan::ConflictOutcome;
  const uint32_t start = Ip("192.168.1.10");
  struct Case {
    const char* what;
    std::vector<int> answers;  // per address; the last repeats
    int count;
    ConflictOutcome outcome;
    int index;
    // How many addresses must have been probed, the deciding one included: an answer at index 2
    // means 3 probes. The index counts from 0 and is -1 when the run is free.
    size_t probes;
  } cases[] = {
      {"third answers", {0, 0, 1, 0}, 5, ConflictOutcome::kTaken, 2, 3},
      {"none answers", {0}, 5, ConflictOutcome::kFree, -1, 5},
      {"no ICMP socket", {-1}, 5, ConflictOutcome::kNotProbed, 0, 1},
      {"send fails later", {0, -1}, 5, ConflictOutcome::kNotProbed, 1, 2},
      {"empty run", {-1}, 0, ConflictOutcome::kFree, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint32_t> probed;
    auto probe = [&](uint32_t ip) {
      probed.push_back(ip);
      // The address is already pushed, so size() is at least 1. With answers {0, -1} the second
      // call reads min(2, 2) - 1 = 1, giving -1; later calls would stay on that entry. The list
      // must not be empty.
      return c.answers[std::min(probed.size(), c.answers.size()) - 1];
    };
    tollan::ConflictCheck result = tollan::FindConflict(start, c.count, probe);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.index, c.index);
    // An empty run must not probe at all, even though its probe would report failure.
    ASSERT_EQ(probed.size(), c.probes);
    for (size_t i = 0; i < probed.size(); ++i) EXPECT_EQ(probed[i], start + i);
  }
  // Cancelled before the third probe.
  int probes = 0;
  // The last callable is asked with the index before each probe, and false cancels. It accepts 0
  // and 1 and refuses 2, so exactly two probes run.
  tollan::ConflictCheck cancelled = tollan::FindConflict(
      start, 5, [&](uint32_t) { return ++probes, 0; }, [](int index) { return index < 2; });
  EXPECT_EQ(cancelled.outcome, ConflictOutcome::kCancelled);
  EXPECT_EQ(probes, 2);
}

}  // namespace
