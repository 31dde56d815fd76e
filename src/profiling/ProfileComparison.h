#pragma once

#include <cstdint>
#include <vector>

#include "profiling/ProfileData.h"

namespace torvex {

// How far a profile may stray from its reference before it fails.
struct TComparisonRule {
  // Largest allowed difference of the peak load at one velocity: in load
  // units, or (Percent) in percent of the reference's highest peak load.
  double Tolerance = 1.0;
  bool Percent = false;
  // Whether a velocity whose vibration class changed fails.
  bool ClassChangeFails = true;
};

// One velocity present in both profiles. Differences are candidate minus
// reference.
struct TSamplePair {
  int32_t Velocity = 0;
  double ReferencePeak = 0, Peak = 0;
  double ReferenceStdDev = 0, StdDev = 0;
  TVibrationClass ReferenceClass = TVibrationClass::Green, Class = TVibrationClass::Green;
  bool PeakOutside = false;  // |Peak - ReferencePeak| above the tolerance
  double PeakDifference() const { return Peak - ReferencePeak; }
  double StdDevDifference() const { return StdDev - ReferenceStdDev; }
  bool ClassChanged() const { return Class != ReferenceClass; }
};

struct TProfileComparison {
  // Every pair, in ascending velocity.
  std::vector<TSamplePair> Pairs;
  // Indices into Pairs of the velocities that fail the rule.
  std::vector<std::size_t> Failing;
  // Velocities only one profile has, ascending. A velocity that appears more
  // often in one profile than in the other counts its extra samples here.
  std::vector<int32_t> OnlyInReference, OnlyInCandidate;
  // The tolerance in load units that was applied.
  double ToleranceLoad = 0;
  // Within tolerance: no failing pair and no reference velocity missing
  // from the candidate (a velocity never measured was never checked).
  bool Passed() const { return Failing.empty() && OnlyInReference.empty(); }
};

// Pairs the samples by velocity (the n-th sample of a velocity in one profile
// with the n-th of the same velocity in the other) and judges every pair.
TProfileComparison CompareProfiles(const TProfile &reference, const TProfile &candidate,
                                   const TComparisonRule &rule);

}  // namespace torvex
