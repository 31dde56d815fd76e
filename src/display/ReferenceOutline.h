#pragma once

#include <QColor>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "display/ProfilePicture.h"
#include "profiling/ProfileData.h"

class QPainter;

namespace torvex {

// The outline's colour: white, which no vibration class and no scale uses,
// stands out on the black graph and on every bar colour, and is told apart
// from them by its brightness alone, without telling red from green.
inline constexpr uint32_t ColourReferenceOutline = 0xFFFFFF;

// A reference profile's peak load by velocity, for drawing it over another
// profile. The first sample of a velocity counts.
class TReferenceOutline {
 public:
  TReferenceOutline() = default;
  explicit TReferenceOutline(const TProfile &reference);
  bool Empty() const { return peaks_.empty(); }
  std::optional<double> PeakAt(int32_t velocity) const;
  // The highest of PeakAt over the velocities of samples first ..
  // first + count - 1 of `profile`: what a column standing for them shows.
  std::optional<double> HighestPeakOf(const TProfile &profile, int first, int count) const;

 private:
  std::vector<std::pair<int32_t, double>> peaks_;  // ascending velocity
};

// Draws, over a graph painted by PaintProfileGraph with the same arguments,
// the reference's peak load at the velocity of each shown sample: one pixel
// row across the sample's bar, in the row just above where a bar of that
// peak ends (the bottom row for a peak of 0 or less). Samples whose velocity
// the reference lacks draw nothing.
void PaintReferenceOutline(QPainter &p, int width, int height, const TProfile &profile,
                           int position, const TReferenceOutline &reference, int barWidth = 1);

// The same over a graph painted by PaintZoomedGraph with the same arguments:
// each column shows the highest reference peak among its samples.
void PaintZoomedReferenceOutline(QPainter &p, int width, int height, const TProfile &profile,
                                 int position, const TReferenceOutline &reference,
                                 int samplesPerColumn);

// The same over a whole-profile picture painted by PaintProfilePicture with
// the same arguments, at the painter's origin; where the picture's columns
// are shared, each shows the highest reference peak among its samples.
void PaintPictureReferenceOutline(QPainter &p, const TProfile &profile,
                                  const TReferenceOutline &reference, int barWidth = 1,
                                  int maxGraphWidth = PictureDefaultGraphWidth);

}  // namespace torvex
