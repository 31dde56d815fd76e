// Profiling run handlers of the main window and what the run needs of it.
#include "app/ExportButton.h"
#include "app/MessageBoxes.h"
#include "app/SpinEdit.h"
#include "app/TorvexProfilerMain.h"
#include "app/PaintBox.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>

namespace torvex {

void TFormTorvexProfiler::BtnStartClick() {
  if (FEndingSignal) return;  // the window is ending; no new run
  TRunParameters p;
  p.VStart = EditVStart->Value();
  p.VEnd = EditVEnd->Value();
  p.PulseDiv = EditPulsediv->Value();
  p.MicrostepIndex = CbMicrosteps->currentIndex();
  p.MotorIndex = CbMotor->currentIndex();
  FSession.Run(p, *this);
  // The port may have failed during the run or while its question was open;
  // the finishing steps unlocked Start, which needs an open port.
  if (!FSession.Link.IsOpen()) ShowClosedPort();
}

void TFormTorvexProfiler::BtnAbortClick() { FSession.Abort(); }

void TFormTorvexProfiler::ErrorBox(const QString &text) { torvex::ErrorBox(this, text); }

bool TFormTorvexProfiler::ConfirmUnlessNo(const QString &text) {
  // A signal while the question was open: the run must not start.
  return ConfirmBox(this, text) && !FEndingSignal;
}

void TFormTorvexProfiler::ReportFailure(const QString &description) {
  DefaultErrorReport(this, description);
}

void TFormTorvexProfiler::LockRunControls(bool locked) {
  QWidget *const controls[] = {BtnExport,  BtnStart, BtnLoad,      CbMotor,
                               EditVStart, EditVEnd, EditPulsediv, CbMicrosteps};
  for (QWidget *control : controls) control->setEnabled(!locked);
}

void TFormTorvexProfiler::SetActualVelocityText(const QString &text) { StaticVAct->setText(text); }
void TFormTorvexProfiler::SetInfoText(const QString &text) { StaticInfo->setText(text); }
void TFormTorvexProfiler::SetInterfaceText(const QString &text) { StaticInterface->setText(text); }

void TFormTorvexProfiler::ProfileCleared() {
  PBGraph->update();
  PBXScale->update();
}

void TFormTorvexProfiler::SampleAppended() {
  ScrollToProfileEnd();
  UpdateScrollRange();
  PBGraph->update();
}

void TFormTorvexProfiler::ScrollToStart() { ScrollBar->setValue(0); }

}  // namespace torvex
