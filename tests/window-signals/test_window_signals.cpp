// The real torvex-profiler, ended by SIGINT, SIGTERM or SIGHUP as a logout or
// a closed terminal ends it: a run stops the motor first, the settings are
// written as on closing, and a profile nobody saved is kept in a recovery
// file. A plugin of the test clicks through the window from inside.
#include <signal.h>

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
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

  static bool DriverSaid(const QString &outFile, const QString &prefix) {
    QFile out(outFile);
    if (!out.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray &line : out.readAll().split('\n'))
      if (QString::fromUtf8(line).startsWith(prefix)) return true;
    return false;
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

    // No PulseDiv: the file gets one only when the window writes it.
    const QString ini = dir.filePath(QStringLiteral("TorvexProfiler910.ini"));
    {
      QFile file(ini);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(QStringLiteral("[Settings]\nCOMPort=0\n[Parameters]\nMotor=%1\nVStart=%2\n"
                                "VEnd=%3\nMicrosteps=4\n[Ports]\nCOM1=%4\n")
                     .arg(Motor)
                     .arg(VStart)
                     .arg(vEnd)
                     .arg(QString::fromStdString(sim.DevicePath()))
                     .toUtf8());
    }
    const QString home = dir.filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(home));
    QString stateFolder;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(TORVEX_DRIVER_PLUGIN_PATH));
    env.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("torvex-signals-driver"));
    const QString driverOut = dir.filePath(QStringLiteral("driver.out"));
    env.insert(QStringLiteral("TORVEX_DRIVER_OUT"), driverOut);
    env.insert(QStringLiteral("TORVEX_DRIVER_ACTION"), action);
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
};

QTEST_GUILESS_MAIN(TestWindowSignals)
#include "test_window_signals.moc"
