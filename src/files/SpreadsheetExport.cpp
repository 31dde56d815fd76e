/*
 * Writes a profile into a new office workbook and turns whatever goes wrong into a failure record.
 * The outer function creates the automation and hands it to ExportProfile, which connects, adds a
 * workbook, takes its first sheet and fills it between BeginFill and EndFill; each step relies on
 * the one before. Header and values go in first, then font colours are set per vibration class
 * over blocks of adjacent rows. Exceptions carry errors up to the outer function, which alone
 * translates them into a TFailure.
 */
#include "files/SpreadsheetExport.h"

#include <array>
#include <exception>
#include <memory>
#include <string>

#include "files/SpreadsheetErrors.h"
#include "files/SpreadsheetOffice.h"

namespace torvex {

namespace {

constexpr int ColumnCount = 12;  // A: Velocity, B..K: Load1..Load10, L: StdDev

const std::array<const char *, ColumnCount> HeaderTexts = {"Velocity", "Load1", "Load2",  "Load3",
                                                           "Load4",    "Load5", "Load6",  "Load7",
                                                           "Load8",    "Load9", "Load10", "StdDev"};

// One letter only, so column must stay within 0 to 25; CellName(11, 2) gives "L2".
std::string CellName(int column, int row) {
  return std::string(1, static_cast<char>('A' + column)) + std::to_string(row);
}

// Sample i lives in row i + 2.
int SampleRow(int index) { return index + 2; }

// The order must match HeaderTexts, and Loads must supply ten values for the row to fill A to L.
TCellRow SampleValues(const TProfileData &sample) {
  TCellRow row;
  row.reserve(ColumnCount);
  row.emplace_back(static_cast<double>(sample.Velocity));
  for (double load : sample.Loads) row.emplace_back(load);
  row.emplace_back(sample.StdDev);
  return row;
}

// The rows of one vibration class, as blocks of consecutive rows.
std::vector<TCellBlock> ClassBlocks(const TProfile &profile, TVibrationClass cls) {
  std::vector<TCellBlock> blocks;
  int first = -1;
  // Runs one step past the last sample so that a block reaching the end is closed too; the bound
  // check keeps At from seeing that index. With classes green, green, yellow, green, the green
  // blocks are A2:L3 and A5:L5.
  for (int i = 0; i <= profile.Count(); ++i) {
    const bool inClass = i < profile.Count() && VibrationClass(profile.At(i).StdDev) == cls;
    if (inClass && first < 0) first = i;
    if (!inClass && first >= 0) {
      blocks.push_back(
          {CellName(0, SampleRow(first)), CellName(ColumnCount - 1, SampleRow(i - 1))});
      first = -1;
    }
  }
  return blocks;
}

void WriteHeader(TSpreadsheetAutomation &sheet) {
  for (int column = 0; column < ColumnCount; ++column) {
    const std::string cell = CellName(column, 1);
    sheet.Range(cell, cell)->PutValues({{std::string(HeaderTexts[column])}});
  }
  sheet.Range("A1", CellName(ColumnCount - 1, 1))->SetBold();
}

void WriteSamples(TSpreadsheetAutomation &sheet, const TProfile &profile) {
  // Without samples the range below would come out as A2:L1, running backwards into the header.
  if (profile.Count() == 0) return;
  std::vector<TCellRow> rows;
  rows.reserve(static_cast<size_t>(profile.Count()));
  for (int i = 0; i < profile.Count(); ++i) rows.push_back(SampleValues(profile.At(i)));
  sheet
      .Range("A" + std::to_string(SampleRow(0)),
             CellName(ColumnCount - 1, SampleRow(profile.Count() - 1)))
      ->PutValues(rows);
  for (TVibrationClass cls :
       {TVibrationClass::Green, TVibrationClass::Yellow, TVibrationClass::Red}) {
    const std::vector<TCellBlock> blocks = ClassBlocks(profile, cls);
    // A class that no sample falls into makes no request.
    if (!blocks.empty()) sheet.Ranges(blocks)->SetFontColour(VibrationColour(cls));
  }
}

// Lets go of the three objects, innermost first, whatever happened before.
class TReleaseOnExit {
 public:
  explicit TReleaseOnExit(TSpreadsheetAutomation &sheet) : sheet_(sheet) {}
  ~TReleaseOnExit() {
    sheet_.ReleaseWorksheet();
    sheet_.ReleaseWorkbook();
    sheet_.ReleaseApplication();
  }
  TReleaseOnExit(const TReleaseOnExit &) = delete;
  TReleaseOnExit &operator=(const TReleaseOnExit &) = delete;

 private:
  TSpreadsheetAutomation &sheet_;
};

}  // namespace

void ExportProfile(TSpreadsheetAutomation &sheet, const TProfile &profile, bool &profileSaved) {
  // Declared before Connect so that its destructor also runs when connecting fails; on success it
  // runs after EndFill, which still needs the workbook.
  TReleaseOnExit release(sheet);
  sheet.Connect();
  sheet.AddWorkbook();
  sheet.TakeFirstWorksheet();
  sheet.BeginFill();
  try {
    WriteHeader(sheet);
    WriteSamples(sheet, profile);
  } catch (...) {
    // The workbook must not stay without undo; the first failure is the one reported.
    try {
      sheet.EndFill();
    } catch (...) {
    }
    throw;
  }
  sheet.EndFill();
  // Reached only once EndFill has succeeded, so a failure to restore the workbook's settings also
  // leaves the flag unchanged.
  profileSaved = true;
}

bool ExportProfileToSpreadsheet(const TSpreadsheetOfficeOptions &options, const TProfile &profile,
                                bool &profileSaved, TFailure *failure) {
  TFailure failed{TFailureKind::OfficeFailed, TFailureStep::Write, QString(), 0};
  try {
    const std::unique_ptr<TSpreadsheetAutomation> sheet = CreateOfficeAutomation(options);
    ExportProfile(*sheet, profile, profileSaved);
    return true;
  } catch (const TOfficeUnavailable &e) {
    // TOfficeUnavailable is itself a std::exception, so its handler has to come first or the
    // failure would be reported as OfficeFailed.
    failed = {TFailureKind::OfficeMissing, TFailureStep::Open, QString::fromUtf8(e.what()), 0};
  } catch (const std::exception &e) {
    failed.Reason = QString::fromUtf8(e.what());
  } catch (...) {
    failed.Reason = QString::fromUtf8(SpreadsheetReportedError);
  }
  if (failure) *failure = failed;
  return false;
}

bool ExportProfileToSpreadsheet(const TProfile &profile, bool &profileSaved, TFailure *failure) {
  return ExportProfileToSpreadsheet(DefaultSpreadsheetOfficeOptions(), profile, profileSaved,
                                    failure);
}

}  // namespace torvex
