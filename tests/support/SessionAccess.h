#pragma once

// What tests and benchmarks reach inside a session for: states a front-end
// cannot bring about in a few steps (a run in progress without a board, a
// profile put in place), and the link's own state.

#include "BoardLinkAccess.h"
#include "session/ProfilingSession.h"

namespace torvex {

struct TSessionTestAccess {
  static void SetIdle(TProfilingSession &s, bool idle) { s.idle_ = idle; }
  static TProfile &Profile(TProfilingSession &s) { return s.profile_; }
  static void SetStartVelocity(TProfilingSession &s, qint32 v) { s.profileStartVelocity_ = v; }
  static TBoardLink &Link(TProfilingSession &s) { return s.link_; }
  static const QTimer &DetectionTimer(const TProfilingSession &s) {
    return TBoardLinkTestAccess::DetectionTimer(s.link_);
  }
};

}  // namespace torvex
