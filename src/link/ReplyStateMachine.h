#pragma once

#include <QByteArray>
#include <cstdint>

namespace torvex {

// Which reply the board link is waiting for.
enum TRxState : uint8_t { RxIdle = 0, RxIdentify = 1, RxDatagram = 2, RxLoad = 3 };

// The receive queue as the reply state machine sees it.
class TRxQueue {
 public:
  virtual ~TRxQueue() = default;
  virtual QByteArray Read(int count) = 0;  // takes the first `count` waiting bytes
  virtual void PurgeInput() = 0;           // discards everything waiting
};

// True for the ten-byte reply of a QM910 evaluation board.
bool IsBoardIdentification(const QByteArray &reply);

// Turns receive notifications into complete replies. There is no framing on
// the line: the request tells how many bytes to expect, the reply is taken
// from the first bytes waiting, and whatever follows it is discarded.
class TReplyStateMachine {
 public:
  enum class TOutcome {
    Nothing,
    Purged,
    ReplyTaken,
    IdentificationAccepted,
    IdentificationRefused
  };

  TRxState RxState = RxIdle;
  uint8_t DatagramReply[4] = {};
  uint8_t LoadReply[4] = {};
  // The last ten-byte answer to a probe, accepted or not.
  QByteArray Identification;

  // One receive notification with `count` bytes waiting.
  TOutcome Comm32RxChar(int count, TRxQueue &queue);
};

}  // namespace torvex
