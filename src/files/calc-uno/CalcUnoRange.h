#pragma once

#include <com/sun/star/uno/Reference.hxx>
#include <com/sun/star/uno/XInterface.hpp>

#include "files/SpreadsheetAutomation.h"

namespace torvex {

// Converts a colour value with red in the low byte into the office's
// 0xRRGGBB order.
constexpr sal_Int32 OfficeColour(uint32_t colour) {
  const uint32_t red = colour & 0xFFu;
  const uint32_t green = (colour >> 8) & 0xFFu;
  const uint32_t blue = (colour >> 16) & 0xFFu;
  return static_cast<sal_Int32>((red << 16) | (green << 8) | blue);
}

// A cell range (one block) or a set of ranges of the worksheet.
class TCalcUnoRange : public TSheetRange {
 public:
  explicit TCalcUnoRange(css::uno::Reference<css::uno::XInterface> cells)
      : cells_(std::move(cells)) {}
  void PutValues(const std::vector<TCellRow> &rows) override;
  void SetBold() override;
  void SetFontColour(uint32_t colour) override;

 private:
  css::uno::Reference<css::uno::XInterface> cells_;
};

}  // namespace torvex
