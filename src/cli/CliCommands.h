#pragma once

#include <QCommandLineParser>
#include <QString>
#include <cstdio>
#include <optional>

#include "files/ProfileRecordFormats.h"
#include "profiling/ProfileComparison.h"

// The commands of torvex-profiler-cli; each returns the exit status.
namespace torvex::cli {

int PortsCommand(const QCommandLineParser &parser);
int DetectCommand(const QCommandLineParser &parser);
int RunCommand(const QCommandLineParser &parser);
int SummaryCommand(const QCommandLineParser &parser);
int PlotCommand(const QCommandLineParser &parser);
int CompareCommand(const QCommandLineParser &parser);

// What compare and run --reference judge besides the samples: whether the
// files may be compared at all, whatever their samples say.
struct TFileRule {
  bool SettingsChangeFails = true;  // --settings-change fail (default) or ignore
  bool AllowPartial = false;        // --allow-partial
};

// What the files themselves say against the comparison.
// A text profile holds no record: what it cannot say fails unless the
// rule allows it.
struct TFileVerdict {
  QString Partial;      // why FILE is or may be partial; empty when whole
  QString PartialVerb;  // "is partial" or "may be partial"
  bool PartialAllowed = false;
  bool SettingsChecked = false;  // both carry a record
  TSettingsDifference Settings;
  QString SettingsText;  // what differs, in words, or which file has no record
  bool SettingsIgnored = false;
  bool SettingsFail() const { return (!SettingsChecked || Settings.Any()) && !SettingsIgnored; }
  bool Fails() const { return (!Partial.isEmpty() && !PartialAllowed) || SettingsFail(); }
};

// What compare and run --reference share: --tolerance, --class-change,
// --settings-change and --allow-partial (the exit code on a bad value).
std::optional<int> ReadComparisonRule(const QCommandLineParser &parser, TComparisonRule &rule,
                                      TFileRule &fileRule);
// A reference that cannot judge anything is refused: no sample, partial
// (unless allowed), or a reading the board did not answer. The exit code
// after one line; a partial reference that is allowed gets a note.
std::optional<int> CheckReference(const QString &name, const TProfile &reference,
                                  const TProfileFileInfo &info, const TFileRule &rule);
// Nothing compared is nothing passed: the exit code after one line when
// the profile has no sample or no velocity in common with the reference.
std::optional<int> CheckSomethingCompared(const QString &referenceName, const QString &name,
                                          const TProfile &profile, const TProfileComparison &c);
// The verdict of the files' records and end records, with a note on
// standard error for what was allowed or could not be checked.
TFileVerdict JudgeFiles(const TProfileFileInfo &reference, const TProfileFileInfo &candidate,
                        int candidateSamples, const TFileRule &rule, const QString &referenceName,
                        const QString &candidateName);
// The table of velocities and the verdict line, or the same as one JSON
// object. Only failing velocities unless all.
void PrintComparison(std::FILE *out, const TProfileComparison &c, const TComparisonRule &rule,
                     const TFileVerdict &files, bool all, const QString &referenceName,
                     const QString &candidateName);
void PrintComparisonJson(std::FILE *out, const TProfileComparison &c, const TComparisonRule &rule,
                         const TFileVerdict &files, bool all, const QString &referenceName,
                         const QString &candidateName);

}  // namespace torvex::cli
