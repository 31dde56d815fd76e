#pragma once

#include <QCommandLineParser>

// The commands of torvex-profiler-cli; each returns the exit status.
namespace torvex::cli {

int PortsCommand(const QCommandLineParser &parser);
int DetectCommand(const QCommandLineParser &parser);
// Before RunCommand: Ctrl+C and SIGTERM then abort the run instead of ending
// the process.
void CatchInterrupts();
int RunCommand(const QCommandLineParser &parser);
int SummaryCommand(const QCommandLineParser &parser);
int PlotCommand(const QCommandLineParser &parser);

}  // namespace torvex::cli
