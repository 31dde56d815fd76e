#include <QAction>
#include <QFrame>
// The whole window against the emulated board: opening and detection, the
// profiling run with its start checks, aborts and failures, and the graph it
// leaves behind. Everything goes through the real serial code to a
// pseudo-terminal.
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <memory>

#include "AsOrdinaryUser.h"
#include "BoxAnswer.h"
#include "RunFixture.h"
#include "SessionAccess.h"
#include "WindowControls.h"
#include "app/ExportButton.h"
#include "app/PaintBox.h"
#include "app/SpinEdit.h"
#include "app/TorvexProfilerMain.h"
#include "display/ProfilePainter.h"

using namespace torvex;

using namespace runtest;

// Runs a checking helper and leaves the test when it failed.
#define CHECKED(call)                       \
  do {                                      \
    call;                                   \
    if (QTest::currentTestFailed()) return; \
  } while (false)

namespace {

const char *const LostBoardText =
    "The connection to the evaluation board has been lost!\r"
    "Please check the board, cable and power supply and try again!";
const QString ClosedPortText = QStringLiteral("Choose a port, then click \"Open\".");
const QString DetectingText = QStringLiteral("Trying to detect the board.");
const QString FoundText = QStringLiteral("QM910 evaluation board found.");
const QString ProfilingText = QStringLiteral("Profiling, please wait or abort.");

// Enabled flags of BtnOpen, CbCOM, BtnClose, BtnStart, BtnAbort, then whether
// the detection timer runs.
const QString PortClosed = QStringLiteral("11000 0");
const QString PortOpen = QStringLiteral("00111 1");

// Enabled flags of the eight controls a run locks, in their locking order.
const QString RunUnlocked = QStringLiteral("11111111");

std::vector<int> Sweep(int vStart, int vEnd) {
  std::vector<int> velocities;
  const int step = vStart < vEnd ? 1 : -1;
  for (int v = vStart; v != vEnd + step; v += step) velocities.push_back(v);
  return velocities;
}

}  // namespace

