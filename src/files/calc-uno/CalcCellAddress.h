#pragma once

#include <string>

namespace torvex {

// A cell named the spreadsheet way ("A1", "L4096"), counted from 0.
struct TCalcCell {
  int Column = 0;
  int Row = 0;
};

// Column letters then a row number from 1; false for anything else.
bool ParseCellName(const std::string &name, TCalcCell &cell);

}  // namespace torvex
