/*
 * Tick counts are the monotonic milliseconds cut to 32 bits, plus an offset shared by all callers.
 */
#include "link/TickCount.h"

#include <time.h>

namespace torvex {

namespace tickcount {
namespace {
uint32_t offset = 0;
}

uint64_t MonotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

uint64_t MonotonicMs() { return MonotonicNs() / 1000000u; }

uint32_t TickAt(uint64_t monotonicMs) { return uint32_t(monotonicMs) + offset; }

uint32_t GetTickCount() { return TickAt(MonotonicMs()); }

// The subtraction may wrap: at 5000 ms, tick 1000 stores 2^32 - 4000, which TickAt adds back to
// 1000.
void SetTickCountNow(uint32_t tick) { offset = tick - uint32_t(MonotonicMs()); }

}  // namespace tickcount

}  // namespace torvex
