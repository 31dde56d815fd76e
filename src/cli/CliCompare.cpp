// compare: a profile against its reference, velocity by velocity, with a
// verdict for scripts; the same verdict closes run --reference.
#include <QFileInfo>
#include <cmath>
#include <cstdio>
#include <string>

#include "cli/CliCommands.h"
#include "cli/CliCommon.h"
#include "storage/PathNames.h"

namespace torvex::cli {

namespace {

std::string Number(double value) { return QString::number(value, 'g', 10).toStdString(); }

// Consecutive velocities as ranges: "-2047..-1001, 5".
std::string Ranges(const std::vector<int32_t> &velocities) {
  std::string out;
  for (std::size_t i = 0; i < velocities.size();) {
    std::size_t j = i;
    while (j + 1 < velocities.size() && int64_t(velocities[j + 1]) - velocities[j] <= 1) ++j;
    if (!out.empty()) out += ", ";
    out += std::to_string(velocities[i]);
    if (j > i) out += ".." + std::to_string(velocities[j]);
    i = j + 1;
  }
  return out;
}

std::string ToleranceText(const TComparisonRule &rule, const TProfileComparison &c) {
  if (!rule.Percent) return Number(c.ToleranceLoad);
  return Number(c.ToleranceLoad) + " (" + Number(rule.Tolerance) + "% of the reference's peak)";
}

bool Fails(const TSamplePair &pair, const TComparisonRule &rule) {
  return pair.PeakOutside || (rule.ClassChangeFails && pair.ClassChanged());
}

void JsonString(std::string &out, const QString &text) {
  out += '"';
  for (const char c : text.toUtf8()) {
    if (c == '"' || c == '\\') out += '\\';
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

std::optional<int> ReadComparisonRule(const QCommandLineParser &parser, TComparisonRule &rule) {
  if (parser.isSet(QStringLiteral("tolerance"))) {
    QString text = parser.value(QStringLiteral("tolerance")).trimmed();
    rule.Percent = text.endsWith(u'%');
    if (rule.Percent) text.chop(1);
    bool ok = false;
    rule.Tolerance = text.toDouble(&ok);
    if (!ok || !std::isfinite(rule.Tolerance) || rule.Tolerance < 0)
      return BadArguments(QStringLiteral("--tolerance must be a load difference of 0 or more, or a "
                                         "percentage such as 10%, not '%1'")
                              .arg(parser.value(QStringLiteral("tolerance"))));
  }
  if (parser.isSet(QStringLiteral("class-change"))) {
    const QString value = parser.value(QStringLiteral("class-change"));
    if (value != QStringLiteral("fail") && value != QStringLiteral("ignore"))
      return BadArguments(
          QStringLiteral("--class-change must be fail or ignore, not '%1'").arg(value));
    rule.ClassChangeFails = value == QStringLiteral("fail");
  }
  return std::nullopt;
}

void PrintComparison(std::FILE *out, const TProfileComparison &c, const TComparisonRule &rule,
                     bool all, const QString &referenceName, const QString &candidateName) {
  bool header = false;
  for (const TSamplePair &pair : c.Pairs) {
    const bool fails = Fails(pair, rule);
    if (!all && !fails) continue;
    if (!header)
      std::fprintf(out, "%9s %9s %9s %9s %9s %9s %9s  %s\n", "velocity", "ref peak", "peak", "diff",
                   "ref sd", "sd", "diff", "class");
    header = true;
    std::string cls = ClassName(pair.ReferenceClass);
    if (pair.ClassChanged()) cls += std::string(" -> ") + ClassName(pair.Class);
    std::fprintf(out, "%9d %9g %9g %+9.4g %9.3f %9.3f %+9.3f  %s%s\n", pair.Velocity,
                 pair.ReferencePeak, pair.Peak, pair.PeakDifference(), pair.ReferenceStdDev,
                 pair.StdDev, pair.StdDevDifference(), cls.c_str(),
                 all && fails ? "  outside" : "");
  }
  if (!c.OnlyInReference.empty())
    std::fprintf(out, "only in %s: %s\n", EncodePathName(referenceName).constData(),
                 Ranges(c.OnlyInReference).c_str());
  if (!c.OnlyInCandidate.empty())
    std::fprintf(out, "only in %s: %s\n", EncodePathName(candidateName).constData(),
                 Ranges(c.OnlyInCandidate).c_str());
  const std::string rules =
      "tolerance " + ToleranceText(rule, c) +
      (rule.ClassChangeFails ? ", class changes fail" : ", class changes ignored");
  if (c.Passed()) {
    std::fprintf(out, "PASS: %zu velocities compared, all within %s\n", c.Pairs.size(),
                 rules.c_str());
  } else {
    std::string missing;
    if (!c.OnlyInReference.empty())
      missing = "; " + std::to_string(c.OnlyInReference.size()) +
                (c.OnlyInReference.size() == 1 ? " velocity" : " velocities") +
                " of the reference not measured";
    std::fprintf(out, "FAIL: %zu of %zu velocities outside %s%s\n", c.Failing.size(),
                 c.Pairs.size(), rules.c_str(), missing.c_str());
  }
  std::fflush(out);
}

void PrintComparisonJson(std::FILE *out, const TProfileComparison &c, const TComparisonRule &rule,
                         bool all, const QString &referenceName, const QString &candidateName) {
  std::string json = "{\n  \"reference\": ";
  JsonString(json, referenceName);
  json += ",\n  \"candidate\": ";
  JsonString(json, candidateName);
  json += ",\n  \"tolerance\": " + JsonNumber(rule.Tolerance) +
          ",\n  \"tolerance_percent\": " + (rule.Percent ? "true" : "false") +
          ",\n  \"tolerance_load\": " + JsonNumber(c.ToleranceLoad) +
          ",\n  \"class_change\": " + (rule.ClassChangeFails ? "\"fail\"" : "\"ignore\"") +
          ",\n  \"compared\": " + std::to_string(c.Pairs.size()) +
          ",\n  \"outside\": " + std::to_string(c.Failing.size()) + ",\n  \"only_in_reference\": ";
  JsonVelocities(json, c.OnlyInReference);
  json += ",\n  \"only_in_candidate\": ";
  JsonVelocities(json, c.OnlyInCandidate);
  json += ",\n  \"velocities\": [";
  bool first = true;
  for (const TSamplePair &pair : c.Pairs) {
    const bool fails = Fails(pair, rule);
    if (!all && !fails) continue;
    json += first ? "\n    " : ",\n    ";
    first = false;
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
            ", \"outside\": " + (fails ? "true" : "false") + "}";
  }
  json += first ? "]" : "\n  ]";
  json += ",\n  \"verdict\": ";
  json += c.Passed() ? "\"pass\"" : "\"fail\"";
  json += "\n}\n";
  std::fputs(json.c_str(), out);
  std::fflush(out);
}

int CompareCommand(const QCommandLineParser &parser) {
  const QStringList args = parser.positionalArguments();
  if (args.size() != 3)
    return BadArguments(QStringLiteral("compare needs two profile files: REFERENCE PROFILE"));
  TComparisonRule rule;
  if (const auto failed = ReadComparisonRule(parser, rule)) return *failed;
  TProfile reference, candidate;
  if (const auto failed = LoadProfile(args[1], reference)) return *failed;
  if (const auto failed = LoadProfile(args[2], candidate)) return *failed;
  const TProfileComparison c = CompareProfiles(reference, candidate, rule);
  const bool all = parser.isSet(QStringLiteral("all"));
  if (parser.isSet(QStringLiteral("json")))
    PrintComparisonJson(stdout, c, rule, all, args[1], args[2]);
  else
    PrintComparison(stdout, c, rule, all, args[1], args[2]);
  return c.Passed() ? ExitDone : ExitFailClass;
}

}  // namespace torvex::cli
