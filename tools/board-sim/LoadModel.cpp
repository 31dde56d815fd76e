/*
 * Computes load readings without stored state: LoadReading() rebuilds the whole ten-value sample
 * from seed, motor and velocity, then picks one value. LoadBandAt() decides the sample's shape, so
 * equal arguments give equal readings in whatever order they are asked for.
 */
#include "LoadModel.h"

#include <array>
#include <cstdlib>
#include <utility>

namespace torvex::boardsim {

namespace {

constexpr int ReadingsPerSample = 10;

// splitmix64: small, well mixed and identical on every platform.
uint64_t NextRandom(uint64_t &state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

int Below(uint64_t &state, int n) {
  return static_cast<int>(NextRandom(state) % static_cast<uint64_t>(n));
}

void Shuffle(std::array<uint8_t, ReadingsPerSample> &values, uint64_t &state) {
  for (int i = ReadingsPerSample - 1; i > 0; --i) std::swap(values[i], values[Below(state, i + 1)]);
}

// The ten readings of one velocity, laid out in query order.
std::array<uint8_t, ReadingsPerSample> SampleReadings(uint32_t seed, int motor, int velocity) {
  const int phase = std::abs(velocity) % 64;
  // The 32-bit cast keeps a negative velocity from sign-extending over the seed in the upper half.
  // The sign still counts: 45 and -45 share a band but start from different states.
  uint64_t state = (static_cast<uint64_t>(seed) << 32) ^
                   (static_cast<uint64_t>(motor & 0xFF) << 24) ^ static_cast<uint32_t>(velocity);
  NextRandom(state);
  std::array<uint8_t, ReadingsPerSample> values{};
  switch (LoadBandAt(velocity)) {
    case TLoadBand::Quiet: values.fill(phase < 32 ? 2 : 3); break;
    case TLoadBand::Mild: {
      const uint8_t low = phase < 40 ? 2 : 3;
      const int high = 2 + Below(state, 7);  // 2..8 keeps the std. dev. inside yellow
      for (int i = 0; i < ReadingsPerSample; ++i) values[i] = i < high ? low + 1 : low;
      Shuffle(values, state);
      break;
    }
    case TLoadBand::Resonance: {
      const uint8_t low = 3 + Below(state, 2);
      values[0] = low;
      // Fixing both ends before the random fill guarantees the full spread: low = 3 gives 3 and 6,
      // and the other eight fall in 3..6.
      values[1] = low + 3;  // a spread of three keeps the std. dev. well inside red
      for (int i = 2; i < ReadingsPerSample; ++i) values[i] = low + Below(state, 4);
      Shuffle(values, state);
      break;
    }
  }
  return values;
}

}  // namespace

TLoadBand LoadBandAt(int velocity) {
  const int phase = std::abs(velocity) % 64;
  if (phase < 32 || phase >= 56) return TLoadBand::Quiet;
  if (phase >= 40 && phase < 48) return TLoadBand::Resonance;
  return TLoadBand::Mild;
}

uint8_t LoadReading(uint32_t seed, int motor, int velocity, int reading) {
  // The second modulo brings negative numbers into 0..9: -1 becomes 9, while 23 becomes 3.
  const int index = ((reading % ReadingsPerSample) + ReadingsPerSample) % ReadingsPerSample;
  return SampleReadings(seed, motor, velocity)[index];
}

}  // namespace torvex::boardsim
