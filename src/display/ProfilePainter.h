#pragma once

#include <QFont>

#include <QColor>
#include <cstdint>

#include "profiling/ProfileData.h"

class QPainter;

namespace torvex {

// Paint handlers of the graph and its two scales. Each paints into an area of
// width x height pixels at the painter's origin that is already filled black,
// with the window font set on the painter. Drawing is pixel-exact: bars and
// ticks are filled rectangles of exactly their visible pixels, and text is
// drawn without antialiasing on a black box. The painter's state is restored
// on return.

// One bar per sample, starting with sample `position` at x = 0; a bar is
// `barWidth` pixel columns wide (the window's graph: 1).
void PaintProfileGraph(QPainter &p, int width, int height, const TProfile &profile, int position,
                       int barWidth = 1);

// Lime ticks and labels at every sample index that is a multiple of 50, at
// the left edge of that sample's bar, labelled with the velocity at which
// that sample was taken (velocityStep: +1 ascending, -1 descending). Wider
// bars spread the ticks; the labels keep their size.
void PaintVelocityScale(QPainter &p, int width, int height, int position, int profileStartVelocity,
                        int barWidth = 1, int velocityStep = 1);

// The whole profile in `width` pixel columns, for pictures of profiles with
// more samples than columns (see AggregatedColumn): each column shows the
// highest peak of its samples in the colour of their worst class, red over
// yellow over green, so no peak and no vibration is lost to the squeeze.
void PaintAggregatedGraph(QPainter &p, int width, int height, const TProfile &profile);

// The velocity scale under such a graph: lime ticks and labels at round
// labels (see AggregatedVelocityTicks), far enough apart for the widest label.
void PaintAggregatedVelocityScale(QPainter &p, int width, int height, int count,
                                  int profileStartVelocity, int velocityStep = 1);

// The window's graph zoomed out (see ZoomColumnSamples): column x shows the
// samples of column position + x as PaintAggregatedGraph shows a shared
// column. With one sample per column it is PaintProfileGraph, pixel for
// pixel.
void PaintZoomedGraph(QPainter &p, int width, int height, const TProfile &profile, int position,
                      int samplesPerColumn);

// Its velocity scale: ticks and labels every 50 columns, as
// PaintVelocityScale draws them, each labelled with the velocity of the
// first sample of its column.
void PaintZoomedVelocityScale(QPainter &p, int width, int height, int position,
                              int profileStartVelocity, int samplesPerColumn, int velocityStep = 1);

// Lime labels 7 (top) down to 0 with a tick beside each.
void PaintLoadScale(QPainter &p, int width, int height);

// A colour value (red in the low byte, blue in the high byte) as a QColor.
QColor ColourFromValue(uint32_t value);

// The tool's font: the window's captions and the scale labels, which are
// measured in it. Close to the classic 8 pt sans serif at 96 dpi; the
// condensed cut keeps every caption inside its control.
QFont WindowFont();

}  // namespace torvex
