// The export through the real backend into a desktop office that the test
// starts on an X server and a profile of its own; the resulting documents
// are inspected over a separate UNO connection. A headless office is refused.

#include <QtTest>

#include <QElapsedTimer>

#include <unistd.h>

#include <memory>

#include "OfficeReader.h"
#include "TestOffice.h"
#include "files/SpreadsheetErrors.h"
#include "files/SpreadsheetExport.h"
#include "files/SpreadsheetOffice.h"

using namespace torvex;

namespace {

constexpr double Bold = 150.0;  // the office's font weight values
constexpr double Normal = 100.0;
// Green reads the same in either byte order, so only yellow and red can show a swapped colour
// here: the recording test sees the export ask for yellow as 00ffff and red as 0000ff, which must
// arrive in the office as FFFF00 and FF0000.
constexpr int Green = 0x008000;  // the office's 0xRRGGBB order
constexpr int Yellow = 0xFFFF00;
constexpr int Red = 0xFF0000;

// The one odd reading makes the spread. With 4 the mean is 3.1 and the squared deviations add up
// to 0.9; divided by 9 that is 0.1, whose root is the 0.316 noted in the tests.
TProfileData Recorded(int velocity, double odd) {
  double readings[10] = {3, 3, 3, 3, 3, 3, 3, 3, 3, odd};
  return MakeRecordedSample(velocity, readings);
}

// Sets StdDev directly instead of deriving it from the loads, so a test can hit a class threshold
// exactly. The loads run firstLoad, 1, 2 up to 7, then 0 and 1, so that swapped neighbouring
// columns show.
TProfileData Loaded(int velocity, double stdDev, double firstLoad = 2.0) {
  TProfileData s;
  s.Velocity = velocity;
  for (int i = 0; i < 10; ++i) s.Loads[i] = i == 0 ? firstLoad : i % 8;
  s.StdDev = stdDev;
  return s;
}

int OfficeColourOf(const TProfileData &s) {
  switch (VibrationClass(s.StdDev)) {
    case TVibrationClass::Green: return Green;
    case TVibrationClass::Yellow: return Yellow;
    case TVibrationClass::Red: return Red;
  }
  // Matches no colour a row can have here, not even the -1 of an uncoloured row, so a class
  // outside the switch fails the comparison.
  return -2;
}

// Stops an office right after the worksheet was taken, as a user closing it
// in the middle of an export would.
class TOfficeGoesAway : public TSpreadsheetAutomation {
 public:
  // Keeps references only: the wrapped automation and the office must both outlive this object.
  TOfficeGoesAway(TSpreadsheetAutomation &inner, TTestOffice &office)
      : inner_(inner), office_(office) {}
  void Connect() override { inner_.Connect(); }
  void AddWorkbook() override { inner_.AddWorkbook(); }
  void TakeFirstWorksheet() override {
    // The real call has to succeed first. The office then dies between two requests, and BeginFill
    // is the first one to meet a dead connection.
    inner_.TakeFirstWorksheet();
    office_.Stop();
  }
  std::unique_ptr<TSheetRange> Range(const std::string &f, const std::string &l) override {
    return inner_.Range(f, l);
  }
  std::unique_ptr<TSheetRange> Ranges(const std::vector<TCellBlock> &b) override {
    return inner_.Ranges(b);
  }
  void BeginFill() override { inner_.BeginFill(); }
  void EndFill() override { inner_.EndFill(); }
  // The releases are still passed on after the office has gone, so the backend's own letting go is
  // exercised without a partner too.
  void ReleaseWorksheet() override { inner_.ReleaseWorksheet(); }
  void ReleaseWorkbook() override { inner_.ReleaseWorkbook(); }
  void ReleaseApplication() override { inner_.ReleaseApplication(); }

 private:
  TSpreadsheetAutomation &inner_;
  TTestOffice &office_;
};

// An empty variant turns into an empty string, which is how the tests recognise a blank cell.
QStringList Texts(const std::vector<QVariant> &row) {
  QStringList out;
  for (const QVariant &v : row) out << v.toString();
  return out;
}

}  // namespace

class TestSpreadsheetCalc : public QObject {
  Q_OBJECT

