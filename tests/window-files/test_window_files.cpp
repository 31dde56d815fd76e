/*
 * Each test row starts with a fresh window from init(), puts the session into a known state and
 * triggers a menu entry or button through ExportText(), Load() or a direct click. That call blocks
 * in modal dialogs while timers answer them, and notes of what they saw come back in TSeenBox and
 * TSeenDialog. The test then compares those notes, the session's profile, saved flag and start
 * velocity, the controls and the files. Files stay in one shared folder from row to row, so a test
 * writes or removes its own before using them.
 */
#include <QTimer>
// The window's text export, Load and spreadsheet export, driven through the
// Export menu and the Load button with the dialogs and message boxes answered.
#include <QAction>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "BoxAnswer.h"
#include "FileDialogAnswer.h"
#include "ProfileSamples.h"
#include "SessionAccess.h"
#include "TestFiles.h"
#include "WindowControls.h"
#include "WindowTestCase.h"
#include "app/ExportButton.h"
#include "app/PaintBox.h"
#include "app/TorvexProfilerMain.h"
#include "files/SpreadsheetErrors.h"
#include "files/SpreadsheetOffice.h"

using namespace torvex;

namespace {

const QString LoadError = QStringLiteral("An error has occurred while trying to load the file!");
const QString LoadConfirmation = QStringLiteral(
    "The currently displayed profile has not been exported yet and will be lost.\r"
    "Do you really want to load a different profile?");

// Covers a positive, a negative and a zero velocity, a load of -1 and a spread of zero.
// ExampleLines is the text of exactly these samples, so change the two together.
TProfile ExampleProfile() {
  TProfile profile;
  profile.Append(MakeRecordedSample(100, {3, 3, 3, 3, 3, 3, 3, 3, 3, 4}));
  profile.Append(MakeRecordedSample(-12, {3, 3, 3, 3, 3, 3, 3, 3, 3, -1}));
  profile.Append(MakeRecordedSample(0, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2}));
  return profile;
}

// Velocity, ten loads, then their standard deviation with n - 1 as divisor. First line: mean 3.1,
// squared deviations 9 * 0.01 + 0.81 = 0.9, divided by 9 gives 0.1, whose root is 0.316. Second
// line: mean 2.6, sum 14.4, divided by 9 gives 1.6, root 1.265.
const QByteArray ExampleLines =
    "100, 3, 3, 3, 3, 3, 3, 3, 3, 3, 4,  3.16227766016838E-0001\r\n"
    "-12, 3, 3, 3, 3, 3, 3, 3, 3, 3, -1,  1.26491106406735E+0000\r\n"
    "0, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  0.00000000000000E+0000\r\n";

// count lines of visible green bars, velocities counting up from firstVelocity.
QByteArray ProfileLines(int count, int firstVelocity) {
  // The deviation can be fixed text because the loads are the same in every line.
  // ProfileLines(1000, -300) runs from -300 to 699; a count of 0 gives an empty text.
  QByteArray text;
  for (int i = 0; i < count; ++i)
    text += QByteArray::number(firstVelocity + i) +
            ", 3, 3, 3, 3, 3, 3, 3, 3, 3, 4,  3.16227766016838E-0001\r\n";
  return text;
}

// The system's own wording for an errno value, so the expected message follows the machine's
// locale instead of being spelled out here.
QString SystemDescription(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

}  // namespace

// Lets a whole TProfile be a column of test data. The macro has to stand at global scope, hence
// after the unnamed namespace.
Q_DECLARE_METATYPE(TProfile)

class TestWindowFiles : public TWindowTestCase {
  Q_OBJECT

  QString FilePath(const char *name) const { return dir_.filePath(QLatin1String(name)); }

  // Chooses `path` in the save dialog and runs the Export menu's text entry.
  void ExportText(const QString &path, TSeenBox &box, TSeenDialog &dialog) {
    // Both answerers must exist before trigger(), which does not return until the modal dialog is
    // closed, and must live until it does. They end with this function, so later dialogs need new
    // ones.
    auto boxes = AnswerBoxes(QStringLiteral("OK"), box);
    auto dialogs = AnswerFileDialogs(path, dialog);
    Control<QAction>("ItemExportText")->trigger();
  }

