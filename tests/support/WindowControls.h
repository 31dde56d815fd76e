#pragma once

#include <QImage>
#include <QObject>
#include <QPainter>
#include <QWidget>
#include <QtGlobal>

#include "display/ProfilePainter.h"

namespace torvex {

// A control of the window by its object name, as a user's script or an
// accessibility tool would find it.
template <class T>
T *Control(const QObject *form, const char *name) {
  T *control = form->findChild<T *>(QLatin1String(name));
  if (!control) qFatal("The window has no control named %s", name);
  return control;
}

// Whether the velocity scale on screen (the paint box `scale`) shows what
// PaintVelocityScale draws for these labels, on the box's own size, font and
// background.
inline bool ShowsVelocityScale(QWidget *scale, int position, int start, int step) {
  const QImage shown = scale->grab().toImage().convertToFormat(QImage::Format_RGB32);
  QImage expected(shown.size(), QImage::Format_RGB32);
  expected.fill(shown.pixel(shown.width() - 1, shown.height() - 1));
  QPainter p(&expected);
  p.setFont(scale->font());
  PaintVelocityScale(p, expected.width(), expected.height(), position, start, 1, step);
  p.end();
  return shown == expected;
}

}  // namespace torvex
