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

// Widest bar of a picture: a short profile becomes readable, and the whole
// picture of the longest profile stays a few hundred megabytes.
inline constexpr int PictureMaxBarWidth = 32;

// The whole profile as one picture, painted by the window's graph and scale
// painters: the load scale on the left, a bar of `barWidth` pixel columns per
// sample to its right, the velocity scale below the graph, on black. Needs a
// GUI application for the scale labels' font. A null image when there is no
// memory for it.
QImage PaintProfilePicture(const TProfile &profile, int profileStartVelocity, int barWidth = 1);

// The same onto any paint device (an SVG generator, say) of
// ProfilePictureSize(), at the painter's origin.
QSize ProfilePictureSize(const TProfile &profile, int barWidth = 1);
void PaintProfilePicture(QPainter &p, const TProfile &profile, int profileStartVelocity,
                         int barWidth = 1);

}  // namespace torvex
