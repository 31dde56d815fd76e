#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "display/ReferenceOutline.h"
#include "profiling/ProfileData.h"

namespace torvex {

// The hint of a graph column: what samples first .. first + count - 1 of the
// profile hold (count >= 1, all held). One sample: its velocity, its ten
// readings, peak, standard deviation and class; several (a zoomed column):
// their velocity range, the highest peak and the worst class. With a
// reference, its peak at that velocity (the highest at those velocities) and
// the difference. Lines end with "\n" between them, none at the end.
QString ColumnReadout(const TProfile &profile, int first, int count,
                      const TReferenceOutline &reference = {});

// What a recorded file says about its run, as far as the graph's hint shows
// it. Empty fields are left out.
struct TProfileRecordHint {
  QString Date;
  QString Board;
  QString Motor;
  int Microsteps = 0;  // 0: unknown
  int PulseDiv = -1;   // -1: unknown
  std::optional<int> VStart, VEnd;
  QStringList Tags;  // "key=value"
  QString Ending;    // how the run ended, e.g. "completed"; empty: the file does not say
};

// Where the shown profile comes from.
struct TProfileOrigin {
  QString FileName;       // the file it was loaded from or last saved to; empty: none
  bool Recorded = false;  // recorded by a run of this window
  std::optional<TProfileRecordHint> Record;
};

// The graph's hint where no column is under the pointer: `general` (what
// the graph shows), then what the profile is: its file's name or
// "recorded, not saved", and the file's record. An empty profile adds
// nothing.
QString ProfileHint(const QString &general, const TProfileOrigin &origin, bool profileEmpty);

}  // namespace torvex
