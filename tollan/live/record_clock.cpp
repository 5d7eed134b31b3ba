/*
 * Binds a recorder's clocks to the platform's tick and std::time.
 */
#include "tollan/live/record_clock.h"

#include "platform/clock.h"

namespace tollan {

RecordClock RecordClock::System() {
  return {[] { return zq::GetTickCount(); }, [] { return std::time(nullptr); }};
}

}  // namespace tollan
