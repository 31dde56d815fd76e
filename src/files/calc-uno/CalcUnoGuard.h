#pragma once

// Turns every failure of the office's runtime into a std::exception with a
// description for the tool's error report: nothing of UNO crosses the
// plugin's border.

#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/uno/Exception.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <rtl/ustring.hxx>

#include <stdexcept>
#include <string>
#include <utility>

#include "files/SpreadsheetErrors.h"

namespace torvex {

inline rtl::OUString FromUtf8(const std::string &text) {
  return rtl::OUString(text.data(), static_cast<sal_Int32>(text.size()), RTL_TEXTENCODING_UTF8);
}

inline std::string WithDetail(const char *description, const rtl::OUString &detail) {
  std::string text(description);
  if (!detail.isEmpty()) {
    const rtl::OString utf8 = rtl::OUStringToOString(detail, RTL_TEXTENCODING_UTF8);
    text += ": " + std::string(utf8.getStr(), static_cast<size_t>(utf8.getLength()));
  }
  return text;
}

template <typename F>
auto UnoGuarded(F &&f) -> decltype(f()) {
  try {
    return std::forward<F>(f)();
  } catch (const css::lang::DisposedException &) {
    throw std::runtime_error(SpreadsheetConnectionLost);
  } catch (const css::uno::Exception &e) {
    throw std::runtime_error(WithDetail(SpreadsheetReportedError, e.Message));
  } catch (const cppu::BootstrapException &e) {
    // Not a UNO exception: the office's runtime could not be set up here.
    throw TOfficeUnavailable(WithDetail(SpreadsheetNotStartable, e.getMessage()));
  }
}

}  // namespace torvex
