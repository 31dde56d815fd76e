// Paint cost of the graph and both scales at every scroll position of a full
// sweep (4095 samples); then the readout under the pointer (its text and the
// hint's paint) at every column, and every zoom step of the graph (graph,
// reference outline and velocity scale at the new zoom).
// Usage: bench-display [step]  (default step 1)
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

#include <time.h>

#include "display/DisplayGeometry.h"
#include "display/ProfilePainter.h"
#include "display/ProfileReadout.h"
#include "display/ReferenceOutline.h"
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

// Median, least and largest of a list of CPU times, in microseconds.
void PrintSpread(const char *what, std::vector<qint64> ns) {
  std::sort(ns.begin(), ns.end());
  std::printf(
      "%s: %zu times, median %.1f us, range %.1f .. %.1f us, 99th percentile %.1f us CPU time "
      "(target < 1000 us)\n",
      what, ns.size(), ns[ns.size() / 2] / 1000.0, ns.front() / 1000.0, ns.back() / 1000.0,
      ns[ns.size() * 99 / 100] / 1000.0);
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

  // The readout: the column's text (with a reference) and a paint of it as
  // the hint shows it, at every column of the first screen and of the whole
  // sweep at 16 samples per column.
  const TReferenceOutline outline(profile);
  QImage hint(220, 160, QImage::Format_RGB32);
  std::vector<qint64> readoutNs;
  // Warm up as above: the hint's glyphs, the outline's lookups.
  for (const int zoom : {1, 16}) {
    const TSampleSpan samples = ZoomColumnSamples(SampleCount, 0, zoom);
    const QString text = ColumnReadout(profile, samples.First, samples.Count, outline);
    PaintArea(hint, [&](QPainter &p) {
      p.drawText(hint.rect(), Qt::AlignLeft | Qt::TextWordWrap, text);
    });
  }
  for (const int zoom : {1, 16}) {
    const int columns = std::min(GraphWidth, ZoomColumnCount(SampleCount, zoom));
    for (int x = 0; x < columns; ++x) {
      const qint64 start = ThreadCpuNs();
      const TSampleSpan samples = ZoomColumnSamples(SampleCount, x, zoom);
      const QString text = ColumnReadout(profile, samples.First, samples.Count, outline);
      PaintArea(hint, [&](QPainter &p) {
        p.setPen(Qt::white);
        p.drawText(hint.rect(), Qt::AlignLeft | Qt::TextWordWrap, text);
      });
      readoutNs.push_back(ThreadCpuNs() - start);
    }
  }
  PrintSpread("readout (text + hint paint)", readoutNs);

  // Zoom steps 1 -> 16 and back, from positions across the sweep: the graph
  // with its outline and the velocity scale repainted at the new zoom.
  const int zooms[] = {1, 2, 4, 8, 16, 8, 4, 2, 1};
  const auto zoomStep = [&](int sample, int zoom) {
    const int columns = ZoomColumnCount(SampleCount, zoom);
    const int position = std::min(sample / zoom, ZoomedScrollMaximum(columns, GraphWidth, zoom));
    const qint64 start = ThreadCpuNs();
    PaintArea(graph, [&](QPainter &p) {
      PaintZoomedGraph(p, GraphWidth, GraphHeight, profile, position, zoom);
      PaintZoomedReferenceOutline(p, GraphWidth, GraphHeight, profile, position, outline, zoom);
    });
    PaintArea(xScale, [&](QPainter &p) {
      PaintZoomedVelocityScale(p, GraphWidth, XScaleHeight, position, -2047, zoom);
    });
    return ThreadCpuNs() - start;
  };
  // The first zoomed paint of a process meets cold caches; it is reported
  // apart, then every level is warmed up as the plain paints were.
  const qint64 coldNs = zoomStep(0, 2);
  for (const int zoom : zooms) zoomStep(0, zoom);
  std::vector<qint64> zoomNs;
  for (int sample = 0; sample < SampleCount; sample += 64 * step)
    for (size_t i = 1; i < std::size(zooms); ++i) zoomNs.push_back(zoomStep(sample, zooms[i]));
  std::printf("first zoom step of the process: %.1f us CPU time\n", coldNs / 1000.0);
  PrintSpread("zoom step (graph + outline + velocity scale)", zoomNs);
  return 0;
}
