// How the export reaches the office: connect at once, start one only where
// it could be seen, give up in time, refuse a pipe of another user, and
// report a missing backend.

#include <QtTest>

#include <QElapsedTimer>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "files/SpreadsheetErrors.h"
#include "files/SpreadsheetExport.h"
#include "files/SpreadsheetOffice.h"

using namespace torvex;

namespace {

// Sets or clears an environment variable for the life of the object.
class TEnv {
 public:
  // A null value unsets the variable. had_ and old_ are read in the initialiser list, before the
  // body changes the environment, so they hold the state to go back to.
  TEnv(const char *name, const char *value)
      : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
    if (value)
      qputenv(name, value);
    else
      qunsetenv(name);
  }
  // Runs as well when a failed QCOMPARE returns early from a test, so a changed DISPLAY does not
  // leak into the tests after it.
  ~TEnv() {
    if (had_)
      qputenv(name_, old_);
    else
      qunsetenv(name_);
  }

 private:
  // The pointer is kept, not the text, so the name must outlive the object; the callers pass
  // string literals.
  const char *name_;
  // Needed beside old_ because qgetenv gives an empty array both for an unset variable and for one
  // set to nothing.
  bool had_;
  QByteArray old_;
};

TSpreadsheetOfficeOptions TestOptions(const QString &program) {
  TSpreadsheetOfficeOptions options;
  options.OfficeProgram = program;
  // The process id keeps two test runs at the same time from meeting on one pipe.
  options.PipeName = QStringLiteral("torvex_test_nobody_%1").arg(getpid());
  options.StartTimeoutMs = 700;
  return options;
}

// A listening socket at the path of an office pipe; -1 on failure.
int ListenAt(const QString &path) {
  const QByteArray name = QFile::encodeName(path);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The >= keeps one byte for the terminating zero, which the zeroed address supplies. With the
  // 108 bytes Linux has here, a name of 107 bytes fits and one of 108 is refused.
  if (size_t(name.size()) >= sizeof address.sun_path) return -1;
  memcpy(address.sun_path, name.constData(), size_t(name.size()));
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  if (listener < 0) return -1;
  // bind fails on a path that exists, even if it is just a socket file left behind by a run that
  // died.
  unlink(name.constData());
  if (bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
      listen(listener, 4) != 0) {
    close(listener);
    return -1;
  }
  // The caller owns the descriptor and must also remove the socket file, since close leaves it in
  // place.
  return listener;
}

// A connection waiting to be accepted makes a listening socket readable. The zero timeout asks for
// the state right now, and nothing is accepted, so asking does not change the answer.
bool SomebodyConnected(int listener) {
  pollfd waiting{listener, POLLIN, 0};
  return poll(&waiting, 1, 0) > 0;
}

// Turns a thrown error into its text so that it can be compared; an empty string means f returned
// normally. Exceptions not derived from std::exception pass through.
QString ErrorOf(const std::function<void()> &f) {
  try {
    f();
  } catch (const std::exception &e) {
    return QString::fromUtf8(e.what());
  }
  return QString();
}

}  // namespace

// The ConnectToOffice tests hand it a lambda in place of a real connection attempt: its result
// says whether the attempt succeeded, and its counter shows how often one was made. A slot ending
// in _data supplies the rows for the slot of the same name without that ending.
class TestSpreadsheetOffice : public QObject {
  Q_OBJECT

 private slots:
  void connectsAtOnceWithoutStarting() {
    int attempts = 0;
    // The program does not exist, so success after one attempt shows that no start was needed.
    ConnectToOffice(TestOptions("/nonexistent/soffice"), [&] { return ++attempts > 0; });
    QCOMPARE(attempts, 1);
  }

  void noDisplayMeansNoStart() {
    // Both must go, because either one alone counts as a display.
    TEnv display("DISPLAY", nullptr), wayland("WAYLAND_DISPLAY", nullptr);
    int attempts = 0;
    const QString error = ErrorOf([&] {
      ConnectToOffice(TestOptions("/bin/true"), [&] {
        ++attempts;
        return false;
      });
    });
    QCOMPARE(error, QString(SpreadsheetNoDisplay));
    // The one attempt comes before the display is looked at: an office already running can be
    // reached without one.
    QCOMPARE(attempts, 1);
  }

  void officeThatCannotStart_data() {
    QTest::addColumn<QString>("program");
    QTest::newRow("missing") << "/nonexistent/soffice";
    QTest::newRow("none found") << "";
  }

  void officeThatCannotStart() {
    QFETCH(QString, program);
    // With a display named, the missing display cannot be the error reported in place of the
    // failed start.
    TEnv display("DISPLAY", ":99");
    const QString error =
        ErrorOf([&] { ConnectToOffice(TestOptions(program), [] { return false; }); });
    QCOMPARE(error, QString(SpreadsheetNotStartable));
  }

  void waylandAloneIsADisplay() {
    TEnv display("DISPLAY", nullptr), wayland("WAYLAND_DISPLAY", "wayland-9");
    int attempts = 0;
    // Attempt 1 fails, the program is started, attempt 2 succeeds. Without a recognised display
    // the call would throw after attempt 1, as in noDisplayMeansNoStart.
    ConnectToOffice(TestOptions("/bin/true"), [&] { return ++attempts == 2; });
    QCOMPARE(attempts, 2);
  }

