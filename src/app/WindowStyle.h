#pragma once

#include <QProxyStyle>

namespace torvex {

// The window's style: the desktop's own, with the hint timing of the window.
class TWindowStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;

  int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                QStyleHintReturn *returnData) const override;
};

// Makes TWindowStyle the application's style, once.
void UseWindowStyle();

}  // namespace torvex
