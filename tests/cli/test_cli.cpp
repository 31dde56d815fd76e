// torvex-profiler-cli as a script runs it, against the board emulator.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <functional>

#include "BoardSim.h"
#include "CliProcess.h"
#include "SimSupport.h"
#include "TestFiles.h"
#include "WindowControls.h"
#include "app/SpinEdit.h"
#include "app/TorvexProfilerMain.h"
#include "display/DisplayGeometry.h"
#include "display/ProfilePainter.h"
#include "files/ProfileTextFile.h"
#include "session/ProfilingSession.h"

using namespace torvex;

namespace {

using TBytes = std::vector<uint8_t>;

// Pixel column x of a plot's graph (rows 0..graphHeight-1) against a bar of
// that peak load and colour on black: the first wrong pixel, or "".
QString BarColumnMismatch(const QImage &image, int x, int graphHeight, double peak,
                          uint32_t colour) {
  const TRowSpan rows = VisibleBarRows(BarHeight(peak, graphHeight), graphHeight);
  const QRgb barColour = ColourFromValue(colour).rgb();
  for (int y = 0; y < graphHeight; ++y) {
    const QRgb expected = y >= rows.Top && y <= rows.Bottom ? barColour : qRgb(0, 0, 0);
    if (image.pixel(x, y) != expected)
      return QStringLiteral("column %1, row %2: %3").arg(x).arg(y).arg(image.pixel(x, y), 0, 16);
  }
  return QString();
}

// Green, yellow and red, with peaks 2, 3 and 7.
const std::vector<std::pair<int, std::array<double, 10>>> ThreeSamples = {
    {-1, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2}},
    {0, {2, 3, 2, 3, 2, 2, 2, 2, 2, 2}},
    {1, {3, 7, 4, 5, 3, 7, 6, 4, 5, 3}}};

}  // namespace

