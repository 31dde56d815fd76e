/*
 * Gathers one pixmap per size from RenderIcon into one multi-resolution QIcon.
 */
#include "app/AppIcon.h"

#include <QPixmap>

#include "app/IconDrawing.h"

namespace torvex {

QIcon TorvexAppIcon() {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128, 256})
    icon.addPixmap(QPixmap::fromImage(RenderIcon(size)));
  return icon;
}

}  // namespace torvex
