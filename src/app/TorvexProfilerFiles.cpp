// Text file export, Load, dropped files and spreadsheet export of the main
// window.
#include "app/ExportButton.h"
#include "app/MessageBoxes.h"
#include "app/PaintBox.h"
#include "app/ProfileView.h"
#include "app/TorvexProfilerMain.h"
#include "app/WaitCursor.h"
#include "files/ProfileFormats.h"
#include "files/ProfileRecordFormats.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include <optional>

namespace torvex {

namespace {
QString LoadErrorText() {
  return QStringLiteral("An error has occurred while trying to load the file!");
}

// What the graph's hint tells of a CSV or JSON-lines file's record; a text
// profile has none.
std::optional<TProfileRecordHint> RecordHintOf(const TProfileFileInfo &info) {
  if (!info.Record) return std::nullopt;
  const TRunRecord &r = *info.Record;
  TProfileRecordHint hint;
  hint.Date = r.DateTime;
  hint.Board = r.Board;
  hint.Motor = r.Motor;
  hint.Microsteps = r.Microsteps;
  hint.PulseDiv = r.PulseDiv;
  hint.VStart = r.VStart;
  hint.VEnd = r.VEnd;
  for (const auto &[key, value] : r.Tags) hint.Tags << key + u'=' + value;
  if (info.End) {
    hint.Ending = QString::fromLatin1(RunEndStatusName(info.End->Status)).replace(u'_', u' ');
    if (!info.End->Signal.isEmpty()) hint.Ending += QStringLiteral(" by ") + info.End->Signal;
  }
  return hint;
}
}  // namespace

QFileDialog *TFormTorvexProfiler::ProfileFileDialog(bool forSaving) {
  QFileDialog *&dialog = forSaving ? SaveDialog : OpenDialog;
  if (dialog) return dialog;
  // Load reads every profile format; Export writes the text format only.
  const QString filter = forSaving ? QStringLiteral("Text files (*.txt)") : ProfileFilesFilter();
  dialog = new QFileDialog(this, QString(), QString(), filter + QStringLiteral(";;All files (*)"));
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
  TFailure failure;
  if (!FSession.ExportText(path, &failure)) {
    DefaultErrorReport(this, ExportFailureText(path, failure));
    return;
  }
  FProfileOrigin.FileName = QFileInfo(path).fileName();
}

bool TFormTorvexProfiler::ConfirmLoadOverUnsaved() {
  return FSession.ProfileSaved() ||
         ConfirmBox(this, QStringLiteral("The currently displayed profile has not been exported "
                                         "yet and will be lost.\rDo you really want to load a "
                                         "different profile?"));
}

void TFormTorvexProfiler::BtnLoadClick() {
  if (!ConfirmLoadOverUnsaved()) return;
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
  // Every failure has the one text: the box does not tell them apart.
  const bool loaded = FSession.Load(path, [&](const TFailure &) {
    waitCursor.reset();
    torvex::ErrorBox(this, LoadErrorText());
  });
  waitCursor.reset();
  FProfileOrigin = {};
  if (loaded) {
    FProfileOrigin.FileName = QFileInfo(path).fileName();
    FProfileOrigin.Record = RecordHintOf(FSession.LoadedFile().Info);
  }
  BtnExport->setEnabled(loaded);
  FProfileView->UpdateScrollRange();
  FProfileView->Repaint();
}

bool TFormTorvexProfiler::LoadReferenceFile(const QString &path) {
  TProfile reference;
  qint32 start = 0;
  bool read;
  {
    TWaitCursor waitCursor;
    read = ReadProfileFile(path, reference, start);
  }
  if (!read) {
    torvex::ErrorBox(this, LoadErrorText());
    return false;
  }
  SetReferenceProfile(reference);
  return true;
}

void TFormTorvexProfiler::dragEnterEvent(QDragEnterEvent *event) {
  // Not while a run records: Load is locked then too.
  if (event->mimeData()->hasUrls() && FSession.Idle()) event->acceptProposedAction();
}

void TFormTorvexProfiler::dropEvent(QDropEvent *event) {
  if (!event->mimeData()->hasUrls() || !FSession.Idle()) return;
  event->acceptProposedAction();
  // Handled once the drop is over, so that the source is not held while a
  // question or an error box waits for the user.
  const QList<QUrl> urls = event->mimeData()->urls();
  const bool asReference = event->modifiers().testFlag(Qt::ControlModifier);
  QMetaObject::invokeMethod(
      this, [this, urls, asReference] { FilesDropped(urls, asReference); }, Qt::QueuedConnection);
}

void TFormTorvexProfiler::FilesDropped(const QList<QUrl> &urls, bool asReference) {
  if (!FSession.Idle()) return;  // a run started since the drop
  if (urls.size() != 1 || !urls.first().isLocalFile() ||
      QFileInfo(urls.first().toLocalFile()).isDir()) {
    torvex::ErrorBox(this, QStringLiteral("Drop one profile file."));
    return;
  }
  const QString path = urls.first().toLocalFile();
  if (asReference) {
    LoadReferenceFile(path);
    return;
  }
  if (!ConfirmLoadOverUnsaved()) return;
  LoadProfileFile(path);
}

void TFormTorvexProfiler::ItemExportExcelClick() {
  TFailure failure;
  bool exported;
  {
    // Busy while the office starts and fills the workbook; the ordinary
    // cursor is back before any report.
    TWaitCursor waitCursor;
    exported = FSession.ExportSpreadsheet(&failure);
  }
  if (!exported) DefaultErrorReport(this, ExportFailureText(QString(), failure));
}

}  // namespace torvex
