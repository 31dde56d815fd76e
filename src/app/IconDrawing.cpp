/*
 * Builds the icon as a list of coloured rectangles and turns that list into pixels or SVG text.
 * IconShapes does all the geometry in proportion to the size; RenderIcon and IconSvg only walk its
 * result in order, so a change to the shapes reaches both outputs. The order matters, because the
 * background comes first and would cover the bars if drawn later.
 */
#include "app/IconDrawing.h"

#include <QPainter>

#include <iterator>

namespace torvex {

QList<TIconShape> IconShapes(int size) {
  QList<TIconShape> shapes;
  shapes.append({QRectF(0, 0, size, size), size / 8.0, QColor(0x20, 0x24, 0x2c)});

  // Load bars rising left to right, coloured like the graph's vibration classes.
  struct TBar {
    qreal Height;
    QColor Colour;
  };
  // Heights are fractions of the area inside the margins, not of the whole icon.
  const TBar bars[] = {{0.30, QColor(0x00, 0x80, 0x00)},
                       {0.45, QColor(0x00, 0x80, 0x00)},
                       {0.60, QColor(0xff, 0xff, 0x00)},
                       {0.80, QColor(0xff, 0x00, 0x00)}};
  const int count = int(std::size(bars));
  const qreal margin = size / 8.0;
  const qreal slot = (size - 2 * margin) / count;
  // At size 32 the margin is 4, a slot 6 and the gap 1.2, so bars are 4.8 wide and the first
  // starts at x 4.6. At 16 the gap is 0 and bars are 3 wide, on whole pixels.
  const qreal gap = size >= 24 ? slot / 5.0 : 0.0;
  const qreal base = size - margin;
  for (int i = 0; i < count; ++i) {
    const qreal height = bars[i].Height * (size - 2 * margin);
    shapes.append({QRectF(margin + i * slot + gap / 2, base - height, slot - gap, height), 0,
                   bars[i].Colour});
  }
  return shapes;
}

QImage RenderIcon(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels, and the area outside the rounded corners is never
  // painted.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, size >= 32);
  painter.setPen(Qt::NoPen);
  for (const TIconShape &shape : IconShapes(size)) {
    painter.setBrush(shape.Colour);
    if (shape.Radius > 0)
      painter.drawRoundedRect(shape.Rect, shape.Radius, shape.Radius);
    else
      painter.drawRect(shape.Rect);
  }
  return image;
}

QByteArray IconSvg() {
  const int size = 256;
  QByteArray svg = QByteArray(
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"") +
                   QByteArray::number(size) + "\" height=\"" + QByteArray::number(size) +
                   "\" viewBox=\"0 0 " + QByteArray::number(size) + ' ' + QByteArray::number(size) +
                   "\">\n";
  for (const TIconShape &shape : IconShapes(size)) {
    const QRectF &r = shape.Rect;
    svg += "  <rect x=\"" + QByteArray::number(r.x()) + "\" y=\"" + QByteArray::number(r.y()) +
           "\" width=\"" + QByteArray::number(r.width()) + "\" height=\"" +
           QByteArray::number(r.height()) + '"';
    if (shape.Radius > 0)
      svg += " rx=\"" + QByteArray::number(shape.Radius) + "\" ry=\"" +
             QByteArray::number(shape.Radius) + '"';
    // QColor::name() gives "#rrggbb" without alpha, which is enough for these opaque colours.
    svg += " fill=\"" + shape.Colour.name().toLatin1() + "\"/>\n";
  }
  svg += "</svg>\n";
  return svg;
}

}  // namespace torvex
