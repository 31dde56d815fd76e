#pragma once

#include <QWidget>

#include <functional>

class QPainter;

namespace torvex {

// A black drawing surface; OnPaint draws the content on top of the black.
class TPaintBox : public QWidget {
  Q_OBJECT

 public:
  explicit TPaintBox(QWidget *parent = nullptr);

  std::function<void(QPainter &)> OnPaint;

 protected:
  void paintEvent(QPaintEvent *event) override;
};

}  // namespace torvex
