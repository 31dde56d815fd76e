// Every profile format in the window: the text, CSV and JSON-lines files read
// by Load, by the file given at start, by a file dropped on the window and,
// with Ctrl held, as the reference; a broken file of each format gets Load's
// error box; a folder or several files dropped are refused with one box.
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <cstring>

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
#include "files/ProfileRecordFormats.h"
#include "files/ProfileTextFormat.h"

using namespace torvex;

namespace {

const QString LoadError = QStringLiteral("An error has occurred while trying to load the file!");
const QString DropRefused = QStringLiteral("Drop one profile file.");

TRunRecord ExampleRecord() {
  TRunRecord r;
  r.ToolVersion = QStringLiteral("1.0");
  r.DateTime = QStringLiteral("2026-03-01T10:00:00+01:00");
  r.Board = QStringLiteral("DI910");
  r.Motor = QStringLiteral("PK245");
  r.Microsteps = 16;
  r.PulseDiv = 3;
  r.VStart = 10;
  r.VEnd = 19;
  r.Tags = {{QStringLiteral("unit"), QStringLiteral("A-7")}};
  return r;
}

// The profile in a format, as the writers of the command line write it.
QByteArray Written(const QString &format, const TProfile &profile) {
  std::string out;
  TRunEnd end;
  end.Status = TRunEndStatus::Aborted;
  end.Samples = profile.Count();
  if (format == QLatin1String("csv")) out = CsvHead(ExampleRecord());
  if (format == QLatin1String("jsonl")) out = JsonlHead(ExampleRecord());
  for (int i = 0; i < profile.Count(); ++i) {
    if (format == QLatin1String("text")) AppendProfileLine(out, profile.At(i));
    if (format == QLatin1String("csv")) AppendCsvSample(out, profile.At(i));
    if (format == QLatin1String("jsonl")) AppendJsonlSample(out, profile.At(i));
  }
  if (format == QLatin1String("csv")) out += CsvEnd(end);
  if (format == QLatin1String("jsonl")) out += JsonlEnd(end);
  return QByteArray::fromStdString(out);
}

// A file of the format that breaks it in its third sample.
QByteArray Broken(const QString &format) {
  QByteArray good = Written(format, FlatSamples(10, 2, 3));
  if (format == QLatin1String("text")) return good + "12, 3, 3\r\n";
  if (format == QLatin1String("csv")) return good.left(good.indexOf("# end")) + "12,3,x\n";
  return good + "{\"type\":\"sample\",\"velocity\":12,\"loads\":[3,3],\"stddev\":0}\n";
}

}  // namespace

class TestWindowFormats : public TWindowTestCase {
  Q_OBJECT

  QImage Graph() { return Control<TPaintBox>("PBGraph")->grab().toImage(); }

  // Drags urls onto the window and drops them, as a file manager does; the
  // window handles the drop once it is over, which processing the posted
  // events runs.
  void Drop(const QList<QUrl> &urls, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QMimeData mime;
    mime.setUrls(urls);
    const QPoint at = Control<TPaintBox>("PBGraph")->geometry().center();
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::LinkAction, &mime, Qt::LeftButton, modifiers);
    QApplication::sendEvent(form_.get(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::LinkAction, &mime, Qt::LeftButton, modifiers);
    QApplication::sendEvent(form_.get(), &drop);
    QVERIFY(drop.isAccepted());
    QCoreApplication::processEvents();
  }

  // Reads `path` the way `way` names: "Load", "argument" or "drop".
  void Open(const QString &way, const QString &path, TSeenBox &box) {
    auto boxes = AnswerBoxes(QStringLiteral("OK"), box);
    if (way == QLatin1String("Load")) {
      TSeenDialog dialog;
      auto dialogs = AnswerFileDialogs(path, dialog);
      Control<QPushButton>("BtnLoad")->click();
      QVERIFY(!dialog.Refused);
    } else if (way == QLatin1String("argument")) {
      form_->LoadProfileFile(path);  // what main() runs for the file argument
    } else {
      Drop({QUrl::fromLocalFile(path)});
    }
  }

