// Figures for a large profile text file: the export, the floor of reading the
// file (cat, and a parse of the memory-mapped file that keeps nothing), the
// window's Load (TProfilingSession::Load) with its peak memory against what
// it keeps, the same for the profile as CSV and as JSON lines, and the
// command line's summary and plot of the text file.
// Usage: bench_textfile [SAMPLES] [FILE]   (default 1000000 samples, a temp file)

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string_view>
#include <vector>

#include "ProcessMemory.h"
#include "files/ProfileFormats.h"
#include "files/ProfileTextFile.h"
#include "files/ProfileTextFormat.h"
#include "session/ProfilingSession.h"

using namespace torvex;
using bench::ResetPeak;
using bench::StatusBytes;

namespace {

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
  std::printf("%-30s %7.3f s wall %7.3f s CPU %8.1f MB/s\n", what, ns / 1e9, cpuNs / 1e9,
              bytes / 1e6 / (ns / 1e9));
}

// The floor of any reader: every line of the memory-mapped file parsed,
// nothing kept. Returns the line count, or -1.
qint64 ParseMapped(const QString &path, double &checksum) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info {};
  ::fstat(fd, &info);
  const size_t size = static_cast<size_t>(info.st_size);
  void *map = size > 0 ? ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0) : nullptr;
  ::close(fd);
  if (map == MAP_FAILED) return -1;
  const std::string_view text(static_cast<const char *>(map), size);
  std::size_t pos = 0;
  std::string_view line;
  TProfileData s;
  qint64 lines = 0;
  while (NextProfileLine(text, pos, true, line)) {
    if (line.empty()) continue;
    if (!ParseProfileLine(line, s)) {
      lines = -1;
      break;
    }
    checksum += s.Velocity + s.Loads[9] + s.StdDev;
    ++lines;
  }
  if (map != nullptr) ::munmap(map, size);
  return lines;
}

struct TChildFigures {
  int Status = -1;
  double WallS = 0, CpuS = 0;
  double PeakMiB = 0;  // maximum resident size
};

// Runs a program with its output thrown away, as `/usr/bin/time -f %M` would
// measure it.
TChildFigures RunChild(const std::vector<QByteArray> &args) {
  TChildFigures f;
  std::vector<char *> argv;
  for (const QByteArray &a : args) argv.push_back(const_cast<char *>(a.constData()));
  argv.push_back(nullptr);
  QElapsedTimer timer;
  timer.start();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return f;
  f.WallS = timer.nsecsElapsed() / 1e9;
  f.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  f.CpuS = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec / 1e6;
  f.PeakMiB = usage.ru_maxrss / 1024.0;
  return f;
}

// The profile in one of the table's formats, written a block at a time.
bool WriteFormat(const QString &path, const TProfileFormat &format, const TProfile &profile) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  TRunRecord record;
  record.Motor = QStringLiteral("bench");
  TRunEnd end;
  end.Samples = profile.Count();
  std::string text = format.Head(record);
  for (int i = 0; i < profile.Count(); ++i) {
    if (!format.AppendSample(text, profile.At(i))) return false;
    if (text.size() >= (1 << 20)) {
      if (file.write(text.data(), qint64(text.size())) != qint64(text.size())) return false;
      text.clear();
    }
  }
  text += format.Tail(end);
  return file.write(text.data(), qint64(text.size())) == qint64(text.size());
}

// The window's Load of a file, in this process: its time and its peak memory
// against what stays.
bool MeasureLoad(const char *what, const QString &path, int count) {
  TProfilingSession session;
  const qint64 size = QFileInfo(path).size();
  const qint64 before = StatusBytes("VmRSS");
  const bool peakReset = ResetPeak();
  QElapsedTimer timer;
  timer.start();
  const qint64 cpu = CpuNs();
  const bool loaded = session.Load(path);
  const qint64 loadNs = timer.nsecsElapsed();
  const qint64 loadCpuNs = CpuNs() - cpu;
  if (!loaded || session.Profile().Count() != count) {
    std::fprintf(stderr, "%s failed after %d samples\n", what, session.Profile().Count());
    return false;
  }
  const qint64 kept = StatusBytes("VmRSS") - before;
  const qint64 peak = StatusBytes("VmHWM") - before;
  Report(what, loadNs, loadCpuNs, size);
  std::printf("  %lld bytes; samples %.1f MiB (%zu bytes each); resident +%.1f MiB kept",
              static_cast<long long>(size), count * sizeof(TProfileData) / 1048576.0,
              sizeof(TProfileData), kept / 1048576.0);
  if (peakReset)
    std::printf(", +%.1f MiB at the peak: %.3f x kept\n", peak / 1048576.0,
                static_cast<double>(peak) / static_cast<double>(kept));
  else
    std::printf(" (peak not measurable: /proc/self/clear_refs refused)\n");
  return true;
}

