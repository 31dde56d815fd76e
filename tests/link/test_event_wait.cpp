#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "CpuTime.h"
#include "link/EventWait.h"
#include "link/TickCount.h"

using namespace torvex;

namespace {

// What a wait saw: its length on the monotonic clock, in nanoseconds and in
// whole milliseconds.
struct TWaited {
  uint64_t Ns = 0;
  qint64 Ms = 0;
  bool Done = false;
  // Longer than limitMs, by at most lateMs.
  bool LastedMoreThan(uint32_t limitMs, uint32_t lateMs) const {
    return Ns > uint64_t(limitMs) * 1000000u && Ns <= uint64_t(limitMs + lateMs) * 1000000u;
  }
};

TWaited Wait(uint32_t limitMs, const std::function<bool()> &done) {
  const uint64_t t0 = tickcount::MonotonicNs();
  QElapsedTimer clock;
  clock.start();
  const bool result = PumpUntil(limitMs, done);
  const uint64_t ns = tickcount::MonotonicNs() - t0;
  return {ns, clock.elapsed(), result};
}

// A wait that lost its timer lasts until some other event comes, which these
// tests send only after 5 s.
constexpr uint32_t OnTimeMs = 100;
constexpr int WatchdogMs = 5000;

}  // namespace

class TestEventWait : public QObject {
  Q_OBJECT
 private slots:
  void init() { tickcount::SetTickCountNow(uint32_t(tickcount::MonotonicMs())); }

  // With nothing else to wake it, a wait ends once more than its limit has
  // passed (the tick counter's wrap changes nothing), and burns no processor
  // meanwhile.
  void endsJustPastTheLimit_data() {
    QTest::addColumn<uint32_t>("limit");
    QTest::addColumn<uint32_t>("tickAtStart");
    QTest::newRow("0 ms") << 0u << 0u;
    QTest::newRow("18 ms") << 18u << 0u;
    QTest::newRow("300 ms") << 300u << 0u;
    QTest::newRow("300 ms across the wrap") << 300u << 0xFFFFFFFFu - 100u;
  }
  void endsJustPastTheLimit() {
    QFETCH(uint32_t, limit);
    QFETCH(uint32_t, tickAtStart);
    if (tickAtStart) tickcount::SetTickCountNow(tickAtStart);
    QObject context;
    QTimer::singleShot(WatchdogMs, &context, [] {});
    const double cpu0 = ProcessCpuSeconds();
    const TWaited w = Wait(limit, [] { return false; });
    const double cpu = ProcessCpuSeconds() - cpu0;
    QVERIFY(!w.Done);
    QVERIFY2(w.LastedMoreThan(limit, OnTimeMs), qPrintable(QString::number(w.Ns)));
    QVERIFY2(cpu < 0.3 * limit / 1000.0 + 0.02, qPrintable(QString::number(cpu)));
  }

  // At least one pump: what is already posted runs even when there is
  // nothing to wait for.
  void pumpsAtLeastOnce() {
    bool ran = false;
    QMetaObject::invokeMethod(
        this, [&ran] { ran = true; }, Qt::QueuedConnection);
    const TWaited w = Wait(1000, [] { return true; });
    QVERIFY(w.Done);
    QVERIFY(ran);
    QVERIFY(w.Ms < 1000);
  }

  // A wait inside a wait (a message box, a paint or a click during a run's
  // wait): each ends at its own deadline; the outer one also when the inner
  // one outlasted it or began from a posted event, after which Qt's own loop
  // goes back to sleep without returning to the outer wait first.
  void nestedWaitsKeepTheirDeadlines_data() {
    QTest::addColumn<uint32_t>("outerLimit");
    QTest::addColumn<int>("innerAt");
    QTest::addColumn<uint32_t>("innerLimit");
    QTest::addColumn<int>("innerDoneAfter");  // -1: never done
    QTest::addColumn<bool>("posted");
    QTest::newRow("inner within the outer's time") << 300u << 50 << 100u << -1 << false;
    QTest::newRow("inner within, from a posted event") << 300u << 50 << 100u << -1 << true;
    QTest::newRow("inner outlasts the outer") << 100u << 20 << 300u << -1 << false;
    QTest::newRow("inner outlasts, from a posted event") << 100u << 20 << 300u << -1 << true;
    QTest::newRow("inner done early") << 300u << 50 << 1000u << 30 << true;
  }
  void nestedWaitsKeepTheirDeadlines() {
    QFETCH(uint32_t, outerLimit);
    QFETCH(int, innerAt);
    QFETCH(uint32_t, innerLimit);
    QFETCH(int, innerDoneAfter);
    QFETCH(bool, posted);
    QObject context;  // cancels what is still pending when the test ends
    QElapsedTimer clock;
    clock.start();
    TWaited inner;
    qint64 innerEndMs = -1;
    bool innerDone = false;
    const auto runInner = [&] {
      if (innerDoneAfter >= 0)
        QTimer::singleShot(innerDoneAfter, &context, [&innerDone] { innerDone = true; });
      inner = Wait(innerLimit, [&innerDone] { return innerDone; });
      innerEndMs = clock.elapsed();
    };
    QTimer::singleShot(innerAt, &context, [&] {
      if (posted)
        QMetaObject::invokeMethod(&context, runInner, Qt::QueuedConnection);
      else
        runInner();
    });
    QTimer::singleShot(WatchdogMs, &context, [] {});

    const TWaited outer = Wait(outerLimit, [] { return false; });
    const qint64 outerEndMs = clock.elapsed();

    QVERIFY2(innerEndMs >= 0, "the inner wait ran inside the outer one");
    if (innerDoneAfter < 0) {
      QVERIFY(!inner.Done);
      QVERIFY2(inner.LastedMoreThan(innerLimit, OnTimeMs), qPrintable(QString::number(inner.Ns)));
    } else {
      QVERIFY(inner.Done);
      QVERIFY2(inner.Ms < innerLimit, qPrintable(QString::number(inner.Ms)));
    }
    QVERIFY(!outer.Done);
    QVERIFY2(outer.Ns > uint64_t(outerLimit) * 1000000u, qPrintable(QString::number(outer.Ns)));
    // At its own deadline, or as soon as the inner wait has returned.
    const qint64 due = qMax<qint64>(outerLimit + 1, innerEndMs);
    QVERIFY2(outerEndMs <= due + OnTimeMs,
             qPrintable(QString("ended at %1 ms, due at %2 ms").arg(outerEndMs).arg(due)));
  }
};

QTEST_GUILESS_MAIN(TestEventWait)
#include "test_event_wait.moc"
