#pragma once

#include <cstdint>
#include <memory>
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

enum class TVibrationClass : uint8_t { Green, Yellow, Red };

TVibrationClass VibrationClass(double stdDev);

// Colour values: red in the low byte, green in the middle, blue in the high.
constexpr uint32_t ColourGreen = 0x008000;
constexpr uint32_t ColourYellow = 0x00FFFF;
constexpr uint32_t ColourRed = 0x0000FF;
constexpr uint32_t ColourLime = 0x00FF00;

uint32_t VibrationColour(TVibrationClass cls);

// The displayed profile: ordered, owns its samples, only appended to or
// cleared as a whole. Samples are held by value in one contiguous block.
class TProfile {
 public:
  void Append(const TProfileData &sample) { samples_.push_back(sample); }
  int Count() const { return static_cast<int>(samples_.size()); }
  const TProfileData &At(int index) const { return samples_[static_cast<size_t>(index)]; }
  void Clear() { samples_.clear(); }
  void Reserve(size_t n) { samples_.reserve(n); }
  // Gives spare room back; without memory for the copy it keeps the room.
  void ShrinkToFit() noexcept {
    try {
      samples_.shrink_to_fit();
    } catch (...) {
    }
  }

 private:
  std::vector<TProfileData> samples_;
};

}  // namespace torvex
