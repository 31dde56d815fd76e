#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QRectF>

namespace torvex {

// The application's icon, a small load bar graph in the graph's vibration
// colours. One drawing serves the window, the installed PNGs and the SVG.

struct TIconShape {
  QRectF Rect;
  qreal Radius = 0;  // corner radius; 0 for a plain rectangle
  QColor Colour;
};

// The shapes at a size in pixels, back to front. Small sizes drop the gaps
// between the bars, which would blur them.
QList<TIconShape> IconShapes(int size);

// The icon as an image of size x size pixels with a transparent background.
QImage RenderIcon(int size);

// The icon as a scalable SVG document (the large drawing).
QByteArray IconSvg();

}  // namespace torvex
