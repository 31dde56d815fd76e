#pragma once

#include <QCommandLineParser>
#include <QString>
#include <cstdio>
#include <optional>

#include "profiling/ProfileComparison.h"

// The commands of torvex-profiler-cli; each returns the exit status.
namespace torvex::cli {

int PortsCommand(const QCommandLineParser &parser);
int DetectCommand(const QCommandLineParser &parser);
int RunCommand(const QCommandLineParser &parser);
int SummaryCommand(const QCommandLineParser &parser);
int PlotCommand(const QCommandLineParser &parser);
int CompareCommand(const QCommandLineParser &parser);

// What compare and run --reference share: --tolerance and --class-change
// (the exit code on a bad value), the table of velocities and the verdict
// line, or the same as one JSON object. Only failing velocities unless all.
std::optional<int> ReadComparisonRule(const QCommandLineParser &parser, TComparisonRule &rule);
void PrintComparison(std::FILE *out, const TProfileComparison &c, const TComparisonRule &rule,
                     bool all, const QString &referenceName, const QString &candidateName);
void PrintComparisonJson(std::FILE *out, const TProfileComparison &c, const TComparisonRule &rule,
                         bool all, const QString &referenceName, const QString &candidateName);

}  // namespace torvex::cli
