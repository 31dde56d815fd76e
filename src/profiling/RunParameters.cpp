/*
 * Validates a run's parameters against the board's limits and stops at the first failure, so equal
 * velocities hide a missing motor.
 */
#include "profiling/RunParameters.h"

namespace torvex {

std::optional<TParameterError> CheckRunParameters(const TRunParameters &p, const TRunLimits &l) {
  if (p.VStart == p.VEnd) return TParameterError::EqualVelocities;
  // An empty name list refuses every index, 0 included.
  if (p.MotorIndex < 0 || p.MotorIndex >= l.MotorNames.size()) return TParameterError::NoMotor;
  if (p.MicrostepIndex < 0 || p.MicrostepIndex >= l.MicrostepNames.size())
    return TParameterError::NoMicrosteps;
  // Both bounds are allowed values: with 0 to 100, 100 passes and 101 fails.
  const auto outside = [](int v, int lo, int hi) { return v < lo || v > hi; };
  if (outside(p.VStart, l.MinVelocity, l.MaxVelocity) ||
      outside(p.VEnd, l.MinVelocity, l.MaxVelocity))
    return TParameterError::VelocityOutOfRange;
  if (outside(p.PulseDiv, l.MinPulseDiv, l.MaxPulseDiv)) return TParameterError::PulseDivOutOfRange;
  return std::nullopt;
}

}  // namespace torvex
