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

double HighestPeak(const TProfile &profile) {
  double highest = 0;
  for (int i = 0; i < profile.Count(); ++i) highest = std::max(highest, PeakLoad(profile.At(i)));
  return highest;
}

}  // namespace

TProfileComparison CompareProfiles(const TProfile &reference, const TProfile &candidate,
                                   const TComparisonRule &rule) {
  TProfileComparison result;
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
    const TProfileData *r = i < a.size() ? &reference.At(a[i]) : nullptr;
    const TProfileData *c = j < b.size() ? &candidate.At(b[j]) : nullptr;
    if (r && (!c || r->Velocity < c->Velocity)) {
      result.OnlyInReference.push_back(r->Velocity);
      ++i;
      continue;
    }
    if (c && (!r || c->Velocity < r->Velocity)) {
      result.OnlyInCandidate.push_back(c->Velocity);
      ++j;
      continue;
    }
    TSamplePair pair;
    pair.Velocity = r->Velocity;
    pair.ReferencePeak = PeakLoad(*r);
    pair.Peak = PeakLoad(*c);
    pair.ReferenceStdDev = r->StdDev;
    pair.StdDev = c->StdDev;
    pair.ReferenceClass = VibrationClass(r->StdDev);
    pair.Class = VibrationClass(c->StdDev);
    // NaN loads (possible only in a hand-made file) never pass.
    pair.PeakOutside = !(std::fabs(pair.PeakDifference()) <= bound);
    if (pair.PeakOutside || (rule.ClassChangeFails && pair.ClassChanged()))
      result.Failing.push_back(result.Pairs.size());
    result.Pairs.push_back(pair);
    ++i;
    ++j;
  }
  return result;
}

}  // namespace torvex
