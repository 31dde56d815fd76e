/*
 * Table-driven checks of the version and sign-extension helpers, run without a GUI. Qt Test calls
 * each _data slot first, then runs the slot of the same name once per row, fetching the values by
 * column name.
 */
#include <QtTest>

#include "app/TorvexProfilerUtils.h"
#include "link/BoardProtocol.h"

using namespace torvex;

class TestUtils : public QObject {
  Q_OBJECT
 private slots:
  void shortVersion_data() {
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    // clang-format off
    QTest::newRow("1.0.0.0") << "1.0.0.0" << "1.00";
    QTest::newRow("1.2.3.4") << "1.2.3.4" << "1.23";
    // The second and third parts are joined without a dot, so 1 and 15 read as 115.
    QTest::newRow("2.1.15.7") << "2.1.15.7" << "2.115";
    // After a two-digit second part a third part of 0 adds nothing: 1.10, not 1.100.
    QTest::newRow("1.10.0.0") << "1.10.0.0" << "1.10";
    QTest::newRow("12.3.4.5") << "12.3.4.5" << "12.34";
    QTest::newRow("1.2") << "1.2" << "1.20";
    // With three parts the third is not shown; the result is that of 1.2.
    QTest::newRow("1.2.3") << "1.2.3" << "1.20";
    QTest::newRow("empty") << "" << "";
    // clang-format on
  }
  void shortVersion() {
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(ShortVersion(in), out);
  }

  void signExtend_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("bit");
    QTest::addColumn<int>("out");
    // clang-format off
    QTest::newRow("0") << 0 << 11 << 0;
    QTest::newRow("2047") << 2047 << 11 << 2047;
    // Bit 11 is the sign: 2048 - 4096 = -2048.
    QTest::newRow("2048") << 2048 << 11 << -2048;
    QTest::newRow("0x801 -> -2047") << 0x801 << 11 << -2047;
    QTest::newRow("4095") << 4095 << 11 << -1;
    // 4096 has only bit 12 set, above the sign bit, and that is dropped.
    QTest::newRow("4096 only lowered") << 4096 << 11 << 0;
    QTest::newRow("bit 0 keeps") << 5 << 0 << 5;
    // clang-format on
  }
  void signExtend() {
    QFETCH(int, value);
    QFETCH(int, bit);
    QFETCH(int, out);
    QCOMPARE(SignExtend(value, bit), out);
  }

  void fileVersionOfThisTestIsEmpty() {
    // Test binaries carry no version record; a missing file neither.
    QCOMPARE(GetFileVersionString(), QString());
    QCOMPARE(GetFileVersionString("/nonexistent/file"), QString());
  }

  void fileVersionOfTheTool() {
    // Relative to the test's own folder, so the current directory does not matter.
    const QString tool = QCoreApplication::applicationDirPath() + "/../../torvex-profiler";
    if (!QFile::exists(tool)) QSKIP("tool not built");
    QCOMPARE(GetFileVersionString(tool), QString("1.0.0.0"));
    QCOMPARE(ShortVersion(GetFileVersionString(tool)), QString("1.00"));
  }
};

QTEST_GUILESS_MAIN(TestUtils)
#include "test_utils.moc"
