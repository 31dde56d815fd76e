#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace torvex {

// One sample of a load profile: the velocity, the ten load readings taken at
// it (in reading order) and their sample standard deviation.
struct TProfileData {
  int32_t Velocity = 0;
  double Loads[10] = {};  // Loads[0] is "Load1"
  double StdDev = 0.0;
};

// Sample standard deviation of ten readings, accumulated in extended
// precision (long double is the 80-bit format on x86-64).
double SampleStdDev(const double (&readings)[10]);

// A recorded sample: the readings copied in order, StdDev computed from them.
TProfileData MakeRecordedSample(int32_t velocity, const double (&readings)[10]);

// The largest of the ten loads (first one wins on ties; -1 only when all are).
double PeakLoad(const TProfileData &sample);

// A load reading the board did not answer is recorded as -1: it marks a
// reading that is missing, never a load.
constexpr double MissingReading = -1.0;
inline bool IsMissingReading(double reading) { return reading == MissingReading; }
// How many of the sample's ten readings are missing; a sample with any is
// incomplete: its peak and its class say nothing about the motor.
int MissingReadings(const TProfileData &sample);

// The missing readings of a profile, fed one sample at a time: how many, in
// how many samples, and the velocities of the first few such samples.
class TMissingReadings {
 public:
  static constexpr std::size_t KeptVelocities = 5;
  void Add(const TProfileData &sample);
  std::size_t Readings() const { return readings_; }
  std::size_t Samples() const { return samples_; }
  const std::vector<int32_t> &FirstVelocities() const { return first_; }

 private:
  std::size_t readings_ = 0, samples_ = 0;
  std::vector<int32_t> first_;
};

enum class TVibrationClass : uint8_t { Green, Yellow, Red };

TVibrationClass VibrationClass(double stdDev);

// The samples that reach a vibration class, the rule of --fail-on: how many,
// and the velocities of the first few in profile order. An incomplete sample
// has no class and is not counted (see TMissingReadings). Fed one sample at a
// time, so that a file too large to keep is judged as it is read.
class TClassReach {
 public:
  static constexpr std::size_t KeptVelocities = 5;
  explicit TClassReach(TVibrationClass cls) : class_(cls) {}
  void Add(const TProfileData &sample);
  TVibrationClass Class() const { return class_; }
  std::size_t Count() const { return count_; }
  const std::vector<int32_t> &FirstVelocities() const { return first_; }

 private:
  TVibrationClass class_;
  std::size_t count_ = 0;
  std::vector<int32_t> first_;
};

// Colour values: red in the low byte, green in the middle, blue in the high.
constexpr uint32_t ColourGreen = 0x008000;
constexpr uint32_t ColourYellow = 0x00FFFF;
constexpr uint32_t ColourRed = 0x0000FF;
constexpr uint32_t ColourLime = 0x00FF00;

uint32_t VibrationColour(TVibrationClass cls);

// The displayed profile: ordered, owns its samples, only appended to or
// cleared as a whole. Samples are held by value in blocks of 2 MiB, so a
// growing profile never copies what it holds: a long loaded file costs its
// samples and at most one block more, never twice its size while it grows.
// Blocks after the first ask the system for huge pages, which saves most of
// the page faults that filling millions of samples costs; the first (a whole
// run fits it) takes only the pages it touches.
class TProfile {
 public:
  TProfile() = default;
  TProfile(const TProfile &other);
  TProfile &operator=(const TProfile &other);
  TProfile(TProfile &&other) noexcept
      : blocks_(std::move(other.blocks_)), count_(std::exchange(other.count_, 0)) {}
  TProfile &operator=(TProfile &&other) noexcept {
    if (this != &other) {
      blocks_ = std::move(other.blocks_);
      other.blocks_.clear();
      count_ = std::exchange(other.count_, 0);
    }
    return *this;
  }
  ~TProfile() = default;

  // Strong guarantee: without memory for the sample, nothing changes.
  void Append(const TProfileData &sample) {
    if (count_ == blocks_.size() * BlockSamples) AddBlock();
    ::new (static_cast<void *>(&blocks_.back()[count_ % BlockSamples])) TProfileData(sample);
    ++count_;
  }
  int Count() const { return static_cast<int>(count_); }
  const TProfileData &At(int index) const {
    const auto i = static_cast<std::size_t>(index);
    return blocks_[i / BlockSamples][i % BlockSamples];
  }
  // Destroys every sample and gives their memory back.
  void Clear() noexcept {
    blocks_.clear();
    count_ = 0;
  }
  // Room for the block list of n samples; the blocks come as they fill.
  void Reserve(std::size_t n) { blocks_.reserve((n + BlockSamples - 1) / BlockSamples); }

 private:
  static constexpr std::size_t BlockBytes = std::size_t{2} << 20;
  static constexpr std::size_t BlockSamples = BlockBytes / sizeof(TProfileData);

  struct TUnmapBlock {
    void operator()(TProfileData *block) const noexcept;
  };
  using TBlock = std::unique_ptr<TProfileData[], TUnmapBlock>;
  void AddBlock();

  std::vector<TBlock> blocks_;
  std::size_t count_ = 0;
};

// The samples of a whole profile that reach cls.
TClassReach ClassReach(const TProfile &profile, TVibrationClass cls);

// The direction of a profile's velocities, from its first two samples: -1
// when the second is lower, else +1 (also with fewer than two samples).
inline int VelocityStepOf(const TProfile &profile) {
  return profile.Count() >= 2 && profile.At(1).Velocity < profile.At(0).Velocity ? -1 : 1;
}

}  // namespace torvex
