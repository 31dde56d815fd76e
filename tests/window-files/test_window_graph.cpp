// The graph of the real window under the pointer and the keyboard: the
// readout in its hint, zoom through 1..16 samples per column with its scale,
// scroll range and outline, what the profile is, and the context menu.
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QMenu>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolTip>
#include <QWheelEvent>
#include <QtTest>

#include <memory>

#include "BoxAnswer.h"
#include "FileDialogAnswer.h"
#include "GraphPixels.h"
#include "ProfileSamples.h"
#include "SessionAccess.h"
#include "TestFiles.h"
#include "WindowControls.h"
#include "WindowTestCase.h"
#include "app/PaintBox.h"
#include "app/TorvexProfilerMain.h"
#include "display/DisplayGeometry.h"
#include "display/ProfileReadout.h"
#include "files/ProfileRecordFormats.h"

using namespace torvex;

// Checks the view at a zoom and leaves the test when it failed.
#define CHECKED_VIEW(zoom)                  \
  do {                                      \
    VerifyZoomedView(zoom);                 \
    if (QTest::currentTestFailed()) return; \
  } while (false)

namespace {

const QString LoadError = QStringLiteral("An error has occurred while trying to load the file!");

// A full sweep's worth of samples from velocity `first` up; readings vary so
// that columns differ in height and colour.
QByteArray SweepText(int first, int count) {
  QByteArray text;
  for (int i = 0; i < count; ++i) {
    text += QByteArray::number(first + i);
    for (int r = 0; r < 10; ++r) text += ", " + QByteArray::number((i * 7 + r * (i % 3)) % 8);
    text += ",  0.00000000000000E+0000\r\n";
  }
  return text;
}

// The hint as shown, its wrapping undone.
QString ShownHint() { return QToolTip::text().replace(u'\n', u' '); }
QString Unwrapped(QString text) { return text.replace(u'\n', u' '); }

}  // namespace

class TestWindowGraph : public TWindowTestCase {
  Q_OBJECT

  TPaintBox *Graph() { return Control<TPaintBox>("PBGraph"); }
  QScrollBar *Scroll() { return Control<QScrollBar>("ScrollBar"); }
  const TProfile &Profile() { return form_->Session().Profile(); }

  // The graph and its velocity scale as the window shows them, against a
  // fresh paint at `zoom` samples per column.
  void VerifyZoomedView(int zoom) {
    QImage graph(Graph()->size(), QImage::Format_RGB32);
    graph.fill(Qt::black);
    {
      QPainter p(&graph);
      PaintZoomedGraph(p, graph.width(), graph.height(), Profile(), Scroll()->value(), zoom);
    }
    QCOMPARE(Graph()->grab().toImage().convertToFormat(QImage::Format_RGB32), graph);
    auto *scale = Control<TPaintBox>("PBXScale");
    const QImage shown = scale->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QImage expected(shown.size(), QImage::Format_RGB32);
    expected.fill(Qt::black);
    {
      QPainter p(&expected);
      p.setFont(scale->font());
      PaintZoomedVelocityScale(p, expected.width(), expected.height(), Scroll()->value(),
                               form_->Session().ProfileStartVelocity(), zoom,
                               form_->Session().ProfileVelocityStep());
    }
    QCOMPARE(shown, expected);
  }

  void Rest(int x) {
    QHelpEvent help(QEvent::ToolTip, QPoint(x, 100), Graph()->mapToGlobal(QPoint(x, 100)));
    QApplication::sendEvent(Graph(), &help);
  }

  void Key(int key) { QTest::keyClick(form_.get(), Qt::Key(key), Qt::ControlModifier); }

 private slots:
  void initTestCase() { QVERIFY(dir_.isValid()); }
  void init() {
    QVERIFY(OpenWindow());
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
  }
  void cleanup() {
    QToolTip::hideText();
    CloseWindow();
  }

