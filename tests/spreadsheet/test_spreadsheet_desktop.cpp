// The export as a user meets it on a desktop: the desktop office, an X
// server of the test's own, the user's office profile. An office the user
// has open gets the workbook in a window of its own; with none open the tool
// starts one and shows it; a headless office that took the tool's pipe over
// is reported and left alone. The tool starts its office through the leash,
// so that the test ends whatever it started.

#include <QtTest>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

#include "OfficeReader.h"
#include "TestOffice.h"
#include "files/SpreadsheetErrors.h"
#include "files/SpreadsheetExport.h"
#include "files/SpreadsheetOffice.h"

using namespace torvex;

namespace {

constexpr char CrashDrillVariable[] = "TORVEX_TEST_CRASH_DRILL";

TProfile ThreeSamples() {
  TProfile profile;
  for (int v = 10; v <= 12; ++v) {
    double readings[10] = {3, 3, 3, 3, 3, 3, 3, 3, 3, double(v % 5)};
    profile.Append(MakeRecordedSample(v, readings));
  }
  return profile;
}

std::unique_ptr<TOfficeReader> ReaderOn(const QString &pipe, QString *why) {
  try {
    return std::make_unique<TOfficeReader>(TTestOffice::ProgramDir(), pipe);
  } catch (const std::exception &e) {
    *why = QString::fromUtf8(e.what());
    return nullptr;
  }
}

// True when the process is gone (a zombie counts as gone: it runs nothing;
// one of ours is reaped).
bool ProcessGone(qint64 pid) {
  waitpid(pid_t(pid), nullptr, WNOHANG);
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return true;
  const QByteArray line = stat.readAll();
  const qsizetype end = line.lastIndexOf(')');
  return end < 0 || line.mid(end + 2, 1) == "Z";
}

// Run in a child copy of this test: starts an X server, an office and a
// leashed program as the tests do, prints their process ids and dies at
// once, the hardest way, with nothing of its own left to clean up.
[[noreturn]] void CrashDrill() {
  TTestDisplay display;
  TTestOffice office;
  TOfficeLeash leash;
  QString why;
  if (!display.Start(&why) ||
      !office.Start(QStringLiteral("torvex_test_drill_%1").arg(getpid()), &why)) {
    fprintf(stderr, "drill: %s\n", qPrintable(why));
    _exit(3);
  }
  qint64 leashed = 0;
  if (!leash.Arm("/bin/sleep") ||
      !QProcess::startDetached(TORVEX_TEST_OFFICE_LEASH, {"600"}, {}, &leashed))
    _exit(3);
  leash.Disarm();
  printf("%lld %lld %lld\n", display.ProcessId(), office.ProcessId(), leashed);
  fflush(stdout);
  kill(getpid(), SIGKILL);
  _exit(3);
}

}  // namespace

