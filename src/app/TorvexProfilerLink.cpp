// Port and board detection handlers of the main window.
#include "app/MessageBoxes.h"
#include "app/TorvexProfilerMain.h"
#include "link/PortDescription.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace torvex {

namespace {
const QString ClosedPortText = QStringLiteral("Choose a port, then click \"Open\".");
}

void TFormTorvexProfiler::SetPortOpenControls(bool open) {
  BtnOpen->setEnabled(!open);
  CbCOM->setEnabled(!open);
  BtnClose->setEnabled(open);
  BtnStart->setEnabled(open);
  BtnAbort->setEnabled(open);
}

void TFormTorvexProfiler::ShowClosedPort() {
  SetPortOpenControls(false);
  StaticInterface->setText(ClosedPortText);
}

void TFormTorvexProfiler::BtnOpenClick() {
  const QString port = CbCOM->currentText();
  if (!FSession.Link.Open(port)) {
    QString text = QStringLiteral("The port \"") + port + QStringLiteral("\" could not be opened!");
    const QString why = FSession.Link.Comm32().OpenFailure();
    if (!why.isEmpty()) text += u'\r' + why;
    torvex::ErrorBox(this, text);
    return;
  }
  SetPortOpenControls(true);
  Timer->start();
  StaticInterface->setText(QStringLiteral("Trying to detect the board."));
}

void TFormTorvexProfiler::BtnCloseClick() {
  if (!FSession.Idle) {
    torvex::ErrorBox(
        this, QStringLiteral("Please abort the current profiling before closing the interface."));
    return;
  }
  Timer->stop();
  FSession.Link.Close();
  ShowClosedPort();
}

void TFormTorvexProfiler::CbCOMDropDown() {
  // Looked up each time the list opens: adapters come and go while the
  // tool runs.
  const QStringList hints = PortHints(FSession.PortMap, SerialDeviceInfos());
  for (int i = 0; i < CbCOM->count() && i < hints.size(); ++i)
    CbCOM->setItemData(i, hints[i], Qt::ToolTipRole);
}

void TFormTorvexProfiler::TimerTimer() { FSession.Link.DetectionTick(); }

void TFormTorvexProfiler::PortLost() {
  // The adapter was unplugged or the device failed; the port is closed.
  Timer->stop();
  if (!FSession.Idle) return;  // the run reports the lost board and ends; see BtnStartClick
  ShowClosedPort();
  torvex::ErrorBox(this, LostBoardMessage());
}

}  // namespace torvex
