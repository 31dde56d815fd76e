/*
 * Turns a cell name into zero-based indexes in one pass, capital letters first and then digits,
 * leaving the output untouched on failure.
 */
#include "CalcCellAddress.h"

#include <cctype>

namespace torvex {

bool ParseCellName(const std::string &name, TCalcCell &cell) {
  // Bounds well beyond any sheet, so that the arithmetic cannot overflow.
  constexpr long MaxColumn = 1L << 20;
  constexpr long MaxRow = 1L << 30;
  size_t i = 0;
  long column = 0;
  for (; i < name.size() && std::isupper(static_cast<unsigned char>(name[i])); ++i) {
    // Base 26 without a zero digit: "AB" gives 1 * 26 + 2 = 28, stored below as column 27.
    column = column * 26 + (name[i] - 'A' + 1);
    if (column > MaxColumn) return false;
  }
  if (i == 0 || i == name.size()) return false;
  long row = 0;
  for (; i < name.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
    row = row * 10 + (name[i] - '0');
    if (row > MaxRow) return false;
  }
  if (row < 1) return false;
  cell.Column = static_cast<int>(column - 1);
  cell.Row = static_cast<int>(row - 1);
  return true;
}

}  // namespace torvex
