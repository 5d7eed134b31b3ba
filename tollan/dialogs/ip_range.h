// The arithmetic and checks behind the network settings dialog: a run of
// consecutive addresses from a start address, its mask and gateway, and the
// probe of the run for addresses already in use. Addresses are host-order
// numbers (first octet most significant). Pure; safe on any thread.
#pragma once
#include <cstdint>
#include <functional>

namespace tollan {

// Last address of a run of count devices: start + count - 1 (start + count when count <= 0).
uint32_t IpRangeEnd(uint32_t start, int count);

enum class IpRangeFault {
  kNone,
  kMaskNotContiguous,     // ones after a zero in the mask
  kGatewayOutsideSubnet,  // gateway AND mask differs from start AND mask
  kStartEndsIn255,        // last octet of the start address is 255
  kNetworkOrBroadcast,    // an address of the run is its subnet's network or broadcast address
  kLeavesSubnet,          // the run runs past the gateway's subnet
};

// Checks a run of count addresses (at least the start address) against mask and gateway.
IpRangeFault CheckIpRange(uint32_t start, int count, uint32_t mask, uint32_t gateway);

enum class ConflictOutcome {
  kFree,       // every address was probed and none answered
  kTaken,      // the address at index answered
  kNotProbed,  // the address at index could not be probed: the run was not checked
  kCancelled,
};
struct ConflictCheck {
  ConflictOutcome outcome = ConflictOutcome::kFree;
  int index = -1;
};

// Probes start, start + 1 ... (count of them) in order with probe (1: answered,
// 0: no answer, -1: could not be probed) and stops at the first address that
// answered or could not be probed: an unprobed address may be in use, and the
// probes after it fail the same way. before_probe(i), when given, runs before
// the probe of address i; false cancels the check.
ConflictCheck FindConflict(uint32_t start, int count, const std::function<int(uint32_t)>& probe,
                           const std::function<bool(int)>& before_probe = {});

}  // namespace tollan
