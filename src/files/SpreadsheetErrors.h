#pragma once

#include <stdexcept>

namespace torvex {

// Thrown where no office can be started or used at all (none installed, none
// startable, no display for one): the caller tells it from the failure of an
// office that answered, thrown as any std::exception.
class TOfficeUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Descriptions of spreadsheet export failures, for the default error report
// (which appends the full stop). Shared by the tool and the backend plugin.

inline constexpr char SpreadsheetNotStartable[] =
    "The spreadsheet application could not be started";
// The office's program folder holds no display plugin: such an office aborts
// when asked for a window on a display, so it is never started or used.
inline constexpr char SpreadsheetNoUserInterface[] =
    "LibreOffice is installed without its user interface; install libreoffice-calc to export to a "
    "spreadsheet";
// A workbook there could be neither seen nor saved by anyone.
inline constexpr char SpreadsheetHeadless[] =
    "LibreOffice is running headless, without a window for the workbook; quit it and export again";
inline constexpr char SpreadsheetNoDisplay[] =
    "No spreadsheet application is running and there is no display to start one on";
inline constexpr char SpreadsheetNoAnswer[] = "The spreadsheet application did not answer in time";
inline constexpr char SpreadsheetForeignPipe[] =
    "The spreadsheet application's connection pipe belongs to another user";
inline constexpr char SpreadsheetConnectionLost[] =
    "The connection to the spreadsheet application was lost";
inline constexpr char SpreadsheetNoWorkbook[] =
    "The spreadsheet application did not create a workbook";
// Followed by the application's own message, where it gave one.
inline constexpr char SpreadsheetReportedError[] = "The spreadsheet application reported an error";

}  // namespace torvex
