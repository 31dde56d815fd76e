#pragma once

// How the tool reaches the office suite for the spreadsheet export: which
// backend plugin, which office, which pipe, how long to wait for it.

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "files/SpreadsheetAutomation.h"

namespace torvex {

struct TSpreadsheetOfficeOptions {
  QString BackendPath;       // the backend plugin
  QString OfficeProgram;     // started when nobody answers on the pipe; "" if none
  QString OfficeProgramDir;  // the office's program folder; "" if none
  QString PipeName;
  int StartTimeoutMs = 30000;  // from starting the office until it must answer
};

// Per-user pipe, plugin next to the executable (else in the installed
// library folder), the installed office.
TSpreadsheetOfficeOptions DefaultSpreadsheetOfficeOptions();
QString DefaultOfficePipeName();

// Where the office creates the socket of a UNO pipe of this user.
QString OfficePipeSocketPath(const QString &pipeName);

// Arguments that start a visible office accepting the pipe; given to a
// running office of the user, they make it open the pipe.
QStringList OfficeStartArguments(const QString &pipeName);

// True when the office's program folder has a plugin that draws on a
// display; an office installed without one has no user interface at all.
bool OfficeHasUserInterface(const QString &programDir);

// True when a process of this user that was started with "--headless"
// listens on this pipe (whatever pipe its command line names: a running
// office takes over the pipe of a later start), or names this pipe in its
// command line. Used where the office itself cannot say.
bool OfficeOnPipeIsHeadless(const QString &pipeName);

// The backend for these options, not yet connected. Throws (with
// SpreadsheetNotStartable) when the plugin or the office is missing, and
// with SpreadsheetNoUserInterface, before anything is started or reached,
// for an office installed without its user interface.
std::unique_ptr<TSpreadsheetAutomation> CreateOfficeAutomation(
    const TSpreadsheetOfficeOptions &options);

// Connects through tryConnect (true: connected, false: nobody answered):
// at once if the office answers; else, given a display, starts the office
// and tries again every 250 ms until the start time-out has passed. Refuses
// a pipe socket of another user. Between attempts it handles pending events
// except user input (no busy loop, no reentrant commands). Throws with one
// of the texts of SpreadsheetErrors.h on failure.
void ConnectToOffice(const TSpreadsheetOfficeOptions &options,
                     const std::function<bool()> &tryConnect);

}  // namespace torvex
