/*
 * Builds the application's modal dialogs and the text for failed exports. Both one-button boxes go
 * through ShowWithOkButton, while ConfirmBox adds its own two buttons; all of them share
 * DisplayText and Prepare. Each call blocks in exec() until the user answers.
 */
#include "app/MessageBoxes.h"

#include <QMessageBox>
#include <QPushButton>

namespace torvex {

namespace {

QString DisplayText(QString text) {
  // Pairs go first: replacing "\r" alone first would turn "\r\n" into two line breaks.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(u'\r', u'\n');
  return text;
}

void Prepare(QMessageBox &box, const char *objectName) {
  box.setObjectName(QLatin1String(objectName));
  // Keeps Qt from reading markup in a message, such as "<b>" in a file name, as rich text.
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::ApplicationModal);
}

void ShowWithOkButton(QWidget *parent, const char *objectName, const QString &title,
                      const QString &text) {
  QMessageBox box(QMessageBox::Critical, title, DisplayText(text), QMessageBox::NoButton, parent);
  Prepare(box, objectName);
  QPushButton *ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  box.setDefaultButton(ok);
  box.setEscapeButton(ok);
  box.exec();
}

}  // namespace

void ErrorBox(QWidget *parent, const QString &text) {
  ShowWithOkButton(parent, "ErrorBox", QStringLiteral("Fehler"), text);
}

bool ConfirmBox(QWidget *parent, const QString &text) {
  QMessageBox box(QMessageBox::Question, QStringLiteral("Bestätigung"), DisplayText(text),
                  QMessageBox::NoButton, parent);
  Prepare(box, "ConfirmBox");
  QPushButton *yes = box.addButton(QStringLiteral("&Ja"), QMessageBox::YesRole);
  QPushButton *no = box.addButton(QStringLiteral("&Nein"), QMessageBox::NoRole);
  box.setDefaultButton(yes);
  box.setEscapeButton(no);
  box.exec();
  // Escape counts as the No button, so dismissing the box that way gives false.
  return box.clickedButton() == yes;
}

void DefaultErrorReport(QWidget *parent, QString description) {
  // "Disk full" gains a full stop since "l" sorts after "."; "Stop!" does not, since "!" sorts
  // before it. An empty text is tested first because back() needs a character.
  if (!description.isEmpty() && description.back() > u'.') description += u'.';
  ShowWithOkButton(parent, "DefaultErrorReport", QStringLiteral("Torvex Profiler"), description);
}

QString ExportFailureText(const QString &path, const TFailure &failure) {
  if (failure.Kind == TFailureKind::OfficeMissing || failure.Kind == TFailureKind::OfficeFailed)
    return failure.Reason;
  // Path and reason go in through one arg() call, so a "%3" inside the path is not taken for a
  // placeholder.
  if (failure.Kind == TFailureKind::BadContent)
    return QStringLiteral("Cannot write line %1 of file \"%2\": %3")
        .arg(failure.Line)
        .arg(path, failure.Reason);
  switch (failure.Step) {
    case TFailureStep::Create:
    case TFailureStep::Write:
    case TFailureStep::Close:
      return QStringLiteral("Cannot %1 file \"%2\". %3")
          .arg(QLatin1String(FailureStepVerb(failure.Step)), path, failure.Reason);
    default: return failure.Reason;  // a failure without a file step
  }
}

}  // namespace torvex
