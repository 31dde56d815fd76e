#pragma once

#include <QMetaType>
#include <QString>
#include <QtGlobal>

namespace torvex {

// What kind of failure ended an operation on a port, a file or the office:
// what a front-end chooses its words and its exit status by.
enum class TFailureKind {
  None,           // no failure
  NotFound,       // no such file, folder or device
  Permission,     // the user may not open or write it
  Busy,           // another program holds it (a port, a lock file)
  NoSpace,        // the disk or the user's quota is full
  ReadOnly,       // a read-only file system
  NotRegular,     // a folder, named pipe or device where a profile file was meant
  Refused,        // a link or file another user may have planted; not followed
  BadContent,     // the file breaks its format (see TFailure::Line)
  OutOfMemory,    // the content does not fit in memory
  OfficeMissing,  // the spreadsheet application cannot be started
  OfficeFailed,   // the spreadsheet application failed once reached
  Other,          // any other failure of the system (see TFailure::Reason)
};

// Which step failed, where a front-end's words name it.
enum class TFailureStep { None, Open, Read, Create, Write, Close };

struct TFailure {
  TFailureKind Kind = TFailureKind::None;
  TFailureStep Step = TFailureStep::None;
  // The system's words ("No space left on device"), or the tool's own where
  // the system has none (a refused link, the office's message).
  QString Reason;
  // With BadContent: the line that broke the format, from 1; 0 when unknown.
  qint64 Line = 0;

  bool Failed() const { return Kind != TFailureKind::None; }
};

// The kind of a system error code (errno).
TFailureKind FailureKindOfError(int error);
// A failure of the system: its kind and words from the error code.
TFailure SystemFailure(TFailureStep step, int error);
// The content broke its format at line (0 when not known).
TFailure BadContentFailure(TFailureStep step, qint64 line, QString reason = QString());
// A folder, named pipe or device opened where a regular file was meant.
TFailure NotRegularFailure();
// The step as a verb for messages: "open", "read", "create", "write",
// "close"; "" for None.
const char *FailureStepVerb(TFailureStep step);

}  // namespace torvex

Q_DECLARE_METATYPE(torvex::TFailureKind)
Q_DECLARE_METATYPE(torvex::TFailureStep)
