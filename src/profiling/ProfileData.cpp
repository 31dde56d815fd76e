#include "profiling/ProfileData.h"

#include <cmath>

namespace torvex {

double SampleStdDev(const double (&readings)[10]) {
  constexpr int N = 10;
  long double sum = 0.0L;
  long double sumSq = 0.0L;
  for (double x : readings) {
    const long double v = x;
    sum += v;
    sumSq += v * v;
  }
  const long double totalVariance = sumSq - sum * sum / N;
  const long double variance = totalVariance / (N - 1);
  // The formula can dip a hair below zero for fractional data; the square
  // root of that would be NaN, which no export or colour could handle.
  if (!(variance > 0.0L)) return 0.0;
  return static_cast<double>(std::sqrt(variance));
}

TProfileData MakeRecordedSample(int32_t velocity, const double (&readings)[10]) {
  TProfileData s;
  s.Velocity = velocity;
  for (int i = 0; i < 10; ++i) s.Loads[i] = readings[i];
  s.StdDev = SampleStdDev(readings);
  return s;
}

double PeakLoad(const TProfileData &sample) {
  double peak = sample.Loads[0];
  for (int i = 1; i < 10; ++i)
    if (sample.Loads[i] > peak) peak = sample.Loads[i];
  return peak;
}

TVibrationClass VibrationClass(double stdDev) {
  // Thresholds are the extended values nearest to 0.35 and 0.55; the stored
  // double is widened before the strict comparisons.
  const long double value = stdDev;
  if (value < 0.35L) return TVibrationClass::Green;
  if (value < 0.55L) return TVibrationClass::Yellow;
  return TVibrationClass::Red;
}

uint32_t VibrationColour(TVibrationClass cls) {
  switch (cls) {
    case TVibrationClass::Green: return ColourGreen;
    case TVibrationClass::Yellow: return ColourYellow;
    case TVibrationClass::Red: return ColourRed;
  }
  return ColourRed;
}

}  // namespace torvex
