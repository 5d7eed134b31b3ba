// 64 RTSP sessions started, fed and stopped in a loop for about a minute, with
// the simulator as a separate program: the client's resident memory stays flat
// once warmed up. Run inside a private network; slow (label "fault").
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "devsim_program.h"
#include "rtspclient/ZqRtspClientLib.h"
#include "tests/common/wait_for.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZQ_UNDER_SANITIZER 1
// Both runtimes export it (g++ 12 ships no header that declares it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

constexpr int kSessions = 64;

// Resident memory of this process in KiB, from /proc/self/status, after the
// allocator has handed its free pages back: the 64 session threads leave free
// memory in allocator arenas of their own, which would read as growth.
long ResidentKiB() {
  malloc_trim(0);
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// Bytes the program holds on the heap. A sanitizer's allocator answers for
// itself (glibc's figures read 0 under it); freed blocks that AddressSanitizer
// keeps in quarantine are not counted.
size_t HeapInUse() {
#ifdef ZQ_UNDER_SANITIZER
  return __sanitizer_get_current_allocated_bytes();
#else
  struct mallinfo2 mi = mallinfo2();
  return mi.uordblks + mi.hblkhd;
#endif
}

struct Counter {
  std::atomic<int> frames{0};
  static int OnData(LONG, int kind, unsigned char*, int, RTSP_FRAME_INFO* info) {
    if (kind == RTSP_DATA_VIDEO) static_cast<Counter*>(info->pUser)->frames++;
    return 0;
  }
};

// Starts every session, waits until each has had a few frames, stops them all;
// false when some session got nothing in time.
bool Round(uint16_t port, std::vector<Counter>& counters) {
  std::vector<LONG> handles;
  for (Counter& c : counters) {
    c.frames = 0;
    LONG h =
        ZQ_RTSP_CLINET_LIB_RealPlay(1, "127.0.0.1", "admin", "870913", RTSP_TRANSPORT_TCP, port, &Counter::OnData, &c);
    if (h > 0) handles.push_back(h);
  }
  auto all_fed = [&] {
    for (const Counter& c : counters)
      if (c.frames.load() < 3) return false;
    return true;
  };
  bool fed = handles.size() == counters.size() && zq_test::WaitFor(all_fed, 30000);
  for (LONG h : handles) ZQ_RTSP_CLINET_LIB_StopRealPlay(h);
  return fed;
}

TEST(RtspChurn, SixtyFourSessionsStartedAndStoppedForAMinuteKeepMemoryFlat) {
  zq_test::DevsimProgram devsim;
  ASSERT_TRUE(devsim.Start()) << "devsim did not start";
  ASSERT_EQ(ZQ_RTSP_CLINET_LIB_InitLib(), 0);
  std::vector<Counter> counters(kSessions);
  const auto start = std::chrono::steady_clock::now();
  auto seconds = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  long warm = -1, peak_after_warm = -1;
  size_t warm_heap = 0, peak_heap_after_warm = 0;
  int rounds = 0;
  // About a minute, at least eight rounds. Warmed up after 12 s: thread stacks
  // kept for reuse and the allocator's per-thread arenas reach their size by then.
  while (rounds < 8 || seconds() < 55) {
    ASSERT_TRUE(Round(devsim.rtsp_port(), counters)) << "round " << rounds << " at " << seconds() << " s";
    ++rounds;
    long rss = ResidentKiB();
    size_t heap = HeapInUse();
    if (warm < 0 && rounds >= 4 && seconds() >= 12) {
      warm = rss;
      warm_heap = heap;
    } else if (warm >= 0) {
      peak_after_warm = std::max(peak_after_warm, rss);
      peak_heap_after_warm = std::max(peak_heap_after_warm, heap);
    }
    if (seconds() > 80) break;  // a very slow machine: fewer rounds, same check
  }
  ZQ_RTSP_CLINET_LIB_ReleaseLib();
  std::printf(
      "%d rounds of %d sessions in %.0f s; after warm-up: resident %ld KiB, heap in use %zu bytes; "
      "later at most %ld KiB, %zu bytes\n",
      rounds, kSessions, seconds(), warm, warm_heap, peak_after_warm, peak_heap_after_warm);
  ASSERT_GT(warm, 0);
  ASSERT_GE(peak_after_warm, 0);
  // Generous limits: a leak of 100 bytes a session would pass 1 MiB within the minute.
  EXPECT_LT(peak_heap_after_warm, warm_heap + 1024 * 1024) << "heap in use grew from " << warm_heap << " bytes";
#ifndef ZQ_UNDER_SANITIZER
  // Not under a sanitizer, whose runtime the resident size counts too:
  // ThreadSanitizer keeps history for every thread it has seen (some 10 000
  // here), AddressSanitizer a quarantine of freed blocks (256 MiB at most).
  EXPECT_LT(peak_after_warm - warm, 16 * 1024) << "resident memory grew from " << warm << " KiB";
#endif
}

}  // namespace