  // Clicks Load with every confirmation answered `answer` and `path` chosen.
  void Load(const QString &path, const QString &answer, TSeenBox &box, TSeenDialog &dialog,
            std::function<void()> onChosen = {}) {
    // The same order as in ExportText(): answerers first, then the blocking click. An empty `path`
    // cancels the open dialog.
    auto boxes = AnswerBoxes(answer, box);
    auto dialogs = AnswerFileDialogs(path, dialog, std::move(onChosen));
    Control<QPushButton>("BtnLoad")->click();
  }

  // Loads a file as preparation for a test, confirming the loss of an unsaved profile if asked. A
  // failing check here marks the test as failed but returns only from this helper, so the caller
  // runs on.
  void LoadQuietly(const QString &path) {
    TSeenBox box;
    TSeenDialog dialog;
    Load(path, QStringLiteral("&Ja"), box, dialog);
    QVERIFY(!dialog.Refused);
    QVERIFY2(box.Text != LoadError, qPrintable(path));
  }

  // Pixels of the graph panel's inside that are not black.
  int LitGraphPixels() const {
    // grab() makes the panel paint itself into an image at the moment of the call, so the result
    // reflects the session's present samples and scroll position. contentsRect() leaves out the
    // frame, whose pixels would count as lit.
    const QImage image = Control<QFrame>("PnlGraph")->grab().toImage();
    const QRect inside = Control<QFrame>("PnlGraph")->contentsRect();
    int lit = 0;
    // QRect::bottom() and right() are the last row and column inside the rectangle, hence <=. The
    // mask drops the alpha byte, which would make opaque black count as lit.
    for (int y = inside.top(); y <= inside.bottom(); ++y)
      for (int x = inside.left(); x <= inside.right(); ++x)
        lit += (image.pixel(x, y) & 0xFFFFFF) != 0;
    return lit;
  }

 private slots:
  // Prepares the targets of the failing exports once for all tests: a link to a device that opens
  // normally but refuses every write as if full, and a folder that can be entered but takes no new
  // files.
  void initTestCase() {
    QVERIFY(dir_.isValid());
    QVERIFY(QFile::link(QStringLiteral("/dev/full"), FilePath("full.txt")));
    QVERIFY(QDir(dir_.path()).mkdir(QStringLiteral("read-only")));
    QVERIFY(QFile::setPermissions(FilePath("read-only"), QFile::ReadOwner | QFile::ExeOwner));
  }

