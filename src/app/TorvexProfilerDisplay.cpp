// Graph, scales and scroll range of the main window.
#include "app/PaintBox.h"
#include "app/TorvexProfilerMain.h"
#include "display/ProfilePainter.h"
#include "display/ReferenceOutline.h"
#include "display/ScrollRange.h"

#include <QPainter>
#include <QScrollBar>

namespace torvex {

void TFormTorvexProfiler::PBGraphPaint(QPainter &canvas) {
  PaintProfileGraph(canvas, PBGraph->width(), PBGraph->height(), FSession.Profile(),
                    ScrollBar->value());
  PaintReferenceOutline(canvas, PBGraph->width(), PBGraph->height(), FSession.Profile(),
                        ScrollBar->value(), FReferenceOutline);
}

void TFormTorvexProfiler::SetReferenceProfile(const TProfile &reference) {
  FReferenceOutline = TReferenceOutline(reference);
  PBGraph->update();
}

void TFormTorvexProfiler::PBXScalePaint(QPainter &canvas) {
  PaintVelocityScale(canvas, PBXScale->width(), PBXScale->height(), ScrollBar->value(),
                     FSession.ProfileStartVelocity());
}

void TFormTorvexProfiler::PBYScalePaint(QPainter &canvas) {
  PaintLoadScale(canvas, PBYScale->width(), PBYScale->height());
}

void TFormTorvexProfiler::ScrollBarChange() {
  PBGraph->update();
  PBXScale->update();
}

void TFormTorvexProfiler::ScrollToProfileEnd() {
  ScrollBar->setValue(ProfileEndPosition(FSession.Profile().Count(), PBGraph->width()));
}

void TFormTorvexProfiler::UpdateScrollRange() {
  ScrollBar->setMaximum(ProfileScrollMaximum(FSession.Profile().Count(), PBGraph->width()));
}

}  // namespace torvex
