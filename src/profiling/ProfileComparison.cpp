/*
 * Judges a candidate profile against a reference by walking both in ascending velocity, much like
 * the merge step of a merge sort. The order comes from sorted index lists, so the profiles stay
 * untouched and the direction of a sweep does not matter. Each round consumes the samples of one
 * velocity from both sides and files it as one-sided, repeated or paired. Failing and Incomplete
 * store positions in Pairs, which MissingReadingVelocities later follows, so Pairs must keep its
 * order.
 */
#include "profiling/ProfileComparison.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace torvex {

namespace {

// Sample indices ordered by velocity, file order kept among equal velocities.
std::vector<int> ByVelocity(const TProfile &profile) {
  std::vector<int> order(static_cast<std::size_t>(profile.Count()));
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return profile.At(a).Velocity < profile.At(b).Velocity; });
  return order;
}

// Incomplete samples are skipped because their peak says nothing about the load. With no complete
// sample the result is 0, which makes a percentage tolerance 0 as well.
double HighestPeak(const TProfile &profile) {
  double highest = 0;
  for (int i = 0; i < profile.Count(); ++i)
    if (MissingReadings(profile.At(i)) == 0) highest = std::max(highest, PeakLoad(profile.At(i)));
  return highest;
}

}  // namespace

TProfileComparison CompareProfiles(const TProfile &reference, const TProfile &candidate,
                                   const TComparisonRule &rule) {
  TProfileComparison result;
  // With 10 percent and a highest reference peak of 7, the tolerance is 0.7 load units at every
  // velocity.
  result.ToleranceLoad =
      rule.Percent ? rule.Tolerance / 100.0 * HighestPeak(reference) : rule.Tolerance;
  // Tolerances and loads are decimals that doubles hold only nearly (10 % of
  // 7 against 7 - 6.3): a difference equal to the tolerance as written must
  // pass, so the bound gets a margin far below any load a board reports.
  const double bound = result.ToleranceLoad + 1e-9 * std::max(1.0, result.ToleranceLoad);

  const std::vector<int> a = ByVelocity(reference), b = ByVelocity(candidate);
  result.Pairs.reserve(std::min(a.size(), b.size()));
  std::size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    // The next velocity and how many samples each profile holds of it.
    int32_t v = 0;
    if (i < a.size()) v = reference.At(a[i]).Velocity;
    // An exhausted reference leaves v at its placeholder 0, so the candidate's velocity is then
    // taken without comparing. Reference 10, 12 against candidate 11 gives the rounds 10, 11, 12.
    if (j < b.size() && (i == a.size() || candidate.At(b[j]).Velocity < v))
      v = candidate.At(b[j]).Velocity;
    const std::size_t ri = i, cj = j;
    while (i < a.size() && reference.At(a[i]).Velocity == v) ++i;
    while (j < b.size() && candidate.At(b[j]).Velocity == v) ++j;
    const std::size_t inReference = i - ri, inCandidate = j - cj;
    if (inReference > 1) result.RepeatedInReference.push_back(v);
    if (inCandidate > 1) result.RepeatedInCandidate.push_back(v);
    if (inCandidate == 0) result.OnlyInReference.push_back(v);
    if (inReference == 0) result.OnlyInCandidate.push_back(v);
    if (inReference == 0 || inCandidate == 0) {
      const bool onlyReference = inCandidate == 0;
      const TProfile &profile = onlyReference ? reference : candidate;
      const std::vector<int> &order = onlyReference ? a : b;
      const auto lacksReadings = [&](int index) { return MissingReadings(profile.At(index)) > 0; };
      // The range covers every copy of v on the side that has it, so one incomplete copy is enough
      // to list the velocity, once.
      const auto first = order.begin() + std::ptrdiff_t(onlyReference ? ri : cj);
      const auto last = order.begin() + std::ptrdiff_t(onlyReference ? i : j);
      if (std::any_of(first, last, lacksReadings))
        (onlyReference ? result.IncompleteOnlyInReference : result.IncompleteOnlyInCandidate)
            .push_back(v);
      continue;
    }
    ++result.CommonVelocities;
    // The velocity already counts as common, so a profile with nothing but repeats still gets a
    // verdict, a failing one.
    if (inReference > 1 || inCandidate > 1) continue;
    const TProfileData &r = reference.At(a[ri]), &c = candidate.At(b[cj]);
    TSamplePair pair;
    pair.Velocity = v;
    pair.ReferencePeak = PeakLoad(r);
    pair.Peak = PeakLoad(c);
    pair.ReferenceStdDev = r.StdDev;
    pair.StdDev = c.StdDev;
    pair.ReferenceClass = VibrationClass(r.StdDev);
    pair.Class = VibrationClass(c.StdDev);
    pair.ReferenceMissingReadings = MissingReadings(r);
    pair.MissingReadings = MissingReadings(c);
    if (pair.Incomplete()) {
      // The size before the push_back below is the index this pair will get.
      result.Incomplete.push_back(result.Pairs.size());
    } else {
      // NaN loads (possible only in a hand-made file) never pass.
      pair.PeakOutside = !(std::fabs(pair.PeakDifference()) <= bound);
      if (pair.PeakOutside || (rule.ClassChangeFails && pair.ClassChanged()))
        result.Failing.push_back(result.Pairs.size());
    }
    result.Pairs.push_back(pair);
  }
  return result;
}

std::vector<int32_t> TProfileComparison::MissingReadingVelocities(bool reference) const {
  std::vector<int32_t> velocities =
      reference ? IncompleteOnlyInReference : IncompleteOnlyInCandidate;
  for (const std::size_t i : Incomplete) {
    const TSamplePair &pair = Pairs[i];
    if ((reference ? pair.ReferenceMissingReadings : pair.MissingReadings) > 0)
      velocities.push_back(pair.Velocity);
  }
  // Two ascending lists were joined, so they need sorting again; no velocity is in both, since a
  // paired one is never one-sided.
  std::sort(velocities.begin(), velocities.end());
  return velocities;
}

}  // namespace torvex