  void waitsForTheStartedOffice() {
    TEnv display("DISPLAY", ":99");
    int attempts = 0;
    bool timerFired = false;
    // The timer can fire only if ConnectToOffice runs an event loop while it waits, as nothing
    // else in this test does.
    QTimer::singleShot(50, [&] { timerFired = true; });
    QElapsedTimer clock;
    clock.start();
    // /bin/true exits at once, so the waiting has to go on after the started process has ended.
    ConnectToOffice(TestOptions("/bin/true"), [&] { return ++attempts == 3; });
    QCOMPARE(attempts, 3);
    QVERIFY(clock.elapsed() >= 450);
    QVERIFY(timerFired);  // events go on while it waits: no blocking sleep
  }

  void givesUpInTime() {
    TEnv display("DISPLAY", ":99");
    int attempts = 0;
    QElapsedTimer clock;
    clock.start();
    const QString error = ErrorOf([&] {
      ConnectToOffice(TestOptions("/bin/true"), [&] {
        ++attempts;
        return false;
      });
    });
    QCOMPARE(error, QString(SpreadsheetNoAnswer));
    // The lower bound is the 700 ms of TestOptions less 10 ms for timer rounding; the upper one
    // leaves room for a slow machine.
    QVERIFY2(clock.elapsed() >= 690 && clock.elapsed() < 3000,
             qPrintable(QString::number(clock.elapsed())));
    // Bounds the pace of the attempts: fewer than 3 would mean hardly trying again, more than 5
    // trying too often.
    QVERIFY(attempts >= 3 && attempts <= 5);
  }