  // Resting on a column shows its readout; moving on changes the text in
  // place; off the bars it goes, and resting there names the profile.
  void readoutFollowsThePointer() {
    form_->LoadProfileFile(Write(QStringLiteral("sweep.txt"), SweepText(-2047, 4095)));
    QCOMPARE(Profile().Count(), 4095);
    Scroll()->setValue(1000);
    Rest(10);
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(ShownHint(), Unwrapped(ColumnReadout(Profile(), 1010, 1)));
    QVERIFY(ShownHint().startsWith(QStringLiteral("Velocity: -1037 ")));

    QTest::mouseMove(Graph(), QPoint(11, 100));
    QTRY_COMPARE(ShownHint(), Unwrapped(ColumnReadout(Profile(), 1011, 1)));
    QTest::mouseMove(Graph(), QPoint(200, 120));
    QTRY_COMPARE(ShownHint(), Unwrapped(ColumnReadout(Profile(), 1200, 1)));
    QVERIFY(QToolTip::isVisible());

    // Zoomed all the way out: a column stands for 16 samples, and past the
    // 256 columns of the sweep there are no bars.
    Control<QScrollBar>("ScrollBar")->setValue(0);
    for (int i = 0; i < 4; ++i) Key(Qt::Key_Minus);
    QTest::mouseMove(Graph(), QPoint(201, 120));
    QTRY_COMPARE(ShownHint(), Unwrapped(ColumnReadout(Profile(), 201 * 16, 16)));
    QVERIFY(ShownHint().startsWith(QStringLiteral("Velocities: 1169 to 1184 (16 samples) ")));
    QTest::mouseMove(Graph(), QPoint(300, 120));
    QTRY_VERIFY(!QToolTip::isVisible());

    // No column under the pointer: the graph's hint names the file.
    Rest(300);
    QTRY_VERIFY(QToolTip::isVisible());
    QVERIFY2(ShownHint().endsWith(QStringLiteral(" File: sweep.txt")), qPrintable(ShownHint()));
    QVERIFY(ShownHint().startsWith(QStringLiteral("Here the Torvex profile is shown.")));

    // With a reference, its peak and the difference.
    const TProfile reference = FlatSamples(1169, 3, 2);
    form_->SetReferenceProfile(reference);
    Rest(201);
    QTRY_COMPARE(ShownHint(),
                 Unwrapped(ColumnReadout(Profile(), 201 * 16, 16, TReferenceOutline(reference))));
    QVERIFY(ShownHint().contains(QStringLiteral("Reference highest peak: 2 (difference ")));
  }

