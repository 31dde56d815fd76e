#pragma once

// Reading the graph's pixels: the reference's outline is its only white.

#include <QImage>
#include <QList>
#include <QPoint>

namespace torvex {

inline const QRgb OutlineWhite = qRgb(255, 255, 255);

// The white pixels of an image, row by row, as (column, row).
inline QList<QPoint> WhitePixels(const QImage &image) {
  QList<QPoint> white;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) == OutlineWhite) white << QPoint(x, y);
  return white;
}

}  // namespace torvex
