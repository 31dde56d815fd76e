#pragma once

#include <QObject>

#include "display/DisplayGeometry.h"
#include "display/ReferenceOutline.h"
#include "profiling/ProfileData.h"

class QPainter;
class QScrollBar;

namespace torvex {

class TPaintBox;
class TProfilingSession;

// The profile as the window shows it: the graph, its two scales and the
// scroll bar under them. It paints what the session holds, follows the end
// of the profile while a run appends to it, and draws a reference's outline
// over the bars. The controls stay the window's own, where its layout puts
// them; the window's handlers hand their events to this view.
class TProfileView : public QObject {
  Q_OBJECT
 public:
  TProfileView(const TProfilingSession &session, TPaintBox *graph, TPaintBox *velocityScale,
               TPaintBox *loadScale, QScrollBar *scrollBar, QObject *parent = nullptr);

  void PaintGraph(QPainter &canvas) const;
  void PaintVelocityScale(QPainter &canvas) const;
  void PaintLoadScale(QPainter &canvas) const;

  // The profile was emptied or replaced, or the scroll position changed:
  // the graph and the velocity scale are painted afresh.
  void Repaint();
  // A sample was appended: the view follows the end and repaints the graph.
  void FollowEnd();
  // The run is over: the beginning of the profile is shown.
  void ShowStart();
  // The scroll bar's range for the profile held now.
  void UpdateScrollRange();

  // The reference's peak load at each velocity, drawn over the bars; an
  // empty reference draws nothing.
  void SetReference(const TProfile &reference);
  bool HasReference() const { return !outline_.Empty(); }

  // Samples per column: 1 (where the window starts), 2, 4, 8 or 16. The
  // scroll position counts columns; a new zoom keeps the sample at
  // `anchorColumn` (a graph column, e.g. under the pointer) where it is as
  // far as the scroll range allows. Changes no sample.
  int SamplesPerColumn() const { return samplesPerColumn_; }
  void SetSamplesPerColumn(int samplesPerColumn, int anchorColumn = 0);

  // The samples graph column x shows now; empty off the bars.
  TSampleSpan SamplesAt(int x) const;
  // The hint of column x: its samples' readout, or empty off the bars.
  QString ReadoutAt(int x) const;

 private:
  const TProfilingSession &session_;
  TPaintBox *graph_;
  TPaintBox *velocityScale_;
  TPaintBox *loadScale_;
  QScrollBar *scrollBar_;
  TReferenceOutline outline_;
  int samplesPerColumn_ = 1;
};

}  // namespace torvex
