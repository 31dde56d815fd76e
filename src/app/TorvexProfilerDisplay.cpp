// The main window's handlers of the graph, its scales and the scroll bar;
// the profile view does the work.
#include "app/ProfileView.h"
#include "app/TorvexProfilerMain.h"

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

}  // namespace torvex
