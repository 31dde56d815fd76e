#include "app/PaintBox.h"

#include <QPainter>

namespace torvex {

TPaintBox::TPaintBox(QWidget *parent) : QWidget(parent) {
  // Every pixel is painted here, so Qt need not clear it first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TPaintBox::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  if (OnPaint) OnPaint(painter);
}

}  // namespace torvex
