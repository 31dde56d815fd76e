#pragma once

#include <QPushButton>

namespace torvex {

// A push button that shows a small down-pointing triangle to the right of its
// caption and reports every mouse press (any button) as MouseDown, in place of
// the usual press-and-release click. Keyboard activation still emits clicked.
class TExportButton : public QPushButton {
  Q_OBJECT

 public:
  explicit TExportButton(const QString &text, QWidget *parent = nullptr);

 signals:
  void MouseDown(Qt::MouseButton button);

 protected:
  void mousePressEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void paintEvent(QPaintEvent *event) override;
};

}  // namespace torvex
