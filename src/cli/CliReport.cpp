// summary and plot: what a recorded profile holds, as text, JSON or a picture.
#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QSvgGenerator>
#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>

#include "cli/CliCommands.h"
#include "cli/CliCommon.h"
#include "display/ProfilePicture.h"
#include "display/ReferenceOutline.h"
#include "storage/FileReplacer.h"

namespace torvex::cli {

namespace {

// The five samples with the largest spread of their readings, the earlier
// first among equals, gathered as the samples go by.
class TWorstSamples {
 public:
  // Insertion into a list kept in descending order of StdDev: find the slot, shift the smaller
  // entries one place down, store the sample. Because >= walks past equal entries, a later sample
  // with the same spread lands behind the earlier one.
  void Add(const TProfileData &s) {
    std::size_t at = 0;
    while (at < count_ && worst_[at].StdDev >= s.StdDev) ++at;
    // Reached only when the list is full and no entry has a smaller spread; writing at this index
    // would run past the array.
    if (at == worst_.size()) return;
    // The ranges overlap, so the copy runs from the back. With spreads 9, 7, 5, 3, 1 and a new 6,
    // at is 2: 5 and 3 move to slots 3 and 4, 1 drops out, and 6 takes slot 2. A list not yet full
    // loses nothing, as its end moves along.
    std::copy_backward(worst_.begin() + at, worst_.begin() + std::min(count_, worst_.size() - 1),
                       worst_.begin() + std::min(count_ + 1, worst_.size()));
    worst_[at] = s;
    count_ = std::min(count_ + 1, worst_.size());
  }
  // Iteration stops at count_, so a profile with fewer than five complete samples shows no
  // default-made entries.
  const TProfileData *begin() const { return worst_.data(); }
  const TProfileData *end() const { return worst_.data() + count_; }

