#pragma once

// A test of torvex-profiler-cli (the program's path in TORVEX_CLI): a folder
// of its own for files and an empty settings file, and the program started,
// finished and read.

#include <QObject>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>

#include "CliProcess.h"

namespace torvex {

class TCliTestCase : public QObject {
 protected:
  QTemporaryDir dir_;

  QString FilePath(const QString &name) const { return dir_.filePath(name); }

  // childSetup runs in the child before the program starts (async-signal-safe
  // calls only).
  QProcess *StartCli(const QStringList &args, const std::function<void()> &childSetup = {}) {
    auto *cli = new QProcess(this);
    if (childSetup) cli->setChildProcessModifier(childSetup);
    cli->start(QStringLiteral(TORVEX_CLI), WithEmptySettings(args, dir_.path()));
    return cli;
  }

  static TCliResult Finish(QProcess *cli, int timeoutMs = 300000) {
    return FinishCli(cli, timeoutMs);
  }

  TCliResult Cli(const QStringList &args) { return Finish(StartCli(args)); }
};

}  // namespace torvex
