#pragma once

// What tests reach inside a board link for: the detection cycle's timer and
// the probe in flight, which no front-end shows.

#include "link/BoardLink.h"

namespace torvex {

struct TBoardLinkTestAccess {
  static const QTimer &DetectionTimer(const TBoardLink &link) { return link.detectionTimer_; }
  static uint32_t ProbeSentAt(const TBoardLink &link) { return link.probeSentAt_; }
};

}  // namespace torvex
