#pragma once

#include <QMetaType>
#include <QString>

#include "profiling/RunParameters.h"

namespace torvex {

// How a run ended. Each front-end turns it into its own texts.
enum class TRunOutcome {
  Completed,           // the sweep reached the end velocity
  Aborted,             // Abort (or a termination signal) ended the sweep early
  Refused,             // the start checks stopped it; nothing changed
  BoardNotResponding,  // the board answered none of the run's requests
  BoardLost,           // the board stopped answering during the run
  PortFailed,          // the port failed during the run and was closed
  Failed,              // any other failure (Detail says which)
};

// Why a run did not start.
enum class TStartRefusal {
  None,
  BadParameters,  // see Parameters
  Declined,       // the user kept the unsaved profile
  PortClosed,     // the port is not open (or closed while the question was open)
};

struct TRunResult {
  TRunOutcome Outcome = TRunOutcome::Completed;
  TStartRefusal Refusal = TStartRefusal::None;
  TParameterError Parameters = TParameterError::EqualVelocities;  // with BadParameters
  int Samples = 0;                                                // recorded by this run
  QString Detail;                                                 // with Failed: the system's words

  // The board stopped answering or its port failed: the run's lost-board case.
  bool LostBoard() const {
    return Outcome == TRunOutcome::BoardNotResponding || Outcome == TRunOutcome::BoardLost ||
           Outcome == TRunOutcome::PortFailed;
  }
};

}  // namespace torvex

Q_DECLARE_METATYPE(torvex::TRunResult)
