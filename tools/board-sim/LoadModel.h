#pragma once

#include <cstdint>

namespace torvex::boardsim {

// How a motor's load readings behave at a velocity.
//   Quiet:     all ten readings equal (sample std. dev. 0: green).
//   Mild:      two values one apart, 2 to 8 of the ten on the higher one
//              (std. dev. 0.42 to 0.53: yellow).
//   Resonance: readings spread over four neighbouring values within 3..7,
//              both ends always present (std. dev. at least 0.85: red).
enum class TLoadBand { Quiet, Mild, Resonance };

// Bands repeat every 64 units of |velocity| (v mod 64 below, v = |velocity|):
//    0..31  Quiet, reading 2
//   32..39  Mild, readings 2 and 3
//   40..47  Resonance, readings 3..6 or 4..7
//   48..55  Mild, readings 3 and 4
//   56..63  Quiet, reading 3
// So a sweep over 30..50 shows green, yellow, red and yellow again.
TLoadBand LoadBandAt(int velocity);

constexpr uint32_t DefaultLoadSeed = 0x7D910u;

// The load reading the board gives for `motor` standing at `velocity` on the
// `reading`-th load query since that motor's velocity last changed (0-based;
// the pattern repeats every ten queries). Pure function of its arguments, so
// tests can predict every reading of a run.
uint8_t LoadReading(uint32_t seed, int motor, int velocity, int reading);

}  // namespace torvex::boardsim
