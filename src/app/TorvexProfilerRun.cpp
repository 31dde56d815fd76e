// Profiling run handlers of the main window and how it shows a run.
#include "app/ExportButton.h"
#include "app/MessageBoxes.h"
#include "app/ProfileView.h"
#include "app/SpinEdit.h"
#include "app/TorvexProfilerMain.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>

namespace torvex {

namespace {
// Turns a refusal over parameters into the text for BtnStartClick's error box. The switch has no
// default, so a compiler can warn about an enumerator left out; the two range errors break out to
// the general text at the end.
QString ParameterErrorText(TParameterError error) {
  switch (error) {
    case TParameterError::EqualVelocities:
      return QStringLiteral("Start velocity and end velocity must not be equal!");
    case TParameterError::NoMotor:
    case TParameterError::NoMicrosteps:
      return QStringLiteral("Please select a motor driver and the number of microsteps first.");
    case TParameterError::VelocityOutOfRange:
    case TParameterError::PulseDivOutOfRange: break;  // the controls' ranges keep them inside
  }
  return QStringLiteral("The profiling parameters are out of range.");
}
}  // namespace

QString LostBoardMessage() {
  return QStringLiteral(
      "The connection to the evaluation board has been lost!\r"
      "Please check the board, cable and power supply and try again!");
}

// Passes the control values to the session unchecked and takes the verdict from the result. The
// window follows the run through the handlers set in ConnectRun, so a lost board is reported there
// and not here.
void TFormTorvexProfiler::BtnStartClick() {
  if (FEndingSignal) return;  // the window is ending; no new run
  TRunParameters p;
  p.VStart = EditVStart->Value();
  p.VEnd = EditVEnd->Value();
  p.PulseDiv = EditPulsediv->Value();
  // Both combo boxes give -1 while nothing is selected, and that value goes to the session as it
  // is.
  p.MicrostepIndex = CbMicrosteps->currentIndex();
  p.MotorIndex = CbMotor->currentIndex();
  const TRunResult result = FSession.Run(p, [this] {
    const bool yes = ConfirmBox(
        this, QStringLiteral(
                  "The currently displayed profile has not been exported yet and will be lost.\r"
                  "Do you really want to record a new profile?"));
    // A signal while the question was open: the run must not start.
    return yes && !FEndingSignal;
  });
  // A refusal for another reason gets no box here.
  if (result.Outcome == TRunOutcome::Refused && result.Refusal == TStartRefusal::BadParameters)
    torvex::ErrorBox(this, ParameterErrorText(result.Parameters));
  if (result.Outcome == TRunOutcome::Failed) DefaultErrorReport(this, result.Detail);
  // The port may have failed during the run or while its question was open;
  // the finishing steps unlocked Start, which needs an open port.
  if (!FSession.PortOpen()) ShowClosedPort();
}

// Changes no control itself: the window is unlocked by the RunFinished handler.
void TFormTorvexProfiler::BtnAbortClick() { FSession.Abort(); }

// BtnAbort is left out of the list on purpose of use: it has to stay clickable while the others
// are locked. Unlocking enables all eight without looking at the port, so a caller that may have
// lost it must correct Start afterwards.
void TFormTorvexProfiler::LockRunControls(bool locked) {
  QWidget *const controls[] = {BtnExport,  BtnStart, BtnLoad,      CbMotor,
                               EditVStart, EditVEnd, EditPulsediv, CbMicrosteps};
  for (QWidget *control : controls) control->setEnabled(!locked);
}

void TFormTorvexProfiler::ConnectRun() {
  connect(&FSession, &TProfilingSession::RunStarted, this, [this] {
    LockRunControls(true);
    // Resetting the whole origin first drops what an earlier profile left in it, so that just
    // Recorded differs from the defaults.
    FProfileOrigin = {};
    FProfileOrigin.Recorded = true;
  });
  connect(&FSession, &TProfilingSession::ProfileCleared, FProfileView, &TProfileView::Repaint);
  connect(&FSession, &TProfilingSession::SweepStarted, this,
          [this] { StaticInfo->setText(QStringLiteral("Profiling, please wait or abort.")); });
  connect(&FSession, &TProfilingSession::ActualVelocity, this,
          [this](int velocity) { StaticVAct->setText(QString::number(velocity)); });
  connect(&FSession, &TProfilingSession::SampleAppended, FProfileView, &TProfileView::FollowEnd);
  // Endings with the board still answering return early and leave the interface text alone.
  connect(&FSession, &TProfilingSession::RunEnding, this, [this](const TRunResult &result) {
    if (!result.LostBoard()) return;
    torvex::ErrorBox(this, LostBoardMessage());
    StaticInterface->setText(QStringLiteral("Trying to detect the board."));
  });
  // Undoes what the run changed: the view goes back from the newest sample to the start, and the
  // velocity and the controls return to idle.
  connect(&FSession, &TProfilingSession::RunFinished, this, [this] {
    FProfileView->ShowStart();
    StaticVAct->setText(QStringLiteral("0"));
    LockRunControls(false);
    StaticInfo->setText(QStringLiteral("Ready"));
  });
}

}  // namespace torvex
