/*
 * Supplies the fixed lost-board text, its two sentences parted by a carriage return.
 */
#include "profiling/ProfilingRun.h"

namespace torvex {

QString LostBoardMessage() {
  return QStringLiteral(
      "The connection to the evaluation board has been lost!\r"
      "Please check the board, cable and power supply and try again!");
}

}  // namespace torvex
