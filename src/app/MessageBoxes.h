#pragma once

#include <QString>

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

}  // namespace torvex
