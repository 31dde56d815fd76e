/*
 * Keeps a reference profile's peaks by velocity and draws them as one-pixel-high marks over an
 * already painted graph. The constructor builds a sorted table without duplicate velocities,
 * PeakAt searches it, and HighestPeakOf combines the lookups for columns that stand for several
 * samples. The three paint functions differ in how they map samples to columns, which has to match
 * the graph underneath; they turn a peak into a row in the same way.
 */
#include "display/ReferenceOutline.h"

#include <QPainter>
#include <algorithm>

#include "display/DisplayGeometry.h"
#include "display/ProfilePainter.h"
#include "display/ProfilePicture.h"

namespace torvex {

TReferenceOutline::TReferenceOutline(const TProfile &reference) {
  peaks_.reserve(static_cast<std::size_t>(reference.Count()));
  for (int i = 0; i < reference.Count(); ++i)
    peaks_.emplace_back(reference.At(i).Velocity, PeakLoad(reference.At(i)));
  // The sort must be stable: equal velocities keep their recorded order, and std::unique then
  // keeps the first of each run. Samples (5, 3.0), (4, 1.0), (5, 2.0) become (4, 1.0), (5, 3.0).
  std::stable_sort(peaks_.begin(), peaks_.end(),
                   [](const auto &a, const auto &b) { return a.first < b.first; });
  peaks_.erase(std::unique(peaks_.begin(), peaks_.end(),
                           [](const auto &a, const auto &b) { return a.first == b.first; }),
               peaks_.end());
}

std::optional<double> TReferenceOutline::PeakAt(int32_t velocity) const {
  // The binary search relies on the ascending order set up by the constructor. It finds the first
  // entry not below the velocity, which may be a higher one or the end, hence the equality test
  // that follows.
  const auto it =
      std::lower_bound(peaks_.begin(), peaks_.end(), velocity,
                       [](const std::pair<int32_t, double> &e, int32_t v) { return e.first < v; });
  if (it == peaks_.end() || it->first != velocity) return std::nullopt;
  return it->second;
}

// Velocities the reference lacks are skipped; the result is empty only if none of them is found,
// or count is not positive.
std::optional<double> TReferenceOutline::HighestPeakOf(const TProfile &profile, int first,
                                                       int count) const {
  std::optional<double> highest;
  for (int i = first; i < first + count; ++i) {
    const std::optional<double> peak = PeakAt(profile.At(i).Velocity);
    if (peak && (!highest || *peak > *highest)) highest = peak;
  }
  return highest;
}

void PaintReferenceOutline(QPainter &p, int width, int height, const TProfile &profile,
                           int position, const TReferenceOutline &reference, int barWidth) {
  // Ruling out barWidth below 1 also protects the division in the next statement.
  if (barWidth < 1 || width <= 0 || height <= 0 || reference.Empty()) return;
  // The division rounds up so that a bar cut off at the right edge still counts: width 10 with
  // bars of 4 gives 9 / 4 + 1 = 3 columns, and the clip trims the third.
  const TColumnSpan columns = GraphColumns(profile.Count(), (width - 1) / barWidth + 1, position);
  const QColor colour = ColourFromValue(ColourReferenceOutline);
  p.save();
  p.setClipRect(QRect(0, 0, width, height), Qt::IntersectClip);
  p.setRenderHint(QPainter::Antialiasing, false);
  for (int x = columns.First; x <= columns.Last; ++x) {
    const std::optional<double> peak = reference.PeakAt(profile.At(x + position).Velocity);
    if (!peak) continue;
    // The bar of this peak covers rows height-1 up to height-h+1; the outline
    // sits on the row above, so an equal bar keeps all its coloured pixels.
    const int row = std::clamp(height - BarHeight(*peak, height), 0, height - 1);
    p.fillRect(QRect(x * barWidth, row, barWidth, 1), colour);
  }
  p.restore();
}

void PaintZoomedReferenceOutline(QPainter &p, int width, int height, const TProfile &profile,
                                 int position, const TReferenceOutline &reference,
                                 int samplesPerColumn) {
  // One sample per column takes the plain painter, with its default bar width of 1, matching how
  // the zoomed graph itself behaves.
  if (samplesPerColumn <= 1) {
    PaintReferenceOutline(p, width, height, profile, position, reference);
    return;
  }
  if (width <= 0 || height <= 0 || reference.Empty()) return;
  const TColumnSpan columns =
      GraphColumns(ZoomColumnCount(profile.Count(), samplesPerColumn), width, position);
  const QColor colour = ColourFromValue(ColourReferenceOutline);
  p.save();
  p.setClipRect(QRect(0, 0, width, height), Qt::IntersectClip);
  p.setRenderHint(QPainter::Antialiasing, false);
  for (int x = columns.First; x <= columns.Last; ++x) {
    // Here position counts columns, not samples; widening it first keeps the sum from overflowing
    // an int.
    const TSampleSpan samples =
        ZoomColumnSamples(profile.Count(), int64_t{position} + x, samplesPerColumn);
    const std::optional<double> peak =
        reference.HighestPeakOf(profile, samples.First, samples.Count);
    if (!peak) continue;
    // The clamp keeps the mark visible: in a height of 271, a bar height of 0 would give row 271,
    // just below the area, and is drawn in row 270.
    const int row = std::clamp(height - BarHeight(*peak, height), 0, height - 1);
    p.fillRect(QRect(x, row, 1, 1), colour);
  }
  p.restore();
}

void PaintPictureReferenceOutline(QPainter &p, const TProfile &profile,
                                  const TReferenceOutline &reference, int barWidth,
                                  int maxGraphWidth) {
  const TPictureLayout layout = PictureLayout(profile.Count(), barWidth, maxGraphWidth);
  p.save();
  p.translate(PictureLoadScaleWidth, 0);
  // The layout must come from the same count, bar width and limit as the picture's, or the marks
  // would miss their bars.
  if (!layout.Aggregated) {
    PaintReferenceOutline(p, layout.GraphWidth, PictureGraphHeight, profile, 0, reference,
                          layout.BarWidth);
  } else if (!reference.Empty()) {
    // A shared column shows the highest reference peak among its samples,
    // as its bar shows the highest peak of theirs.
    const int height = PictureGraphHeight;
    const QColor colour = ColourFromValue(ColourReferenceOutline);
    p.setRenderHint(QPainter::Antialiasing, false);
    const int count = profile.Count();
    std::optional<double> columnPeak;
    // No column has been started yet, so the first drawColumn call draws nothing.
    int column = -1;
    const auto drawColumn = [&] {
      if (column < 0 || !columnPeak) return;
      const int row = std::clamp(height - BarHeight(*columnPeak, height), 0, height - 1);
      p.fillRect(QRect(column, row, 1, 1), colour);
    };
    for (int i = 0; i < count; ++i) {
      const int x = AggregatedColumn(i, count, layout.GraphWidth);
      // A change of column closes the previous one. This needs the samples of one column to follow
      // each other directly, since a column met again would be drawn a second time.
      if (x != column) {
        drawColumn();
        column = x;
        columnPeak.reset();
      }
      const std::optional<double> peak = reference.PeakAt(profile.At(i).Velocity);
      if (peak && (!columnPeak || *peak > *columnPeak)) columnPeak = peak;
    }
    // The loop draws a column only when the next begins, so the last one is still pending here.
    drawColumn();
  }
  p.restore();
}

}  // namespace torvex
