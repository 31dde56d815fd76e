#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>

#include "link/BoardLink.h"
#include "link/PortMapping.h"
#include "profiling/ProfileData.h"
#include "profiling/ProfilingRun.h"

namespace torvex {

// One profiling session without a window: the link to the board, the
// recorded or loaded profile and its state, the run, Load and the exports.
// The window and the command line both drive it; what a run needs of its
// front-end goes through TRunHost.
class TProfilingSession : public QObject {
  Q_OBJECT
 public:
  // portMap: the administrator's and user's [Ports] mapping that resolves
  // COM1..COM9 to devices.
  explicit TProfilingSession(const TPortMap &portMap = {}, QObject *parent = nullptr);

  // The whole run, from the start checks to the finishing steps. One long
  // call that keeps the event loop running while it waits for the board.
  void Run(const TRunParameters &p, TRunHost &host);
  // Asks a run to stop after the sample in progress.
  void Abort() { AbortRequested = true; }

  // Reads a profile text file. On failure reportFailure is called while the
  // samples read so far are still held, then the profile is emptied.
  bool LoadText(const QString &path, const std::function<void()> &reportFailure = {});
  // Writes the profile as a text file; marks it saved once written.
  bool ExportText(const QString &path, QString *error);
  // Hands the profile to the spreadsheet backend.
  bool ExportSpreadsheet(QString *error);

  // The serial port, the reply state and the exchanges with the board.
  TBoardLink Link;
  TPortMap PortMap;

  bool AbortRequested = false;
  bool Idle = true;
  TProfile Profile;
  bool ProfileSaved = true;
  qint32 ProfileStartVelocity = 0;

 private:
  // Pumps events for more than ms milliseconds, or until Abort.
  void WaitMs(uint32_t ms);
  void Record(const TRunParameters &p, TRunHost &host);
  void StopMotor(const TRunParameters &p);
  void Finish(TRunHost &host);
};

}  // namespace torvex
