#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace torvex {

// Where a window's frame goes to be centred in the screen's available area.
// A frame larger than the area keeps its top-left corner inside it, so the
// title bar and the labels on the left stay reachable.
inline QPoint CentredTopLeft(const QSize &frame, const QRect &available) {
  const int x = available.left() + (available.width() - frame.width()) / 2;
  const int y = available.top() + (available.height() - frame.height()) / 2;
  return {qMax(x, available.left()), qMax(y, available.top())};
}

}  // namespace torvex
