#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <array>
#include <functional>

#include "display/DisplayGeometry.h"
#include "display/ProfilePainter.h"

using namespace torvex;

namespace {

constexpr QRgb Black = 0xFF000000;
constexpr QRgb Blue = 0xFF0000FF;  // background that shows where nothing was drawn
constexpr QRgb Lime = 0xFF00FF00;
constexpr QRgb Green = 0xFF008000;
constexpr QRgb Yellow = 0xFFFFFF00;
constexpr QRgb Red = 0xFFFF0000;

// The font the painter tests measure labels in.
QFont TestFont() {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(11);
  return font;
}

QImage Render(int width, int height, QRgb background,
              const std::function<void(QPainter &)> &paint) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(background);
  QPainter p(&image);
  p.setFont(TestFont());
  paint(p);
  p.end();
  return image;
}

QImage RenderGraph(const TProfile &profile, int position, QRgb background = Black) {
  const int width = 399, height = 271;
  return Render(width, height, background,
                [&](QPainter &p) { PaintProfileGraph(p, width, height, profile, position); });
}

TProfileData Sample(const QList<double> &loads) {
  double readings[10];
  for (int i = 0; i < 10; ++i) readings[i] = loads[i];
  return MakeRecordedSample(0, readings);
}

TProfileData Flat(double load) { return Sample(QList<double>(10, load)); }

// Rows of column x that differ from the background, as a (top, count) pair;
// checks that they form one block of a single colour.
struct TColumnBar {
  int top = -1;
  int count = 0;
  QRgb colour = Black;
};
TColumnBar ColumnBar(const QImage &image, int x, QRgb background = Black) {
  TColumnBar bar;
  for (int y = 0; y < image.height(); ++y) {
    const QRgb c = image.pixel(x, y);
    if (c == background) continue;
    if (bar.count == 0) {
      bar.top = y;
      bar.colour = c;
    }
    if (c != bar.colour || y != bar.top + bar.count) return {-2, -1, c};  // not one block
    ++bar.count;
  }
  return bar;
}

// The bar of a peak 0..7 at height 271 spans rows 270 up to 271 - h + 1.
constexpr std::array<int, 8> FullHeights = {0, 39, 77, 116, 155, 194, 232, 271};

int CountColour(const QImage &image, const QRect &box, QRgb colour) {
  int n = 0;
  for (int y = box.top(); y <= box.bottom(); ++y)
    for (int x = box.left(); x <= box.right(); ++x)
      if (image.pixel(x, y) == colour) ++n;
  return n;
}

// The text as it should look in a label box: lime, unsmoothed, top left at
// the box corner, on black.
QImage ExpectedLabel(const QString &text, const QSize &size) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(Black);
  QPainter p(&image);
  QFont font = TestFont();
  font.setStyleStrategy(QFont::NoAntialias);
  p.setFont(font);
  p.setPen(QColor(Lime));
  p.drawText(0, p.fontMetrics().ascent(), text);
  return image;
}

// A label drawn opaquely: its box holds exactly the lime text on black, and
// the background just right of it is untouched.
void VerifyOpaqueLabel(const QImage &image, const QRect &box, const QString &text) {
  QVERIFY2(CountColour(image, box, Lime) > 0, "label text missing");
  QCOMPARE(image.copy(box), ExpectedLabel(text, box.size()));
  QCOMPARE(image.pixel(box.right() + 1, box.top()), Blue);
  QCOMPARE(image.pixel(box.right() + 1, box.bottom()), Blue);
}

}  // namespace

class TestDisplayPainter : public QObject {
  Q_OBJECT

