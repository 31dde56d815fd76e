#pragma once

#include <QObject>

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

 private:
  const TProfilingSession &session_;
  TPaintBox *graph_;
  TPaintBox *velocityScale_;
  TPaintBox *loadScale_;
  QScrollBar *scrollBar_;
  TReferenceOutline outline_;
};

}  // namespace torvex
