// Where torvex-profiler-cli puts its profile and pictures: whole or not at
// all, through links, into pipes and devices, and never blocking on a reader.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <thread>

#include "BoardSim.h"
#include "CliProcess.h"
#include "ScratchDisk.h"
#include "SimSupport.h"
#include "TestFiles.h"
#include "files/ProfileTextFile.h"
#include "session/ProfilingSession.h"

using namespace torvex;

namespace {

int Loaded(const QString &path) {
  TProfilingSession session;
  return session.LoadText(path) ? session.Profile().Count() : -1;
}

const QByteArray OldProfile = "7, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  0.00000000000000E+0000\r\n";

}  // namespace

class TestCliOutput : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;

  QString FilePath(const QString &name) const { return dir_.filePath(name); }

  QProcess *StartCli(QStringList args, QProcess *cli = nullptr) {
    if (!cli) cli = new QProcess(this);
    cli->start(QStringLiteral(TORVEX_CLI), WithEmptySettings(args, dir_.path()));
    return cli;
  }

  static TCliResult Finish(QProcess *cli, int timeoutMs = 300000) {
    return FinishCli(cli, timeoutMs);
  }

  TCliResult Cli(const QStringList &args) { return Finish(StartCli(args)); }

  static QStringList RunArgs(const QString &port, int from, int to, const QString &out) {
    return CliRunArgs(port, from, to, out, {"--quiet"});
  }

  static bool StopSent(const boardsim::TBoardSim &sim) {
    const auto requests = sim.Requests();
    const std::vector<uint8_t> stop{0x23, 0x2A, 0, 0, 0};
    return !requests.empty() && requests.back().Bytes == stop;
  }

 private slots:
  void initTestCase() { QVERIFY(dir_.isValid()); }

  // On a terminal the progress line is rewritten in place; one longer than
  // the terminal would wrap, and each sample would leave a row behind.
  void progressLineFitsTheTerminal_data() {
    QTest::addColumn<int>("columns");
    QTest::newRow("40 columns") << 40;
    QTest::newRow("200 columns") << 200;
  }
  void progressLineFitsTheTerminal() {
    QFETCH(int, columns);
    boardsim::TBoardSim sim;
    QVERIFY(StartSim(sim));
    int master = -1, slave = -1;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = uint16_t(columns);
    QVERIFY(::openpty(&master, &slave, nullptr, nullptr, &size) == 0);
    const QString file = FilePath("terminal.txt");
    QStringList args = RunArgs(SimDevice(sim), 0, 4, file);
    args.removeAll(QStringLiteral("--quiet"));
    auto *cli = new QProcess(this);
    cli->setChildProcessModifier([slave] { ::dup2(slave, 2); });
    StartCli(args, cli);
    ::close(slave);
    const TCliResult r = Finish(cli);
    QCOMPARE(r.ExitCode, 0);
    QByteArray seen;
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    char buffer[4096];
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) seen.append(buffer, n);
    ::close(master);
    const QList<QByteArray> lines = seen.split('\r');
    int progress = 0;
    QByteArray last;
    for (QByteArray line : lines) {
      line.replace("\033[K", "").replace("\n", "");
      if (line.isEmpty()) continue;
      ++progress;
      QVERIFY2(line.size() < columns, line.constData());
      QVERIFY2(line.startsWith(QByteArray::number(progress) + "/5 samples"), line.constData());
      last = line;
    }
    QCOMPARE(progress, 5);
    // The whole line where it fits.
    if (columns == 200) QVERIFY2(last.contains(" left "), last.constData());
  }

  // A run that records nothing leaves an existing output as it was.
  void runWithoutSampleKeepsTheOutput_data() {
    QTest::addColumn<QString>("board");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("board never answers") << "silent" << 3;
    QTest::newRow("port does not exist") << "missing" << 2;
  }
  void runWithoutSampleKeepsTheOutput() {
    QFETCH(QString, board);
    QFETCH(int, exitCode);
    QTemporaryDir out;
    const QString file = out.filePath("profile.txt");
    QVERIFY(WriteAll(file, OldProfile));
    boardsim::TBoardSim sim;
    QVERIFY(StartSim(sim));
    sim.SetSilent(true);
    const QString port = board == "silent" ? SimDevice(sim) : FilePath("no-such-tty");
    const TCliResult r = Cli(RunArgs(port, 0, 3, file));
    QCOMPARE(r.ExitCode, exitCode);
    QCOMPARE(ReadAll(file), OldProfile);
    QCOMPARE(Names(out.path()), QStringList{"profile.txt"});
  }

  // Targets that are not regular files are written through, as any Unix
  // tool writes them; a link keeps pointing at its replaced target.
  void runWritesThroughTheTarget_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("symbolic link") << "link";
    QTest::newRow("named pipe") << "fifo";
    QTest::newRow("character device") << "device";
  }
  void runWritesThroughTheTarget() {
    QFETCH(QString, kind);
    QTemporaryDir out;
    boardsim::TBoardSim sim;
    QVERIFY(StartSim(sim));
    QString target = out.filePath("target");
    QByteArray received;
    std::thread reader;
    if (kind == "link") {
      QVERIFY(WriteAll(out.filePath("real.txt"), OldProfile));
      QVERIFY(QFile::link("real.txt", target));
    } else if (kind == "fifo") {
      QVERIFY(::mkfifo(QFile::encodeName(target).constData(), 0600) == 0);
      reader = std::thread([&] {
        QFile f(target);
        if (f.open(QIODevice::ReadOnly)) received = f.readAll();
      });
    } else {
      target = "/dev/null";
    }
    const TCliResult r = Cli(RunArgs(SimDevice(sim), 10, 12, target));
    if (reader.joinable()) {
      if (r.ExitCode != 0) {  // the reader still waits for a writer
        QFile unblock(target);
        unblock.open(QIODevice::WriteOnly);
      }
      reader.join();
    }
    QCOMPARE(r.ExitCode, 0);
    if (kind == "link") {
      QVERIFY(QFileInfo(target).isSymLink());
      QCOMPARE(Loaded(out.filePath("real.txt")), 3);
      QCOMPARE(Names(out.path()), (QStringList{"real.txt", "target"}));
    } else if (kind == "fifo") {
      QCOMPARE(received.count("\r\n"), 3);
      QVERIFY(received.startsWith("10, "));
      QCOMPARE(Names(out.path()), QStringList{"target"});
    } else {
      QVERIFY(!QFileInfo(target).isFile());
    }
  }

  // A folder that may not be written is found before the sweep: the board
  // is never asked for anything.
  // A run starts once the board has identified itself on a clean line, not
  // after a quiet second; stale bytes are still discarded before it (the
  // link's own tests).
  void runStartsRightAfterTheIdentification() {
    boardsim::TBoardSim sim;
    QVERIFY(StartSim(sim));
    const TCliResult r = Cli(RunArgs(SimDevice(sim), 10, 11, FilePath("prompt.txt")));
    QCOMPARE(r.ExitCode, 0);
    const auto requests = sim.Requests();
    QVERIFY(requests.size() > 2);
    QCOMPARE(requests.front().Bytes, std::vector<uint8_t>{0xFF});
    QCOMPARE(requests[1].Bytes.front(), uint8_t{0x23});
    const double gapMs =
        std::chrono::duration<double, std::milli>(requests[1].At - requests[0].At).count();
    QVERIFY2(gapMs < 500, qPrintable(QString::number(gapMs)));
  }

  void unwritableFolderIsRefusedBeforeTheSweep() {
    TScratchDisk disk;
    if (!disk.Mounted()) QSKIP("mounting a small tmpfs needs root");
    QVERIFY(disk.MakeReadOnly());
    boardsim::TBoardSim sim;
    QVERIFY(StartSim(sim));
    const TCliResult r = Cli(RunArgs(SimDevice(sim), 0, 3, disk.Path("p.txt")));
    QCOMPARE(r.ExitCode, 1);
    QVERIFY2(r.Err.contains(std::strerror(EROFS)), r.Err.constData());
    QVERIFY(sim.Requests().empty());
  }

  // A reader that goes away: the program says so and ends, and no copy of
  // the profile is left in a temporary folder.
  void readerThatGoesAwayLeavesNothing() {
    QTemporaryDir tmp;
    boardsim::TBoardSim sim;
    QVERIFY(StartSim(sim));
    QProcess shell;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TMPDIR", tmp.path());
    shell.setProcessEnvironment(env);
    const QStringList args = WithEmptySettings(RunArgs(SimDevice(sim), 0, 2, "-"), dir_.path());
    QString command = "'" TORVEX_CLI "'";
    for (const QString &a : args) command += " '" + a + "'";
    shell.start("bash", {"-c", command + " | true; exit ${PIPESTATUS[0]}"});
    QVERIFY(shell.waitForFinished(120000));
    QCOMPARE(shell.exitStatus(), QProcess::NormalExit);
    QCOMPARE(shell.exitCode(), 1);
    QVERIFY2(shell.readAllStandardError().contains("Broken pipe"), "");
    QVERIFY(StopSent(sim));
    QCOMPARE(Names(tmp.path()), QStringList{});
  }

  // A reader that goes away mid-sweep ends the run at once, as Abort does:
  // the motor is stopped within a sample, not after the whole sweep.
  void readerThatGoesAwayEndsTheRun() {
    boardsim::TBoardSim sim;
    QVERIFY(StartSim(sim));
    QProcess shell;
    const QStringList args = WithEmptySettings(RunArgs(SimDevice(sim), 10, 310, "-"), dir_.path());
    QString command = "'" TORVEX_CLI "'";
    for (const QString &a : args) command += " '" + a + "'";
    shell.start("bash", {"-c", command + " | head -1 >/dev/null; exit ${PIPESTATUS[0]}"});
    QVERIFY(shell.waitForFinished(120000));
    QCOMPARE(shell.exitCode(), 1);
    QVERIFY(shell.readAllStandardError().contains("standard output: Broken pipe"));
    QVERIFY(StopSent(sim));
    int velocities = 0;
    for (const auto &r : sim.Requests())
      velocities += r.Bytes.size() == 5 && r.Bytes[1] == 0x2A && r.Bytes[4] != 0;
    QVERIFY2(velocities <= 3, qPrintable(QString::number(velocities)));
  }

  // A run identifies the board first: another board is never swept.
  void anotherBoardIsNeverSwept() {
    boardsim::TBoardSim sim;
    QVERIFY(StartSim(sim));
    sim.SetWrongIdentification(true);
    const TCliResult r = Cli(RunArgs(SimDevice(sim), 10, 12, FilePath("other-board.txt")));
    QCOMPARE(r.ExitCode, 3);
    QVERIFY2(r.Err.contains("answered 'DI910 V3.0', expected 'DI910 V3.1' or later"),
             r.Err.constData());
    for (const auto &request : sim.Requests()) QCOMPARE(request.Bytes, std::vector<uint8_t>{0xFF});
    QVERIFY(!QFileInfo::exists(FilePath("other-board.txt")));
  }

  // Standard output into a pipe that nobody drains: the program keeps its
  // event loop, so Ctrl+C ends it at once instead of after the reader.
  void stalledReaderDoesNotHoldOffAnInterrupt() {
    int fds[2];
    QVERIFY(::pipe2(fds, O_CLOEXEC) == 0);
    // The smallest pipe a page holds: a short sweep fills it.
    QVERIFY(::fcntl(fds[1], F_SETPIPE_SZ, 4096) >= 4096);
    boardsim::TBoardSim sim;
    QVERIFY(StartSim(sim));
    auto *cli = new QProcess(this);
    const int writeEnd = fds[1];
    cli->setChildProcessModifier([writeEnd] { ::dup2(writeEnd, STDOUT_FILENO); });
    StartCli(RunArgs(SimDevice(sim), 0, 89, "-"), cli);
    ::close(fds[1]);
    QVERIFY(cli->waitForStarted());
    // The sweep is over once the motor has been stopped; the output waits.
    QTRY_VERIFY_WITH_TIMEOUT(StopSent(sim), 120000);
    ::kill(pid_t(cli->processId()), SIGINT);
    const TCliResult r = Finish(cli, 20000);
    ::close(fds[0]);
    QCOMPARE(r.ExitCode, 130);
  }

  // A picture on a full disk: an existing one stays as it was, a new one is
  // never left empty.
  void plotOnAFullDiskLeavesNoBrokenPicture() {
    TScratchDisk disk;
    if (!disk.Mounted()) QSKIP("mounting a small tmpfs needs root");
    const QString profile = FilePath("plot-source.txt");
    QVERIFY(WriteAll(profile, OldProfile + OldProfile));
    QVERIFY(disk.Put("old.png", "an older picture"));
    disk.Fill();
    const QStringList before = disk.Names();
    for (const QString name : {"old.png", "new.png"}) {
      const TCliResult r = Cli({"plot", profile, "-o", disk.Path(name)});
      QCOMPARE(r.ExitCode, 1);
      QVERIFY2(r.Err.contains(std::strerror(ENOSPC)), r.Err.constData());
    }
    QCOMPARE(ReadAll(disk.Path("old.png")), QByteArray("an older picture"));
    QCOMPARE(disk.Names(), before);
  }

  // A picture into a folder that may not be written, PNG or SVG, also of a
  // profile whose columns are shared: the old picture stays, no new or
  // temporary file appears. Root ignores file modes, so as root the folder
  // is a read-only disk.
  void plotIntoAReadOnlyFolderLeavesNothing() {
    const QString profile = FilePath("plot-source-ro.txt");
    QVERIFY(WriteAll(profile, OldProfile.repeated(50)));
    TScratchDisk disk;
    QTemporaryDir folder;
    const bool root = ::geteuid() == 0;
    if (root && !disk.Mounted()) QSKIP("mounting a small tmpfs needs root");
    const auto path = [&](const QString &name) {
      return root ? disk.Path(name) : folder.filePath(name);
    };
    QVERIFY(WriteAll(path("old.png"), "an older picture"));
    if (root)
      QVERIFY(disk.MakeReadOnly());
    else
      QVERIFY(::chmod(QFile::encodeName(folder.path()).constData(), 0555) == 0);
    const QString where = root ? disk.Path("") : folder.path();
    const QStringList before = Names(where);
    const char *reason = std::strerror(root ? EROFS : EACCES);
    for (const QString name : {"old.png", "new.png", "new.svg"}) {
      for (const QStringList &width : {QStringList{}, QStringList{"--width", "10"}}) {
        const TCliResult r = Cli(QStringList{"plot", profile, "-o", path(name)} + width);
        QCOMPARE(r.ExitCode, 1);
        QVERIFY2(r.Err.contains(reason), r.Err.constData());
      }
    }
    QCOMPARE(ReadAll(path("old.png")), QByteArray("an older picture"));
    QCOMPARE(Names(where), before);
    if (!root) ::chmod(QFile::encodeName(folder.path()).constData(), 0755);
  }

  // A named pipe or a device as a profile to read is refused at once: the
  // reader never waits for a writer or reads without end.
  void unreadableInputsAreRefusedAtOnce_data() {
    QTest::addColumn<QStringList>("args");
    // clang-format off
    QTest::newRow("summary of a pipe") << QStringList{"summary", "@fifo"};
    QTest::newRow("summary of /dev/zero") << QStringList{"summary", "/dev/zero"};
    QTest::newRow("compare with a pipe") << QStringList{"compare", "@fifo", "@fifo"};
    QTest::newRow("plot of a pipe") << QStringList{"plot", "@fifo", "-o", "@out.png"};
    // clang-format on
  }
  void unreadableInputsAreRefusedAtOnce() {
    QFETCH(QStringList, args);
    QTemporaryDir dir;
    QVERIFY(::mkfifo(QFile::encodeName(dir.filePath("fifo")).constData(), 0600) == 0);
    for (QString &a : args)
      if (a.startsWith('@')) a = dir.filePath(a.mid(1));
    const TCliResult r = Finish(StartCli(args), 60000);
    QCOMPARE(r.ExitCode, 1);
    QVERIFY2(r.Err.contains("An error has occurred while trying to load the file!"),
             r.Err.constData());
    QVERIFY(!QFile::exists(dir.filePath("out.png")));
  }
};

QTEST_GUILESS_MAIN(TestCliOutput)
#include "test_cli_output.moc"
