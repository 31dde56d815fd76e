#pragma once

#include <QDateTime>
#include <QString>

namespace torvex {

// Where a profile that nobody saved goes when a signal or a lost display ends
// the window, or when the command line cannot write its output:
// $XDG_STATE_HOME/torvex-profiler (default ~/.local/state/torvex-profiler).
// Relative values are ignored; empty when neither gives an absolute folder.
QString RecoveryFolder(const QString &xdgStateHome, const QString &home);

// Creates the folder (and missing parents) with mode 0700, then a new empty
// file in it named by the local date and time, recovered-2026-12-17T14-03-05.txt;
// when that name is taken, recovered-2026-12-17T14-03-05-2.txt and so on, so
// no earlier recovery is ever replaced. extension is the profile format's
// (".txt", ".csv", ".jsonl"). Returns the file's path, or an empty string and
// the reason in *error.
QString CreateRecoveryFile(const QString &folder, const QDateTime &at, QString *error,
                           const QString &extension = QStringLiteral(".txt"));

}  // namespace torvex
