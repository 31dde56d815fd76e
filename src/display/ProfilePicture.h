#pragma once

#include <QImage>
#include <QSize>

class QPainter;

#include "profiling/ProfileData.h"

namespace torvex {

// Sizes of the window's graph and scales inside their panels' bevels.
inline constexpr int PictureGraphHeight = 271;
inline constexpr int PictureLoadScaleWidth = 30;
inline constexpr int PictureVelocityScaleHeight = 30;

// Widest bar of a picture: a short profile becomes readable.
inline constexpr int PictureMaxBarWidth = 32;

// Widest graph of a picture unless the caller chooses: a profile of more
// samples shares pixel columns, so a picture of any profile takes about 10 MB
// to paint, and 80 MB at the largest choice.
inline constexpr int PictureDefaultGraphWidth = 8192;
inline constexpr int PictureMaxGraphWidth = 65536;

// How a picture's graph places the samples.
struct TPictureLayout {
  int GraphWidth = 1;       // pixel columns
  int BarWidth = 1;         // pixel columns per sample, unless Aggregated
  bool Aggregated = false;  // more samples than columns: see PaintAggregatedGraph
};

// Bars of `barWidth` columns while the graph fits `maxGraphWidth` (an empty
// profile counts as one sample); else the widest bars that fit; else, with
// more samples than columns, maxGraphWidth columns shared by the samples.
// Both arguments are clamped to their ranges above.
TPictureLayout PictureLayout(int count, int barWidth, int maxGraphWidth = PictureDefaultGraphWidth);

// The whole profile as one picture, painted by the window's graph and scale
// painters: the load scale on the left, the graph of PictureLayout() to its
// right, the velocity scale below the graph, on black. Needs a GUI
// application for the scale labels' font. A null image when there is no
// memory for it.
QImage PaintProfilePicture(const TProfile &profile, int profileStartVelocity, int barWidth = 1,
                           int maxGraphWidth = PictureDefaultGraphWidth);

// The same onto any paint device (an SVG generator, say) of
// ProfilePictureSize(), at the painter's origin.
QSize ProfilePictureSize(const TProfile &profile, int barWidth = 1,
                         int maxGraphWidth = PictureDefaultGraphWidth);
void PaintProfilePicture(QPainter &p, const TProfile &profile, int profileStartVelocity,
                         int barWidth = 1, int maxGraphWidth = PictureDefaultGraphWidth);

}  // namespace torvex
