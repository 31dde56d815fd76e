// Times the export and the load of a large profile text file next to the
// time `cat FILE > /dev/null` takes, and the memory a loaded sample costs.
// Usage: bench_textfile [SAMPLES] [FILE]   (default 1000000 samples, a temp file)

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <time.h>

#include <cstdio>
#include <random>

#include "files/ProfileTextFile.h"

using namespace torvex;

namespace {

// Resident memory of this process in bytes.
qint64 ResidentBytes() {
  QFile status("/proc/self/status");
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray &line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:"))
      return line.mid(6).trimmed().split(' ').at(0).toLongLong() * 1024;
  return 0;
}

// What a long run could record: sweeps over the whole velocity range, board
// readings 0 to 255.
TProfile RecordedProfile(int count) {
  std::mt19937 random(1);
  std::uniform_int_distribution<int> reading(0, 255);
  TProfile profile;
  profile.Reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    double r[10];
    for (double &x : r) x = reading(random);
    profile.Append(MakeRecordedSample(i % 4095 - 2047, r));
  }
  return profile;
}

// CPU time of this process; on a shared machine the wall time alone can
// mislead.
qint64 CpuNs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return qint64{t.tv_sec} * 1000000000 + t.tv_nsec;
}

void Report(const char *what, qint64 ns, qint64 cpuNs, qint64 bytes) {
  std::printf("%-24s %7.3f s wall %7.3f s CPU %8.1f MB/s\n", what, ns / 1e9, cpuNs / 1e9,
              bytes / 1e6 / (ns / 1e9));
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  const int count = args.size() > 1 ? args[1].toInt() : 1000000;
  QTemporaryDir dir;
  const QString path = args.size() > 2 ? args[2] : dir.filePath("profile.txt");

  TProfile profile = RecordedProfile(count);

  QElapsedTimer timer;
  timer.start();
  qint64 cpu = CpuNs();
  QString error;
  if (!ExportProfileText(path, profile, {}, &error)) {
    std::fprintf(stderr, "export failed: %s\n", qPrintable(error));
    return 1;
  }
  const qint64 exportNs = timer.nsecsElapsed();
  const qint64 exportCpuNs = CpuNs() - cpu;
  const qint64 size = QFileInfo(path).size();
  std::printf("%d samples, %lld bytes (%.1f MB)\n", count, static_cast<long long>(size),
              size / 1e6);

  // The floor: reading the same (cached) file and throwing it away.
  QProcess cat;
  cat.setStandardOutputFile(QProcess::nullDevice());
  timer.restart();
  cat.start("cat", {path});
  cat.waitForFinished(-1);
  const qint64 catNs = timer.nsecsElapsed();

  profile = TProfile();  // frees the recorded samples before measuring the load
  const qint64 residentBefore = ResidentBytes();
  timer.restart();
  cpu = CpuNs();
  TProfileTextReader reader;
  if (!reader.Open(path)) {
    std::fprintf(stderr, "cannot open %s\n", qPrintable(path));
    return 1;
  }
  const qint64 hint = reader.SizeHint();
  profile.Reserve(static_cast<size_t>(hint));
  TProfileData sample;
  while (reader.Next(sample)) profile.Append(sample);
  reader.Close();
  profile.ShrinkToFit();
  const qint64 loadNs = timer.nsecsElapsed();
  const qint64 loadCpuNs = CpuNs() - cpu;
  if (reader.Failed() || profile.Count() != count) {
    std::fprintf(stderr, "load failed after %d samples\n", profile.Count());
    return 1;
  }
  const qint64 residentAfter = ResidentBytes();

  Report("export", exportNs, exportCpuNs, size);
  Report("load (reserve, shrink)", loadNs, loadCpuNs, size);
  std::printf("%-24s %7.3f s wall %8.1f MB/s\n", "cat FILE > /dev/null", catNs / 1e9,
              size / 1e6 / (catNs / 1e9));
  std::printf("size hint %lld for %d lines (%.3f x)\n", static_cast<long long>(hint), count,
              static_cast<double>(hint) / count);
  std::printf("loaded sample: %zu bytes of data, %.1f bytes resident (RSS delta / samples)\n",
              sizeof(TProfileData),
              static_cast<double>(residentAfter - residentBefore) / profile.Count());
  return 0;
}