 private:
  // Members are destroyed in reverse order: the reader's connection goes before the office it
  // talks to, and the office before the display it draws on. Keep that order when adding members.
  TTestDisplay display_;
  TTestOffice office_;
  std::unique_ptr<TOfficeReader> inspector_;
  TSpreadsheetOfficeOptions options_;

  TTestOfficeSetup OnDisplay() const {
    TTestOfficeSetup setup;
    setup.Display = display_.Name();
    return setup;
  }

  // Row 0 is the header, so sample i is in row i + 1: velocity in column 0, the loads in 1 to 10,
  // StdDev in 11. A failed QCOMPARE marks the test as failed but returns only from this helper,
  // not from its caller.
  void CheckRows(const TWorkbookState &book, const TProfile &profile) {
    for (int i = 0; i < profile.Count(); ++i) {
      const TProfileData &s = profile.At(i);
      const std::vector<QVariant> &row = book.Cells[size_t(i + 1)];
      QCOMPARE(row[0].toDouble(), double(s.Velocity));
      for (int l = 0; l < 10; ++l) QCOMPARE(row[size_t(1 + l)].toDouble(), s.Loads[l]);
      QCOMPARE(row[11].toDouble(), s.StdDev);
      QCOMPARE(book.RowColour[size_t(i + 1)], OfficeColourOf(s));
      QCOMPARE(book.RowWeight[size_t(i + 1)], Normal);
    }
  }

  void CheckHeaderAndDocument(const TWorkbookState &book) {
    QCOMPARE(Texts(book.Cells[0]),
             (QStringList{"Velocity", "Load1", "Load2", "Load3", "Load4", "Load5", "Load6", "Load7",
                          "Load8", "Load9", "Load10", "StdDev"}));
    QCOMPARE(book.RowWeight[0], Bold);
    // -1 is the office's automatic colour: the header must be bold but not coloured.
    QCOMPARE(book.RowColour[0], -1);
    // In a window of its own for the user to see.
    QVERIFY(book.Visible);
    // Unsaved, nowhere on disk, and closing it asks to save.
    QVERIFY2(book.Title.startsWith("Untitled"), qPrintable(book.Title));
    QCOMPARE(book.Url, QString());
    QVERIFY(!book.HasLocation);
    QVERIFY(book.Modified);
    // The fill's locks are taken back.
    QVERIFY(book.UndoEnabled);
    QVERIFY(book.AdjustHeightEnabled);
  }

 private slots:
  void initTestCase() {
    // A skip here skips every test of the class, so a machine without the needed programs reports
    // no failures.
    if (TTestOffice::ProgramDir().isEmpty()) QSKIP("no office installed");
    if (!OfficeHasUserInterface(TTestOffice::ProgramDir()))
      QSKIP("the office is installed without its user interface");
    if (!TTestDisplay::Installed()) QSKIP("no X server to show the office on (Xvfb)");
    // Never start an office from here: an unreachable test office must show
    // up as an error. Only the test's offices get the test's display.
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    QString why;
    QVERIFY2(display_.Start(&why), qPrintable(why));
    // The process id keeps test runs going on at the same time from sharing a pipe.
    const QString pipe = QStringLiteral("torvex_test_calc_%1").arg(getpid());
    QVERIFY2(office_.Start(pipe, &why, OnDisplay()), qPrintable(why));
    options_ = DefaultSpreadsheetOfficeOptions();
    options_.BackendPath = TORVEX_CALC_BACKEND_PATH;
    // The export and the inspector reach the same office through this name, each over its own
    // connection, so the office must be serving it before either connects.
    options_.PipeName = pipe;
    try {
      inspector_ = std::make_unique<TOfficeReader>(TTestOffice::ProgramDir(), pipe);
    } catch (const std::exception &e) {
      QFAIL(e.what());
    }
  }

  // Leftovers of an earlier test, failed or not, would otherwise be counted among the workbooks
  // the next one finds.
  void init() { inspector_->CloseAllDocuments(); }

  void cleanupTestCase() {
    // This also runs after a skip or a failed start, when there is no inspector yet. Otherwise the
    // office is asked to end while the connection still exists; only then are the connection, the
    // process and finally its display taken down.
    if (inspector_) inspector_->TerminateOffice();
    inspector_.reset();
    office_.Stop();
    display_.Stop();
  }

