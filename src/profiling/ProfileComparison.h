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
  // Readings the board did not answer in either sample: such a pair is
  // incomplete, its peak and class are not judged and it fails.
  int ReferenceMissingReadings = 0, MissingReadings = 0;
  bool Incomplete() const { return ReferenceMissingReadings > 0 || MissingReadings > 0; }
  double PeakDifference() const { return Peak - ReferencePeak; }
  double StdDevDifference() const { return StdDev - ReferenceStdDev; }
  bool ClassChanged() const { return Class != ReferenceClass; }
};

struct TProfileComparison {
  // Every pair, in ascending velocity.
  std::vector<TSamplePair> Pairs;
  // Indices into Pairs of the complete pairs that fail the rule.
  std::vector<std::size_t> Failing;
  // Indices into Pairs of the incomplete pairs (missing readings).
  std::vector<std::size_t> Incomplete;
  // Velocities only one profile has, ascending, each once.
  std::vector<int32_t> OnlyInReference, OnlyInCandidate;
  // Of those, the velocities whose sample lacks readings the board did not
  // answer: nothing was measured there either, and they fail.
  std::vector<int32_t> IncompleteOnlyInReference, IncompleteOnlyInCandidate;
  // Velocities that one profile holds more than once, ascending: which copy
  // to pair would be a guess, so they are not paired and fail.
  std::vector<int32_t> RepeatedInReference, RepeatedInCandidate;
  // Velocities both profiles hold, paired or not.
  std::size_t CommonVelocities = 0;
  // The tolerance in load units that was applied.
  double ToleranceLoad = 0;
  // No velocity in common (or a profile without samples): nothing was
  // judged, which is no verdict at all.
  bool NothingToCompare() const { return CommonVelocities == 0; }
  // Within tolerance: something was compared, no failing or incomplete
  // pair, no reading missing from a sample only one profile has, no
  // repeated velocity and no reference velocity missing from the candidate
  // (a velocity never measured was never checked).
  bool Passed() const {
    return !NothingToCompare() && Failing.empty() && Incomplete.empty() &&
           IncompleteOnlyInReference.empty() && IncompleteOnlyInCandidate.empty() &&
           OnlyInReference.empty() && RepeatedInReference.empty() && RepeatedInCandidate.empty();
  }
  // The velocities with readings missing on one side, ascending: the
  // incomplete pairs and the samples only that side has.
  std::vector<int32_t> MissingReadingVelocities(bool reference) const;
};

// Pairs the samples by velocity, a velocity held once by each profile, and
// judges every pair.
TProfileComparison CompareProfiles(const TProfile &reference, const TProfile &candidate,
                                   const TComparisonRule &rule);

}  // namespace torvex
