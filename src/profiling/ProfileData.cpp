#include "profiling/ProfileData.h"

#include <sys/mman.h>

#include <cmath>
#include <cstdint>
#include <new>
#include <utility>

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

int MissingReadings(const TProfileData &sample) {
  int missing = 0;
  for (const double load : sample.Loads) missing += IsMissingReading(load) ? 1 : 0;
  return missing;
}

void TMissingReadings::Add(const TProfileData &sample) {
  const int missing = MissingReadings(sample);
  if (missing == 0) return;
  readings_ += std::size_t(missing);
  ++samples_;
  if (first_.size() < KeptVelocities) first_.push_back(sample.Velocity);
}

void TClassReach::Add(const TProfileData &sample) {
  if (MissingReadings(sample) > 0 || VibrationClass(sample.StdDev) < class_) return;
  ++count_;
  if (first_.size() < KeptVelocities) first_.push_back(sample.Velocity);
}

TClassReach ClassReach(const TProfile &profile, TVibrationClass cls) {
  TClassReach reach(cls);
  for (int i = 0; i < profile.Count(); ++i) reach.Add(profile.At(i));
  return reach;
}

namespace {

// A block aligned to its size, so that the system can back it with one huge
// page; mapped directly so that it goes back to the system when freed.
void *MapBlock(std::size_t bytes, bool hugePages) {
  // Twice the size, then the unaligned ends are given back.
  void *const area =
      ::mmap(nullptr, 2 * bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (area == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(area);
  const std::uintptr_t aligned = (start + bytes - 1) & ~std::uintptr_t{bytes - 1};
  if (aligned > start) ::munmap(area, aligned - start);
  ::munmap(reinterpret_cast<void *>(aligned + bytes), start + bytes - aligned);
  void *const block = reinterpret_cast<void *>(aligned);
#ifdef MADV_HUGEPAGE
  if (hugePages) ::madvise(block, bytes, MADV_HUGEPAGE);  // a hint: refused is fine
#else
  (void)hugePages;
#endif
  return block;
}

}  // namespace

void TProfile::TUnmapBlock::operator()(TProfileData *block) const noexcept {
  ::munmap(block, BlockBytes);
}

void TProfile::AddBlock() {
  TBlock block(static_cast<TProfileData *>(MapBlock(BlockBytes, !blocks_.empty())));
  blocks_.push_back(std::move(block));  // if this throws, the block is unmapped again
}

TProfile::TProfile(const TProfile &other) {
  blocks_.reserve(other.blocks_.size());
  for (std::size_t i = 0; i < other.count_; ++i) Append(other.At(static_cast<int>(i)));
}

TProfile &TProfile::operator=(const TProfile &other) {
  if (this != &other) {
    TProfile copy(other);
    *this = std::move(copy);
  }
  return *this;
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
