// Start to first paint of the window against a bare Qt window of the same
// size, with and without a large profile given on the command line; and,
// apart, a bare window holding one QLabel, for what any text costs.
// Usage: bench-window-start [rounds] [samples] [window]
// (default 15 rounds, a file of 1,000,000 samples, the window of this build;
// another build's window, given, is timed alongside it). The platform is the
// environment's: QT_QPA_PLATFORM, or xcb when DISPLAY is set (run under
// xvfb-run for an X server), else offscreen. Each round starts the four
// programs in turn; a probe plugin notes when the first paint has gone to
// the screen and ends the program there.
#include <time.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

qint64 MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Milliseconds from the start of the process to its first paint; the
// painted window's size in *size. Negative when no paint was noted.
double StartToPaintMs(const QString &program, const QStringList &args, const QString &outFile,
                      QString *size) {
  QFile::remove(outFile);
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(TORVEX_PROBE_PLUGIN_PATH));
  env.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("torvex-first-paint"));
  env.insert(QStringLiteral("TORVEX_FIRST_PAINT_OUT"), outFile);
  process.setProcessEnvironment(env);
  const qint64 t0 = MonotonicNs();
  process.start(program, args);
  if (!process.waitForFinished(60000)) {
    process.kill();
    process.waitForFinished();
    return -1;
  }
  QFile out(outFile);
  if (!out.open(QIODevice::ReadOnly)) return -1;
  const QList<QByteArray> fields = out.readAll().trimmed().split(' ');
  if (fields.size() < 3) return -1;
  if (size) *size = QString::fromLatin1(fields[1] + ' ' + fields[2]);
  return double(fields[0].toLongLong() - t0) / 1e6;
}

struct TFigures {
  std::vector<double> Ms;
  std::vector<double> Ratios;  // to the bare window of the same round
  int Failed = 0;              // starts that noted no paint: left out of the figures
  void Add(double ms, double bareMs) {
    if (ms < 0) {
      ++Failed;
      return;
    }
    Ms.push_back(ms);
    if (bareMs > 0) Ratios.push_back(ms / bareMs);
  }
  static double MedianOf(std::vector<double> s) {
    std::sort(s.begin(), s.end());
    return s.empty() ? 0 : s[s.size() / 2];
  }
  double RatioMedian() const { return MedianOf(Ratios); }
  double Median() const { return MedianOf(Ms); }
  double Min() const { return Ms.empty() ? 0 : *std::min_element(Ms.begin(), Ms.end()); }
  double Max() const { return Ms.empty() ? 0 : *std::max_element(Ms.begin(), Ms.end()); }
};

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 15;
  const int samples = argc > 2 ? std::max(1, atoi(argv[2])) : 1000000;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");
  QTemporaryDir dir;
  const QString profile = dir.filePath(QStringLiteral("large.txt"));
  {
    std::string text;
    for (int i = 0; i < samples; ++i)
      text += std::to_string(i % 4095 - 2047) +
              ", 2, 3, 2, 2, 2, 2, 2, 2, 2, 2,  3.16227766016838E-0001\r\n";
    QFile f(profile);
    if (!f.open(QIODevice::WriteOnly) ||
        f.write(text.data(), qint64(text.size())) != qint64(text.size()))
      return 1;
  }
  // Never the developer's settings: an empty file of the benchmark's own.
  const QString settings = dir.filePath(QStringLiteral("TorvexProfiler910.ini"));
  QFile(settings).open(QIODevice::WriteOnly);
  const QString out = dir.filePath(QStringLiteral("paint"));
  const QString window = QStringLiteral(TORVEX_WINDOW);
  const QString other = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
  const QString bare = QStringLiteral(TORVEX_BARE_WINDOW);

  // The bare window takes the size the tool's window paints at.
  QString size;
  if (StartToPaintMs(window, {QStringLiteral("--settings"), settings}, out, &size) < 0) {
    std::fprintf(stderr, "the window did not paint\n");
    return 1;
  }
  const QStringList bareArgs = size.split(u' ');
  const QStringList labelArgs = bareArgs + QStringList{QStringLiteral("--label")};
  const QStringList windowArgs{QStringLiteral("--settings"), settings};
  const QStringList fileArgs = windowArgs + QStringList{profile};
  TFigures bareMs, labelMs, windowMs, fileMs, otherMs, otherFileMs;
  for (int round = 0; round < rounds; ++round) {
    const double bareRound = StartToPaintMs(bare, bareArgs, out, nullptr);
    bareMs.Add(bareRound, bareRound);
    labelMs.Add(StartToPaintMs(bare, labelArgs, out, nullptr), bareRound);
    windowMs.Add(StartToPaintMs(window, windowArgs, out, nullptr), bareRound);
    fileMs.Add(StartToPaintMs(window, fileArgs, out, nullptr), bareRound);
    if (other.isEmpty()) continue;
    otherMs.Add(StartToPaintMs(other, windowArgs, out, nullptr), bareRound);
    otherFileMs.Add(StartToPaintMs(other, fileArgs, out, nullptr), bareRound);
  }
  std::printf("platform %s, window %s pixels, %d rounds interleaved; start to first paint:\n",
              qgetenv("QT_QPA_PLATFORM").constData(), qPrintable(size), rounds);
  // The ratio of the medians, and the median of each round's ratio to the
  // bare window started just before it, which a drift of the machine's speed
  // over the run moves less.
  const auto row = [&](const char *name, const TFigures &f) {
    std::printf(
        "  %-34s %7.1f ms median (%.1f to %.1f), %.2f x the bare window (%.2f x by rounds)\n", name,
        f.Median(), f.Min(), f.Max(), f.Median() / bareMs.Median(), f.RatioMedian());
  };
  row("bare Qt window", bareMs);
  row("torvex-profiler", windowMs);
  const QString withFile = QStringLiteral("torvex-profiler with %1 samples").arg(samples);
  row(qPrintable(withFile), fileMs);
  if (!other.isEmpty()) {
    std::printf("  %s:\n", qPrintable(other));
    row("  the same, without a file", otherMs);
    row(qPrintable(QStringLiteral("  the same, with %1 samples").arg(samples)), otherFileMs);
  }
  const int failed = bareMs.Failed + labelMs.Failed + windowMs.Failed + fileMs.Failed +
                     otherMs.Failed + otherFileMs.Failed;
  if (failed > 0) std::printf("  (%d starts noted no paint and are left out)\n", failed);
  // Not what the figures above are set against: what text alone adds.
  std::printf(
      "  %-34s %7.1f ms median (%.1f to %.1f), %.2f x the bare window; the tool %.2f x it\n",
      "bare window holding one QLabel", labelMs.Median(), labelMs.Min(), labelMs.Max(),
      labelMs.Median() / bareMs.Median(), windowMs.Median() / labelMs.Median());
  return 0;
}