void ReportChild(const char *what, const TChildFigures &f) {
  std::printf("%-30s %7.3f s wall %7.3f s CPU %8.1f MiB peak, exit %d\n", what, f.WallS, f.CpuS,
              f.PeakMiB, f.Status);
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
  TFailure error;
  if (!ExportProfileText(path, profile, {}, &error)) {
    std::fprintf(stderr, "export failed: %s\n", qPrintable(error.Reason));
    return 1;
  }
  const qint64 exportNs = timer.nsecsElapsed();
  const qint64 exportCpuNs = CpuNs() - cpu;
  const qint64 size = QFileInfo(path).size();
  std::printf("%d samples, %lld bytes (%.1f MB)\n", count, static_cast<long long>(size),
              size / 1e6);
  profile.Clear();
  Report("export", exportNs, exportCpuNs, size);

  // The floor: reading the same (cached) file and throwing it away.
  QProcess cat;
  cat.setStandardOutputFile(QProcess::nullDevice());
  timer.restart();
  cat.start("cat", {path});
  cat.waitForFinished(-1);
  const qint64 catNs = timer.nsecsElapsed();
  std::printf("%-30s %7.3f s wall          %8.1f MB/s\n", "cat FILE > /dev/null", catNs / 1e9,
              size / 1e6 / (catNs / 1e9));

  double checksum = 0;
  timer.restart();
  cpu = CpuNs();
  const qint64 parsed = ParseMapped(path, checksum);
  const qint64 mappedNs = timer.nsecsElapsed();
  const qint64 mappedCpuNs = CpuNs() - cpu;
  if (parsed != count) {
    std::fprintf(stderr, "the mapped parse read %lld lines\n", static_cast<long long>(parsed));
    return 1;
  }
  Report("parse of the mapped file", mappedNs, mappedCpuNs, size);

  {
    TProfileTextReader reader;
    if (!reader.Open(path)) return 1;
    std::printf("size hint %lld for %d lines (%.3f x)\n", static_cast<long long>(reader.SizeHint()),
                count, static_cast<double>(reader.SizeHint()) / count);
  }

  // The window's Load of the text file and of the same profile as CSV and
  // JSON lines.
  if (!MeasureLoad("Load (text)", path, count)) return 1;
  for (const TProfileFileFormat format : {TProfileFileFormat::Csv, TProfileFileFormat::Jsonl}) {
    const TProfileFormat &entry = ProfileFormatOf(format);
    const QString other = dir.filePath(QStringLiteral("profile") + QLatin1String(entry.Extension));
    {
      const TProfile written = RecordedProfile(count);
      if (!WriteFormat(other, entry, written)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(other));
        return 1;
      }
    }
    const QByteArray what = QByteArray("Load (") + entry.Name + ")";
    if (!MeasureLoad(what.constData(), other, count)) return 1;
    QFile::remove(other);
  }

#ifdef TORVEX_CLI
  const QByteArray cli = TORVEX_CLI;
  const QByteArray file = QFile::encodeName(path);
  const TChildFigures summary = RunChild({cli, "summary", file});
  ReportChild("torvex-profiler-cli summary", summary);
  std::printf("  %.2f x the parse of the mapped file\n", summary.WallS / (mappedNs / 1e9));
  const QByteArray png = QFile::encodeName(dir.filePath("plot.png"));
  const TChildFigures plot = RunChild({cli, "plot", file, "-o", png});
  ReportChild("torvex-profiler-cli plot -o .png", plot);
  const QImage picture(QString::fromLocal8Bit(png));
  std::printf("  %s: %d x %d pixels, %lld bytes\n", picture.isNull() ? "not a picture" : "PNG",
              picture.width(), picture.height(),
              static_cast<long long>(QFileInfo(QString::fromLocal8Bit(png)).size()));
  const QByteArray empty = QFile::encodeName(dir.filePath("empty.txt"));
  QFile(QString::fromLocal8Bit(empty)).open(QIODevice::WriteOnly);
  ReportChild("summary of an empty file", RunChild({cli, "summary", empty}));
#endif
  std::printf("(checksum %g)\n", checksum);
  return 0;
}
