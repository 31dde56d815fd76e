#include "link/BoardProtocol.h"

namespace torvex {

void TMotorController::ProgramDriver(int pulseDiv, int microstepIndex) {
  using R = TControllerRegister;
  link_.SendDatagram(WriteAddress(motor_, R::DriverConfig), 0x00, 0x03, 0x03, true);
  link_.SendDatagram(ReadAddress(motor_, R::DriverParameters), 0, 0, 0, true);
  const uint8_t r2 = link_.DatagramReply()[2];
  link_.SendDatagram(WriteAddress(motor_, R::DriverParameters), 0x00,
                     uint8_t(pulseDiv * 16 + (r2 & 0x0F)), uint8_t(microstepIndex), true);
  link_.SendLoadSetup(uint8_t(motor_), LoadSetupParameter);
}

void TMotorController::SetVelocity(int v) {
  link_.SendDatagram(WriteAddress(motor_, TControllerRegister::Velocity), 0x00, VelocityHighByte(v),
                     VelocityLowByte(v), true);
}

int TMotorController::ReadActualVelocity() {
  link_.SendDatagram(ReadAddress(motor_, TControllerRegister::Velocity), 0, 0, 0, true);
  const uint8_t *reply = link_.DatagramReply();
  return SignExtend(reply[2] * 256 + reply[3], 11);
}

bool TMotorController::Stop() {
  return link_.SendDatagram(WriteAddress(motor_, TControllerRegister::Velocity), 0, 0, 0, false);
}

QByteArray TMotorController::StopRequest() const {
  return TBoardLink::DatagramRequest(WriteAddress(motor_, TControllerRegister::Velocity), 0, 0, 0);
}

}  // namespace torvex
