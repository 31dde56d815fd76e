/*
 * Table-driven checks of the integer arithmetic behind the display: bar heights, visible rows and
 * columns, tick positions, label values and picture widths. Each `_data` slot fills a table, and
 * Qt Test runs the slot of the same name once per row, reading the values back by column name. The
 * functions under test get plain numbers and return plain values, so nothing is painted and the
 * rows share no state. Expected values are literals worked out beforehand, except in the last
 * test, which sweeps a range and checks a relation.
 */
#include <QTest>

#include <climits>
#include <cmath>
#include <limits>

#include "display/DisplayGeometry.h"
#include "display/ProfilePicture.h"

using namespace torvex;

class TestDisplayGeometry : public QObject {
  Q_OBJECT

 private slots:
  // The names and types given to `addColumn` must match the `QFETCH` calls in `barHeight()`, and
  // each row must supply its values in that order. A mismatch shows up only when the test runs.
  void barHeight_data() {
    QTest::addColumn<double>("peak");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("expected");
    // Peak times height / 7, rounded to the nearest integer. At height 271 peak 1 gives 38.71, so
    // 39, and peak 4 gives 154.86, so 155.
    const int full[] = {0, 39, 77, 116, 155, 194, 232, 271};
    for (int peak = 0; peak <= 7; ++peak)
      QTest::addRow("peak %d at 271", peak) << double(peak) << 271 << full[peak];
    // Exact halves round to the even neighbour.
    QTest::newRow("0.5 -> 0") << 0.25 << 14 << 0;
    // 0.75 * 14 / 7 is exactly 1.5. The inputs here are exact in binary, so the halves are true
    // ties and not rounding noise.
    QTest::newRow("1.5 -> 2") << 0.75 << 14 << 2;
    QTest::newRow("2.5 -> 2") << 1.25 << 14 << 2;
    QTest::newRow("3.5 -> 4") << 3.5 << 7 << 4;
    // The sign survives: -38.71 rounds to -39. Clipping is left to `VisibleBarRows`, which turns a
    // negative height into an empty span.
    QTest::newRow("all readings -1") << -1.0 << 271 << -39;
    // 255 * 271 / 7 is 9872.14. A height far above the area is returned as it is, not cut to 271.
    QTest::newRow("board byte 255") << 255.0 << 271 << 9872;
    // Values a loaded file may hold: must not overflow the int conversion.
    QTest::newRow("huge") << 1e300 << 271 << INT_MAX;
    QTest::newRow("huge negative") << -1e300 << 271 << INT_MIN;
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << 271 << INT_MAX;
    // NaN compares false with every bound, so a range clamp alone need not catch it. The expected
    // 0 yields no visible rows.
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << 271 << 0;
  }
  void barHeight() {
    QFETCH(double, peak);
    QFETCH(int, height);
    QFETCH(int, expected);
    QCOMPARE(BarHeight(peak, height), expected);
  }

  void visibleBarRows_data() {
    QTest::addColumn<int>("h");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("top");  // -1: nothing visible
    QTest::addColumn<int>("bottom");
    // The top row is height - h + 1, here 271 - 271 + 1 = 1, and the bottom row is height - 1. A
    // bar of height h therefore covers h - 1 rows.
    QTest::newRow("peak 7 leaves row 0") << 271 << 271 << 1 << 270;
    QTest::newRow("peak 1") << 39 << 271 << 233 << 270;
    QTest::newRow("h 2: one pixel") << 2 << 271 << 270 << 270;
    // The top would be 271, below the last row 270, so the span is empty.
    QTest::newRow("h 1: end point only") << 1 << 271 << -1 << -1;
    QTest::newRow("h 0") << 0 << 271 << -1 << -1;
    QTest::newRow("negative") << -39 << 271 << -1 << -1;
    // 271 - 272 + 1 = 0 is the first height that reaches row 0. Taller bars are clamped there.
    QTest::newRow("just above the area") << 272 << 271 << 0 << 270;
    QTest::newRow("saturated") << INT_MAX << 271 << 0 << 270;
  }
  void visibleBarRows() {
    QFETCH(int, h);
    QFETCH(int, height);
    QFETCH(int, top);
    QFETCH(int, bottom);
    const TRowSpan rows = VisibleBarRows(h, height);
    // For an empty span only `Empty()` is checked; its `Top` and `Bottom` values are not part of
    // what this test fixes.
    if (top < 0) {
      QVERIFY(rows.Empty());
      return;
    }
    QCOMPARE(rows.Top, top);
    QCOMPARE(rows.Bottom, bottom);
  }

