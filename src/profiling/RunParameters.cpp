#include "profiling/RunParameters.h"

namespace torvex {

const QStringList &MotorNames() {
  static const QStringList names = {QStringLiteral("QD790"), QStringLiteral("QD760")};
  return names;
}

const QStringList &MicrostepNames() {
  static const QStringList names = {QStringLiteral("1"), QStringLiteral("2"),  QStringLiteral("4"),
                                    QStringLiteral("8"), QStringLiteral("16"), QStringLiteral("32"),
                                    QStringLiteral("64")};
  return names;
}

std::optional<TParameterError> CheckRunParameters(const TRunParameters &p, const TRunLimits &l) {
  if (p.VStart == p.VEnd) return TParameterError::EqualVelocities;
  if (p.MotorIndex < 0 || p.MotorIndex >= l.MotorCount) return TParameterError::NoMotor;
  if (p.MicrostepIndex < 0 || p.MicrostepIndex >= l.MicrostepCount)
    return TParameterError::NoMicrosteps;
  const auto outside = [](int v, int lo, int hi) { return v < lo || v > hi; };
  if (outside(p.VStart, l.MinVelocity, l.MaxVelocity) ||
      outside(p.VEnd, l.MinVelocity, l.MaxVelocity))
    return TParameterError::VelocityOutOfRange;
  if (outside(p.PulseDiv, l.MinPulseDiv, l.MaxPulseDiv)) return TParameterError::PulseDivOutOfRange;
  return std::nullopt;
}

}  // namespace torvex
