// Start to first paint of the window against a bare Qt window of the same
// size, with and without a large profile given on the command line; and,
// apart, a bare window holding one QLabel, for what any text costs.
// Usage: bench-window-start [rounds] [samples]
// (default 15 rounds, a file of 1,000,000 samples). The platform is the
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
  int Failed = 0;  // starts that noted no paint: left out of the figures
  void Add(double ms) {
    if (ms < 0)
      ++Failed;
    else
      Ms.push_back(ms);
  }
  double Median() const {
    std::vector<double> s = Ms;
    std::sort(s.begin(), s.end());
    return s.empty() ? 0 : s[s.size() / 2];
  }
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
  const QString bare = QStringLiteral(TORVEX_BARE_WINDOW);

  // The bare window takes the size the tool's window paints at.
  QString size;
  if (StartToPaintMs(window, {QStringLiteral("--settings"), settings}, out, &size) < 0) {
    std::fprintf(stderr, "the window did not paint\n");
    return 1;
  }
  const QStringList bareArgs = size.split(u' ');
  const QStringList labelArgs = bareArgs + QStringList{QStringLiteral("--label")};
  TFigures bareMs, labelMs, windowMs, fileMs;
  for (int round = 0; round < rounds; ++round) {
    bareMs.Add(StartToPaintMs(bare, bareArgs, out, nullptr));
    labelMs.Add(StartToPaintMs(bare, labelArgs, out, nullptr));
    windowMs.Add(StartToPaintMs(window, {QStringLiteral("--settings"), settings}, out, nullptr));
    fileMs.Add(
        StartToPaintMs(window, {QStringLiteral("--settings"), settings, profile}, out, nullptr));
  }
  std::printf("platform %s, window %s pixels, %d rounds interleaved; start to first paint:\n",
              qgetenv("QT_QPA_PLATFORM").constData(), qPrintable(size), rounds);
  const auto row = [&](const char *name, const TFigures &f) {
    std::printf("  %-34s %7.1f ms median (%.1f to %.1f), %.2f x the bare window\n", name,
                f.Median(), f.Min(), f.Max(), f.Median() / bareMs.Median());
  };
  row("bare Qt window", bareMs);
  row("torvex-profiler", windowMs);
  row(qPrintable(QStringLiteral("torvex-profiler with %1 samples").arg(samples)), fileMs);
  const int failed = bareMs.Failed + labelMs.Failed + windowMs.Failed + fileMs.Failed;
  if (failed > 0) std::printf("  (%d starts noted no paint and are left out)\n", failed);
  // Not what the figures above are set against: what text alone adds.
  std::printf(
      "  %-34s %7.1f ms median (%.1f to %.1f), %.2f x the bare window; the tool %.2f x it\n",
      "bare window holding one QLabel", labelMs.Median(), labelMs.Min(), labelMs.Max(),
      labelMs.Median() / bareMs.Median(), windowMs.Median() / labelMs.Median());
  return 0;
}