 private:
  // The first count_ entries are in use, largest StdDev first; Add relies on that order to find
  // its slot.
  std::array<TProfileData, 5> worst_{};
  std::size_t count_ = 0;
};

// A file name as the text of an SVG element: the generator writes it as it
// is, and a name may hold markup ("<", "&") or characters XML does not allow.
QString SvgText(const QString &text) {
  QString allowed;
  for (const QChar c : text)
    allowed += (c.unicode() < 0x20 && c != u'\t') || c.unicode() == 0xFFFE || c.unicode() == 0xFFFF
                   ? QChar(QChar::ReplacementCharacter)
                   : c;
  return allowed.toHtmlEscaped();
}

}  // namespace

int SummaryCommand(const QCommandLineParser &parser) {
  std::optional<TVibrationClass> failClass;
  if (const auto bad = ReadFailOn(parser, failClass)) return *bad;
  if (!failClass && parser.isSet(QStringLiteral("allow-partial")))
    return BadArguments(
        QStringLiteral("--allow-partial needs --fail-on: a summary judges nothing"));
  TClassReach reach(failClass.value_or(TVibrationClass::Red));
  // Nothing needs the samples afterwards: they are counted as they are read,
  // which costs no more memory for a file of millions of lines than for one.
  // A sample with a missing reading has neither class nor peak: it counts
  // as incomplete and nowhere else.
  int samples = 0;
  int counts[3] = {};
  int lowest = 0, highest = 0, peakVelocity = 0;
  bool peakFound = false;
  double peak = -1;
  TWorstSamples worst;
  TMissingReadings missing;
  TProfileFileInfo info;
  const auto failed = ForEachSample(
      parser,
      [&](const TProfileData &s) {
        lowest = samples == 0 ? s.Velocity : std::min(lowest, s.Velocity);
        highest = samples == 0 ? s.Velocity : std::max(highest, s.Velocity);
        ++samples;
        if (MissingReadings(s) > 0) {
          missing.Add(s);
          return;
        }
        ++counts[int(VibrationClass(s.StdDev))];
        if (!peakFound || PeakLoad(s) > peak) {
          peak = PeakLoad(s);
          peakVelocity = s.Velocity;
          peakFound = true;
        }
        worst.Add(s);
        if (failClass) reach.Add(s);
      },
      &info);
  if (failed) return *failed;
  const int incomplete = int(missing.Samples());
  const QString partial = PartialText(info, samples);

  if (parser.isSet(QStringLiteral("json"))) {
    QJsonObject o;
    o[QStringLiteral("samples")] = samples;
    o[QStringLiteral("velocity_min")] = lowest;
    o[QStringLiteral("velocity_max")] = highest;
    // No complete sample, no peak: never a reading the board did not give.
    o[QStringLiteral("peak_load")] = peakFound ? QJsonValue(peak) : QJsonValue();
    o[QStringLiteral("peak_velocity")] = peakFound ? QJsonValue(peakVelocity) : QJsonValue();
    o[QStringLiteral("green")] = counts[0];
    o[QStringLiteral("yellow")] = counts[1];
    o[QStringLiteral("red")] = counts[2];
    o[QStringLiteral("incomplete")] = incomplete;
    o[QStringLiteral("missing_readings")] = qint64(missing.Readings());
    QJsonArray missingVelocities;
    for (const int32_t v : missing.FirstVelocities()) missingVelocities.append(v);
    o[QStringLiteral("missing_first_velocities")] = missingVelocities;
    QJsonArray worstArray;
    for (const TProfileData &s : worst) {
      worstArray.append(QJsonObject{
          {QStringLiteral("velocity"), s.Velocity},
          {QStringLiteral("stddev"), s.StdDev},
          {QStringLiteral("class"), QLatin1String(ClassName(VibrationClass(s.StdDev)))}});
    }
    o[QStringLiteral("worst")] = worstArray;
    // A text profile cannot say: neither partial nor whole.
    o[QStringLiteral("partial")] = EndUnknown(info) ? QJsonValue() : QJsonValue(!partial.isEmpty());
    o[QStringLiteral("partial_reason")] = partial.isEmpty() ? QJsonValue() : QJsonValue(partial);
    o[QStringLiteral("end")] =
        info.End ? QJsonValue(QLatin1String(RunEndStatusName(info.End->Status))) : QJsonValue();
    if (info.Record) {
      o[QStringLiteral("identification")] = info.Record->Identification;
      QJsonObject tags;
      for (const auto &[key, value] : info.Record->Tags) tags[key] = value;
      o[QStringLiteral("tags")] = tags;
    }
    std::fputs(QJsonDocument(o).toJson(QJsonDocument::Indented).constData(), stdout);
  } else {
    std::printf("samples          %d\n", samples);
    std::printf("velocity range   %d .. %d\n", lowest, highest);
    if (peakFound) std::printf("peak load        %g at velocity %d\n", peak, peakVelocity);
    std::printf("green            %d\nyellow           %d\nred              %d\n", counts[0],
                counts[1], counts[2]);
    if (incomplete > 0) std::printf("incomplete       %d\n", incomplete);
    std::printf("worst velocities");
    for (const TProfileData &s : worst)
      std::printf(" %d (%s, %.2f)", s.Velocity, ClassName(VibrationClass(s.StdDev)), s.StdDev);
    std::printf("\n");
    if (missing.Readings() > 0)
      std::printf("missing readings: %s\n", MissingReadingsText(missing).toUtf8().constData());
    if (!partial.isEmpty())
      std::printf("partial: %s%s\n", EndUnknown(info) ? "cannot tell, " : "",
                  partial.toUtf8().constData());
    if (info.Record) {
      if (!info.Record->Identification.isEmpty())
        std::printf("identification   %s\n",
                    DisplayText(info.Record->Identification).toUtf8().constData());
      for (const auto &[key, value] : info.Record->Tags)
        std::printf("tag              %s=%s\n", DisplayText(key).toUtf8().constData(),
                    DisplayText(value).toUtf8().constData());
    }
  }
  // The summary is printed first, as run writes the profile before judging it.
  std::fflush(stdout);
  if (failClass) {
    // A reading the board did not give could have been of any class.
    if (missing.Readings() > 0)
      Say(QStringLiteral("--fail-on %1: missing readings, %2")
              .arg(QLatin1String(ClassName(*failClass)), MissingReadingsText(missing)));
    if (const auto failed = JudgeFailOn(reach)) return *failed;
    if (missing.Readings() > 0) return ExitFailClass;
    // The samples a run did not reach could have been of any class too.
    if (!partial.isEmpty() && !parser.isSet(QStringLiteral("allow-partial"))) {
      Say(QStringLiteral("--fail-on %1: the profile %2 (%3); --allow-partial judges the "
                         "samples it holds")
              .arg(QLatin1String(ClassName(*failClass)), PartialVerb(info), partial));
      return ExitFailClass;
    }
  }
  return ExitDone;
}

int PlotCommand(const QCommandLineParser &parser) {
  TParsedInt barWidth{false, 1};
  if (const auto error =
          IntOption(parser, QStringLiteral("bar-width"), 1, PictureMaxBarWidth, barWidth))
    return BadArguments(*error);
  TParsedInt width{false, PictureDefaultGraphWidth};
  if (const auto error = IntOption(parser, QStringLiteral("width"), 1, PictureMaxGraphWidth, width))
    return BadArguments(*error);
  TProfilingSession session;
  if (const auto failed = LoadFile(parser, session)) return *failed;
  TProfile reference;
  if (parser.isSet(QStringLiteral("reference")))
    if (const auto failed = LoadProfile(parser.value(QStringLiteral("reference")), reference))
      return *failed;
  const TReferenceOutline outline(reference);
  const QString out = parser.value(QStringLiteral("o"));
  if (out.isEmpty()) return BadArguments(QStringLiteral("plot needs -o FILE.png or -o FILE.svg"));
  const bool svg = out.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive);
  if (!svg && !out.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive))
    return BadArguments(QStringLiteral("-o must name a .png or .svg file, not '%1'").arg(out));
  // An empty graph would replace a picture that showed something.
  if (session.Profile().Count() == 0) {
    Say(QStringLiteral("nothing to plot: %1 holds no sample; nothing written to %2")
            .arg(parser.positionalArguments().value(1), out));
    return ExitBadArguments;
  }
  // The picture is made in memory and then replaces the file as a whole: a
  // failure leaves an existing picture as it was.
  QBuffer bytes;
  bytes.open(QIODevice::WriteOnly);
  const QSize size = ProfilePictureSize(session.Profile(), barWidth.Value, width.Value);
  if (svg) {
    QSvgGenerator generator;
    generator.setOutputDevice(&bytes);
    generator.setSize(size);
    generator.setViewBox(QRect(QPoint(0, 0), size));
    generator.setTitle(SvgText(QFileInfo(parser.positionalArguments().value(1)).fileName()));
    QPainter p;
    if (!p.begin(&generator)) {
      Say(QStringLiteral("%1 could not be written").arg(out));
      return ExitBadArguments;
    }
    PaintProfilePicture(p, session.Profile(), session.ProfileStartVelocity(), barWidth.Value,
                        width.Value);
    PaintPictureReferenceOutline(p, session.Profile(), outline, barWidth.Value, width.Value);
    p.end();
  } else {
    QImage picture = PaintProfilePicture(session.Profile(), session.ProfileStartVelocity(),
                                         barWidth.Value, width.Value);
    if (picture.isNull()) {
      Say(QStringLiteral("a picture of %1 x %2 pixels does not fit in memory")
              .arg(size.width())
              .arg(size.height()));
      return ExitBadArguments;
    }
    if (!outline.Empty()) {
      QPainter p(&picture);
      PaintPictureReferenceOutline(p, session.Profile(), outline, barWidth.Value, width.Value);
    }
    if (!picture.save(&bytes, "PNG")) {
      Say(QStringLiteral("%1 could not be written").arg(out));
      return ExitBadArguments;
    }
  }
  TFailure failure;
  if (!ReplaceFile(out, std::string_view(bytes.data().constData(), size_t(bytes.data().size())),
                   &failure)) {
    Say(QStringLiteral("%1 could not be written: %2").arg(out, failure.Reason));
    return ExitBadArguments;
  }
  return ExitDone;
}

}  // namespace torvex::cli
