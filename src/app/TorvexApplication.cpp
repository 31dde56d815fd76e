/*
 * Wraps Qt's event delivery so that an exception leaving a handler becomes a message, with
 * reporting_ sending a failure during the report to stderr instead of a second box.
 */
#include "app/TorvexApplication.h"

#include <cstdio>
#include <exception>
#include <new>

#include "app/MessageBoxes.h"

namespace torvex {

TTorvexApplication::TTorvexApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool TTorvexApplication::notify(QObject *receiver, QEvent *event) {
  // The order of the handlers matters: std::bad_alloc derives from std::exception and would
  // otherwise never get its own text.
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::bad_alloc &) {
    Report(QStringLiteral("Out of memory"));
  } catch (const std::exception &e) {
    Report(QString::fromLocal8Bit(e.what()));
  } catch (...) {
    Report(QStringLiteral("An unexpected error has occurred"));
  }
  return false;
}

void TTorvexApplication::Report(const QString &description) {
  // A failure inside the report itself must not open box after box.
  if (reporting_) {
    std::fprintf(stderr, "%s\n", qPrintable(description));
    return;
  }
  reporting_ = true;
  try {
    DefaultErrorReport(activeWindow(), description);
  } catch (...) {
    std::fprintf(stderr, "%s\n", qPrintable(description));
  }
  reporting_ = false;
}

}  // namespace torvex
