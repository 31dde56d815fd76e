// The export's requests, checked on a recording automation: order, cells,
// values, colour blocks, and what happens when a request fails.

#include <QtTest>

#include <cmath>

#include "RecordingAutomation.h"
#include "files/SpreadsheetExport.h"

using namespace torvex;

namespace {

// With -1 as the odd reading the mean is 2.6 and the squared deviations add up to 14.4; divided by
// 9 that is 1.6, whose root is about 1.265, well into red.
TProfileData Recorded(int velocity, double odd) {
  double readings[10] = {3, 3, 3, 3, 3, 3, 3, 3, 3, odd};
  return MakeRecordedSample(velocity, readings);
}

// Ten equal loads have no spread, so an export that worked out StdDev again from the loads would
// colour every such row green. The expected colours hold only if the stored value is used.
TProfileData Loaded(int velocity, double stdDev, double load = 3.0) {
  TProfileData s;
  s.Velocity = velocity;
  for (double &l : s.Loads) l = load;
  s.StdDev = stdDev;
  return s;
}

// Sample i gets velocity i and lands in sheet row i + 2, below the header.
TProfile ProfileOf(const QList<double> &stdDevs) {
  TProfile profile;
  for (int i = 0; i < stdDevs.size(); ++i) profile.Append(Loaded(i, stdDevs[i]));
  return profile;
}

// Matches by prefix and keeps the log's order. "Ranges" leaves out the single "Range" requests,
// and "PutValues A2" leaves out the header cells.
QStringList Matching(const QStringList &log, const QString &prefix) {
  QStringList out;
  for (const QString &entry : log)
    if (entry.startsWith(prefix)) out << entry;
  return out;
}

// std::get throws if the cell holds text, so a number written as a string fails the test.
double Number(const TCellValue &v) { return std::get<double>(v); }

}  // namespace

class TestSpreadsheetExport : public QObject {
  Q_OBJECT

 private slots:
  void fillsWorkbookInOrder() {
    TProfile profile;
    profile.Append(Recorded(-2047, 4));      // StdDev ~0.316: green
    profile.Append(Recorded(0, -1));         // ~1.265: red
    profile.Append(Loaded(2047, 0.5, 3.7));  // loaded: yellow
    TRecordingAutomation sheet;
    bool saved = false;
    ExportProfile(sheet, profile, saved);
    QVERIFY(saved);

    QStringList expected{"Connect", "AddWorkbook", "TakeFirstWorksheet", "BeginFill"};
    // Each of the twelve header cells is a range and a write of its own, while the samples follow
    // in a single block.
    for (char column = 'A'; column <= 'L'; ++column) {
      const QString cell = QStringLiteral("%1:%1").arg(QChar(column) + QStringLiteral("1"));
      expected << "Range " + cell << "PutValues " + cell;
    }
    // Colours are requested class by class, green, yellow, red, and not in row order: the yellow
    // sample in row 4 comes before the red one in row 3.
    expected << "Range A1:L1"
             << "SetBold A1:L1"
             << "Range A2:L4"
             << "PutValues A2:L4"
             << "Ranges A2:L2"
             << "SetFontColour A2:L2 008000"
             << "Ranges A4:L4"
             << "SetFontColour A4:L4 00ffff"
             << "Ranges A3:L3"
             << "SetFontColour A3:L3 0000ff"
             << "EndFill"
             << "ReleaseWorksheet"
             << "ReleaseWorkbook"
             << "ReleaseApplication";
    // Comparing the whole log also catches additional requests, not just missing or misplaced
    // ones.
    QCOMPARE(sheet.Log, expected);

    const char *headers[] = {"Velocity", "Load1", "Load2", "Load3", "Load4",  "Load5",
                             "Load6",    "Load7", "Load8", "Load9", "Load10", "StdDev"};
    for (int c = 0; c < 12; ++c) {
      const QString cell = QStringLiteral("%1%2:%1%2").arg(QChar('A' + c)).arg(1);
      const std::vector<TCellRow> &v = sheet.Values.at(cell);
      QCOMPARE(v.size(), size_t(1));
      QCOMPARE(v[0].size(), size_t(1));
      QCOMPARE(QString::fromStdString(std::get<std::string>(v[0][0])), QString(headers[c]));
    }

    const std::vector<TCellRow> &rows = sheet.Values.at("A2:L4");
    QCOMPARE(rows.size(), size_t(3));
    for (int r = 0; r < 3; ++r) {
      QCOMPARE(rows[r].size(), size_t(12));
      QCOMPARE(Number(rows[r][0]), double(profile.At(r).Velocity));
      for (int l = 0; l < 10; ++l) QCOMPARE(Number(rows[r][1 + l]), profile.At(r).Loads[l]);
      QCOMPARE(Number(rows[r][11]), profile.At(r).StdDev);
    }
    QCOMPARE(Number(rows[2][1]), 3.7);  // not truncated, unlike the text file
    // The second sample's Load10 is its odd reading; the sign must be kept.
    QCOMPARE(Number(rows[1][10]), -1.0);
  }