  // Without write permission on the folder nothing could be deleted from it afterwards.
  void cleanupTestCase() {
    QFile::setPermissions(FilePath("read-only"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }

  // Qt Test calls this before every data row too, so no session or control state passes from one
  // row to the next.
  void init() { QVERIFY(OpenWindow(QStringLiteral("TorvexProfiler910.ini"))); }

  void cleanup() { CloseWindow(); }

  // ---- Text export ----

  void exportWritesEveryLineAndMarksSaved_data() {
    QTest::addColumn<TProfile>("profile");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QByteArray>("before");
    QTest::newRow("three example samples") << ExampleProfile() << ExampleLines << QByteArray();
    QTest::newRow("empty profile") << TProfile() << QByteArray() << QByteArray();
    // The old content is far longer than the three lines, so an export that failed to truncate the
    // file would leave a tail of x's and fail the comparison.
    QTest::newRow("longer file replaced")
        << ExampleProfile() << ExampleLines << QByteArray(4096, 'x');
  }

  void exportWritesEveryLineAndMarksSaved() {
    QFETCH(TProfile, profile);
    QFETCH(QByteArray, expected);
    QFETCH(QByteArray, before);
    const QString path = FilePath("export.txt");
    // The rows share this file name. Without the removal, the empty profile's row could pass its
    // existence check on the file left by the row before.
    QFile::remove(path);
    if (!before.isEmpty()) Write("export.txt", before);
    // Set directly in the session, past the window. The flag starts as false so that the later
    // true can only come from the export.
    TSessionTestAccess::Profile(form_->Session()) = profile;
    form_->Session().SetProfileSaved(false);

    TSeenBox box;
    TSeenDialog dialog;
    ExportText(path, box, dialog);

    QCOMPARE(dialog.Count, 1);
    QCOMPARE(dialog.ObjectName, QStringLiteral("SaveDialog"));
    QVERIFY(!dialog.Refused);
    // No box at all, which also means that replacing the existing file in the third row raises no
    // question.
    QCOMPARE(box.Count, 0);
    QVERIFY(QFileInfo::exists(path));
    QCOMPARE(ReadAll(path), expected);
    QCOMPARE(form_->Session().ProfileSaved(), true);
    QVERIFY(SameSamples(form_->Session().Profile(), profile));
  }

  void cancelledExportChangesNothing() {
    TSessionTestAccess::Profile(form_->Session()) = ExampleProfile();
    form_->Session().SetProfileSaved(false);
    TSeenBox box;
    TSeenDialog dialog;
    ExportText(QString(), box, dialog);
    QCOMPARE(dialog.Count, 1);
    QCOMPARE(box.Count, 0);
    QCOMPARE(form_->Session().ProfileSaved(), false);
    QVERIFY(SameSamples(form_->Session().Profile(), ExampleProfile()));
  }

  void failedExportIsReportedAndLeavesProfileUnsaved_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("step");
    // Chosen through a link, so the dialog never lists a system folder.
    QTest::newRow("disk full") << FilePath("full.txt") << ENOSPC << "write";
    // A missing or read-only folder already fails when the file is created, while the full device
    // fails only once data is written; the message names the step.
    QTest::newRow("folder missing") << FilePath("no-such-folder/export.txt") << ENOENT << "create";
    if (geteuid() != 0)  // root may write anywhere
      QTest::newRow("folder read-only") << FilePath("read-only/export.txt") << EACCES << "create";
  }

  void failedExportIsReportedAndLeavesProfileUnsaved() {
    QFETCH(QString, path);
    QFETCH(int, error);
    QFETCH(QString, step);
    TSessionTestAccess::Profile(form_->Session()) = ExampleProfile();
    form_->Session().SetProfileSaved(false);
    TSeenBox box;
    TSeenDialog dialog;
    ExportText(path, box, dialog);

    QVERIFY(!dialog.Refused);
    QCOMPARE(box.Count, 1);
    QCOMPARE(box.ObjectName, QStringLiteral("DefaultErrorReport"));
    QCOMPARE(box.Title, QStringLiteral("Torvex Profiler"));
    QCOMPARE(box.Buttons, QStringList{QStringLiteral("OK")});
    // The three-argument arg() fills all places in one pass, so a percent sign in the path cannot
    // be taken for a place marker. In an English locale the second row ends in "No such file or
    // directory."
    QCOMPARE(
        box.Text,
        QStringLiteral("Cannot %1 file \"%2\". %3.").arg(step, path, SystemDescription(error)));
    QCOMPARE(form_->Session().ProfileSaved(), false);
  }

  // ---- Load ----

  void loadAsksBeforeReplacingAnUnsavedProfile_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("dialogs");
    QTest::newRow("Nein") << QStringLiteral("&Nein") << 0;
    QTest::newRow("Ja, then open dialog cancelled") << QStringLiteral("&Ja") << 1;
  }

