#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace torvex {

// What a test saw of a modal message box it answered.
struct TSeenBox {
  int Count = 0;
  QString ObjectName, Title, Text;
  QStringList Buttons;
  QMessageBox::Icon Icon = QMessageBox::NoIcon;
};

// Calls `onShown` for every widget of type W that is shown while it lives.
// The call is queued, so it runs inside the modal loop that showed the widget:
// answering from the show event itself would close the dialog before its
// loop starts and leave that loop waiting forever.
template <class W>
class TShowWatch : public QObject {
 public:
  explicit TShowWatch(std::function<void(W *)> onShown) : onShown_(std::move(onShown)) {
    qApp->installEventFilter(this);
  }
  ~TShowWatch() override { qApp->removeEventFilter(this); }

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() == QEvent::Show) {
      if (auto *widget = qobject_cast<W *>(watched)) {
        QPointer<W> shown(widget);
        QTimer::singleShot(0, this, [this, shown] {
          if (shown && shown->isVisible()) onShown_(shown);
        });
      }
    }
    return false;
  }

 private:
  std::function<void(W *)> onShown_;
};

// Answers every message box that opens while the returned watch lives by
// clicking the button captioned `button` (any other caption: Escape), and
// records the last one seen. `beforeAnswer` runs while the box is up.
inline std::unique_ptr<QObject> AnswerBoxes(const QString &button, TSeenBox &seen,
                                            std::function<void(QMessageBox *)> beforeAnswer = {}) {
  return std::make_unique<TShowWatch<QMessageBox>>([button, &seen, beforeAnswer](QMessageBox *box) {
    ++seen.Count;
    seen.ObjectName = box->objectName();
    seen.Title = box->windowTitle();
    seen.Text = box->text();
    seen.Icon = box->icon();
    seen.Buttons.clear();
    if (beforeAnswer) beforeAnswer(box);
    QAbstractButton *target = nullptr;
    for (QAbstractButton *b : box->buttons()) {
      seen.Buttons << b->text();
      if (b->text() == button) target = b;
    }
    if (target)
      target->click();
    else
      QTest::keyClick(box, Qt::Key_Escape);  // no such button: dismiss the box
  });
}

}  // namespace torvex
