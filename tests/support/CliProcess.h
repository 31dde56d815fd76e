#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStringList>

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

// Never the developer's own settings: a command that reads settings (ports,
// detect, run) and is given none gets an empty file in folder (a --settings
// file that does not exist is refused); the others take no --settings.
inline QStringList WithEmptySettings(QStringList args, const QString &folder) {
  const QString command = args.value(0);
  if (args.contains(QStringLiteral("--settings")) ||
      (command != QStringLiteral("ports") && command != QStringLiteral("detect") &&
       command != QStringLiteral("run")))
    return args;
  const QString path = folder + QStringLiteral("/empty.ini");
  QFile file(path);
  if (!file.exists()) file.open(QIODevice::WriteOnly);
  return args << QStringLiteral("--settings") << path;
}

// A run from..to into out on device, with more options (motor, --quiet ...).
inline QStringList CliRunArgs(const QString &device, int from, int to, const QString &out,
                              const QStringList &more = {}) {
  return QStringList{QStringLiteral("run"),    QStringLiteral("--port"), device,
                     QStringLiteral("--from"), QString::number(from),    QStringLiteral("--to"),
                     QString::number(to)}
         << more << QStringLiteral("--output") << out;
}

}  // namespace torvex
