#include "app/AppIcon.h"

#include <QPainter>
#include <QPixmap>

#include <iterator>

namespace {

QPixmap DrawIcon(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing, size >= 32);

  const qreal corner = size / 8.0;
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0x20, 0x24, 0x2c));
  painter.drawRoundedRect(QRectF(0, 0, size, size), corner, corner);

  // Load bars rising left to right, coloured like the graph's vibration classes.
  struct TBar {
    qreal Height;
    QColor Colour;
  };
  const TBar bars[] = {{0.30, QColor(0x00, 0x80, 0x00)},
                       {0.45, QColor(0x00, 0x80, 0x00)},
                       {0.60, QColor(0xff, 0xff, 0x00)},
                       {0.80, QColor(0xff, 0x00, 0x00)}};
  const int count = int(std::size(bars));
  const qreal margin = size / 8.0;
  const qreal slot = (size - 2 * margin) / count;
  const qreal gap = size >= 24 ? slot / 5.0 : 0.0;
  const qreal base = size - margin;
  for (int i = 0; i < count; ++i) {
    const qreal height = bars[i].Height * (size - 2 * margin);
    painter.setBrush(bars[i].Colour);
    painter.drawRect(QRectF(margin + i * slot + gap / 2, base - height, slot - gap, height));
  }
  return pixmap;
}

}  // namespace

QIcon TorvexAppIcon() {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128})
    icon.addPixmap(DrawIcon(size));
  return icon;
}
