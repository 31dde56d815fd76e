#pragma once

#include "profiling/ProfileData.h"

namespace torvex {

// How a graph column that stands for several consecutive samples shows them:
// the highest peak in the colour of the worst class, so that no peak and no
// vibration is lost to the squeeze. Shared by the command line's pictures
// and the window's zoomed graph, so both draw a column alike.
struct TColumnSummary {
  double Peak = 0;
  TVibrationClass Worst = TVibrationClass::Green;
  int Samples = 0;

  void Add(const TProfileData &sample) {
    const double peak = PeakLoad(sample);
    const TVibrationClass cls = VibrationClass(sample.StdDev);
    if (Samples++ == 0) {
      Peak = peak;
      Worst = cls;
      return;
    }
    if (peak > Peak) Peak = peak;
    if (cls > Worst) Worst = cls;
  }
};

// Samples first .. first + count - 1 of the profile (count >= 1, all held).
inline TColumnSummary SummariseSamples(const TProfile &profile, int first, int count) {
  TColumnSummary summary;
  for (int i = first; i < first + count; ++i) summary.Add(profile.At(i));
  return summary;
}

}  // namespace torvex
