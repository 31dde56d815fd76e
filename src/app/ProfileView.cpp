#include "app/ProfileView.h"

#include <QPainter>
#include <QScrollBar>

#include "app/PaintBox.h"
#include "display/ProfilePainter.h"
#include "display/ScrollRange.h"
#include "session/ProfilingSession.h"

namespace torvex {

TProfileView::TProfileView(const TProfilingSession &session, TPaintBox *graph,
                           TPaintBox *velocityScale, TPaintBox *loadScale, QScrollBar *scrollBar,
                           QObject *parent)
    : QObject(parent),
      session_(session),
      graph_(graph),
      velocityScale_(velocityScale),
      loadScale_(loadScale),
      scrollBar_(scrollBar) {}

void TProfileView::PaintGraph(QPainter &canvas) const {
  PaintProfileGraph(canvas, graph_->width(), graph_->height(), session_.Profile(),
                    scrollBar_->value());
  PaintReferenceOutline(canvas, graph_->width(), graph_->height(), session_.Profile(),
                        scrollBar_->value(), outline_);
}

void TProfileView::PaintVelocityScale(QPainter &canvas) const {
  torvex::PaintVelocityScale(canvas, velocityScale_->width(), velocityScale_->height(),
                             scrollBar_->value(), session_.ProfileStartVelocity(), 1,
                             session_.ProfileVelocityStep());
}

void TProfileView::PaintLoadScale(QPainter &canvas) const {
  torvex::PaintLoadScale(canvas, loadScale_->width(), loadScale_->height());
}

void TProfileView::Repaint() {
  graph_->update();
  velocityScale_->update();
}

void TProfileView::FollowEnd() {
  scrollBar_->setValue(ProfileEndPosition(session_.Profile().Count(), graph_->width()));
  UpdateScrollRange();
  graph_->update();
}

void TProfileView::ShowStart() { scrollBar_->setValue(0); }

void TProfileView::UpdateScrollRange() {
  scrollBar_->setMaximum(ProfileScrollMaximum(session_.Profile().Count(), graph_->width()));
}

void TProfileView::SetReference(const TProfile &reference) {
  outline_ = TReferenceOutline(reference);
  graph_->update();
}

}  // namespace torvex