 private slots:
  void bar_data() {
    QTest::addColumn<QList<double>>("loads");
    QTest::addColumn<int>("visibleRows");
    QTest::addColumn<QRgb>("colour");
    QTest::newRow("peak 7, steady: rows 270..1") << QList<double>(10, 7.0) << 270 << Green;
    QTest::newRow("peak 1") << QList<double>(10, 1.0) << 38 << Green;
    QTest::newRow("peak 4, little vibration")
        << QList<double>{3, 3, 3, 4, 3, 3, 3, 4, 3, 3} << 154 << Yellow;
    QTest::newRow("peak 5, high vibration")
        << QList<double>{3, 3, 3, 3, 3, 3, 3, 3, 3, 5} << 193 << Red;
    QTest::newRow("peak 0: nothing") << QList<double>(10, 0.0) << 0 << Black;
    QTest::newRow("all readings -1: nothing") << QList<double>(10, -1.0) << 0 << Black;
    QTest::newRow("peak 255: clipped at row 0")
        << QList<double>{0, 0, 0, 255, 0, 0, 0, 0, 0, 0} << 271 << Red;
  }
  void bar() {
    QFETCH(QList<double>, loads);
    QFETCH(int, visibleRows);
    QFETCH(QRgb, colour);
    TProfile profile;
    profile.Append(Sample(loads));
    const QImage image = RenderGraph(profile, 0);

    const TColumnBar bar = ColumnBar(image, 0);
    QCOMPARE(bar.count, visibleRows);
    if (visibleRows > 0) {
      QCOMPARE(bar.colour, colour);
      QCOMPARE(bar.top + bar.count - 1, 270);  // grows from the bottom row
    }
    for (int x = 1; x < image.width(); ++x) QCOMPARE(ColumnBar(image, x).count, 0);
  }

