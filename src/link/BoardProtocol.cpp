/*
 * Turns motor operations into datagrams addressed by the board model and sends them through the
 * link. Reads take their result from the link's reply buffer, which the next reply overwrites.
 */
#include "link/BoardProtocol.h"

#include "link/BoardLink.h"

namespace torvex {

// The link and model are kept by reference and must outlive this object; at() throws for an index
// outside the motor list.
TMotorController::TMotorController(TBoardLink &link, const TBoardModel &model, int motorIndex)
    : link_(link), model_(model), motor_(model.Motors.at(size_t(motorIndex)).Address) {}

// A time-out in any datagram throws and leaves the later steps unsent.
void TMotorController::ProgramDriver(int pulseDiv, int microstepIndex) {
  const TRegisterMap &r = model_.Registers;
  link_.SendDatagram(WriteAddress(motor_, r.DriverConfig), 0x00, 0x03, 0x03, true);
  link_.SendDatagram(ReadAddress(motor_, r.DriverParameters), 0, 0, 0, true);
  const uint8_t r2 = link_.DatagramReply()[2];
  // With pulseDiv 5 and r2 0xA7 the byte becomes 0x57: the new divider above, the old low four
  // bits below.
  link_.SendDatagram(WriteAddress(motor_, r.DriverParameters), 0x00,
                     uint8_t(pulseDiv * 16 + (r2 & 0x0F)), uint8_t(microstepIndex), true);
  link_.SendLoadSetup(uint8_t(motor_), r.LoadSetupParameter);
}

void TMotorController::SetVelocity(int v) {
  link_.SendDatagram(WriteAddress(motor_, model_.Registers.Velocity), 0x00, VelocityHighByte(v),
                     VelocityLowByte(v), true);
}

int TMotorController::ReadActualVelocity() {
  link_.SendDatagram(ReadAddress(motor_, model_.Registers.Velocity), 0, 0, 0, true);
  const uint8_t *reply = link_.DatagramReply();
  // With 12 bits, reply bytes 0x08 0x01 give 2049, which is at least 2048 and so becomes 2049 -
  // 4096 = -2047.
  return SignExtend(reply[2] * 256 + reply[3], model_.VelocityBits - 1);
}

int TMotorController::ReadLoad() { return link_.ReadLoad(uint8_t(motor_)); }

bool TMotorController::Stop() {
  return link_.SendDatagram(WriteAddress(motor_, model_.Registers.Velocity), 0, 0, 0, false);
}

QByteArray TMotorController::StopRequest() const {
  return DatagramRequest(WriteAddress(motor_, model_.Registers.Velocity), 0, 0, 0);
}

bool TMotorController::SendStop() { return link_.SendWithoutReply(StopRequest()); }

}  // namespace torvex
