// libFuzzer target for the profile text reader: the input is a whole file.
// Every input must either load or fail cleanly, every line that loads must
// export, load and export again to the same bytes, and the short form the
// reader makes of long lines must load exactly as the line itself.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "files/ProfileTextFormat.h"

using namespace torvex;

namespace {

void CheckRoundTrip(const TProfileData &sample) {
  std::string first;
  if (!AppendProfileLine(first, sample)) return;  // the export refuses it, with an error
  if (first.size() < 2 || first.compare(first.size() - 2, 2, "\r\n") != 0) std::abort();
  TProfileData loaded;
  if (!ParseProfileLine(std::string_view(first).substr(0, first.size() - 2), loaded)) std::abort();
  std::string second;
  if (!AppendProfileLine(second, loaded) || second != first) std::abort();
  if (FormatStdDev(sample.StdDev).size() != 23) std::abort();
}

bool SameBits(const TProfileData &a, const TProfileData &b) {
  return a.Velocity == b.Velocity && std::memcmp(a.Loads, b.Loads, sizeof a.Loads) == 0 &&
         std::memcmp(&a.StdDev, &b.StdDev, sizeof a.StdDev) == 0;
}

// The line fed byte by byte to the compactor: refused only where the line
// fails, never longer than the line, and otherwise parsed to the same bits.
void CheckCompacted(std::string_view line) {
  TProfileData direct;
  const bool loads = ParseProfileLine(line, direct);
  TProfileLineCompactor compactor;
  compactor.Reset();
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (!compactor.Feed(line.substr(i, 1))) {
      if (loads) std::abort();
      return;
    }
  }
  if (compactor.Line().size() > line.size()) std::abort();
  TProfileData compacted;
  if (ParseProfileLine(compactor.Line(), compacted) != loads) std::abort();
  if (loads && !SameBits(direct, compacted)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view text(reinterpret_cast<const char *>(data), size);

  // The input as one line, line-end bytes and all.
  TProfileData sample;
  if (ParseProfileLine(text, sample)) CheckRoundTrip(sample);
  CheckCompacted(text);

  // The input as a file, read the way Load reads it: stop at the first failure.
  std::size_t pos = 0;
  std::string_view line;
  while (NextProfileLine(text, pos, true, line)) {
    if (line.empty()) continue;
    if (!ParseProfileLine(line, sample)) break;
    CheckRoundTrip(sample);
  }
  return 0;
}
