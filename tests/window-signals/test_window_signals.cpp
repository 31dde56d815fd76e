// The real torvex-profiler, ended by SIGINT, SIGTERM or SIGHUP as a logout or
// a closed terminal ends it: a run stops the motor first, the settings are
// written as on closing, and a profile nobody saved is kept in a recovery
// file. A plugin of the test clicks through the window from inside.
#include <signal.h>
#include <sys/resource.h>

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "BoardSim.h"
#include "RunFixture.h"
#include "session/ProfilingSession.h"

using namespace torvex;
using namespace runtest;

namespace {

constexpr int Motor = 1;  // QD760
constexpr int VStart = 10;
const QString RecoveryLine =
    QStringLiteral("torvex-profiler: the unsaved profile has been written to ");
const QString FailureLine =
    QStringLiteral("torvex-profiler: the unsaved profile could not be written: ");

// How many velocities a run has written, the stop command not counted.
int VelocityWrites(const boardsim::TBoardSim &sim) {
  int count = 0;
  const TBytes stop = StopCommand(Motor);
  for (const auto &request : sim.Requests())
    if (request.Bytes.size() == 5 && request.Bytes[1] == MotorBits(Motor) + 0x0A &&
        request.Bytes != stop)
      ++count;
  return count;
}

int Stops(const boardsim::TBoardSim &sim) {
  int count = 0;
  for (const auto &request : sim.Requests()) count += request.Bytes == StopCommand(Motor);
  return count;
}

QStringList OwnLines(const QByteArray &err) {
  QStringList own;
  for (const QString &line : QString::fromLocal8Bit(err).split(u'\n'))
    if (line.startsWith(QLatin1String("torvex-profiler: "))) own << line;
  return own;
}

}  // namespace

class TestWindowSignals : public QObject {
  Q_OBJECT

  // The window as a process, killed on any path that leaves it running.
  struct TWindowProcess {
    QProcess Process;
    ~TWindowProcess() {
      if (Process.state() != QProcess::NotRunning) {
        Process.kill();
        Process.waitForFinished(30000);
      }
    }
  };

  // The window's settings: COM1 leads to the emulator. No PulseDiv: the file
  // gets one only when the window writes it. Empty when it cannot be made.
  static QString WriteSettings(const QTemporaryDir &dir, const boardsim::TBoardSim &sim, int vEnd) {
    const QString ini = dir.filePath(QStringLiteral("TorvexProfiler910.ini"));
    QFile file(ini);
    if (!file.open(QIODevice::WriteOnly)) return QString();
    file.write(QStringLiteral("[Settings]\nCOMPort=0\n[Parameters]\nMotor=%1\nVStart=%2\n"
                              "VEnd=%3\nMicrosteps=4\n[Ports]\nCOM1=%4\n")
                   .arg(Motor)
                   .arg(VStart)
                   .arg(vEnd)
                   .arg(QString::fromStdString(sim.DevicePath()))
                   .toUtf8());
    return ini;
  }

