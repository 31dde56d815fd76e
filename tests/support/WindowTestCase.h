#pragma once

// A test of the whole window: a folder of its own for its settings and
// files, and a fresh window for each test function.

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "TestFiles.h"
#include "WindowControls.h"
#include "app/TorvexProfilerMain.h"

namespace torvex {

class TWindowTestCase : public QObject {
 protected:
  QTemporaryDir dir_;
  std::unique_ptr<TFormTorvexProfiler> form_;

  // A file of the test's own, in its folder.
  QString Write(const QString &name, const QByteArray &content) {
    return WriteOrFail(dir_.filePath(name), content);
  }

  template <class T = QWidget>
  T *Control(const char *name) const {
    return torvex::Control<T>(form_.get(), name);
  }

  // A new window on a settings file in the test's folder, shown; false
  // when it was never exposed.
  bool OpenWindow(const QString &settings = QStringLiteral("settings.ini")) {
    form_ = std::make_unique<TFormTorvexProfiler>(dir_.filePath(settings));
    form_->show();
    return QTest::qWaitForWindowExposed(form_.get());
  }

  // Ends the window without its closing question.
  void CloseWindow() {
    if (form_) form_->Session().SetProfileSaved(true);
    form_.reset();
  }
};

}  // namespace torvex
