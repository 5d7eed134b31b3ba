/*
 * Supplies tick counts, sleeping and local time, with ticks and sleeps redirected to g_source
 * while one is set. GetLocalTime reads the system clock regardless of it.
 */
#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

namespace zq {
namespace {

std::atomic<ClockSource*> g_source{nullptr};

uint64_t RealNowMs() {
  using namespace std::chrono;
  // The steady clock does not jump when the system time is changed, so differences stay
  // meaningful.
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

uint64_t GetTickCount64() {
  if (ClockSource* s = g_source.load()) return s->NowMs();
  return RealNowMs();
}

// Wraps to 0 after 2^32 ms, about 49.7 days; unsigned subtraction still gives correct shorter
// intervals.
uint32_t GetTickCount() { return static_cast<uint32_t>(GetTickCount64()); }

void Sleep(uint32_t ms) {
  if (ClockSource* s = g_source.load()) return s->SleepMs(ms);
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Stores only the pointer, so the source must outlive its use.
void SetClockSourceForTest(ClockSource* source) { g_source.store(source); }

bool ClockIsReal() { return g_source.load() == nullptr; }

LocalTime GetLocalTime() {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t t = system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  int ms = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms, tm.tm_wday};
}

}  // namespace zq
