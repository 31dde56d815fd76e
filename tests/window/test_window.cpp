/*
 * Tests the profiler's main window as a user meets it: texts, layout, focus, menus, hints, closing
 * and stored settings. Every test starts with a new window whose settings file lies in a temporary
 * directory and has been removed beforehand; a test that needs settings writes the file and
 * creates the window again, because they are read during construction. Controls are looked up by
 * object name, so these names are part of what is tested. Session state that normally needs a
 * board is set through the test access classes, and tests of focus, accelerators or menus first
 * make the window active.
 */
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolTip>
#include <QtTest>

#include "BoxAnswer.h"
#include "SessionAccess.h"
#include "TestFiles.h"
#include "WindowControls.h"
#include "app/ExportButton.h"
#include "app/PaintBox.h"
#include "app/SpinEdit.h"
#include "app/TorvexProfilerMain.h"
#include "app/WindowPlacement.h"
#include "settings/SettingsFile.h"

using namespace torvex;

namespace {

// The visible text of a control, whatever its kind.
QString ShownText(QWidget *w) {
  // The casts try one control class after the other. Panels and the scroll bar match none and give
  // a null string, which compares equal to the empty text in the data rows.
  if (auto *b = qobject_cast<QAbstractButton *>(w)) return b->text();
  if (auto *l = qobject_cast<QLabel *>(w)) return l->text();
  if (auto *c = qobject_cast<QComboBox *>(w)) return c->currentText();
  if (auto *s = qobject_cast<TSpinEdit *>(w)) return s->Text();
  if (auto *g = qobject_cast<QGroupBox *>(w)) return g->title();
  return QString();
}

QStringList Items(QComboBox *list) {
  QStringList items;
  for (int i = 0; i < list->count(); ++i) items << list->itemText(i);
  return items;
}

TSettingsValues ReadBack(const QString &path) {
  TSettingsValues v;
  // 99999 is outside what the controls can hold, so a key that ReadSettings does not report stands
  // out in the comparison.
  v.COMPort = v.Motor = v.VStart = v.VEnd = v.PulseDiv = v.Microsteps = 99999;
  ReadSettings(path, [&v](TSettingKey key, int value) {
    switch (key) {
      case TSettingKey::COMPort: v.COMPort = value; break;
      case TSettingKey::Motor: v.Motor = value; break;
      case TSettingKey::VStart: v.VStart = value; break;
      case TSettingKey::VEnd: v.VEnd = value; break;
      case TSettingKey::PulseDiv: v.PulseDiv = value; break;
      case TSettingKey::Microsteps: v.Microsteps = value; break;
    }
  });
  return v;
}

}  // namespace

