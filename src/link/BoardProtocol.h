#pragma once

#include <cstdint>

#include "link/BoardLink.h"

namespace torvex {

// The motor controller's registers a run uses. A datagram's address byte
// holds the motor in bits 7..5, the register in bits 4..1 and the read flag
// in bit 0.
enum class TControllerRegister : uint8_t {
  Velocity = 5,           // written with the target, read as the actual velocity
  DriverConfig = 10,      // written once per run, never read
  DriverParameters = 12,  // PULSE_DIV in bits 15..12, microsteps in bits 7..0
};

inline uint8_t WriteAddress(int motor, TControllerRegister r) {
  return uint8_t(motor * 32 + (int(r) << 1));
}
inline uint8_t ReadAddress(int motor, TControllerRegister r) {
  return uint8_t(WriteAddress(motor, r) | 1);
}

// The load measurement's setup parameter a run selects.
inline constexpr uint8_t LoadSetupParameter = 8;

// The velocity as the controller takes it: the low 16 bits, high byte first.
inline uint8_t VelocityHighByte(int v) { return uint8_t((uint32_t(v) >> 8) & 0xFF); }
inline uint8_t VelocityLowByte(int v) { return uint8_t(uint32_t(v) & 0xFF); }

// Sign-extends a value whose sign bit is bit signBit (the actual velocity
// comes back as 12 bits).
inline int SignExtend(int value, int signBit) {
  if (signBit > 0 && value >= (1 << signBit)) return value - (1 << (signBit + 1));
  return value;
}

// Typed calls to one motor's controller through the link. Every call but
// ReadLoad and Stop throws ETimeout when the board does not answer.
class TMotorController {
 public:
  TMotorController(TBoardLink &link, int motorIndex) : link_(link), motor_(motorIndex) {}

  // Register 10 with its fixed value; register 12 read and written back with
  // PULSE_DIV and the microstep index, its bits 11..8 kept; the load setup.
  void ProgramDriver(int pulseDiv, int microstepIndex);
  void SetVelocity(int v);
  int ReadActualVelocity();
  // The motor's load reading, or -1 when no reply came in time.
  int ReadLoad() { return link_.ReadLoad(uint8_t(motor_)); }
  // Velocity 0; false when the board did not answer.
  bool Stop();
  // The request Stop sends, for whoever must send it without this program.
  QByteArray StopRequest() const;
  // Velocity 0 without waiting for the board's answer; false when it did not
  // leave the port.
  bool SendStop() { return link_.SendWithoutReply(StopRequest()); }

 private:
  TBoardLink &link_;
  int motor_;
};

}  // namespace torvex