  // A home of the test's own, offscreen, the driver plugin doing `action`
  // and reporting to driver.out in dir.
  static QProcessEnvironment DriverEnvironment(const QTemporaryDir &dir, const QString &action) {
    const QString home = dir.filePath(QStringLiteral("home"));
    QDir().mkpath(home);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(TORVEX_DRIVER_PLUGIN_PATH));
    env.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("torvex-signals-driver"));
    env.insert(QStringLiteral("TORVEX_DRIVER_OUT"), dir.filePath(QStringLiteral("driver.out")));
    env.insert(QStringLiteral("TORVEX_DRIVER_ACTION"), action);
    return env;
  }

  // The driver's first line that starts with prefix; empty when none.
  static QString DriverLine(const QString &outFile, const QString &prefix) {
    QFile out(outFile);
    if (!out.open(QIODevice::ReadOnly)) return QString();
    for (const QByteArray &line : out.readAll().split('\n'))
      if (QString::fromUtf8(line).startsWith(prefix)) return QString::fromUtf8(line);
    return QString();
  }

  static bool DriverSaid(const QString &outFile, const QString &prefix) {
    return !DriverLine(outFile, prefix).isEmpty();
  }

 private slots:
  void signalEndsTheWindowAfterTheStopCommand_data() {
    QTest::addColumn<QString>("action");  // what the driver plugin does
    QTest::addColumn<int>("vEnd");
    QTest::addColumn<QString>("waitFor");  // the driver's line before the signals
    QTest::addColumn<QList<int>>("sent");
    QTest::addColumn<QString>("stateHome");     // XDG_STATE_HOME: "unset", "file", "folder"
    QTest::addColumn<int>("recoveredSamples");  // -1: any number from 1 on, 0: no file
    // clang-format off
    QTest::newRow("SIGTERM mid-run (logout)")
        << "run" << 400 << "Running" << QList<int>{SIGTERM} << "folder" << -1;
    QTest::newRow("SIGHUP mid-run, the close refusal box open")
        << "run-close" << 400 << "Box=" << QList<int>{SIGHUP} << "unset" << -1;
    QTest::newRow("SIGINT twice mid-run")
        << "run" << 400 << "Running" << QList<int>{SIGINT, SIGINT} << "folder" << -1;
    QTest::newRow("SIGTERM after a run nobody saved")
        << "run-to-end" << 12 << "Done" << QList<int>{SIGTERM} << "folder" << 3;
    QTest::newRow("SIGTERM after a run, no folder for the recovery")
        << "run-to-end" << 12 << "Done" << QList<int>{SIGTERM} << "file" << 0;
    QTest::newRow("SIGINT with nothing recorded")
        << "idle" << 400 << "Shown" << QList<int>{SIGINT} << "folder" << 0;
    // clang-format on
  }

  void signalEndsTheWindowAfterTheStopCommand() {
    QFETCH(QString, action);
    QFETCH(int, vEnd);
    QFETCH(QString, waitFor);
    QFETCH(QList<int>, sent);
    QFETCH(QString, stateHome);
    QFETCH(int, recoveredSamples);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    boardsim::TBoardSim sim;
    std::string simError;
    QVERIFY2(sim.Start(&simError), simError.c_str());

    const QString ini = WriteSettings(dir, sim, vEnd);
    QVERIFY(!ini.isEmpty());
    const QString home = dir.filePath(QStringLiteral("home"));
    QString stateFolder;
    const QString driverOut = dir.filePath(QStringLiteral("driver.out"));
    QProcessEnvironment env = DriverEnvironment(dir, action);
    if (stateHome == QLatin1String("unset")) {
      env.remove(QStringLiteral("XDG_STATE_HOME"));
      stateFolder = home + QStringLiteral("/.local/state/torvex-profiler");
    } else if (stateHome == QLatin1String("file")) {
      // A plain file where the folder should be: the recovery cannot be made.
      const QString file = dir.filePath(QStringLiteral("state-is-a-file"));
      QFile(file).open(QIODevice::WriteOnly);
      env.insert(QStringLiteral("XDG_STATE_HOME"), file);
      stateFolder = file + QStringLiteral("/torvex-profiler");
    } else {
      env.insert(QStringLiteral("XDG_STATE_HOME"), dir.filePath(QStringLiteral("state")));
      stateFolder = dir.filePath(QStringLiteral("state/torvex-profiler"));
    }

    TWindowProcess window;
    window.Process.setProcessEnvironment(env);
    window.Process.start(QStringLiteral(TORVEX_WINDOW), {QStringLiteral("--settings"), ini});
    QVERIFY2(window.Process.waitForStarted(30000), qPrintable(window.Process.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(DriverSaid(driverOut, waitFor), 60000);
    const bool midRun = action == QLatin1String("run") || action == QLatin1String("run-close");
    // A few samples into the sweep (the refusal box holds the run where it is).
    if (action == QLatin1String("run")) QTRY_VERIFY_WITH_TIMEOUT(VelocityWrites(sim) >= 3, 60000);

    const size_t requestsBefore = sim.Requests().size();
    for (const int number : sent) QCOMPARE(::kill(pid_t(window.Process.processId()), number), 0);
    QVERIFY(window.Process.waitForFinished(60000));
    QCOMPARE(window.Process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(window.Process.exitCode(), 128 + sent.first());
    const QByteArray err = window.Process.readAllStandardError();

    // The stop command went out after the signal and ended the run's requests.
    const auto requests = sim.Requests();
    if (midRun) {
      QVERIFY(requests.size() > requestsBefore);
      QCOMPARE(HexOf(requests.back().Bytes), HexOf(StopCommand(Motor)));
    } else if (action == QLatin1String("run-to-end")) {
      QCOMPARE(HexOf(requests.back().Bytes), HexOf(StopCommand(Motor)));
      QCOMPARE(requests.size(), requestsBefore);
    }

    // The settings are written as an allowed close writes them, [Ports] kept.
    QFile settings(ini);
    QVERIFY(settings.open(QIODevice::ReadOnly));
    const QByteArray written = settings.readAll();
    QVERIFY2(written.contains("PulseDiv=5"), written.constData());
    QVERIFY2(written.contains("[Ports]"), written.constData());

    const QStringList own = OwnLines(err);
    if (stateHome == QLatin1String("file")) {
      QCOMPARE(own.size(), 1);
      QVERIFY2(own[0].startsWith(FailureLine), qPrintable(own[0]));
      QVERIFY2(own[0].contains(stateFolder), qPrintable(own[0]));
      return;
    }
    if (recoveredSamples == 0) {
      QVERIFY2(own.isEmpty(), err.constData());
      QVERIFY(!QFileInfo::exists(stateFolder));
      return;
    }

    QCOMPARE(own.size(), 1);
    QVERIFY2(own[0].startsWith(RecoveryLine), qPrintable(own[0]));
    const QString path = own[0].mid(RecoveryLine.size());
    const QFileInfo recovered(path);
    QCOMPARE(recovered.absolutePath(), stateFolder);
    static const QRegularExpression Name(
        QStringLiteral(R"(^recovered-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d(-\d+)?\.txt$)"));
    QVERIFY2(Name.match(recovered.fileName()).hasMatch(), qPrintable(recovered.fileName()));
    QCOMPARE(QFileInfo(stateFolder).permissions() &
                 (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
             QFile::Permissions());

    // It loads back as the profile the run recorded: one sample per velocity
    // written, from VStart on, with the emulator's readings (but for the last
    // one of an aborted run, which may not have settled).
    TProfilingSession loaded;
    QVERIFY(loaded.LoadText(path));
    const int expected = recoveredSamples > 0 ? recoveredSamples : VelocityWrites(sim);
    QCOMPARE(loaded.Profile().Count(), expected);
    QCOMPARE(VelocityWrites(sim), expected);
    for (int i = 0; i < loaded.Profile().Count(); ++i) {
      const TProfileData &sample = loaded.Profile().At(i);
      QCOMPARE(sample.Velocity, VStart + i);
      if (midRun && i == loaded.Profile().Count() - 1) break;
      const std::array<double, 10> predicted = PredictedLoads(Motor, sample.Velocity);
      for (int k = 0; k < 10; ++k) QCOMPARE(sample.Loads[k], predicted[size_t(k)]);
      QVERIFY(qAbs(sample.StdDev - ReferenceStdDev(sample.Loads)) < 1e-12);
    }
  }

  // The icon, and a file given on the command line, come only once the
  // window has painted itself, so that they do not hold back the first
  // paint: they still come, the icon in all its sizes.
  void iconAndFileComeAfterTheFirstPaint_data() {
    QTest::addColumn<bool>("withFile");
    QTest::newRow("no file") << false;
    QTest::newRow("a file given") << true;
  }
  void iconAndFileComeAfterTheFirstPaint() {
    QFETCH(bool, withFile);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QStringList args{QStringLiteral("--settings"), dir.filePath(QStringLiteral("icon.ini"))};
    if (withFile) {
      const QString profile = dir.filePath(QStringLiteral("given.txt"));
      QFile file(profile);
      QVERIFY(file.open(QIODevice::WriteOnly));
      for (int v = 10; v < 13; ++v)
        file.write(QByteArray::number(v) +
                   ", 2, 3, 2, 2, 2, 2, 2, 2, 2, 2,  3.16227766016838E-0001\r\n");
      file.close();
      args << profile;
    }
    const QString driverOut = dir.filePath(QStringLiteral("driver.out"));
    TWindowProcess window;
    window.Process.setProcessEnvironment(DriverEnvironment(dir, QStringLiteral("icon")));
    window.Process.start(QStringLiteral(TORVEX_WINDOW), args);
    QVERIFY2(window.Process.waitForStarted(30000), qPrintable(window.Process.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(DriverSaid(driverOut, QStringLiteral("Icon=")), 60000);
    QCOMPARE(DriverLine(driverOut, QStringLiteral("Icon=")),
             QStringLiteral("Icon=16x16 24x24 32x32 48x48 64x64 128x128 256x256"));
    if (withFile) QTRY_VERIFY_WITH_TIMEOUT(DriverSaid(driverOut, QStringLiteral("Loaded")), 60000);
    QCOMPARE(::kill(pid_t(window.Process.processId()), SIGTERM), 0);
    QVERIFY(window.Process.waitForFinished(60000));
    QCOMPARE(window.Process.exitCode(), 128 + SIGTERM);
    if (!withFile) QVERIFY(!DriverSaid(driverOut, QStringLiteral("Loaded")));
  }

  // Ways out that leave the window no chance to stop the motor by itself:
  // the guard sends the stop. A lost display is Qt's exit() from inside the
  // run: the window stops the motor and keeps the profile on the way out.
  // After a run has ended, the guard has nothing to write.
  void deathStopsTheMotor_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("stops");  // stop commands the emulator sees in all
    QTest::newRow("SIGKILL mid-run") << "SIGKILL"
                                     << "run" << 1;
    QTest::newRow("SIGSEGV mid-run") << "SIGSEGV"
                                     << "run" << 1;
    QTest::newRow("display lost mid-run") << "display lost"
                                          << "run" << 1;
    QTest::newRow("SIGKILL after a run") << "SIGKILL"
                                         << "run-to-end" << 1;
  }
  void deathStopsTheMotor() {
    QFETCH(QString, how);
    QFETCH(QString, action);
    QFETCH(int, stops);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    boardsim::TBoardSim sim;
    std::string simError;
    QVERIFY2(sim.Start(&simError), simError.c_str());
    const QString ini = WriteSettings(dir, sim, action == QLatin1String("run") ? 400 : 12);
    QVERIFY(!ini.isEmpty());
    QProcessEnvironment env = DriverEnvironment(dir, action);
    env.insert(QStringLiteral("XDG_STATE_HOME"), dir.filePath(QStringLiteral("state")));
    const QString driverOut = dir.filePath(QStringLiteral("driver.out"));

    // The lost display is an X server of the test's own, killed under the
    // window.
    TWindowProcess display;
    if (how == QLatin1String("display lost")) {
      if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        QSKIP("Xvfb is not installed");
      int number = 90;
      while (QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(number))) ++number;
      display.Process.start(
          QStringLiteral("Xvfb"),
          {QStringLiteral(":%1").arg(number), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
      QVERIFY(display.Process.waitForStarted(30000));
      QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)),
                               30000);
      env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
      env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(number));
    }

    TWindowProcess window;
    window.Process.setProcessEnvironment(env);
    window.Process.setChildProcessModifier([] {
      const rlimit none{0, 0};
      ::setrlimit(RLIMIT_CORE, &none);
    });
    window.Process.start(QStringLiteral(TORVEX_WINDOW), {QStringLiteral("--settings"), ini});
    QVERIFY2(window.Process.waitForStarted(30000), qPrintable(window.Process.errorString()));
    if (action == QLatin1String("run")) {
      QTRY_VERIFY_WITH_TIMEOUT(DriverSaid(driverOut, QStringLiteral("Running")), 60000);
      QTRY_VERIFY_WITH_TIMEOUT(VelocityWrites(sim) >= 3, 60000);
    } else {
      QTRY_VERIFY_WITH_TIMEOUT(DriverSaid(driverOut, QStringLiteral("Done")), 60000);
    }
    const int stopsBefore = Stops(sim);
    QCOMPARE(stopsBefore, action == QLatin1String("run") ? 0 : 1);

    if (how == QLatin1String("display lost")) {
      display.Process.kill();
      QVERIFY(display.Process.waitForFinished(30000));
    } else {
      QCOMPARE(::kill(pid_t(window.Process.processId()),
                      how == QLatin1String("SIGKILL") ? SIGKILL : SIGSEGV),
               0);
    }
    QVERIFY(window.Process.waitForFinished(60000));
    if (how == QLatin1String("display lost")) {
      QCOMPARE(window.Process.exitStatus(), QProcess::NormalExit);
      QCOMPARE(window.Process.exitCode(), 1);
    } else {
      // Killed, or (under a sanitizer, whose handler reports the crash and
      // exits) ended with a failure; never a normal end.
      QVERIFY(window.Process.exitStatus() == QProcess::CrashExit || window.Process.exitCode() != 0);
    }
    QTRY_VERIFY_WITH_TIMEOUT(Stops(sim) == stops, 10000);
    QCOMPARE(HexOf(sim.Requests().back().Bytes), HexOf(StopCommand(Motor)));
    if (how != QLatin1String("display lost")) return;

    // The profile recorded so far is kept, as a signal would keep it.
    const QStringList own = OwnLines(window.Process.readAllStandardError());
    QCOMPARE(own.size(), 1);
    QVERIFY2(own[0].startsWith(RecoveryLine), qPrintable(own[0]));
    TProfilingSession loaded;
    QVERIFY(loaded.LoadText(own[0].mid(RecoveryLine.size())));
    QVERIFY(loaded.Profile().Count() >= 2);
    QCOMPARE(loaded.Profile().At(0).Velocity, VStart);
  }
};

QTEST_GUILESS_MAIN(TestWindowSignals)
#include "test_window_signals.moc"
