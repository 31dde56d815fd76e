// torvex-profiler-cli run as a script runs it, against the board emulator:
// the bytes it writes, how a run ends, and --fail-on.
#include "CliTestCommon.h"

using namespace torvex;

class TestCliRun : public TTestCliBase {
  Q_OBJECT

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
      TFailure error;
      QVERIFY2(form.Session().ExportText(windowFile, &error), qPrintable(error.Reason));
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
    QTest::newRow("port hung up when first asked") << "hang up at once"
        << "failed before the run" << "no sample recorded; nothing written to %1";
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
    if (board == "hang up at once") sim.SetHangUpAfter(0);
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
    if (board == "silent" || board == "hang up at once") {
      QVERIFY(!QFile::exists(file));
    } else {
      const int samples = Loaded(file);
      QVERIFY(samples >= 1);
      QVERIFY2(lines.last().contains(QByteArray::number(samples) + " of 301"), r.Err.constData());
    }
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
};

QTEST_MAIN(TestCliRun)
#include "test_cli_run.moc"
