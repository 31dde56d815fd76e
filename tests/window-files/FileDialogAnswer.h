#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>

#include <functional>
#include <memory>

// What a test saw of the modal file dialogs it answered.
struct TSeenDialog {
  int Count = 0;
  QString ObjectName;
  bool Refused = false;  // the dialog would not take the chosen name
};

// Answers every modal file dialog that opens while the returned timer lives:
// chooses `path` (an empty path cancels). `onChosen` runs once the dialog has
// taken the name and before it closes, i.e. before the handler can open it.
inline std::unique_ptr<QTimer> AnswerFileDialogs(const QString &path, TSeenDialog &seen,
                                                 std::function<void()> onChosen = {}) {
  auto timer = std::make_unique<QTimer>();
  timer->setInterval(5);
  QObject::connect(timer.get(), &QTimer::timeout, [path, &seen, onChosen] {
    auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible())
      return;
    ++seen.Count;
    seen.ObjectName = dialog->objectName();
    if (path.isEmpty()) {
      dialog->reject();
      return;
    }
    if (onChosen)
      QObject::connect(dialog, &QFileDialog::fileSelected, dialog, onChosen,
                       Qt::SingleShotConnection);
    // selectFile() leaves the name field alone while it has the focus, as it
    // has in a shown dialog: type the name as a user would.
    if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
      name->setText(path);
    else
      dialog->selectFile(path);
    static_cast<QDialog *>(dialog)->accept();  // the file dialog's own checks run
    if (dialog->isVisible()) {  // never leave the handler waiting on it
      seen.Refused = true;
      dialog->reject();
    }
  });
  timer->start();
  return timer;
}
