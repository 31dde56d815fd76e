#pragma once

// What the spreadsheet export needs of a spreadsheet application, and nothing
// more. The export logic is written against this seam, so that it can be
// checked with a recording fake and driven by the office backend plugin.
//
// Plain standard-library types only: the backend is a plugin built without Qt.
// Every operation throws a std::exception whose what() is a UTF-8 description
// of the failure, suitable for the application's default error report.

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace torvex {

// One cell as sent to the sheet: a number or a UTF-8 text.
using TCellValue = std::variant<double, std::string>;
using TCellRow = std::vector<TCellValue>;

// A rectangle of cells named by its first and last cell, e.g. {"A2", "L4"}.
struct TCellBlock {
  std::string First;
  std::string Last;
};

// Cells of the worksheet: one block, or several taken together.
class TSheetRange {
 public:
  virtual ~TSheetRange() = default;
  // One row of values per row of the block, each as wide as the block
  // (single-block ranges only).
  virtual void PutValues(const std::vector<TCellRow> &rows) = 0;
  virtual void SetBold() = 0;
  // Colour value with red in the low byte, as VibrationColour gives it; the
  // backend converts to its application's own order.
  virtual void SetFontColour(uint32_t colour) = 0;
};

class TSpreadsheetAutomation {
 public:
  virtual ~TSpreadsheetAutomation() = default;

  // Reaches the running spreadsheet application, or starts one.
  virtual void Connect() = 0;
  // A new, empty workbook, shown to the user.
  virtual void AddWorkbook() = 0;
  // Later range requests go to the workbook's first worksheet.
  virtual void TakeFirstWorksheet() = 0;

  virtual std::unique_ptr<TSheetRange> Range(const std::string &first, const std::string &last) = 0;
  // Several blocks as one range, so that one request formats all of them.
  virtual std::unique_ptr<TSheetRange> Ranges(const std::vector<TCellBlock> &blocks) = 0;

  // Between these two the workbook records no undo steps and does not fit
  // row heights, which is what makes a large fill quick. EndFill restores
  // both; the workbook keeps what was written.
  virtual void BeginFill() = 0;
  virtual void EndFill() = 0;

  // Let go of each object without closing, saving or quitting anything;
  // an object never taken is left alone. They do not throw.
  virtual void ReleaseWorksheet() = 0;
  virtual void ReleaseWorkbook() = 0;
  virtual void ReleaseApplication() = 0;
};

}  // namespace torvex
