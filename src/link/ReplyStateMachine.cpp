#include "link/ReplyStateMachine.h"

#include <cstring>

namespace torvex {

bool IsBoardIdentification(const QByteArray &reply) {
  return reply.size() == 10 && reply.startsWith("DI910 V3.") && uint8_t(reply.at(9)) > 0x30;
}

namespace {
void TakeInto(uint8_t (&target)[4], TRxQueue &queue) {
  const QByteArray bytes = queue.Read(4);
  std::memset(target, 0, sizeof target);
  std::memcpy(target, bytes.constData(), size_t(qMin<qsizetype>(bytes.size(), 4)));
}
}  // namespace

TReplyStateMachine::TOutcome TReplyStateMachine::Comm32RxChar(int count, TRxQueue &queue) {
  switch (RxState) {
    case RxIdle: queue.PurgeInput(); return TOutcome::Purged;
    case RxIdentify: {
      if (count < 10) return TOutcome::Nothing;
      Identification = queue.Read(10);
      queue.PurgeInput();
      RxState = RxIdle;
      return IsBoardIdentification(Identification) ? TOutcome::IdentificationAccepted
                                                   : TOutcome::IdentificationRefused;
    }
    case RxDatagram:
      if (count < 4) return TOutcome::Nothing;
      TakeInto(DatagramReply, queue);
      queue.PurgeInput();
      RxState = RxIdle;
      return TOutcome::ReplyTaken;
    case RxLoad:
      if (count < 4) return TOutcome::Nothing;
      TakeInto(LoadReply, queue);
      queue.PurgeInput();
      RxState = RxIdle;
      return TOutcome::ReplyTaken;
  }
  return TOutcome::Nothing;
}

}  // namespace torvex