  void exportsSmallProfile() {
    TProfile profile;
    profile.Append(Recorded(-2047, 4));       // ~0.316 green
    profile.Append(Recorded(0, -1));          // ~1.265 red
    profile.Append(Loaded(5, 0.5, 3.7));      // yellow; 3.7 stays 3.7
    profile.Append(Loaded(6, 0.35));          // exactly the threshold: green
    profile.Append(Loaded(7, 0.55));          // exactly the threshold: red
    profile.Append(Loaded(2047, 0.5499999));  // yellow
    bool saved = false;
    TFailure error;
    QVERIFY2(ExportProfileToSpreadsheet(options_, profile, saved, &error),
             qPrintable(error.Reason));
    QVERIFY(saved);

    // Six samples make 8 rows: the header, the samples and one row beyond them, which must turn
    // out blank and uncoloured.
    const std::vector<TWorkbookState> books = inspector_->Workbooks(profile.Count() + 2);
    QCOMPARE(books.size(), size_t(1));
    CheckHeaderAndDocument(books[0]);
    CheckRows(books[0], profile);
    // Row 3 is the third sample and column 1 its Load1: the fraction must survive the way into the
    // office.
    QCOMPARE(books[0].Cells[3][1].toDouble(), 3.7);
    const std::vector<QVariant> &after = books[0].Cells.back();
    QCOMPARE(Texts(after), QStringList(12, QString()));
    QCOMPARE(books[0].RowColour.back(), -1);
  }

  void emptyProfileGivesHeaderOnly() {
    bool saved = false;
    TFailure error;
    QVERIFY2(ExportProfileToSpreadsheet(options_, TProfile(), saved, &error),
             qPrintable(error.Reason));
    QVERIFY(saved);
    // The second row is where a first sample would be; it has to be blank.
    const std::vector<TWorkbookState> books = inspector_->Workbooks(2);
    QCOMPARE(books.size(), size_t(1));
    CheckHeaderAndDocument(books[0]);
    QCOMPARE(Texts(books[0].Cells[1]), QStringList(12, QString()));
  }

  void twoExportsGiveTwoWorkbooks() {
    TProfile profile;
    profile.Append(Recorded(1, 3));
    bool saved = false;
    TFailure error;
    QVERIFY2(ExportProfileToSpreadsheet(options_, profile, saved, &error),
             qPrintable(error.Reason));
    // The first export has already set saved to true; the second must still produce a workbook of
    // its own.
    QVERIFY2(ExportProfileToSpreadsheet(options_, profile, saved, &error),
             qPrintable(error.Reason));
    const std::vector<TWorkbookState> books = inspector_->Workbooks(2);
    QCOMPARE(books.size(), size_t(2));
    QVERIFY(books[0].Title != books[1].Title);
    for (const TWorkbookState &book : books) {
      CheckHeaderAndDocument(book);
      CheckRows(book, profile);
    }
  }

  void fullSweepProfile() {
    // 4095 samples whose classes change in runs of different lengths, with
    // single rows in between: many colour blocks per class.
    TProfile profile;
    const double stdDevs[] = {0.1, 0.1, 0.45, 0.9, 0.9, 0.9, 0.2, 0.5, 0.6};
    for (int v = -2047; v <= 2047; ++v) {
      const int i = v + 2047;
      // i * 7 / 5 is a whole-number division that skips some entries: i = 0 to 7 picks 0, 1, 2, 4,
      // 5, 7, 8, 0, which is green, green, yellow, red, red, yellow, red, green. The first load
      // moves in quarters from 0 to 7, values a double holds exactly.
      profile.Append(Loaded(v, stdDevs[(i * 7 / 5) % 9], (i % 29) / 4.0));
    }
    bool saved = false;
    TFailure error;
    QElapsedTimer clock;
    clock.start();
    QVERIFY2(ExportProfileToSpreadsheet(options_, profile, saved, &error),
             qPrintable(error.Reason));
    // Taken before the workbook is read back, so that the slow inspection does not count against
    // the limit.
    const qint64 ms = clock.elapsed();
    qInfo("4095 samples exported in %lld ms (connection included)", ms);
    QVERIFY(saved);
    // Row by row takes several seconds; this catches a fall back to that.
    QVERIFY2(ms < 4000, qPrintable(QString::number(ms)));

    const std::vector<TWorkbookState> books = inspector_->Workbooks(profile.Count() + 2);
    QCOMPARE(books.size(), size_t(1));
    CheckHeaderAndDocument(books[0]);
    CheckRows(books[0], profile);
    QCOMPARE(books[0].RowColour.back(), -1);
  }