  void colourBlocks_data() {
    QTest::addColumn<QList<double>>("stdDevs");
    QTest::addColumn<QStringList>("colourRequests");
    // clang-format off
    QTest::newRow("runs of classes") << QList<double>{0.0, 0.0, 0.5, 0.6, 0.6, 0.1}
        << QStringList{"SetFontColour A2:L3;A7:L7 008000", "SetFontColour A4:L4 00ffff",
                       "SetFontColour A5:L6 0000ff"};
    // Both limits belong to the outer classes: 0.35 is still green and 0.55 already red. The next
    // double above 0.35 is yellow and, in row 5, joins 0.5499999 in row 4 to form A4:L5.
    QTest::newRow("thresholds") << QList<double>{0.35, 0.55, 0.5499999, std::nextafter(0.35, 1.0)}
        << QStringList{"SetFontColour A2:L2 008000", "SetFontColour A4:L5 00ffff",
                       "SetFontColour A3:L3 0000ff"};
    QTest::newRow("one class") << QList<double>{1.0, 1.0, 1.0}
        << QStringList{"SetFontColour A2:L4 0000ff"};
    QTest::newRow("alternating") << QList<double>{0.0, 0.4, 0.0, 0.4}
        << QStringList{"SetFontColour A2:L2;A4:L4 008000", "SetFontColour A3:L3;A5:L5 00ffff"};
    // A hundred samples fill rows 2 to 101, which takes the row number to three digits.
    QTest::newRow("sample 99 in row 101") << QList<double>(100, 0.2)
        << QStringList{"SetFontColour A2:L101 008000"};
    // clang-format on
  }

  void colourBlocks() {
    QFETCH(QList<double>, stdDevs);
    QFETCH(QStringList, colourRequests);
    TRecordingAutomation sheet;
    bool saved = false;
    ExportProfile(sheet, ProfileOf(stdDevs), saved);
    QCOMPARE(Matching(sheet.Log, "SetFontColour"), colourRequests);
    // However many colour blocks there are, the values go over in one write.
    QCOMPARE(Matching(sheet.Log, "PutValues A2").size(), 1);
  }

  void emptyProfileWritesHeaderOnly() {
    TRecordingAutomation sheet;
    bool saved = false;
    ExportProfile(sheet, TProfile(), saved);
    QVERIFY(saved);
    QCOMPARE(Matching(sheet.Log, "PutValues").size(), 12);
    // Without samples the data block would end above its start, at A2:L1, so it must not be
    // requested at all.
    QCOMPARE(Matching(sheet.Log, "PutValues A2"), QStringList());
    QCOMPARE(Matching(sheet.Log, "Ranges"), QStringList());
    QCOMPARE(Matching(sheet.Log, "SetBold"), QStringList{"SetBold A1:L1"});
    QCOMPARE(sheet.Log.mid(sheet.Log.size() - 4),
             (QStringList{"EndFill", "ReleaseWorksheet", "ReleaseWorkbook", "ReleaseApplication"}));
  }

  // failAt is the start of the log entry to fail at. fillEnded says whether EndFill must appear:
  // only once BeginFill has succeeded is there a fill to end, so a failing BeginFill has false.
  void failureLeavesProfileUnsaved_data() {
    QTest::addColumn<QString>("failAt");
    QTest::addColumn<bool>("fillEnded");
    // clang-format off
    QTest::newRow("connect") << "Connect" << false;
    QTest::newRow("new workbook") << "AddWorkbook" << false;
    QTest::newRow("first worksheet") << "TakeFirstWorksheet" << false;
    QTest::newRow("begin fill") << "BeginFill" << false;
    QTest::newRow("first header range") << "Range A1:A1" << true;
    QTest::newRow("a header value") << "PutValues F1:F1" << true;
    QTest::newRow("bold") << "SetBold" << true;
    QTest::newRow("data values") << "PutValues A2" << true;
    // The samples are green in row 2 and red in row 3, so this fails at the second class, with the
    // first already coloured.
    QTest::newRow("colour ranges") << "Ranges A3" << true;
    QTest::newRow("a colour") << "SetFontColour A2" << true;
    QTest::newRow("end fill") << "EndFill" << true;
    // clang-format on
  }

  void failureLeavesProfileUnsaved() {
    QFETCH(QString, failAt);
    QFETCH(bool, fillEnded);
    TProfile profile;
    profile.Append(Recorded(1, 4));
    profile.Append(Recorded(2, -1));
    TRecordingAutomation sheet;
    sheet.FailAt = failAt;
    bool saved = false;
    // The error must still reach the caller after the clean-up.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, ExportProfile(sheet, profile, saved));
    QVERIFY(!saved);
    QVERIFY(sheet.FailAt.isEmpty());  // the failure did happen

    // Nothing after the failed request but ending the fill and letting go.
    qsizetype failed = 0;
    while (!sheet.Log[failed].startsWith(failAt)) ++failed;
    const QStringList after = sheet.Log.mid(failed + 1);
    // All three releases are expected even when Connect was what failed.
    QStringList expectedAfter{"ReleaseWorksheet", "ReleaseWorkbook", "ReleaseApplication"};
    // A failing EndFill is the failed request itself and must not be tried a second time, which
    // the count below confirms.
    if (fillEnded && failAt != "EndFill") expectedAfter.prepend("EndFill");
    QCOMPARE(after, expectedAfter);
    QCOMPARE(sheet.Log.count("EndFill"), fillEnded ? 1 : 0);
  }
};

QTEST_GUILESS_MAIN(TestSpreadsheetExport)
#include "test_spreadsheet_export.moc"