  void loadAsksBeforeReplacingAnUnsavedProfile() {
    QFETCH(QString, answer);
    QFETCH(int, dialogs);
    // The 1000 samples give the scroll bar its range of 0 to 600. The profile, start velocity and
    // button are then changed behind the window's back, so that they no longer match it: a refresh
    // or reset on the abandoned load would show up in one of the checks below.
    LoadQuietly(Write("many.txt", ProfileLines(1000, -300)));
    Control<QScrollBar>("ScrollBar")->setValue(250);
    TSessionTestAccess::Profile(form_->Session()) = ExampleProfile();
    form_->Session().SetProfileSaved(false);
    TSessionTestAccess::SetStartVelocity(form_->Session(), 77);
    Control<TExportButton>("BtnExport")->setEnabled(false);

    TSeenBox box;
    TSeenDialog dialog;
    Load(QString(), answer, box, dialog);

    QCOMPARE(box.Count, 1);
    QCOMPARE(box.ObjectName, QStringLiteral("ConfirmBox"));
    QCOMPARE(box.Title, QStringLiteral("Bestätigung"));
    // The box shows the carriage return as a line feed. replace() changes the string in place, so
    // it works on a copy of the constant.
    QCOMPARE(box.Text, QString(LoadConfirmation).replace(u'\r', u'\n'));
    // The outer parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    QCOMPARE(box.Buttons, (QStringList{QStringLiteral("&Ja"), QStringLiteral("&Nein")}));
    QCOMPARE(dialog.Count, dialogs);
    // With "&Nein" no file dialog opens, so there is no name to check.
    if (dialogs) QCOMPARE(dialog.ObjectName, QStringLiteral("OpenDialog"));
    QVERIFY(SameSamples(form_->Session().Profile(), ExampleProfile()));
    QCOMPARE(form_->Session().ProfileSaved(), false);
    QCOMPARE(form_->Session().ProfileStartVelocity(), 77);
    QCOMPARE(Control<TExportButton>("BtnExport")->isEnabled(), false);
    QCOMPARE(Control<QScrollBar>("ScrollBar")->maximum(), 600);
    QCOMPARE(Control<QScrollBar>("ScrollBar")->value(), 250);
  }

  void loadOfASavedProfileAsksNothing() {
    form_->Session().SetProfileSaved(true);
    TSeenBox box;
    TSeenDialog dialog;
    // Had a confirmation come up, "&Nein" would have ended the load before the file dialog; the
    // one dialog counted below shows that it did not.
    Load(QString(), QStringLiteral("&Nein"), box, dialog);
    QCOMPARE(box.Count, 0);
    QCOMPARE(dialog.Count, 1);
  }

