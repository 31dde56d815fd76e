#pragma once

#include <cstdint>
#include <functional>

namespace torvex {

// A wait that keeps the GUI alive: pumps all pending events, tests, and
// repeats until `done()` holds or more than `limitMs` milliseconds have passed
// on the monotonic clock, measured in its own resolution: the wait ends at
// the first moment past the limit, never earlier and not at the next whole
// millisecond. At least one pump takes place. Between passes it blocks in
// the event loop until the next event or until that moment (an absolute
// deadline), so it never spins a core. Waits may nest (an event handled
// inside a wait may wait in turn); an inner wait leaves the deadline of the
// one around it as it was.
// Returns done() as last tested.
bool PumpUntil(uint32_t limitMs, const std::function<bool()> &done);

}  // namespace torvex
