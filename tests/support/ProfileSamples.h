#pragma once

// Profiles built in a test, and samples compared exactly.

#include <algorithm>
#include <cstring>
#include <iterator>

#include "profiling/ProfileData.h"

namespace torvex {

// Velocities first .. first + count - 1, every reading at peak.
inline TProfile FlatSamples(int first, int count, double peak) {
  TProfile profile;
  double readings[10];
  std::fill(std::begin(readings), std::end(readings), peak);
  for (int v = first; v < first + count; ++v) profile.Append(MakeRecordedSample(v, readings));
  return profile;
}

// The same velocities, readings and standard deviations, bit for bit.
inline bool SameSamples(const TProfile &a, const TProfile &b) {
  if (a.Count() != b.Count()) return false;
  for (int i = 0; i < a.Count(); ++i) {
    const TProfileData &x = a.At(i), &y = b.At(i);
    if (x.Velocity != y.Velocity || x.StdDev != y.StdDev ||
        std::memcmp(x.Loads, y.Loads, sizeof x.Loads) != 0)
      return false;
  }
  return true;
}

}  // namespace torvex
