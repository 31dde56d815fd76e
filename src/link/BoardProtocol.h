#pragma once

#include <QByteArray>
#include <cstdint>

#include "link/BoardModel.h"

namespace torvex {

class TBoardLink;

// Every byte on the line. There is no framing: a request's first byte says
// what it is, and the link knows from it how many bytes the reply has.
inline constexpr char ProbeByte = char(0xFF);
inline constexpr int IdentificationReplySize = 10;
inline constexpr char DatagramByte = 0x23;
inline constexpr int DatagramReplySize = 4;
inline constexpr char LoadQueryByte = 's';
inline constexpr int LoadReplySize = 4;  // 0, then the readings of motors 0, 1 and 2
inline constexpr int LoadMotorCount = 3;
inline constexpr char LoadSetupByte = 0x53;  // no reply

inline QByteArray ProbeRequest() { return QByteArray(1, ProbeByte); }
// A controller datagram: the address byte, then 24 bits, high byte first.
inline QByteArray DatagramRequest(uint8_t d0, uint8_t d1, uint8_t d2, uint8_t d3) {
  const char request[5] = {DatagramByte, char(d0), char(d1), char(d2), char(d3)};
  return QByteArray(request, 5);
}
inline QByteArray LoadQueryRequest() { return QByteArray(1, LoadQueryByte); }
inline QByteArray LoadSetupRequest(uint8_t motor, uint8_t parameter) {
  const char request[3] = {LoadSetupByte, char(motor), char(parameter)};
  return QByteArray(request, 3);
}

// A datagram's address byte holds the motor in bits 7..5, the register in
// bits 4..1 and the read flag in bit 0.
inline uint8_t WriteAddress(int motor, uint8_t reg) { return uint8_t(motor * 32 + (reg << 1)); }
inline uint8_t ReadAddress(int motor, uint8_t reg) { return uint8_t(WriteAddress(motor, reg) | 1); }

// The velocity as the controller takes it: the low 16 bits, high byte first.
inline uint8_t VelocityHighByte(int v) { return uint8_t((uint32_t(v) >> 8) & 0xFF); }
inline uint8_t VelocityLowByte(int v) { return uint8_t(uint32_t(v) & 0xFF); }

// Sign-extends a value whose sign bit is bit signBit (the actual velocity
// comes back as the model's VelocityBits).
inline int SignExtend(int value, int signBit) {
  if (signBit > 0 && value >= (1 << signBit)) return value - (1 << (signBit + 1));
  return value;
}

// Typed calls to one motor's controller through the link, as the board
// model numbers its motors and registers. Every call but ReadLoad and Stop
// throws ETimeout when the board does not answer.
class TMotorController {
 public:
  // motorIndex: the motor's place in the model's list, not its address.
  TMotorController(TBoardLink &link, const TBoardModel &model, int motorIndex);

  // The driver configuration with its fixed value; the driver parameters read
  // and written back with PULSE_DIV and the microstep index, their bits
  // 11..8 kept; the load setup.
  void ProgramDriver(int pulseDiv, int microstepIndex);
  void SetVelocity(int v);
  int ReadActualVelocity();
  // The motor's load reading, or -1 when no reply came in time.
  int ReadLoad();
  // Velocity 0; false when the board did not answer.
  bool Stop();
  // The request Stop sends, for whoever must send it without this program.
  QByteArray StopRequest() const;
  // Velocity 0 without waiting for the board's answer; false when it did not
  // leave the port.
  bool SendStop();

 private:
  TBoardLink &link_;
  const TBoardModel &model_;
  int motor_;  // the wire address
};

}  // namespace torvex