class TestSpreadsheetDesktop : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir userConfig_;  // the user's office profile lives below it
  TTestDisplay display_;
  TSpreadsheetOfficeOptions options_;
  QString realOfficeProgram_;
  TOfficeLeash leash_;
  QSet<QString> instancePipesBefore_;

  // The window's export, with the office the tool may start on the leash.
  bool Export(const TProfile &profile, bool &saved, TFailure *error) {
    if (!leash_.Arm(realOfficeProgram_)) {
      error->Reason = "no leash";
      return false;
    }
    const bool done = ExportProfileToSpreadsheet(options_, profile, saved, error);
    leash_.Disarm();
    return done;
  }

  void CheckShownWorkbook(TOfficeReader &reader, const TProfile &profile) {
    const std::vector<TWorkbookState> books = reader.Workbooks(profile.Count() + 1);
    QCOMPARE(books.size(), size_t(1));
    const TWorkbookState &book = books[0];
    QVERIFY(book.Visible);
    QVERIFY2(book.Title.startsWith("Untitled"), qPrintable(book.Title));
    QVERIFY(!book.HasLocation);
    QCOMPARE(book.Cells[0][0].toString(), QString("Velocity"));
    QCOMPARE(book.Cells[0][11].toString(), QString("StdDev"));
    for (int i = 0; i < profile.Count(); ++i) {
      QCOMPARE(book.Cells[size_t(i + 1)][0].toDouble(), double(profile.At(i).Velocity));
      QCOMPARE(book.Cells[size_t(i + 1)][11].toDouble(), profile.At(i).StdDev);
    }
  }

 private slots:
  void initTestCase() {
    if (TTestOffice::ProgramDir().isEmpty()) QSKIP("no office installed");
    if (!OfficeHasUserInterface(TTestOffice::ProgramDir()))
      QSKIP("the office is installed without its user interface");
    if (!TTestDisplay::Installed()) QSKIP("no X server to show the office on (Xvfb)");
    realOfficeProgram_ = DefaultSpreadsheetOfficeOptions().OfficeProgram;
    QVERIFY(!realOfficeProgram_.isEmpty());
    QVERIFY(userConfig_.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(userConfig_.path()));
    instancePipesBefore_ = OfficeInstancePipes();
    QString why;
    QVERIFY2(display_.Start(&why), qPrintable(why));
    qputenv("DISPLAY", display_.Name().toLatin1());
    qunsetenv("WAYLAND_DISPLAY");
    options_ = DefaultSpreadsheetOfficeOptions();
    options_.BackendPath = TORVEX_CALC_BACKEND_PATH;
    options_.OfficeProgram = TORVEX_TEST_OFFICE_LEASH;
    options_.PipeName = QStringLiteral("torvex_test_desktop_%1").arg(getpid());
    // The first start sets up the user's profile, on a busy machine too.
    options_.StartTimeoutMs = 120000;
  }

  void cleanup() {
    // Whatever the tool started ends with its test case, passed or failed.
    QVERIFY(leash_.LetGo());
  }

  void cleanupTestCase() {
    leash_.LetGo();
    display_.Stop();
    QFile::remove(OfficePipeSocketPath(options_.PipeName));
    RemoveStaleOfficePipes(instancePipesBefore_);
  }

  void withNoOfficeRunningOneIsStartedAndShown() {
    const TProfile profile = ThreeSamples();
    bool saved = false;
    TFailure error;
    QVERIFY2(Export(profile, saved, &error), qPrintable(error.Reason));
    QVERIFY(saved);
    // The office stays for the user, with the workbook in its window.
    QVERIFY(!leash_.Ended(0));
    QString why;
    const std::unique_ptr<TOfficeReader> reader = ReaderOn(options_.PipeName, &why);
    QVERIFY2(reader, qPrintable(why));
    CheckShownWorkbook(*reader, profile);
    reader->CloseAllDocuments();
    reader->TerminateOffice();
    QVERIFY(leash_.Ended(60000));
  }

  void officeOpenOnTheDesktopGetsTheWorkbook() {
    // Started by the user, on the user's profile, without the tool's pipe;
    // the test reads it through a pipe of its own.
    TTestOffice user;
    TTestOfficeSetup setup;
    setup.Display = display_.Name();
    setup.UserProfile = true;
    setup.StartWindow = true;
    const QString userPipe = QStringLiteral("torvex_test_user_%1").arg(getpid());
    QString why;
    QVERIFY2(user.Start(userPipe, &why, setup), qPrintable(why));

    const TProfile profile = ThreeSamples();
    bool saved = false;
    TFailure error;
    QVERIFY2(Export(profile, saved, &error), qPrintable(error.Reason));
    QVERIFY(saved);
    // The start command handed its arguments to the user's office and
    // ended: no second office.
    QVERIFY(leash_.Ended(30000));
    QVERIFY(user.IsRunning());
    const std::unique_ptr<TOfficeReader> reader = ReaderOn(userPipe, &why);
    QVERIFY2(reader, qPrintable(why));
    CheckShownWorkbook(*reader, profile);
    reader->CloseAllDocuments();
    reader->TerminateOffice();
  }

  void headlessOfficeThatTookThePipeOverIsReported_data() {
    QTest::addColumn<bool>("savedBefore");
    QTest::newRow("unsaved profile") << false;
    QTest::newRow("saved profile") << true;
  }

  void headlessOfficeThatTookThePipeOverIsReported() {
    QFETCH(bool, savedBefore);
    // A headless office on the user's profile, serving another pipe: the
    // tool's start command hands it the tool's pipe, so the tool reaches it.
    TTestOffice headless;
    TTestOfficeSetup setup;
    setup.UserProfile = true;
    const QString serverPipe = QStringLiteral("torvex_test_server_%1").arg(getpid());
    QString why;
    QVERIFY2(headless.Start(serverPipe, &why, setup), qPrintable(why));

    bool saved = savedBefore;
    TFailure error;
    QVERIFY(!Export(ThreeSamples(), saved, &error));
    QCOMPARE(error.Reason, QString(SpreadsheetHeadless));
    QCOMPARE(error.Kind, TFailureKind::OfficeFailed);
    QCOMPARE(saved, savedBefore);
    QVERIFY(leash_.Ended(30000));
    // Left running, without a workbook; its process shows what it is too.
    QVERIFY(headless.IsRunning());
    QVERIFY(OfficeOnPipeIsHeadless(options_.PipeName));
    const std::unique_ptr<TOfficeReader> reader = ReaderOn(serverPipe, &why);
    QVERIFY2(reader, qPrintable(why));
    QCOMPARE(reader->Workbooks(1).size(), size_t(0));
    reader->TerminateOffice();
  }

  void officesEndWhenTheTestDies() {
    // A copy of this test starts what the tests start and is killed. What
    // it leaves comes to this process, which reaps it, rather than to init.
    QVERIFY(prctl(PR_SET_CHILD_SUBREAPER, 1) == 0);
    const auto noLongerReaper = qScopeGuard([] { prctl(PR_SET_CHILD_SUBREAPER, 0); });
    // Its temporary files (the office profile) go where this test removes
    // them, and so do the pipes its office leaves.
    QTemporaryDir drillTemp;
    QVERIFY(drillTemp.isValid());
    const QSet<QString> pipesBefore = OfficeInstancePipes();
    QProcess drill;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(CrashDrillVariable, "1");
    environment.insert("TMPDIR", drillTemp.path());
    drill.setProcessEnvironment(environment);
    drill.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    drill.start(QCoreApplication::applicationFilePath(), QStringList{});
    const qint64 drillPid = drill.processId();
    const auto removePipes = qScopeGuard([&] {
      QFile::remove(OfficePipeSocketPath(QStringLiteral("torvex_test_drill_%1").arg(drillPid)));
      RemoveStaleOfficePipes(pipesBefore);
    });
    QVERIFY(drill.waitForFinished(120000));
    const QList<QByteArray> pids = drill.readAllStandardOutput().trimmed().split(' ');
    QCOMPARE(pids.size(), 3);
    QCOMPARE(drill.exitStatus(), QProcess::CrashExit);
    const QDeadlineTimer deadline(40000);
    for (const QByteArray &pid : pids) {
      while (!ProcessGone(pid.toLongLong()) && !deadline.hasExpired()) QTest::qWait(100);
      QVERIFY2(ProcessGone(pid.toLongLong()), pid.constData());
    }
  }
};

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsSet(CrashDrillVariable)) {
    QCoreApplication app(argc, argv);
    CrashDrill();
  }
  QCoreApplication app(argc, argv);
  TestSpreadsheetDesktop test;
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&test, argc, argv);
}
#include "test_spreadsheet_desktop.moc"
