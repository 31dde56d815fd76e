#pragma once

#include <QObject>
#include <QSerialPort>
#include <functional>

#include "link/LowLatency.h"
#include "link/ReplyStateMachine.h"
#include "storage/Failure.h"

namespace torvex {

// The serial port to the board: 19200 baud, 8N1, no handshake, opened for
// exclusive use, with the driver's low-latency mode where it has one. Port
// names ("COM1" ... "COM9") are mapped to devices by a resolver. The port is
// locked and opened by the device node the name leads to, so a symbolic link
// and the node itself share one lock. A lock file of another program that
// runs keeps the port closed, whatever that program is called; one naming
// no running process is removed. Receive notifications carry the number of
// bytes waiting.
class TComm32 : public QObject, public TRxQueue {
  Q_OBJECT
 public:
  using TResolver = std::function<QString(const QString &portName)>;

  explicit TComm32(QObject *parent = nullptr);
  ~TComm32() override;

  void SetResolver(TResolver resolver) { resolver_ = std::move(resolver); }
  void SetDeviceName(const QString &portName) { deviceName_ = portName; }

  // Closes the port if open, then opens the named device with nothing
  // waiting in its input. Success shows only through IsOpen().
  void Open();
  bool IsOpen() const;
  // Why the last Open() failed: its kind, and in Reason, for a person to act
  // on, the device the port resolved to and the system's reason, or that it
  // resolved to none.
  const TFailure &OpenFailure() const { return openFailure_; }
  void Close();
  // The open port's descriptor, -1 when closed.
  int Handle() const { return port_.isOpen() ? int(port_.handle()) : -1; }
  // What the driver said to low-latency mode at the last opening.
  TLowLatency LowLatency() const { return lowLatency_; }

  // Starts sending and returns at once.
  void Write(const QByteArray &bytes);
  // Waits, without handling any event, until everything written has been
  // handed to the device; false when that did not happen within limitMs
  // (the port stopped transmitting or failed).
  bool DrainOutput(int limitMs);

  QByteArray Read(int count) override;
  void PurgeInput() override;
  // Bytes received and not yet read, in the port's buffer and the driver's.
  qint64 InputWaiting() const;

 signals:
  // Bytes have arrived; `count` is the number waiting now.
  void RxChar(int count);
  // The device failed (unplugged adapter, hang-up): the port has been
  // closed. Emitted once per failure, from the event loop.
  void PortFailed();

 private:
  void OnError(QSerialPort::SerialPortError error);

  QSerialPort port_;
  QString deviceName_ = QStringLiteral("COM2");
  TResolver resolver_;
  bool failing_ = false;
  TFailure openFailure_;
  TLowLatency lowLatency_ = TLowLatency::Refused;
};

// What the device's state says of a failed open: its kind (NotFound,
// Permission, Busy, Other) and in Reason, the second line of the "could not
// be opened" message, with what the user can do about it; for a device that
// is locked, the program that holds it and its lock file, or the lock file
// left behind that the user may not remove.
TFailure DescribeOpenFailure(const QString &device, QSerialPort::SerialPortError error,
                             const QString &systemReason);

}  // namespace torvex