  // What the profile is: nothing before there is one, a loaded file's name,
  // a recording not saved, and no file after a failed load.
  void profileHint() {
    const QString general = Control<QWidget>("PnlGraph")->toolTip();
    Rest(5);
    QTRY_COMPARE(QToolTip::text().replace(u'\n', u' '), Unwrapped(general));

    form_->LoadProfileFile(Write(QStringLiteral("short.txt"), SweepText(0, 10)));
    Rest(50);
    QTRY_VERIFY(ShownHint().endsWith(QStringLiteral("File: short.txt")));

    // A CSV or JSON-lines file also tells the run it holds.
    TRunRecord record;
    record.DateTime = QStringLiteral("2026-03-01T10:00:00+01:00");
    record.Board = QStringLiteral("QM910 Evaluation Board V3");
    record.Motor = QStringLiteral("QD760");
    record.Microsteps = 16;
    record.PulseDiv = 5;
    record.VStart = 0;
    record.VEnd = 9;
    record.Tags = {{QStringLiteral("unit"), QStringLiteral("A-7")}};
    TRunEnd end;
    end.Status = TRunEndStatus::Interrupted;
    end.Signal = QStringLiteral("SIGINT");
    end.Samples = 2;
    std::string csv = CsvHead(record);
    for (int i = 0; i < 2; ++i) AppendCsvSample(csv, FlatSamples(0, 2, 3).At(i));
    csv += CsvEnd(end);
    form_->LoadProfileFile(Write(QStringLiteral("run.csv"), QByteArray::fromStdString(csv)));
    Rest(50);
    QTRY_VERIFY2(ShownHint().endsWith(QStringLiteral(
                     "File: run.csv Date: 2026-03-01T10:00:00+01:00 Board: QM910 Evaluation Board "
                     "V3 Motor: QD760 Microsteps: 16 PULSE_DIV: 5 Range: 0 to 9 Tags: unit=A-7 "
                     "Run ended: interrupted by SIGINT")),
                 qPrintable(ShownHint()));

    emit form_->Session().RunStarted();
    TSessionTestAccess::Profile(form_->Session()).Clear();
    TSessionTestAccess::Profile(form_->Session()).Append(FlatSamples(0, 1, 3).At(0));
    emit form_->Session().RunFinished(TRunResult{});
    Rest(50);
    QTRY_VERIFY(ShownHint().endsWith(QStringLiteral("Profile: recorded, not saved")));

    TSeenBox box;
    {
      auto boxes = AnswerBoxes(QStringLiteral("OK"), box);
      form_->LoadProfileFile(Write(QStringLiteral("bad.txt"), "1, 2\r\n"));
    }
    QCOMPARE(box.Count, 1);
    Rest(50);
    QTRY_COMPARE(QToolTip::text().replace(u'\n', u' '), Unwrapped(general));
  }

  // Ctrl+- from 1 to 16 samples per column and Ctrl++ back, on a full sweep
  // scrolled to sample 2000: columns, labels and scroll range at each step,
  // the sample at column 0 kept while the range allows, no sample changed.
  void zoomThroughEveryStep() {
    form_->LoadProfileFile(Write(QStringLiteral("sweep.txt"), SweepText(-2047, 4095)));
    const TProfile before = Profile();
    Scroll()->setValue(2000);
    CHECKED_VIEW(1);
    QCOMPARE(Scroll()->maximum(), 4095 - 399 - 1);

    struct TStep {
      int zoom, maximum, position;
    };
    // Columns: ceil(4095 / zoom); the range shows the last column.
    const TStep out[] = {
        {2, 2048 - 399, 1000}, {4, 1024 - 399, 500}, {8, 512 - 399, 113}, {16, 0, 0}};
    for (const TStep &step : out) {
      Key(Qt::Key_Minus);
      QCOMPARE(Scroll()->maximum(), step.maximum);
      QCOMPARE(Scroll()->value(), step.position);
      CHECKED_VIEW(step.zoom);
    }
    // Already at 16: nothing changes.
    Key(Qt::Key_Minus);
    CHECKED_VIEW(16);
    // The whole sweep on one screen: column 255 holds the last 15 samples.
    const QImage whole = Graph()->grab().toImage();
    QVERIFY(whole.pixel(255, 270) != qRgb(0, 0, 0));
    for (int x = 256; x < 399; ++x) QCOMPARE(whole.pixel(x, 270), qRgb(0, 0, 0));

    const TStep in[] = {{8, 512 - 399, 0}, {4, 1024 - 399, 0}, {2, 2048 - 399, 0}};
    for (const TStep &step : in) {
      Key(Qt::Key_Plus);
      QCOMPARE(Scroll()->maximum(), step.maximum);
      QCOMPARE(Scroll()->value(), step.position);
      CHECKED_VIEW(step.zoom);
    }
    Scroll()->setValue(600);
    Key(Qt::Key_0);  // actual size: sample 1200 at column 0
    QCOMPARE(Scroll()->maximum(), 4095 - 399 - 1);
    QCOMPARE(Scroll()->value(), 1200);
    CHECKED_VIEW(1);
    Key(Qt::Key_Plus);  // no finer step than one sample per column
    CHECKED_VIEW(1);

    QCOMPARE(Profile().Count(), before.Count());
    for (int i = 0; i < before.Count(); ++i)
      QVERIFY(std::memcmp(&Profile().At(i), &before.At(i), sizeof(TProfileData)) == 0);
    QVERIFY(form_->Session().ProfileSaved());
  }

