// Time: a 32-bit wrapping millisecond tick from the monotonic clock, Sleep,
// and a hook that lets tests drive both.
#pragma once
#include <cstdint>

namespace zq {

class ClockSource {
 public:
  virtual ~ClockSource() = default;
  virtual uint64_t NowMs() = 0;
  virtual void SleepMs(uint32_t ms) = 0;
};

// Milliseconds since an arbitrary start, wrapping at 2^32.
uint32_t GetTickCount();
// Full 64-bit monotonic milliseconds (never wraps).
uint64_t GetTickCount64();
void Sleep(uint32_t ms);

// Replaces the clock for the whole process (nullptr restores the real one).
void SetClockSourceForTest(ClockSource* source);
// False while a test clock is installed: waits on real-time signals must then
// step through Sleep so that the test clock drives them.
bool ClockIsReal();

// Local calendar time of "now", taken once and used for every field.
struct LocalTime {
  int year, month, day, hour, minute, second, millisecond, day_of_week;
};
LocalTime GetLocalTime();

}  // namespace zq
