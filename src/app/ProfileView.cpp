/*
 * Connects a profiling session to the graph, its two scales and the scroll bar. The scroll bar's
 * value is the first visible column, and samplesPerColumn_ turns columns into samples; painting,
 * zooming and readout all rely on these two. The scroll range depends on the sample count, the
 * graph width and the zoom, so it has to be renewed through UpdateScrollRange when they change.
 */
#include "app/ProfileView.h"

#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cstdint>

#include "app/PaintBox.h"
#include "display/ProfilePainter.h"
#include "display/ProfileReadout.h"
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
  PaintZoomedGraph(canvas, graph_->width(), graph_->height(), session_.Profile(),
                   scrollBar_->value(), samplesPerColumn_);
  PaintZoomedReferenceOutline(canvas, graph_->width(), graph_->height(), session_.Profile(),
                              scrollBar_->value(), outline_, samplesPerColumn_);
}

void TProfileView::PaintVelocityScale(QPainter &canvas) const {
  PaintZoomedVelocityScale(canvas, velocityScale_->width(), velocityScale_->height(),
                           scrollBar_->value(), session_.ProfileStartVelocity(), samplesPerColumn_,
                           session_.ProfileVelocityStep());
}

void TProfileView::PaintLoadScale(QPainter &canvas) const {
  // The qualifier is needed: inside the class the plain name finds this method, not the free
  // function.
  torvex::PaintLoadScale(canvas, loadScale_->width(), loadScale_->height());
}

// The load scale is left out because its drawing depends only on its own size, not on scroll
// position or zoom.
void TProfileView::Repaint() {
  graph_->update();
  velocityScale_->update();
}

void TProfileView::FollowEnd() {
  const int columns = ZoomColumnCount(session_.Profile().Count(), samplesPerColumn_);
  const int end = ZoomedEndPosition(columns, graph_->width(), samplesPerColumn_);
  // One sample per column: the position is set while the range of the
  // previous sample holds, which keeps the view where it always was. Zoomed
  // out, the range first reaches the new column so that it comes into view.
  if (samplesPerColumn_ > 1) UpdateScrollRange();
  scrollBar_->setValue(end);
  UpdateScrollRange();
  // A scroll bar whose value stays the same emits no valueChanged, so new samples need this
  // explicit repaint.
  graph_->update();
}

void TProfileView::ShowStart() { scrollBar_->setValue(0); }

// QScrollBar also pulls its value down when the new maximum lies below it.
void TProfileView::UpdateScrollRange() {
  scrollBar_->setMaximum(
      ZoomedScrollMaximum(ZoomColumnCount(session_.Profile().Count(), samplesPerColumn_),
                          graph_->width(), samplesPerColumn_));
}

void TProfileView::SetReference(const TProfile &reference) {
  // The outline is derived once here, then shared by PaintGraph and ReadoutAt.
  outline_ = TReferenceOutline(reference);
  graph_->update();
}

void TProfileView::SetSamplesPerColumn(int samplesPerColumn, int anchorColumn) {
  samplesPerColumn = std::clamp(samplesPerColumn, 1, MaxSamplesPerColumn);
  if (samplesPerColumn == samplesPerColumn_) return;
  // The sample shown at the anchor column stays there.
  const int64_t anchorSample = (int64_t{scrollBar_->value()} + anchorColumn) * samplesPerColumn_;
  samplesPerColumn_ = samplesPerColumn;
  // The range must change before the value, as QScrollBar limits setValue to its current maximum.
  // Going from 2 samples per column to 1 with the bar at 300 and the anchor at 100, the anchor
  // sample is 800 and the new position 700. Near either end the clamp wins and the anchor sample
  // shifts.
  UpdateScrollRange();
  const int64_t position = anchorSample / samplesPerColumn_ - anchorColumn;
  scrollBar_->setValue(static_cast<int>(std::clamp<int64_t>(position, 0, scrollBar_->maximum())));
  Repaint();
}

TSampleSpan TProfileView::SamplesAt(int x) const {
  // Columns outside the graph give an empty span, which ReadoutAt turns into an empty string.
  if (x < 0 || x >= graph_->width()) return {};
  return ZoomColumnSamples(session_.Profile().Count(), int64_t{scrollBar_->value()} + x,
                           samplesPerColumn_);
}

QString TProfileView::ReadoutAt(int x) const {
  const TSampleSpan samples = SamplesAt(x);
  if (samples.Empty()) return {};
  return ColumnReadout(session_.Profile(), samples.First, samples.Count, outline_);
}

}  // namespace torvex
