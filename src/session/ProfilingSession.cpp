#include "session/ProfilingSession.h"

#include <QCoreApplication>
#include <exception>
#include <new>

#include "files/ProfileTextFile.h"
#include "files/SpreadsheetExport.h"
#include "link/EventWait.h"

namespace torvex {

namespace {
// Only the profile's list of blocks is reserved; the file's size says nothing
// of what it holds (a sparse file can claim billions of lines), so the
// estimate is bounded.
constexpr qint64 MaxLoadReserve = qint64{1} << 28;
}  // namespace

TProfilingSession::TProfilingSession(const TPortMap &portMap, QObject *parent)
    : QObject(parent), PortMap(portMap) {
  Link.Comm32().SetResolver(
      [this](const QString &portName) { return ResolvePortDevice(portName, PortMap); });
}

void TProfilingSession::WaitMs(uint32_t ms) {
  PumpUntil(ms, [this] { return AbortRequested; });
}

void TProfilingSession::Run(const TRunParameters &p, TRunHost &host) {
  if (p.VStart == p.VEnd) {
    host.ErrorBox(QStringLiteral("Start velocity and end velocity must not be equal!"));
    return;
  }
  // The settings file can leave a list without a selection; the board would
  // be addressed with a nonsense motor number.
  if (p.MotorIndex < 0 || p.MotorIndex > 1 || p.MicrostepIndex < 0 || p.MicrostepIndex > 6) {
    host.ErrorBox(
        QStringLiteral("Please select a motor driver and the number of microsteps first."));
    return;
  }
  if (!ProfileSaved &&
      !host.ConfirmUnlessNo(QStringLiteral(
          "The currently displayed profile has not been exported yet and will be lost.\r"
          "Do you really want to record a new profile?")))
    return;

  // The port may have failed while the question was open; the front-end has
  // already shown the closed port and the lost board.
  if (!Link.IsOpen()) return;

  AbortRequested = false;
  Idle = false;
  ProfileSaved = false;
  host.LockRunControls(true);
  ProfileStartVelocity = p.VStart;
  Profile.Clear();

  Link.HoldDetection(true);
  QString failure;
  try {
    Link.SettleLine();
    Record(p, host);
  } catch (const ETimeout &) {
    host.ErrorBox(LostBoardMessage());
    host.SetInterfaceText(QStringLiteral("Trying to detect the board."));
    Link.BoardFound = false;
  } catch (const std::bad_alloc &) {
    failure = QStringLiteral("Out of memory");
  } catch (const std::exception &e) {
    failure = QString::fromLocal8Bit(e.what());
  } catch (...) {
    failure = QStringLiteral("The profiling has been stopped by an unexpected error");
  }
  Link.HoldDetection(false);
  // A run that failed before its first sample (a board lost while being
  // programmed) has still emptied the profile: the old graph must go.
  if (Profile.Count() == 0) host.ProfileCleared();
  // A failure that jumped past the stop command must not leave the motor
  // turning at the last velocity.
  if (!failure.isNull()) StopMotor(p);
  // The front-end relies on these steps to unlock itself, whatever happened.
  Finish(host);
  if (!failure.isNull()) host.ReportFailure(failure);
}

void TProfilingSession::StopMotor(const TRunParameters &p) {
  if (!Link.IsOpen()) return;
  try {
    Link.SendDatagram(uint8_t(p.MotorIndex * 32 + 0x0A), 0, 0, 0, false);
  } catch (...) {
    // Best effort: the failure being reported matters more.
  }
}

void TProfilingSession::Record(const TRunParameters &p, TRunHost &host) {
  const uint8_t m = uint8_t(p.MotorIndex * 32);
  const uint8_t motor = uint8_t(p.MotorIndex);

  Link.SendDatagram(m + 0x14, 0x00, 0x03, 0x03, true);
  Link.SendDatagram(m + 0x19, 0, 0, 0, true);
  const uint8_t r2 = Link.DatagramReply()[2];
  Link.SendDatagram(m + 0x18, 0x00, uint8_t(p.PulseDiv * 16 + (r2 & 0x0F)),
                    uint8_t(p.MicrostepIndex), true);
  Link.SendLoadSetup(motor, 8);
  host.ProfileCleared();
  host.SetInfoText(QStringLiteral("Profiling, please wait or abort."));

  const int step = p.VStart < p.VEnd ? 1 : -1;
  int v = p.VStart;
  for (;;) {
    Link.SendDatagram(m + 0x0A, 0x00, VelocityHighByte(v), VelocityLowByte(v), true);
    int actual;
    do {
      Link.SendDatagram(m + 0x0B, 0, 0, 0, true);
      const uint8_t *reply = Link.DatagramReply();
      actual = SignExtend(reply[2] * 256 + reply[3], 11);
      host.SetActualVelocityText(QString::number(actual));
    } while (actual != v && !AbortRequested);

    WaitMs(17);
    double readings[10];
    for (double &reading : readings) {
      reading = Link.ReadLoad(motor);
      WaitMs(18);
    }
    Profile.Append(MakeRecordedSample(v, readings));
    host.SampleAppended();

    v += step;
    QCoreApplication::processEvents();
    if ((step > 0 && v > p.VEnd) || (step < 0 && v < p.VEnd)) break;
    if (AbortRequested) break;
  }

  // Stop the motor; a time-out here is ignored, but a port that failed
  // during the last readings has lost the board like any other exchange.
  if (!Link.SendDatagram(m + 0x0A, 0, 0, 0, false) && !Link.IsOpen()) throw ETimeout();
}

void TProfilingSession::Finish(TRunHost &host) {
  host.ScrollToStart();
  host.SetActualVelocityText(QStringLiteral("0"));
  host.LockRunControls(false);
  host.SetInfoText(QStringLiteral("Ready"));
  Idle = true;
}

bool TProfilingSession::LoadText(const QString &path, const std::function<void()> &reportFailure) {
  TProfileTextReader reader;
  bool loaded = reader.Open(path);
  if (loaded) {
    Profile.Clear();
    ProfileSaved = true;
    try {
      Profile.Reserve(size_t(qBound<qint64>(0, reader.SizeHint(), MaxLoadReserve)));
      TProfileData sample;
      bool first = true;
      while (reader.Next(sample)) {
        Profile.Append(sample);
        if (first) ProfileStartVelocity = sample.Velocity;
        first = false;
      }
      loaded = !reader.Failed();
    } catch (const std::bad_alloc &) {
      loaded = false;  // out of memory is a load failure like any other
    }
    reader.Close();
  }
  if (!loaded) {
    if (reportFailure) reportFailure();
    Profile.Clear();
  }
  return loaded;
}

bool TProfilingSession::ExportText(const QString &path, QString *error) {
  return ExportProfileText(
      path, Profile, [this] { ProfileSaved = true; }, error);
}

bool TProfilingSession::ExportSpreadsheet(QString *error) {
  return ExportProfileToSpreadsheet(Profile, ProfileSaved, error);
}

}  // namespace torvex
