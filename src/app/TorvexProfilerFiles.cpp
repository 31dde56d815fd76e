// Text file export, Load and spreadsheet export of the main window.
#include "app/ExportButton.h"
#include "app/MessageBoxes.h"
#include "app/PaintBox.h"
#include "app/ProfileView.h"
#include "app/TorvexProfilerMain.h"
#include "app/WaitCursor.h"
#include "files/ProfileRecordFormats.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>

#include <optional>

namespace torvex {

QFileDialog *TFormTorvexProfiler::ProfileFileDialog(bool forSaving) {
  QFileDialog *&dialog = forSaving ? SaveDialog : OpenDialog;
  if (dialog) return dialog;
  dialog = new QFileDialog(this, QString(), QString(),
                           QStringLiteral("Text files (*.txt);;All files (*)"));
  if (forSaving) {
    // No default extension and no question before a file is replaced.
    dialog->setObjectName(QStringLiteral("SaveDialog"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setOption(QFileDialog::DontConfirmOverwrite);
  } else {
    dialog->setObjectName(QStringLiteral("OpenDialog"));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
  }
  return dialog;
}

void TFormTorvexProfiler::ItemExportTextClick() {
  QFileDialog *dialog = ProfileFileDialog(true);
  if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return;
  const QString path = dialog->selectedFiles().first();
  QString error;
  if (!FSession.ExportText(path, &error)) {
    DefaultErrorReport(this, error);
    return;
  }
  FProfileOrigin.FileName = QFileInfo(path).fileName();
}

void TFormTorvexProfiler::BtnLoadClick() {
  if (!FSession.ProfileSaved() &&
      !ConfirmBox(this, QStringLiteral("The currently displayed profile has not been exported yet "
                                       "and will be lost.\rDo you really want to load a different "
                                       "profile?")))
    return;
  QFileDialog *dialog = ProfileFileDialog(false);
  if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return;
  const QString path = dialog->selectedFiles().first();
  QCoreApplication::processEvents();
  LoadProfileFile(path);
}

void TFormTorvexProfiler::LoadProfileFile(const QString &path) {
  std::optional<TWaitCursor> waitCursor(std::in_place);
  // The box comes while the samples read so far are still held, with the
  // ordinary cursor back.
  const bool loaded = FSession.LoadText(path, [&] {
    waitCursor.reset();
    torvex::ErrorBox(this, QStringLiteral("An error has occurred while trying to load the file!"));
  });
  waitCursor.reset();
  FProfileOrigin = {};
  if (loaded) FProfileOrigin.FileName = QFileInfo(path).fileName();
  BtnExport->setEnabled(loaded);
  FProfileView->UpdateScrollRange();
  FProfileView->Repaint();
}

bool TFormTorvexProfiler::LoadReferenceFile(const QString &path) {
  TProfile reference;
  qint32 startVelocity = 0;
  bool read;
  {
    TWaitCursor waitCursor;
    read = ReadProfileFile(path, reference, startVelocity);
  }
  if (!read) {
    torvex::ErrorBox(this, QStringLiteral("An error has occurred while trying to load the file!"));
    return false;
  }
  SetReferenceProfile(reference);
  return true;
}

void TFormTorvexProfiler::ItemExportExcelClick() {
  QString error;
  bool exported;
  {
    // Busy while the office starts and fills the workbook; the ordinary
    // cursor is back before any report.
    TWaitCursor waitCursor;
    exported = FSession.ExportSpreadsheet(&error);
  }
  if (!exported) DefaultErrorReport(this, error);
}

}  // namespace torvex
