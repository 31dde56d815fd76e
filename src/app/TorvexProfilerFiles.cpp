// Text file export, Load and spreadsheet export of the main window.
#include "app/ExportButton.h"
#include "app/MessageBoxes.h"
#include "app/PaintBox.h"
#include "app/TorvexProfilerMain.h"
#include "files/ProfileTextFile.h"
#include "files/SpreadsheetExport.h"
#include "files/WaitCursor.h"

#include <QApplication>
#include <QFileDialog>

#include <new>

namespace {
// A sweep of the whole velocity range has 4095 samples.
constexpr qint64 MaxLoadReserve = 1 << 16;
}  // namespace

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
  if (!ExportProfileText(path, Profile, [this] { ProfileSaved = true; }, &error))
    DefaultErrorReport(this, error);
}

void TFormTorvexProfiler::BtnLoadClick() {
  if (!ProfileSaved &&
      !ConfirmBox(this, QStringLiteral("The currently displayed profile has not been exported yet "
                                       "and will be lost.\rDo you really want to load a different "
                                       "profile?")))
    return;
  QFileDialog *dialog = ProfileFileDialog(false);
  if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return;
  const QString path = dialog->selectedFiles().first();
  QCoreApplication::processEvents();

  TProfileTextReader reader;
  bool loaded = reader.Open(path);
  if (loaded) {
    TWaitCursor waitCursor;
    Profile.Clear();
    ProfileSaved = true;
    try {
      // The estimate comes from the file's size, which says nothing of what
      // it holds (a sparse or odd file can claim billions of lines): reserve
      // no more than a long profile needs and let the list grow past that.
      Profile.Reserve(size_t(qBound<qint64>(0, reader.SizeHint(), MaxLoadReserve)));
      TProfileData sample;
      bool first = true;
      while (reader.Next(sample)) {
        Profile.Append(sample);
        if (first) ProfileStartVelocity = sample.Velocity;
        first = false;
      }
      loaded = !reader.Failed();
    } catch (const std::bad_alloc &) {
      loaded = false;  // out of memory is a load failure like any other
    }
    if (loaded) BtnExport->setEnabled(true);
    reader.Close();
  }
  if (!loaded) {
    ::ErrorBox(this, QStringLiteral("An error has occurred while trying to load the file!"));
    Profile.Clear();
    BtnExport->setEnabled(false);
  }
  Profile.ShrinkToFit();
  UpdateScrollRange();
  PBGraph->update();
  PBXScale->update();
}

void TFormTorvexProfiler::ItemExportExcelClick() {
  QString error;
  if (!ExportProfileToSpreadsheet(Profile, ProfileSaved, &error)) DefaultErrorReport(this, error);
}
