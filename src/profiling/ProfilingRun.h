#pragma once

#include <QString>
#include <cstdint>

#include "profiling/ProfileData.h"

namespace torvex {

// The parameters of one run, as read from the window's controls or the
// command line.
struct TRunParameters {
  int VStart = 0;
  int VEnd = 0;
  int PulseDiv = 5;
  int MicrostepIndex = 4;  // -1 when the list has no selection
  int MotorIndex = 1;      // -1 when the list has no selection
};

// What a run needs of the front-end it runs in.
class TRunHost {
 public:
  virtual ~TRunHost() = default;
  virtual void ErrorBox(const QString &text) = 0;
  // A confirmation box; false only when the user answered No.
  virtual bool ConfirmUnlessNo(const QString &text) = 0;
  // Any other failure, for the default error report.
  virtual void ReportFailure(const QString &description) = 0;
  // Disables (locked) or enables the run controls, in their fixed order.
  virtual void LockRunControls(bool locked) = 0;
  virtual void SetActualVelocityText(const QString &text) = 0;
  virtual void SetInfoText(const QString &text) = 0;
  virtual void SetInterfaceText(const QString &text) = 0;
  // The profile has been emptied: repaint the graph and the velocity scale.
  virtual void ProfileCleared() = 0;
  // A sample has been appended: follow the end with the view and repaint.
  virtual void SampleAppended() = 0;
  // The run is over: show the beginning of the profile.
  virtual void ScrollToStart() = 0;
};

// The message shown when the board stops answering or the port fails.
QString LostBoardMessage();

// The velocity as the controller takes it: the low 16 bits, high byte first.
inline uint8_t VelocityHighByte(int v) { return uint8_t((uint32_t(v) >> 8) & 0xFF); }
inline uint8_t VelocityLowByte(int v) { return uint8_t(uint32_t(v) & 0xFF); }

// Sign-extends a value whose sign bit is bit signBit (the actual velocity
// comes back as 12 bits).
inline int SignExtend(int value, int signBit) {
  if (signBit > 0 && value >= (1 << signBit)) return value - (1 << (signBit + 1));
  return value;
}

}  // namespace torvex
