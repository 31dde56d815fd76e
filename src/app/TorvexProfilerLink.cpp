// Port and board detection handlers of the main window.
#include "app/MessageBoxes.h"
#include "app/TorvexProfilerMain.h"
#include "link/PortDescription.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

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
  // Opening starts the detection cycle, which runs below the window.
  if (!FSession.OpenPort(port)) {
    QString text = QStringLiteral("The port \"") + port + QStringLiteral("\" could not be opened!");
    const QString why = FSession.PortOpenFailure().Reason;
    if (!why.isEmpty()) text += u'\r' + why;
    torvex::ErrorBox(this, text);
    return;
  }
  SetPortOpenControls(true);
  StaticInterface->setText(QStringLiteral("Trying to detect the board."));
}

void TFormTorvexProfiler::BtnCloseClick() {
  if (!FSession.Idle()) {
    torvex::ErrorBox(
        this, QStringLiteral("Please abort the current profiling before closing the interface."));
    return;
  }
  FSession.ClosePort();
  ShowClosedPort();
}

void TFormTorvexProfiler::CbCOMDropDown() {
  // Looked up each time the list opens: adapters come and go while the
  // tool runs.
  const QStringList hints = PortHints(FSession.PortMap(), SerialDeviceInfos());
  // Their hints show like every other hint. Watched from the first opening:
  // the list's view is made when first asked for, which costs the window's
  // first paint the better part of a millisecond.
  CbCOM->view()->viewport()->installEventFilter(this);
  for (int i = 0; i < CbCOM->count() && i < hints.size(); ++i)
    CbCOM->setItemData(i, hints[i], Qt::ToolTipRole);
}

void TFormTorvexProfiler::ShowDetection(TDetection state) {
  // A board that answers with another identification is probed again
  // without a word; the status stays as it was.
  if (state == TDetection::Found)
    StaticInterface->setText(
        QStringLiteral("%1 evaluation board found.").arg(FSession.BoardModel().ShortName));
  else if (state == TDetection::Silent)
    StaticInterface->setText(QStringLiteral("The board does not respond. Please check!"));
}

void TFormTorvexProfiler::PortLost() {
  // The adapter was unplugged or the device failed; the port is closed.
  if (!FSession.Idle()) return;  // the run reports the lost board and ends; see BtnStartClick
  ShowClosedPort();
  torvex::ErrorBox(this, LostBoardMessage());
}

}  // namespace torvex
