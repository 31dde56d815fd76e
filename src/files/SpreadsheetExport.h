#pragma once

#include <QString>

#include "files/SpreadsheetAutomation.h"
#include "profiling/ProfileData.h"
#include "storage/Failure.h"

namespace torvex {

struct TSpreadsheetOfficeOptions;

// Fills a new workbook through the given automation: the bold header row in
// A1 to L1 (written cell by cell), every sample's twelve values from row 2 in
// one request, the text of each vibration class coloured in one request.
// Sets profileSaved true after the last row; the worksheet, the workbook and
// the application are let go on every path. Throws on failure, leaving
// profileSaved unchanged.
void ExportProfile(TSpreadsheetAutomation &sheet, const TProfile &profile, bool &profileSaved);

// Exports the profile into a new workbook; sets profileSaved = true after the last row.
// Returns false with the failure, profileSaved then unchanged: OfficeMissing
// where no office could be started or used, OfficeFailed where the office
// failed; its Reason is the description for the default error report.
bool ExportProfileToSpreadsheet(const TProfile &profile, bool &profileSaved, TFailure *failure);

// The same with the office reached as the options say (tests, benchmark).
bool ExportProfileToSpreadsheet(const TSpreadsheetOfficeOptions &options, const TProfile &profile,
                                bool &profileSaved, TFailure *failure);

}  // namespace torvex
