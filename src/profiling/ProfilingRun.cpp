#include "profiling/ProfilingRun.h"

QString LostBoardMessage() {
  return QStringLiteral(
      "The connection to the evaluation board has been lost!\r"
      "Please check the board, cable and power supply and try again!");
}
