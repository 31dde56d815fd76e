// Termination signals reach the event loop as one Arrived, repeats change
// nothing, an ignored signal stays ignored, and the old handlers come back.
#include <signal.h>

#include <QSignalSpy>
#include <QtTest>

#include "link/TerminationSignals.h"

using namespace torvex;

namespace {

bool SameDisposition(const struct sigaction &a, const struct sigaction &b) {
  return a.sa_handler == b.sa_handler && a.sa_flags == b.sa_flags;
}

}  // namespace

class TestTerminationSignals : public QObject {
  Q_OBJECT

 private slots:
  void firstSignalArrivesOnceAndLaterOnesChangeNothing_data() {
    QTest::addColumn<QList<int>>("sent");
    QTest::addColumn<int>("arrived");
    QTest::newRow("SIGINT") << QList<int>{SIGINT} << SIGINT;
    QTest::newRow("SIGTERM") << QList<int>{SIGTERM} << SIGTERM;
    QTest::newRow("SIGHUP") << QList<int>{SIGHUP} << SIGHUP;
    QTest::newRow("SIGTERM, then SIGINT and SIGHUP")
        << QList<int>{SIGTERM, SIGINT, SIGHUP} << SIGTERM;
    QTest::newRow("SIGHUP three times") << QList<int>{SIGHUP, SIGHUP, SIGHUP} << SIGHUP;
  }
  void firstSignalArrivesOnceAndLaterOnesChangeNothing() {
    QFETCH(QList<int>, sent);
    QFETCH(int, arrived);
    struct sigaction before[3];
    const int watched[] = {SIGINT, SIGTERM, SIGHUP};
    for (int i = 0; i < 3; ++i) sigaction(watched[i], nullptr, &before[i]);
    {
      TTerminationSignals caught;
      QSignalSpy spy(&caught, &TTerminationSignals::Arrived);
      QCOMPARE(caught.Received(), 0);
      // The process would end here without the handlers.
      for (const int number : sent) QCOMPARE(::raise(number), 0);
      // Known at once, before the event loop has run.
      QCOMPARE(caught.Received(), arrived);
      QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 10000);
      QCOMPARE(spy.at(0).at(0).toInt(), arrived);
      // raise() has written to the pipe before it returns; one pass of the
      // loop serves the notifier.
      QCOMPARE(::raise(sent.first()), 0);
      QCoreApplication::processEvents();
      QCOMPARE(spy.count(), 1);
    }
    for (int i = 0; i < 3; ++i) {
      struct sigaction after {};
      sigaction(watched[i], nullptr, &after);
      QVERIFY2(SameDisposition(after, before[i]), qPrintable(QString::number(watched[i])));
    }
  }

  // nohup, or a background job of a script: the user asked for the signal
  // to be ignored, and it is.
  void signalIgnoredBeforehandStaysIgnored() {
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    QCOMPARE(sigaction(SIGHUP, &ignore, &previous), 0);
    {
      TTerminationSignals caught;
      QSignalSpy spy(&caught, &TTerminationSignals::Arrived);
      QCOMPARE(::raise(SIGHUP), 0);
      QCoreApplication::processEvents();
      QCOMPARE(spy.count(), 0);
      QCOMPARE(caught.Received(), 0);
      QCOMPARE(::raise(SIGTERM), 0);
      QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 10000);
      QCOMPARE(spy.at(0).at(0).toInt(), int(SIGTERM));
    }
    struct sigaction after {};
    sigaction(SIGHUP, nullptr, &after);
    QVERIFY(after.sa_handler == SIG_IGN);
    sigaction(SIGHUP, &previous, nullptr);
  }

  // A second object starts afresh: nothing left over from the first.
  void aNewObjectStartsWithoutTheOldSignal() {
    {
      TTerminationSignals first;
      QCOMPARE(::raise(SIGTERM), 0);
      QCOMPARE(first.Received(), int(SIGTERM));
    }
    TTerminationSignals second;
    QSignalSpy spy(&second, &TTerminationSignals::Arrived);
    QCOMPARE(second.Received(), 0);
    QCoreApplication::processEvents();
    QCOMPARE(spy.count(), 0);
  }
};

QTEST_GUILESS_MAIN(TestTerminationSignals)
#include "test_termination_signals.moc"
