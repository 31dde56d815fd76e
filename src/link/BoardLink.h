#pragma once

#include <QObject>
#include <exception>

#include "link/Comm32.h"
#include "link/ReplyStateMachine.h"

namespace torvex {

// The board did not answer a controller datagram in time.
class ETimeout : public std::exception {
 public:
  const char *what() const noexcept override { return "The board did not answer in time"; }
};

// The link to the evaluation board: the reply state, the exchanges and the
// identification probe. Knows nothing of widgets; reports status texts
// through signals.
class TBoardLink : public QObject {
  Q_OBJECT
 public:
  static constexpr uint32_t ReplyTimeoutMs = 1000;
  static constexpr uint32_t ProbeTimeoutMs = 2000;

  explicit TBoardLink(QObject *parent = nullptr);

  TComm32 &Comm32() { return comm_; }

  // Opens the named port ("COM1" ...) and restarts detection; true when open.
  bool Open(const QString &portName);
  void Close();
  bool IsOpen() const { return comm_.IsOpen(); }

  // Sends a controller datagram and waits for its four-byte reply.
  bool SendDatagram(uint8_t d0, uint8_t d1, uint8_t d2, uint8_t d3, bool raiseOnTimeout);
  // The load reading of a motor (0..2), or -1 when no reply came in time.
  int ReadLoad(uint8_t motor);
  // The load setup command; no reply is awaited.
  void SendLoadSetup(uint8_t motor, uint8_t parameter);

  // One tick of the detection timer. Sends nothing while detection is held.
  void DetectionTick();
  // A run holds detection: a probe between its exchanges would have its
  // reply taken for a datagram or load reply.
  void HoldDetection(bool held) { detectionHeld_ = held; }
  // Ends a probe still in flight before exchanges start: waits for its reply
  // until the probe's own time-out, then discards whatever is left.
  void SettleProbe();

  // Receive notification handler.
  void Comm32RxChar(int count);

  TRxState RxState() const { return rx_.RxState; }
  const uint8_t *DatagramReply() const { return rx_.DatagramReply; }
  const uint8_t *LoadReply() const { return rx_.LoadReply; }

  bool BoardFound = false;
  uint32_t ProbeSentAt = 0;

 signals:
  // A status text for the interface line of the window.
  void InterfaceStatus(const QString &text);
  // The port failed and has been closed.
  void PortLost();

 private:
  bool AwaitReply();
  bool Transmit(const QByteArray &request);

  TComm32 comm_;
  TReplyStateMachine rx_;
  bool detectionHeld_ = false;
};

}  // namespace torvex
