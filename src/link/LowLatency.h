#pragma once

namespace torvex {

// Low-latency mode of a serial driver. A USB serial adapter holds received
// bytes for up to its latency timer (16 ms on common adapters) before it
// passes them on; in low-latency mode the driver shortens that to about
// 1 ms. Every exchange with the board waits for a short reply, so the timer
// would otherwise be paid on each of them.
enum class TLowLatency {
  Refused,    // the driver or device has no such mode (a pseudo-terminal, many adapters)
  AlreadyOn,  // it was on before; nothing to undo
  Taken,      // switched on here; switch it off again before closing
};

// Asks the driver of the open terminal `fd` for low-latency mode, keeping
// every other setting of the device. A refusal changes nothing.
TLowLatency RequestLowLatency(int fd);

// Switches low-latency mode off again; failures are ignored (the device may
// be gone).
void ReleaseLowLatency(int fd);

}  // namespace torvex
