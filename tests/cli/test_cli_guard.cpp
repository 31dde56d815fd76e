// Whatever ends torvex-profiler-cli mid-sweep, the motor is stopped: by the
// program itself where it can, else by its guard. And what a run writes
// survives a disk that fills up and links that another user planted.
#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <cstring>

#include "BoardSim.h"
#include "CliProcess.h"
#include "ScratchDisk.h"
#include "SimSupport.h"
#include "TestFiles.h"

using namespace torvex;
using namespace std::chrono;

namespace {

using TBytes = std::vector<uint8_t>;

const TBytes Stop{0x23, 0x2A, 0, 0, 0};  // motor 1, velocity 0

int Stops(const std::vector<boardsim::TRequest> &requests) {
  int n = 0;
  for (const auto &r : requests) n += r.Bytes == Stop;
  return n;
}

bool AnyDatagram(const std::vector<boardsim::TRequest> &requests) {
  for (const auto &r : requests)
    if (!r.Bytes.empty() && r.Bytes[0] == 0x23) return true;
  return false;
}

// The children of a process, from /proc (the guard is the program's only
// one).
QList<pid_t> ChildrenOf(pid_t parent) {
  QList<pid_t> children;
  DIR *proc = ::opendir("/proc");
  if (!proc) return children;
  while (const dirent *entry = ::readdir(proc)) {
    bool number = false;
    const pid_t pid = QByteArray(entry->d_name).toInt(&number);
    if (!number) continue;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) continue;
    const QByteArray line = stat.readAll();
    // "pid (name) state ppid ...": the name may hold spaces and parentheses.
    const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (rest.size() > 1 && rest[1].toInt() == parent) children << pid;
  }
  ::closedir(proc);
  return children;
}

char StateOf(pid_t pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return 0;
  const QByteArray line = stat.readAll();
  return line.mid(line.lastIndexOf(')') + 2, 1).at(0);
}

// The guard has exited: this test is the subreaper of the orphaned guard of
// a killed program and reaps it here; the guard of a program that ended
// normally was reaped by that program.
bool Gone(pid_t pid) {
  if (::waitpid(pid, nullptr, WNOHANG) == pid) return true;
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

}  // namespace

