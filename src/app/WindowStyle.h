#pragma once

#include <QPixmap>
#include <QProxyStyle>

namespace torvex {

// The window's style: the desktop's own, with the hint timing of the window
// and, on Fusion, a group-box frame drawn from a picture made in code. Fusion
// reads its frame from a PNG, and the first PNG read loads every image-format
// plugin installed (SVG and JPEG with their libraries), which held back the
// window's first paint by a few milliseconds. The look is Fusion's own.
class TWindowStyle : public QProxyStyle {
 public:
  explicit TWindowStyle(const QString &baseKey);

  int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                QStyleHintReturn *returnData) const override;
  void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override;

 private:
  bool FusionFrames_ = false;
  mutable QPixmap GroupBoxFrame_;
};

// Makes TWindowStyle the application's style, once.
void UseWindowStyle();

}  // namespace torvex
