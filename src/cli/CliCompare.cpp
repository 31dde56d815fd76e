// compare: a profile against its reference, velocity by velocity, with a
// verdict for scripts; the same verdict closes run --reference.
#include <QFileInfo>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "cli/CliCommands.h"
#include "cli/CliCommon.h"
#include "storage/PathNames.h"

namespace torvex::cli {

namespace {

// Ten significant digits without trailing zeros: 2.50 becomes 2.5. QString::number ignores the
// locale, so the decimal separator is a point, as JSON requires.
std::string Number(double value) { return QString::number(value, 'g', 10).toStdString(); }

// Consecutive velocities as ranges: "-2047..-1001, 5".
std::string Ranges(const std::vector<int32_t> &velocities) {
  // The list must be in ascending order: a step down also counts as a difference of at most 1 and
  // would vanish inside a range.
  std::string out;
  for (std::size_t i = 0; i < velocities.size();) {
    // j moves to the last velocity of the run that starts at i. For 3, 4, 5, 9 it stops at the 5,
    // giving "3..5", and the next round starts at 9 and gives ", 9". The difference is taken in 64
    // bits because two distant int32_t values could overflow.
    std::size_t j = i;
    while (j + 1 < velocities.size() && int64_t(velocities[j + 1]) - velocities[j] <= 1) ++j;
    if (!out.empty()) out += ", ";
    out += std::to_string(velocities[i]);
    if (j > i) out += ".." + std::to_string(velocities[j]);
    i = j + 1;
  }
  return out;
}

// A percentage is shown with the load it came to, because the load is what the peaks are held
// against: 10% of a peak of 450 reads "45 (10% of the reference's peak)".
std::string ToleranceText(const TComparisonRule &rule, const TProfileComparison &c) {
  if (!rule.Percent) return Number(c.ToleranceLoad);
  return Number(c.ToleranceLoad) + " (" + Number(rule.Tolerance) + "% of the reference's peak)";
}

// Decides which rows the two printers show and mark, while their totals come from c.Failing. Both
// have to follow the same rule, or the number of rows shown would no longer match the count in the
// verdict.
bool Fails(const TSamplePair &pair, const TComparisonRule &rule) {
  return pair.Incomplete() || pair.PeakOutside || (rule.ClassChangeFails && pair.ClassChanged());
}

// The one place that joins the samples' verdict with the files' verdict. Both reports and the exit
// code of compare ask here, so they cannot contradict each other.
bool Passed(const TProfileComparison &c, const TFileVerdict &files) {
  return c.Passed() && !files.Fails();
}

std::string Count(std::size_t n, const char *one, const char *many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

void JsonString(std::string &out, const QString &text) {
  out += '"';
  for (const char c : text.toUtf8()) {
    if (c == '"' || c == '\\') out += '\\';
    // The cast matters where char is signed: bytes of a multi-byte character are negative there
    // and would be taken for control characters. They have to pass through unchanged.
    if (static_cast<unsigned char>(c) < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(static_cast<unsigned char>(c)));
      out += escape;
    } else {
      out += c;
    }
  }
  out += '"';
}

// JSON numbers; a NaN from a hand-made file has no JSON form.
std::string JsonNumber(double value) { return std::isfinite(value) ? Number(value) : "null"; }

void JsonVelocities(std::string &out, const std::vector<int32_t> &velocities) {
  out += '[';
  for (std::size_t i = 0; i < velocities.size(); ++i) {
    if (i > 0) out += ',';
    out += std::to_string(velocities[i]);
  }
  out += ']';
}

}  // namespace

// An absent --tolerance, --class-change or --settings-change leaves the caller's default in place.
// Fields are written as the options are read, so after an error both rules may be half set and
// must not be used.
std::optional<int> ReadComparisonRule(const QCommandLineParser &parser, TComparisonRule &rule,
                                      TFileRule &fileRule) {
  if (parser.isSet(QStringLiteral("tolerance"))) {
    QString text = parser.value(QStringLiteral("tolerance")).trimmed();
    // "10%" sets Percent and leaves "10" to be parsed, giving a Tolerance of 10 and not 0.1. The
    // error message reads the option again because text has lost its percent sign by then.
    rule.Percent = text.endsWith(u'%');
    if (rule.Percent) text.chop(1);
    bool ok = false;
    rule.Tolerance = text.toDouble(&ok);
    if (!ok || !std::isfinite(rule.Tolerance) || rule.Tolerance < 0)
      return BadArguments(QStringLiteral("--tolerance must be a load difference of 0 or more, or a "
                                         "percentage such as 10%, not '%1'")
                              .arg(parser.value(QStringLiteral("tolerance"))));
  }
  // Both options take the same two words, so each is paired with a pointer to the flag it sets.
  // Another fail-or-ignore option needs only one more pair.
  for (const auto &[option, fails] :
       {std::pair{QStringLiteral("class-change"), &rule.ClassChangeFails},
        std::pair{QStringLiteral("settings-change"), &fileRule.SettingsChangeFails}}) {
    if (!parser.isSet(option)) continue;
    const QString value = parser.value(option);
    if (value != QStringLiteral("fail") && value != QStringLiteral("ignore"))
      return BadArguments(
          QStringLiteral("--%1 must be fail or ignore, not '%2'").arg(option, value));
    *fails = value == QStringLiteral("fail");
  }
  // Assigned whether or not the option is given, unlike the fields above, so a default set by the
  // caller does not survive.
  fileRule.AllowPartial = parser.isSet(QStringLiteral("allow-partial"));
  return std::nullopt;
}

// Refuses a reference that cannot serve as a yardstick. Refusals return ExitBadArguments and not
// ExitFailClass, so a script can tell an unusable reference from a profile that failed.
std::optional<int> CheckReference(const QString &name, const TProfile &reference,
                                  const TProfileFileInfo &info, const TFileRule &rule) {
  if (reference.Count() == 0) {
    Say(QStringLiteral("nothing to compare: the reference %1 holds no sample").arg(name));
    return ExitBadArguments;
  }
  // Any text counts, including the one for a file that cannot say how its run ended. A text
  // profile therefore serves as a reference only with --allow-partial.
  const QString partial = PartialText(info, reference.Count());
  if (!partial.isEmpty() && !rule.AllowPartial) {
    Say(QStringLiteral("the reference %1 %2: %3; a reference must be whole "
                       "(--allow-partial compares with it anyway)")
            .arg(name, PartialVerb(info), partial));
    return ExitBadArguments;
  }
  // --allow-partial does not lift this check: a reference with unanswered readings is refused
  // either way.
  TMissingReadings missing;
  for (int i = 0; i < reference.Count(); ++i) missing.Add(reference.At(i));
  if (missing.Readings() > 0) {
    Say(QStringLiteral("the reference %1 has readings the board did not answer (%2); a reference "
                       "must be whole")
            .arg(name, MissingReadingsText(missing)));
    return ExitBadArguments;
  }
  // Said last, once nothing can refuse the reference any more; otherwise a note that it is being
  // compared could be followed by a refusal.
  if (!partial.isEmpty())
    Say(QStringLiteral("the reference %1 %2 (%3); compared with it as --allow-partial allows")
            .arg(name, PartialVerb(info), partial));
  return std::nullopt;
}

std::optional<int> CheckSomethingCompared(const QString &referenceName, const QString &name,
                                          const TProfile &profile, const TProfileComparison &c) {
  // Tested before the common velocities, so an empty profile gets the message that names the real
  // cause.
  if (profile.Count() == 0) {
    Say(QStringLiteral("nothing to compare: %1 holds no sample").arg(name));
    return ExitBadArguments;
  }
  if (c.NothingToCompare()) {
    Say(QStringLiteral("nothing to compare: %1 and %2 have no velocity in common")
            .arg(referenceName, name));
    return ExitBadArguments;
  }
  return std::nullopt;
}

// Judges what the files say about their runs, apart from the samples. Whatever an option lets pass
// is mentioned through Say on standard error, which keeps these notes out of the report on
// standard output. What does fail is left for the printers to report.
TFileVerdict JudgeFiles(const TProfileFileInfo &reference, const TProfileFileInfo &candidate,
                        int candidateSamples, const TFileRule &rule, const QString &referenceName,
                        const QString &candidateName) {
  TFileVerdict v;
  // Only the candidate's completeness is recorded here; the reference has its own check in
  // CheckReference.
  v.Partial = PartialText(candidate, candidateSamples);
  v.PartialVerb = PartialVerb(candidate);
  v.PartialAllowed = rule.AllowPartial;
  if (!v.Partial.isEmpty() && v.PartialAllowed)
    Say(QStringLiteral("%1 %2 (%3); compared as --allow-partial allows")
            .arg(candidateName, v.PartialVerb, v.Partial));
  v.SettingsIgnored = !rule.SettingsChangeFails;
  // Settings can be compared only when both files carry a run record. Checked and Ignored are kept
  // apart because unchecked settings fail as well unless they are ignored.
  v.SettingsChecked = reference.Record && candidate.Record;
  if (!v.SettingsChecked) {
    // Settings that cannot be checked may differ.
    v.SettingsText = QStringLiteral("%1 carries no record of its run")
                         .arg(!reference.Record ? referenceName : candidateName);
    // If both files lack a record, the text names the reference only.
    if (v.SettingsIgnored)
      Say(QStringLiteral("the settings could not be checked: %1; compared as --settings-change "
                         "ignore allows")
              .arg(v.SettingsText));
    // Returns before the records are dereferenced. v.Settings keeps its initial state, so readers
    // must look at SettingsChecked before they take it as a result.
    return v;
  }
  const TRunRecord &r = *reference.Record, &c = *candidate.Record;
  v.Settings = CompareRunSettings(r, c);
  // Collects one entry for each setting that differs, candidate first, such as "microsteps 16
  // (reference 32)". Motor is free text from a file, so it goes through DisplayText; the other two
  // are numbers. Without a difference the joined text is empty.
  QStringList differ;
  if (v.Settings.Motor)
    differ << QStringLiteral("motor %1 (reference %2)")
                  .arg(DisplayText(c.Motor), DisplayText(r.Motor));
  if (v.Settings.Microsteps)
    differ << QStringLiteral("microsteps %1 (reference %2)").arg(c.Microsteps).arg(r.Microsteps);
  if (v.Settings.PulseDiv)
    differ << QStringLiteral("PULSE_DIV %1 (reference %2)").arg(c.PulseDiv).arg(r.PulseDiv);
  v.SettingsText = differ.join(QStringLiteral(", "));
  if (v.Settings.Any() && v.SettingsIgnored)
    Say(QStringLiteral("%1 was recorded with other settings than the reference: %2; compared as "
                       "--settings-change ignore allows")
            .arg(candidateName, v.SettingsText));
  return v;
}

// Writes the rows, then the velocities that could not be paired, then what the files themselves
// have against them, and ends with a single PASS or FAIL line.
void PrintComparison(std::FILE *out, const TProfileComparison &c, const TComparisonRule &rule,
                     const TFileVerdict &files, bool all, const QString &referenceName,
                     const QString &candidateName) {
  const QByteArray refName = EncodePathName(referenceName), name = EncodePathName(candidateName);
  // The header waits for the first row, so a comparison without rows to show prints no empty
  // table.
  bool header = false;
  for (const TSamplePair &pair : c.Pairs) {
    const bool fails = Fails(pair, rule);
    if (!all && !fails) continue;
    if (!header)
      std::fprintf(out, "%9s %9s %9s %9s %9s %9s %9s  %s\n", "velocity", "ref peak", "peak", "diff",
                   "ref sd", "sd", "diff", "class");
    header = true;
    std::string cls = ClassName(pair.ReferenceClass);
    // A changed class reads "green -> red", reference first; an unchanged one is printed once.
    if (pair.ClassChanged()) cls += std::string(" -> ") + ClassName(pair.Class);
    // Replaces the class text. The readings of both sides are added: 1 missing in the reference
    // and 2 in the profile give "missing 3 readings".
    if (pair.Incomplete())
      cls = "missing " + Count(size_t(pair.ReferenceMissingReadings + pair.MissingReadings),
                               "reading", "readings");
    // Without --all only failing rows get this far, so the "outside" mark would tell nothing and
    // is left off.
    std::fprintf(out, "%9d %9g %9g %+9.4g %9.3f %9.3f %+9.3f  %s%s\n", pair.Velocity,
                 pair.ReferencePeak, pair.Peak, pair.PeakDifference(), pair.ReferenceStdDev,
                 pair.StdDev, pair.StdDevDifference(), cls.c_str(),
                 all && fails ? "  outside" : "");
  }
  if (!c.OnlyInReference.empty())
    std::fprintf(out, "only in %s: %s\n", refName.constData(), Ranges(c.OnlyInReference).c_str());
  if (!c.OnlyInCandidate.empty())
    std::fprintf(out, "only in %s: %s\n", name.constData(), Ranges(c.OnlyInCandidate).c_str());
  if (!c.RepeatedInReference.empty())
    std::fprintf(out, "more than once in %s, not compared: %s\n", refName.constData(),
                 Ranges(c.RepeatedInReference).c_str());
  if (!c.RepeatedInCandidate.empty())
    std::fprintf(out, "more than once in %s, not compared: %s\n", name.constData(),
                 Ranges(c.RepeatedInCandidate).c_str());
  // true selects the reference and false the candidate, in the call and in the choice of name
  // alike.
  for (const bool reference : {true, false}) {
    const std::vector<int32_t> incomplete = c.MissingReadingVelocities(reference);
    if (!incomplete.empty())
      std::fprintf(out, "readings the board did not answer in %s: %s\n",
                   (reference ? refName : name).constData(), Ranges(incomplete).c_str());
  }
  // A partial file that was allowed is skipped because JudgeFiles has already mentioned it.
  if (!files.Partial.isEmpty() && !files.PartialAllowed)
    std::fprintf(out, "%s %s: %s\n", name.constData(), files.PartialVerb.toUtf8().constData(),
                 files.Partial.toUtf8().constData());
  if (files.SettingsFail() && files.SettingsChecked)
    std::fprintf(out, "%s was recorded with other settings: %s\n", name.constData(),
                 files.SettingsText.toUtf8().constData());
  // SettingsText holds a file name in this case, so it is encoded as a path and keeps its bytes;
  // with checked settings it holds motor names and numbers and goes out as UTF-8.
  if (files.SettingsFail() && !files.SettingsChecked)
    std::fprintf(out,
                 "the settings could not be checked: %s; --settings-change ignore compares "
                 "without them\n",
                 EncodePathName(files.SettingsText).constData());
  const std::string rules =
      "tolerance " + ToleranceText(rule, c) +
      (rule.ClassChangeFails ? ", class changes fail" : ", class changes ignored");
  if (Passed(c, files)) {
    std::fprintf(out, "PASS: %zu velocities compared, all within %s\n", c.Pairs.size(),
                 rules.c_str());
  } else {
    // Gathers reasons that the count of failing velocities does not show. Without them, a profile
    // that differs only in its settings would read "FAIL: 0 of 101 velocities outside ..." with no
    // explanation.
    std::string more;
    // Velocities found only in the candidate are listed further up but not named as a reason here.
    if (!c.OnlyInReference.empty())
      more += "; " + Count(c.OnlyInReference.size(), "velocity", "velocities") +
              " of the reference not measured";
    // Adds up three lists, so velocities with missing readings that only one of the files holds
    // are counted along with the compared ones.
    const std::size_t incomplete = c.Incomplete.size() + c.IncompleteOnlyInReference.size() +
                                   c.IncompleteOnlyInCandidate.size();
    if (incomplete > 0)
      more += "; " + Count(incomplete, "velocity", "velocities") + " with missing readings";
    const std::size_t repeated = c.RepeatedInReference.size() + c.RepeatedInCandidate.size();
    if (repeated > 0)
      more += "; " + Count(repeated, "velocity", "velocities") + " held more than once";
    if (!files.Partial.isEmpty() && !files.PartialAllowed)
      more += "; the profile " + files.PartialVerb.toStdString();
    if (files.SettingsFail())
      more += files.SettingsChecked ? "; other settings" : "; settings not checked";
    std::fprintf(out, "FAIL: %zu of %zu velocities outside %s%s\n", c.Failing.size(),
                 c.Pairs.size(), rules.c_str(), more.c_str());
  }
  // Standard output is buffered when it goes to a file or a pipe; flushing puts the report out
  // before anything that is written later.
  std::fflush(out);
}

// Builds the whole object in one string and writes it at once. The top-level keys are present
// whatever the outcome, so a reader need not test for them. Commas are placed by hand: each new
// key brings the comma that closes the one before.
void PrintComparisonJson(std::FILE *out, const TProfileComparison &c, const TComparisonRule &rule,
                         const TFileVerdict &files, bool all, const QString &referenceName,
                         const QString &candidateName) {
  std::string json = "{\n  \"reference\": ";
  JsonString(json, referenceName);
  json += ",\n  \"candidate\": ";
  JsonString(json, candidateName);
  // compared and outside count all pairs, even though the velocities array below holds only the
  // failing ones without --all.
  json += ",\n  \"tolerance\": " + JsonNumber(rule.Tolerance) +
          ",\n  \"tolerance_percent\": " + (rule.Percent ? "true" : "false") +
          ",\n  \"tolerance_load\": " + JsonNumber(c.ToleranceLoad) +
          ",\n  \"class_change\": " + (rule.ClassChangeFails ? "\"fail\"" : "\"ignore\"") +
          ",\n  \"compared\": " + std::to_string(c.Pairs.size()) +
          ",\n  \"outside\": " + std::to_string(c.Failing.size()) + ",\n  \"only_in_reference\": ";
  JsonVelocities(json, c.OnlyInReference);
  json += ",\n  \"only_in_candidate\": ";
  JsonVelocities(json, c.OnlyInCandidate);
  json += ",\n  \"repeated_in_reference\": ";
  JsonVelocities(json, c.RepeatedInReference);
  json += ",\n  \"repeated_in_candidate\": ";
  JsonVelocities(json, c.RepeatedInCandidate);
  json += ",\n  \"missing_readings_in_reference\": ";
  JsonVelocities(json, c.MissingReadingVelocities(true));
  json += ",\n  \"missing_readings_in_candidate\": ";
  JsonVelocities(json, c.MissingReadingVelocities(false));
  json += ",\n  \"partial\": ";
  // null stands for a whole candidate. The reason is given even when --allow-partial accepted it,
  // and partial_allowed tells the two cases apart.
  if (files.Partial.isEmpty())
    json += "null";
  else
    JsonString(json, files.Partial);
  json += ",\n  \"partial_allowed\": ";
  json += files.PartialAllowed ? "true" : "false";
  json += ",\n  \"settings_checked\": ";
  json += files.SettingsChecked ? "true" : "false";
  json += ",\n  \"settings_differ\": [";
  bool firstSetting = true;
  // Lists the settings that differ by key. An empty list means equal settings only if
  // settings_checked is true.
  for (const auto &[differs, key] : {std::pair{files.Settings.Motor, "\"motor\""},
                                     std::pair{files.Settings.Microsteps, "\"microsteps\""},
                                     std::pair{files.Settings.PulseDiv, "\"pulse_div\""}}) {
    if (!differs) continue;
    if (!firstSetting) json += ',';
    firstSetting = false;
    json += key;
  }
  json += "],\n  \"settings_change\": ";
  json += files.SettingsIgnored ? "\"ignore\"" : "\"fail\"";
  json += ",\n  \"velocities\": [";
  bool first = true;
  for (const TSamplePair &pair : c.Pairs) {
    const bool fails = Fails(pair, rule);
    if (!all && !fails) continue;
    // The comma goes in front of every entry but the first, so none trails after the last one,
    // which JSON forbids.
    json += first ? "\n    " : ",\n    ";
    first = false;
    // Loads and deviations pass through JsonNumber because a bare nan or inf would make the
    // document invalid. Class names need no escaping, being fixed lowercase words.
    json += "{\"velocity\": " + std::to_string(pair.Velocity) +
            ", \"reference_peak\": " + JsonNumber(pair.ReferencePeak) +
            ", \"peak\": " + JsonNumber(pair.Peak) +
            ", \"peak_difference\": " + JsonNumber(pair.PeakDifference()) +
            ", \"reference_stddev\": " + JsonNumber(pair.ReferenceStdDev) +
            ", \"stddev\": " + JsonNumber(pair.StdDev) +
            ", \"stddev_difference\": " + JsonNumber(pair.StdDevDifference()) +
            ", \"reference_class\": \"" + ClassName(pair.ReferenceClass) + "\", \"class\": \"" +
            ClassName(pair.Class) +
            "\", \"class_changed\": " + (pair.ClassChanged() ? "true" : "false") +
            ", \"reference_missing_readings\": " + std::to_string(pair.ReferenceMissingReadings) +
            ", \"missing_readings\": " + std::to_string(pair.MissingReadings) +
            ", \"outside\": " + (fails ? "true" : "false") + "}";
  }
  // With no entry the bracket closes at once and gives [], otherwise it stands on a line of its
  // own.
  json += first ? "]" : "\n  ]";
  json += ",\n  \"verdict\": ";
  json += Passed(c, files) ? "\"pass\"" : "\"fail\"";
  json += "\n}\n";
  std::fputs(json.c_str(), out);
  std::fflush(out);
}

// Ends with ExitDone on a pass, ExitFailClass on a fail, and ExitBadArguments when there is no
// verdict because of a wrong option, an unreadable file, a refused reference or nothing in common.
int CompareCommand(const QCommandLineParser &parser) {
  const QStringList args = parser.positionalArguments();
  // Three, since the word compare is itself the first positional argument.
  if (args.size() != 3)
    return BadArguments(QStringLiteral("compare needs two profile files: REFERENCE PROFILE"));
  TComparisonRule rule;
  TFileRule fileRule;
  // Options are checked before any file is read, so a mistyped one is reported without loading two
  // profiles first.
  if (const auto failed = ReadComparisonRule(parser, rule, fileRule)) return *failed;
  TProfile reference, candidate;
  TProfileFileInfo referenceInfo, candidateInfo;
  if (const auto failed = LoadProfile(args[1], reference, nullptr, &referenceInfo)) return *failed;
  if (const auto failed = LoadProfile(args[2], candidate, nullptr, &candidateInfo)) return *failed;
  if (const auto refused = CheckReference(args[1], reference, referenceInfo, fileRule))
    return *refused;
  const TProfileComparison c = CompareProfiles(reference, candidate, rule);
  // Comes before JudgeFiles, whose notes say "compared as ... allows" and would be untrue if no
  // velocity was compared.
  if (const auto nothing = CheckSomethingCompared(args[1], args[2], candidate, c)) return *nothing;
  const TFileVerdict files =
      JudgeFiles(referenceInfo, candidateInfo, candidate.Count(), fileRule, args[1], args[2]);
  // --all and --json change only what is printed; the verdict and the exit code do not depend on
  // them.
  const bool all = parser.isSet(QStringLiteral("all"));
  if (parser.isSet(QStringLiteral("json")))
    PrintComparisonJson(stdout, c, rule, files, all, args[1], args[2]);
  else
    PrintComparison(stdout, c, rule, files, all, args[1], args[2]);
  return Passed(c, files) ? ExitDone : ExitFailClass;
}

}  // namespace torvex::cli
