#pragma once

// Starting the board emulator a test talks to, and its device.

#include <QString>
#include <QtGlobal>

#include <string>

#include "BoardSim.h"

namespace torvex {

// False, with the emulator's reason as a warning, when it cannot start.
inline bool StartSim(boardsim::TBoardSim &sim) {
  std::string error;
  if (sim.Start(&error)) return true;
  qWarning("board emulator: %s", error.c_str());
  return false;
}

inline QString SimDevice(const boardsim::TBoardSim &sim) {
  return QString::fromStdString(sim.DevicePath());
}

}  // namespace torvex
