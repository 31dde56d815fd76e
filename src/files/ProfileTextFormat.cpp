#include "files/ProfileTextFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace torvex {

namespace {

constexpr std::size_t StdDevLength = 23;
constexpr int SignificantDigits = 15;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Digits and decimal exponent of to_chars' scientific output
// ("d.ddd...e+XX"): copies the first `count` digits.
int SplitScientific(const char *text, const char *end, char *digits, int count) {
  const char *p = text;
  for (int i = 0; i < count; ++p) {
    if (*p != '.') digits[i++] = *p;
  }
  while (*p != 'e') ++p;
  int exponent = 0;
  std::from_chars(p[1] == '+' ? p + 2 : p + 1, end, exponent);
  return exponent;
}

// Enough digits after the point for to_chars to print `mag` exactly: a
// double M * 2^-k has at most k fraction digits and at most 17 before the
// point (a normal one above 2^53 is an integer of at most 309 digits, and no
// double has more than 767 significant digits).
int ExactPrecision(double mag) {
  int binaryExponent = 0;
  std::frexp(mag, &binaryExponent);
  const int fractionBits = 53 - binaryExponent;
  return fractionBits > 0 ? std::min(fractionBits + 17, 770) : 310;
}

// The 15 significant digits of mag (> 0, finite), rounded half up from the
// exact value; returns the decimal exponent of the first digit.
int RoundHalfUp15(double mag, char (&digits)[SignificantDigits]) {
  char buf[800];
  // 17 digits, correctly rounded: off from the exact value by at most half a
  // unit of the 17th digit, so digits 16 and 17 tell whether the rest reaches
  // half a unit of the 15th, except when they read "50" (just below, at or
  // above the half): then look at the exact expansion.
  char first17[17];
  const char *end =
      std::to_chars(buf, buf + sizeof buf, mag, std::chars_format::scientific, 16).ptr;
  int exponent = SplitScientific(buf, end, first17, 17);
  char decidingDigit = first17[15];
  if (first17[15] == '5' && first17[16] == '0') {
    end = std::to_chars(buf, buf + sizeof buf, mag, std::chars_format::scientific,
                        ExactPrecision(mag))
              .ptr;
    exponent = SplitScientific(buf, end, first17, 17);
    decidingDigit = first17[15];
  }
  std::memcpy(digits, first17, SignificantDigits);
  if (decidingDigit >= '5') {
    int i = SignificantDigits - 1;
    while (i >= 0 && digits[i] == '9') digits[i--] = '0';
    if (i >= 0) {
      ++digits[i];
    } else {  // 9.99999999999999|5 and up carry into a new first digit
      digits[0] = '1';
      ++exponent;
    }
  }
  return exponent;
}

// Writes the 23-character form at p; false (nothing useful written) for
// infinity and NaN. `exponentOut` receives the decimal exponent.
bool WriteStdDev(char *p, double value, int &exponentOut) {
  if (!std::isfinite(value)) return false;
  p[0] = value < 0 ? '-' : ' ';  // -0.0 counts as "0 or more"
  const double mag = std::fabs(value);
  char digits[SignificantDigits];
  int exponent = 0;
  if (mag == 0) {
    std::memset(digits, '0', sizeof digits);
  } else {
    exponent = RoundHalfUp15(mag, digits);
  }
  p[1] = digits[0];
  p[2] = '.';
  std::memcpy(p + 3, digits + 1, SignificantDigits - 1);
  p[17] = 'E';
  p[18] = exponent < 0 ? '-' : '+';
  int e = std::abs(exponent);  // at most 324
  for (int i = 22; i >= 19; --i, e /= 10) p[i] = static_cast<char>('0' + e % 10);
  exponentOut = exponent;
  return true;
}

// Field 1: blanks, optional sign, digits, nothing after; 32-bit range.
bool ParseVelocity(std::string_view f, int32_t &value) {
  std::size_t i = 0;
  while (i < f.size() && f[i] == ' ') ++i;
  bool negative = false;
  if (i < f.size() && (f[i] == '+' || f[i] == '-')) negative = f[i++] == '-';
  if (i == f.size()) return false;
  int64_t mag = 0;
  for (; i < f.size(); ++i) {
    if (!IsDigit(f[i])) return false;
    mag = mag * 10 + (f[i] - '0');
    if (mag > int64_t{1} << 31) return false;  // stays far from int64 overflow
  }
  if (!negative && mag > std::numeric_limits<int32_t>::max()) return false;
  value = static_cast<int32_t>(negative ? -mag : mag);
  return true;
}

// Fields 2 to 12: blanks, optional sign, digits with an optional "." and
// fraction (at least one digit in all), optional exponent with digits,
// blanks. Stored as the nearest double; too large is an error, too small
// gives zero.
bool ParseNumber(std::string_view f, double &value) {
  const std::size_t n = f.size();
  std::size_t i = 0;
  while (i < n && f[i] == ' ') ++i;
  const std::size_t signPos = i;
  bool negative = false;
  if (i < n && (f[i] == '+' || f[i] == '-')) negative = f[i++] == '-';
  const std::size_t magStart = i;

  // Counts are 64-bit: lines have no length limit.
  int64_t intDigits = 0;
  int64_t significantIntDigits = 0;
  uint64_t integer = 0;  // exact while significantIntDigits <= 19
  for (; i < n && IsDigit(f[i]); ++i) {
    ++intDigits;
    if (significantIntDigits > 0 || f[i] != '0') ++significantIntDigits;
    integer = integer * 10 + static_cast<uint64_t>(f[i] - '0');
  }
  int64_t fracDigits = 0;
  int64_t leadingFracZeros = 0;
  bool fracNonZero = false;
  if (i < n && f[i] == '.') {
    for (++i; i < n && IsDigit(f[i]); ++i) {
      ++fracDigits;
      if (!fracNonZero && f[i] == '0')
        ++leadingFracZeros;
      else
        fracNonZero = true;
    }
  }
  if (intDigits + fracDigits == 0) return false;
  // Decimal exponent of the first non-zero digit, for telling overflow from
  // underflow when the conversion reports the value out of range.
  const int64_t leadExponent =
      significantIntDigits > 0 ? significantIntDigits - 1 : -(leadingFracZeros + 1);

  int64_t exponent = 0;
  if (i < n && (f[i] == 'e' || f[i] == 'E')) {
    ++i;
    bool expNegative = false;
    if (i < n && (f[i] == '+' || f[i] == '-')) expNegative = f[i++] == '-';
    if (i == n || !IsDigit(f[i])) return false;
    for (; i < n && IsDigit(f[i]); ++i) {
      exponent = std::min<int64_t>(exponent * 10 + (f[i] - '0'), 1'000'000'000);
    }
    if (expNegative) exponent = -exponent;
  }
  const std::size_t magEnd = i;
  while (i < n && f[i] == ' ') ++i;
  if (i != n) return false;

  // Plain integers (every load a run records) are exact doubles up to 2^53;
  // no need for the general conversion.
  if (fracDigits == 0 && magEnd == magStart + static_cast<std::size_t>(intDigits) &&
      significantIntDigits <= 15) {
    const double whole = static_cast<double>(integer);
    value = negative ? -whole : whole;
    return true;
  }
  const char *begin = f.data() + (negative ? signPos : magStart);
  const char *end = f.data() + magEnd;
  double parsed = 0;
  const auto r = std::from_chars(begin, end, parsed, std::chars_format::general);
  if (r.ptr != end) return false;
  if (r.ec == std::errc::result_out_of_range) {
    if (leadExponent + exponent >= 0) return false;  // beyond the largest double
    parsed = negative ? -0.0 : 0.0;                  // below the smallest
  } else if (r.ec != std::errc()) {
    return false;
  }
  value = parsed;
  return true;
}

}  // namespace

std::string FormatStdDev(double value) {
  std::string out(StdDevLength, ' ');
  int exponent = 0;
  if (!WriteStdDev(out.data(), value, exponent)) return {};
  return out;
}

bool AppendProfileLine(std::string &out, const TProfileData &s) {
  // Velocity 11, ten loads of ", " and up to 20 characters, ", ", 23, CR LF.
  char line[11 + 10 * 22 + 2 + StdDevLength + 2];
  char *const end = line + sizeof line;
  char *p = std::to_chars(line, end, s.Velocity).ptr;
  for (double load : s.Loads) {
    const double whole = std::trunc(load);
    // -2^63 <= whole < 2^63, written so that NaN fails too.
    if (!(whole >= -0x1p63 && whole < 0x1p63)) return false;
    *p++ = ',';
    *p++ = ' ';
    p = std::to_chars(p, end, static_cast<int64_t>(whole)).ptr;
  }
  *p++ = ',';
  *p++ = ' ';
  int exponent = 0;
  if (!WriteStdDev(p, s.StdDev, exponent)) return false;
  if (exponent == 308) {
    // Rounding to 15 digits can lift a value near the largest double past
    // it; such a line would not load again.
    double check = 0;
    const char *text = *p == ' ' ? p + 1 : p;
    if (std::from_chars(text, p + StdDevLength, check).ec != std::errc()) return false;
  }
  p += StdDevLength;
  *p++ = '\r';
  *p++ = '\n';
  out.append(line, p);
  return true;
}

bool ParseProfileLine(std::string_view line, TProfileData &out) {
  std::string_view rest = line;
  for (int n = 1; n <= 12; ++n) {
    // Past the last comma every further field is empty, which no rule accepts.
    const std::size_t comma = rest.find(',');
    const std::string_view field = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    const bool ok = n == 1   ? ParseVelocity(field, out.Velocity)
                    : n < 12 ? ParseNumber(field, out.Loads[n - 2])
                             : ParseNumber(field, out.StdDev);
    if (!ok) return false;
  }
  return true;
}

bool NextProfileLine(std::string_view text, std::size_t &pos, bool atEnd, std::string_view &line) {
  if (pos >= text.size()) return false;
  const char *begin = text.data() + pos;
  const std::size_t available = text.size() - pos;
  const auto *lf = static_cast<const char *>(std::memchr(begin, '\n', available));
  if (lf != nullptr) {
    std::size_t length = static_cast<std::size_t>(lf - begin);
    pos += length + 1;
    if (length > 0 && begin[length - 1] == '\r') --length;
    line = std::string_view(begin, length);
    return true;
  }
  if (!atEnd) return false;
  line = std::string_view(begin, available);
  pos = text.size();
  return true;
}

void TProfileLineCompactor::Reset() {
  length_ = 0;
  commas_ = 0;
  inBlanks_ = false;
  inLeadingZeros_ = false;
}

bool TProfileLineCompactor::Feed(std::string_view bytes) {
  for (const char c : bytes) {
    if (commas_ == 12) return true;  // the rest is ignored whatever it holds
    if (c == ',') {
      inBlanks_ = inLeadingZeros_ = false;
      if (++commas_ == 12) return true;
    } else if (c == ' ') {
      // Blanks count only where they stand, never how many there are.
      inLeadingZeros_ = false;
      if (inBlanks_) continue;
      inBlanks_ = true;
    } else if (c == '0') {
      inBlanks_ = false;
      if (inLeadingZeros_) continue;
      // A zero that starts the digits of an integer part or an exponent adds
      // nothing after the first; one in a fraction places the digits after it.
      const char before = length_ > 0 ? line_[length_ - 1] : ',';
      inLeadingZeros_ = !IsDigit(before) && before != '.';
    } else {
      inBlanks_ = inLeadingZeros_ = false;
      const bool canStand = IsDigit(c) || c == '+' || c == '-' || c == '.' || c == 'E' || c == 'e';
      if (!canStand) return false;
    }
    if (length_ == MaxProfileLineLength) return false;
    line_[length_++] = c;
  }
  return true;
}

}  // namespace torvex
