#include <QApplication>
#include <QScrollBar>
#include <QTest>

#include "display/ScrollRange.h"

using namespace torvex;

namespace {

constexpr int W = 399;  // graph width

// The scroll bar as the window sets it up: range 0..100, position 0, no page.
void ResetScrollBar(QScrollBar &bar) {
  bar.setRange(0, 100);
  bar.setPageStep(0);
  bar.setSingleStep(1);
  bar.setValue(0);
}

// What a run does after appending a sample: position first, then maximum,
// each clamped by the scroll bar against the range in force at that moment.
void AfterAppend(QScrollBar &bar, int count) {
  bar.setValue(ProfileEndPosition(count, W));
  bar.setMaximum(ProfileScrollMaximum(count, W));
}

}  // namespace

class TestDisplayScroll : public QObject {
  Q_OBJECT

 private slots:
  void pureValues_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("endPosition");
    QTest::addColumn<int>("maximum");
    QTest::newRow("empty") << 0 << 0 << 0;
    QTest::newRow("narrower than the graph") << 398 << 0 << 0;
    QTest::newRow("count = W") << W << 0 << 0;
    QTest::newRow("W + 1") << W + 1 << 1 << 0;
    QTest::newRow("W + 2") << W + 2 << 2 << 1;
    QTest::newRow("full sweep") << 4095 << 3696 << 3695;
  }
  void pureValues() {
    QFETCH(int, count);
    QFETCH(int, endPosition);
    QFETCH(int, maximum);
    QCOMPARE(ProfileEndPosition(count, W), endPosition);
    QCOMPARE(ProfileScrollMaximum(count, W), maximum);
  }

  // A run appends samples one by one from a fresh start; the user may drag
  // the thumb back to 0 after some sample.
  void runFollowsTheEnd_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("dragAfter");  // 0: no drag
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("maximum");
    QTest::newRow("1 sample") << 1 << 0 << 0 << 0;
    QTest::newRow("count = W") << W << 0 << 0 << 0;
    QTest::newRow("400") << 400 << 0 << 0 << 0;
    QTest::newRow("401") << 401 << 0 << 0 << 1;
    QTest::newRow("402") << 402 << 0 << 1 << 2;
    QTest::newRow("450") << 450 << 0 << 49 << 50;
    QTest::newRow("full sweep") << 4095 << 0 << 3694 << 3695;
    QTest::newRow("drag at 300, next 301") << 301 << 300 << 0 << 0;
    QTest::newRow("drag at 449, next 450") << 450 << 449 << 49 << 50;
  }
  void runFollowsTheEnd() {
    QFETCH(int, count);
    QFETCH(int, dragAfter);
    QFETCH(int, position);
    QFETCH(int, maximum);
    QScrollBar bar(Qt::Horizontal);
    ResetScrollBar(bar);
    for (int c = 1; c <= count; ++c) {
      AfterAppend(bar, c);
      if (c == dragAfter) bar.setValue(0);
    }
    QCOMPARE(bar.value(), position);
    QCOMPARE(bar.maximum(), maximum);
    QCOMPARE(bar.minimum(), 0);
  }

  // A load only updates the maximum; the scroll bar lowers the position.
  void loadKeepsOrLowersPosition_data() {
    QTest::addColumn<int>("newCount");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("maximum");
    QTest::newRow("1000 keeps 500") << 1000 << 500 << 600;
    QTest::newRow("600 lowers to 200") << 600 << 200 << 200;
    QTest::newRow("100 lowers to 0") << 100 << 0 << 0;
    QTest::newRow("empty file") << 0 << 0 << 0;
  }
  void loadKeepsOrLowersPosition() {
    QFETCH(int, newCount);
    QFETCH(int, position);
    QFETCH(int, maximum);
    QScrollBar bar(Qt::Horizontal);
    ResetScrollBar(bar);
    bar.setMaximum(ProfileScrollMaximum(2000, W));
    bar.setValue(500);
    QCOMPARE(bar.value(), 500);

    bar.setMaximum(ProfileScrollMaximum(newCount, W));
    QCOMPARE(bar.value(), position);
    QCOMPARE(bar.maximum(), maximum);
  }
};

QTEST_MAIN(TestDisplayScroll)
#include "test_display_scroll.moc"