  void loadShowsTheFilesProfile() {
    // A leading empty line: the first sample sets the start velocity.
    const QString path = Write("good.txt", "\r\n" + ExampleLines);
    // An old sample with velocity 5 and a start velocity of 5: the 3 samples and the start
    // velocity of 100 checked below show that loading replaces the profile rather than appending
    // to it.
    TSessionTestAccess::Profile(form_->Session())
        .Append(MakeRecordedSample(5, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
    form_->Session().SetProfileSaved(false);
    TSessionTestAccess::SetStartVelocity(form_->Session(), 5);

    TSeenBox box;
    TSeenDialog dialog;
    Load(path, QStringLiteral("&Ja"), box, dialog);

    QCOMPARE(box.Count, 1);  // the confirmation only
    QCOMPARE(dialog.ObjectName, QStringLiteral("OpenDialog"));
    QVERIFY(!dialog.Refused);
    QCOMPARE(form_->Session().Profile().Count(), 3);
    const TProfile expected = ExampleProfile();
    for (int i = 0; i < 3; ++i) {
      QCOMPARE(form_->Session().Profile().At(i).Velocity, expected.At(i).Velocity);
      // The loads are whole numbers and must come back bit for bit. The deviation went through 15
      // digits of text, so it is compared with QCOMPARE, which tolerates tiny floating-point
      // differences.
      QCOMPARE(std::memcmp(form_->Session().Profile().At(i).Loads, expected.At(i).Loads,
                           sizeof expected.At(i).Loads),
               0);
      QCOMPARE(form_->Session().Profile().At(i).StdDev, expected.At(i).StdDev);
    }
    QCOMPARE(form_->Session().ProfileStartVelocity(), 100);
    QCOMPARE(form_->Session().ProfileSaved(), true);
    QCOMPARE(Control<TExportButton>("BtnExport")->isEnabled(), true);
    QVERIFY(LitGraphPixels() > 0);
  }

  // A file whose velocities fall is labelled with them: 400, 350, 300 under
  // samples 0, 50 and 100, not 400, 450, 500.
  void descendingFileIsLabelledWithItsVelocities() {
    // 400 down to -99 is 500 samples, enough for a scroll range of 0 to 100.
    QByteArray lines;
    for (int v = 400; v >= -99; --v)
      lines +=
          QByteArray::number(v) + ", 3, 3, 3, 3, 3, 3, 3, 3, 3, 4,  3.16227766016838E-0001\r\n";
    LoadQuietly(Write("descending.txt", lines));
    QCOMPARE(form_->Session().ProfileVelocityStep(), -1);
    auto *scale = Control<TPaintBox>("PBXScale");
    QVERIFY(ShowsVelocityScale(scale, 0, 400, -1));
    // The rising scale must not match, or the check above would prove nothing about the direction.
    QVERIFY(!ShowsVelocityScale(scale, 0, 400, 1));
    // Scrolled, the labels go on downwards.
    auto *scrollBar = Control<QScrollBar>("ScrollBar");
    scrollBar->setValue(70);
    // setValue() clamps to the range without complaint, so make sure that 70 was really reached.
    QCOMPARE(scrollBar->value(), 70);
    QVERIFY(ShowsVelocityScale(scale, 70, 400, -1));
    // A file of one sample counts as rising.
    LoadQuietly(Write("one.txt", lines.left(lines.indexOf('\n') + 1)));
    QCOMPARE(form_->Session().ProfileVelocityStep(), 1);
  }

  void loadFailingInItsThirdLineLeavesAnEmptySavedProfile() {
    LoadQuietly(Write("many.txt", ProfileLines(1000, -300)));
    QVERIFY(LitGraphPixels() > 0);
    Control<QScrollBar>("ScrollBar")->setValue(500);
    form_->Session().SetProfileSaved(false);
    // Velocities 42 and 43 are complete, the line for 44 lacks its deviation, and five good lines
    // follow that must not be read any more.
    const QString path =
        Write("third-bad.txt",
              ProfileLines(2, 42) + "44, 3, 3, 3, 3, 3, 3, 3, 3, 3, 4\r\n" + ProfileLines(5, 45));

    // The graph may repaint while the error box is up, with the samples read
    // so far and the scroll position far beyond them.
    int samplesDuringBox = -1, litDuringBox = -1;
    TSeenBox box;
    TSeenDialog dialog;
    {
      // The callback runs inside click(), while the box is open. Matching the text passes over the
      // confirmation, when the old 1000 samples are still there, and the test for a negative count
      // keeps the first reading. If no error box comes, both values stay -1 and the checks fail.
      auto boxes = AnswerBoxes(QStringLiteral("&Ja"), box, [&](QMessageBox *open) {
        if (open->text() == LoadError && samplesDuringBox < 0) {
          samplesDuringBox = form_->Session().Profile().Count();
          litDuringBox = LitGraphPixels();
        }
      });
      auto dialogs = AnswerFileDialogs(path, dialog);
      Control<QPushButton>("BtnLoad")->click();
    }

    QCOMPARE(box.Count, 2);  // confirmation, then the error
    QCOMPARE(box.ObjectName, QStringLiteral("ErrorBox"));
    QCOMPARE(box.Title, QStringLiteral("Fehler"));
    QCOMPARE(box.Text, LoadError);
    QCOMPARE(samplesDuringBox, 2);
    // At scroll position 500 there is nothing to draw from two samples, and painting must cope
    // with that.
    QCOMPARE(litDuringBox, 0);
    QCOMPARE(form_->Session().Profile().Count(), 0);
    QCOMPARE(form_->Session().ProfileSaved(), true);
    // The samples are dropped after the failure, but the start velocity taken from the first line
    // stays.
    QCOMPARE(form_->Session().ProfileStartVelocity(), 42);
    QCOMPARE(Control<TExportButton>("BtnExport")->isEnabled(), false);
    QCOMPARE(Control<QScrollBar>("ScrollBar")->maximum(), 0);
    QCOMPARE(Control<QScrollBar>("ScrollBar")->value(), 0);
    QCOMPARE(LitGraphPixels(), 0);
  }

  void loadOfAHugeSparseFileFailsAndTheToolGoesOn() {
    // Valid lines, then a terabyte of holes: the size promises billions of
    // samples that are not there.
    const QString path = Write("sparse.txt", ProfileLines(20000, -2000));
    QFile file(path);
    // Resizing past the end allocates no disk blocks where sparse files are supported. The cast
    // comes before the shift because 1 << 40 does not fit an int.
    if (!file.resize(qint64(1) << 40))
      QSKIP("this file system takes no terabyte-sized sparse file");
    // A saved profile asks no confirmation, so the single box counted below is the error.
    form_->Session().SetProfileSaved(true);
    TSeenBox box;
    TSeenDialog dialog;
    Load(path, QStringLiteral("OK"), box, dialog);
    file.remove();

    QCOMPARE(box.Count, 1);
    QCOMPARE(box.Text, LoadError);
    QCOMPARE(form_->Session().Profile().Count(), 0);
    QCOMPARE(form_->Session().ProfileSaved(), true);
    QCOMPARE(Control<TExportButton>("BtnExport")->isEnabled(), false);
    // The wait cursor must be gone after a failed load as well.
    QVERIFY(!QApplication::overrideCursor());
    // And the window still loads the next file.
    LoadQuietly(Write("after.txt", ProfileLines(3, 7)));
    QCOMPARE(form_->Session().Profile().Count(), 3);
  }

  void loadOfAnEmptyFileGivesAnEmptySavedProfile_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("0 bytes") << QByteArray();
    QTest::newRow("empty lines only") << QByteArray("\r\n\n\r\n");
  }

  void loadOfAnEmptyFileGivesAnEmptySavedProfile() {
    QFETCH(QByteArray, content);
    TSessionTestAccess::Profile(form_->Session()) = ExampleProfile();
    form_->Session().SetProfileSaved(false);
    TSessionTestAccess::SetStartVelocity(form_->Session(), 77);
    TSeenBox box;
    TSeenDialog dialog;
    Load(Write("empty.txt", content), QStringLiteral("&Ja"), box, dialog);

    QCOMPARE(box.Count, 1);  // the confirmation, no error
    QCOMPARE(form_->Session().Profile().Count(), 0);
    // A file without samples is a successful load, so the button is enabled although the profile
    // is empty; after a failed load it is disabled.
    QCOMPARE(Control<TExportButton>("BtnExport")->isEnabled(), true);
    QCOMPARE(form_->Session().ProfileSaved(), true);
    // No sample was read, so nothing replaced the old start velocity.
    QCOMPARE(form_->Session().ProfileStartVelocity(), 77);
  }

  void fileThatCannotBeOpenedDropsTheProfile_data() {
    QTest::addColumn<bool>("savedBefore");
    QTest::newRow("unsaved profile") << false;
    QTest::newRow("saved profile") << true;
  }

  void fileThatCannotBeOpenedDropsTheProfile() {
    QFETCH(bool, savedBefore);
    LoadQuietly(Write("many.txt", ProfileLines(1000, -300)));
    Control<QScrollBar>("ScrollBar")->setValue(500);
    form_->Session().SetProfileSaved(savedBefore);
    TSessionTestAccess::SetStartVelocity(form_->Session(), 77);
    const QString path = Write("vanishing.txt", ExampleLines);

    TSeenBox box;
    TSeenDialog dialog;
    // Gone between choosing it and opening it.
    Load(path, QStringLiteral("&Ja"), box, dialog, [path] { QFile::remove(path); });

    QVERIFY(!dialog.Refused);
    // Shows that the callback really ran and that the load met a missing file.
    QVERIFY(!QFileInfo::exists(path));
    // An unsaved profile brings the confirmation first and then the error; a saved one only the
    // error.
    QCOMPARE(box.Count, savedBefore ? 1 : 2);
    QCOMPARE(box.ObjectName, QStringLiteral("ErrorBox"));
    QCOMPARE(box.Text, LoadError);
    QCOMPARE(form_->Session().Profile().Count(), 0);
    QCOMPARE(Control<TExportButton>("BtnExport")->isEnabled(), false);
    // The saved flag stays as it was, unlike after a failure in the middle of a file, which leaves
    // the profile marked as saved.
    QCOMPARE(form_->Session().ProfileSaved(), savedBefore);
    QCOMPARE(form_->Session().ProfileStartVelocity(), 77);
    QCOMPARE(Control<QScrollBar>("ScrollBar")->maximum(), 0);
    QCOMPARE(Control<QScrollBar>("ScrollBar")->value(), 0);
    QCOMPARE(LitGraphPixels(), 0);
  }

  void loadSetsTheScrollRange_data() {
    QTest::addColumn<int>("firstCount");  // 0: the fresh window's range
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("secondCount");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("positionAfter");
    // The maximum is the sample count less 400, but not below 0: 1000 gives 600, 401 gives 1, 400
    // gives 0. A position beyond the new maximum is pulled back to it, as 500 is to 200 when 600
    // samples are loaded.
    QTest::newRow("1000 at position 0") << 0 << 0 << 1000 << 600 << 0;
    QTest::newRow("1000 over 1000 at 500 keeps 500") << 1000 << 500 << 1000 << 600 << 500;
    QTest::newRow("600 over 1000 at 500 moves to 200") << 1000 << 500 << 600 << 200 << 200;
    QTest::newRow("100 over 1000 at 500 moves to 0") << 1000 << 500 << 100 << 0 << 0;
    QTest::newRow("400 fit the graph") << 0 << 0 << 400 << 0 << 0;
    QTest::newRow("401 go one beyond") << 0 << 0 << 401 << 1 << 0;
  }

  void loadSetsTheScrollRange() {
    QFETCH(int, firstCount);
    QFETCH(int, position);
    QFETCH(int, secondCount);
    QFETCH(int, maximum);
    QFETCH(int, positionAfter);
    // The numbers in the table hold only for this graph width; if the layout changes, fail here
    // rather than at a puzzling scroll value.
    QCOMPARE(Control<TPaintBox>("PBGraph")->width(), 399);
    if (firstCount > 0) LoadQuietly(Write("first.txt", ProfileLines(firstCount, 0)));
    Control<QScrollBar>("ScrollBar")->setValue(position);
    QCOMPARE(Control<QScrollBar>("ScrollBar")->value(), position);

    LoadQuietly(Write("second.txt", ProfileLines(secondCount, 0)));

    QCOMPARE(form_->Session().Profile().Count(), secondCount);
    QCOMPARE(Control<QScrollBar>("ScrollBar")->maximum(), maximum);
    QCOMPARE(Control<QScrollBar>("ScrollBar")->value(), positionAfter);
  }

  // ---- Both ends together ----

  void exportLoadExportGivesTheSameBytes() {
    TProfile recorded;
    for (int i = 0; i < 300; ++i) {
      double loads[10];
      // Gives whole loads from -1 to 7 that vary from sample to sample: for i = 1 and k = 2, (7 +
      // 12 + 0) % 9 - 1 = 0.
      for (int k = 0; k < 10; ++k) loads[k] = double((i * 7 + k * k * 3 + i / 5) % 9) - 1;
      // Velocities fall from 150 to -149, so the round trip covers both signs and a descending
      // profile.
      recorded.Append(MakeRecordedSample(150 - i, loads));
    }
    TSessionTestAccess::Profile(form_->Session()) = recorded;
    form_->Session().SetProfileSaved(false);
    const QString first = FilePath("round1.txt"), second = FilePath("round2.txt");
    TSeenBox box;
    TSeenDialog dialog;
    ExportText(first, box, dialog);
    LoadQuietly(first);
    QCOMPARE(form_->Session().Profile().Count(), 300);
    QCOMPARE(form_->Session().ProfileStartVelocity(), 150);
    // Loading left the profile marked as saved. Clearing the flag makes the final check depend on
    // the second export.
    form_->Session().SetProfileSaved(false);
    ExportText(second, box, dialog);

    // `box` was handed to both exports, so this covers the two of them.
    QCOMPARE(box.Count, 0);
    QCOMPARE(form_->Session().ProfileSaved(), true);
    const QByteArray bytes = ReadAll(first);
    QCOMPARE(bytes.count('\n'), 300);
    // Comparing bytes shows that reading the rounded deviations and writing them again gives the
    // same digits.
    QCOMPARE(ReadAll(second), bytes);
  }

  // ---- Spreadsheet export ----

  void spreadsheetExportWithoutAnOfficeReportsAndChangesNothing_data() {
    QTest::addColumn<bool>("savedBefore");
    QTest::newRow("unsaved profile") << false;
    QTest::newRow("saved profile") << true;
  }

  void spreadsheetExportWithoutAnOfficeReportsAndChangesNothing() {
    QFETCH(bool, savedBefore);
    // An office answering on the tool's pipe would take the export.
    if (QFileInfo::exists(OfficePipeSocketPath(DefaultOfficePipeName())))
      QSKIP("an office may be listening on the tool's pipe");
    // Without a display no office is started, whatever is installed.
    const QByteArray display = qgetenv("DISPLAY"), wayland = qgetenv("WAYLAND_DISPLAY");
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    // Failing checks return from the function early, so the restoring is tied to leaving the
    // scope. A variable that was unset before stays unset instead of becoming empty.
    const auto restore = qScopeGuard([&] {
      if (!display.isNull()) qputenv("DISPLAY", display);
      if (!wayland.isNull()) qputenv("WAYLAND_DISPLAY", wayland);
    });

    LoadQuietly(Write("many.txt", ProfileLines(1000, -300)));
    Control<QScrollBar>("ScrollBar")->setValue(321);
    form_->Session().SetProfileSaved(savedBefore);
    // A copy, taken before the export, to compare the session's profile with afterwards.
    const TProfile before = form_->Session().Profile();
    const int startVelocity = form_->Session().ProfileStartVelocity();
    const QString info = Control<QLabel>("StaticInfo")->text();

    TSeenBox box;
    QElapsedTimer clock;
    clock.start();
    // Both start at the failing value, so a box that never appears cannot pass for a good result.
    bool boxSeen = false, busyAtBox = true;
    {
      auto boxes = AnswerBoxes(QStringLiteral("OK"), box);
      // Installed last, so it looks before the answer closes the box.
      TShowWatch<QMessageBox> cursorAtBox([&](QMessageBox *) {
        boxSeen = true;
        busyAtBox = QApplication::overrideCursor() != nullptr;
      });
      Control<QAction>("ItemExportExcel")->trigger();
    }
    QVERIFY(boxSeen);
    QVERIFY2(!busyAtBox, "the error report came under the wait cursor");
    // The limit is 10000 milliseconds for the whole trigger, answering the box included.
    QVERIFY2(clock.elapsed() < 10000, "the export waited for an office");

    QCOMPARE(box.Count, 1);
    QCOMPARE(box.ObjectName, QStringLiteral("DefaultErrorReport"));
    QCOMPARE(box.Title, QStringLiteral("Torvex Profiler"));
    // Which of the three reasons is reported depends on the machine, so any one of them is
    // accepted, each followed by a full stop.
    const QStringList unreachable{QString::fromUtf8(SpreadsheetNotStartable) + u'.',
                                  QString::fromUtf8(SpreadsheetNoDisplay) + u'.',
                                  QString::fromUtf8(SpreadsheetNoUserInterface) + u'.'};
    QVERIFY2(unreachable.contains(box.Text), qPrintable(box.Text));
    QCOMPARE(form_->Session().ProfileSaved(), savedBefore);
    QVERIFY(SameSamples(form_->Session().Profile(), before));
    QCOMPARE(form_->Session().ProfileStartVelocity(), startVelocity);
    // A failed export must leave the view alone too: 1000 samples still give a range up to 600,
    // and the position set above is kept.
    QCOMPARE(Control<QScrollBar>("ScrollBar")->maximum(), 600);
    QCOMPARE(Control<QScrollBar>("ScrollBar")->value(), 321);
    QCOMPARE(Control<TExportButton>("BtnExport")->isEnabled(), true);
    QCOMPARE(Control<QPushButton>("BtnLoad")->isEnabled(), true);
    QCOMPARE(Control<QLabel>("StaticInfo")->text(), info);
    QVERIFY(!QApplication::overrideCursor());
  }
};

// Written out instead of using a QTEST_MAIN macro because the environment has to be prepared
// before the application object exists.
int main(int argc, char **argv) {
  // The file dialogs remember their folders in the user's Qt settings; keep
  // the folders chosen here out of them.
  QTemporaryDir config;
  // `config` is declared before `app` and so destroyed after it, which keeps the folder in place
  // for settings written while the application shuts down.
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
  QApplication app(argc, argv);
  app.setAttribute(Qt::AA_Use96Dpi, true);
  TestWindowFiles test;
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&test, argc, argv);
}
#include "test_window_files.moc"
