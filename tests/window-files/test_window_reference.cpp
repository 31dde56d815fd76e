// The window started with a profile file and with a reference drawn over the
// graph: Load's reader and error box for the file, the outline's pixels as
// the graph scrolls, and a bad reference refused before any window opens.
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

#include "BoxAnswer.h"
#include "GraphPixels.h"
#include "ProfileSamples.h"
#include "TestFiles.h"
#include "WindowControls.h"
#include "WindowTestCase.h"
#include "app/PaintBox.h"
#include "app/TorvexProfilerMain.h"

using namespace torvex;

namespace {

// count samples of ten equal readings `peak`, velocities from `first` up.
QByteArray Flat(int first, int count, int peak) {
  QByteArray text;
  for (int v = first; v < first + count; ++v) {
    text += QByteArray::number(v);
    for (int i = 0; i < 10; ++i) text += ", " + QByteArray::number(peak);
    text += ",  0.00000000000000E+0000\r\n";
  }
  return text;
}

}  // namespace

class TestWindowReference : public TWindowTestCase {
  Q_OBJECT

  QImage Graph() { return Control<TPaintBox>("PBGraph")->grab().toImage(); }

 private slots:
  void initTestCase() { QVERIFY(dir_.isValid()); }
  void init() { QVERIFY(OpenWindow()); }
  void cleanup() { CloseWindow(); }

  // torvex-profiler FILE: Load's reader, its error box, Export after a good file.
  void fileGivenAtStart_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("samples");
    QTest::newRow("good file") << Flat(-5, 3, 2) << 3;
    QTest::newRow("bad file") << Flat(-5, 3, 2) + "7, 1, 2\r\n" << 0;
  }
  void fileGivenAtStart() {
    QFETCH(QByteArray, content);
    QFETCH(int, samples);
    const QString path = Write("start.txt", content);
    TSeenBox box;
    {
      auto boxes = AnswerBoxes(QStringLiteral("OK"), box);
      form_->LoadProfileFile(path);
    }
    QCOMPARE(form_->Session().Profile().Count(), samples);
    QCOMPARE(Control<QPushButton>("BtnExport")->isEnabled(), samples > 0);
    QCOMPARE(box.Count, samples > 0 ? 0 : 1);
    if (samples == 0)
      QCOMPARE(box.Text, QStringLiteral("An error has occurred while trying to load the file!"));
    else
      QCOMPARE(form_->Session().ProfileStartVelocity(), -5);
  }

  // A reference of 20 velocities (500..519, peak 5) over a profile of 1000
  // (0..999, peak 3): the outline shows where those velocities are shown.
  void outlineScrollsWithTheBars() {
    form_->LoadProfileFile(Write("long.txt", Flat(0, 1000, 3)));
    const QImage before = Graph();
    QVERIFY(WhitePixels(before).isEmpty());
    form_->SetReferenceProfile(FlatSamples(500, 20, 5));
    auto *scroll = Control<QScrollBar>("ScrollBar");
    QCOMPARE(scroll->value(), 0);
    // Velocities 0..398 are shown: the reference has none of them.
    QVERIFY(WhitePixels(Graph()).isEmpty());

    const int height = Control<TPaintBox>("PBGraph")->height();
    // The row just above a bar of peak 5: height - round(5 * height / 7).
    const int row = height - qRound(5.0 * height / 7.0);
    for (const int position : {490, 510, 600}) {
      scroll->setValue(position);
      QList<QPoint> expected;
      for (int v = 500; v < 520; ++v)
        if (v - position >= 0 && v - position < Control<TPaintBox>("PBGraph")->width())
          expected << QPoint(v - position, row);
      const QImage image = Graph();
      QCOMPARE(WhitePixels(image), expected);
      // The bars themselves are untouched: a peak-3 bar keeps its green.
      if (!expected.isEmpty())
        QCOMPARE(image.pixel(expected.first().x(), height - 1), qRgb(0, 128, 0));
    }
    // The outline is painted above everything: no other colour turned white
    // and nothing else changed when the reference is taken away.
    form_->SetReferenceProfile(TProfile());
    scroll->setValue(490);
    QVERIFY(WhitePixels(Graph()).isEmpty());
  }

  // A reference that cannot be read, in any format: one line on standard
  // error, exit 1, and no window.
  void badReferenceEndsTheStart_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("text") << QStringLiteral("broken-ref.txt") << QByteArray("1, 2, 3\r\n");
    QTest::newRow("csv") << QStringLiteral("broken-ref.csv")
                         << QByteArray("# motor: M\nvelocity,load1\n1,2,3\n");
    QTest::newRow("jsonl") << QStringLiteral("broken-ref.jsonl")
                           << QByteArray("{\"type\":\"sample\",\"velocity\":1,\"loads\":[2]}\n");
  }
  void badReferenceEndsTheStart() {
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    const QString broken = Write(name, content);
    QProcess app;
    app.start(QStringLiteral(TORVEX_APP),
              {QStringLiteral("--settings"), dir_.filePath(QStringLiteral("app.ini")),
               QStringLiteral("--reference"), broken});
    QVERIFY(app.waitForFinished(60000));
    QCOMPARE(app.exitCode(), 1);
    const QByteArray err = app.readAllStandardError();
    QCOMPARE(err.count('\n'), 1);
    QVERIFY2(err.contains(name.toUtf8()), err.constData());
  }
};

QTEST_MAIN(TestWindowReference)
#include "test_window_reference.moc"
