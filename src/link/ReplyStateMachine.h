#pragma once

#include <QByteArray>
#include <cstdint>
#include <vector>

#include "link/BoardProtocol.h"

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
  uint8_t DatagramReply[DatagramReplySize] = {};
  uint8_t LoadReply[LoadReplySize] = {};
  // The last answer to a probe, accepted or not.
  QByteArray Identification;
  // The board models an identification is accepted for, and the place of
  // the one the last accepted identification named.
  std::vector<TBoardModel> Models = BoardModels();
  int ModelIndex = -1;

  // One receive notification with `count` bytes waiting.
  TOutcome Comm32RxChar(int count, TRxQueue &queue);
};

}  // namespace torvex
