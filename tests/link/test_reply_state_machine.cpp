/*
 * Feeds replies to the receive state machine from a queue in memory, so no serial port is needed.
 * Each test puts the machine in a state that expects a certain reply, or leaves it idle, and lets
 * bytes arrive. It then checks the outcome, the next state and what remains queued.
 */
#include <QtTest>

#include "link/ReplyStateMachine.h"

using namespace torvex;

namespace {
// The receive queue as bytes in memory: what arrived and is still waiting.
class TByteQueue : public TRxQueue {
 public:
  QByteArray waiting;
  // Hands out at most count bytes from the front and removes them; a short queue gives fewer.
  QByteArray Read(int count) override {
    const QByteArray head = waiting.left(count);
    waiting.remove(0, count);
    return head;
  }
  void PurgeInput() override { waiting.clear(); }
  // Bytes arrive and the notification is handled.
  TReplyStateMachine::TOutcome Arrive(TReplyStateMachine &rx, const QByteArray &bytes) {
    waiting += bytes;
    // The count is everything still waiting, not just the new bytes, so a reply in two halves is
    // announced as 2 and then 4.
    return rx.Comm32RxChar(int(waiting.size()), *this);
  }
};
using TOutcome = TReplyStateMachine::TOutcome;
}  // namespace

class TestReplyStateMachine : public QObject {
  Q_OBJECT
 private slots:
  void splitReplyCompletesOnSecondNotification() {
    TReplyStateMachine rx;
    TByteQueue q;
    rx.RxState = RxDatagram;
    QCOMPARE(q.Arrive(rx, QByteArray::fromHex("0102")), TOutcome::Nothing);
    QCOMPARE(rx.RxState, RxDatagram);
    QCOMPARE(q.waiting.size(), 2);
    QCOMPARE(q.Arrive(rx, QByteArray::fromHex("0304")), TOutcome::ReplyTaken);
    QCOMPARE(rx.RxState, RxIdle);
    QCOMPARE(QByteArray(reinterpret_cast<char *>(rx.DatagramReply), 4),
             QByteArray::fromHex("01020304"));
  }

  void surplusBytesAreDiscarded() {
    TReplyStateMachine rx;
    TByteQueue q;
    rx.RxState = RxLoad;
    QCOMPARE(q.Arrive(rx, QByteArray::fromHex("000502007777")), TOutcome::ReplyTaken);
    QCOMPARE(rx.LoadReply[1], uint8_t(5));
    QCOMPARE(rx.LoadReply[2], uint8_t(2));
    QVERIFY(q.waiting.isEmpty());
  }

  void idleDiscardsEverything() {
    TReplyStateMachine rx;
    TByteQueue q;
    // A marker that differs from the first arriving byte, 0xaa, so a copy made while idle would
    // show.
    rx.DatagramReply[0] = 9;
    QCOMPARE(q.Arrive(rx, QByteArray::fromHex("aabbccdd")), TOutcome::Purged);
    QVERIFY(q.waiting.isEmpty());
    QCOMPARE(rx.DatagramReply[0], uint8_t(9));
    QCOMPARE(rx.RxState, RxIdle);
  }

  void identification_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("version 1") << QByteArray("DI910 V3.1") << true;
    QTest::newRow("last byte 0") << QByteArray("DI910 V3.0") << false;
    // As a signed char 0xff is -1, below '0', so a signed comparison of the last byte would refuse
    // this row.
    QTest::newRow("high byte") << QByteArray("DI910 V3.\xff") << true;
    QTest::newRow("shifted by one byte") << QByteArray("xDI910 V3.1") << false;
    QTest::newRow("other board") << QByteArray("DI911 V3.1") << false;
  }
  void identification() {
    QFETCH(QByteArray, reply);
    QFETCH(bool, accepted);
    TReplyStateMachine rx;
    TByteQueue q;
    rx.RxState = RxIdentify;
    QCOMPARE(q.Arrive(rx, reply),
             accepted ? TOutcome::IdentificationAccepted : TOutcome::IdentificationRefused);
    QCOMPARE(rx.RxState, RxIdle);
    QVERIFY(q.waiting.isEmpty());
  }

  void nineBytesStartNothing() {
    TReplyStateMachine rx;
    TByteQueue q;
    rx.RxState = RxIdentify;
    // One byte short of the ten: the state must survive so that the "2" can complete the reply.
    QCOMPARE(q.Arrive(rx, "DI910 V3."), TOutcome::Nothing);
    QCOMPARE(rx.RxState, RxIdentify);
    QCOMPARE(q.Arrive(rx, "2"), TOutcome::IdentificationAccepted);
  }
};

QTEST_GUILESS_MAIN(TestReplyStateMachine)
#include "test_reply_state_machine.moc"