  void graphColumns_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("first");  // -1: no column
    QTest::addColumn<int>("last");
    QTest::newRow("empty profile") << 0 << 399 << 0 << -1 << -1;
    QTest::newRow("one sample") << 1 << 399 << 0 << 0 << 0;
    QTest::newRow("count = W") << 399 << 399 << 0 << 0 << 398;
    QTest::newRow("count = W + 1: column W not drawn") << 400 << 399 << 0 << 0 << 398;
    // Column x shows sample x + position, so column 398 shows sample 3695 + 398 = 4093. Sample
    // 4094, the last one, stays outside.
    QTest::newRow("at the maximum") << 4095 << 399 << 3695 << 0 << 398;
    // Samples 5 to 9 remain after scrolling by 5, filling columns 0 to 4.
    QTest::newRow("short profile scrolled: stops at its end") << 10 << 399 << 5 << 0 << 4;
    QTest::newRow("scrolled past the end") << 10 << 399 << 10 << -1 << -1;
    QTest::newRow("negative position never reads index < 0") << 10 << 399 << -3 << 3 << 9;
  }
  void graphColumns() {
    QFETCH(int, count);
    QFETCH(int, width);
    QFETCH(int, position);
    QFETCH(int, first);
    QFETCH(int, last);
    const TColumnSpan columns = GraphColumns(count, width, position);
    if (first < 0) {
      QVERIFY(columns.Empty());
      return;
    }
    QCOMPARE(columns.First, first);
    QCOMPARE(columns.Last, last);
  }

  void velocityTickColumns_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("width");
    QTest::addColumn<std::vector<int>>("expected");
    QTest::newRow("start-up") << 0 << 399 << std::vector<int>{0, 50, 100, 150, 200, 250, 300, 350};
    // A tick stands where x + position is a multiple of 50: 30 + 20 = 50 gives the first column,
    // 20.
    QTest::newRow("position 30") << 30 << 399
                                 << std::vector<int>{20, 70, 120, 170, 220, 270, 320, 370};
    // Unlike the bars, ticks may stand at x = width, one past the last drawn column.
    QTest::newRow("column W included") << 50 << 100 << std::vector<int>{0, 50, 100};
    QTest::newRow("position 49") << 49 << 399
                                 << std::vector<int>{1, 51, 101, 151, 201, 251, 301, 351};
    // The first multiple of 50 falls at column 49, just past the width of 48.
    QTest::newRow("none in a narrow strip") << 1 << 48 << std::vector<int>{};
    QTest::newRow("late position")
        << 3696 << 399 << std::vector<int>{4, 54, 104, 154, 204, 254, 304, 354};
  }
  void velocityTickColumns() {
    QFETCH(int, position);
    QFETCH(int, width);
    QFETCH(std::vector<int>, expected);
    QCOMPARE(VelocityTickColumns(position, width), expected);
  }

  void velocityLabelValue_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("step");
    QTest::addColumn<qint64>("expected");
    // The label is start + step * (position + x): -100 + (30 + 20) = -50.
    QTest::newRow("position 30, start -100") << 30 << 20 << -100 << 1 << qint64(-50);
    // The velocity at which the sample was taken: 120 down to 20 reads 20
    // at index 100, not 220.
    QTest::newRow("descending run") << 0 << 100 << 120 << -1 << qint64(20);
    QTest::newRow("descending, past the end") << 100 << 50 << 120 << -1 << qint64(-30);
    // The sum has to be formed in 64 bits. Start and step are ints, but the label can lie outside
    // the int range.
    QTest::newRow("no wrap at the int limit") << 100 << 0 << INT_MAX << 1 << qint64(INT_MAX) + 100;
    QTest::newRow("no wrap descending") << 100 << 0 << INT_MIN << -1 << qint64(INT_MIN) - 100;
  }
  void velocityLabelValue() {
    QFETCH(int, position);
    QFETCH(int, x);
    QFETCH(int, start);
    QFETCH(int, step);
    QFETCH(qint64, expected);
    // `QCOMPARE` wants both sides of one type, hence the cast to the column's `qint64`.
    QCOMPARE(qint64(VelocityLabelValue(position, x, start, step)), expected);
  }

  // A picture's graph: bars as asked while they fit the limit, narrower bars
  // while every sample still has a column, shared columns past that.
  void pictureLayout_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("barWidth");
    QTest::addColumn<int>("maxWidth");
    QTest::addColumn<int>("graphWidth");
    QTest::addColumn<int>("bar");
    QTest::addColumn<bool>("aggregated");
    QTest::newRow("three samples") << 3 << 1 << 8192 << 3 << 1 << false;
    QTest::newRow("empty profile: one bar's room") << 0 << 4 << 8192 << 4 << 4 << false;
    QTest::newRow("widest bars that fit exactly") << 256 << 32 << 8192 << 8192 << 32 << false;
    // 300 bars of 32 would need 9600 columns. 8192 / 300 rounds down to 27, and 300 * 27 = 8100,
    // so the graph may end up narrower than the limit.
    QTest::newRow("bars narrowed to fit") << 300 << 32 << 8192 << 8100 << 27 << false;
    QTest::newRow("a column a sample at the limit") << 8192 << 1 << 8192 << 8192 << 1 << false;
    QTest::newRow("one sample more shares columns") << 8193 << 1 << 8192 << 8192 << 1 << true;
    QTest::newRow("a chosen limit") << 1000000 << 1 << 800 << 800 << 1 << true;
    // 99 is cut to 32, giving 3 * 32 = 96 columns.
    QTest::newRow("bar width clamped") << 3 << 99 << 8192 << 96 << 32 << false;
    // A limit of 0 is raised to 1, so ten samples share a single column.
    QTest::newRow("limit clamped below") << 10 << 1 << 0 << 1 << 1 << true;
    QTest::newRow("limit clamped above") << 100000 << 1 << 1000000 << 65536 << 1 << true;
  }
  void pictureLayout() {
    QFETCH(int, count);
    QFETCH(int, barWidth);
    QFETCH(int, maxWidth);
    QFETCH(int, graphWidth);
    QFETCH(int, bar);
    QFETCH(bool, aggregated);
    const TPictureLayout layout = PictureLayout(count, barWidth, maxWidth);
    QCOMPARE(layout.GraphWidth, graphWidth);
    QCOMPARE(layout.BarWidth, bar);
    QCOMPARE(layout.Aggregated, aggregated);
  }

  // Round labels, at least minSpacing columns apart, each at the column of
  // the sample it names (label - start).
  void aggregatedVelocityTicks_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("minSpacing");
    QTest::addColumn<int>("step");  // +1 ascending, -1 descending
    QTest::addColumn<int>("ticks");
    QTest::addColumn<std::vector<int>>("firstColumns");
    QTest::addColumn<std::vector<int>>("firstLabels");
    // 50 columns hold 12500 samples, and the next round step is 20000. Label 0 is sample 2047, and
    // 2047 / 250 = 8.19 puts it in column 8.
    QTest::newRow("250 samples a column, step 20000")
        << 100000 << 400 << -2047 << 50 << 1 << 5 << std::vector<int>{8, 88, 168, 248, 328}
        << std::vector<int>{0, 20000, 40000, 60000, 80000};
    QTest::newRow("20 samples a column, step 1000")
        << 12000 << 600 << -2047 << 50 << 1 << 12 << std::vector<int>{2, 52, 102}
        << std::vector<int>{-2000, -1000, 0};
    // Label -5000 is sample 4999, the last of 5000. 4999 / 50 rounds down to column 99, still
    // inside the graph.
    QTest::newRow("negative labels, the last sample's included")
        << 5000 << 100 << -9999 << 50 << 1 << 1 << std::vector<int>{99} << std::vector<int>{-5000};
    QTest::newRow("wider labels, step 10000")
        << 1000000 << 8192 << 0 << 60 << 1 << 100 << std::vector<int>{0, 81, 163}
        << std::vector<int>{0, 10000, 20000};
    // A full sweep down, 2047 to -2047: labels fall from left to right.
    QTest::newRow("descending, step 2000")
        << 4095 << 200 << 2047 << 50 << -1 << 3 << std::vector<int>{2, 99, 197}
        << std::vector<int>{2000, 0, -2000};
    // Going down, the sample index is start - label: -5001 + 10000 = 4999.
    QTest::newRow("descending through negative labels, the last sample's included")
        << 5000 << 100 << -5001 << 50 << -1 << 1 << std::vector<int>{99}
        << std::vector<int>{-10000};
  }
  void aggregatedVelocityTicks() {
    QFETCH(int, count);
    QFETCH(int, columns);
    QFETCH(int, start);
    QFETCH(int, minSpacing);
    QFETCH(int, step);
    QFETCH(int, ticks);
    QFETCH(std::vector<int>, firstColumns);
    QFETCH(std::vector<int>, firstLabels);
    const std::vector<TVelocityTick> got =
        AggregatedVelocityTicks(count, columns, start, minSpacing, step);
    // Checked before the loop because a failing `QCOMPARE` leaves the function, so `got` is not
    // indexed past its end. The two lists may hold just the leading ticks, but must be equally
    // long.
    QCOMPARE(int(got.size()), ticks);
    for (size_t i = 0; i < firstColumns.size(); ++i) {
      QCOMPARE(got[i].Column, firstColumns[i]);
      QCOMPARE(got[i].Label, qint64(firstLabels[i]));
    }
    // Covers the ticks the lists leave out. Rounding columns down cannot bring two ticks closer
    // than a whole spacing they already keep.
    for (size_t i = 1; i < got.size(); ++i)
      QVERIFY(got[i].Column - got[i - 1].Column >= minSpacing);
  }

  void loadScaleRows_data() {
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("textHeight");
    QTest::addColumn<std::vector<int>>("expected");
    // Eight labels share 271 - 13 = 258 rows in seven steps of 36.86. Each row is rounded from its
    // own multiple: 2 * 36.86 = 73.71 gives 74, 4 * 36.86 = 147.43 gives 147.
    QTest::newRow("271, text 13") << 271 << 13
                                  << std::vector<int>{0, 37, 74, 111, 147, 184, 221, 258};
    QTest::newRow("271, text 14") << 271 << 14
                                  << std::vector<int>{0, 37, 73, 110, 147, 184, 220, 257};
    QTest::newRow("step 1") << 20 << 13 << std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7};
  }
  void loadScaleRows() {
    QFETCH(int, height);
    QFETCH(int, textHeight);
    QFETCH(std::vector<int>, expected);
    const std::array<int, 8> rows = LoadScaleRows(height, textHeight);
    QCOMPARE(std::vector<int>(rows.begin(), rows.end()), expected);
  }

  // The bottom label always sits exactly one text height above the bottom,
  // whatever rounding the step picked up on the way.
  void loadScaleBottomLabel() {
    // The sweep starts at 20 because the tallest text is 20, which keeps height - th from going
    // negative. At 20 and 20 the bottom label sits at row 0.
    for (int height = 20; height <= 400; ++height)
      for (int th = 8; th <= 20; ++th) QCOMPARE(LoadScaleRows(height, th)[7], height - th);
  }
};

// No application object is created, which suits tests that use neither fonts, painting nor an
// event loop.
QTEST_APPLESS_MAIN(TestDisplayGeometry)
#include "test_display_geometry.moc"
