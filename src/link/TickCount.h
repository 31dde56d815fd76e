#pragma once

#include <cstdint>

namespace torvex {

// The 32-bit millisecond tick count that times the detection's probes.
// Elapsed time is the difference of two readings modulo 2^32, so waits keep
// working when the counter wraps around.
namespace tickcount {

// Nanoseconds of the monotonic clock: what a wait of N ms is measured on.
uint64_t MonotonicNs();

// Milliseconds of the monotonic clock (floor of its nanoseconds / 10^6).
uint64_t MonotonicMs();

// The tick count that belongs to a monotonic millisecond value.
uint32_t TickAt(uint64_t monotonicMs);

// The current tick count.
uint32_t GetTickCount();

// Test seam: shifts the tick count so that it reads `tick` now (e.g. just
// below 2^32 to exercise the wrap-around).
void SetTickCountNow(uint32_t tick);

}  // namespace tickcount

}  // namespace torvex
