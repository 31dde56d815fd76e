#pragma once

#include <QStringList>
#include <cstdlib>
#include <optional>

namespace torvex {

// What a run may be asked to do: the ranges, entries and defaults of its
// parameters and the checks before it starts. The window's controls, the
// command line's options and the run itself all take them from here.
namespace runparams {
inline constexpr int MinVelocity = -2047;
inline constexpr int MaxVelocity = 2047;
inline constexpr int MinPulseDiv = 0;
inline constexpr int MaxPulseDiv = 15;
inline constexpr int DefaultPulseDiv = 5;
inline constexpr int DefaultMicrostepIndex = 4;  // "16"
inline constexpr int DefaultMotorIndex = 1;      // "QD760"
}  // namespace runparams

// The motor drivers, by motor index.
const QStringList &MotorNames();
// The microstep entries, by microstep index ("1" .. "64").
const QStringList &MicrostepNames();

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

// What the board a run goes to lets it ask for: the session fills it from
// the board's model; the default is the board the controls are made for.
struct TRunLimits {
  int MinVelocity = runparams::MinVelocity;
  int MaxVelocity = runparams::MaxVelocity;
  int MinPulseDiv = runparams::MinPulseDiv;
  int MaxPulseDiv = runparams::MaxPulseDiv;
  int MotorCount = int(MotorNames().size());
  int MicrostepCount = int(MicrostepNames().size());
};

// The first reason the parameters cannot start a run, if any.
std::optional<TParameterError> CheckRunParameters(const TRunParameters &p,
                                                  const TRunLimits &limits = {});

}  // namespace torvex