  void officeGoneDuringExport() {
    // An office of this test alone: it is stopped halfway.
    TTestOffice doomed;
    const QString pipe = QStringLiteral("torvex_test_doomed_%1").arg(getpid());
    QString why;
    QVERIFY2(doomed.Start(pipe, &why, OnDisplay()), qPrintable(why));
    TSpreadsheetOfficeOptions options = options_;
    options.PipeName = pipe;
    // The backend is created by hand and ExportProfile called directly, because the wrapper has to
    // sit between the two. Failures therefore arrive as exceptions, and the catch below turns them
    // into a reason to compare.
    const std::unique_ptr<TSpreadsheetAutomation> backend = CreateOfficeAutomation(options);
    TOfficeGoesAway sheet(*backend, doomed);
    TProfile profile;
    profile.Append(Recorded(1, 3));
    bool saved = false;
    TFailure error;
    try {
      ExportProfile(sheet, profile, saved);
    } catch (const std::exception &e) {
      error.Reason = QString::fromUtf8(e.what());
    }
    QCOMPARE(error.Reason, QString(SpreadsheetConnectionLost));
    QVERIFY(!saved);
    // Shows that the office really was stopped, so the error cannot have had another cause.
    QVERIFY(!doomed.IsRunning());
  }

  // Both starting values are needed: false catches an export that sets the flag although it
  // failed, true one that clears it.
  void headlessOfficeIsReportedAndLeftRunning_data() {
    QTest::addColumn<bool>("savedBefore");
    QTest::newRow("unsaved profile") << false;
    QTest::newRow("saved profile") << true;
  }

  void headlessOfficeIsReportedAndLeftRunning() {
    QFETCH(bool, savedBefore);
    // The desktop office started headless on the export's pipe: a workbook
    // there would be one nobody can see or save.
    TTestOffice headless;
    const QString pipe = QStringLiteral("torvex_test_headless_%1").arg(getpid());
    QString why;
    // No setup with a display is passed, unlike for the other offices of this class.
    QVERIFY2(headless.Start(pipe, &why), qPrintable(why));
    TSpreadsheetOfficeOptions options = options_;
    options.PipeName = pipe;
    TProfile profile;
    profile.Append(Recorded(1, 3));
    bool saved = savedBefore;
    TFailure error;
    QVERIFY(!ExportProfileToSpreadsheet(options, profile, saved, &error));
    QCOMPARE(error.Reason, QString(SpreadsheetHeadless));
    QCOMPARE(saved, savedBefore);
    QVERIFY(headless.IsRunning());
    try {
      // The shared inspector is connected to a different office, so this one needs a reader of its
      // own. Finding no workbook shows that the refusal came before one was added, or at least
      // that none stayed behind.
      TOfficeReader reader(TTestOffice::ProgramDir(), pipe);
      QCOMPARE(reader.Workbooks(1).size(), size_t(0));
    } catch (const std::exception &e) {
      QFAIL(e.what());
    }
  }

  void unreachableOfficeIsReported() {
    TSpreadsheetOfficeOptions nobody = options_;
    // No office serves this name, and initTestCase removed the display variables, so the tool can
    // neither connect nor show an office of its own. It has to say so instead of starting one.
    nobody.PipeName = QStringLiteral("torvex_test_nobody_%1").arg(getpid());
    TProfile profile;
    profile.Append(Recorded(1, 3));
    bool saved = false;
    TFailure error;
    QVERIFY(!ExportProfileToSpreadsheet(nobody, profile, saved, &error));
    QCOMPARE(error.Reason, QString(SpreadsheetNoDisplay));
    QCOMPARE(error.Kind, TFailureKind::OfficeMissing);
    QVERIFY(!saved);
    // The export must not have turned to the shared office, which is running on another pipe,
    // either.
    QCOMPARE(inspector_->Workbooks(1).size(), size_t(0));
  }
};

// The test needs no window system for itself, which matters because initTestCase removes the
// display from its environment.
QTEST_GUILESS_MAIN(TestSpreadsheetCalc)
#include "test_spreadsheet_calc.moc"
