// compare of two profiles, in process and through torvex-profiler-cli, and
// the time per sample of a run that writes CSV or JSON lines to a pipe.
// Usage: bench-compare [samples-of-the-large-files] [--run VELOCITIES]
// (default 1000000 samples; --run 120 sweeps 120 velocities per format
// against the board emulator)
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "BoardSim.h"
#include "files/ProfileRecordFormats.h"
#include "files/ProfileTextFile.h"
#include "profiling/ProfileComparison.h"

using namespace torvex;

namespace {

TProfile Synthetic(int count, int seed) {
  TProfile profile;
  profile.Reserve(size_t(count));
  for (int i = 0; i < count; ++i) {
    double readings[10];
    for (int k = 0; k < 10; ++k) readings[k] = double((i * 7 + k * seed) % 8);
    profile.Append(MakeRecordedSample(i - count / 2, readings));
  }
  return profile;
}

double CliSeconds(const QStringList &args, int *exitCode) {
  QProcess cli;
  QElapsedTimer clock;
  clock.start();
  cli.start(QStringLiteral(TORVEX_CLI), args);
  cli.waitForFinished(-1);
  *exitCode = cli.exitCode();
  return double(clock.nsecsElapsed()) / 1e9;
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  int large = 1000000, runVelocities = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--run") == 0 && i + 1 < argc)
      runVelocities = std::atoi(argv[++i]);
    else
      large = std::atoi(argv[i]);
  }
  QTemporaryDir dir;

  for (const int count : {4095, large}) {
    const TProfile a = Synthetic(count, 1), b = Synthetic(count, 2);
    QElapsedTimer clock;
    clock.start();
    const TProfileComparison c = CompareProfiles(a, b, TComparisonRule{});
    const double inProcess = double(clock.nsecsElapsed()) / 1e6;
    const QString pathA = dir.filePath(QStringLiteral("a%1.txt").arg(count));
    const QString pathB = dir.filePath(QStringLiteral("b%1.txt").arg(count));
    TFailure error;
    if (!ExportProfileText(pathA, a, {}, &error) || !ExportProfileText(pathB, b, {}, &error)) {
      std::fprintf(stderr, "%s\n", qPrintable(error.Reason));
      return 1;
    }
    int exitCode = 0;
    // Text files say neither how their runs ended nor their settings: the
    // comparison runs only when told to take both on trust.
    const double cli =
        CliSeconds({QStringLiteral("compare"), pathA, pathB, QStringLiteral("--allow-partial"),
                    QStringLiteral("--settings-change"), QStringLiteral("ignore")},
                   &exitCode);
    std::printf(
        "compare %8d samples: in process %8.2f ms (%zu outside); "
        "torvex-profiler-cli compare of two text files %6.3f s (exit %d)\n",
        count, inProcess, c.Failing.size(), cli, exitCode);
  }

  if (runVelocities > 0) {
    boardsim::TBoardSim sim;
    std::string simError;
    if (!sim.Start(&simError)) {
      std::fprintf(stderr, "%s\n", simError.c_str());
      return 1;
    }
    // An empty settings file: one that does not exist is refused.
    QFile(dir.filePath(QStringLiteral("none.ini"))).open(QIODevice::WriteOnly);
    for (const char *format : {"text", "csv", "jsonl"}) {
      int exitCode = 0;
      const double s = CliSeconds(
          {QStringLiteral("run"), QStringLiteral("--port"),
           QString::fromStdString(sim.DevicePath()), QStringLiteral("--from"),
           QStringLiteral("100"), QStringLiteral("--to"), QString::number(99 + runVelocities),
           QStringLiteral("--quiet"), QStringLiteral("--format"), QLatin1String(format),
           QStringLiteral("--output"), QStringLiteral("-"), QStringLiteral("--settings"),
           dir.filePath(QStringLiteral("none.ini"))},
          &exitCode);
      std::printf(
          "run --format %-5s --output -: %d samples in %.2f s, %.2f ms per sample "
          "(exit %d; floor 208 ms)\n",
          format, runVelocities, s, s * 1000.0 / runVelocities, exitCode);
    }
  }
  return 0;
}