  // Column x shows sample x + position; a wide profile at its maximum fills
  // every column and its last sample stays outside.
  void columnsFollowPosition_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("position");
    QTest::newRow("start") << 1000 << 0;
    QTest::newRow("at the maximum") << 1000 << 600;
    QTest::newRow("odd offset") << 4095 << 3333;
  }
  void columnsFollowPosition() {
    QFETCH(int, count);
    QFETCH(int, position);
    TProfile profile;
    for (int i = 0; i < count; ++i) profile.Append(Flat(i % 8));
    const QImage image = RenderGraph(profile, position);
    for (int x = 0; x < image.width(); ++x) {
      const int peak = (x + position) % 8;
      const TColumnBar bar = ColumnBar(image, x);
      QCOMPARE(bar.count, qMax(0, FullHeights[peak] - 1));
      if (bar.count > 0) QCOMPARE(bar.colour, Green);
    }
  }

  // The graph draws bars and nothing else: columns past the end of the
  // profile (a failed load can leave a short profile behind a large position)
  // and the rows above the bars keep whatever the area held.
  void onlyBarsAreDrawn_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("barColumns");
    QTest::newRow("empty profile") << 0 << 0 << 0;
    QTest::newRow("short profile, scrolled") << 10 << 5 << 5;
    QTest::newRow("scrolled past the end") << 10 << 500 << 0;
    QTest::newRow("wide profile") << 1000 << 0 << 399;
  }
  void onlyBarsAreDrawn() {
    QFETCH(int, count);
    QFETCH(int, position);
    QFETCH(int, barColumns);
    TProfile profile;
    for (int i = 0; i < count; ++i) profile.Append(Flat(7));
    const QImage image = RenderGraph(profile, position, Blue);
    for (int x = 0; x < image.width(); ++x) {
      QCOMPARE(ColumnBar(image, x, Blue).count, x < barColumns ? 270 : 0);
      QCOMPARE(image.pixel(x, 0), Blue);
    }
  }

  void velocityScale_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("startVelocity");
    QTest::addColumn<int>("firstTick");
    QTest::addColumn<int>("firstLabel");
    QTest::addColumn<int>("step");  // +1 ascending, -1 descending
    QTest::newRow("start-up") << 0 << 0 << 0 << 0 << 1;
    QTest::newRow("position 30, start -100") << 30 << -100 << 20 << -50 << 1;
    // Labelled with the velocity each sample was taken at: 100, 50, 0, -50.
    QTest::newRow("descending run from 100") << 0 << 100 << 0 << 100 << -1;
    QTest::newRow("descending, scrolled") << 30 << 2047 << 20 << 1997 << -1;
    QTest::newRow("late position") << 3696 << -2047 << 4 << 1653 << 1;
  }
  void velocityScale() {
    QFETCH(int, position);
    QFETCH(int, startVelocity);
    QFETCH(int, firstTick);
    QFETCH(int, firstLabel);
    QFETCH(int, step);
    const int width = 399, height = 30;
    const QImage image = Render(width, height, Blue, [&](QPainter &p) {
      PaintVelocityScale(p, width, height, position, startVelocity, 1, step);
    });
    const QFontMetrics fm(TestFont());
    const int th = fm.height();
    const int labelTop = th - 7;

    // Ticks: lime exactly in rows 0..4 of every 50th column, nothing else
    // above the labels.
    for (int x = 0; x < width; ++x) {
      const bool tick = x >= firstTick && (x - firstTick) % 50 == 0;
      for (int y = 0; y < 5; ++y) QCOMPARE(image.pixel(x, y), tick ? Lime : Blue);
      for (int y = 5; y < labelTop; ++y) QCOMPARE(image.pixel(x, y), Blue);
    }

    // Labels: text of start + step x index on a black box whose width is
    // that of the expected text; the background between labels is untouched.
    for (int x = firstTick, label = firstLabel; x < width; x += 50, label += 50 * step) {
      const QString text = QString::number(label);
      const QRect box(x, labelTop, fm.horizontalAdvance(text), th);
      if (box.right() + 1 >= width) break;
      VerifyOpaqueLabel(image, box, text);
    }
  }

  // Under a graph whose columns are shared, ticks stand at round labels, as
  // far apart as the labels need, each label drawn as on the window's scale.
  void aggregatedVelocityScale() {
    const int width = 400, height = 30;
    const QImage image = Render(width, height, Blue, [&](QPainter &p) {
      PaintAggregatedVelocityScale(p, width, height, 100000, -2047);
    });
    const QFontMetrics fm(TestFont());
    const int th = fm.height();
    const int labelTop = th - 7;
    const QList<int> ticks{8, 88, 168, 248, 328};  // labels 0, 20000, ... 80000
    for (int x = 0; x < width; ++x)
      for (int y = 0; y < 5; ++y) QCOMPARE(image.pixel(x, y), ticks.contains(x) ? Lime : Blue);
    for (int i = 0; i < ticks.size(); ++i) {
      const QString text = QString::number(i * 20000);
      VerifyOpaqueLabel(image, QRect(ticks[i], labelTop, fm.horizontalAdvance(text), th), text);
    }
  }

  void loadScale() {
    const int width = 30, height = 271;
    const QImage image =
        Render(width, height, Blue, [&](QPainter &p) { PaintLoadScale(p, width, height); });
    const QFontMetrics fm(TestFont());
    const int tw = fm.horizontalAdvance(QStringLiteral("7"));
    const int th = fm.height();
    const std::array<int, 8> tops = LoadScaleRows(height, th);
    if (th == 13) QCOMPARE(tops, (std::array<int, 8>{0, 37, 74, 111, 147, 184, 221, 258}));

    for (int i = 0; i < 8; ++i) {
      const int y = tops[size_t(i)];
      const int tickRow = y + th / 2;
      for (int x = width - 7; x < width; ++x) QCOMPARE(image.pixel(x, tickRow), Lime);
      QCOMPARE(image.pixel(width - 8, tickRow), Blue);  // end point not drawn
      VerifyOpaqueLabel(image, QRect(width - 9 - tw, y, tw, th), QString::number(7 - i));
    }
    // The tick column holds nothing but the eight ticks.
    int tickPixels = 0;
    for (int y = 0; y < height; ++y)
      if (image.pixel(width - 1, y) == Lime) ++tickPixels;
    QCOMPARE(tickPixels, 8);
  }
};

QTEST_MAIN(TestDisplayPainter)
#include "test_display_painter.moc"
