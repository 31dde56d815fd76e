#pragma once

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>

namespace torvex {

// The wait cursor while a long step runs, restored on every way out of the
// scope, exceptions included. Nothing is shown without a GUI application.
class TWaitCursor {
 public:
  TWaitCursor() : shown_(qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr) {
    if (shown_) QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  }
  ~TWaitCursor() {
    if (shown_) QGuiApplication::restoreOverrideCursor();
  }
  TWaitCursor(const TWaitCursor &) = delete;
  TWaitCursor &operator=(const TWaitCursor &) = delete;

 private:
  bool shown_;
};

}  // namespace torvex
