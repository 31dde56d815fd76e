#include "session/ProfilingSession.h"

#include <QCoreApplication>
#include <cerrno>
#include <exception>
#include <new>

#include "files/ProfileFormats.h"
#include "files/ProfileTextFile.h"
#include "files/SpreadsheetExport.h"
#include "link/BoardProtocol.h"
#include "link/EventWait.h"

namespace torvex {

namespace {
// Only the profile's list of blocks is reserved; the file's size says nothing
// of what it holds (a sparse file can claim billions of lines), so the
// estimate is bounded.
constexpr qint64 MaxLoadReserve = qint64{1} << 28;

TRunResult Refused(TStartRefusal why) {
  TRunResult r;
  r.Outcome = TRunOutcome::Refused;
  r.Refusal = why;
  return r;
}
}  // namespace

TProfilingSession::TProfilingSession(const TPortMap &portMap, QObject *parent)
    : QObject(parent), portMap_(portMap) {
  link_.Comm32().SetResolver([this](const QString &portName) { return DeviceOf(portName); });
  connect(&link_, &TBoardLink::DetectionChanged, this, &TProfilingSession::DetectionChanged);
  connect(&link_, &TBoardLink::PortLost, this, &TProfilingSession::PortLost);
}

bool TProfilingSession::OpenPort(const QString &portName) { return link_.Open(portName); }

void TProfilingSession::ClosePort() { link_.Close(); }

QString TProfilingSession::DeviceOf(const QString &portName) const {
  return portName.contains(u'/') ? portName : ResolvePortDevice(portName, portMap_);
}

void TProfilingSession::SetProfile(TProfile profile, qint32 startVelocity, bool saved) {
  profile_ = std::move(profile);
  profileStartVelocity_ = startVelocity;
  profileVelocityStep_ = VelocityStepOf(profile_);
  profileSaved_ = saved;
  loadedFile_ = {};
}

void TProfilingSession::WaitMs(uint32_t ms) {
  PumpUntil(ms, [this] { return abortRequested_; });
}

TRunLimits TProfilingSession::RunLimitsOf(const TBoardModel &model) {
  TRunLimits limits;
  limits.MinVelocity = model.MinVelocity;
  limits.MaxVelocity = model.MaxVelocity;
  limits.MinPulseDiv = model.MinPulseDiv;
  limits.MaxPulseDiv = model.MaxPulseDiv;
  limits.MotorNames = model.MotorNames();
  limits.MicrostepNames = model.Microsteps;
  return limits;
}

TRunResult TProfilingSession::Run(const TRunParameters &p,
                                  const std::function<bool()> &confirmDiscard) {
  // A copy: the models may be replaced while the run waits for the board.
  const TBoardModel model = link_.Model();
  if (const auto bad = CheckRunParameters(p, RunLimitsOf(model))) {
    TRunResult r = Refused(TStartRefusal::BadParameters);
    r.Parameters = *bad;
    return r;
  }
  if (!profileSaved_ && confirmDiscard && !confirmDiscard())
    return Refused(TStartRefusal::Declined);
  // The port may have failed while the question was open; the front-end has
  // already shown the closed port and the lost board.
  if (!link_.IsOpen()) return Refused(TStartRefusal::PortClosed);

  abortRequested_ = false;
  idle_ = false;
  profileSaved_ = false;
  emit RunStarted();
  profileStartVelocity_ = p.VStart;
  profileVelocityStep_ = p.VStart < p.VEnd ? 1 : -1;
  profile_.Clear();
  loadedFile_ = {};

  TRunResult result;
  const quint64 repliesBefore = link_.RepliesTaken();
  link_.HoldDetection(true);
  try {
    link_.SettleLine();
    Record(model, p);
    result.Outcome =
        profile_.Count() < p.SampleCount() ? TRunOutcome::Aborted : TRunOutcome::Completed;
  } catch (const ETimeout &) {
    if (!link_.IsOpen())
      result.Outcome = TRunOutcome::PortFailed;
    else if (link_.RepliesTaken() == repliesBefore)
      result.Outcome = TRunOutcome::BoardNotResponding;
    else
      result.Outcome = TRunOutcome::BoardLost;
  } catch (const std::bad_alloc &) {
    result.Outcome = TRunOutcome::Failed;
    result.Detail = QStringLiteral("Out of memory");
  } catch (const std::exception &e) {
    result.Outcome = TRunOutcome::Failed;
    result.Detail = QString::fromLocal8Bit(e.what());
  } catch (...) {
    result.Outcome = TRunOutcome::Failed;
    result.Detail = QStringLiteral("The profiling has been stopped by an unexpected error");
  }
  link_.HoldDetection(false);
  result.Samples = profile_.Count();
  // A run that failed before its first sample (a board lost while being
  // programmed) has still emptied the profile: the old graph must go.
  if (profile_.Count() == 0) emit ProfileCleared();
  // A sweep that ended past its stop command must not leave the motor
  // turning at the last velocity: after a failure the stop is sent as any
  // other; a board that missed a reply or went silent gets one, without
  // waiting for an answer that may not come.
  if (link_.Guard().Armed()) StopMotor(model, p, result.Outcome == TRunOutcome::Failed);
  emit RunEnding(result);
  // Detection resumes once the front-end has reported the lost board.
  if (result.LostBoard()) link_.ForgetBoard();
  // The front-end relies on the finishing steps to unlock itself, whatever
  // happened.
  idle_ = true;
  emit RunFinished(result);
  return result;
}

void TProfilingSession::StopMotorNow() {
  TMotorGuard &guard = link_.Guard();
  if (!guard.Armed() || !link_.IsOpen()) return;
  if (link_.SendWithoutReply(guard.StopRequest())) guard.Disarm();
}

void TProfilingSession::StopMotor(const TBoardModel &model, const TRunParameters &p,
                                  bool awaitReply) {
  // A port that failed takes no stop; the guard tries once more when it is
  // closed.
  if (!link_.IsOpen()) return;
  try {
    TMotorController controller(link_, model, p.MotorIndex);
    if (awaitReply)
      controller.Stop();
    else
      controller.SendStop();
    if (link_.IsOpen()) link_.Guard().Disarm();
  } catch (...) {
    // Best effort: the failure being reported matters more.
  }
}

void TProfilingSession::Record(const TBoardModel &model, const TRunParameters &p) {
  TMotorController controller(link_, model, p.MotorIndex);
  controller.ProgramDriver(p.PulseDiv, p.MicrostepIndex);
  // From the first velocity on, a death of this program must still stop the
  // motor.
  link_.Guard().Arm(controller.StopRequest());
  emit ProfileCleared();
  emit SweepStarted();

  const int step = p.VStart < p.VEnd ? 1 : -1;
  int v = p.VStart;
  for (;;) {
    controller.SetVelocity(v);
    int actual;
    do {
      actual = controller.ReadActualVelocity();
      emit ActualVelocity(actual);
    } while (actual != v && !abortRequested_);

    WaitMs(17);
    double readings[10];
    for (double &reading : readings) {
      reading = controller.ReadLoad();
      WaitMs(18);
    }
    profile_.Append(MakeRecordedSample(v, readings));
    emit SampleAppended(profile_.At(profile_.Count() - 1), profile_.Count());

    v += step;
    QCoreApplication::processEvents();
    if ((step > 0 && v > p.VEnd) || (step < 0 && v < p.VEnd)) break;
    if (abortRequested_) break;
  }

  // A time-out of the stop command is ignored, but a port that failed during
  // the last readings has lost the board like any other exchange.
  const bool answered = controller.Stop();
  // Answered or not, the stop has gone out on a port that is still open.
  if (link_.IsOpen()) link_.Guard().Disarm();
  if (!answered && !link_.IsOpen()) throw ETimeout();
}

bool TProfilingSession::Load(const QString &path, const TReportFailure &reportFailure) {
  TProfileFileReader reader;
  bool loaded = reader.Open(path);
  TFailure failure;
  if (loaded) {
    profile_.Clear();
    profileSaved_ = true;
    loadedFile_ = {};
    try {
      profile_.Reserve(size_t(qBound<qint64>(0, reader.SizeHint(), MaxLoadReserve)));
      TProfileData sample;
      bool first = true;
      while (reader.Next(sample)) {
        profile_.Append(sample);
        if (first) profileStartVelocity_ = sample.Velocity;
        first = false;
      }
      loaded = !reader.Failed();
      profileVelocityStep_ = VelocityStepOf(profile_);
      if (loaded) loadedFile_ = {path, reader.Info()};
    } catch (const std::bad_alloc &) {
      loaded = false;  // out of memory is a load failure like any other
      failure = SystemFailure(TFailureStep::Read, ENOMEM);
    }
  }
  if (!loaded) {
    if (!failure.Failed()) failure = reader.Failure();
    if (reportFailure) reportFailure(failure);
    profile_.Clear();
    loadedFile_ = {};
  }
  return loaded;
}

bool TProfilingSession::ExportText(const QString &path, TFailure *failure) {
  // Saved only once the whole file is in place.
  if (!ExportProfileText(path, profile_, {}, failure)) return false;
  profileSaved_ = true;
  return true;
}

bool TProfilingSession::ExportSpreadsheet(TFailure *failure) {
  bool filled = false;
  if (!ExportProfileToSpreadsheet(profile_, filled, failure) || !filled) return false;
  profileSaved_ = true;
  return true;
}

}  // namespace torvex
