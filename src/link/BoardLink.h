#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <exception>

#include "link/Comm32.h"
#include "link/MotorGuard.h"
#include "link/ReplyStateMachine.h"

namespace torvex {

// The board did not answer a controller datagram in time.
class ETimeout : public std::exception {
 public:
  const char *what() const noexcept override { return "The board did not answer in time"; }
};

// Where the look for the board stands.
enum class TDetection {
  Off,           // the port is closed
  Searching,     // probing; nothing has answered yet
  Found,         // the board identified itself
  Silent,        // a probe had no answer in time; probing goes on
  UnknownBoard,  // something answered with another identification; probing goes on
};

// The link to the evaluation board: the reply state, the exchanges and the
// detection cycle (a probe every DetectionIntervalMs until the board has
// identified itself; nothing ticks once it has). Knows nothing of widgets;
// reports what it finds as typed events.
class TBoardLink : public QObject {
  Q_OBJECT
 public:
  static constexpr uint32_t ReplyTimeoutMs = 1000;
  static constexpr uint32_t ProbeTimeoutMs = 2000;
  // A board that has sent nothing for this long has finished answering: a
  // reply with a longer pause inside would have timed out anyway.
  static constexpr uint32_t LineQuietMs = ReplyTimeoutMs;
  static constexpr int DetectionIntervalMs = 100;

  explicit TBoardLink(QObject *parent = nullptr);

  TComm32 &Comm32() { return comm_; }
  // The guard that stops the motor if this program dies; it runs while the
  // port is open.
  TMotorGuard &Guard() { return guard_; }
  const TMotorGuard &Guard() const { return guard_; }
  const TComm32 &Comm32() const { return comm_; }

  // Opens the named port ("COM1" ...) and starts detection; true when open.
  bool Open(const QString &portName);
  // Closes the port and ends detection.
  void Close();
  bool IsOpen() const { return comm_.IsOpen(); }

  TDetection Detection() const { return detection_; }
  bool BoardFound() const { return detection_ == TDetection::Found; }
  // The model of the board found; until one is found, the first of the
  // models this link knows, whose ranges the controls show.
  const TBoardModel &Model() const;
  // The board models an identification is accepted for (BoardModels() unless
  // set); the first is the one assumed before any board is found.
  const std::vector<TBoardModel> &Models() const { return rx_.Models; }
  void SetModels(std::vector<TBoardModel> models);
  // What answered the last probe (accepted or not).
  QByteArray LastIdentification() const { return rx_.Identification; }
  // The board stopped answering: look for it again.
  void ForgetBoard();
  // Replies taken since the port was opened; a run that saw none met a
  // board that never answered.
  quint64 RepliesTaken() const { return repliesTaken_; }

  // Sends a controller datagram and waits for its four-byte reply.
  bool SendDatagram(uint8_t d0, uint8_t d1, uint8_t d2, uint8_t d3, bool raiseOnTimeout);
  // Sends a request and waits only until it has left the output queue; its
  // reply, if any, is discarded as unclaimed.
  bool SendWithoutReply(const QByteArray &request);
  // The load reading of a motor (0..2), or -1 when no reply came in time.
  int ReadLoad(uint8_t motor);
  // The load setup command; no reply is awaited.
  void SendLoadSetup(uint8_t motor, uint8_t parameter);

  // One tick of the detection cycle. Sends nothing while detection is held.
  void DetectionTick();
  // A run holds detection: a probe between its exchanges would have its
  // reply taken for a datagram or load reply.
  void HoldDetection(bool held) { detectionHeld_ = held; }
  // Brings the line in step before exchanges start. Ends a probe still in
  // flight (waits for its reply until the probe's own time-out). Then, unless
  // the board has identified itself since anything arrived that no request
  // claimed, waits until nothing has arrived for LineQuietMs (at most
  // ProbeTimeoutMs): the board may still be sending the end of a reply given
  // up on, or one to whoever had the port before, and without framing those
  // bytes would be taken for the start of the next reply. Then discards
  // whatever is waiting.
  void SettleLine();

  // Receive notification handler.
  void Comm32RxChar(int count);

  TRxState RxState() const { return rx_.RxState; }
  const uint8_t *DatagramReply() const { return rx_.DatagramReply; }
  const uint8_t *LoadReply() const { return rx_.LoadReply; }

 signals:
  // Detection found the board, found it silent, or met another board.
  void DetectionChanged(TDetection state);
  // The port failed and has been closed.
  void PortLost();

 private:
  friend struct TBoardLinkTestAccess;

  bool AwaitReply();
  bool Transmit(const QByteArray &request);
  // Before a request: bytes waiting while no request waits belong to
  // nobody and would be taken for the start of its reply.
  void DiscardUnclaimed();
  // Something arrived that no reply claims: the board may be out of step.
  void LoseStep();
  // A reply did not come in time; it may still come.
  void ReplyMissed();
  void SetDetection(TDetection state);

  TComm32 comm_;
  TMotorGuard guard_;
  TReplyStateMachine rx_;
  bool detectionHeld_ = false;
  // The board's replies are known to start where the link expects them.
  bool inStep_ = false;
  // A reply given up on since the line was last settled.
  bool replyOwed_ = false;
  // When the port was opened or unclaimed bytes last arrived (monotonic ms).
  uint64_t unclaimedAtMs_ = 0;
  TDetection detection_ = TDetection::Off;
  // Runs only while the port is open and the board has not been found.
  QTimer detectionTimer_;
  uint32_t probeSentAt_ = 0;  // tick count of the probe in flight; 0 when none
  quint64 repliesTaken_ = 0;
};

}  // namespace torvex

Q_DECLARE_METATYPE(torvex::TDetection)
