#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace torvex {

// Pixel geometry of the profile graph and its two scales. Coordinates are
// those of the paint area: (0, 0) at the top left, y growing downward.

// Bar height in pixels for a sample's peak load on a 0..7 scale filling
// `height`: peak x (height / 7) in extended precision, rounded half to even.
// Peaks so large (or NaN) that the height leaves the int range saturate
// (NaN gives 0), so loaded files with absurd values still paint.
int BarHeight(double peak, int height);

// Rows a bar of height `h` covers: the line from (x, height) to (x, height - h)
// without its end point, and row `height` lies outside the area, so rows
// height-1 up to height-h+1 are visible. Empty (top > bottom) for h <= 1.
struct TRowSpan {
  int Top = 0;
  int Bottom = -1;
  bool Empty() const { return Top > Bottom; }
};
TRowSpan VisibleBarRows(int h, int height);

// Graph columns that show a sample: x in [first, last], sample x + position.
// Column `width` (just outside the area) is left out, as are columns past the
// end of the profile, so a paint reads at most `width` samples.
struct TColumnSpan {
  int First = 0;
  int Last = -1;
  bool Empty() const { return First > Last; }
};
TColumnSpan GraphColumns(int count, int width, int position);

// Velocity-scale tick columns: x in 0..width with (position + x) a multiple
// of 50, in increasing order.
std::vector<int> VelocityTickColumns(int position, int width);

// The velocity a tick at column x stands for: the velocity at which that
// sample was taken, velocityStep (+1 ascending, -1 descending) per sample.
// 64-bit: a loaded profile may start at any 32-bit velocity, and the sum
// must not wrap.
int64_t VelocityLabelValue(int position, int x, int profileStartVelocity, int velocityStep = 1);

// Pictures of profiles with more samples than pixel columns: sample `index`
// of `count` falls into column index x columns / count, so every column
// holds at least one sample and the samples of a column are consecutive.
int AggregatedColumn(int64_t index, int64_t count, int columns);

// Ticks of the velocity scale under such a picture. The labels are those of
// the window's scale (ProfileStartVelocity + velocityStep x sample index),
// but the ticks
// stand at round labels (multiples of 1, 2 or 5 x 10^k), the smallest step
// that keeps ticks at least `minSpacing` columns apart, each at the column of
// its sample.
struct TVelocityTick {
  int Column = 0;
  int64_t Label = 0;
};
std::vector<TVelocityTick> AggregatedVelocityTicks(int count, int columns, int profileStartVelocity,
                                                   int minSpacing, int velocityStep = 1);

// Zoom of the window's graph: each column stands for 1, 2, 4, 8 or 16
// consecutive samples (16 fits a full sweep of 4095 on one screen), column c
// for samples c x samplesPerColumn onwards; the scroll position counts
// columns.
inline constexpr int MaxSamplesPerColumn = 16;
// The next finer or coarser step, staying within 1..MaxSamplesPerColumn.
int ZoomedIn(int samplesPerColumn);
int ZoomedOut(int samplesPerColumn);
// Columns a profile of `count` samples fills: the last may hold fewer.
int ZoomColumnCount(int count, int samplesPerColumn);
// The samples column `column` (counted from the profile's start) stands
// for; empty past the end of the profile.
struct TSampleSpan {
  int First = 0;
  int Count = 0;
  bool Empty() const { return Count <= 0; }
};
TSampleSpan ZoomColumnSamples(int count, int64_t column, int samplesPerColumn);

// Load-scale label tops for the labels 7 (i = 0) down to 0 (i = 7):
// round-half-even(i x (height - textHeight) / 7). Each tick sits at
// label top + textHeight / 2.
std::array<int, 8> LoadScaleRows(int height, int textHeight);

}  // namespace torvex
