/*
 * A notification with fewer bytes than RxState expects leaves the queue untouched, so the bytes
 * gather until a later one covers the reply. A complete reply is stored, the rest purged and
 * RxState set back to RxIdle. RxState must therefore be set again before each further reply.
 */
#include "link/ReplyStateMachine.h"

#include <cstring>

namespace torvex {

namespace {
template <int Size>
void TakeInto(uint8_t (&target)[Size], TRxQueue &queue) {
  const QByteArray bytes = queue.Read(Size);
  // If Read returns fewer than Size bytes, the tail is zero rather than left over from the
  // previous reply.
  std::memset(target, 0, sizeof target);
  std::memcpy(target, bytes.constData(), size_t(qMin<qsizetype>(bytes.size(), Size)));
}
}  // namespace

TReplyStateMachine::TOutcome TReplyStateMachine::Comm32RxChar(int count, TRxQueue &queue) {
  switch (RxState) {
    case RxIdle: queue.PurgeInput(); return TOutcome::Purged;
    case RxIdentify: {
      if (count < IdentificationReplySize) return TOutcome::Nothing;
      Identification = queue.Read(IdentificationReplySize);
      queue.PurgeInput();
      RxState = RxIdle;
      // Cleared first, so a refused answer also forgets the model of an earlier accepted one.
      ModelIndex = -1;
      for (size_t i = 0; i < Models.size() && ModelIndex < 0; ++i)
        if (Models[i].Identifies(Identification)) ModelIndex = int(i);
      return ModelIndex >= 0 ? TOutcome::IdentificationAccepted : TOutcome::IdentificationRefused;
    }
    case RxDatagram:
      if (count < DatagramReplySize) return TOutcome::Nothing;
      TakeInto(DatagramReply, queue);
      queue.PurgeInput();
      RxState = RxIdle;
      return TOutcome::ReplyTaken;
    case RxLoad:
      if (count < LoadReplySize) return TOutcome::Nothing;
      TakeInto(LoadReply, queue);
      queue.PurgeInput();
      RxState = RxIdle;
      return TOutcome::ReplyTaken;
  }
  return TOutcome::Nothing;
}

}  // namespace torvex
