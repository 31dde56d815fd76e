/*
 * Checks how ten load readings become a recorded sample, and how its standard deviation becomes a
 * vibration class and a colour. The first table runs readings through the whole chain, the second
 * probes the class limits directly, and the last test fixes the colour values.
 */
#include <QtTest>
#include <cmath>

#include "profiling/ProfileData.h"

using namespace torvex;

using Readings = QList<double>;
// Lets the enum travel through the test tables, which store their cells by meta type.
Q_DECLARE_METATYPE(TVibrationClass)

class TestProfileData : public QObject {
  Q_OBJECT
 private slots:
  void recordedStatistics_data() {
    QTest::addColumn<Readings>("r");
    QTest::addColumn<double>("stdDev");
    QTest::addColumn<double>("peak");
    QTest::addColumn<TVibrationClass>("cls");
    const auto G = TVibrationClass::Green, Y = TVibrationClass::Yellow, R = TVibrationClass::Red;
    QTest::newRow("ten equal") << Readings{3, 3, 3, 3, 3, 3, 3, 3, 3, 3} << 0.0 << 3.0 << G;
    // The expected values are sqrt((10 * sum of squares - sum squared) / 90), the deviation with
    // divisor n - 1. Here the sum is 31 and the squares give 97, so (970 - 961) / 90 = 0.1 and the
    // root, about 0.316, is still green.
    QTest::newRow("nine 3, one 4")
        << Readings{3, 3, 3, 3, 3, 3, 3, 3, 3, 4} << std::sqrt(0.1) << 4.0 << G;
    QTest::newRow("eight 3, two 4")
        << Readings{3, 4, 3, 3, 3, 3, 3, 3, 3, 4} << std::sqrt(16.0 / 90) << 4.0 << Y;
    QTest::newRow("eight 3, a 2, a 4")
        << Readings{3, 3, 2, 3, 3, 3, 3, 3, 3, 4} << std::sqrt(20.0 / 90) << 4.0 << Y;
    QTest::newRow("five 2, five 3")
        << Readings{2, 2, 2, 2, 2, 3, 3, 3, 3, 3} << std::sqrt(25.0 / 90) << 3.0 << Y;
    QTest::newRow("sqrt 29/90 is red")
        << Readings{3, 3, 3, 3, 3, 3, 3, 2, 4, 4} << std::sqrt(29.0 / 90) << 4.0 << R;
    QTest::newRow("nine 3, one 5")
        << Readings{3, 3, 3, 3, 3, 3, 3, 3, 3, 5} << std::sqrt(0.4) << 5.0 << R;
    // The -1 counts like any other reading: sum 26, squares 82, (820 - 676) / 90 = 1.6.
    QTest::newRow("one time-out") << Readings{3, 3, 3, 3, 3, 3, 3, 3, 3, -1} << std::sqrt(1.6)
                                  << 3.0 << R;
    // The peak is -1 here, so a search for it must not start from 0.
    QTest::newRow("all time-outs")
        << Readings{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1} << 0.0 << -1.0 << G;
    // A deviation of -1 marks the row as having no expected value; the test then skips that
    // comparison.
    QTest::newRow("peak first of ties")
        << Readings{2, 5, 5, 1, 0, 0, 0, 0, 0, 0} << -1.0 << 5.0 << R;
  }
  void recordedStatistics() {
    QFETCH(Readings, r);
    QFETCH(double, stdDev);
    QFETCH(double, peak);
    QFETCH(TVibrationClass, cls);
    double readings[10];
    // Each row must hold exactly ten readings: more would overrun the array, fewer would leave
    // slots unset.
    std::copy(r.begin(), r.end(), readings);
    const TProfileData s = MakeRecordedSample(-12, readings);
    QCOMPARE(s.Velocity, -12);
    for (int i = 0; i < 10; ++i) QCOMPARE(s.Loads[i], readings[i]);
    if (stdDev >= 0) QCOMPARE(s.StdDev, stdDev);  // exact: the sums are exact for integers
    QCOMPARE(PeakLoad(s), peak);
    QCOMPARE(VibrationClass(s.StdDev), cls);
  }

  void thresholds_data() {
    QTest::addColumn<double>("stdDev");
    QTest::addColumn<TVibrationClass>("cls");
    QTest::newRow("0.35 is green") << 0.35 << TVibrationClass::Green;
    // The nearest double above 0.35 pins the limit itself to green; the same trick below 0.55 pins
    // that limit to red.
    QTest::newRow("just above 0.35") << std::nextafter(0.35, 1.0) << TVibrationClass::Yellow;
    QTest::newRow("0.5") << 0.5 << TVibrationClass::Yellow;
    QTest::newRow("0.5499999") << 0.5499999 << TVibrationClass::Yellow;
    QTest::newRow("just below 0.55") << std::nextafter(0.55, 0.0) << TVibrationClass::Yellow;
    QTest::newRow("0.55 is red") << 0.55 << TVibrationClass::Red;
    QTest::newRow("negative loaded value") << -1.0 << TVibrationClass::Green;
  }
  void thresholds() {
    QFETCH(double, stdDev);
    QFETCH(TVibrationClass, cls);
    QCOMPARE(VibrationClass(stdDev), cls);
  }

  void colourValuesHaveRedInTheLowByte() {
    QCOMPARE(VibrationColour(TVibrationClass::Green), 0x008000u);
    // Yellow is red plus green, so the two low bytes are full; with red in the high byte it would
    // be 0xFFFF00.
    QCOMPARE(VibrationColour(TVibrationClass::Yellow), 0x00FFFFu);
    QCOMPARE(VibrationColour(TVibrationClass::Red), 0x0000FFu);
  }
};

QTEST_GUILESS_MAIN(TestProfileData)
#include "test_profile_data.moc"
