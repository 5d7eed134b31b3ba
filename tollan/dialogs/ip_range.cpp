#include "tollan/dialogs/ip_range.h"

#include "tollan/discovery/ipv4.h"

namespace tollan {

uint32_t IpRangeEnd(uint32_t start, int count) { return start + static_cast<uint32_t>(count > 0 ? count - 1 : count); }

IpRangeFault CheckIpRange(uint32_t start, int count, uint32_t mask, uint32_t gateway) {
  // Besides the gateway and ".255" tests, a mask with holes, a run past the subnet's broadcast address
  // or one on the network or broadcast address is refused: each leaves devices that nobody can reach.
  if (!IsContiguousMask(mask)) return IpRangeFault::kMaskNotContiguous;
  if ((gateway & mask) != (start & mask)) return IpRangeFault::kGatewayOutsideSubnet;
  if ((start & 0xFF) == 255) return IpRangeFault::kStartEndsIn255;
  const uint64_t first = start;
  const uint64_t last = first + static_cast<uint64_t>(count > 1 ? count - 1 : 0);
  const uint64_t network = gateway & mask;
  const uint64_t broadcast = network | (~mask & 0xFFFFFFFFu);
  if (last > broadcast) return IpRangeFault::kLeavesSubnet;
  // Point-to-point subnets (/31, /32) have no network or broadcast address.
  if (broadcast - network >= 3 && (first == network || last == broadcast)) return IpRangeFault::kNetworkOrBroadcast;
  return IpRangeFault::kNone;
}

ConflictCheck FindConflict(uint32_t start, int count, const std::function<int(uint32_t)>& probe,
                           const std::function<bool(int)>& before_probe) {
  for (int i = 0; i < count; ++i) {
    if (before_probe && !before_probe(i)) return {ConflictOutcome::kCancelled, i};
    const int answer = probe(start + static_cast<uint32_t>(i));
    if (answer == 1) return {ConflictOutcome::kTaken, i};
    if (answer < 0) return {ConflictOutcome::kNotProbed, i};
  }
  return {ConflictOutcome::kFree, -1};
}

}  // namespace tollan
