// Linked into the tests and benchmarks that open ports: their executables
// do not sit beside the motor guard, so they use the one this build made.
#include "link/MotorGuard.h"

namespace {
const bool GuardProgramSet = [] {
  torvex::TMotorGuard::SetProgram(QStringLiteral(TORVEX_MOTOR_GUARD));
  return true;
}();
}  // namespace
