#include "BoardModel.h"

#include <algorithm>

namespace torvex::boardsim {

namespace {

std::array<uint8_t, 4> ValueReply(uint32_t value) {
  return {0, static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
          static_cast<uint8_t>(value)};
}

}  // namespace

TBoardModel::TBoardModel() {
  for (auto &motor : registers_) motor[12] = InitialRegister12;
}

std::array<uint8_t, 4> TBoardModel::Datagram(uint8_t d0, uint8_t d1, uint8_t d2, uint8_t d3) {
  const int motor = d0 >> 5;
  const int index = (d0 >> 1) & 0x0F;
  if (d0 & 1) {
    if (index == VelocityRegister)
      return ValueReply(static_cast<uint32_t>(ReadActualVelocity(motor)) &
                        ((1u << velocityBits_) - 1));
    return ValueReply(registers_[motor][index]);
  }
  const uint32_t previous = registers_[motor][index];
  SetRegister(motor, index, (uint32_t{d1} << 16) | (uint32_t{d2} << 8) | d3);
  return ValueReply(previous);
}

void TBoardModel::SetRegister(int motor, int index, uint32_t value) {
  registers_[motor][index] = value & 0xFFFFFF;
  if (index == VelocityRegister) {
    // The target is written as 16-bit two's complement; the controller only
    // reaches what its actual velocity can show.
    const int v = static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF));
    target_[motor] = std::clamp(v, MinVelocity(), MaxVelocity());
    readingsAtVelocity_[motor] = 0;
  }
}

// A poll reports the velocity reached so far, then the motor accelerates
// by up to one ramp step: a neighbouring target reads back on the second
// poll, a distant one after about distance / step polls.
int TBoardModel::ReadActualVelocity(int motor) {
  int reported = actual_[motor];
  const int target = target_[motor];
  if (neverSettle_ && reported == target)
    reported = target < MaxVelocity() ? target + 1 : target - 1;
  const int step = std::clamp(target - actual_[motor], -rampStep_, rampStep_);
  if (step != 0) SetActual(motor, actual_[motor] + step);
  return reported;
}

void TBoardModel::SetVelocityBits(int bits) {
  velocityBits_ = std::clamp(bits, 2, 16);
  for (int motor = 0; motor < MotorCount; ++motor) {
    target_[motor] = std::clamp(target_[motor], MinVelocity(), MaxVelocity());
    actual_[motor] = std::clamp(actual_[motor], MinVelocity(), MaxVelocity());
  }
}

void TBoardModel::SetActual(int motor, int velocity) {
  actual_[motor] = velocity;
  readingsAtVelocity_[motor] = 0;
}

std::array<uint8_t, 4> TBoardModel::LoadQuery() {
  std::array<uint8_t, 4> reply{};
  for (int motor = 0; motor < LoadMotorCount; ++motor) {
    const int reading = readingsAtVelocity_[motor]++;
    reply[1 + motor] = fixedLoad_[motor] >= 0 ? static_cast<uint8_t>(fixedLoad_[motor])
                                              : LoadReading(seed_, motor, actual_[motor], reading);
  }
  return reply;
}

}  // namespace torvex::boardsim