class TestCliGuard : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;

  QStringList RunArgs(const boardsim::TBoardSim &sim, int from, int to, const QString &out) {
    // From 10 on: velocity 0 is written as the stop is.
    return WithEmptySettings(
        {"run", "--port", SimDevice(sim), "--from", QString::number(10 + from), "--to",
         QString::number(10 + to), "--motor", "QD760", "--quiet", "--output", out},
        dir_.path());
  }

  QProcess *StartCli(const QStringList &args, const QProcessEnvironment &env = {}) {
    auto *cli = new QProcess(this);
    // A crash must not leave a core file behind. A process group of its own,
    // as a shell gives a job, so that Ctrl+C can reach the program and its
    // guard together.
    cli->setChildProcessModifier([] {
      const rlimit none{0, 0};
      ::setrlimit(RLIMIT_CORE, &none);
      ::setpgid(0, 0);
    });
    if (!env.isEmpty()) cli->setProcessEnvironment(env);
    cli->start(QStringLiteral(TORVEX_CLI), args);
    return cli;
  }

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    // Orphans of this test's programs (a killed program's guard) come here,
    // so that their end can be seen and reaped.
    QCOMPARE(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  }

  // The program dies mid-sweep without a chance to stop the motor itself:
  // the guard sends the stop at once.
  void deathMidSweepStopsTheMotor_data() {
    QTest::addColumn<QList<int>>("sent");
    QTest::newRow("SIGKILL") << QList<int>{SIGKILL};
    QTest::newRow("SIGSEGV") << QList<int>{SIGSEGV};
    QTest::newRow("SIGABRT") << QList<int>{SIGABRT};
    QTest::newRow("SIGSTOP, then SIGKILL") << QList<int>{SIGSTOP, SIGKILL};
  }
  void deathMidSweepStopsTheMotor() {
    QFETCH(QList<int>, sent);
    boardsim::TBoardSim sim;
    QVERIFY(StartSim(sim));
    QTemporaryDir out(dir_.filePath("killed-XXXXXX"));
    QVERIFY(out.isValid());
    QProcess *cli = StartCli(RunArgs(sim, 0, 300, out.filePath("killed.txt")));
    QVERIFY(cli->waitForStarted());
    const pid_t pid = pid_t(cli->processId());
    // A few samples into the sweep.
    QVERIFY(sim.WaitForRequests(60, 60000));
    const QList<pid_t> guards = ChildrenOf(pid);
    QCOMPARE(guards.size(), 1);
    QCOMPARE(Stops(sim.Requests()), 0);
    steady_clock::time_point death;
    for (const int number : sent) {
      death = steady_clock::now();
      QCOMPARE(::kill(pid, number), 0);
      // A stopped program sends nothing more, and neither does its guard.
      if (number == SIGSTOP) QTRY_COMPARE(StateOf(pid), 'T');
    }
    FinishCli(cli, 60000);
    // Seen here once the program has ended: a sanitizer's crash report can
    // take a while between the signal and the end.
    const steady_clock::time_point ended = steady_clock::now();
    QTRY_VERIFY_WITH_TIMEOUT(Stops(sim.Requests()) == 1, 10000);
    const auto requests = sim.Requests();
    QCOMPARE(requests.back().Bytes, Stop);
    const auto afterSignal = duration_cast<milliseconds>(requests.back().At - death).count();
    const auto afterEnd = duration_cast<milliseconds>(requests.back().At - ended).count();
    qInfo("stop %lld ms after the signal, %lld ms after the end was seen",
          static_cast<long long>(afterSignal), static_cast<long long>(afterEnd));
    QVERIFY(afterSignal >= 0);
    QVERIFY2(afterEnd < 1000, qPrintable(QString::number(afterEnd)));
    QTRY_VERIFY(Gone(guards.first()));
    // The samples streamed so far die with the program: no file, and no
    // temporary file, is left in the folder.
    QCOMPARE(QDir(out.path())
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList());
  }

  // A program that has stopped the motor itself, or never moved it, leaves
  // the guard nothing to do: it writes nothing and is gone.
  void disarmedGuardWritesNothing_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("completed run") << "completed";
    QTest::newRow("Ctrl+C to the job mid-sweep") << "interrupted";
    QTest::newRow("killed while looking for a silent board") << "killed idle";
  }
  void disarmedGuardWritesNothing() {
    QFETCH(QString, how);
    boardsim::TBoardSim sim;
    QVERIFY(StartSim(sim));
    if (how == "killed idle") sim.SetSilent(true);
    QProcess *cli =
        how == "killed idle"
            ? StartCli(WithEmptySettings(
                  {"detect", "--port", QString::fromStdString(sim.DevicePath())}, dir_.path()))
            : StartCli(
                  RunArgs(sim, 0, how == "completed" ? 2 : 300, dir_.filePath("disarmed.txt")));
    QVERIFY(cli->waitForStarted());
    const pid_t pid = pid_t(cli->processId());
    QList<pid_t> guards;
    if (how != "completed") {
      QVERIFY(sim.WaitForRequests(how == "killed idle" ? 1 : 60, 60000));
      guards = ChildrenOf(pid);
      QCOMPARE(guards.size(), 1);
      // Ctrl+C reaches the whole job; the guard leaves it to the program.
      if (how == "killed idle")
        QCOMPARE(::kill(pid, SIGKILL), 0);
      else
        QCOMPARE(::kill(-pid, SIGINT), 0);
    }
    const TCliResult r = FinishCli(cli, 60000);
    if (how == "completed") QCOMPARE(r.ExitCode, 0);
    if (how == "interrupted") QCOMPARE(r.ExitCode, 130);
    for (const pid_t guard : guards) QTRY_VERIFY(Gone(guard));
    const auto requests = sim.Requests();
    if (how == "killed idle") {
      QVERIFY(!AnyDatagram(requests));
    } else {
      QCOMPARE(Stops(requests), 1);
      QCOMPARE(requests.back().Bytes, Stop);
    }
  }

  // A disk that fills up mid-sweep: the run stops at that sample, the old
  // file stays as it was, no temporary file is left, and the samples so far
  // are kept in the state folder.
  void fullDiskMidSweepKeepsTheSamples_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("extension");
    QTest::newRow("text") << "text"
                          << ".txt";
    QTest::newRow("csv") << "csv"
                         << ".csv";
  }
  void fullDiskMidSweepKeepsTheSamples() {
    QFETCH(QString, format);
    QFETCH(QString, extension);
    TScratchDisk disk;
    if (!disk.Mounted()) QSKIP("mounting a small tmpfs needs root");
    QVERIFY(disk.Put("old" + extension, "the old profile\n"));
    disk.Fill();
    // One page left: room for some dozens of samples, not for 301.
    QVERIFY(::truncate(QFile::encodeName(disk.Path("filler")).constData(),
                       QFileInfo(disk.Path("filler")).size() - 4096) == 0);
    const QStringList before = disk.Names();
    QTemporaryDir state;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_STATE_HOME", state.path());
    boardsim::TBoardSim sim;
    QVERIFY(StartSim(sim));
    QProcess *cli =
        StartCli(RunArgs(sim, 0, 300, disk.Path("old" + extension)) << "--format" << format, env);
    const TCliResult r = FinishCli(cli, 300000);
    QCOMPARE(r.ExitCode, 1);
    QVERIFY2(r.Err.contains(std::strerror(ENOSPC)), r.Err.constData());
    QFile old(disk.Path("old" + extension));
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("the old profile\n"));
    QCOMPARE(disk.Names(), before);
    // The run stopped early, with the stop command last.
    const auto requests = sim.Requests();
    QCOMPARE(Stops(requests), 1);
    QCOMPARE(requests.back().Bytes, Stop);
    const QStringList kept =
        QDir(state.filePath("torvex-profiler")).entryList({"recovered-*" + extension}, QDir::Files);
    QCOMPARE(kept.size(), 1);
    QFile recovered(state.filePath("torvex-profiler/" + kept.first()));
    QVERIFY(recovered.open(QIODevice::ReadOnly));
    const QByteArray text = recovered.readAll();
    const int samples = int(text.count("\r\n"));
    QVERIFY2(r.Err.contains(
                 QStringLiteral("have been written to %1").arg(recovered.fileName()).toLocal8Bit()),
             r.Err.constData());
    if (format == "text") {
      QVERIFY2(samples > 1 && samples < 301, qPrintable(QString::number(samples)));
      QVERIFY(text.startsWith("10, "));
    } else {
      QVERIFY(text.startsWith("#"));
    }
  }

  // A name in a shared sticky folder that another user made a link: root's
  // run and plot refuse it, the file it points at stays, nothing appears.
  void plantedLinkIsNotFollowed_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("dangling");
    QTest::newRow("run --output, link to a file") << "run" << false;
    QTest::newRow("run --output, dangling link") << "run" << true;
    QTest::newRow("plot -o, link to a file") << "plot" << false;
    QTest::newRow("plot -o, dangling link") << "plot" << true;
  }
  void plantedLinkIsNotFollowed() {
    QFETCH(QString, command);
    QFETCH(bool, dangling);
    if (::geteuid() != 0) QSKIP("planting another user's link needs root");
    QTemporaryDir shared, owned;
    QVERIFY(::chmod(QFile::encodeName(shared.path()).constData(), 01777) == 0);
    const QString victim = owned.filePath(dangling ? "new.png" : "precious.png");
    if (!dangling) {
      QFile f(victim);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write("precious\n");
    }
    const QString link = shared.filePath("out.png");
    QVERIFY(QFile::link(victim, link));
    QVERIFY(::lchown(QFile::encodeName(link).constData(), 65534, 65534) == 0);
    boardsim::TBoardSim sim;
    QVERIFY(StartSim(sim));
    const QString profile = dir_.filePath("plot-me.txt");
    {
      QFile f(profile);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write("10, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  0.00000000000000E+0000\r\n");
    }
    const TCliResult r = FinishCli(StartCli(
        command == "run" ? RunArgs(sim, 0, 2, link) : QStringList{"plot", profile, "-o", link}));
    QCOMPARE(r.ExitCode, 1);
    QVERIFY2(r.Err.contains("is a symbolic link owned by another user in a shared folder; "
                            "not followed"),
             r.Err.constData());
    QVERIFY(!AnyDatagram(sim.Requests()));
    if (dangling) {
      QVERIFY(!QFileInfo::exists(victim));
    } else {
      QFile f(victim);
      QVERIFY(f.open(QIODevice::ReadOnly));
      QCOMPARE(f.readAll(), QByteArray("precious\n"));
    }
    QCOMPARE(QDir(owned.path())
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             dangling ? QStringList{} : QStringList{"precious.png"});
    QCOMPARE(QDir(shared.path())
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList{"out.png"});
  }
};

QTEST_GUILESS_MAIN(TestCliGuard)
#include "test_cli_guard.moc"