class TestCli : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;

  QString FilePath(const QString &name) const { return dir_.filePath(name); }

  // childSetup runs in the child before the program starts (async-signal-safe
  // calls only).
  QProcess *StartCli(QStringList args, const std::function<void()> &childSetup = {}) {
    auto *cli = new QProcess(this);
    if (childSetup) cli->setChildProcessModifier(childSetup);
    cli->start(QStringLiteral(TORVEX_CLI), WithEmptySettings(args, dir_.path()));
    return cli;
  }

  TCliResult Finish(QProcess *cli, int timeoutMs = 300000) { return FinishCli(cli, timeoutMs); }

  TCliResult Cli(const QStringList &args) { return Finish(StartCli(args)); }

  static QStringList RunArgs(const boardsim::TBoardSim &sim, int from, int to, const QString &out) {
    return CliRunArgs(SimDevice(sim), from, to, out,
                      {"--motor", "QD760", "--microsteps", "16", "--pulse-div", "5"});
  }

  static int Loaded(const QString &path) {
    TProfilingSession session;
    return session.LoadText(path) ? session.Profile().Count() : -1;
  }

  // The velocities of a profile file, in order.
  static QList<int> LoadedVelocities(const QString &path) {
    TProfilingSession session;
    QList<int> velocities;
    if (!session.LoadText(path)) return {-99999};
    for (int i = 0; i < session.Profile().Count(); ++i)
      velocities << session.Profile().At(i).Velocity;
    return velocities;
  }

  static QList<int> Sweep(int from, int to) {
    QList<int> velocities;
    for (int v = from; v <= to; ++v) velocities << v;
    return velocities;
  }

  void WriteProfile(const QString &path,
                    const std::vector<std::pair<int, std::array<double, 10>>> &samples) {
    TProfile profile;
    for (const auto &[v, loads] : samples) {
      double readings[10];
      std::copy(loads.begin(), loads.end(), readings);
      profile.Append(MakeRecordedSample(v, readings));
    }
    QString error;
    QVERIFY2(ExportProfileText(
                 path, profile, [] {}, &error),
             qPrintable(error));
  }

 private slots:
  void initTestCase() { QVERIFY(dir_.isValid()); }

  // One fixture drives both front-ends over the same velocities.
  void runWritesTheBytesOfTheWindowsTextExport() {
    const QString cliFile = FilePath(QStringLiteral("cli.txt"));
    {
      boardsim::TBoardSim sim;
      QVERIFY(StartSim(sim));
      const TCliResult r = Cli(RunArgs(sim, 30, 50, cliFile) << QStringLiteral("--quiet"));
      QCOMPARE(r.ExitCode, 0);
      QVERIFY2(r.Err.isEmpty(), r.Err.constData());
    }
    const QString windowFile = FilePath(QStringLiteral("window.txt"));
    {
      boardsim::TBoardSim sim;
      QVERIFY(StartSim(sim));
      TFormTorvexProfiler form(FilePath(QStringLiteral("window.ini")));
      {
        TPortMap ports = form.Session().PortMap();
        ports.Devices[0] = SimDevice(sim);
        form.Session().SetPortMap(ports);
      }
      Control<QComboBox>(&form, "CbCOM")->setCurrentIndex(0);
      Control<QPushButton>(&form, "BtnOpen")->click();
      QTRY_VERIFY_WITH_TIMEOUT(form.Session().BoardFound(), 5000);
      Control<TSpinEdit>(&form, "EditVStart")->SetValue(30);
      Control<TSpinEdit>(&form, "EditVEnd")->SetValue(50);
      Control<TSpinEdit>(&form, "EditPulsediv")->SetValue(5);
      Control<QComboBox>(&form, "CbMotor")->setCurrentIndex(1);
      Control<QComboBox>(&form, "CbMicrosteps")->setCurrentIndex(4);
      Control<QPushButton>(&form, "BtnStart")->click();
      QCOMPARE(form.Session().Profile().Count(), 21);
      QString error;
      QVERIFY2(form.Session().ExportText(windowFile, &error), qPrintable(error));
      form.Session().SetProfileSaved(true);
      Control<QPushButton>(&form, "BtnClose")->click();
    }
    const QByteArray cliBytes = ReadAll(cliFile);
    QCOMPARE(cliBytes, ReadAll(windowFile));
    QCOMPARE(cliBytes.count("\r\n"), 21);
    // No temporary file left beside it.
    QCOMPARE(QDir(dir_.path())
                 .entryList({QStringLiteral(".cli.txt*")}, QDir::Hidden | QDir::Files)
                 .size(),
             0);
  }

  void standardOutputTakesTheSameBytes() {
    boardsim::TBoardSim sim;
    QVERIFY(StartSim(sim));
    const TCliResult r =
        Cli(RunArgs(sim, 30, 33, QStringLiteral("-")) << QStringLiteral("--quiet"));
    QCOMPARE(r.ExitCode, 0);
    QCOMPARE(r.Out.count("\r\n"), 4);
    QVERIFY(r.Out.startsWith("30"));
  }

  void interruptAbortsStopsTheMotorAndKeepsTheSamples_data() {
    QTest::addColumn<QList<int>>("sent");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("hangUpIgnored");        // as under nohup
    QTest::addColumn<bool>("stderrWithoutReader");  // a pipe whose reader has gone
    // clang-format off
    QTest::newRow("SIGINT (Ctrl+C)") << QList<int>{SIGINT} << 130 << false << false;
    QTest::newRow("SIGTERM") << QList<int>{SIGTERM} << 143 << false << false;
    QTest::newRow("SIGHUP (terminal closed)") << QList<int>{SIGHUP} << 129 << false << false;
    QTest::newRow("SIGHUP, SIGINT at once") << QList<int>{SIGHUP, SIGINT} << 129 << false << false;
    QTest::newRow("SIGHUP, progress to a closed pipe")
        << QList<int>{SIGHUP} << 129 << false << true;
    QTest::newRow("SIGHUP ignored by nohup, then SIGTERM")
        << QList<int>{SIGHUP, SIGTERM} << 143 << true << false;
    // clang-format on
  }
  void interruptAbortsStopsTheMotorAndKeepsTheSamples() {
    QFETCH(QList<int>, sent);
    QFETCH(int, exitCode);
    QFETCH(bool, hangUpIgnored);
    QFETCH(bool, stderrWithoutReader);
    const QString file = FilePath(QStringLiteral("interrupted.txt"));
    QFile::remove(file);
    boardsim::TBoardSim sim;
    QVERIFY(StartSim(sim));
    std::function<void()> childSetup;
    if (hangUpIgnored) childSetup = [] { ::signal(SIGHUP, SIG_IGN); };
    if (stderrWithoutReader)
      childSetup = [] {
        int ends[2];
        if (::pipe(ends) != 0) return;
        ::dup2(ends[1], 2);
        ::close(ends[0]);
        ::close(ends[1]);
      };
    QProcess *cli = StartCli(RunArgs(sim, 0, 300, file), childSetup);
    // A few samples into the sweep: programming, then about 12 requests each.
    // Each sample has written a progress line.
    QVERIFY(sim.WaitForRequests(60, 60000));
    const size_t requestsBefore = sim.Requests().size();
    for (const int number : sent) ::kill(pid_t(cli->processId()), number);
    const TCliResult r = Finish(cli);
    QCOMPARE(r.ExitCode, exitCode);
    const auto requests = sim.Requests();
    QVERIFY(requests.size() > requestsBefore);
    const TBytes stop{0x23, 0x2A, 0, 0, 0};
    QCOMPARE(requests.back().Bytes, stop);
    const int samples = Loaded(file);
    QVERIFY2(samples >= 1 && samples < 301, qPrintable(QString::number(samples)));
    // The last line says what was kept, not the progress of the last sample.
    if (!stderrWithoutReader)
      QVERIFY2(r.Err.trimmed().split('\n').last() ==
                   QStringLiteral("torvex-profiler-cli: %1 of 301 samples written to %2")
                       .arg(samples)
                       .arg(file)
                       .toLocal8Bit(),
               r.Err.constData());
  }

  // How a run that the board ends says so: what happened, then, as the
  // last line, what was written where.
  void boardEndsTheRun_data() {
    QTest::addColumn<QString>("board");
    QTest::addColumn<QString>("said");
    QTest::addColumn<QString>("lastLine");  // %1: the output file
    // clang-format off
    QTest::newRow("lost mid-sweep") << "silent mid-sweep" << "was lost after"
        << "of 301 samples written to %1";
    QTest::newRow("never answered") << "silent" << "does not respond"
        << "no sample recorded; nothing written to %1";
    QTest::newRow("port hung up") << "hang up mid-sweep" << "failed after"
        << "of 301 samples written to %1";
    // clang-format on
  }
  void boardEndsTheRun() {
    QFETCH(QString, board);
    QFETCH(QString, said);
    QFETCH(QString, lastLine);
    const QString file = FilePath(QStringLiteral("ended.txt"));
    QFile::remove(file);
    boardsim::TBoardSim sim;
    QVERIFY(StartSim(sim));
    if (board == "silent") sim.SetSilent(true);
    QProcess *cli = StartCli(RunArgs(sim, 0, 300, file));
    if (board == "silent mid-sweep") {
      QVERIFY(sim.WaitForRequests(60, 60000));
      sim.SetSilent(true);
    } else if (board == "hang up mid-sweep") {
      QVERIFY(sim.WaitForRequests(60, 60000));
      sim.HangUp();
    }
    const TCliResult r = Finish(cli);
    QCOMPARE(r.ExitCode, 3);
    const QList<QByteArray> lines = r.Err.trimmed().split('\n');
    QVERIFY2(r.Err.contains(said.toLocal8Bit()), r.Err.constData());
    QVERIFY2(lines.last().endsWith(lastLine.arg(file).toLocal8Bit()), r.Err.constData());
    if (board == "silent") {
      QVERIFY(!QFile::exists(file));
    } else {
      const int samples = Loaded(file);
      QVERIFY(samples >= 1);
      QVERIFY2(lines.last().contains(QByteArray::number(samples) + " of 301"), r.Err.constData());
    }
  }

  void detect_data() {
    QTest::addColumn<bool>("silent");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("said");
    QTest::newRow("board answers") << false << 0 << QByteArray("QM910 evaluation board found.\n");
    QTest::newRow("board silent") << true << 3 << QByteArray("does not respond");
    QTest::newRow("another board")
        << false << 3 << QByteArray("answered 'DI910 V3.0', expected 'DI910 V3.1' or later");
  }

  void detect() {
    QFETCH(bool, silent);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, said);
    boardsim::TBoardSim sim;
    QVERIFY(StartSim(sim));
    sim.SetSilent(silent);
    const bool another = QByteArray(QTest::currentDataTag()) == "another board";
    sim.SetWrongIdentification(another);
    QElapsedTimer clock;
    clock.start();
    const TCliResult r = Cli({QStringLiteral("detect"), QStringLiteral("--port"), SimDevice(sim)});
    QCOMPARE(r.ExitCode, exitCode);
    QVERIFY2((exitCode != 0 ? r.Err : r.Out).contains(said), r.Out + r.Err);
    // Another board is named at its first answer, not after the time-outs.
    if (another) QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));
  }

  void portThatCannotBeOpenedEndsWithTwo() {
    const QString device = FilePath(QStringLiteral("no-such-tty"));
    const TCliResult r =
        Cli({QStringLiteral("run"), QStringLiteral("--port"), device, QStringLiteral("--from"),
             QStringLiteral("1"), QStringLiteral("--to"), QStringLiteral("2"),
             QStringLiteral("--output"), FilePath(QStringLiteral("never.txt"))});
    QCOMPARE(r.ExitCode, 2);
    QVERIFY2(r.Err.contains(device.toLocal8Bit()), r.Err.constData());
    QVERIFY(!QFile::exists(FilePath(QStringLiteral("never.txt"))));
  }

  // Two runs on one board, one through a symbolic link to the device and one
  // through the device (by its path, or by a COM name that [Ports] maps to
  // the link): the second is refused and told who holds the port, the first
  // records exactly its own sweep.
  void secondRunOnTheSameDeviceIsRefused_data() {
    QTest::addColumn<bool>("linkFirst");
    QTest::newRow("link, then the device path") << true;
    QTest::newRow("device path, then COM3 mapped to the link") << false;
  }

  void secondRunOnTheSameDeviceIsRefused() {
    QFETCH(bool, linkFirst);
    boardsim::TBoardSim sim;
    QVERIFY(StartSim(sim));
    const QString link = FilePath(QStringLiteral("board-link"));
    QFile::remove(link);
    QVERIFY(QFile::link(SimDevice(sim), link));
    const QString ini = FilePath(QStringLiteral("mapped.ini"));
    QFile settings(ini);
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write(QStringLiteral("[Ports]\nCOM3=%1\n").arg(link).toUtf8());
    settings.close();

    const QString firstFile = FilePath(QStringLiteral("first.txt"));
    QStringList firstArgs = RunArgs(sim, 30, 45, firstFile) << QStringLiteral("--quiet");
    firstArgs[2] = linkFirst ? link : SimDevice(sim);
    QProcess *first = StartCli(firstArgs);
    // Under way: programmed and sweeping.
    QVERIFY(sim.WaitForRequests(6, 60000));
    const QString secondFile = FilePath(QStringLiteral("second.txt"));
    QStringList secondArgs = RunArgs(sim, 30, 45, secondFile);
    secondArgs[2] = linkFirst ? SimDevice(sim) : QStringLiteral("COM3");
    if (!linkFirst) secondArgs << QStringLiteral("--settings") << ini;
    const TCliResult refused = Cli(secondArgs);
    const qint64 holder = first->processId();
    const TCliResult r = Finish(first);

    QCOMPARE(refused.ExitCode, 2);
    // The refusal names the first run's lock file, which is named after the node.
    const QString busy =
        QStringLiteral("%1 is busy: torvex-profiler-cli (PID %2) holds it (lock file ")
            .arg(linkFirst ? SimDevice(sim) : link)
            .arg(holder);
    const QString lockEnd =
        QStringLiteral("/LCK..") + SimDevice(sim).mid(5).replace(u'/', u'_') + QStringLiteral(").");
    const QString err = QString::fromLocal8Bit(refused.Err);
    const qsizetype at = err.indexOf(busy);
    QVERIFY2(at >= 0 && err.mid(at).section(u'\n', 0, 0).endsWith(lockEnd),
             refused.Err.constData());
    QVERIFY(!QFile::exists(secondFile));
    QCOMPARE(r.ExitCode, 0);
    QCOMPARE(LoadedVelocities(firstFile), Sweep(30, 45));
    // The board was programmed once and swept once, then stopped.
    QList<int> targets;
    int programmings = 0;
    for (const auto &request : sim.Requests()) {
      if (request.Bytes.size() != 5) continue;
      if (request.Bytes[1] == 0x34) ++programmings;
      if (request.Bytes[1] == 0x2A) targets << (request.Bytes[3] << 8 | request.Bytes[4]);
    }
    QCOMPARE(programmings, 1);
    QCOMPARE(targets, Sweep(30, 45) << 0);
  }

  // A board whose identification outlasts the probe's time-out: detect gives
  // up while the end of it is still on its way, and a run started right after
  // must not take those bytes for the start of its replies.
  void lateEndOfAnEarlierProbeDoesNotShiftTheRun() {
    boardsim::TBoardSim sim;
    QVERIFY(StartSim(sim));
    sim.SetChunking(2, 650);  // an identification takes 2.6 s, a reply 0.65 s
    sim.SetFixedLoad(1, 3);
    const TCliResult detect =
        Cli({QStringLiteral("detect"), QStringLiteral("--port"), SimDevice(sim)});
    QCOMPARE(detect.ExitCode, 3);
    const QString file = FilePath(QStringLiteral("late-chunks.txt"));
    // Shifted replies never show the target velocity: the run would hang.
    const TCliResult r =
        Finish(StartCli(RunArgs(sim, 0, 1, file) << QStringLiteral("--quiet")), 120000);
    QCOMPARE(r.ExitCode, 0);
    // Detect's probe, then the run's own (which this board also answers too
    // slowly), then the run's datagrams.
    std::vector<boardsim::TRequest> requests = sim.Requests();
    QVERIFY(requests.size() >= 5);
    QCOMPARE(requests[0].Bytes, TBytes{0xFF});
    QCOMPARE(requests[1].Bytes, TBytes{0xFF});
    requests.erase(requests.begin(), requests.begin() + 1);
    QCOMPARE(requests[1].Bytes, (TBytes{0x23, 0x34, 0x00, 0x03, 0x03}));
    QCOMPARE(requests[2].Bytes, (TBytes{0x23, 0x39, 0x00, 0x00, 0x00}));
    // Pulse divider 5 over the low nibble of register 12 (0x5A04), 16 microsteps.
    QCOMPARE(requests[3].Bytes, (TBytes{0x23, 0x38, 0x00, 0x5A, 0x04}));
    TProfilingSession session;
    QVERIFY(session.LoadText(file));
    QCOMPARE(session.Profile().Count(), 2);
    for (int i = 0; i < 2; ++i) {
      QCOMPARE(session.Profile().At(i).Velocity, i);
      for (double load : session.Profile().At(i).Loads) QCOMPARE(load, 3.0);
    }
  }

  void failOn_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("cls");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("resonance band, red") << 40 << 43 << QStringLiteral("red") << 4;
    QTest::newRow("mild band, red") << 32 << 35 << QStringLiteral("red") << 0;
    QTest::newRow("mild band, yellow") << 32 << 35 << QStringLiteral("yellow") << 4;
  }

  void failOn() {
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, cls);
    QFETCH(int, exitCode);
    boardsim::TBoardSim sim;
    QVERIFY(StartSim(sim));
    const QString file = FilePath(QStringLiteral("fail-on.txt"));
    const TCliResult r = Cli(RunArgs(sim, from, to, file)
                             << QStringLiteral("--quiet") << QStringLiteral("--fail-on") << cls);
    QCOMPARE(r.ExitCode, exitCode);
    QCOMPARE(Loaded(file), to - from + 1);
    // The line names the samples of the file written that reach the class.
    TProfilingSession session;
    QVERIFY(session.LoadText(file));
    const TClassReach reach =
        ClassReach(session.Profile(),
                   cls == QStringLiteral("red") ? TVibrationClass::Red : TVibrationClass::Yellow);
    QCOMPARE(reach.Count() > 0, exitCode == 4);
    // Then, last, what was written where.
    const QString written = QStringLiteral("torvex-profiler-cli: %1 samples written to %2\n")
                                .arg(to - from + 1)
                                .arg(file);
    QCOMPARE(QString::fromLocal8Bit(r.Err),
             exitCode == 4 ? FailOnLine(cls, reach) + written : QString());
  }

  // What --fail-on says: how many samples reach the class and the first five.
  static QString FailOnLine(const QString &cls, const TClassReach &reach) {
    QStringList velocities;
    for (const int32_t v : reach.FirstVelocities()) velocities << QString::number(v);
    return QStringLiteral("torvex-profiler-cli: --fail-on %1: %2 %3 %1, %4 %5 %6\n")
        .arg(cls)
        .arg(reach.Count())
        .arg(reach.Count() == 1 ? "sample reaches" : "samples reach")
        .arg(reach.Count() > 5 ? "the first at" : "at")
        .arg(reach.Count() == 1 ? "velocity" : "velocities")
        .arg(velocities.join(QStringLiteral(", ")));
  }

  void argumentErrors_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("named");
    const QStringList base{QStringLiteral("run"), QStringLiteral("--port"),
                           QStringLiteral("/dev/null"), QStringLiteral("--output"),
                           QStringLiteral("x.txt")};
    // clang-format off
    QTest::newRow("equal velocities")       << (base + QStringList{"--from", "5", "--to", "5"}) << "--from";
    QTest::newRow("velocity out of range")  << (base + QStringList{"--from", "2048", "--to", "5"}) << "--from";
    QTest::newRow("velocity not a number")  << (base + QStringList{"--from", "1", "--to", "x"}) << "--to";
    QTest::newRow("pulse div out of range") << (base + QStringList{"--from", "1", "--to", "2", "--pulse-div", "16"}) << "--pulse-div";
    QTest::newRow("unknown motor")          << (base + QStringList{"--from", "1", "--to", "2", "--motor", "QD700"}) << "--motor";
    QTest::newRow("microsteps not a power of two")
                                            << (base + QStringList{"--from", "1", "--to", "2", "--microsteps", "3"}) << "--microsteps";
    QTest::newRow("fail-on class")          << (base + QStringList{"--from", "1", "--to", "2", "--fail-on", "green"}) << "--fail-on";
    QTest::newRow("no output")              << QStringList{"run", "--port", "/dev/null", "--from", "1", "--to", "2"} << "--output";
    QTest::newRow("output folder missing")  << QStringList{"run", "--port", "/dev/null", "--from", "1", "--to", "2",
                                                           "--output", "/nonexistent-folder/x.txt"} << "--output";
    QTest::newRow("port name")              << QStringList{"detect", "--port", "COM10"} << "--port";
    QTest::newRow("unknown option")         << QStringList{"run", "--velocity", "3"} << "velocity";
    QTest::newRow("unknown command")        << QStringList{"sweep"} << "sweep";
    QTest::newRow("summary without a file") << QStringList{"summary"} << "summary";
    QTest::newRow("summary fail-on class")  << QStringList{"summary", "x.txt", "--fail-on", "green"} << "--fail-on";
    QTest::newRow("summary allow-partial alone") << QStringList{"summary", "x.txt", "--allow-partial"} << "--allow-partial";
    QTest::newRow("bar width 0")            << QStringList{"plot", "x.txt", "-o", "x.png", "--bar-width", "0"} << "--bar-width";
    QTest::newRow("bar width above 32")     << QStringList{"plot", "x.txt", "-o", "x.png", "--bar-width", "33"} << "--bar-width";
    QTest::newRow("bar width not a number") << QStringList{"plot", "x.txt", "-o", "x.png", "--bar-width", "wide"} << "--bar-width";
    QTest::newRow("width 0")                << QStringList{"plot", "x.txt", "-o", "x.png", "--width", "0"} << "--width";
    QTest::newRow("width above 65536")      << QStringList{"plot", "x.txt", "-o", "x.png", "--width", "65537"} << "--width";
    QTest::newRow("width not a number")     << QStringList{"plot", "x.txt", "-o", "x.png", "--width", "8k"} << "--width";
    // clang-format on
  }

  void argumentErrors() {
    QFETCH(QStringList, args);
    QFETCH(QString, named);
    const TCliResult r = Cli(args);
    QCOMPARE(r.ExitCode, 1);
    QVERIFY2(r.Err.contains(named.toLocal8Bit()), r.Err.constData());
  }

  void summaryAsTableAndJson() {
    const QString file = FilePath(QStringLiteral("summary.txt"));
    WriteProfile(file, {{10, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2}},
                        {11, {2, 3, 2, 3, 2, 2, 2, 2, 2, 2}},
                        {12, {3, 7, 4, 5, 3, 7, 6, 4, 5, 3}},
                        {13, {3, 3, 3, 3, 3, 3, 3, 3, 3, 3}}});
    const TCliResult table = Cli({QStringLiteral("summary"), file});
    QCOMPARE(table.ExitCode, 0);
    const QStringList lines = QString::fromUtf8(table.Out).split(u'\n', Qt::SkipEmptyParts);
    const QStringList expected{QStringLiteral("samples          4"),
                               QStringLiteral("velocity range   10 .. 13"),
                               QStringLiteral("peak load        7 at velocity 12"),
                               QStringLiteral("green            2"),
                               QStringLiteral("yellow           1"),
                               QStringLiteral("red              1")};
    QCOMPARE(lines.mid(0, 6), expected);
    QVERIFY(lines.value(6).startsWith(QStringLiteral("worst velocities 12 (red")));

    const TCliResult json = Cli({QStringLiteral("summary"), file, QStringLiteral("--json")});
    QCOMPARE(json.ExitCode, 0);
    QJsonParseError error;
    const QJsonObject o = QJsonDocument::fromJson(json.Out, &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(o[QStringLiteral("samples")].toInt(), 4);
    QCOMPARE(o[QStringLiteral("velocity_min")].toInt(), 10);
    QCOMPARE(o[QStringLiteral("velocity_max")].toInt(), 13);
    QCOMPARE(o[QStringLiteral("peak_load")].toDouble(), 7.0);
    QCOMPARE(o[QStringLiteral("peak_velocity")].toInt(), 12);
    QCOMPARE(o[QStringLiteral("green")].toInt(), 2);
    QCOMPARE(o[QStringLiteral("yellow")].toInt(), 1);
    QCOMPARE(o[QStringLiteral("red")].toInt(), 1);
    const QJsonArray worst = o[QStringLiteral("worst")].toArray();
    QCOMPARE(worst.size(), 4);
    QCOMPARE(worst[0].toObject()[QStringLiteral("velocity")].toInt(), 12);
    QCOMPARE(worst[0].toObject()[QStringLiteral("class")].toString(), QStringLiteral("red"));
  }

  // The five largest deviations, the earlier line first among equals.
  void summaryListsTheWorstFive() {
    const QString file = FilePath(QStringLiteral("worst.txt"));
    QByteArray lines;
    const double deviations[] = {0.1, 0.6, 0.3, 0.6, 0.9, 0.3, 0.6, 0.2};
    for (int i = 0; i < 8; ++i)
      lines += QByteArray::number(100 + i) + ",1,1,1,1,1,1,1,1,1,1," +
               QByteArray::number(deviations[i]) + "\r\n";
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(lines);
    f.close();
    const TCliResult r = Cli({QStringLiteral("summary"), file, QStringLiteral("--json")});
    QCOMPARE(r.ExitCode, 0);
    QList<int> velocities;
    for (const QJsonValue &w : QJsonDocument::fromJson(r.Out)[QStringLiteral("worst")].toArray())
      velocities << w[QStringLiteral("velocity")].toInt();
    QCOMPARE(velocities, (QList<int>{104, 101, 103, 106, 102}));
  }

  // A file that does not load ends summary and plot with status 1 and the
  // window's message, also when its failure comes after many good lines or
  // in a line too long to read.
  void filesThatFailToLoad_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("content");
    const QByteArray good = "1,2,2,2,2,2,2,2,2,2,2,0\r\n";
    const QByteArray broken = good.repeated(3000) + "2,2,2,2,2,2,2,2,2,2,2\r\n" + good;
    const QByteArray tooLong = good + "3,2,2,2,2,2,2,2,2,2,2,0." + QByteArray(5000, '1') + "\r\n";
    for (const QString command : {QStringLiteral("summary"), QStringLiteral("plot")}) {
      QTest::addRow("%s, eleven fields in line 3001", qPrintable(command)) << command << broken;
      QTest::addRow("%s, a line too long", qPrintable(command)) << command << tooLong;
    }
  }
  void filesThatFailToLoad() {
    QFETCH(QString, command);
    QFETCH(QByteArray, content);
    const QString file = FilePath(QStringLiteral("broken.txt"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
    f.close();
    const QString png = FilePath(QStringLiteral("broken.png"));
    QStringList args{command, file};
    if (command == QStringLiteral("plot")) args << QStringLiteral("-o") << png;
    const TCliResult r = Cli(args);
    QCOMPARE(r.ExitCode, 1);
    QVERIFY2(r.Err.contains("An error has occurred while trying to load the file!"),
             r.Err.constData());
    QVERIFY(r.Out.isEmpty());
    QVERIFY(!QFile::exists(png));
  }

  void plotDrawsEveryBarAsTheWindowsGraph() {
    const QString file = FilePath(QStringLiteral("plot.txt"));
    WriteProfile(file, ThreeSamples);
    const QString png = FilePath(QStringLiteral("plot.png"));
    const TCliResult r = Cli({QStringLiteral("plot"), file, QStringLiteral("-o"), png});
    QCOMPARE(r.ExitCode, 0);
    const QImage image = QImage(png).convertToFormat(QImage::Format_RGB32);
    const int scaleWidth = 30, graphHeight = 271;
    QCOMPARE(image.size(), QSize(scaleWidth + 3, graphHeight + 30));
    const struct {
      double peak;
      uint32_t colour;
    } bars[] = {{2, ColourGreen}, {3, ColourYellow}, {7, ColourRed}};
    for (int i = 0; i < 3; ++i) {
      const QString wrong =
          BarColumnMismatch(image, scaleWidth + i, graphHeight, bars[i].peak, bars[i].colour);
      QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }
    // The load scale's lime labels are there.
    bool lime = false;
    for (int y = 0; y < graphHeight && !lime; ++y)
      for (int x = 0; x < scaleWidth && !lime; ++x) lime = image.pixel(x, y) == qRgb(0, 255, 0);
    QVERIFY(lime);
  }

  // Wider bars for short profiles: each bar fills its columns, and the
  // velocity ticks move with the bars (every 50 samples) instead of staying
  // 50 pixels apart.
  void plotWithWiderBars() {
    const QString file = FilePath(QStringLiteral("wide.txt"));
    std::vector<std::pair<int, std::array<double, 10>>> samples;
    for (int v = 0; v < 52; ++v) samples.push_back({v, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2}});
    samples[1].second = {3, 7, 4, 5, 3, 7, 6, 4, 5, 3};  // red, peak 7
    WriteProfile(file, samples);
    const QString png = FilePath(QStringLiteral("wide.png"));
    const TCliResult r = Cli({QStringLiteral("plot"), file, QStringLiteral("-o"), png,
                              QStringLiteral("--bar-width"), QStringLiteral("4")});
    QCOMPARE(r.ExitCode, 0);
    const QImage image = QImage(png).convertToFormat(QImage::Format_RGB32);
    const int scaleWidth = 30, graphHeight = 271, barWidth = 4;
    QCOMPARE(image.size(), QSize(scaleWidth + 52 * barWidth, graphHeight + 30));
    for (int x = scaleWidth; x < image.width(); ++x) {
      const bool isRed = (x - scaleWidth) / barWidth == 1;
      const QString wrong =
          BarColumnMismatch(image, x, graphHeight, isRed ? 7 : 2, isRed ? ColourRed : ColourGreen);
      QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }
    const QRgb lime = qRgb(0, 255, 0);
    const int tickRow = graphHeight + 2;
    QCOMPARE(image.pixel(scaleWidth, tickRow), lime);
    QCOMPARE(image.pixel(scaleWidth + 50 * barWidth, tickRow), lime);
    QCOMPARE(image.pixel(scaleWidth + 50, tickRow), qRgb(0, 0, 0));
    QCOMPARE(image.pixel(scaleWidth + 50 * barWidth + 1, tickRow), qRgb(0, 0, 0));
  }

  // A profile wider than the limit shares the pixel columns: sample i falls
  // into column i x width / count, and each column shows the highest peak of
  // its samples in the colour of their worst class. The higher a sample's
  // peak, the better its class, so the highest bar and the worst colour of a
  // shared column always come from different samples. Up to the limit, one
  // bar per sample as before.
  void plotSharesColumnsPastTheLimit_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("graphWidth");
    QTest::addColumn<int>("barWidth");  // 0: columns shared
    QTest::newRow("as many samples as columns") << 5 << QStringList{"--width", "5"} << 5 << 1;
    QTest::newRow("wider bars narrowed to the limit")
        << 5 << QStringList{"--bar-width", "4", "--width", "13"} << 10 << 2;
    QTest::newRow("three samples a column") << 12 << QStringList{"--width", "4"} << 4 << 0;
    QTest::newRow("columns of three and two samples")
        << 10 << QStringList{"--width", "4"} << 4 << 0;
    QTest::newRow("one sample over the default limit") << 8193 << QStringList{} << 8192 << 0;
  }
  void plotSharesColumnsPastTheLimit() {
    QFETCH(int, count);
    QFETCH(QStringList, options);
    QFETCH(int, graphWidth);
    QFETCH(int, barWidth);
    const double deviations[] = {0.1, 0.4, 0.6};  // green, yellow, red
    const uint32_t colours[] = {ColourGreen, ColourYellow, ColourRed};
    QByteArray lines;
    std::vector<int> peaks, classes;
    for (int i = 0; i < count; ++i) {
      peaks.push_back((i * 5 + 3) % 8);
      // Green from 4 up, yellow below, red for a peak of 0 that draws no bar.
      classes.push_back(peaks.back() == 0 ? 2 : peaks.back() < 4 ? 1 : 0);
      lines += QByteArray::number(i);
      for (int k = 0; k < 10; ++k) lines += ", " + QByteArray::number(peaks.back());
      lines += ", " + QByteArray::number(deviations[classes.back()]) + "\r\n";
    }
    const QString file = FilePath(QStringLiteral("shared.txt"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(lines);
    f.close();
    const QString png = FilePath(QStringLiteral("shared.png"));
    const TCliResult r =
        Cli(QStringList{QStringLiteral("plot"), file, QStringLiteral("-o"), png} + options);
    QCOMPARE(r.ExitCode, 0);
    const QImage image = QImage(png).convertToFormat(QImage::Format_RGB32);
    const int scaleWidth = 30, graphHeight = 271;
    QCOMPARE(image.size(), QSize(scaleWidth + graphWidth, graphHeight + 30));
    // What each column must show.
    std::vector<int> peak(size_t(graphWidth), -1), worst(size_t(graphWidth), 0);
    for (int i = 0; i < count; ++i) {
      const qint64 first = barWidth > 0 ? qint64(i) * barWidth : qint64(i) * graphWidth / count;
      const qint64 last = barWidth > 0 ? first + barWidth - 1 : first;
      for (qint64 x = first; x <= last; ++x) {
        peak[size_t(x)] = std::max(peak[size_t(x)], peaks[size_t(i)]);
        worst[size_t(x)] = std::max(worst[size_t(x)], classes[size_t(i)]);
      }
    }
    for (int x = 0; x < graphWidth; ++x) {
      QVERIFY2(peak[size_t(x)] >= 0, "a column without a sample");
      const QString wrong = BarColumnMismatch(image, scaleWidth + x, graphHeight, peak[size_t(x)],
                                              colours[worst[size_t(x)]]);
      QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }
  }

  void plotAsSvg() {
    const QString file = FilePath(QStringLiteral("plot-svg.txt"));
    WriteProfile(file, ThreeSamples);
    const QString svg = FilePath(QStringLiteral("plot.svg"));
    const TCliResult r = Cli({QStringLiteral("plot"), file, QStringLiteral("-o"), svg});
    QCOMPARE(r.ExitCode, 0);
    QFile f(svg);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&f);
    QVERIFY(xml.readNextStartElement());
    QCOMPARE(xml.name(), QStringLiteral("svg"));
    QCOMPARE(xml.attributes().value(QStringLiteral("viewBox")).toString(),
             QStringLiteral("0 0 33 301"));
    int elements = 1;
    while (!xml.atEnd())
      if (xml.readNext() == QXmlStreamReader::StartElement) ++elements;
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QVERIFY(elements > 3);
  }

  // The SVG's black background covers the whole picture, also with wide or
  // shared bars (it once covered only the width of one-pixel bars).
  void svgIsBlackToItsRightEdge_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("graphWidth");
    QTest::newRow("bars 4 pixels wide") << 52 << QStringList{"--bar-width", "4"} << 208;
    QTest::newRow("shared columns") << 40 << QStringList{"--width", "20"} << 20;
  }
  void svgIsBlackToItsRightEdge() {
    QFETCH(int, count);
    QFETCH(QStringList, options);
    QFETCH(int, graphWidth);
    const QString file = FilePath(QStringLiteral("svg-background.txt"));
    std::vector<std::pair<int, std::array<double, 10>>> samples;
    for (int v = 0; v < count; ++v) samples.push_back({v, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2}});
    WriteProfile(file, samples);
    const QString svg = FilePath(QStringLiteral("background.svg"));
    const TCliResult r =
        Cli(QStringList{QStringLiteral("plot"), file, QStringLiteral("-o"), svg} + options);
    QCOMPARE(r.ExitCode, 0);
    QSvgRenderer renderer(svg);
    QVERIFY(renderer.isValid());
    const QSize size(30 + graphWidth, 271 + 30);
    QCOMPARE(renderer.viewBox().size(), size);
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QPainter p(&image);
    renderer.render(&p);
    p.end();
    // Row 0 of the graph: no bar reaches it, so it is black throughout.
    for (int x = 30; x < size.width(); ++x)
      QVERIFY2(image.pixel(x, 0) == qRgb(0, 0, 0), qPrintable(QString::number(x)));
    // The background covers the scales as well, as the PNG's does: no pixel
    // keeps the blue underneath.
    for (int y = 0; y < size.height(); ++y)
      for (int x = 0; x < size.width(); ++x)
        QVERIFY2(image.pixel(x, y) != qRgb(0, 0, 255),
                 qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
  }

  // The map of the settings file wins; a mapped device that is not there is
  // named but absent.
  void portsShowsTheMappedDevices() {
    const QString present = FilePath(QStringLiteral("present-device"));
    QFile device(present);
    QVERIFY(device.open(QIODevice::WriteOnly));
    device.close();
    const QString ini = FilePath(QStringLiteral("ports.ini"));
    QFile settings(ini);
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write(
        QStringLiteral("[Ports]\nCOM2=%1\nCOM9=/nonexistent/ttyX\n").arg(present).toUtf8());
    settings.close();
    const TCliResult r = Cli({QStringLiteral("ports"), QStringLiteral("--settings"), ini});
    QCOMPARE(r.ExitCode, 0);
    const QStringList lines = QString::fromUtf8(r.Out).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 9);
    QCOMPARE(lines[1].simplified(), QStringLiteral("COM2 %1 present").arg(present));
    QCOMPARE(lines[8].simplified(), QStringLiteral("COM9 /nonexistent/ttyX absent"));
  }

  // Samples 100, 101, ... with these deviations, judged by summary --fail-on:
  // the same rule as run's, the summary first, then one line on standard error.
  void summaryFailOn_data() {
    QTest::addColumn<QList<double>>("deviations");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said");
    const QList<double> mixed{0.1, 0.55, 0.549, 0.9};
    // clang-format off
    QTest::newRow("red from 0.55 on") << mixed << QStringList{"--fail-on", "red"} << 4
        << "--fail-on red: 2 samples reach red, at velocities 101, 103";
    QTest::newRow("yellow is reached by red too") << mixed << QStringList{"--fail-on", "yellow"} << 4
        << "--fail-on yellow: 3 samples reach yellow, at velocities 101, 102, 103";
    QTest::newRow("as JSON") << mixed << QStringList{"--json", "--fail-on", "red"} << 4
        << "--fail-on red: 2 samples reach red, at velocities 101, 103";
    QTest::newRow("one sample") << QList<double>{0.1, 0.6} << QStringList{"--fail-on", "red"} << 4
        << "--fail-on red: 1 sample reaches red, at velocity 101";
    QTest::newRow("the first five of seven") << QList<double>(7, 0.7) << QStringList{"--fail-on", "red"} << 4
        << "--fail-on red: 7 samples reach red, the first at velocities 100, 101, 102, 103, 104";
    QTest::newRow("none reaches red") << QList<double>{0.1, 0.549} << QStringList{"--fail-on", "red"} << 0
        << "";
    // clang-format on
  }
  void summaryFailOn() {
    QFETCH(QList<double>, deviations);
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    QByteArray lines;
    for (int i = 0; i < deviations.size(); ++i)
      lines += QByteArray::number(100 + i) + ",1,1,1,1,1,1,1,1,1,1," +
               QByteArray::number(deviations[i]) + "\r\n";
    const QString file = FilePath(QStringLiteral("fail-on-summary.txt"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(lines);
    f.close();
    const TCliResult r = Cli(QStringList{QStringLiteral("summary"), file} + options);
    QCOMPARE(r.ExitCode, exitCode);
    QCOMPARE(QString::fromUtf8(r.Err),
             said.isEmpty() ? QString() : QStringLiteral("torvex-profiler-cli: %1\n").arg(said));
    // The summary itself is all there.
    if (options.contains(QStringLiteral("--json")))
      QCOMPARE(QJsonDocument::fromJson(r.Out)[QStringLiteral("samples")].toInt(),
               deviations.size());
    else
      QVERIFY2(r.Out.startsWith("samples          " + QByteArray::number(deviations.size())),
               r.Out.constData());
  }

  // An option a command does not take is refused before anything is read,
  // recorded or written: its name, then the command's usage line.
  void refusedOptions_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("option");
    // clang-format off
    QTest::newRow("ports --json")          << QStringList{"ports", "--json"} << "--json";
    QTest::newRow("detect --output")       << QStringList{"detect", "--port", "/dev/null", "--output", "x.txt"} << "--output";
    QTest::newRow("run --json")            << QStringList{"run", "--port", "/dev/null", "--from", "1", "--to", "2",
                                                          "--output", "@out.txt", "--json"} << "--json";
    QTest::newRow("run -o")                << QStringList{"run", "--port", "/dev/null", "--from", "1", "--to", "2",
                                                          "-o", "@out.txt"} << "-o";
    QTest::newRow("summary -o")            << QStringList{"summary", "@in.txt", "-o", "@out.png"} << "-o";
    QTest::newRow("summary --settings")    << QStringList{"summary", "@in.txt", "--settings", "@in.txt"} << "--settings";
    QTest::newRow("plot --from")           << QStringList{"plot", "@in.txt", "-o", "@out.png", "--from", "5"} << "--from";
    QTest::newRow("plot --json")           << QStringList{"plot", "@in.txt", "-o", "@out.png", "--json"} << "--json";
    QTest::newRow("compare --fail-on")     << QStringList{"compare", "@in.txt", "@in.txt", "--fail-on", "red"} << "--fail-on";
    QTest::newRow("compare --reference")   << QStringList{"compare", "@in.txt", "@in.txt", "--reference", "@in.txt"} << "--reference";
    QTest::newRow("compare --tag")         << QStringList{"compare", "@in.txt", "@in.txt", "--tag", "a=1"} << "--tag";
    QTest::newRow("summary --all")         << QStringList{"summary", "@in.txt", "--all"} << "--all";
    QTest::newRow("plot --settings-change") << QStringList{"plot", "@in.txt", "-o", "@out.png", "--settings-change", "ignore"} << "--settings-change";
    QTest::newRow("detect --tag")          << QStringList{"detect", "--port", "/dev/null", "--tag", "a=1"} << "--tag";
    // clang-format on
  }
  void refusedOptions() {
    QFETCH(QStringList, args);
    QFETCH(QString, option);
    WriteProfile(FilePath(QStringLiteral("in.txt")), ThreeSamples);
    QFile::remove(FilePath(QStringLiteral("out.png")));
    QFile::remove(FilePath(QStringLiteral("out.txt")));
    for (QString &a : args)
      if (a.startsWith(u'@')) a = FilePath(a.mid(1));
    const TCliResult r = Cli(args);
    QCOMPARE(r.ExitCode, 1);
    QVERIFY(r.Out.isEmpty());
    const QStringList lines = QString::fromUtf8(r.Err).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0],
             QStringLiteral("torvex-profiler-cli: %1 does not take %2").arg(args[0], option));
    QVERIFY2(lines[1].startsWith(QStringLiteral("Usage: torvex-profiler-cli %1 ").arg(args[0])),
             qPrintable(lines[1]));
    QVERIFY(!QFile::exists(FilePath(QStringLiteral("out.png"))));
    QVERIFY(!QFile::exists(FilePath(QStringLiteral("out.txt"))));
  }

  // COMMAND --help: its usage line and exactly the options it takes.
  void commandHelp_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("options");
    // clang-format off
    QTest::newRow("ports")   << "ports"   << QStringList{"--settings"};
    QTest::newRow("detect")  << "detect"  << QStringList{"--port", "--settings"};
    QTest::newRow("run")     << "run"     << QStringList{"--port", "--from", "--to", "--motor", "--microsteps",
                                                         "--pulse-div", "--output", "--format", "--tag", "--reference",
                                                         "--tolerance", "--class-change", "--settings-change",
                                                         "--allow-partial", "--all", "--fail-on", "--quiet",
                                                         "--settings"};
    QTest::newRow("summary") << "summary" << QStringList{"--json", "--fail-on", "--allow-partial"};
    QTest::newRow("plot")    << "plot"    << QStringList{"-o", "--bar-width", "--width", "--reference"};
    QTest::newRow("compare") << "compare" << QStringList{"--tolerance", "--class-change", "--settings-change",
                                                         "--allow-partial", "--all", "--json"};
    // clang-format on
  }
  void commandHelp() {
    QFETCH(QString, command);
    QFETCH(QStringList, options);
    const QStringList every{"--port",
                            "--from",
                            "--to",
                            "--motor",
                            "--microsteps",
                            "--pulse-div",
                            "--output",
                            "--format",
                            "--reference",
                            "--tolerance",
                            "--class-change",
                            "--all",
                            "--fail-on",
                            "--quiet",
                            "--settings",
                            "--json",
                            "-o",
                            "--bar-width",
                            "--width",
                            "--tag",
                            "--settings-change",
                            "--allow-partial"};
    const TCliResult r = Cli({command, QStringLiteral("--help")});
    QCOMPARE(r.ExitCode, 0);
    QVERIFY(r.Err.isEmpty());
    const QString help = QString::fromUtf8(r.Out);
    QVERIFY2(help.startsWith(QStringLiteral("Usage: torvex-profiler-cli %1").arg(command)),
             qPrintable(help));
    QVERIFY(!help.contains(QStringLiteral("Exit status")));  // not the global help
    for (const QString &option : every) {
      const QRegularExpression named(
          QStringLiteral("(^|[\\s\\[,])%1(?![\\w-])").arg(QRegularExpression::escape(option)));
      QVERIFY2(help.contains(named) == options.contains(option), qPrintable(option));
      // The help names what the command takes, and it refuses the rest (the
      // refusal comes before --help).
      const TCliResult given =
          Cli({command, option, QStringLiteral("x"), QStringLiteral("--help")});
      QVERIFY2(given.ExitCode == (options.contains(option) ? 0 : 1), qPrintable(option));
    }
  }

  // A --settings file that does not exist is a mistyped name: refused before
  // the port is touched, naming the path.
  void missingSettingsFile_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("settings");
    const QStringList run{"run", "--port", "/dev/null", "--from", "1", "--to", "2", "--output"};
    // clang-format off
    QTest::newRow("ports")                << QStringList{"ports"} << "no-such.ini";
    QTest::newRow("detect")               << QStringList{"detect", "--port", "/dev/null"} << "no-such.ini";
    QTest::newRow("run")                  << (run + QStringList{"@out.txt"}) << "no-such.ini";
    QTest::newRow("run, folder missing")  << (run + QStringList{"@out.txt"}) << "no-such-folder/x.ini";
    // clang-format on
  }
  void missingSettingsFile() {
    QFETCH(QStringList, args);
    QFETCH(QString, settings);
    const QString out = FilePath(QStringLiteral("out.txt"));
    QFile::remove(out);
    args.replaceInStrings(QStringLiteral("@out.txt"), out);
    const QString path = FilePath(settings);
    const TCliResult r = Cli(args << QStringLiteral("--settings") << path);
    QCOMPARE(r.ExitCode, 1);
    QVERIFY(r.Out.isEmpty());
    QVERIFY2(r.Err.startsWith(
                 QStringLiteral("torvex-profiler-cli: --settings: the file %1 does not exist\n")
                     .arg(path)
                     .toUtf8()),
             r.Err.constData());
    QVERIFY(!QFile::exists(out));
  }

  // A file name that is not UTF-8 is a file name like any other: read,
  // written and named in messages with its own bytes. The shell passes the
  // bytes; $b is "bad" followed by the bytes FF FE.
  void namesThatAreNotUtf8_data() {
    QTest::addColumn<QString>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("said");     // on standard output, or error
    QTest::addColumn<QByteArray>("written");  // a file it must write
    QTest::addColumn<QByteArray>("begins");   // and what that file begins with
    // clang-format off
    QTest::newRow("summary") << "summary \"$b.txt\"" << 0 << QByteArray("samples          3") << QByteArray() << QByteArray();
    QTest::newRow("plot to PNG") << "plot \"$b.txt\" -o \"$b.png\"" << 0 << QByteArray() << QByteArray("bad\xff\xfe.png") << QByteArray("\x89PNG");
    QTest::newRow("plot to SVG, with a reference") << "plot \"$b.txt\" -o \"$PWD/$b.svg\" --reference \"$b.txt\"" << 0
        << QByteArray() << QByteArray("bad\xff\xfe.svg") << QByteArray("<?xml");
    QTest::newRow("compare") << "compare \"$b.txt\" \"$PWD/$b.txt\"" << 0 << QByteArray("PASS") << QByteArray() << QByteArray();
    QTest::newRow("settings, relative") << "ports --settings \"$b.ini\"" << 0 << QByteArray("COM2  /dev/null") << QByteArray() << QByteArray();
    QTest::newRow("a missing one is named") << "summary \"$b-missing.txt\"" << 1
        << QByteArray("torvex-profiler-cli: bad\xff\xfe-missing.txt: An error") << QByteArray() << QByteArray();
    // clang-format on
  }
  void namesThatAreNotUtf8() {
    QFETCH(QString, args);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, said);
    QFETCH(QByteArray, written);
    QFETCH(QByteArray, begins);
    const QByteArray folder = QFile::encodeName(dir_.path()) + '/';
    const QString utf8Name = FilePath(QStringLiteral("not-utf8-source.txt"));
    WriteProfile(utf8Name, ThreeSamples);
    QVERIFY(::rename(QFile::encodeName(utf8Name).constData(), folder + "bad\xff\xfe.txt") == 0);
    // The temporary folder removes only names Qt can spell.
    const auto removeNames = qScopeGuard([&] {
      for (const char *name :
           {"bad\xff\xfe.txt", "bad\xff\xfe.png", "bad\xff\xfe.svg", "bad\xff\xfe.ini"})
        ::unlink(folder + name);
    });
    // A map that only this file gives.
    const QByteArray ini = "[Ports]\nCOM2=/dev/null\n";
    const int iniFd = ::open(folder + "bad\xff\xfe.ini", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    QVERIFY(iniFd >= 0);
    QCOMPARE(::write(iniFd, ini.constData(), size_t(ini.size())), ssize_t(ini.size()));
    ::close(iniFd);
    if (!written.isEmpty()) ::unlink(folder + written);
    QProcess *cli = new QProcess(this);
    cli->setWorkingDirectory(dir_.path());
    cli->start(
        QStringLiteral("sh"),
        {QStringLiteral("-c"), QStringLiteral("b=$(printf 'bad\\377\\376') && exec \"$0\" ") + args,
         QStringLiteral(TORVEX_CLI)});
    const TCliResult r = Finish(cli, 60000);
    QCOMPARE(r.ExitCode, exitCode);
    QVERIFY2((exitCode == 0 ? r.Out : r.Err).contains(said), (r.Out + r.Err).constData());
    // compare of text profiles says, naming the file byte for byte, that they
    // carry no settings to check; nothing else has anything to say.
    if (exitCode == 0)
      QCOMPARE(r.Err, args.startsWith(QStringLiteral("compare"))
                          ? QByteArray("torvex-profiler-cli: the settings could not be checked: "
                                       "bad\xff\xfe.txt carries no record of its run\n")
                          : QByteArray());
    if (!written.isEmpty()) {
      QFile picture;
      const int fd = ::open(folder + written, O_RDONLY);
      QVERIFY2(fd >= 0, "not written under its own name");
      QVERIFY(picture.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
      QVERIFY(picture.read(begins.size()) == begins);
    }
  }

  // plot runs a GUI application without a display; on success it says
  // nothing, also where XDG_RUNTIME_DIR is unset (a service, a container).
  void plotSaysNothingWithoutARuntimeFolder_data() {
    QTest::addColumn<QString>("picture");
    QTest::addColumn<bool>("platformSet");
    QTest::newRow("PNG") << "quiet.png" << true;
    QTest::newRow("SVG") << "quiet.svg" << true;
    QTest::newRow("PNG, no QT_QPA_PLATFORM") << "quiet.png" << false;
  }
  void plotSaysNothingWithoutARuntimeFolder() {
    QFETCH(QString, picture);
    QFETCH(bool, platformSet);
    const QString file = FilePath(QStringLiteral("quiet.txt"));
    WriteProfile(file, ThreeSamples);
    const QString out = FilePath(picture);
    QFile::remove(out);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    if (!platformSet) env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    QProcess *cli = new QProcess(this);
    cli->setProcessEnvironment(env);
    cli->start(QStringLiteral(TORVEX_CLI),
               {QStringLiteral("plot"), file, QStringLiteral("-o"), out});
    const TCliResult r = Finish(cli, 60000);
    QCOMPARE(r.ExitCode, 0);
    QVERIFY2(r.Err.isEmpty(), r.Err.constData());
    QVERIFY(r.Out.isEmpty());
    QVERIFY(QFileInfo(out).size() > 0);
  }

  void helpAndVersion() {
    const TCliResult help = Cli({QStringLiteral("--help")});
    QCOMPARE(help.ExitCode, 0);
    for (const char *code : {"  0 ", "  1 ", "  2 ", "  3 ", "  4 ", "  130 ", "  143 "})
      QVERIFY(help.Out.contains(code));
    const TCliResult version = Cli({QStringLiteral("--version")});
    QCOMPARE(version.ExitCode, 0);
    QVERIFY(version.Out.startsWith("torvex-profiler-cli "));
  }
};

QTEST_MAIN(TestCli)
#include "test_cli.moc"
