// Exports a full 4095-sample sweep into a desktop office that the benchmark
// starts itself on an X server of its own (the export refuses a headless
// one), batched (as the tool does) and in the row-by-row order (three
// requests per row), and prints both times.
//
// Usage: bench_spreadsheet [runs]   (default 3)

#include <QCoreApplication>

#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>

#include "OfficeReader.h"
#include "TestOffice.h"
#include "TimedAutomation.h"
#include "files/SpreadsheetExport.h"
#include "files/SpreadsheetOffice.h"

using namespace torvex;

namespace {

// A sweep of recorded samples: mostly quiet, with vibrating stretches.
TProfile FullSweep() {
  std::mt19937 random(910);
  TProfile profile;
  for (int v = -2047; v <= 2047; ++v) {
    const int base = std::abs(v) % 700 < 120 ? 5 : 2;
    std::uniform_int_distribution<int> spread(0, std::abs(v) % 500 < 90 ? 2 : 0);
    double readings[10];
    for (double &r : readings) r = base + spread(random);
    profile.Append(MakeRecordedSample(v, readings));
  }
  return profile;
}

std::string Cell(char column, int row) { return std::string(1, column) + std::to_string(row); }

// The original order: header cell by cell, then per row its values and,
// through a second range request, its font colour.
void ExportRowByRow(TSpreadsheetAutomation &sheet, const TProfile &profile) {
  const char *headers[] = {"Velocity", "Load1", "Load2", "Load3", "Load4",  "Load5",
                           "Load6",    "Load7", "Load8", "Load9", "Load10", "StdDev"};
  sheet.Connect();
  sheet.AddWorkbook();
  sheet.TakeFirstWorksheet();
  for (int c = 0; c < 12; ++c)
    sheet.Range(Cell('A' + c, 1), Cell('A' + c, 1))->PutValues({{std::string(headers[c])}});
  sheet.Range("A1", "L1")->SetBold();
  for (int i = 0; i < profile.Count(); ++i) {
    const TProfileData &s = profile.At(i);
    TCellRow row{double(s.Velocity)};
    for (double load : s.Loads) row.emplace_back(load);
    row.emplace_back(s.StdDev);
    sheet.Range(Cell('A', i + 2), Cell('L', i + 2))->PutValues({row});
    sheet.Range(Cell('A', i + 2), Cell('L', i + 2))
        ->SetFontColour(VibrationColour(VibrationClass(s.StdDev)));
  }
  sheet.ReleaseWorksheet();
  sheet.ReleaseWorkbook();
  sheet.ReleaseApplication();
}

struct TTimes {
  qint64 Connect, Workbook, AfterConnect;
};

TTimes Run(const TSpreadsheetOfficeOptions &options,
           const std::function<void(TSpreadsheetAutomation &)> &exportInto, bool fillLocks = true) {
  const std::unique_ptr<TSpreadsheetAutomation> backend = CreateOfficeAutomation(options);
  TTimedAutomation timed(*backend, fillLocks);
  exportInto(timed);
  return {timed.ConnectMs(), timed.WorkbookMs(), timed.AfterConnectMs()};
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
  if (TTestOffice::ProgramDir().isEmpty()) {
    std::fprintf(stderr, "no office installed\n");
    return 1;
  }
  // Only the benchmark's own office may answer; the tool never starts one.
  qunsetenv("DISPLAY");
  qunsetenv("WAYLAND_DISPLAY");
  const QString pipe = QStringLiteral("torvex_bench_calc_%1").arg(getpid());
  TTestDisplay display;
  TTestOffice office;
  QString why;
  TTestOfficeSetup setup;
  if (display.Start(&why)) setup.Display = display.Name();
  if (setup.Display.isEmpty() || !office.Start(pipe, &why, setup)) {
    std::fprintf(stderr, "office: %s\n", qPrintable(why));
    return 1;
  }
  TSpreadsheetOfficeOptions options = DefaultSpreadsheetOfficeOptions();
  options.BackendPath = TORVEX_CALC_BACKEND_PATH;
  options.PipeName = pipe;
  const TProfile profile = FullSweep();

  int status = 0;
  try {
    TOfficeReader inspector(TTestOffice::ProgramDir(), pipe);
    std::printf("%d samples, desktop office on Xvfb, %d runs each (ms)\n", profile.Count(), runs);
    std::printf("%-16s %8s %9s %14s\n", "order", "connect", "workbook", "after connect");
    const auto report = [&](const char *name,
                            const std::function<void(TSpreadsheetAutomation &)> &f,
                            bool fillLocks = true) {
      for (int r = 0; r < runs; ++r) {
        const TTimes t = Run(options, f, fillLocks);
        std::printf("%-16s %8lld %9lld %14lld\n", name, t.Connect, t.Workbook, t.AfterConnect);
        inspector.CloseAllDocuments();
      }
    };
    // A first document warms the office up; not counted.
    Run(options, [&](TSpreadsheetAutomation &s) {
      bool saved;
      ExportProfile(s, TProfile(), saved);
    });
    inspector.CloseAllDocuments();
    const auto batched = [&](TSpreadsheetAutomation &s) {
      bool saved;
      ExportProfile(s, profile, saved);
    };
    report("batched", batched);
    report("batched unlocked", batched, false);
    report("row-by-row", [&](TSpreadsheetAutomation &s) { ExportRowByRow(s, profile); });
    inspector.TerminateOffice();
  } catch (const std::exception &e) {
    std::fprintf(stderr, "failed: %s\n", e.what());
    status = 1;
  }
  office.Stop();
  return status;
}