  // Ctrl with the wheel over the graph zooms around the pointer; the wheel
  // alone does nothing.
  void wheelZoomsAroundThePointer() {
    form_->LoadProfileFile(Write(QStringLiteral("sweep.txt"), SweepText(0, 4095)));
    Scroll()->setValue(1000);
    const auto wheel = [&](int delta, Qt::KeyboardModifiers modifiers) {
      const QPointF at(100, 50);
      QWheelEvent event(at, Graph()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                        modifiers, Qt::NoScrollPhase, false);
      QApplication::sendEvent(Graph(), &event);
    };
    wheel(-120, Qt::NoModifier);
    QCOMPARE(Scroll()->value(), 1000);
    CHECKED_VIEW(1);
    wheel(-120, Qt::ControlModifier);  // sample 1100 stays at column 100
    QCOMPARE(Scroll()->value(), 1100 / 2 - 100);
    CHECKED_VIEW(2);
    wheel(-60, Qt::ControlModifier);  // half a notch: not yet
    CHECKED_VIEW(2);
    wheel(-60, Qt::ControlModifier);
    CHECKED_VIEW(4);
    wheel(240, Qt::ControlModifier);
    CHECKED_VIEW(1);
    QCOMPARE(Scroll()->value(), 1000);
  }

  // A run appending samples while zoomed: the view follows the end column
  // by column, the last column in view; the end of the run shows the start.
  void followsTheEndWhileZoomed() {
    Key(Qt::Key_Minus);
    Key(Qt::Key_Minus);  // 4 samples per column
    emit form_->Session().RunStarted();
    TProfile &profile = TSessionTestAccess::Profile(form_->Session());
    profile.Clear();
    TSessionTestAccess::SetStartVelocity(form_->Session(), 100);
    const TProfile samples = FlatSamples(100, 2000, 3);
    for (int n = 1; n <= 2000; ++n) {
      profile.Append(samples.At(n - 1));
      emit form_->Session().SampleAppended(samples.At(n - 1), n);
      const int columns = (n + 3) / 4;
      const int end = std::max(0, columns - 399);
      if (Scroll()->value() != end || Scroll()->maximum() != end)
        QFAIL(qPrintable(QStringLiteral("after %1 samples: position %2, maximum %3, expected %4")
                             .arg(n)
                             .arg(Scroll()->value())
                             .arg(Scroll()->maximum())
                             .arg(end)));
    }
    CHECKED_VIEW(4);
    QVERIFY(Graph()->grab().toImage().pixel(398, 270) != qRgb(0, 0, 0));
    emit form_->Session().RunFinished(TRunResult{});
    QCOMPARE(Scroll()->value(), 0);
    CHECKED_VIEW(4);
    form_->Session().SetProfileSaved(true);
  }

  // The outline follows the zoom: each column the highest reference peak of
  // its samples.
  void outlineFollowsTheZoom() {
    form_->LoadProfileFile(Write(QStringLiteral("sweep.txt"), SweepText(0, 4095)));
    TProfile reference = FlatSamples(160, 8, 2);
    reference.Append(FlatSamples(170, 1, 5).At(0));
    form_->SetReferenceProfile(reference);
    const int height = Graph()->height();
    for (int i = 0; i < 4; ++i) Key(Qt::Key_Minus);
    // Velocities 160..175 are column 10 at 16 per column.
    QCOMPARE(WhitePixels(Graph()->grab().toImage()),
             (QList<QPoint>{{10, height - BarHeight(5, height)}}));
    Key(Qt::Key_0);
    QCOMPARE(WhitePixels(Graph()->grab().toImage()).size(), 9);
  }

