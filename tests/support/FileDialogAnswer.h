#pragma once

#include <QAbstractItemView>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>

#include <functional>
#include <memory>

#include "BoxAnswer.h"

namespace torvex {

// What a test saw of the modal file dialogs it answered.
struct TSeenDialog {
  int Count = 0;
  QString ObjectName;
  bool Refused = false;  // the dialog would not take the chosen name
};

// Answers every file dialog that opens while the returned watch lives:
// chooses `path` (an empty path cancels). `onChosen` runs once the dialog has
// taken the name and before it closes, i.e. before the handler can open it.
inline std::unique_ptr<QObject> AnswerFileDialogs(const QString &path, TSeenDialog &seen,
                                                  std::function<void()> onChosen = {}) {
  return std::make_unique<TShowWatch<QFileDialog>>([path, &seen, onChosen](QFileDialog *dialog) {
    ++seen.Count;
    seen.ObjectName = dialog->objectName();
    if (path.isEmpty()) {
      dialog->reject();
      return;
    }
    if (onChosen)
      QObject::connect(dialog, &QFileDialog::fileSelected, dialog, onChosen,
                       Qt::SingleShotConnection);
    // A reused dialog keeps the file chosen last time selected in its list,
    // and the list's selection wins over the typed name unless the name
    // field has the focus: clear it and type the name as a user would.
    for (auto *view : dialog->findChildren<QAbstractItemView *>()) view->clearSelection();
    if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))) {
      name->setFocus();
      name->setText(path);
    } else {
      dialog->selectFile(path);
    }
    static_cast<QDialog *>(dialog)->accept();  // the file dialog's own checks run
    if (dialog->isVisible()) {                 // never leave the handler waiting on it
      seen.Refused = true;
      dialog->reject();
    }
  });
}

}  // namespace torvex