class TestWindow : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  // Declared after dir_, so the window is destroyed before the directory that holds its settings
  // file is removed.
  std::unique_ptr<TFormTorvexProfiler> form_;

  QString IniPath() const { return dir_.filePath(QStringLiteral("TorvexProfiler910.ini")); }
  // Searches all descendants by object name and type. A missing control ends the whole test
  // program through qFatal, so callers need not check for null.
  template <class T = QWidget>
  T *Control(const char *name) const {
    T *w = form_->findChild<T *>(QLatin1String(name));
    if (!w) qFatal("no control %s", name);
    return w;
  }
  // May be called again within a test to pick up a settings file written since. The new window is
  // built before the assignment destroys the old one.
  void Create() { form_ = std::make_unique<TFormTorvexProfiler>(IniPath()); }
  // Focus and keyboard accelerators work only in the active window, so tests that depend on them
  // call this first.
  void ShowActive() {
    form_->show();
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
  }

 private slots:
  // The directory is shared by all tests, so a file left by an earlier close would otherwise
  // change the starting values.
  void init() {
    QFile::remove(IniPath());
    Create();
  }
  void cleanup() {
    // Close without the closing rules' questions.
    if (form_) {
      TSessionTestAccess::SetIdle(form_->Session(), true);
      form_->Session().SetProfileSaved(true);
      form_.reset();
    }
  }

  void captionShowsTheShortVersion() {
    QCOMPARE(form_->windowTitle(),
             QStringLiteral("Torvex Profiler V1.00 (for the QM910 Evaluation Board V3)"));
  }

  void windowIsFixedWithCloseButtonOnly() {
    QCOMPARE(form_->objectName(), QStringLiteral("FormTorvexProfiler"));
    QCOMPARE(form_->size(), QSize(753, 345));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    QCOMPARE(form_->minimumSize(), form_->maximumSize());
    const Qt::WindowFlags flags = form_->windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(flags & Qt::WindowSystemMenuHint);
    QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                       Qt::WindowContextHelpButtonHint)));
  }

  void stateAfterCreation() {
    QCOMPARE(TBoardLinkTestAccess::ProbeSentAt(TSessionTestAccess::Link(form_->Session())), 0u);
    QCOMPARE(TSessionTestAccess::Link(form_->Session()).RxState(), RxIdle);
    QCOMPARE(form_->Session().BoardFound(), false);
    QCOMPARE(form_->Session().AbortRequested(), false);
    QCOMPARE(form_->Session().Idle(), true);
    QCOMPARE(form_->Session().Profile().Count(), 0);
    // An empty profile counts as saved, so closing an untouched window asks nothing.
    QCOMPARE(form_->Session().ProfileSaved(), true);
    QCOMPARE(form_->Session().ProfileStartVelocity(), 0);
    // A default QLocale carries the application's own setting, so this holds even where the system
    // writes a decimal comma.
    QCOMPARE(QLocale().decimalPoint(), QStringLiteral("."));
  }

  void controlsAtStart_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("hint");
    // The control's name is also the name of the row, so a failure report tells which control
    // differs.
    const auto row = [](const char *name, const char *text, bool enabled, const char *hint) {
      // clang-format off
      QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(text) << enabled
                          << QString::fromLatin1(hint);
      // clang-format on
    };
    row("GrpInterface", " Interface ", true, "");
    row("BtnOpen", "&Open", true,
        "Click this button to open the interface to the evaluation board.");
    row("CbCOM", "COM1", true,
        "Here you can select the interface to which your QM910 evaluation board is connected.");
    row("BtnClose", "&Close", false, "Click this button to close the RS232 interface.");
    row("StaticInterface", "Choose a port, then click \"Open\".", true, "");
    row("GrpProfile", " Profiling ", true, "");
    row("LblMotor", "&Motor driver:", true, "");
    row("CbMotor", "QD760", true, "Here you can select the motor driver that shall be used.");
    // "velcoity" and, below, "pre-devider" are misspelt in the window itself;
    // users know the window by these texts, so they stay as they are, pinned.
    row("LblVStart", "Start &velcoity:", true, "");
    row("EditVStart", "0", true, "This is the velocity with which the profiling starts.");
    row("LblVEnd", "&End velocity:", true, "");
    row("EditVEnd", "0", true, "This is the last velocity to be used in the profile.");
    row("LblPulsediv", "&Pulse_Div:", true, "");
    row("EditPulsediv", "5", true,
        "This is the PULSE_DIV register of the QM910 (the velocity pre-devider).");
    row("LblMicrosteps", "M&icrosteps:", true, "");
    row("CbMicrosteps", "16", true, "This is the number of microsteps to be used.");
    row("LblVAct", "Actual velocity:", true, "");
    row("StaticVAct", "0", true, "");
    row("BtnStart", "&Start", false, "Click this button to start the profiling process.");
    row("BtnAbort", "&Abort", false,
        "Click this button to abort a currently running profiling process.");
    row("BtnLoad", "&Load", true,
        "Click this button to load and display a profile that has been previously saved to a "
        "text file.");
    // The blank after the word belongs to the caption and is compared too. The button is disabled
    // as long as there is no profile to export.
    row("BtnExport", "E&xport ", false,
        "Click here to export the profile data to a text file or to Excel.");
    row("StaticInfo", "Ready", true, "");
    // The three panels and the scroll bar have no caption; only their state and hint matter here.
    row("PnlYScale", "", true,
        "This is the load value scale. A higher number means a higher load.");
    row("PnlGraph", "", true,
        "Here the Torvex profile is shown. The meaning of the colours is: green: no vibration, "
        "yellow: little vibration, red: high vibration.");
    row("PnlXScale", "", true, "This is the velocity scale.");
    row("ScrollBar", "", true,
        "Use this scroll bar to scroll through the profile that is displayed above.");
  }
  void controlsAtStart() {
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(bool, enabled);
    QFETCH(QString, hint);
    // Looked up directly instead of through Control, so a missing control fails this row and the
    // remaining rows still run.
    QWidget *w = form_->findChild<QWidget *>(name);
    QVERIFY(w);
    QCOMPARE(ShownText(w), text);
    QCOMPARE(w->isEnabled(), enabled);
    QCOMPARE(w->toolTip(), hint);
  }

  void listsSpinRangesAndOtherParts() {
    QCOMPARE(Items(Control<QComboBox>("CbCOM")),
             QStringList({"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9"}));
    // The order of the entries matters because the settings file stores indexes: Motor=0 means
    // QD790, and Microsteps=6 means 64.
    QCOMPARE(Items(Control<QComboBox>("CbMotor")), QStringList({"QD790", "QD760"}));
    QCOMPARE(Items(Control<QComboBox>("CbMicrosteps")),
             QStringList({"1", "2", "4", "8", "16", "32", "64"}));
    for (const char *name : {"CbCOM", "CbMotor", "CbMicrosteps"})
      QVERIFY(!Control<QComboBox>(name)->isEditable());
    for (const char *name : {"EditVStart", "EditVEnd"}) {
      QCOMPARE(Control<TSpinEdit>(name)->MinValue(), -2047);
      QCOMPARE(Control<TSpinEdit>(name)->MaxValue(), 2047);
    }
    QCOMPARE(Control<TSpinEdit>("EditPulsediv")->MinValue(), 0);
    QCOMPARE(Control<TSpinEdit>("EditPulsediv")->MaxValue(), 15);
    QVERIFY(Control<QLabel>("StaticInfo")->font().bold());

    auto *bar = Control<QScrollBar>("ScrollBar");
    QCOMPARE(bar->orientation(), Qt::Horizontal);
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 100);
    QCOMPARE(bar->value(), 0);
    QCOMPARE(bar->singleStep(), 1);
    QCOMPARE(bar->pageStep(), 1);

    const QTimer *timer = &TSessionTestAccess::DetectionTimer(form_->Session());
    QCOMPARE(timer->interval(), 100);
    QCOMPARE(timer->timerType(), Qt::PreciseTimer);
    QVERIFY(!timer->isActive());

    // The entries are checked by position, and the test of the export menu relies on the same
    // order when it takes entry 1 as the WMF entry.
    const QList<QAction *> entries = Control<QMenu>("PopupExport")->actions();
    QCOMPARE(entries.size(), 3);
    QCOMPARE(entries[0]->objectName(), QStringLiteral("ItemExportText"));
    QCOMPARE(entries[0]->text(), QStringLiteral("Text file..."));
    QVERIFY(entries[0]->isEnabled());
    QCOMPARE(entries[1]->objectName(), QStringLiteral("ItemExportWMF"));
    QCOMPARE(entries[1]->text(), QStringLiteral("WMF file..."));
    QVERIFY(!entries[1]->isEnabled());
    QCOMPARE(entries[2]->objectName(), QStringLiteral("ItemExportExcel"));
    QCOMPARE(entries[2]->text(), QStringLiteral("Excel..."));
    QVERIFY(entries[2]->isEnabled());
  }

  // Positions are relative to the parent widget. PBGraph at (1, 1) with 399 by 271 pixels thus
  // leaves a border of one pixel inside PnlGraph, which measures 401 by 273. A parent that moves
  // takes its children along without changing their rows.
  void geometry_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("rect");
    // clang-format off
    QTest::newRow("GrpInterface") << "GrpInterface" << QRect(8, 8, 289, 89);
    QTest::newRow("CbCOM") << "CbCOM" << QRect(104, 24, 81, 21);
    QTest::newRow("StaticInterface") << "StaticInterface" << QRect(16, 56, 257, 17);
    QTest::newRow("GrpProfile") << "GrpProfile" << QRect(8, 104, 289, 233);
    QTest::newRow("EditPulsediv") << "EditPulsediv" << QRect(96, 112, 81, 22);
    QTest::newRow("BtnExport") << "BtnExport" << QRect(200, 160, 75, 25);
    QTest::newRow("StaticInfo") << "StaticInfo" << QRect(16, 208, 257, 17);
    QTest::newRow("PnlYScale") << "PnlYScale" << QRect(312, 8, 32, 273);
    QTest::newRow("PnlGraph") << "PnlGraph" << QRect(344, 8, 401, 273);
    QTest::newRow("PBGraph") << "PBGraph" << QRect(1, 1, 399, 271);
    QTest::newRow("PnlXScale") << "PnlXScale" << QRect(344, 281, 401, 32);
    QTest::newRow("PBXScale") << "PBXScale" << QRect(1, 1, 399, 30);
    QTest::newRow("PBYScale") << "PBYScale" << QRect(1, 1, 30, 271);
    QTest::newRow("ScrollBar") << "ScrollBar" << QRect(344, 320, 401, 16);
    // clang-format on
  }
  void geometry() {
    QFETCH(QString, name);
    QFETCH(QRect, rect);
    QCOMPARE(form_->findChild<QWidget *>(name)->geometry(), rect);
  }

  // The window font must keep every label left of its input field.
  void labelsFitBeforeTheirFields() {
    for (QLabel *label : Control<QGroupBox>("GrpProfile")->findChildren<QLabel *>()) {
      // The fields of this group begin at x = 96, and right() is the last pixel column of the
      // label, so it has to be below 96. Labels with other name prefixes stand elsewhere and are
      // skipped.
      if (label->objectName().startsWith(QLatin1String("Lbl")))
        QVERIFY2(label->geometry().right() < 96, qPrintable(label->objectName()));
    }
  }

  void paintBoxesAreBlackAndCallTheirHandler() {
    auto *box = Control<TPaintBox>("PBGraph");
    int calls = 0;
    // Replaces the window's own drawing with a handler that only counts. Since it paints nothing,
    // the pixel checked below shows the background that the paint box itself fills in.
    box->OnPaint = [&calls](QPainter &) { ++calls; };
    // grab() renders the widget at once and works although the window has not been shown.
    const QImage image = box->grab().toImage();
    QCOMPARE(calls, 1);
    QCOMPARE(image.pixelColor(image.width() / 2, image.height() / 2), QColor(Qt::black));
  }

  void windowIsCentredWithFocusOnOpen() {
    ShowActive();
    const QRect desktop = form_->screen()->availableGeometry();
    // One pixel of tolerance, because centres are whole numbers and an odd difference in size
    // cannot be halved exactly.
    QVERIFY(qAbs(form_->frameGeometry().center().x() - desktop.center().x()) <= 1);
    QVERIFY(qAbs(form_->frameGeometry().center().y() - desktop.center().y()) <= 1);
    QCOMPARE(QApplication::focusWidget(), Control("BtnOpen"));
  }

  // The frame is centred in the available area: with the panel on the left, x is 64 + (1216 - 640)
  // / 2 = 352. Where the frame is larger than the area, the result would lie before its edge, such
  // as (1280 - 1504) / 2 = -112, and the edge is used instead. Each direction is treated on its
  // own, so the wide frame still gets y = (1024 - 900) / 2 = 62.
  void placementNeverLeavesTheAvailableArea_data() {
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QPoint>("topLeft");
    // clang-format off
    QTest::newRow("fits") << QSize(640, 480) << QRect(0, 0, 1280, 1024) << QPoint(320, 272);
    QTest::newRow("panel on the left") << QSize(640, 480) << QRect(64, 0, 1216, 1024) << QPoint(352, 272);
    QTest::newRow("wider than the screen") << QSize(1504, 900) << QRect(0, 0, 1280, 1024) << QPoint(0, 62);
    QTest::newRow("larger in both") << QSize(1504, 1200) << QRect(0, 28, 1280, 996) << QPoint(0, 28);
    // The edge is that of the screen in question, 1280 here, and not 0.
    QTest::newRow("second screen") << QSize(1504, 900) << QRect(1280, 0, 1280, 1024) << QPoint(1280, 62);
    // clang-format on
  }
  void placementNeverLeavesTheAvailableArea() {
    QFETCH(QSize, frame);
    QFETCH(QRect, available);
    QFETCH(QPoint, topLeft);
    QCOMPARE(CentredTopLeft(frame, available), topLeft);
  }

  void tabOrderSkipsDisabledControls() {
    ShowActive();
    // Begins after BtnOpen, which has the focus when the window opens, and comes back to it with
    // the ninth Tab. BtnClose, BtnStart, BtnAbort and BtnExport are missing because they are
    // disabled at the start.
    const QStringList expected = {"CbCOM",    "CbMotor",      "EditVStart",
                                  "EditVEnd", "EditPulsediv", "CbMicrosteps",
                                  "BtnLoad",  "ScrollBar",    "BtnOpen"};
    QStringList seen;
    for (int i = 0; i < expected.size(); ++i) {
      // Each key goes to the widget that has the focus at that moment, as it would from a real
      // keyboard.
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      seen << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(seen, expected);
  }

  void labelAcceleratorsFocusTheirFields_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("field");
    // clang-format off
    QTest::newRow("Alt+M") << int(Qt::Key_M) << "CbMotor";
    QTest::newRow("Alt+V") << int(Qt::Key_V) << "EditVStart";
    QTest::newRow("Alt+E") << int(Qt::Key_E) << "EditVEnd";
    QTest::newRow("Alt+P") << int(Qt::Key_P) << "EditPulsediv";
    QTest::newRow("Alt+I") << int(Qt::Key_I) << "CbMicrosteps";
    // clang-format on
  }
  void labelAcceleratorsFocusTheirFields() {
    QFETCH(int, key);
    QFETCH(QString, field);
    ShowActive();
    // The key is sent to the window, not to a field, so the focus can arrive only through the
    // label's accelerator.
    QTest::keyClick(form_.get(), Qt::Key(key), Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget()->objectName(), field);
  }

  void closing_data() {
    QTest::addColumn<bool>("idle");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("closes");
    const QString confirm = QStringLiteral(
        "The profile has not been saved yet.\nDo you really want to close the profiler window?");
    // clang-format off
    QTest::newRow("saved closes without asking") << true << true << "" << "" << "" << true;
    QTest::newRow("unsaved, Ja closes") << true << false << "&Ja" << "ConfirmBox" << confirm << true;
    // A refused question must leave the window open and the settings unwritten, unlike the row
    // before, which differs only in the answer.
    QTest::newRow("unsaved, Nein stays") << true << false << "&Nein" << "ConfirmBox" << confirm
                                         << false;
    QTest::newRow("during a run refused") << false << true << "OK" << "ErrorBox"
                                          << "Please abort the current profiling before closing "
                                             "the window."
                                          << false;
    // The running profile is checked before the unsaved one: just the refusal appears, and no
    // question about saving follows.
    QTest::newRow("during a run, unsaved, refused")
        << false << false << "OK" << "ErrorBox"
        << "Please abort the current profiling before closing the window." << false;
    // clang-format on
  }
  void closing() {
    QFETCH(bool, idle);
    QFETCH(bool, saved);
    QFETCH(QString, answer);
    QFETCH(QString, box);
    QFETCH(QString, text);
    QFETCH(bool, closes);
    ShowActive();
    TSessionTestAccess::SetIdle(form_->Session(), idle);
    form_->Session().SetProfileSaved(saved);
    TSeenBox seen;
    // Must be running before close(), which does not return until any box it opens has been
    // answered.
    auto answering = AnswerBoxes(answer, seen);
    QCOMPARE(form_->close(), closes);
    // An empty box name in the row means that no box may appear at all.
    QCOMPARE(seen.Count, box.isEmpty() ? 0 : 1);
    QCOMPARE(seen.ObjectName, box);
    QCOMPARE(seen.Text, text);
    QCOMPARE(form_->isVisible(), !closes);
    // init has removed the file, so its existence shows that this close wrote the settings. A
    // refused close must not write them.
    QCOMPARE(QFile::exists(IniPath()), closes);
    QCOMPARE(form_->Session().Idle(), idle);  // a refused close changes nothing
  }

  void settingsAreReadAtCreation_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QStringList>("shown");  // CbCOM, CbMotor, VStart, VEnd, PulseDiv, Microsteps
    QTest::addColumn<int>("comIndex");
    // clang-format off
    QTest::newRow("no file: defaults")
        << QByteArray() << QStringList({"COM1", "QD760", "0", "0", "5", "16"}) << 0;
    // Lists are stored as indexes starting at 0 and fields as plain numbers: COMPort=2 selects the
    // third entry, COM3, while PulseDiv=7 is shown as 7.
    QTest::newRow("all keys") << QByteArray(
        "[Settings]\r\nCOMPort=2\r\n[Parameters]\r\nMotor=0\r\nVStart=-100\r\nVEnd=300\r\n"
        "PulseDiv=7\r\nMicrosteps=6\r\n")
                              << QStringList({"COM3", "QD790", "-100", "300", "7", "64"}) << 2;
    // The two kinds of control treat bad values differently. A list index without an entry (12, -1
    // or 7) leaves the list with no selection and an empty text, whereas a field clamps: 5000
    // becomes 2047, -3000 becomes -2047 and 99 becomes 15.
    QTest::newRow("out of range") << QByteArray(
        "[Settings]\nCOMPort=12\n[Parameters]\nMotor=-1\nVStart=5000\nVEnd=-3000\n"
        "PulseDiv=99\nMicrosteps=7\n")
                                  << QStringList({"", "", "2047", "-2047", "15", ""}) << -1;
    // clang-format on
  }
  void settingsAreReadAtCreation() {
    QFETCH(QByteArray, ini);
    QFETCH(QStringList, shown);
    QFETCH(int, comIndex);
    // A null array means that no file is written, which is the case of the defaults. An empty but
    // non-null array would create an empty file.
    if (!ini.isNull()) WriteOrFail(IniPath(), ini);
    // The window made by init was built before the file existed, so it has to be replaced.
    Create();
    QStringList seen;
    for (const char *name :
         {"CbCOM", "CbMotor", "EditVStart", "EditVEnd", "EditPulsediv", "CbMicrosteps"})
      seen << ShownText(Control(name));
    QCOMPARE(seen, shown);
    QCOMPARE(Control<QComboBox>("CbCOM")->currentIndex(), comIndex);
  }

  void closingWritesTheControls() {
    // Port index 12 has no entry, so CbCOM starts without a selection. That state is written back
    // as -1, not as the 12 that was read.
    WriteOrFail(IniPath(), "[Settings]\nCOMPort=12\n[Other]\nKeep=1\n");
    Create();
    Control<QComboBox>("CbMotor")->setCurrentIndex(0);
    Control<TSpinEdit>("EditVEnd")->SetValue(-12);
    Control<TSpinEdit>("EditPulsediv")->SetValue(9);
    Control<QComboBox>("CbMicrosteps")->setCurrentIndex(6);
    // A field holding no number writes its minimum.
    Control<TSpinEdit>("EditVStart")->findChild<QLineEdit *>()->setText(QString());
    // The close event is delivered even though the window was never shown. The session is idle and
    // its profile counts as saved, so no box needs an answer.
    QVERIFY(form_->close());
    // The file is read with ReadSettings directly, so the stored values are seen before any
    // control could clamp them.
    const TSettingsValues v = ReadBack(IniPath());
    QCOMPARE(v.COMPort, -1);
    QCOMPARE(v.Motor, 0);
    QCOMPARE(v.VStart, -2047);
    QCOMPARE(v.VEnd, -12);
    QCOMPARE(v.PulseDiv, 9);
    QCOMPARE(v.Microsteps, 6);
  }

  void exportMenuOpensOnAnyPressAtTheFramePoint_data() {
    QTest::addColumn<int>("button");
    // clang-format off
    QTest::newRow("left") << int(Qt::LeftButton);
    QTest::newRow("right") << int(Qt::RightButton);
    QTest::newRow("middle") << int(Qt::MiddleButton);
    // clang-format on
  }
  void exportMenuOpensOnAnyPressAtTheFramePoint() {
    QFETCH(int, button);
    ShowActive();
    auto *exportButton = Control<QPushButton>("BtnExport");
    auto *menu = Control<QMenu>("PopupExport");
    // The button is disabled without a profile, so the test enables it by hand.
    exportButton->setEnabled(true);
    QSignalSpy opened(menu, &QMenu::aboutToShow);
    QSignalSpy clicked(exportButton, &QPushButton::clicked);
    QTest::mousePress(exportButton, Qt::MouseButton(button), Qt::NoModifier, QPoint(30, 12));
    QVERIFY(menu->isVisible());  // open on the press, before the release
    QCOMPARE(opened.count(), 1);
    QTest::mouseRelease(exportButton, Qt::MouseButton(button), Qt::NoModifier, QPoint(30, 12));
    // Leaves time for a second opening or a late click, so the counts below prove that the release
    // adds nothing.
    QTest::qWait(50);
    QCOMPARE(opened.count(), 1);
    QCOMPARE(clicked.count(), 0);
    const QPoint frame = form_->frameGeometry().topLeft();
    // The menu's place is counted from the corner of the window frame, not from the mouse: x = 8
    // (group) + 200 (button) + 10 = 218, and y = 104 + 160 + 25 (button height) + 20 = 309. The
    // press at (30, 12) has no influence on it.
    QCOMPARE(menu->pos(), frame + QPoint(8 + 200 + 10, 104 + 160 + 25 + 20));
    // The WMF entry has to stay visible in its disabled state, not vanish from the menu.
    QVERIFY(menu->actions().at(1)->isVisible());
    QVERIFY(!menu->actions().at(1)->isEnabled());
    menu->close();
  }

  void exportMenuOpensFromTheKeyboard_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    // clang-format off
    QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier);
    QTest::newRow("Enter") << int(Qt::Key_Return) << int(Qt::NoModifier);
    QTest::newRow("Alt+X") << int(Qt::Key_X) << int(Qt::AltModifier);
    // clang-format on
  }
  void exportMenuOpensFromTheKeyboard() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    ShowActive();
    auto *exportButton = Control<QPushButton>("BtnExport");
    auto *menu = Control<QMenu>("PopupExport");
    exportButton->setEnabled(true);
    exportButton->setFocus();
    QSignalSpy opened(menu, &QMenu::aboutToShow);
    // Space and Enter act on the focused button, while Alt+X is the accelerator in its caption
    // "E&xport ".
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QTRY_COMPARE(opened.count(), 1);
    // One key press may open the menu only once; the pause gives a delayed second opening the
    // chance to show up in the count.
    QTest::qWait(150);
    QCOMPARE(opened.count(), 1);
    // The same point as for the mouse, (218, 309) from the corner of the frame.
    QCOMPARE(menu->pos(), form_->frameGeometry().topLeft() + QPoint(218, 309));
    menu->close();
  }

  void disabledExportButtonOpensNothing() {
    ShowActive();
    auto *menu = Control<QMenu>("PopupExport");
    QSignalSpy opened(menu, &QMenu::aboutToShow);
    QTest::mouseClick(Control("BtnExport"), Qt::RightButton);
    QTest::keyClick(form_.get(), Qt::Key_X, Qt::AltModifier);
    // That nothing opens can be told only after some time has passed, since a menu might open with
    // a delay.
    QTest::qWait(150);
    QCOMPARE(opened.count(), 0);
  }

  // The graph's paint box shows its panel's hint, wrapped to 200 pixels, and
  // the hint goes away after five seconds.
  void paintBoxShowsItsPanelsHintWrapped() {
    ShowActive();
    QWidget *box = Control("PBGraph");
    // Sending the help event directly avoids the hover delay and any dependence on the real mouse
    // position.
    QHelpEvent help(QEvent::ToolTip, QPoint(50, 50), box->mapToGlobal(QPoint(50, 50)));
    QElapsedTimer shown;
    // Started before the event is sent, so the measured time covers the whole life of the hint.
    shown.start();
    QApplication::sendEvent(box, &help);
    QTRY_VERIFY(QToolTip::isVisible());
    const QString hint = Control("PnlGraph")->toolTip();
    const QStringList lines = QToolTip::text().split(u'\n');
    QVERIFY(lines.size() > 1);
    // Joining the lines with blanks must give the panel's hint again: wrapping may only turn
    // blanks into line breaks, never drop or split a word.
    QCOMPARE(lines.join(u' '), hint);
    const QFontMetrics metrics(QToolTip::font());
    for (const QString &line : lines)
      QVERIFY2(metrics.horizontalAdvance(line) <= 200, qPrintable(line));
    // The timeout is longer than the 6500 ms allowed below, so a hint that goes slightly late is
    // judged by the measured time. The lower bound of 4700 ms lies just under 5000 less 5 %, which
    // is 4750.
    QTRY_VERIFY_WITH_TIMEOUT(!QToolTip::isVisible(), 7000);
    // Qt's tooltip timer is a coarse timer, which may fire up to 5 % early.
    QVERIFY2(shown.elapsed() >= 4700, qPrintable(QString::number(shown.elapsed())));
    QVERIFY(shown.elapsed() < 6500);
  }

  // Each item of the port list says which device the port is. That is
  // looked up whenever the list opens, so a device that appears later shows
  // up, and the hint shows like every other one, wrapped to 200 pixels.
  void portItemsShowTheirDevices() {
    // Resolves symbolic links in the temporary path, so the device paths compared below contain
    // none.
    const QString folder = QFileInfo(dir_.path()).canonicalFilePath();
    const QString board = folder + "/ttyBoard", later = folder + "/ttyLater";
    // Both ports are assigned before the window is created, but only the first device exists so
    // far; the second tests the "no device" text.
    WriteOrFail(IniPath(), ("[Ports]\nCOM1=" + board + "\nCOM2=" + later + "\n").toUtf8());
    WriteOrFail(board, QByteArray());  // a plain file stands in for the device
    Create();
    ShowActive();
    auto *list = Control<QComboBox>("CbCOM");
    list->showPopup();
    QTRY_VERIFY(list->view()->isVisible());
    const QString boardHint = board + " (set in [Ports])";
    QCOMPARE(list->itemData(0, Qt::ToolTipRole).toString(), boardHint);
    const QString laterHint = "no device (set in [Ports] as " + later + ")";
    QCOMPARE(list->itemData(1, Qt::ToolTipRole).toString(), laterHint);
    QCOMPARE(list->itemText(1), QStringLiteral("COM2"));

    QWidget *items = list->view()->viewport();
    // Item views receive tooltip events on their viewport, and visualRect gives viewport
    // coordinates. Row 1 is COM2, the port without a device.
    const QPoint at = list->view()->visualRect(list->model()->index(1, 0)).center();
    QHelpEvent help(QEvent::ToolTip, at, items->mapToGlobal(at));
    QApplication::sendEvent(items, &help);
    QTRY_VERIFY(QToolTip::isVisible());
    // The line breaks from the wrapping are turned back into blanks before comparing, as they
    // depend on the font.
    QCOMPARE(QToolTip::text().replace(u'\n', u' '), laterHint);
    // Wrapped: only a word wider than 200 pixels by itself stands alone on a
    // wider line.
    const QFontMetrics metrics(QToolTip::font());
    for (const QString &line : QToolTip::text().split(u'\n'))
      QVERIFY2(metrics.horizontalAdvance(line) <= 200 || !line.contains(u' '), qPrintable(line));
    QToolTip::hideText();
    list->hidePopup();
    QTRY_VERIFY(!list->view()->isVisible());

    // The device appears while the window stays open. Only opening the list again may update the
    // hint, which is why the list was closed first.
    WriteOrFail(later, QByteArray());
    list->showPopup();
    // Checked without waiting: the lookup has to be finished by the time showPopup returns.
    QCOMPARE(list->itemData(1, Qt::ToolTipRole).toString(), later + " (set in [Ports])");
    list->hidePopup();
  }

  void labelsShowNoHint() {
    ShowActive();
    QToolTip::hideText();
    QWidget *label = Control("LblMotor");
    // The event is sent as if the mouse rested on the label, whose own hint is empty; nothing may
    // be shown in its place.
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), label->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(label, &help);
    QTest::qWait(50);
    QVERIFY(!QToolTip::isVisible());
  }
};

// A plain QApplication is enough here, as none of these tests relies on an exception leaving an
// event handler.
QTEST_MAIN(TestWindow)
#include "test_window.moc"