class TestWindowRun : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  std::unique_ptr<boardsim::TBoardSim> sim_;
  std::unique_ptr<TFormTorvexProfiler> form_;

  void StartBoard() {
    sim_ = std::make_unique<boardsim::TBoardSim>();
    std::string error;
    if (!sim_->Start(&error)) qFatal("board emulator: %s", error.c_str());
  }
  QString BoardDevice() const { return QString::fromStdString(sim_->DevicePath()); }

  // The window, with COM1 mapped to `device` by its settings file.
  void CreateWindow(const QString &device) {
    const QString ini = dir_.filePath(QStringLiteral("TorvexProfiler910.ini"));
    QFile file(ini);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[Ports]\nCOM1=" + device.toUtf8() + "\n");
    file.close();
    form_ = std::make_unique<TFormTorvexProfiler>(ini);
    form_->show();
  }

  // Opens COM1 and waits for the identification; the request log then
  // starts empty.
  void OpenAndDetect() {
    Control<QPushButton>(form_.get(), "BtnOpen")->click();
    QTRY_VERIFY_WITH_TIMEOUT(form_->Session().BoardFound(), 3000);
    sim_->ClearRequests();
  }

  // Run parameters; motor or microsteps -1 leaves that list without a
  // selection. The shown profile counts as exported, so no question comes.
  void SetRun(int vStart, int vEnd, int motor, int pulseDiv = 3, int microsteps = 4) {
    Control<TSpinEdit>(form_.get(), "EditVStart")->SetValue(vStart);
    Control<TSpinEdit>(form_.get(), "EditVEnd")->SetValue(vEnd);
    Control<QComboBox>(form_.get(), "CbMotor")->setCurrentIndex(motor);
    Control<TSpinEdit>(form_.get(), "EditPulsediv")->SetValue(pulseDiv);
    Control<QComboBox>(form_.get(), "CbMicrosteps")->setCurrentIndex(microsteps);
    form_->Session().SetProfileSaved(true);
  }

  QString PortState() const {
    QString s;
    for (const QWidget *w : std::initializer_list<const QWidget *>{
             Control<QPushButton>(form_.get(), "BtnOpen"), Control<QComboBox>(form_.get(), "CbCOM"),
             Control<QPushButton>(form_.get(), "BtnClose"),
             Control<QPushButton>(form_.get(), "BtnStart"),
             Control<QPushButton>(form_.get(), "BtnAbort")})
      s += w->isEnabled() ? u'1' : u'0';
    // The detection cycle is on while the port is open; its timer itself
    // rests once the board is found.
    return s + (form_->Session().Detection() != TDetection::Off ? QStringLiteral(" 1")
                                                                : QStringLiteral(" 0"));
  }

  QString RunControls() const {
    QString s;
    for (const QWidget *w :
         std::initializer_list<const QWidget *>{Control<TExportButton>(form_.get(), "BtnExport"),
                                                Control<QPushButton>(form_.get(), "BtnStart"),
                                                Control<QPushButton>(form_.get(), "BtnLoad"),
                                                Control<QComboBox>(form_.get(), "CbMotor"),
                                                Control<TSpinEdit>(form_.get(), "EditVStart"),
                                                Control<TSpinEdit>(form_.get(), "EditVEnd"),
                                                Control<TSpinEdit>(form_.get(), "EditPulsediv"),
                                                Control<QComboBox>(form_.get(), "CbMicrosteps")})
      s += w->isEnabled() ? u'1' : u'0';
    return s;
  }

  // Sample i holds velocity v and the emulator's readings for it.
  void VerifySample(int i, int motor, int v) {
    const TProfileData &s = form_->Session().Profile().At(i);
    QCOMPARE(s.Velocity, v);
    const auto expected = PredictedLoads(motor, v);
    for (int j = 0; j < 10; ++j) QCOMPARE(s.Loads[j], expected[size_t(j)]);
    QCOMPARE(s.StdDev, ReferenceStdDev(s.Loads));
  }

  // After any run: idle, unsaved, the status texts reset, the view at the start.
  void VerifyRunFinished() {
    QVERIFY(form_->Session().Idle());
    QCOMPARE(form_->Session().ProfileSaved(), false);
    QCOMPARE(Control<QLabel>(form_.get(), "StaticInfo")->text(), QStringLiteral("Ready"));
    QCOMPARE(Control<QLabel>(form_.get(), "StaticVAct")->text(), QStringLiteral("0"));
    QCOMPARE(Control<QScrollBar>(form_.get(), "ScrollBar")->value(), 0);
  }

 private slots:
  void init() {
    StartBoard();
    CHECKED(CreateWindow(BoardDevice()));
  }
  void cleanup() {
    if (form_) {
      TSessionTestAccess::SetIdle(form_->Session(), true);
      form_->Session().SetProfileSaved(true);
      form_.reset();
    }
    sim_.reset();
  }

  void openingFindsTheBoard() {
    QObject context;
    QList<TDetection> statuses;
    qint64 foundAfter = -1;
    QElapsedTimer clock;
    connect(&form_->Session(), &TProfilingSession::DetectionChanged, &context,
            [&](TDetection state) {
              statuses << state;
              if (state == TDetection::Found) foundAfter = clock.elapsed();
            });
    clock.start();
    Control<QPushButton>(form_.get(), "BtnOpen")->click();
    QCOMPARE(PortState(), PortOpen);
    QCOMPARE(Control<QLabel>(form_.get(), "StaticInterface")->text(), DetectingText);
    QTRY_COMPARE_WITH_TIMEOUT(Control<QLabel>(form_.get(), "StaticInterface")->text(), FoundText,
                              3000);
    QCOMPARE(statuses, QList<TDetection>{TDetection::Found});
    QVERIFY2(foundAfter >= 80 && foundAfter <= 600, qPrintable(QString::number(foundAfter)));
    // A found board is not probed again, and nothing ticks for it.
    QTest::qWait(300);
    QCOMPARE(Hex(Logged(*sim_, true)), QStringList{QStringLiteral("ff")});
    QCOMPARE(PortState(), PortOpen);
    QVERIFY(!TSessionTestAccess::DetectionTimer(form_->Session()).isActive());
  }

  void portThatCannotBeOpened_data() {
    QTest::addColumn<bool>("present");    // the device exists, but not for this user
    QTest::addColumn<QString>("reason");  // %1: the device
    // clang-format off
    QTest::newRow("missing device") << false << QStringLiteral("The device %1 does not exist.");
    QTest::newRow("no permission")
        << true
        << QStringLiteral("%1: Permission denied. Serial devices belong to the group \"dialout\": "
                          "sudo adduser $USER dialout, then log in again.");
    // clang-format on
  }
  void portThatCannotBeOpened() {
    QFETCH(bool, present);
    QFETCH(QString, reason);
    const QString device = present ? BoardDevice() : dir_.filePath(QStringLiteral("no-such-tty"));
    if (present) QVERIFY(QFile::setPermissions(device, QFile::ReadOwner | QFile::WriteOwner));
    form_.reset();
    CHECKED(CreateWindow(device));
    TSeenBox seen;
    auto answering = AnswerBoxes(QStringLiteral("OK"), seen);
    if (present) {
      TAsOrdinaryUser user;
      Control<QPushButton>(form_.get(), "BtnOpen")->click();
    } else {
      Control<QPushButton>(form_.get(), "BtnOpen")->click();
    }
    QCOMPARE(seen.Count, 1);
    QCOMPARE(seen.Title, QStringLiteral("Fehler"));
    QCOMPARE(seen.Text,
             QStringLiteral("The port \"COM1\" could not be opened!\n") + reason.arg(device));
    QCOMPARE(seen.Buttons, QStringList{QStringLiteral("OK")});
    QCOMPARE(PortState(), PortClosed);
    QCOMPARE(Control<QLabel>(form_.get(), "StaticInterface")->text(), ClosedPortText);
  }

  void closingThePortIsRefusedDuringARun() {
    CHECKED(OpenAndDetect());
    TSessionTestAccess::SetIdle(form_->Session(), false);
    TSeenBox seen;
    auto answering = AnswerBoxes(QStringLiteral("OK"), seen);
    Control<QPushButton>(form_.get(), "BtnClose")->click();
    QCOMPARE(seen.Count, 1);
    QCOMPARE(seen.Text,
             QStringLiteral("Please abort the current profiling before closing the interface."));
    QCOMPARE(PortState(), PortOpen);
    QVERIFY(form_->Session().PortOpen());

    TSessionTestAccess::SetIdle(form_->Session(), true);
    Control<QPushButton>(form_.get(), "BtnClose")->click();
    QCOMPARE(seen.Count, 1);
    QCOMPARE(PortState(), PortClosed);
    QVERIFY(!form_->Session().PortOpen());
    QCOMPARE(Control<QLabel>(form_.get(), "StaticInterface")->text(), ClosedPortText);
  }

  void runRecordsEveryVelocity_data() {
    QTest::addColumn<int>("vStart");
    QTest::addColumn<int>("vEnd");
    QTest::addColumn<int>("motor");
    QTest::addColumn<int>("pulseDiv");
    QTest::addColumn<int>("microsteps");
    QTest::addColumn<uint>("register12");  // as the board has it before the run
    QTest::addColumn<int>("register12D2");
    QTest::addColumn<QString>("firstVelocityBytes");
    // clang-format off
    QTest::newRow("10 to 12, QD790, PULSE_DIV 3, 16 microsteps")
        << 10 << 12 << 0 << 3 << 4 << 0x005A04u << 0x3A << "00 0a";
    QTest::newRow("45 to 43, QD760, PULSE_DIV 7, 64 microsteps")
        << 45 << 43 << 1 << 7 << 6 << 0x005A04u << 0x7A << "00 2d";
    QTest::newRow("-1 to -2, QD790, PULSE_DIV 15, 1 microstep, other register 12")
        << -1 << -2 << 0 << 15 << 0 << 0xABF3FFu << 0xF3 << "ff ff";
    // clang-format on
  }
  void runRecordsEveryVelocity() {
    QFETCH(int, vStart);
    QFETCH(int, vEnd);
    QFETCH(int, motor);
    QFETCH(int, pulseDiv);
    QFETCH(int, microsteps);
    QFETCH(uint, register12);
    QFETCH(int, register12D2);
    QFETCH(QString, firstVelocityBytes);
    sim_->SetRegister(motor, 12, register12);
    sim_->SetRampStep(4096);  // every target reads back on the second poll
    CHECKED(OpenAndDetect());
    SetRun(vStart, vEnd, motor, pulseDiv, microsteps);
    TSeenBox seen;
    auto answering = AnswerBoxes(QStringLiteral("OK"), seen);
    TTextWatch info(Control<QLabel>(form_.get(), "StaticInfo")),
        actual(Control<QLabel>(form_.get(), "StaticVAct"));
    Control<QPushButton>(form_.get(), "BtnStart")->click();
    QCOMPARE(seen.Count, 0);

    const std::vector<int> velocities = Sweep(vStart, vEnd);
    QCOMPARE(form_->Session().Profile().Count(), int(velocities.size()));
    for (size_t i = 0; i < velocities.size(); ++i)
      CHECKED(VerifySample(int(i), motor, velocities[i]));

    std::vector<TBytes> expected = Programming(motor, register12D2, microsteps);
    for (int v : velocities) AppendStep(expected, motor, v);
    expected.push_back(StopCommand(motor));
    const QStringList logged = Hex(Logged(*sim_, true));
    QCOMPARE(logged, Hex(expected));
    QCOMPARE(logged.at(4).right(8), QStringLiteral("00 ") + firstVelocityBytes);
    QCOMPARE(sim_->Register(motor, 12), uint32_t(register12D2 << 8 | microsteps));

    CHECKED(VerifyRunFinished());
    QCOMPARE(form_->Session().ProfileStartVelocity(), vStart);
    QCOMPARE(RunControls(), RunUnlocked);
    QCOMPARE(PortState(), PortOpen);
    QCOMPARE(info.Seen(),
             QStringList({QStringLiteral("Ready"), ProfilingText, QStringLiteral("Ready")}));
    QStringList shownVelocities{QStringLiteral("0")};
    for (int v : velocities) shownVelocities << QString::number(v);
    shownVelocities << QStringLiteral("0");
    QCOMPARE(actual.Seen(), shownVelocities);
  }

  void startChecks_data() {
    QTest::addColumn<int>("vEnd");  // the start velocity is 10
    QTest::addColumn<int>("motor");
    QTest::addColumn<int>("microsteps");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("records");
    const QString confirm = Shown(
        "The currently displayed profile has not been exported yet and will be lost.\r"
        "Do you really want to record a new profile?");
    const QString noSelection =
        QStringLiteral("Please select a motor driver and the number of microsteps first.");
    // clang-format off
    QTest::newRow("equal velocities") << 10 << 0 << 4 << false << "OK" << "ErrorBox"
                                      << "Start velocity and end velocity must not be equal!"
                                      << false;
    QTest::newRow("unsaved, Nein") << 11 << 0 << 4 << false << "&Nein" << "ConfirmBox" << confirm
                                   << false;
    QTest::newRow("unsaved, Ja") << 11 << 0 << 4 << false << "&Ja" << "ConfirmBox" << confirm
                                 << true;
    QTest::newRow("saved: no question") << 11 << 0 << 4 << true << "" << "" << "" << true;
    QTest::newRow("no motor driver selected")
        << 11 << -1 << 4 << false << "OK" << "ErrorBox" << noSelection << false;
    QTest::newRow("no microsteps selected")
        << 11 << 0 << -1 << true << "OK" << "ErrorBox" << noSelection << false;
    // clang-format on
  }
  void startChecks() {
    QFETCH(int, vEnd);
    QFETCH(int, motor);
    QFETCH(int, microsteps);
    QFETCH(bool, saved);
    QFETCH(QString, answer);
    QFETCH(QString, box);
    QFETCH(QString, text);
    QFETCH(bool, records);
    CHECKED(OpenAndDetect());
    SetRun(10, vEnd, motor, 3, microsteps);
    // A profile shown before; a refused start must leave it alone.
    TProfileData previous;
    previous.Velocity = 777;
    TSessionTestAccess::Profile(form_->Session()).Append(previous);
    TSessionTestAccess::SetStartVelocity(form_->Session(), 777);
    form_->Session().SetProfileSaved(saved);
    const QString controlsBefore = RunControls();
    TSeenBox seen;
    auto answering = AnswerBoxes(answer, seen);
    Control<QPushButton>(form_.get(), "BtnStart")->click();
    QCOMPARE(seen.Count, box.isEmpty() ? 0 : 1);
    QCOMPARE(seen.ObjectName, box);
    QCOMPARE(seen.Text, text);
    if (records) {
      QCOMPARE(form_->Session().Profile().Count(), 2);
      CHECKED(VerifySample(0, motor, 10));
      CHECKED(VerifySample(1, motor, 11));
      QCOMPARE(form_->Session().ProfileStartVelocity(), 10);
      CHECKED(VerifyRunFinished());
      QCOMPARE(HexOf(Logged(*sim_).back()), HexOf(StopCommand(motor)));
    } else {
      QCOMPARE(form_->Session().Profile().Count(), 1);
      QCOMPARE(form_->Session().Profile().At(0).Velocity, 777);
      QCOMPARE(form_->Session().ProfileStartVelocity(), 777);
      QCOMPARE(form_->Session().ProfileSaved(), saved);
      QVERIFY(form_->Session().Idle());
      QCOMPARE(RunControls(), controlsBefore);
      QCOMPARE(Control<QLabel>(form_.get(), "StaticInfo")->text(), QStringLiteral("Ready"));
      QVERIFY2(!sim_->WaitForRequests(1, 200), "a refused start sent a request");
    }
  }

  void abortWhileTheFirstVelocitySettles() {
    CHECKED(OpenAndDetect());
    sim_->SetNeverSettle(true);
    SetRun(10, 20, 0);
    int pollsAtAbort = -1;
    QTimer::singleShot(300, form_.get(), [&] {
      pollsAtAbort = CountOf(Logged(*sim_), VelocityPoll(0));
      Control<QPushButton>(form_.get(), "BtnAbort")->click();
    });
    // Should the click not reach the run, end it anyway instead of hanging.
    bool stuck = false;
    QTimer::singleShot(5000, form_.get(), [&] {
      stuck = !form_->Session().Idle();
      form_->Session().Abort();
    });
    Control<QPushButton>(form_.get(), "BtnStart")->click();
    QVERIFY2(!stuck, "Abort did not end the run");
    QVERIFY2(pollsAtAbort > 2, "the settle loop was not polling yet");

    QCOMPARE(form_->Session().Profile().Count(), 1);
    CHECKED(VerifySample(0, 0, 10));
    const std::vector<TBytes> log = Logged(*sim_);
    const int polls = CountOf(log, VelocityPoll(0));
    QVERIFY(polls == pollsAtAbort || polls == pollsAtAbort + 1);  // ends after the current poll
    std::vector<TBytes> expected = Programming(0, 0x3A, 4);
    AppendStep(expected, 0, 10, polls);
    expected.push_back(StopCommand(0));
    QCOMPARE(Hex(log), Hex(expected));
    CHECKED(VerifyRunFinished());

    // After the abort the waits end at once: the ten readings and the stop
    // follow the last poll back to back (with the waits it takes > 197 ms).
    const std::vector<boardsim::TRequest> timed = sim_->Requests();
    const auto tail = timed.back().At - timed[timed.size() - 12].At;
    const qint64 tailMs = std::chrono::duration_cast<std::chrono::milliseconds>(tail).count();
    QVERIFY2(tailMs < 170, qPrintable(QString::number(tailMs)));
  }

  void silentBoardEndsTheRunBeforeProfiling() {
    CHECKED(OpenAndDetect());
    sim_->SetSilent(true);
    SetRun(10, 12, 0);
    Control<QScrollBar>(form_.get(), "ScrollBar")
        ->setValue(50);  // no sample will move it; the run's end must
    TSeenBox seen;
    auto answering = AnswerBoxes(QStringLiteral("OK"), seen);
    TTextWatch info(Control<QLabel>(form_.get(), "StaticInfo"));
    QElapsedTimer clock;
    clock.start();
    Control<QPushButton>(form_.get(), "BtnStart")->click();
    const qint64 took = clock.elapsed();
    QVERIFY2(took > 1000 && took < 3000, qPrintable(QString::number(took)));
    QCOMPARE(seen.Count, 1);
    QCOMPARE(seen.ObjectName, QStringLiteral("ErrorBox"));
    QCOMPARE(seen.Text, Shown(LostBoardText));

    QCOMPARE(form_->Session().Profile().Count(), 0);
    CHECKED(VerifyRunFinished());
    QCOMPARE(info.Seen(), QStringList{QStringLiteral("Ready")});
    QCOMPARE(Control<QLabel>(form_.get(), "StaticInterface")->text(), DetectingText);
    QVERIFY(!form_->Session().BoardFound());
    QCOMPARE(RunControls(), RunUnlocked);
    QCOMPARE(PortState(), PortOpen);
    // The run stopped at its first request; no stop command went out.
    QCOMPARE(Hex(Logged(*sim_)), QStringList{HexOf(Programming(0, 0x3A, 4).front())});
    // Detection resumes and finds the board once it answers again (the
    // unanswered probe first has to time out).
    QTRY_VERIFY_WITH_TIMEOUT(CountOf(Logged(*sim_, true), Probe()) >= 1, 1000);
    sim_->SetSilent(false);
    QTRY_COMPARE_WITH_TIMEOUT(Control<QLabel>(form_.get(), "StaticInterface")->text(), FoundText,
                              5000);
    QVERIFY(form_->Session().BoardFound());
  }

  void boardFallsSilentMidSweep() {
    CHECKED(OpenAndDetect());
    SetRun(10, 14, 1);
    // Programming (4 requests) and two velocities (13 each) are answered.
    sim_->SetSilentAfter(4 + 2 * 13);
    TSeenBox seen;
    auto answering = AnswerBoxes(QStringLiteral("OK"), seen);
    Control<QPushButton>(form_.get(), "BtnStart")->click();
    QCOMPARE(seen.Count, 1);
    QCOMPARE(seen.Text, Shown(LostBoardText));

    QCOMPARE(form_->Session().Profile().Count(), 2);
    CHECKED(VerifySample(0, 1, 10));
    CHECKED(VerifySample(1, 1, 11));
    CHECKED(VerifyRunFinished());
    QCOMPARE(Control<QLabel>(form_.get(), "StaticInterface")->text(), DetectingText);
    QVERIFY(!form_->Session().BoardFound());
    std::vector<TBytes> expected = Programming(1, 0x3A, 4);
    AppendStep(expected, 1, 10);
    AppendStep(expected, 1, 11);
    expected.push_back(VelocityWrite(1, 12));  // unanswered
    // The motor may turn at velocity 12: one stop goes out all the same,
    // without waiting for an answer, so it may still be on its way.
    expected.push_back(StopCommand(1));
    QTRY_COMPARE(Hex(Logged(*sim_)), Hex(expected));
  }

  void loadQueryTimeOutStoresMinusOne() {
    CHECKED(OpenAndDetect());
    SetRun(10, 11, 0);
    // The fourth load query goes unanswered. Switched from the GUI thread
    // while the run waits between two queries, so the moment is exact.
    int stage = 0;
    QTimer flip;
    flip.setTimerType(Qt::PreciseTimer);
    flip.setInterval(1);
    connect(&flip, &QTimer::timeout, [&] {
      const int queries = CountOf(Logged(*sim_), LoadQuery());
      if (stage == 0 && queries >= 3) {
        sim_->SetLoadQueriesSilent(true);
        stage = 1;
      } else if (stage == 1 && queries >= 4) {
        sim_->SetLoadQueriesSilent(false);
        stage = 2;
      }
    });
    flip.start();
    TSeenBox seen;
    auto answering = AnswerBoxes(QStringLiteral("OK"), seen);
    QElapsedTimer clock;
    clock.start();
    Control<QPushButton>(form_.get(), "BtnStart")->click();
    flip.stop();
    QCOMPARE(stage, 2);
    QCOMPARE(seen.Count, 0);
    QVERIFY(clock.elapsed() > 1000);

    QCOMPARE(form_->Session().Profile().Count(), 2);
    const TProfileData &first = form_->Session().Profile().At(0);
    const auto board = PredictedLoads(0, 10);  // the silent query took no reading
    const double expectedLoads[10] = {board[0], board[1], board[2], -1,       board[3],
                                      board[4], board[5], board[6], board[7], board[8]};
    for (int j = 0; j < 10; ++j) QCOMPARE(first.Loads[j], expectedLoads[j]);
    QCOMPARE(first.StdDev, ReferenceStdDev(expectedLoads));
    CHECKED(VerifySample(1, 0, 11));

    // The other nine queries of that velocity were still sent.
    std::vector<TBytes> expected = Programming(0, 0x3A, 4);
    AppendStep(expected, 0, 10);
    AppendStep(expected, 0, 11);
    expected.push_back(StopCommand(0));
    QCOMPARE(Hex(Logged(*sim_)), Hex(expected));
    CHECKED(VerifyRunFinished());
    QVERIFY(form_->Session().BoardFound());
  }

  // After an unplug during the readings only the stop command is left when
  // the velocity is the last one; the loss must still be reported.
  void unplugMidRunEndsItPromptly_data() {
    QTest::addColumn<int>("vEnd");
    // clang-format off
    QTest::newRow("second of eleven velocities") << 20;
    QTest::newRow("last velocity") << 11;
    // clang-format on
  }
  void unplugMidRunEndsItPromptly() {
    QFETCH(int, vEnd);
    CHECKED(OpenAndDetect());
    SetRun(10, vEnd, 0);
    // Programming, the first velocity, then the velocity write, two polls
    // and two readings of the second; the third load query unplugs the
    // board while the tool waits for its reply.
    sim_->SetHangUpAfter(4 + 13 + 5);
    TSeenBox seen;
    auto answering = AnswerBoxes(QStringLiteral("OK"), seen);
    Control<QPushButton>(form_.get(), "BtnStart")->click();
    const auto end = std::chrono::steady_clock::now();
    QVERIFY(sim_->IsHungUp());
    // No reply time-outs piling up: the run ends well within one.
    const qint64 tail =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - sim_->Requests().back().At)
            .count();
    QVERIFY2(tail < 900, qPrintable(QString::number(tail)));
    QCOMPARE(seen.Count, 1);
    QCOMPARE(seen.Text, Shown(LostBoardText));

    QCOMPARE(form_->Session().Profile().Count(), 2);
    CHECKED(VerifySample(0, 0, 10));
    const TProfileData &cut = form_->Session().Profile().At(1);
    QCOMPARE(cut.Velocity, 11);
    const auto board = PredictedLoads(0, 11);
    const double expectedLoads[10] = {board[0], board[1], -1, -1, -1, -1, -1, -1, -1, -1};
    for (int j = 0; j < 10; ++j) QCOMPARE(cut.Loads[j], expectedLoads[j]);
    QCOMPARE(Logged(*sim_).size(), size_t(4 + 13 + 6));  // nothing after the unplug
    CHECKED(VerifyRunFinished());

    QCOMPARE(PortState(), PortClosed);
    QCOMPARE(RunControls(), QStringLiteral("10111111"));  // Start needs an open port
    QCOMPARE(Control<QLabel>(form_.get(), "StaticInterface")->text(), ClosedPortText);
    QVERIFY(!form_->Session().PortOpen());

    const double cpu0 = ProcessCpuSeconds();
    QTest::qWait(500);
    const double cpu = ProcessCpuSeconds() - cpu0;
    QVERIFY2(cpu < 0.25, qPrintable(QString::number(cpu)));
    QCOMPARE(seen.Count, 1);
  }

  void unplugWhileIdleThenReopen() {
    CHECKED(OpenAndDetect());
    TSeenBox seen;
    auto answering = AnswerBoxes(QStringLiteral("OK"), seen);
    sim_->HangUp();
    QTRY_COMPARE_WITH_TIMEOUT(seen.Count, 1, 2000);
    QCOMPARE(seen.Text, Shown(LostBoardText));
    QCOMPARE(PortState(), PortClosed);
    QCOMPARE(Control<QLabel>(form_.get(), "StaticInterface")->text(), ClosedPortText);
    QTest::qWait(300);
    QCOMPARE(seen.Count, 1);

    // The board comes back on another device.
    StartBoard();
    {
      TPortMap ports = form_->Session().PortMap();
      ports.Devices[0] = BoardDevice();
      form_->Session().SetPortMap(ports);
    }
    Control<QPushButton>(form_.get(), "BtnOpen")->click();
    QCOMPARE(PortState(), PortOpen);
    QTRY_COMPARE_WITH_TIMEOUT(Control<QLabel>(form_.get(), "StaticInterface")->text(), FoundText,
                              3000);
    QVERIFY(form_->Session().BoardFound());
    QCOMPARE(seen.Count, 1);
  }

  void portLostWhileTheStartQuestionIsOpen() {
    CHECKED(OpenAndDetect());
    SetRun(10, 12, 0);
    form_->Session().SetProfileSaved(false);
    TSeenBox seen;
    QStringList texts;
    auto answering = AnswerBoxes(QStringLiteral("&Ja"), seen, [&](QMessageBox *box) {
      texts << box->text();
      if (texts.size() != 1) return;
      // The board goes away while the user reads the question.
      sim_->HangUp();
      QTRY_VERIFY_WITH_TIMEOUT(!form_->Session().PortOpen(), 3000);
      QTRY_COMPARE_WITH_TIMEOUT(texts.size(), 2, 3000);
    });
    Control<QPushButton>(form_.get(), "BtnStart")->click();

    QCOMPARE(texts.size(), 2);  // the question, then the lost board once
    QCOMPARE(texts.at(1), Shown(LostBoardText));
    QCOMPARE(PortState(), PortClosed);
    QCOMPARE(Control<QLabel>(form_.get(), "StaticInterface")->text(), ClosedPortText);
    QVERIFY(form_->Session().Idle());
    QCOMPARE(form_->Session().Profile().Count(), 0);
    QVERIFY(Logged(*sim_).empty());
  }

  void aProbeReplyIsNeverTakenForALoad() {
    // This board's identification is refused, so the window keeps probing;
    // it answers everything else.
    sim_->SetIdentification(boardsim::TIdentification::Prefixed);
    Control<QPushButton>(form_.get(), "BtnOpen")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!sim_->Requests().empty(), 3000);
    SetRun(10, 40, 1);
    Control<QPushButton>(form_.get(), "BtnStart")->click();

    QVERIFY(!form_->Session().BoardFound());
    QCOMPARE(form_->Session().Profile().Count(), 31);
    for (int i = 0; i < 31; ++i) CHECKED(VerifySample(i, 1, 10 + i));
    // No probe went out between the run's exchanges.
    const auto requests = Logged(*sim_, true);
    const auto firstDatagram = std::find_if(requests.begin(), requests.end(),
                                            [](const TBytes &r) { return r[0] == 0x23; });
    QVERIFY(std::find(firstDatagram, requests.end(), Probe()) == requests.end());
    QCOMPARE(HexOf(requests.back()), HexOf(StopCommand(1)));
    // Detection goes on after the run.
    sim_->ClearRequests();
    QTRY_VERIFY_WITH_TIMEOUT(!sim_->Requests().empty(), 3000);
    QCOMPARE(HexOf(sim_->Requests().front().Bytes), HexOf(Probe()));
  }

  void closingTheWindowIsRefusedDuringARun() {
    CHECKED(OpenAndDetect());
    SetRun(10, 12, 0);
    TSeenBox seen;
    auto answering = AnswerBoxes(QStringLiteral("OK"), seen);
    bool closed = true;
    QString controlsDuringRun;
    QTimer::singleShot(300, form_.get(), [&] {
      controlsDuringRun = RunControls() + u' ' + PortState();
      closed = form_->close();
    });
    Control<QPushButton>(form_.get(), "BtnStart")->click();
    QVERIFY(!closed);
    QCOMPARE(seen.Count, 1);
    QCOMPARE(seen.Text,
             QStringLiteral("Please abort the current profiling before closing the window."));
    QVERIFY(form_->isVisible());
    // Locked while running: everything but Abort, Close and the port state.
    QCOMPARE(controlsDuringRun, QStringLiteral("00000000 00101 1"));

    QCOMPARE(form_->Session().Profile().Count(), 3);
    QCOMPARE(HexOf(Logged(*sim_).back()), HexOf(StopCommand(0)));
    CHECKED(VerifyRunFinished());
  }

  void graphShowsTheRecordedSamples() {
    CHECKED(OpenAndDetect());
    SetRun(30, 41, 0);  // quiet, mild and resonant bands of the emulator
    Control<QPushButton>(form_.get(), "BtnStart")->click();
    QCOMPARE(form_->Session().Profile().Count(), 12);

    const QImage image = Control<TPaintBox>(form_.get(), "PBGraph")->grab().toImage();
    QCOMPARE(image.size(), QSize(399, 271));
    const int height = image.height();
    const QRgb green = qRgb(0, 128, 0), yellow = qRgb(255, 255, 0), red = qRgb(255, 0, 0);
    QSet<QRgb> coloursUsed;
    for (int x = 0; x < image.width(); ++x) {
      QRgb colour = qRgb(0, 0, 0);
      int h = 0;
      if (x < form_->Session().Profile().Count()) {
        const TProfileData &s = form_->Session().Profile().At(x);
        const double peak = *std::max_element(std::begin(s.Loads), std::end(s.Loads));
        h = int(std::nearbyint((long double)peak * ((long double)height / 7)));
        colour = s.StdDev <= 0.35 ? green : s.StdDev < 0.55 ? yellow : red;
        coloursUsed.insert(colour);
      }
      // The bar covers rows height-1 up to height-h+1.
      for (int y = 0; y < height; ++y) {
        const QRgb want = (y > height - h && y < height) ? colour : qRgb(0, 0, 0);
        const QRgb got = image.pixel(x, y) | 0xFF000000u;
        if (got != want)
          QFAIL(qPrintable(QStringLiteral("column %1 row %2: %3, expected %4")
                               .arg(x)
                               .arg(y)
                               .arg(got, 8, 16)
                               .arg(want, 8, 16)));
      }
    }
    QCOMPARE(coloursUsed.size(), 3);
  }

  // A run downwards is labelled with the velocities it took its samples at,
  // during the run and after it.
  void descendingRunIsLabelledWithItsVelocities() {
    CHECKED(OpenAndDetect());
    SetRun(80, 20, 0);
    auto *scale = Control<TPaintBox>(form_.get(), "PBXScale");
    bool seenDuringTheRun = false;
    connect(&form_->Session(), &TProfilingSession::SampleAppended, form_.get(),
            [&](const TProfileData &, int count) {
              if (count == 3) seenDuringTheRun = ShowsVelocityScale(scale, 0, 80, -1);
            });
    Control<QPushButton>(form_.get(), "BtnStart")->click();
    QCOMPARE(form_->Session().Profile().Count(), 61);
    QCOMPARE(form_->Session().Profile().At(60).Velocity, 20);
    QVERIFY(seenDuringTheRun);
    QVERIFY(ShowsVelocityScale(scale, 0, 80, -1));
    QVERIFY(!ShowsVelocityScale(scale, 0, 80, 1));
  }

  // Zoomed out during a run with Ctrl+-: the run goes on, the graph and its
  // scale show 4 samples per column while the samples come and after the
  // run, and Ctrl+0 brings back one column per sample.
  void zoomDuringARun() {
    CHECKED(OpenAndDetect());
    SetRun(30, 69, 0);
    auto *graph = Control<TPaintBox>(form_.get(), "PBGraph");
    auto *scale = Control<TPaintBox>(form_.get(), "PBXScale");
    auto *scroll = Control<QScrollBar>(form_.get(), "ScrollBar");
    const auto showsZoom = [&](int zoom) {
      QImage expected(graph->size(), QImage::Format_RGB32);
      expected.fill(Qt::black);
      QPainter p(&expected);
      PaintZoomedGraph(p, expected.width(), expected.height(), form_->Session().Profile(),
                       scroll->value(), zoom);
      p.end();
      QImage scaleExpected(scale->size(), QImage::Format_RGB32);
      scaleExpected.fill(Qt::black);
      QPainter s(&scaleExpected);
      s.setFont(scale->font());
      PaintZoomedVelocityScale(s, scaleExpected.width(), scaleExpected.height(), scroll->value(),
                               30, zoom);
      s.end();
      return graph->grab().toImage().convertToFormat(QImage::Format_RGB32) == expected &&
             scale->grab().toImage().convertToFormat(QImage::Format_RGB32) == scaleExpected;
    };
    bool zoomedDuringTheRun = false;
    connect(&form_->Session(), &TProfilingSession::SampleAppended, form_.get(),
            [&](const TProfileData &, int count) {
              if (count == 10) {
                QTest::keyClick(form_.get(), Qt::Key_Minus, Qt::ControlModifier);
                QTest::keyClick(form_.get(), Qt::Key_Minus, Qt::ControlModifier);
              }
              if (count == 25)
                zoomedDuringTheRun = showsZoom(4) && scroll->value() == 0 && scroll->maximum() == 0;
            });
    Control<QPushButton>(form_.get(), "BtnStart")->click();
    QCOMPARE(form_->Session().Profile().Count(), 40);
    QVERIFY(zoomedDuringTheRun);
    QCOMPARE(scroll->value(), 0);
    QVERIFY(showsZoom(4));
    QTest::keyClick(form_.get(), Qt::Key_0, Qt::ControlModifier);
    QVERIFY(showsZoom(1));
    QVERIFY(ShowsVelocityScale(scale, 0, 30, 1));
  }

  // A Start that fails before its first sample has emptied the profile: the
  // graph on screen must not keep showing the old bars.
  void failedStartLeavesABlackGraph() {
    CHECKED(OpenAndDetect());
    SetRun(30, 32, 0);
    Control<QPushButton>(form_.get(), "BtnStart")->click();
    QCOMPARE(form_->Session().Profile().Count(), 3);
    auto *graph = Control<TPaintBox>(form_.get(), "PBGraph");
    // What the screen shows of the graph, not a fresh paint of it.
    const auto shown = [&] {
      const QPoint at = graph->mapTo(form_.get(), QPoint(0, 0));
      return form_->screen()
          ->grabWindow(form_->winId(), at.x(), at.y(), graph->width(), graph->height())
          .toImage();
    };
    const auto black = [](const QImage &image) {
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
          if ((image.pixel(x, y) & 0xFFFFFFu) != 0) return false;
      return !image.isNull();
    };
    QTRY_VERIFY_WITH_TIMEOUT(!black(shown()), 5000);

    sim_->SetSilent(true);
    SetRun(30, 32, 0);
    TSeenBox seen;
    auto answering = AnswerBoxes(QStringLiteral("OK"), seen);
    Control<QPushButton>(form_.get(), "BtnStart")->click();
    QCOMPARE(seen.Count, 1);
    QCOMPARE(form_->Session().Profile().Count(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(black(shown()), 5000);
  }
};

int main(int argc, char *argv[]) {
  // The file dialogs of the window start listing the folder that Qt's
  // dialog history in the user's configuration names; a test must not
  // depend on (or hang in) whatever another program left there.
  QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
  QApplication app(argc, argv);
  TestWindowRun test;
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&test, argc, argv);
}

#include "test_window_run.moc"
