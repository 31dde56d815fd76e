#pragma once

#include <QString>

#include "storage/Failure.h"

class QWidget;

namespace torvex {

// Modal message boxes. A "\r" in a text breaks the line.

// Error box "Fehler" with one "OK" button.
void ErrorBox(QWidget *parent, const QString &text);

// Confirmation box "Bestätigung" with "&Ja" and "&Nein"; true only for Ja.
bool ConfirmBox(QWidget *parent, const QString &text);

// Report of an unexpected failure, titled with the application's name; a
// full stop is appended when the last character sorts after ".".
void DefaultErrorReport(QWidget *parent, QString description);

// The default error report's description of a failed export to the file at
// path: the step and the system's cause ("Cannot create file "x.txt". No
// space left on device"), or the sample's line the format cannot hold. An
// office's failure is its own description.
QString ExportFailureText(const QString &path, const TFailure &failure);

}  // namespace torvex
