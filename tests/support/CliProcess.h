#pragma once

#include <QByteArray>
#include <QProcess>

namespace torvex {

// What a finished command-line process said and how it ended (-1 when it
// crashed or had to be killed).
struct TCliResult {
  int ExitCode = -1;
  QByteArray Out, Err;
};

// Waits for the process, killing it past timeoutMs so no test leaves it
// behind, collects its output and deletes it.
inline TCliResult FinishCli(QProcess *cli, int timeoutMs = 300000) {
  TCliResult r;
  if (!cli->waitForFinished(timeoutMs)) {
    cli->kill();
    cli->waitForFinished();
  }
  r.ExitCode = cli->exitStatus() == QProcess::NormalExit ? cli->exitCode() : -1;
  r.Out = cli->readAllStandardOutput();
  r.Err = cli->readAllStandardError();
  delete cli;
  return r;
}

}  // namespace torvex
