#pragma once

#include <cstdint>
#include <functional>

namespace torvex {

// A wait that keeps the GUI alive: pumps all pending events, tests, and
// repeats until `done()` holds or more than `limitMs` ticks have elapsed.
// At least one pump takes place. Between passes it blocks in the event loop
// until the next event or until the first tick past the limit begins (an
// absolute deadline on the monotonic clock), so it never spins a core and
// ends exactly where the tick rule puts the end. Waits may nest (an event
// handled inside a wait may wait in turn); an inner wait leaves the deadline
// of the one around it as it was.
// Returns done() as last tested.
bool PumpUntil(uint32_t limitMs, const std::function<bool()> &done);

}  // namespace torvex
