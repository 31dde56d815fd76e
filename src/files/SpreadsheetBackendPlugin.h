#pragma once

// The contract between the tool and the office backend plugin, which is
// loaded at run time so that the tool starts and works without the office
// suite installed. Both sides are built from this tree with one compiler.

#include <functional>
#include <string>

#include "files/SpreadsheetAutomation.h"

namespace torvex {

struct TCalcBackendSetup {
  // The office's program folder (holds its UNO bootstrap file "fundamentalrc").
  std::string OfficeProgramDir;
  // Name of the UNO pipe the office accepts connections on.
  std::string PipeName;
  // Decides how long to try and what to start: called once by Connect with
  // a function that makes one connection attempt (true: connected, false:
  // nobody answered; other failures throw). Returns once connected, throws
  // to give up.
  std::function<void(const std::function<bool()> &tryConnect)> Connect;
  // Asked after connecting when the office itself cannot tell whether it
  // runs headless: true when it does. Connect refuses such an office (a
  // workbook there could be neither seen nor saved) and leaves it running.
  std::function<bool()> OfficeIsHeadless;
};

// The plugin's one exported function; the caller owns the result. Throws a
// std::exception only for a setup it cannot use.
extern "C" {
using TCreateCalcBackend = TSpreadsheetAutomation *(const TCalcBackendSetup &setup);
}
inline constexpr char CalcBackendEntryName[] = "TorvexCreateCalcBackend";
// File name of the plugin, kept next to the executable.
inline constexpr char CalcBackendFileName[] = "torvex-calc-uno.so";

}  // namespace torvex
