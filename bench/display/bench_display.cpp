// Paint cost of the graph and both scales at every scroll position of a full
// sweep (4095 samples). Usage: bench-display [step]  (default step 1)
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>

#include <time.h>

#include "display/ProfilePainter.h"
#include "display/ScrollRange.h"

using namespace torvex;

namespace {

constexpr int GraphWidth = 399, GraphHeight = 271;
constexpr int XScaleHeight = 30, YScaleWidth = 30;
constexpr int SampleCount = 4095;

TProfile RandomProfile() {
  std::mt19937 random(910);
  std::uniform_int_distribution<int> load(0, 7);
  TProfile profile;
  for (int i = 0; i < SampleCount; ++i) {
    double readings[10];
    for (double &r : readings) r = load(random);
    profile.Append(MakeRecordedSample(i - 2047, readings));
  }
  return profile;
}

QFont WindowFont() {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(11);
  return font;
}

// One full paint as a panel does it: fill black, open a painter with the
// window font, paint.
template <typename Paint>
void PaintArea(QImage &image, const Paint &paint) {
  image.fill(Qt::black);
  QPainter p(&image);
  p.setFont(WindowFont());
  paint(p);
}

// CPU time of this thread: the machine is shared, and wall time would count
// the time other processes hold the core.
qint64 ThreadCpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}  // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const int step = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;

  const TProfile profile = RandomProfile();
  QImage graph(GraphWidth, GraphHeight, QImage::Format_RGB32);
  QImage xScale(GraphWidth, XScaleHeight, QImage::Format_RGB32);
  QImage yScale(YScaleWidth, GraphHeight, QImage::Format_RGB32);
  const int lastPosition = ProfileEndPosition(SampleCount, GraphWidth);  // 3696

  auto paintGraph = [&](int position) {
    PaintArea(graph, [&](QPainter &p) {
      PaintProfileGraph(p, GraphWidth, GraphHeight, profile, position);
    });
  };
  auto paintXScale = [&](int position) {
    PaintArea(xScale, [&](QPainter &p) {
      PaintVelocityScale(p, GraphWidth, XScaleHeight, position, -2047);
    });
  };
  auto paintYScale = [&](int) {
    PaintArea(yScale, [&](QPainter &p) { PaintLoadScale(p, YScaleWidth, GraphHeight); });
  };
  // Warm up the font and glyph caches.
  paintGraph(0);
  paintXScale(0);
  paintYScale(0);

  // Per area and per full paint (the three areas one after the other).
  qint64 areaTotalNs[3] = {}, areaMaxNs[3] = {};
  qint64 totalNs = 0, maxNs = 0, wallTotalNs = 0;
  int paints = 0;
  QElapsedTimer wall;
  for (int position = 0; position <= lastPosition; position += step) {
    qint64 frameNs = 0;
    int area = 0;
    wall.start();
    for (const auto &paint :
         {std::function<void(int)>(paintGraph), std::function<void(int)>(paintXScale),
          std::function<void(int)>(paintYScale)}) {
      const qint64 start = ThreadCpuNs();
      paint(position);
      const qint64 ns = ThreadCpuNs() - start;
      areaTotalNs[area] += ns;
      areaMaxNs[area] = std::max(areaMaxNs[area], ns);
      frameNs += ns;
      ++area;
    }
    wallTotalNs += wall.nsecsElapsed();
    totalNs += frameNs;
    maxNs = std::max(maxNs, frameNs);
    ++paints;
  }
  std::printf(
      "bench-display: %d full paints (graph %dx%d + velocity scale %dx%d + load "
      "scale %dx%d, positions 0..%d step %d)\n",
      paints, GraphWidth, GraphHeight, GraphWidth, XScaleHeight, YScaleWidth, GraphHeight,
      lastPosition, step);
  const char *names[3] = {"graph", "velocity scale", "load scale"};
  for (int a = 0; a < 3; ++a)
    std::printf("  %-15s mean %8.1f us, max %8.1f us\n", names[a], areaTotalNs[a] / 1000.0 / paints,
                areaMaxNs[a] / 1000.0);
  std::printf(
      "full paint: mean %.1f us, max %.1f us CPU time (target < 1000 us); "
      "mean %.1f us wall time\n",
      totalNs / 1000.0 / paints, maxNs / 1000.0, wallTotalNs / 1000.0 / paints);
  return 0;
}
