/*
 * Overrides one style hint, the tooltip delay, and leaves all others to the style it wraps.
 */
#include "app/WindowStyle.h"

#include <QApplication>

namespace torvex {

namespace {

constexpr int HintWakeUpMs = 500;

}  // namespace

int TWindowStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                            QStyleHintReturn *returnData) const {
  if (hint == SH_ToolTip_WakeUpDelay) return HintWakeUpMs;
  return QProxyStyle::styleHint(hint, option, widget, returnData);
}

void UseWindowStyle() {
  // The cast keeps a repeated call from wrapping the style again; QApplication owns the new one.
  if (!dynamic_cast<TWindowStyle *>(QApplication::style()))
    QApplication::setStyle(new TWindowStyle(QApplication::style()->name()));
}

}  // namespace torvex