 private slots:
  void initTestCase() { QVERIFY(dir_.isValid()); }
  void init() { QVERIFY(OpenWindow()); }
  void cleanup() { CloseWindow(); }

  void eachFormatIsLoaded_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("way");
    for (const char *format : {"text", "csv", "jsonl"})
      for (const char *way : {"Load", "argument", "drop"})
        QTest::addRow("%s by %s", format, way) << QString::fromLatin1(format) << way;
  }
  void eachFormatIsLoaded() {
    QFETCH(QString, format);
    QFETCH(QString, way);
    // Loads that the text format rounds (a StdDev of 15 digits) would not
    // compare; these are exact in all three.
    TProfile profile = FlatSamples(10, 10, 3);
    const QString path = Write(QStringLiteral("run.") + format, Written(format, profile));
    TSeenBox box;
    Open(way, path, box);
    QCOMPARE(box.Count, 0);
    QVERIFY(SameSamples(form_->Session().Profile(), profile));
    QVERIFY(form_->Session().ProfileSaved());
    QCOMPARE(form_->Session().ProfileStartVelocity(), 10);
    QVERIFY(Control<QPushButton>("BtnExport")->isEnabled());

    // What the file was, for naming it: CSV and JSON lines carry their run.
    const TLoadedFile &file = form_->Session().LoadedFile();
    QCOMPARE(file.Path, path);
    QCOMPARE(file.Info.Record.has_value(), format != QLatin1String("text"));
    QCOMPARE(file.Info.End.has_value(), format != QLatin1String("text"));
    if (file.Info.Record) {
      QCOMPARE(file.Info.Record->Board, QStringLiteral("DI910"));
      QCOMPARE(file.Info.Record->Motor, QStringLiteral("PK245"));
      QCOMPARE(file.Info.Record->Microsteps, 16);
      QCOMPARE(file.Info.Record->PulseDiv, 3);
      QCOMPARE(file.Info.Record->Tags.size(), 1);
      QCOMPARE(file.Info.End->Status, TRunEndStatus::Aborted);
    }
  }

  void brokenFileOfEachFormatGetsLoadsErrorBox_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("way");
    for (const char *format : {"text", "csv", "jsonl"})
      for (const char *way : {"Load", "argument", "drop", "reference"})
        QTest::addRow("%s by %s", format, way) << QString::fromLatin1(format) << way;
  }
  void brokenFileOfEachFormatGetsLoadsErrorBox() {
    QFETCH(QString, format);
    QFETCH(QString, way);
    form_->LoadProfileFile(
        Write(QStringLiteral("good.txt"), Written("text", FlatSamples(0, 5, 3))));
    const QString path = Write(QStringLiteral("broken.") + format, Broken(format));
    TSeenBox box;
    if (way == QLatin1String("reference")) {
      auto boxes = AnswerBoxes(QStringLiteral("OK"), box);
      Drop({QUrl::fromLocalFile(path)}, Qt::ControlModifier);
      // The profile shown stays, and no outline is drawn.
      QCOMPARE(form_->Session().Profile().Count(), 5);
      QCOMPARE(WhitePixels(Graph()).size(), 0);
    } else {
      Open(way, path, box);
      QCOMPARE(form_->Session().Profile().Count(), 0);
      QVERIFY(form_->Session().LoadedFile().Path.isEmpty());
      QVERIFY(!Control<QPushButton>("BtnExport")->isEnabled());
    }
    QCOMPARE(box.Count, 1);
    QCOMPARE(box.ObjectName, QStringLiteral("ErrorBox"));
    QCOMPARE(box.Text, LoadError);
  }

  // A CSV or JSON-lines file of one endless line fails as a broken file
  // does, instead of filling memory with it.
  void endlessLineFailsTheLoad_data() {
    QTest::addColumn<QByteArray>("head");
    QTest::newRow("csv") << QByteArray("# motor: ");
    QTest::newRow("jsonl") << QByteArray("{\"type\":\"record\",\"motor\":\"");
  }
  void endlessLineFailsTheLoad() {
    QFETCH(QByteArray, head);
    const QString path = dir_.filePath(QStringLiteral("endless"));
    {
      QFile f(path);
      QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
      f.write(head);
      QVERIFY(f.resize(qint64{1} << 30));  // a hole: no disk, and no line end
    }
    TSeenBox box;
    Open(QStringLiteral("argument"), path, box);
    QCOMPARE(box.Count, 1);
    QCOMPARE(box.Text, LoadError);
    QCOMPARE(form_->Session().Profile().Count(), 0);
    QFile::remove(path);
  }

  // Ctrl held: the file becomes the reference, outlined over the bars,
  // and the profile shown is left alone.
  void fileDroppedWithCtrlIsTheReference_data() {
    QTest::addColumn<QString>("format");
    for (const char *format : {"text", "csv", "jsonl"}) QTest::newRow(format) << format;
  }
  void fileDroppedWithCtrlIsTheReference() {
    QFETCH(QString, format);
    const TProfile shown = FlatSamples(0, 100, 3);
    form_->Session().SetProfile(shown, 0, false);
    form_->LoadProfileFile(Write(QStringLiteral("shown.txt"), Written("text", shown)));
    QCOMPARE(WhitePixels(Graph()).size(), 0);
    // Velocities 40..59 at peak 5: one white pixel over each of their bars.
    const QString path =
        Write(QStringLiteral("ref.") + format, Written(format, FlatSamples(40, 20, 5)));
    TSeenBox box;
    {
      auto boxes = AnswerBoxes(QStringLiteral("OK"), box);
      Drop({QUrl::fromLocalFile(path)}, Qt::ControlModifier);
    }
    QCOMPARE(box.Count, 0);
    QCOMPARE(WhitePixels(Graph()).size(), 20);
    QVERIFY(SameSamples(form_->Session().Profile(), shown));
    QCOMPARE(form_->Session().LoadedFile().Path, dir_.filePath(QStringLiteral("shown.txt")));

    // The same through the function a menu item calls, with the error box of
    // a file that cannot be read and the outline kept.
    {
      auto boxes = AnswerBoxes(QStringLiteral("OK"), box);
      QVERIFY(!form_->LoadReferenceFile(dir_.filePath(QStringLiteral("missing.csv"))));
    }
    QCOMPARE(box.Count, 1);
    QCOMPARE(box.Text, LoadError);
    QCOMPARE(WhitePixels(Graph()).size(), 20);
  }

  // A dropped file replaces an unsaved profile only after Load's question.
  void dropAsksBeforeReplacingAnUnsavedProfile_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("samples");
    QTest::newRow("yes") << QStringLiteral("&Ja") << 4;
    QTest::newRow("no") << QStringLiteral("&Nein") << 7;
  }
  void dropAsksBeforeReplacingAnUnsavedProfile() {
    QFETCH(QString, answer);
    QFETCH(int, samples);
    form_->Session().SetProfile(FlatSamples(0, 7, 2), 0, false);
    const QString path = Write(QStringLiteral("four.csv"), Written("csv", FlatSamples(0, 4, 2)));
    TSeenBox box;
    {
      auto boxes = AnswerBoxes(answer, box);
      Drop({QUrl::fromLocalFile(path)});
    }
    QCOMPARE(box.Count, 1);
    QCOMPARE(box.Text, QStringLiteral("The currently displayed profile has not been exported yet "
                                      "and will be lost.\nDo you really want to load a different "
                                      "profile?"));
    QCOMPARE(form_->Session().Profile().Count(), samples);
  }

  // A folder, two files or no local file: one box, and nothing changes,
  // with or without Ctrl.
  void dropOfOtherThanOneFileIsRefused_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<bool>("ctrl");
    for (const bool ctrl : {false, true}) {
      QTest::addRow("folder%s", ctrl ? " with Ctrl" : "") << QStringLiteral("folder") << ctrl;
      QTest::addRow("two files%s", ctrl ? " with Ctrl" : "") << QStringLiteral("two") << ctrl;
      QTest::addRow("web address%s", ctrl ? " with Ctrl" : "") << QStringLiteral("web") << ctrl;
    }
  }
  void dropOfOtherThanOneFileIsRefused() {
    QFETCH(QString, what);
    QFETCH(bool, ctrl);
    const TProfile shown = FlatSamples(0, 6, 3);
    form_->Session().SetProfile(shown, 0, false);
    const QString a = Write(QStringLiteral("a.csv"), Written("csv", FlatSamples(0, 4, 5)));
    const QString b = Write(QStringLiteral("b.txt"), Written("text", FlatSamples(0, 4, 5)));
    QList<QUrl> urls;
    if (what == QLatin1String("folder"))
      urls = {QUrl::fromLocalFile(dir_.path())};
    else if (what == QLatin1String("two"))
      urls = {QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)};
    else
      urls = {QUrl(QStringLiteral("https://example.org/a.csv"))};
    TSeenBox box;
    {
      auto boxes = AnswerBoxes(QStringLiteral("OK"), box);
      Drop(urls, ctrl ? Qt::ControlModifier : Qt::NoModifier);
    }
    QCOMPARE(box.Count, 1);
    QCOMPARE(box.ObjectName, QStringLiteral("ErrorBox"));
    QCOMPARE(box.Text, DropRefused);
    QVERIFY(SameSamples(form_->Session().Profile(), shown));
    QVERIFY(!form_->Session().ProfileSaved());
    QCOMPARE(WhitePixels(Graph()).size(), 0);
  }

  // While a run records, Load is locked and a drop is not taken: the
  // samples coming in are not replaced under the run.
  void dropDuringARunIsNotTaken() {
    const QString path = Write(QStringLiteral("other.csv"), Written("csv", FlatSamples(0, 4, 5)));
    TSessionTestAccess::SetIdle(form_->Session(), false);
    auto idleAgain = qScopeGuard([&] { TSessionTestAccess::SetIdle(form_->Session(), true); });
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path)});
    const QPoint at = form_->rect().center();
    for (const Qt::KeyboardModifiers modifiers : {Qt::NoModifier, Qt::ControlModifier}) {
      QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, modifiers);
      QApplication::sendEvent(form_.get(), &enter);
      QVERIFY(!enter.isAccepted());
      QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, modifiers);
      QApplication::sendEvent(form_.get(), &drop);
      QVERIFY(!drop.isAccepted());
    }
    TSeenBox box;
    {
      auto boxes = AnswerBoxes(QStringLiteral("OK"), box);
      QCoreApplication::processEvents();
    }
    QCOMPARE(box.Count, 0);
    QCOMPARE(form_->Session().Profile().Count(), 0);
    QCOMPARE(WhitePixels(Graph()).size(), 0);
  }

  // Load's dialog offers every profile format, then any file; the export's
  // dialog still writes the text format.
  void loadDialogOffersEveryFormat() {
    TSeenDialog seen;
    {
      auto dialogs = AnswerFileDialogs(QString(), seen);  // cancelled
      Control<QPushButton>("BtnLoad")->click();
    }
    QCOMPARE(seen.Count, 1);
    const QStringList filters =
        form_->findChild<QFileDialog *>(QStringLiteral("OpenDialog"))->nameFilters();
    QCOMPARE(filters, (QStringList{QStringLiteral("Profiles (*.txt *.csv *.jsonl)"),
                                   QStringLiteral("All files (*)")}));
  }
};

QTEST_MAIN(TestWindowFormats)
#include "test_window_formats.moc"
