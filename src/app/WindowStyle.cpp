#include "app/WindowStyle.h"

#include <qdrawutil.h>
#include <QApplication>
#include <QGroupBox>
#include <QImage>
#include <QPainter>
#include <QStyleOption>
#include <algorithm>

namespace torvex {

namespace {

constexpr int HintWakeUpMs = 500;
// Fusion's space above a group box's frame, beyond its title.
constexpr int GroupBoxTopMargin = 3;
// The frame picture: corners of this size, a one-pixel edge and middle that
// are stretched between them.
constexpr int FrameCorner = 6;
constexpr int FrameSide = 2 * FrameCorner + 1;

// A grey line with a soft, rounded corner, a faint shadow inside it and a
// fainter middle, all translucent over the window's colour.
QRgb FramePixel(int x, int y) {
  const int dx = std::min(x, FrameSide - 1 - x);
  const int dy = std::min(y, FrameSide - 1 - y);
  const int near = std::min(dx, dy);
  const int far = std::max(dx, dy);
  if (near == 0) {
    if (far == 0) return qRgba(0x27, 0x27, 0x27, 0x0d);
    if (far == 1) return qRgba(0x60, 0x60, 0x60, 0x36);
    if (far == 2) return qRgba(0x6c, 0x6c, 0x6c, 0x34);
    return qRgba(0x75, 0x75, 0x75, 0x32);
  }
  if (near == 1) {
    if (far == 1) return qRgba(0x5a, 0x5a, 0x5a, 0x1f);
    if (far == 2) return qRgba(0, 0, 0, 0x0a);
    if (far == 3) return qRgba(0, 0, 0, 0x08);
    return qRgba(0, 0, 0, 0x07);
  }
  return qRgba(0, 0, 0, 0x03);
}

QPixmap MakeGroupBoxFrame() {
  QImage image(FrameSide, FrameSide, QImage::Format_ARGB32);
  for (int y = 0; y < FrameSide; ++y)
    for (int x = 0; x < FrameSide; ++x) image.setPixel(x, y, FramePixel(x, y));
  return QPixmap::fromImage(image);
}

}  // namespace

TWindowStyle::TWindowStyle(const QString &baseKey)
    : QProxyStyle(baseKey),
      FusionFrames_(baseStyle()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) ==
                    0) {}

int TWindowStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                            QStyleHintReturn *returnData) const {
  if (hint == SH_ToolTip_WakeUpDelay) return HintWakeUpMs;
  return QProxyStyle::styleHint(hint, option, widget, returnData);
}

void TWindowStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option,
                                 QPainter *painter, const QWidget *widget) const {
  if (element != PE_FrameGroupBox || !FusionFrames_) {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    return;
  }
  // Where Fusion puts the frame: below the title, one pixel in at the left
  // and the top.
  const auto *box = qobject_cast<const QGroupBox *>(widget);
  int top = GroupBoxTopMargin;
  if (!box || box->isCheckable() || !box->title().isEmpty())
    top += std::max(pixelMetric(PM_ExclusiveIndicatorHeight), option->fontMetrics.height());
  if (GroupBoxFrame_.isNull()) GroupBoxFrame_ = MakeGroupBoxFrame();
  qDrawBorderPixmap(painter, option->rect.adjusted(1, top + 1, 0, 0),
                    QMargins(FrameCorner, FrameCorner, FrameCorner, FrameCorner), GroupBoxFrame_);
}

void UseWindowStyle() {
  if (!dynamic_cast<TWindowStyle *>(QApplication::style()))
    QApplication::setStyle(new TWindowStyle(QApplication::style()->name()));
}

}  // namespace torvex
