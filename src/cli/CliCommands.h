#pragma once

#include <QCommandLineParser>

// The commands of torvex-profiler-cli; each returns the exit status.
namespace torvex::cli {

int PortsCommand(const QCommandLineParser &parser);
int DetectCommand(const QCommandLineParser &parser);
int RunCommand(const QCommandLineParser &parser);
int SummaryCommand(const QCommandLineParser &parser);
int PlotCommand(const QCommandLineParser &parser);

}  // namespace torvex::cli
