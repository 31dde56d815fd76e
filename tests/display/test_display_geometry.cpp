#include <QTest>

#include <climits>
#include <cmath>
#include <limits>

#include "display/DisplayGeometry.h"

using namespace torvex;

class TestDisplayGeometry : public QObject {
  Q_OBJECT

 private slots:
  void barHeight_data() {
    QTest::addColumn<double>("peak");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("expected");
    const int full[] = {0, 39, 77, 116, 155, 194, 232, 271};
    for (int peak = 0; peak <= 7; ++peak)
      QTest::addRow("peak %d at 271", peak) << double(peak) << 271 << full[peak];
    // Exact halves round to the even neighbour.
    QTest::newRow("0.5 -> 0") << 0.25 << 14 << 0;
    QTest::newRow("1.5 -> 2") << 0.75 << 14 << 2;
    QTest::newRow("2.5 -> 2") << 1.25 << 14 << 2;
    QTest::newRow("3.5 -> 4") << 3.5 << 7 << 4;
    QTest::newRow("all readings -1") << -1.0 << 271 << -39;
    QTest::newRow("board byte 255") << 255.0 << 271 << 9872;
    // Values a loaded file may hold: must not overflow the int conversion.
    QTest::newRow("huge") << 1e300 << 271 << INT_MAX;
    QTest::newRow("huge negative") << -1e300 << 271 << INT_MIN;
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << 271 << INT_MAX;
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
    QTest::newRow("peak 7 leaves row 0") << 271 << 271 << 1 << 270;
    QTest::newRow("peak 1") << 39 << 271 << 233 << 270;
    QTest::newRow("h 2: one pixel") << 2 << 271 << 270 << 270;
    QTest::newRow("h 1: end point only") << 1 << 271 << -1 << -1;
    QTest::newRow("h 0") << 0 << 271 << -1 << -1;
    QTest::newRow("negative") << -39 << 271 << -1 << -1;
    QTest::newRow("just above the area") << 272 << 271 << 0 << 270;
    QTest::newRow("saturated") << INT_MAX << 271 << 0 << 270;
  }
  void visibleBarRows() {
    QFETCH(int, h);
    QFETCH(int, height);
    QFETCH(int, top);
    QFETCH(int, bottom);
    const TRowSpan rows = VisibleBarRows(h, height);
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
    QTest::newRow("at the maximum") << 4095 << 399 << 3695 << 0 << 398;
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
    QTest::newRow("position 30") << 30 << 399
                                 << std::vector<int>{20, 70, 120, 170, 220, 270, 320, 370};
    QTest::newRow("column W included") << 50 << 100 << std::vector<int>{0, 50, 100};
    QTest::newRow("position 49") << 49 << 399
                                 << std::vector<int>{1, 51, 101, 151, 201, 251, 301, 351};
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
    QTest::addColumn<qint64>("expected");
    QTest::newRow("position 30, start -100") << 30 << 20 << -100 << qint64(-50);
    QTest::newRow("descending run labels by index") << 0 << 100 << 100 << qint64(200);
    QTest::newRow("no wrap at the int limit") << 100 << 0 << INT_MAX << qint64(INT_MAX) + 100;
  }
  void velocityLabelValue() {
    QFETCH(int, position);
    QFETCH(int, x);
    QFETCH(int, start);
    QFETCH(qint64, expected);
    QCOMPARE(qint64(VelocityLabelValue(position, x, start)), expected);
  }

  void loadScaleRows_data() {
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("textHeight");
    QTest::addColumn<std::vector<int>>("expected");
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
    for (int height = 20; height <= 400; ++height)
      for (int th = 8; th <= 20; ++th) QCOMPARE(LoadScaleRows(height, th)[7], height - th);
  }
};

QTEST_APPLESS_MAIN(TestDisplayGeometry)
#include "test_display_geometry.moc"
