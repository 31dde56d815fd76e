// libFuzzer target for the profile text reader: the input is a whole file.
// Every input must either load or fail cleanly, and every line that loads
// must export, load and export again to the same bytes.

#include <cstdint>
#include <cstdlib>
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view text(reinterpret_cast<const char *>(data), size);

  // The input as one line, line-end bytes and all.
  TProfileData sample;
  if (ParseProfileLine(text, sample)) CheckRoundTrip(sample);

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
