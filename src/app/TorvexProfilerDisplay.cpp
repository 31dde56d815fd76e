// The main window's handlers of the graph, its scales and the scroll bar;
// the profile view does the work.
#include "app/PaintBox.h"
#include "app/ProfileView.h"
#include "app/TorvexProfilerMain.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QToolTip>
#include <QWheelEvent>

namespace torvex {

void TFormTorvexProfiler::PBGraphPaint(QPainter &canvas) { FProfileView->PaintGraph(canvas); }

void TFormTorvexProfiler::SetReferenceProfile(const TProfile &reference) {
  FProfileView->SetReference(reference);
}

void TFormTorvexProfiler::PBXScalePaint(QPainter &canvas) {
  FProfileView->PaintVelocityScale(canvas);
}

void TFormTorvexProfiler::PBYScalePaint(QPainter &canvas) { FProfileView->PaintLoadScale(canvas); }

void TFormTorvexProfiler::ScrollBarChange() { FProfileView->Repaint(); }

QString TFormTorvexProfiler::GraphHint(QPoint pos) const {
  const QString readout = FProfileView->ReadoutAt(pos.x());
  if (!readout.isEmpty()) return readout;
  return ProfileHint(PnlGraph->toolTip(), FProfileOrigin, FSession.Profile().Count() == 0);
}

bool TFormTorvexProfiler::PBGraphEvent(QEvent *event) {
  switch (event->type()) {
    case QEvent::ToolTip: {
      const auto *help = static_cast<QHelpEvent *>(event);
      FReadoutShown = !FProfileView->SamplesAt(help->pos().x()).Empty();
      Hint95ShowHint(PBGraph, GraphHint(help->pos()), help->globalPos());
      return true;
    }
    case QEvent::MouseMove: {
      // A readout follows the pointer along the bars, changing its text in
      // place, and goes where there is no column.
      if (!FReadoutShown || !QToolTip::isVisible()) return false;
      const auto *move = static_cast<QMouseEvent *>(event);
      const QPoint pos = move->position().toPoint();
      if (FProfileView->SamplesAt(pos.x()).Empty()) {
        FReadoutShown = false;
        QToolTip::hideText();
      } else {
        Hint95ShowHint(PBGraph, GraphHint(pos), move->globalPosition().toPoint());
      }
      return false;
    }
    case QEvent::Wheel: {
      auto *wheel = static_cast<QWheelEvent *>(event);
      if (!(wheel->modifiers() & Qt::ControlModifier)) return false;
      // One step per notch; fine-grained wheels add up to one.
      FWheelZoom += wheel->angleDelta().y();
      const int anchor = qBound(0, qRound(wheel->position().x()), PBGraph->width() - 1);
      for (; FWheelZoom >= QWheelEvent::DefaultDeltasPerStep;
           FWheelZoom -= QWheelEvent::DefaultDeltasPerStep)
        ZoomGraph(ZoomedIn(FProfileView->SamplesPerColumn()), anchor);
      for (; FWheelZoom <= -QWheelEvent::DefaultDeltasPerStep;
           FWheelZoom += QWheelEvent::DefaultDeltasPerStep)
        ZoomGraph(ZoomedOut(FProfileView->SamplesPerColumn()), anchor);
      wheel->accept();
      return true;
    }
    case QEvent::ContextMenu:
      PopupGraphAt(static_cast<QContextMenuEvent *>(event)->globalPos());
      return true;
    default: return false;
  }
}

void TFormTorvexProfiler::contextMenuEvent(QContextMenuEvent *event) {
  // The graph takes no focus: the Menu key, pressed where no control has a
  // menu of its own, opens the graph's, at the graph.
  if (event->reason() == QContextMenuEvent::Keyboard) {
    PopupGraphAt(PBGraph->mapToGlobal(QPoint(PBGraph->width() / 2, PBGraph->height() / 2)));
    event->accept();
    return;
  }
  QWidget::contextMenuEvent(event);
}

void TFormTorvexProfiler::PopupGraphAt(const QPoint &globalPos) {
  QToolTip::hideText();
  FReadoutShown = false;
  PopupGraph->popup(globalPos);
}

void TFormTorvexProfiler::ZoomGraph(int samplesPerColumn, int anchorColumn) {
  FProfileView->SetSamplesPerColumn(samplesPerColumn, anchorColumn);
  const int zoom = FProfileView->SamplesPerColumn();
  ItemZoomIn->setEnabled(zoom > 1);
  ItemZoomOut->setEnabled(zoom < MaxSamplesPerColumn);
  ItemActualSize->setEnabled(zoom > 1);
}

void TFormTorvexProfiler::ItemSetReferenceClick() {
  if (!FSession.Idle()) return;
  QFileDialog *dialog = ProfileFileDialog(false);
  if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return;
  LoadReferenceFile(dialog->selectedFiles().first());
}

}  // namespace torvex
