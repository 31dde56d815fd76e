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
#include <cstdio>
#include <string_view>
#include <vector>

#include "cli/CliCommands.h"
#include "cli/CliCommon.h"
#include "display/ProfilePicture.h"
#include "display/ReferenceOutline.h"
#include "storage/FileReplacer.h"

namespace torvex::cli {

namespace {

const char *ClassName(TVibrationClass c) {
  switch (c) {
    case TVibrationClass::Green: return "green";
    case TVibrationClass::Yellow: return "yellow";
    case TVibrationClass::Red: return "red";
  }
  return "";
}

}  // namespace

int SummaryCommand(const QCommandLineParser &parser) {
  TProfilingSession session;
  if (const auto failed = LoadFile(parser, session)) return *failed;
  const TProfile &profile = session.Profile;
  int counts[3] = {};
  int lowest = 0, highest = 0, peakAt = -1;
  double peak = -1;
  std::vector<int> order;
  for (int i = 0; i < profile.Count(); ++i) {
    const TProfileData &s = profile.At(i);
    ++counts[int(VibrationClass(s.StdDev))];
    lowest = i == 0 ? s.Velocity : std::min(lowest, s.Velocity);
    highest = i == 0 ? s.Velocity : std::max(highest, s.Velocity);
    if (PeakLoad(s) > peak) {
      peak = PeakLoad(s);
      peakAt = i;
    }
    order.push_back(i);
  }
  // The worst velocities: the largest spread of the readings first.
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return profile.At(a).StdDev > profile.At(b).StdDev; });
  order.resize(std::min<size_t>(order.size(), 5));

  if (parser.isSet(QStringLiteral("json"))) {
    QJsonObject o;
    o[QStringLiteral("samples")] = profile.Count();
    o[QStringLiteral("velocity_min")] = lowest;
    o[QStringLiteral("velocity_max")] = highest;
    o[QStringLiteral("peak_load")] = peak;
    o[QStringLiteral("peak_velocity")] = peakAt >= 0 ? profile.At(peakAt).Velocity : 0;
    o[QStringLiteral("green")] = counts[0];
    o[QStringLiteral("yellow")] = counts[1];
    o[QStringLiteral("red")] = counts[2];
    QJsonArray worst;
    for (int i : order) {
      const TProfileData &s = profile.At(i);
      worst.append(QJsonObject{
          {QStringLiteral("velocity"), s.Velocity},
          {QStringLiteral("stddev"), s.StdDev},
          {QStringLiteral("class"), QLatin1String(ClassName(VibrationClass(s.StdDev)))}});
    }
    o[QStringLiteral("worst")] = worst;
    std::fputs(QJsonDocument(o).toJson(QJsonDocument::Indented).constData(), stdout);
    return ExitDone;
  }
  std::printf("samples          %d\n", profile.Count());
  std::printf("velocity range   %d .. %d\n", lowest, highest);
  if (peakAt >= 0)
    std::printf("peak load        %g at velocity %d\n", peak, profile.At(peakAt).Velocity);
  std::printf("green            %d\nyellow           %d\nred              %d\n", counts[0],
              counts[1], counts[2]);
  std::printf("worst velocities");
  for (int i : order)
    std::printf(" %d (%s, %.2f)", profile.At(i).Velocity,
                ClassName(VibrationClass(profile.At(i).StdDev)), profile.At(i).StdDev);
  std::printf("\n");
  return ExitDone;
}

int PlotCommand(const QCommandLineParser &parser) {
  TParsedInt barWidth{false, 1};
  if (const auto error =
          IntOption(parser, QStringLiteral("bar-width"), 1, PictureMaxBarWidth, barWidth))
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
  // The picture is made in memory and then replaces the file as a whole: a
  // failure leaves an existing picture as it was.
  QBuffer bytes;
  bytes.open(QIODevice::WriteOnly);
  if (svg) {
    QSvgGenerator generator;
    generator.setOutputDevice(&bytes);
    const QSize size = ProfilePictureSize(session.Profile, barWidth.Value);
    generator.setSize(size);
    generator.setViewBox(QRect(QPoint(0, 0), size));
    generator.setTitle(QFileInfo(parser.positionalArguments().value(1)).fileName());
    QPainter p;
    if (!p.begin(&generator)) {
      Say(QStringLiteral("%1 could not be written").arg(out));
      return ExitBadArguments;
    }
    PaintProfilePicture(p, session.Profile, session.ProfileStartVelocity, barWidth.Value);
    PaintPictureReferenceOutline(p, session.Profile, outline, barWidth.Value);
    p.end();
  } else {
    QImage picture =
        PaintProfilePicture(session.Profile, session.ProfileStartVelocity, barWidth.Value);
    if (picture.isNull()) {
      const QSize size = ProfilePictureSize(session.Profile, barWidth.Value);
      Say(QStringLiteral("a picture of %1 x %2 pixels does not fit in memory")
              .arg(size.width())
              .arg(size.height()));
      return ExitBadArguments;
    }
    if (!outline.Empty()) {
      QPainter p(&picture);
      PaintPictureReferenceOutline(p, session.Profile, outline, barWidth.Value);
    }
    if (!picture.save(&bytes, "PNG")) {
      Say(QStringLiteral("%1 could not be written").arg(out));
      return ExitBadArguments;
    }
  }
  QString error;
  if (!ReplaceFile(out, std::string_view(bytes.data().constData(), size_t(bytes.data().size())),
                   &error)) {
    Say(QStringLiteral("%1 could not be written: %2").arg(out, error));
    return ExitBadArguments;
  }
  return ExitDone;
}

}  // namespace torvex::cli
