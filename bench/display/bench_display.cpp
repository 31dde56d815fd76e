// Paint cost of the graph and both scales at every scroll position of a full
// sweep (4095 samples). Usage: bench-display [step]  (default step 1)
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "display/ProfilePainter.h"
#include "display/ScrollRange.h"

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

  auto paintAll = [&](int position) {
    PaintArea(graph, [&](QPainter &p) {
      PaintProfileGraph(p, GraphWidth, GraphHeight, profile, position);
    });
    PaintArea(xScale, [&](QPainter &p) {
      PaintVelocityScale(p, GraphWidth, XScaleHeight, position, -2047);
    });
    PaintArea(yScale, [&](QPainter &p) { PaintLoadScale(p, YScaleWidth, GraphHeight); });
  };
  paintAll(0);  // warm up font and glyph caches

  qint64 totalNs = 0, maxNs = 0;
  int paints = 0;
  QElapsedTimer timer;
  for (int position = 0; position <= lastPosition; position += step) {
    timer.start();
    paintAll(position);
    const qint64 ns = timer.nsecsElapsed();
    totalNs += ns;
    maxNs = std::max(maxNs, ns);
    ++paints;
  }
  std::printf("bench-display: %d full paints (graph %dx%d + velocity scale %dx%d + load "
              "scale %dx%d, positions 0..%d step %d)\n",
              paints, GraphWidth, GraphHeight, GraphWidth, XScaleHeight, YScaleWidth,
              GraphHeight, lastPosition, step);
  std::printf("mean %.1f us, max %.1f us per full paint (target < 1000 us)\n",
              totalNs / 1000.0 / paints, maxNs / 1000.0);
  return 0;
}
