#include "profiling/ProfilingRun.h"

#include <QCoreApplication>
#include <exception>
#include <new>

#include "app/TorvexProfilerUtils.h"
#include "link/BoardLink.h"
#include "link/EventWait.h"

QString LostBoardMessage() {
  return QStringLiteral(
      "The connection to the evaluation board has been lost!\r"
      "Please check the board, cable and power supply and try again!");
}

void TProfilingRun::WaitMs(uint32_t ms) {
  PumpUntil(ms, [this] { return s_.AbortRequested; });
}

void TProfilingRun::BtnStartClick(const TRunParameters &p) {
  if (p.VStart == p.VEnd) {
    host_.ErrorBox(QStringLiteral("Start velocity and end velocity must not be equal!"));
    return;
  }
  // The settings file can leave a list without a selection; the board would
  // be addressed with a nonsense motor number.
  if (p.MotorIndex < 0 || p.MotorIndex > 1 || p.MicrostepIndex < 0 || p.MicrostepIndex > 6) {
    host_.ErrorBox(QStringLiteral("Please select a motor driver and the number of microsteps first."));
    return;
  }
  if (!s_.ProfileSaved &&
      !host_.ConfirmUnlessNo(QStringLiteral(
          "The currently displayed profile has not been exported yet and will be lost.\r"
          "Do you really want to record a new profile?")))
    return;

  // The port may have failed while the question was open; the window has
  // already shown the closed port and the lost board.
  if (!link_.IsOpen()) return;

  s_.AbortRequested = false;
  s_.Idle = false;
  s_.ProfileSaved = false;
  host_.LockRunControls(true);
  s_.ProfileStartVelocity = p.VStart;
  s_.Profile.Clear();

  link_.HoldDetection(true);
  QString failure;
  try {
    link_.SettleProbe();
    Record(p);
  } catch (const ETimeout &) {
    host_.ErrorBox(LostBoardMessage());
    host_.SetInterfaceText(QStringLiteral("Trying to detect the board."));
    link_.BoardFound = false;
  } catch (const std::bad_alloc &) {
    failure = QStringLiteral("Out of memory");
  } catch (const std::exception &e) {
    failure = QString::fromLocal8Bit(e.what());
  } catch (...) {
    failure = QStringLiteral("The profiling has been stopped by an unexpected error");
  }
  link_.HoldDetection(false);
  // A failure that jumped past the stop command must not leave the motor
  // turning at the last velocity.
  if (!failure.isNull()) StopMotor(p);
  // The window relies on these steps to unlock itself, whatever happened.
  Finish();
  if (!failure.isNull()) host_.ReportFailure(failure);
}

void TProfilingRun::StopMotor(const TRunParameters &p) {
  if (!link_.IsOpen()) return;
  try {
    link_.SendDatagram(uint8_t(p.MotorIndex * 32 + 0x0A), 0, 0, 0, false);
  } catch (...) {
    // Best effort: the failure being reported matters more.
  }
}

void TProfilingRun::Record(const TRunParameters &p) {
  const uint8_t m = uint8_t(p.MotorIndex * 32);
  const uint8_t motor = uint8_t(p.MotorIndex);

  link_.SendDatagram(m + 0x14, 0x00, 0x03, 0x03, true);
  link_.SendDatagram(m + 0x19, 0, 0, 0, true);
  const uint8_t r2 = link_.DatagramReply()[2];
  link_.SendDatagram(m + 0x18, 0x00, uint8_t(p.PulseDiv * 16 + (r2 & 0x0F)),
                     uint8_t(p.MicrostepIndex), true);
  link_.SendLoadSetup(motor, 8);
  host_.ProfileCleared();
  host_.SetInfoText(QStringLiteral("Profiling, please wait or abort."));

  const int step = p.VStart < p.VEnd ? 1 : -1;
  int v = p.VStart;
  for (;;) {
    link_.SendDatagram(m + 0x0A, 0x00, VelocityHighByte(v), VelocityLowByte(v), true);
    int actual;
    do {
      link_.SendDatagram(m + 0x0B, 0, 0, 0, true);
      const uint8_t *reply = link_.DatagramReply();
      actual = SignExtend(reply[2] * 256 + reply[3], 11);
      host_.SetActualVelocityText(QString::number(actual));
    } while (actual != v && !s_.AbortRequested);

    WaitMs(17);
    double readings[10];
    for (double &reading : readings) {
      reading = link_.ReadLoad(motor);
      WaitMs(18);
    }
    s_.Profile.Append(MakeRecordedSample(v, readings));
    host_.SampleAppended();

    v += step;
    QCoreApplication::processEvents();
    if ((step > 0 && v > p.VEnd) || (step < 0 && v < p.VEnd)) break;
    if (s_.AbortRequested) break;
  }

  // Stop the motor; a time-out here is ignored, but a port that failed
  // during the last readings has lost the board like any other exchange.
  if (!link_.SendDatagram(m + 0x0A, 0, 0, 0, false) && !link_.IsOpen()) throw ETimeout();
}

void TProfilingRun::Finish() {
  host_.ScrollToStart();
  host_.SetActualVelocityText(QStringLiteral("0"));
  host_.LockRunControls(false);
  host_.SetInfoText(QStringLiteral("Ready"));
  s_.Idle = true;
}
