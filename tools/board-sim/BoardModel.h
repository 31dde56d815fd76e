#pragma once

#include <array>
#include <cstdint>

#include "LoadModel.h"

namespace torvex::boardsim {

constexpr int MotorCount = 8;
constexpr int RegisterCount = 16;
constexpr int VelocityRegister = 5;
constexpr int LoadMotorCount = 3;  // the load reply carries motors 0, 1 and 2
// Register 12 after power-up: bits 15..12 (PULSE_DIV) set so that a rewrite
// that fails to replace them shows, bits 11..8 nonzero so that one that fails
// to keep them shows too.
constexpr uint32_t InitialRegister12 = 0x005A04;
constexpr int DefaultRampStep = 32;
// The width of the actual velocity the controller reports.
constexpr int DefaultVelocityBits = 12;

// What the board does with each request, without any timing or I/O: the
// controller's per-motor 24-bit registers, the actual velocity that follows
// the written target, and the load readings. Not thread-safe on its own.
class TBoardModel {
 public:
  TBoardModel();

  // A controller datagram D0..D3 and its four-byte reply.
  std::array<uint8_t, 4> Datagram(uint8_t d0, uint8_t d1, uint8_t d2, uint8_t d3);
  // The load query's reply: 0, then the readings of motors 0, 1 and 2.
  std::array<uint8_t, 4> LoadQuery();

  uint32_t Register(int motor, int index) const { return registers_[motor][index]; }
  void SetRegister(int motor, int index, uint32_t value);
  int TargetVelocity(int motor) const { return target_[motor]; }
  int ActualVelocity(int motor) const { return actual_[motor]; }

  // Largest change of the actual velocity per poll of register 5 (>= 1).
  void SetRampStep(int step) { rampStep_ = step < 1 ? 1 : step; }
  // The actual velocity then always reads one away from the target.
  void SetNeverSettle(bool on) { neverSettle_ = on; }
  // A fixed reading for a load motor instead of the model; -1 restores it.
  void SetFixedLoad(int motor, int reading) { fixedLoad_[motor] = reading; }
  void SetLoadSeed(uint32_t seed) { seed_ = seed; }
  // Another controller's actual velocity width (2..16 bits): targets are
  // clamped to it and reads give it as two's complement in that many bits.
  void SetVelocityBits(int bits);

 private:
  int ReadActualVelocity(int motor);
  int MinVelocity() const { return -(1 << (velocityBits_ - 1)); }
  int MaxVelocity() const { return (1 << (velocityBits_ - 1)) - 1; }
  void SetActual(int motor, int velocity);

  uint32_t registers_[MotorCount][RegisterCount] = {};
  int target_[MotorCount] = {};
  int actual_[MotorCount] = {};
  int readingsAtVelocity_[MotorCount] = {};
  int fixedLoad_[LoadMotorCount] = {-1, -1, -1};
  int rampStep_ = DefaultRampStep;
  bool neverSettle_ = false;
  uint32_t seed_ = DefaultLoadSeed;
  int velocityBits_ = DefaultVelocityBits;
};

}  // namespace torvex::boardsim
