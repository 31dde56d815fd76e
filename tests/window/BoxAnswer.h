#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

#include <memory>

// What a test saw of a modal message box it answered.
struct TSeenBox {
  int Count = 0;
  QString ObjectName, Title, Text;
  QStringList Buttons;
  QMessageBox::Icon Icon = QMessageBox::NoIcon;
};

// Answers every modal message box that opens while the returned timer lives
// by clicking the button captioned `button` (any other caption: Escape), and
// records the last one seen.
inline std::unique_ptr<QTimer> AnswerBoxes(const QString &button, TSeenBox &seen) {
  auto timer = std::make_unique<QTimer>();
  timer->setInterval(5);
  QObject::connect(timer.get(), &QTimer::timeout, [button, &seen] {
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box || !box->isVisible())
      return;
    ++seen.Count;
    seen.ObjectName = box->objectName();
    seen.Title = box->windowTitle();
    seen.Text = box->text();
    seen.Icon = box->icon();
    seen.Buttons.clear();
    QAbstractButton *target = nullptr;
    for (QAbstractButton *b : box->buttons()) {
      seen.Buttons << b->text();
      if (b->text() == button)
        target = b;
    }
    if (target)
      target->click();
    else
      QTest::keyClick(box, Qt::Key_Escape);  // no such button: dismiss the box
  });
  timer->start();
  return timer;
}
