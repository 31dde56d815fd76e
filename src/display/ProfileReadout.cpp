/*
 * Builds the multi-line hint texts of the graph. ColumnReadout describes the samples behind one
 * column, taking peak and class from SummariseSamples and the comparison from the reference
 * outline; ProfileHint describes the profile as a whole. Both collect lines in a list and join
 * them at the end, so a line left out leaves no blank one behind.
 */
#include "display/ProfileReadout.h"

#include "display/ColumnSummary.h"

namespace torvex {

namespace {

// Loads as the text file writes them, without trailing zeros.
QString Number(double value) { return QString::number(value, 'g', 10); }

// Only positive values need a sign added: 2.5 gives "+2.5", -3 already carries its minus, and 0
// stays "0".
QString Signed(double value) {
  return (value > 0 ? QStringLiteral("+") : QString()) + Number(value);
}

// The words of the graph's own hint for the colours.
QString ClassText(TVibrationClass cls) {
  switch (cls) {
    case TVibrationClass::Green: return QStringLiteral("green (no vibration)");
    case TVibrationClass::Yellow: return QStringLiteral("yellow (little vibration)");
    // Red leaves the switch for the return below, so a value outside the enumerators also gets a
    // text.
    case TVibrationClass::Red: break;
  }
  return QStringLiteral("red (high vibration)");
}

// The difference is shown peak minus reference: a peak of 5 against 4.5 reads "+0.5", so plus
// means the shown profile is higher. Without a reference value there is nothing to subtract, and
// the line says so instead.
QString ReferenceLine(const std::optional<double> &referencePeak, double peak, bool several) {
  if (!referencePeak)
    return several ? QStringLiteral("Reference: none at these velocities")
                   : QStringLiteral("Reference: none at this velocity");
  return QStringLiteral("%1: %2 (difference %3)")
      .arg(several ? QStringLiteral("Reference highest peak") : QStringLiteral("Reference peak"),
           Number(*referencePeak), Signed(peak - *referencePeak));
}

}  // namespace

QString ColumnReadout(const TProfile &profile, int first, int count,
                      const TReferenceOutline &reference) {
  QStringList lines;
  const TColumnSummary summary = SummariseSamples(profile, first, count);
  if (count == 1) {
    const TProfileData &sample = profile.At(first);
    QStringList readings;
    for (double load : sample.Loads)
      readings << (IsMissingReading(load) ? QStringLiteral("missing") : Number(load));
    lines << QStringLiteral("Velocity: %1").arg(sample.Velocity)
          << QStringLiteral("Readings: %1").arg(readings.join(QStringLiteral(", ")))
          << QStringLiteral("Peak: %1").arg(Number(summary.Peak))
          << QStringLiteral("Standard deviation: %1").arg(QString::number(sample.StdDev, 'f', 3));
    // A sample with missing readings says nothing about the motor's
    // vibration: its standard deviation is that of the -1 markers.
    const int missing = MissingReadings(sample);
    if (missing > 0)
      lines << QStringLiteral("Class: none (%1 of 10 readings missing)").arg(missing);
    else
      lines << QStringLiteral("Class: %1").arg(ClassText(summary.Worst));
  } else {
    // The velocities are those of the first and last sample, not the smallest and largest, so a
    // descending profile reads from high to low.
    lines << QStringLiteral("Velocities: %1 to %2 (%3 samples)")
                 .arg(profile.At(first).Velocity)
                 .arg(profile.At(first + count - 1).Velocity)
                 .arg(count)
          << QStringLiteral("Highest peak: %1").arg(Number(summary.Peak))
          << QStringLiteral("Worst class: %1").arg(ClassText(summary.Worst));
  }
  // An empty reference adds no line at all, whereas one that merely lacks these velocities is
  // reported as "none".
  if (!reference.Empty())
    lines << ReferenceLine(reference.HighestPeakOf(profile, first, count), summary.Peak, count > 1);
  return lines.join(u'\n');
}

QString ProfileHint(const QString &general, const TProfileOrigin &origin, bool profileEmpty) {
  if (profileEmpty) return general;
  QStringList lines{general};
  // A file name takes precedence over Recorded, so a recorded run that has since been saved shows
  // its file.
  if (!origin.FileName.isEmpty())
    lines << QStringLiteral("File: %1").arg(origin.FileName);
  else if (origin.Recorded)
    lines << QStringLiteral("Profile: recorded, not saved");
  if (const auto &r = origin.Record) {
    if (!r->Date.isEmpty()) lines << QStringLiteral("Date: %1").arg(r->Date);
    if (!r->Board.isEmpty()) lines << QStringLiteral("Board: %1").arg(r->Board);
    if (!r->Motor.isEmpty()) lines << QStringLiteral("Motor: %1").arg(r->Motor);
    if (r->Microsteps > 0) lines << QStringLiteral("Microsteps: %1").arg(r->Microsteps);
    // Zero is a known value here and is shown, unlike Microsteps, where 0 means unknown.
    if (r->PulseDiv >= 0) lines << QStringLiteral("PULSE_DIV: %1").arg(r->PulseDiv);
    // Half a range is not shown: both ends must be known.
    if (r->VStart && r->VEnd)
      lines << QStringLiteral("Range: %1 to %2").arg(*r->VStart).arg(*r->VEnd);
    if (!r->Tags.isEmpty()) lines << QStringLiteral("Tags: %1").arg(r->Tags.join(u' '));
    // With a record this line is written in every case, so a missing ending is stated rather than
    // passed over.
    lines << QStringLiteral("Run ended: %1")
                 .arg(r->Ending.isEmpty() ? QStringLiteral("not recorded in the file") : r->Ending);
  }
  return lines.join(u'\n');
}

}  // namespace torvex
