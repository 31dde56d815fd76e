#pragma once

// The profile text format: one line per sample, twelve comma-separated
// fields (velocity, ten loads, standard deviation), lines ending in CR LF.
// Pure standard C++ so the line parser can be fuzzed without Qt.

#include <cstddef>
#include <string>
#include <string_view>

#include "profiling/ProfileData.h"

namespace torvex {

// StdDev as 23 characters: sign blank or "-", d.dddddddddddddd, "E", exponent
// sign, four exponent digits; rounded half up to 15 significant digits from
// the exact value of the double. Returns "" for infinity and NaN.
std::string FormatStdDev(double value);

// Appends one line, "\r\n" included. Returns false and appends nothing when
// the sample cannot be written so that it reads back: a load whose integer
// part does not fit a signed 64-bit integer, or a StdDev that is not finite
// or whose 15-digit form lies beyond the largest double.
bool AppendProfileLine(std::string &out, const TProfileData &s);

// Parses one line given without its line end. Returns false if any field
// breaks its rule or there are fewer than twelve fields; fields after the
// twelfth are ignored. On false, `out` may hold a partly filled sample.
bool ParseProfileLine(std::string_view line, TProfileData &out);

// Finds the next line of `text` starting at `pos`: a line ends at LF, and a
// CR right before the LF belongs to the line end. Without an LF the rest is
// a line only when `atEnd` (the last line needs no line end). On true,
// `line` is the line without its end and `pos` is moved past it; on false
// nothing changes.
bool NextProfileLine(std::string_view text, std::size_t &pos, bool atEnd, std::string_view &line);

// The longest line the reader takes as it stands, line end not counted: 16
// times an exported line (at most 256 characters). A longer line is read
// through TProfileLineCompactor; one that stays longer than this even then
// is refused.
inline constexpr std::size_t MaxProfileLineLength = 4096;

// Reduces a line, fed in pieces of any size, to a short line that
// ParseProfileLine takes or refuses exactly as the whole line, with the same
// values: what follows the twelfth field is dropped, a run of blanks becomes
// one blank and a run of leading zeros one zero (the rules accept any number
// of either). So a line of any length is read in bounded memory.
// Feed() returns false as soon as the line is known to fail: a character no
// field may hold in fields 1 to 12, or a short form longer than
// MaxProfileLineLength.
class TProfileLineCompactor {
 public:
  void Reset();
  bool Feed(std::string_view bytes);
  // The short form of what was fed, while Feed() has not returned false.
  std::string_view Line() const { return std::string_view(line_, length_); }

 private:
  char line_[MaxProfileLineLength];
  std::size_t length_ = 0;
  int commas_ = 0;
  bool inBlanks_ = false;
  bool inLeadingZeros_ = false;
};

}  // namespace torvex
