#include "link/BoardLink.h"

#include <cassert>

#include "link/BoardProtocol.h"
#include "link/EventWait.h"
#include "link/TickCount.h"

namespace torvex {

TBoardLink::TBoardLink(QObject *parent) : QObject(parent) {
  connect(&comm_, &TComm32::RxChar, this, &TBoardLink::Comm32RxChar);
  connect(&comm_, &TComm32::PortFailed, this, [this] {
    guard_.Stop();
    detectionTimer_.stop();
    detection_ = TDetection::Off;
    emit PortLost();
  });
  detectionTimer_.setInterval(DetectionIntervalMs);
  detectionTimer_.setTimerType(Qt::PreciseTimer);
  connect(&detectionTimer_, &QTimer::timeout, this, &TBoardLink::DetectionTick);
}

bool TBoardLink::Open(const QString &portName) {
  guard_.Stop();
  comm_.SetDeviceName(portName);
  comm_.Open();
  if (!comm_.IsOpen()) return false;
  guard_.Start(comm_.Handle());
  detection_ = TDetection::Searching;
  detectionTimer_.start();
  // The board may still be answering whoever had the port before.
  inStep_ = false;
  replyOwed_ = false;
  unclaimedAtMs_ = tickcount::MonotonicMs();
  return true;
}

void TBoardLink::Close() {
  guard_.Stop();
  detectionTimer_.stop();
  detection_ = TDetection::Off;
  comm_.Close();
}

const TBoardModel &TBoardLink::Model() const {
  if (BoardFound() && rx_.ModelIndex >= 0) return rx_.Models[size_t(rx_.ModelIndex)];
  return rx_.Models.front();
}

void TBoardLink::SetModels(std::vector<TBoardModel> models) {
  // Without a model nothing could be accepted, and Model() has nothing to give.
  if (models.empty()) return;
  rx_.Models = std::move(models);
  rx_.ModelIndex = -1;
  // A board found as one of the old models has to identify itself again.
  if (BoardFound()) ForgetBoard();
}

void TBoardLink::ForgetBoard() {
  if (!comm_.IsOpen()) {
    // The port failed; its failure may not have been announced yet.
    detection_ = TDetection::Off;
    return;
  }
  detection_ = TDetection::Searching;
  detectionTimer_.start();
}

void TBoardLink::SetDetection(TDetection state) {
  detection_ = state;
  emit DetectionChanged(state);
}

bool TBoardLink::Transmit(const QByteArray &request) {
  comm_.Write(request);
  // The output queue is bounded: a port that stops transmitting counts as
  // a time-out instead of hanging the tool.
  return comm_.DrainOutput(int(ReplyTimeoutMs));
}

void TBoardLink::DiscardUnclaimed() {
  if (rx_.RxState != RxIdle || !comm_.IsOpen()) return;
  if (comm_.InputWaiting() > 0) LoseStep();
  comm_.PurgeInput();
}

void TBoardLink::LoseStep() {
  inStep_ = false;
  unclaimedAtMs_ = tickcount::MonotonicMs();
}

void TBoardLink::ReplyMissed() {
  replyOwed_ = true;
  LoseStep();
}

bool TBoardLink::AwaitReply() {
  // A failed port ends the wait at once; nothing can arrive any more.
  PumpUntil(ReplyTimeoutMs, [this] { return rx_.RxState == RxIdle || !comm_.IsOpen(); });
  return rx_.RxState == RxIdle;
}

bool TBoardLink::SendDatagram(uint8_t d0, uint8_t d1, uint8_t d2, uint8_t d3, bool raiseOnTimeout) {
  DiscardUnclaimed();
  rx_.RxState = RxDatagram;
  const bool answered = Transmit(DatagramRequest(d0, d1, d2, d3)) && AwaitReply();
  if (answered) return true;
  rx_.RxState = RxIdle;
  ReplyMissed();
  if (raiseOnTimeout) throw ETimeout();
  return false;
}

bool TBoardLink::SendWithoutReply(const QByteArray &request) {
  // Whatever a missed reply left waiting, this request expects nothing: its
  // answer arrives unclaimed, and the next run settles the line first.
  rx_.RxState = RxIdle;
  DiscardUnclaimed();
  const bool sent = Transmit(request);
  ReplyMissed();
  return sent;
}

int TBoardLink::ReadLoad(uint8_t motor) {
  assert(motor < LoadMotorCount);
  DiscardUnclaimed();
  rx_.RxState = RxLoad;
  if (Transmit(LoadQueryRequest()) && AwaitReply()) return rx_.LoadReply[1 + motor];
  // The state stays at RxLoad: a late reply is still taken.
  ReplyMissed();
  return -1;
}

void TBoardLink::SendLoadSetup(uint8_t motor, uint8_t parameter) {
  DiscardUnclaimed();
  Transmit(LoadSetupRequest(motor, parameter));
}

void TBoardLink::SettleLine() {
  if (rx_.RxState == RxIdentify) {
    const uint32_t waited = uint32_t(tickcount::GetTickCount() - probeSentAt_);
    if (waited <= ProbeTimeoutMs)
      PumpUntil(ProbeTimeoutMs - waited,
                [this] { return rx_.RxState != RxIdentify || !comm_.IsOpen(); });
    if (rx_.RxState == RxIdentify) {
      rx_.RxState = RxIdle;
      ReplyMissed();
    }
  }
  if (!inStep_) {
    // A load reply still awaited from before belongs to no exchange of the
    // run; what comes now is discarded as it arrives, and counted.
    rx_.RxState = RxIdle;
    const uint64_t startMs = tickcount::MonotonicMs();
    for (;;) {
      // A line that never falls quiet is not waited for longer than a probe.
      const uint64_t endMs = qMin(unclaimedAtMs_ + LineQuietMs, startMs + ProbeTimeoutMs);
      const uint64_t nowMs = tickcount::MonotonicMs();
      if (!comm_.IsOpen() || nowMs >= endMs) break;
      const uint64_t seen = unclaimedAtMs_;
      PumpUntil(uint32_t(endMs - nowMs),
                [this, seen] { return unclaimedAtMs_ != seen || !comm_.IsOpen(); });
    }
  }
  if (comm_.IsOpen()) comm_.PurgeInput();
  inStep_ = true;
  replyOwed_ = false;
}

void TBoardLink::DetectionTick() {
  if (detectionHeld_) return;
  if (!BoardFound() && rx_.RxState == RxIdle) {
    DiscardUnclaimed();
    rx_.RxState = RxIdentify;
    probeSentAt_ = tickcount::GetTickCount();
    comm_.Write(ProbeRequest());
  } else if (rx_.RxState == RxIdentify &&
             uint32_t(tickcount::GetTickCount() - probeSentAt_) > ProbeTimeoutMs) {
    rx_.RxState = RxIdle;
    ReplyMissed();
    SetDetection(TDetection::Silent);
  }
}

void TBoardLink::Comm32RxChar(int count) {
  using TOutcome = TReplyStateMachine::TOutcome;
  switch (rx_.Comm32RxChar(count, comm_)) {
    case TOutcome::Nothing: break;
    case TOutcome::Purged:
      if (count > 0) LoseStep();
      break;
    case TOutcome::ReplyTaken:
      ++repliesTaken_;
      static_assert(DatagramReplySize == LoadReplySize);
      if (count > DatagramReplySize) LoseStep();  // more than the reply came
      break;
    case TOutcome::IdentificationAccepted:
      // Nothing to look for until the board is lost again.
      detectionTimer_.stop();
      // The board's own answer to the last probe, at the head of the line:
      // in step, unless an earlier reply is still to come.
      if (count > IdentificationReplySize)
        LoseStep();
      else if (!replyOwed_)
        inStep_ = true;
      SetDetection(TDetection::Found);
      break;
    case TOutcome::IdentificationRefused:
      LoseStep();
      SetDetection(TDetection::UnknownBoard);
      break;
  }
}

}  // namespace torvex
