#pragma once

#include <QStringList>
#include <cstdlib>
#include <optional>

namespace torvex {

// What a run may be asked to do: its parameters, their defaults and the
// checks before it starts. The ranges and entries are the board model's
// (link/BoardModel); the session hands them over as TRunLimits, since
// profiling sits below the link.
namespace runparams {
inline constexpr int DefaultPulseDiv = 5;
inline constexpr int DefaultMicrostepIndex = 4;  // "16"
inline constexpr int DefaultMotorIndex = 1;      // "QD760"
}  // namespace runparams

// The parameters of one run, as read from the window's controls or the
// command line. An index of -1 means the list has no selection.
struct TRunParameters {
  int VStart = 0;
  int VEnd = 0;
  int PulseDiv = runparams::DefaultPulseDiv;
  int MicrostepIndex = runparams::DefaultMicrostepIndex;
  int MotorIndex = runparams::DefaultMotorIndex;

  // The samples a whole sweep records.
  int SampleCount() const { return std::abs(VEnd - VStart) + 1; }
};

// Why parameters cannot start a run, in the order they are checked.
enum class TParameterError {
  EqualVelocities,
  NoMotor,       // the settings left the motor list without a selection
  NoMicrosteps,  // the same for the microsteps
  VelocityOutOfRange,
  PulseDivOutOfRange,
};

// What the board a run goes to lets it ask for, from its model: the
// velocity and PULSE_DIV ranges, the motor drivers by motor index and the
// microstep entries by microstep index.
struct TRunLimits {
  int MinVelocity = 0;
  int MaxVelocity = 0;
  int MinPulseDiv = 0;
  int MaxPulseDiv = 0;
  QStringList MotorNames;
  QStringList MicrostepNames;
};

// The first reason the parameters cannot start a run, if any.
std::optional<TParameterError> CheckRunParameters(const TRunParameters &p,
                                                  const TRunLimits &limits);

}  // namespace torvex
