#include "display/ScrollRange.h"

#include <algorithm>

namespace torvex {

int ProfileEndPosition(int count, int width) { return width > count ? 0 : count - width; }

int ProfileScrollMaximum(int count, int width) {
  // A profile wider than the graph never scrolls its last sample into view:
  // at this maximum the last sample falls into column `width`, just outside.
  return std::max(0, count - width - 1);
}

int ZoomedEndPosition(int columns, int width, int samplesPerColumn) {
  if (samplesPerColumn <= 1) return ProfileEndPosition(columns, width);
  return std::max(0, columns - width);
}

int ZoomedScrollMaximum(int columns, int width, int samplesPerColumn) {
  if (samplesPerColumn <= 1) return ProfileScrollMaximum(columns, width);
  return std::max(0, columns - width);
}

}  // namespace torvex
