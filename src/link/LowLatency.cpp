#include "link/LowLatency.h"

#include <linux/serial.h>
#include <sys/ioctl.h>

namespace torvex {

namespace {

bool GetSerial(int fd, serial_struct &serial) {
  serial = {};
  return fd >= 0 && ioctl(fd, TIOCGSERIAL, &serial) == 0;
}

}  // namespace

TLowLatency RequestLowLatency(int fd) {
  serial_struct serial;
  if (!GetSerial(fd, serial)) return TLowLatency::Refused;
  if (serial.flags & ASYNC_LOW_LATENCY) return TLowLatency::AlreadyOn;
  serial.flags |= ASYNC_LOW_LATENCY;
  if (ioctl(fd, TIOCSSERIAL, &serial) != 0) return TLowLatency::Refused;
  // Some drivers accept the call and drop the flag; only a flag that stuck
  // is ours to undo.
  return GetSerial(fd, serial) && (serial.flags & ASYNC_LOW_LATENCY) ? TLowLatency::Taken
                                                                     : TLowLatency::Refused;
}

void ReleaseLowLatency(int fd) {
  serial_struct serial;
  if (!GetSerial(fd, serial) || !(serial.flags & ASYNC_LOW_LATENCY)) return;
  serial.flags &= ~ASYNC_LOW_LATENCY;
  ioctl(fd, TIOCSSERIAL, &serial);
}

}  // namespace torvex
