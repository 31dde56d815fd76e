#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>

#include "files/ProfileRecordFormats.h"
#include "link/BoardLink.h"
#include "link/PortMapping.h"
#include "profiling/ProfileData.h"
#include "profiling/RunParameters.h"
#include "session/RunOutcome.h"

namespace torvex {

struct TSessionTestAccess;

// The file the session's profile was loaded from, for naming it: its path
// and what it says of its run (the record and the end, for CSV and JSON
// lines). An empty path: the profile was recorded or handed over, not loaded.
struct TLoadedFile {
  QString Path;
  TProfileFileInfo Info;
};

// One profiling session without a window: the link to the board, the
// recorded or loaded profile and its state, the run, Load and the exports.
// The window and the command line both drive it. Its state is read through
// accessors; what changes is announced by signals, and how a run ended is
// its typed result.
class TProfilingSession : public QObject {
  Q_OBJECT
 public:
  // portMap: the administrator's and user's [Ports] mapping that resolves
  // COM1..COM9 to devices.
  explicit TProfilingSession(const TPortMap &portMap = {}, QObject *parent = nullptr);

  // The port and the detection of the board.
  bool OpenPort(const QString &portName);
  void ClosePort();
  bool PortOpen() const { return link_.IsOpen(); }
  // A motor guard watches the open port (see TMotorGuard).
  bool GuardRunning() const { return link_.Guard().Running(); }
  // Why the last OpenPort failed: its kind, and the system's words.
  TFailure PortOpenFailure() const { return link_.Comm32().OpenFailure(); }
  // The device a port name leads to: COM1..COM9 through the port map, a
  // path as it is.
  QString DeviceOf(const QString &portName) const;
  const TPortMap &PortMap() const { return portMap_; }
  void SetPortMap(const TPortMap &portMap) { portMap_ = portMap; }
  TDetection Detection() const { return link_.Detection(); }
  bool BoardFound() const { return link_.BoardFound(); }
  QByteArray LastIdentification() const { return link_.LastIdentification(); }
  // The board found, or the one assumed until a board identifies itself.
  const TBoardModel &BoardModel() const { return link_.Model(); }
  // The board models detection accepts (BoardModels() unless set).
  void SetBoardModels(std::vector<TBoardModel> models) { link_.SetModels(std::move(models)); }
  // What a run may ask of a board of this model.
  static TRunLimits RunLimitsOf(const TBoardModel &model);
  // What a run may ask of the board found, or of the first model until one
  // is found: the ranges and entries the front-ends offer.
  TRunLimits RunLimits() const { return RunLimitsOf(BoardModel()); }
  // Before any session: the first model's.
  static TRunLimits DefaultRunLimits() { return RunLimitsOf(DefaultBoardModel()); }
  // Sends one identification probe now (the next would follow at the
  // detection timer's tick).
  void ProbeNow() { link_.DetectionTick(); }

  // The whole run, from the start checks to the finishing steps. One long
  // call that keeps the event loop running while it waits for the board.
  // confirmDiscard is asked whether an unsaved profile may be replaced; a
  // missing one answers yes.
  TRunResult Run(const TRunParameters &p, const std::function<bool()> &confirmDiscard = {});
  // Asks a run to stop after the sample in progress.
  void Abort() { abortRequested_ = true; }
  // For a process that ends under a run without returning to it (its display
  // lost): sends the stop of a motor the run may have turning, without
  // waiting for an answer.
  void StopMotorNow();
  bool AbortRequested() const { return abortRequested_; }
  bool Idle() const { return idle_; }

  const TProfile &Profile() const { return profile_; }
  bool ProfileSaved() const { return profileSaved_; }
  qint32 ProfileStartVelocity() const { return profileStartVelocity_; }
  // +1 when the profile's velocities rise from sample to sample, -1 when they
  // fall: a run's direction, or a loaded file's first two samples'.
  int ProfileVelocityStep() const { return profileVelocityStep_; }
  // A profile from elsewhere: read by a front-end in another format, or
  // prepared by a test.
  void SetProfile(TProfile profile, qint32 startVelocity, bool saved);
  // The profile has been written elsewhere (standard output, CSV), or a
  // test wants it unsaved.
  void SetProfileSaved(bool saved) { profileSaved_ = saved; }

  // Reads a profile file of any format (see ProfileFormats.h). On failure
  // reportFailure is called with what failed while the samples read so far
  // are still held, then the profile is emptied.
  using TReportFailure = std::function<void(const TFailure &)>;
  bool Load(const QString &path, const TReportFailure &reportFailure = {});
  // The older name, from when Load read only the text format.
  bool LoadText(const QString &path, const TReportFailure &reportFailure = {}) {
    return Load(path, reportFailure);
  }
  // What the profile was loaded from; see TLoadedFile.
  const TLoadedFile &LoadedFile() const { return loadedFile_; }
  // Writes the profile as a text file; marks it saved once written. False
  // with what failed (see ExportProfileFile).
  bool ExportText(const QString &path, TFailure *failure);
  // Hands the profile to the spreadsheet backend. False with what failed
  // (see ExportProfileToSpreadsheet).
  bool ExportSpreadsheet(TFailure *failure);

 signals:
  // Detection found the board, found it silent, or met another board.
  void DetectionChanged(TDetection state);
  // The port failed and has been closed.
  void PortLost();
  // The start checks passed: the run controls are to be locked.
  void RunStarted();
  // The profile has been emptied.
  void ProfileCleared();
  // The controller is programmed; the sweep begins.
  void SweepStarted();
  // The actual velocity the controller reported.
  void ActualVelocity(int velocity);
  // A sample has been recorded; count samples are held now.
  void SampleAppended(const TProfileData &sample, int count);
  // The sweep is over, before the finishing steps: a lost board is
  // reported here, while the controls are still locked.
  void RunEnding(const TRunResult &result);
  // The finishing steps: the run is idle again.
  void RunFinished(const TRunResult &result);

 private:
  // Tests set up states (a run in progress, a given profile) directly.
  friend struct TSessionTestAccess;

  // Pumps events for more than ms milliseconds, or until Abort.
  void WaitMs(uint32_t ms);
  void Record(const TBoardModel &model, const TRunParameters &p);
  // Sends the run's motor its stop and tells the guard it went out.
  void StopMotor(const TBoardModel &model, const TRunParameters &p, bool awaitReply);

  TBoardLink link_;
  TPortMap portMap_;
  bool abortRequested_ = false;
  bool idle_ = true;
  TProfile profile_;
  bool profileSaved_ = true;
  qint32 profileStartVelocity_ = 0;
  int profileVelocityStep_ = 1;
  TLoadedFile loadedFile_;
};

}  // namespace torvex
