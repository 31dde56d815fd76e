/*
 * Fills and formats spreadsheet cells through UNO. Each public method wraps its calls in
 * UnoGuarded, so a refused request reaches the caller as a std::exception. The held reference is a
 * plain XInterface, and each operation queries it for the interface it needs.
 */
#include "CalcUnoRange.h"

#include <com/sun/star/awt/FontWeight.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/sheet/XCellRangeData.hpp>
#include <com/sun/star/uno/Sequence.hxx>

#include "CalcUnoGuard.h"

namespace torvex {

using css::uno::Any;
using css::uno::Reference;
using css::uno::Sequence;
using css::uno::UNO_QUERY_THROW;
using rtl::OUString;

namespace {

// Text goes out as a string, which setDataArray stores as text without parsing it as a number or
// formula.
Any CellAny(const TCellValue &value) {
  if (const double *number = std::get_if<double>(&value)) return Any(*number);
  const std::string &text = std::get<std::string>(value);
  return Any(FromUtf8(text));
}

void SetCharProperty(const Reference<css::uno::XInterface> &cells, const char *name,
                     const Any &value) {
  // Throws when the object lacks the interface, so the call below never meets a null reference.
  Reference<css::beans::XPropertySet> properties(cells, UNO_QUERY_THROW);
  properties->setPropertyValue(OUString::createFromAscii(name), value);
}

}  // namespace

void TCalcUnoRange::PutValues(const std::vector<TCellRow> &rows) {
  UnoGuarded([&] {
    Sequence<Sequence<Any>> data(static_cast<sal_Int32>(rows.size()));
    Sequence<Any> *dataRows = data.getArray();
    for (size_t r = 0; r < rows.size(); ++r) {
      Sequence<Any> cells(static_cast<sal_Int32>(rows[r].size()));
      Any *cellValues = cells.getArray();
      for (size_t c = 0; c < rows[r].size(); ++c) cellValues[c] = CellAny(rows[r][c]);
      dataRows[r] = std::move(cells);
    }
    // All values in one request; the shape must match the range's.
    Reference<css::sheet::XCellRangeData>(cells_, UNO_QUERY_THROW)->setDataArray(data);
  });
}

void TCalcUnoRange::SetBold() {
  UnoGuarded([&] { SetCharProperty(cells_, "CharWeight", Any(css::awt::FontWeight::BOLD)); });
}

void TCalcUnoRange::SetFontColour(uint32_t colour) {
  // 0x204080 has red 0x80 in its low byte and becomes 0x804020.
  UnoGuarded([&] { SetCharProperty(cells_, "CharColor", Any(OfficeColour(colour))); });
}

}  // namespace torvex
