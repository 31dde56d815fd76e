#include "display/DisplayGeometry.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace torvex {

namespace {

// Rounds to the nearest integer, ties to even (default rounding mode), and
// saturates to the int range instead of converting out of range.
int RoundHalfEvenSaturated(long double value) {
  if (std::isnan(value)) return 0;
  const long double r = std::nearbyint(value);
  if (r >= static_cast<long double>(INT_MAX)) return INT_MAX;
  if (r <= static_cast<long double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(r);
}

}  // namespace

int BarHeight(double peak, int height) {
  const long double unit = static_cast<long double>(height) / 7.0L;
  return RoundHalfEvenSaturated(static_cast<long double>(peak) * unit);
}

TRowSpan VisibleBarRows(int h, int height) {
  if (h <= 1 || height <= 0) return {};
  const int64_t top = static_cast<int64_t>(height) - h + 1;
  return {static_cast<int>(std::max<int64_t>(0, top)), height - 1};
}

TColumnSpan GraphColumns(int count, int width, int position) {
  if (count <= 0 || width <= 0) return {};
  const int64_t first = std::max<int64_t>(0, -static_cast<int64_t>(position));
  const int64_t last =
      std::min<int64_t>({static_cast<int64_t>(count) - 1, static_cast<int64_t>(width) - 1,
                         static_cast<int64_t>(count) - 1 - position});
  if (first > last) return {};
  return {static_cast<int>(first), static_cast<int>(last)};
}

std::vector<int> VelocityTickColumns(int position, int width) {
  std::vector<int> columns;
  if (width < 0) return columns;
  // First x with (position + x) % 50 == 0; the double modulo keeps it right
  // for negative positions too.
  const int64_t first = ((-static_cast<int64_t>(position)) % 50 + 50) % 50;
  for (int64_t x = first; x <= width; x += 50) columns.push_back(static_cast<int>(x));
  return columns;
}

int64_t VelocityLabelValue(int position, int x, int profileStartVelocity, int velocityStep) {
  const int64_t index = static_cast<int64_t>(position) + x;
  return profileStartVelocity + (velocityStep < 0 ? -index : index);
}

int AggregatedColumn(int64_t index, int64_t count, int columns) {
  // index < 2^31 and columns <= 2^31: the product fits 64 bits.
  return static_cast<int>(index * columns / count);
}

std::vector<TVelocityTick> AggregatedVelocityTicks(int count, int columns, int profileStartVelocity,
                                                   int minSpacing, int velocityStep) {
  std::vector<TVelocityTick> ticks;
  if (count <= 0 || columns <= 0) return ticks;
  // Samples a tick spacing of minSpacing columns spans, rounded up to 1, 2
  // or 5 times a power of ten.
  const int64_t needed = std::max<int64_t>(
      1, (int64_t{std::clamp(minSpacing, 1, 1 << 20)} * count + columns - 1) / columns);
  int64_t step = 1;
  for (int64_t decade = 1;; decade *= 10) {
    if (decade >= needed) {
      step = decade;
      break;
    }
    if (2 * decade >= needed) {
      step = 2 * decade;
      break;
    }
    if (5 * decade >= needed) {
      step = 5 * decade;
      break;
    }
  }
  const int64_t first = profileStartVelocity;
  if (velocityStep < 0) {
    // Descending: from the largest multiple of step at or below first down.
    const int64_t last = first - (count - 1);
    int64_t label = first - (first % step + step) % step;
    for (; label >= last; label -= step)
      ticks.push_back({AggregatedColumn(first - label, count, columns), label});
    return ticks;
  }
  const int64_t last = first + count - 1;
  // The smallest multiple of step at or above first, for negative labels too.
  int64_t label = first % step == 0 ? first : first - (first % step + step) % step + step;
  for (; label <= last; label += step)
    ticks.push_back({AggregatedColumn(label - first, count, columns), label});
  return ticks;
}

int ZoomedIn(int samplesPerColumn) {
  return std::clamp(samplesPerColumn / 2, 1, MaxSamplesPerColumn);
}

int ZoomedOut(int samplesPerColumn) {
  return std::clamp(samplesPerColumn * 2, 1, MaxSamplesPerColumn);
}

int ZoomColumnCount(int count, int samplesPerColumn) {
  if (count <= 0 || samplesPerColumn < 1) return 0;
  return static_cast<int>((int64_t{count} + samplesPerColumn - 1) / samplesPerColumn);
}

TSampleSpan ZoomColumnSamples(int count, int64_t column, int samplesPerColumn) {
  if (column < 0 || samplesPerColumn < 1) return {};
  const int64_t first = column * samplesPerColumn;
  if (first >= count) return {};
  return {static_cast<int>(first),
          static_cast<int>(std::min<int64_t>(samplesPerColumn, count - first))};
}

std::array<int, 8> LoadScaleRows(int height, int textHeight) {
  // The step is formed in extended precision but kept as a double, and each
  // row is rounded from the product in extended precision again.
  const double step = static_cast<double>(static_cast<long double>(height - textHeight) / 7.0L);
  std::array<int, 8> rows{};
  for (int i = 0; i < 8; ++i)
    rows[static_cast<size_t>(i)] = RoundHalfEvenSaturated(static_cast<long double>(i) * step);
  return rows;
}

}  // namespace torvex