  void refusesAPipeOfAnotherUser() {
    if (geteuid() != 0) QSKIP("needs root to give a socket to another user");
    const TSpreadsheetOfficeOptions options = TestOptions("/bin/true");
    const QByteArray path = QFile::encodeName(OfficePipeSocketPath(options.PipeName));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    QVERIFY(size_t(path.size()) < sizeof address.sun_path);
    memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int impostor = socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(impostor >= 0);
    unlink(path.constData());
    QCOMPARE(bind(impostor, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    QCOMPARE(listen(impostor, 1), 0);
    // Only the owner of the socket file changes; the listening process is still this one. The
    // refusal must therefore come from the owner of the path, not from the identity of the peer.
    QCOMPARE(chown(path.constData(), 65534, 65534), 0);
    int attempts = 0;
    const QString error =
        ErrorOf([&] { ConnectToOffice(options, [&] { return ++attempts > 0; }); });
    // Cleaned up before the comparisons, since a failing one returns from the test.
    close(impostor);
    unlink(path.constData());
    QCOMPARE(error, QString(SpreadsheetForeignPipe));
    // The lambda would have succeeded on its first call, so zero calls show that the owner is
    // checked before any attempt.
    QCOMPARE(attempts, 0);
  }

  void headlessOfficeIsRecognised_data() {
    QTest::addColumn<QStringList>("officeArguments");
    QTest::addColumn<bool>("listensOnThePipe");
    QTest::addColumn<bool>("headless");
    const QString accept = "--accept=pipe,name=torvex_test_headless;urp;";
    // The wanted pipe name is a prefix of this one, so a plain search for the name in the
    // arguments would match wrongly.
    const QString other = "--accept=pipe,name=torvex_test_headless_2;urp;";
    QTest::newRow("headless on the pipe")
        << QStringList{"--headless", "--invisible", accept} << false << true;
    QTest::newRow("old single-dash form")
        << QStringList{"-headless", "-accept=pipe,name=torvex_test_headless;urp;"} << false << true;
    QTest::newRow("visible on the pipe") << QStringList{"--nologo", accept} << false << false;
    QTest::newRow("headless on another pipe") << QStringList{"--headless", other} << false << false;
    QTest::newRow("pipe name as a prefix")
        << QStringList{"--headless", "--accept=pipe,name=torvex_test_headlessX;urp;"} << false
        << false;
    // A running office that was handed the pipe by a later start: only the
    // socket it listens on tells.
    QTest::newRow("headless, took the pipe over")
        << QStringList{"--headless", other} << true << true;
    // The socket leads to the process, but its arguments still decide whether it is headless.
    QTest::newRow("visible, took the pipe over") << QStringList{"--nologo", other} << true << false;
    QTest::newRow("headless, no pipe at all") << QStringList{"--headless"} << true << true;
  }

  void headlessOfficeIsRecognised() {
    QFETCH(QStringList, officeArguments);
    QFETCH(bool, listensOnThePipe);
    QFETCH(bool, headless);
    const QString socketPath = OfficePipeSocketPath("torvex_test_headless");
    int listener = -1;
    if (listensOnThePipe) {
      // Opened before the process starts, and without close-on-exec, so that the child inherits
      // it.
      listener = ListenAt(socketPath);
      QVERIFY(listener >= 0);
    }
    // A stand-in whose command line looks like an office's, holding the
    // pipe's socket where the row says so.
    QProcess office;
    // Arguments after the -c script become the shell's positional parameters: they show in its
    // command line but are not run. The trailing true keeps the shell from replacing itself with
    // sleep, which would lose that command line.
    office.start("/bin/sh", QStringList{"-c", "sleep 30; true"} + officeArguments);
    const bool started = office.waitForStarted();
    if (listener >= 0) close(listener);
    const bool found = started && OfficeOnPipeIsHeadless("torvex_test_headless");
    office.kill();
    office.waitForFinished();
    if (listensOnThePipe) QFile::remove(socketPath);
    // Checked only now, so that the process and the socket file are gone even if the start failed.
    QVERIFY(started);
    QCOMPARE(found, headless);
  }

  void officeWithoutUserInterfaceIsReportedBeforeAnythingStarts_data() {
    QTest::addColumn<QStringList>("programFiles");
    QTest::addColumn<bool>("savedBefore");
    QTest::addColumn<QString>("error");
    const QStringList noGui{"fundamentalrc", "soffice.bin", "libvcllo.so"};
    QTest::newRow("no display plugin, unsaved")
        << noGui << false << QString(SpreadsheetNoUserInterface);
    QTest::newRow("no display plugin, saved")
        << noGui << true << QString(SpreadsheetNoUserInterface);
    // Past the check, the missing backend of this test is what is reported.
    QTest::newRow("X11 plugin") << noGui + QStringList{"libvclplug_genlo.so"} << false
                                << QString(SpreadsheetNotStartable);
    QTest::newRow("GTK plugin") << noGui + QStringList{"libvclplug_gtk3lo.so"} << false
                                << QString(SpreadsheetNotStartable);
  }

  void officeWithoutUserInterfaceIsReportedBeforeAnythingStarts() {
    QFETCH(QStringList, programFiles);
    QFETCH(bool, savedBefore);
    QFETCH(QString, error);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const QString &name : programFiles) {
      // The files stay empty: their names alone have to settle whether there is a user interface.
      QFile file(dir.filePath(name));
      QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // An office that would leave a mark if it were started, on a display,
    // and a pipe that would see any attempt to reach an office.
    const QString started = dir.filePath("started");
    const QString office = dir.filePath("soffice");
    {
      QFile script(office);
      QVERIFY(script.open(QIODevice::WriteOnly));
      script.write("#!/bin/sh\ntouch '" + QFile::encodeName(started) + "'\n");
    }
    // A newly created file is not executable. Without this the script could not run, and the
    // absence of its mark would prove nothing.
    QVERIFY(QFile::setPermissions(office, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    TEnv display("DISPLAY", ":99");
    TSpreadsheetOfficeOptions options = TestOptions(office);
    options.OfficeProgramDir = dir.path();
    options.BackendPath = "/nonexistent/torvex-calc-uno.so";
    const int pipe = ListenAt(OfficePipeSocketPath(options.PipeName));
    QVERIFY(pipe >= 0);
    // A guard, because a failing check below returns early and would otherwise leave the socket
    // and its file behind.
    const auto closePipe = qScopeGuard([&] {
      close(pipe);
      QFile::remove(OfficePipeSocketPath(options.PipeName));
    });

    TProfile profile;
    profile.Append(TProfileData{});
    // A copy, so that a flag changed by the failed export shows up against savedBefore.
    bool saved = savedBefore;
    TFailure failure;
    QVERIFY(!ExportProfileToSpreadsheet(options, profile, saved, &failure));
    QCOMPARE(failure.Reason, error);
    // Both errors in the table share this kind; only Reason tells them apart.
    QCOMPARE(failure.Kind, TFailureKind::OfficeMissing);
    QCOMPARE(saved, savedBefore);
    // The listener accepts nothing, so an attempt made during the export would still be queued
    // here.
    QVERIFY(!SomebodyConnected(pipe));
    QVERIFY(!QFileInfo::exists(started));
  }

  void missingBackendIsReported_data() {
    QTest::addColumn<bool>("savedBefore");
    QTest::newRow("unsaved profile") << false;
    QTest::newRow("saved profile") << true;
  }

  void missingBackendIsReported() {
    QFETCH(bool, savedBefore);
    // Starts from the default options rather than TestOptions, with only the backend path
    // replaced.
    TSpreadsheetOfficeOptions options = DefaultSpreadsheetOfficeOptions();
    options.BackendPath = "/nonexistent/torvex-calc-uno.so";
    TProfile profile;
    profile.Append(TProfileData{});
    bool saved = savedBefore;
    TFailure error;
    QVERIFY(!ExportProfileToSpreadsheet(options, profile, saved, &error));
    QCOMPARE(error.Reason, QString(SpreadsheetNotStartable));
    QCOMPARE(error.Kind, TFailureKind::OfficeMissing);
    QCOMPARE(saved, savedBefore);
  }
};

// Creates a QCoreApplication, which gives the timers and QProcess their event loop without
// connecting to a display, so the tests can set DISPLAY to made-up values.
QTEST_GUILESS_MAIN(TestSpreadsheetOffice)
#include "test_spreadsheet_office.moc"