  // Right click and the Menu key open the graph's menu; its items set and
  // clear the reference and zoom.
  void contextMenu() {
    form_->LoadProfileFile(Write(QStringLiteral("sweep.txt"), SweepText(0, 4095)));
    auto *menu = form_->findChild<QMenu *>(QStringLiteral("PopupGraph"));
    QVERIFY(menu);
    QStringList items;
    for (const QAction *action : menu->actions())
      items << (action->isSeparator()
                    ? QStringLiteral("-")
                    : action->text() + u'\t' +
                          action->shortcut().toString(QKeySequence::PortableText));
    QCOMPARE(
        items,
        (QStringList{QStringLiteral("Set reference\u2026\t"), QStringLiteral("Clear reference\t"),
                     QStringLiteral("-"), QStringLiteral("Zoom in\tCtrl++"),
                     QStringLiteral("Zoom out\tCtrl+-"), QStringLiteral("Actual size\tCtrl+0")}));

    // Through the window system, which turns the right button into the
    // context menu's event.
    QTest::mouseClick(form_->windowHandle(), Qt::RightButton, Qt::NoModifier,
                      Graph()->mapTo(form_.get(), QPoint(50, 50)));
    QTRY_VERIFY(menu->isVisible());
    const auto item = [&](const char *name) {
      return menu->findChild<QAction *>(QLatin1String(name), Qt::FindDirectChildrenOnly)
                 ? menu->findChild<QAction *>(QLatin1String(name))
                 : form_->findChild<QAction *>(QLatin1String(name));
    };
    QVERIFY(item("ItemSetReference")->isEnabled());
    QVERIFY(!item("ItemClearReference")->isEnabled());  // no reference yet
    QVERIFY(!item("ItemZoomIn")->isEnabled());
    QVERIFY(item("ItemZoomOut")->isEnabled());
    menu->hide();

    // Set reference: Load's dialog, then the outline.
    TSeenDialog dialog;
    {
      auto answer = AnswerFileDialogs(Write(QStringLiteral("ref.txt"), SweepText(100, 50)), dialog);
      item("ItemSetReference")->trigger();
    }
    QCOMPARE(dialog.Count, 1);
    QCOMPARE(dialog.ObjectName, QStringLiteral("OpenDialog"));
    QVERIFY(!WhitePixels(Graph()->grab().toImage()).isEmpty());

    // A file that is not a profile: Load's box, and the reference stays.
    TSeenBox box;
    {
      auto answer = AnswerFileDialogs(Write(QStringLiteral("bad.txt"), "x\r\n"), dialog);
      auto boxes = AnswerBoxes(QStringLiteral("OK"), box);
      item("ItemSetReference")->trigger();
    }
    QCOMPARE(box.Count, 1);
    QCOMPARE(box.Text, LoadError);
    QVERIFY(!WhitePixels(Graph()->grab().toImage()).isEmpty());

    // The Menu key opens the same menu; Clear reference removes the outline.
    // The Menu key reaches the window as the system's context-menu request
    // to the focused control (the offscreen platform does not make one from
    // the key): Open, which has no menu of its own.
    auto *focus = Control<QWidget>("BtnOpen");
    focus->setFocus();
    QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(5, 5),
                              focus->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(focus, &menuKey);
    QTRY_VERIFY(menu->isVisible());
    QVERIFY(item("ItemClearReference")->isEnabled());
    menu->hide();
    item("ItemClearReference")->trigger();
    QVERIFY(WhitePixels(Graph()->grab().toImage()).isEmpty());

    item("ItemZoomOut")->trigger();
    CHECKED_VIEW(2);
    item("ItemZoomOut")->trigger();
    CHECKED_VIEW(4);
    item("ItemZoomIn")->trigger();
    CHECKED_VIEW(2);
    item("ItemActualSize")->trigger();
    CHECKED_VIEW(1);
  }
};

QTEST_MAIN(TestWindowGraph)
#include "test_window_graph.moc"
