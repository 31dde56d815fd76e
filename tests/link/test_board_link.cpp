#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>
#include <cerrno>

#include "AsOrdinaryUser.h"
#include "BoardSim.h"
#include "CpuTime.h"
#include "link/BoardLink.h"
#include "link/TickCount.h"

using namespace torvex;

namespace {

// A link opened on a fresh emulated board.
struct TLinkFixture {
  boardsim::TBoardSim sim;
  TBoardLink link;
  // open: false leaves opening, which starts detection, to the test.
  explicit TLinkFixture(bool open = true) {
    std::string error;
    if (!sim.Start(&error)) qFatal("board emulator: %s", error.c_str());
    const QString device = QString::fromStdString(sim.DevicePath());
    link.Comm32().SetResolver([device](const QString &) { return device; });
    if (open) Open();
  }
  void Open() {
    if (!link.Open("COM1")) qFatal("cannot open %s", sim.DevicePath().c_str());
  }
};

void Wait(int ms) { QTest::qWait(ms); }

// This process's program name as the kernel keeps it, whole.
QString OwnProgram() { return QFileInfo(QCoreApplication::applicationFilePath()).fileName(); }

// The window's detection timer: a precise 100 ms tick driving the link.
}  // namespace

class TestBoardLink : public QObject {
  Q_OBJECT
 private slots:
  void init() { tickcount::SetTickCountNow(uint32_t(tickcount::MonotonicMs())); }

  void datagramWriteThenRead() {
    TLinkFixture f;
    QVERIFY(f.link.SendDatagram(0x0A, 0x00, 0x07, 0xFF, true));  // motor 0, register 5 := 2047
    QCOMPARE(f.sim.Register(0, 5) & 0xFFFF, 0x07FFu);
    QVERIFY(f.link.SendDatagram(0x20 + 0x19, 0, 0, 0, true));  // motor 1, read register 12
    const uint32_t reg12 = f.sim.Register(1, 12);
    QCOMPARE(f.link.DatagramReply()[2], uint8_t(reg12 >> 8));
    QCOMPARE(f.link.DatagramReply()[3], uint8_t(reg12));
    QCOMPARE(f.link.RxState(), RxIdle);
    const auto requests = f.sim.Requests();
    QCOMPARE(requests.size(), size_t(2));
    QCOMPARE(requests[0].Bytes, (std::vector<uint8_t>{0x23, 0x0A, 0x00, 0x07, 0xFF}));
  }

  // A pseudo-terminal has no low-latency mode: the request is refused and
  // the port works as before, also after closing and opening again.
  void lowLatencyRefusedByAPseudoTerminal() {
    TLinkFixture f;
    QCOMPARE(f.link.Comm32().LowLatency(), TLowLatency::Refused);
    QVERIFY(f.link.SendDatagram(0x19, 0, 0, 0, true));
    f.link.Close();
    QVERIFY(f.link.Open("COM1"));
    QCOMPARE(f.link.Comm32().LowLatency(), TLowLatency::Refused);
    QVERIFY(f.link.ReadLoad(0) >= 0);
  }

  void loadQueryAndSetup() {
    TLinkFixture f;
    f.link.SendLoadSetup(1, 8);
    const int load = f.link.ReadLoad(1);
    QVERIFY(load >= 0 && load <= 7);
    QCOMPARE(f.link.RxState(), RxIdle);
    const auto requests = f.sim.Requests();
    QCOMPARE(requests.size(), size_t(2));
    QCOMPARE(requests[0].Bytes, (std::vector<uint8_t>{0x53, 1, 8}));
  }

  void splitAndSurplusRepliesComplete() {
    TLinkFixture f;
    f.sim.SetChunking(1, 5);
    QVERIFY(f.link.SendDatagram(0x19, 0, 0, 0, false));
    QCOMPARE(f.link.DatagramReply()[3], uint8_t(f.sim.Register(0, 12)));
    QVERIFY(f.link.ReadLoad(0) >= 0);
    // Surplus bytes that come with a reply are discarded with it.
    f.sim.SetChunking(0, 0);
    f.sim.SetSurplusBytes(3);
    QVERIFY(f.link.ReadLoad(0) >= 0);
    QVERIFY(f.link.SendDatagram(0x19, 0, 0, 0, false));
    QCOMPARE(f.link.DatagramReply()[3], uint8_t(f.sim.Register(0, 12)));
  }

  void datagramTimeout_data() {
    QTest::addColumn<bool>("raise");
    QTest::addColumn<uint32_t>("tickAtStart");
    QTest::newRow("returns false") << false << 0u;
    QTest::newRow("raises ETimeout") << true << 0u;
    QTest::newRow("across the tick wrap") << false << 0xFFFFFFFFu - 300u;
  }
  void datagramTimeout() {
    QFETCH(bool, raise);
    QFETCH(uint32_t, tickAtStart);
    TLinkFixture f;
    f.sim.SetSilent(true);
    if (tickAtStart) tickcount::SetTickCountNow(tickAtStart);
    QElapsedTimer t;
    t.start();
    const double cpu0 = ProcessCpuSeconds();
    bool raised = false, answered = true;
    try {
      answered = f.link.SendDatagram(0x0B, 0, 0, 0, raise);
    } catch (const ETimeout &) {
      raised = true;
    }
    const qint64 elapsed = t.elapsed();
    QCOMPARE(raised, raise);
    if (!raise) QVERIFY(!answered);
    QVERIFY2(elapsed >= 1000 && elapsed < 1300, qPrintable(QString::number(elapsed)));
    QCOMPARE(f.link.RxState(), RxIdle);
    // The wait blocks in the event loop; it must not burn a core.
    QVERIFY(ProcessCpuSeconds() - cpu0 < 0.3);
  }

  void loadTimeoutKeepsStateAndTakesLateReply() {
    TLinkFixture f;
    f.link.SendDatagram(0x0B, 0, 0, 0, false);  // settle the link
    f.sim.SetReplyDelayMs(1300);
    QElapsedTimer t;
    t.start();
    QCOMPARE(f.link.ReadLoad(0), -1);
    QVERIFY(t.elapsed() >= 1000);
    QCOMPARE(f.link.RxState(), RxLoad);
    QTRY_COMPARE_WITH_TIMEOUT(f.link.RxState(), RxIdle, 2000);
  }

  void detectionFindsBoardAfterFirstTick() {
    TLinkFixture f(false);
    QSignalSpy status(&f.link, &TBoardLink::DetectionChanged);
    QElapsedTimer t;
    t.start();
    f.Open();
    QTRY_VERIFY_WITH_TIMEOUT(f.link.BoardFound(), 2000);
    QVERIFY2(t.elapsed() >= 90 && t.elapsed() < 400, qPrintable(QString::number(t.elapsed())));
    QCOMPARE(status.size(), 1);
    QCOMPARE(status[0][0].value<TDetection>(), TDetection::Found);
    // Once found, the ticks send nothing more.
    const size_t probes = f.sim.Requests().size();
    Wait(350);
    QCOMPARE(f.sim.Requests().size(), probes);
  }

  // An identification that comes in pieces within the probe's time-out is
  // taken whole: nothing discards the probe's own reply, and the ticks while
  // it comes send nothing.
  void identificationInPiecesIsFound() {
    TLinkFixture f(false);
    f.sim.SetChunking(2, 300);  // ten bytes in 1.2 s
    QSignalSpy status(&f.link, &TBoardLink::DetectionChanged);
    f.Open();
    QTRY_VERIFY_WITH_TIMEOUT(f.link.BoardFound(), 4000);
    QCOMPARE(status.size(), 1);
    QCOMPARE(status[0][0].value<TDetection>(), TDetection::Found);
    QCOMPARE(f.sim.Requests().size(), size_t(1));
  }

  void detectionReportsSilentBoardThenProbesAgain() {
    TLinkFixture f(false);
    f.sim.SetSilent(true);
    QSignalSpy status(&f.link, &TBoardLink::DetectionChanged);
    QElapsedTimer t;
    t.start();
    f.Open();
    QTRY_COMPARE_WITH_TIMEOUT(status.size(), 1, 4000);
    const qint64 shownAt = t.elapsed();
    QCOMPARE(status[0][0].value<TDetection>(), TDetection::Silent);
    QVERIFY2(shownAt >= 2050 && shownAt < 2600, qPrintable(QString::number(shownAt)));
    QTRY_COMPARE_WITH_TIMEOUT(f.sim.Requests().size(), size_t(2), 1000);
    const auto requests = f.sim.Requests();
    const auto gap =
        std::chrono::duration_cast<std::chrono::milliseconds>(requests[1].At - requests[0].At);
    QVERIFY2(gap.count() >= 2050 && gap.count() < 2700, qPrintable(QString::number(gap.count())));
    QVERIFY(!f.link.BoardFound());
  }

  void wrongIdentificationIsProbedEveryTick() {
    TLinkFixture f(false);
    f.sim.SetWrongIdentification(true);
    QSignalSpy status(&f.link, &TBoardLink::DetectionChanged);
    f.Open();
    Wait(650);
    QVERIFY(!f.link.BoardFound());
    // Each answer is reported as another board; probing goes on.
    QVERIFY(!status.isEmpty());
    for (const QList<QVariant> &event : status)
      QCOMPARE(event[0].value<TDetection>(), TDetection::UnknownBoard);
    QCOMPARE(f.link.LastIdentification().size(), 10);
    QVERIFY(f.sim.Requests().size() >= 4);
  }

  void unplugDuringDetectionClosesPortWithoutSpinning() {
    TLinkFixture f(false);
    QSignalSpy lost(&f.link, &TBoardLink::PortLost);
    f.sim.SetSilent(true);
    f.Open();
    Wait(250);
    f.sim.HangUp();
    QTRY_COMPARE_WITH_TIMEOUT(lost.size(), 1, 2000);
    QVERIFY(!f.link.IsOpen());
    const double cpu0 = ProcessCpuSeconds();
    Wait(500);
    QCOMPARE(lost.size(), 1);
    const double cpu = ProcessCpuSeconds() - cpu0;
    QVERIFY2(cpu < 0.3, qPrintable(QString::number(cpu)));
  }

  // A symbolic link to the device and the device path lead to one lock:
  // whichever comes second is refused and told who holds the port, and the
  // first goes on undisturbed.
  void oneOwnerPerDevice_data() {
    QTest::addColumn<bool>("linkFirst");
    QTest::newRow("link, then the device path") << true;
    QTest::newRow("device path, then the link") << false;
  }
  void oneOwnerPerDevice() {
    QFETCH(bool, linkFirst);
    boardsim::TBoardSim sim;
    QVERIFY(sim.Start());
    QTemporaryDir dir;
    const QString device = QString::fromStdString(sim.DevicePath());
    const QString link = dir.filePath(QStringLiteral("board"));
    QVERIFY(QFile::link(device, link));
    const QString first = linkFirst ? link : device, second = linkFirst ? device : link;

    TBoardLink owner;
    owner.Comm32().SetResolver([first](const QString &) { return first; });
    QVERIFY(owner.Open(QStringLiteral("COM1")));
    TComm32 other;
    other.SetResolver([second](const QString &) { return second; });
    other.Open();
    QVERIFY(!other.IsOpen());
    // The lock file named is the port's own, named after the node.
    const QString busy = QStringLiteral("%1 is busy: %2 (PID %3) holds it (lock file ")
                             .arg(second, OwnProgram())
                             .arg(QCoreApplication::applicationPid());
    QCOMPARE(other.OpenFailure().Kind, TFailureKind::Busy);
    const QString failure = other.OpenFailure().Reason;
    QVERIFY2(failure.startsWith(busy) && failure.endsWith(QStringLiteral(").")),
             qPrintable(failure));
    QFile lock(failure.mid(busy.size()).chopped(2));
    QCOMPARE(QFileInfo(lock).fileName(),
             QStringLiteral("LCK..") + device.mid(5).replace(u'/', u'_'));
    QVERIFY(lock.open(QIODevice::ReadOnly));
    QCOMPARE(lock.readLine().trimmed().toLongLong(), QCoreApplication::applicationPid());
    QVERIFY(owner.SendDatagram(0x19, 0, 0, 0, false));
    QCOMPARE(owner.DatagramReply()[2], uint8_t(sim.Register(0, 12) >> 8));
    QCOMPARE(sim.Requests().size(), size_t(1));
    // Closed, the port is free for the other name.
    owner.Close();
    other.Open();
    QVERIFY(other.IsOpen());
  }

  // A program that ignores lock files is kept out as well while the port is
  // open, and let in once it is closed.
  void openPortIsExclusive() {
    TLinkFixture f;
    const QByteArray device = QFile::encodeName(QString::fromStdString(f.sim.DevicePath()));
    QVERIFY(::chmod(device.constData(), 0666) == 0);  // any user may open it
    auto openAsOrdinaryUser = [&device](int &error) {
      TAsOrdinaryUser user;  // root would pass the exclusive mode
      const int fd = ::open(device.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
      error = fd < 0 ? errno : 0;
      if (fd >= 0) ::close(fd);
    };
    int error = 0;
    openAsOrdinaryUser(error);
    QCOMPARE(error, EBUSY);
    f.link.Close();
    openAsOrdinaryUser(error);
    QCOMPARE(error, 0);
  }

  // Bytes the device received before the port was opened (here written to
  // a bare pseudo-terminal that nobody reads) are gone once it is open.
  void openingDiscardsWhatWasWaiting() {
    struct TTerminal {
      int Master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      int Slave = -1;  // keeps the input queue while no port is open
      ~TTerminal() {
        for (int fd : {Master, Slave})
          if (fd >= 0) ::close(fd);
      }
    } t;
    QVERIFY(t.Master >= 0 && grantpt(t.Master) == 0 && unlockpt(t.Master) == 0);
    const QString device = QString::fromLocal8Bit(ptsname(t.Master));
    t.Slave = ::open(ptsname(t.Master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios raw{};
    QVERIFY(t.Slave >= 0 && tcgetattr(t.Slave, &raw) == 0);
    cfmakeraw(&raw);
    QVERIFY(tcsetattr(t.Slave, TCSANOW, &raw) == 0);
    QCOMPARE(::write(t.Master, "\x00\x00\x5a\x04", 4), ssize_t(4));
    int queued = 0;
    QDeadlineTimer deadline(5000);
    while ((::ioctl(t.Slave, FIONREAD, &queued) != 0 || queued < 4) && !deadline.hasExpired())
      QThread::msleep(1);
    QCOMPARE(queued, 4);

    TComm32 comm;
    comm.SetResolver([device](const QString &) { return device; });
    comm.Open();
    QVERIFY(comm.IsOpen());
    QCOMPARE(comm.InputWaiting(), qint64(0));
  }

  // A reply given up on arrives while the link waits for nothing and no
  // event is handled: the next exchange takes its own reply, not that one.
  void bytesWaitingBeforeARequestAreDiscarded() {
    TLinkFixture f;
    f.sim.SetRegister(0, 3, 0x00A1B2);
    f.sim.SetReplyDelayMs(1300);
    QVERIFY(!f.link.SendDatagram(0x07, 0, 0, 0, false));  // read register 3: too late
    f.sim.SetReplyDelayMs(0);
    QDeadlineTimer deadline(5000);
    while (f.link.Comm32().InputWaiting() < 4 && !deadline.hasExpired()) QThread::msleep(5);
    QCOMPARE(f.link.Comm32().InputWaiting(), qint64(4));
    QVERIFY(f.link.SendDatagram(0x19, 0, 0, 0, false));  // register 12
    QCOMPARE(f.link.DatagramReply()[2], uint8_t(f.sim.Register(0, 12) >> 8));
    QCOMPARE(f.link.DatagramReply()[3], uint8_t(f.sim.Register(0, 12)));
  }

  // A board whose identification takes longer than the probe may: the end of
  // it comes after detection has given up. Settled before exchanges start,
  // the link takes each reply from its own first byte.
  void lateEndOfAProbeReplyDoesNotShiftLaterReplies() {
    TLinkFixture f(false);
    f.sim.SetChunking(2, 650);  // ten bytes in 2.6 s; four in 0.65 s
    QSignalSpy status(&f.link, &TBoardLink::DetectionChanged);
    // A run starts as soon as detection has given up, before the next probe.
    connect(&f.link, &TBoardLink::DetectionChanged, [&] { f.link.HoldDetection(true); });
    f.Open();
    QTRY_COMPARE_WITH_TIMEOUT(status.size(), 1, 4000);
    QCOMPARE(status[0][0].value<TDetection>(), TDetection::Silent);
    f.link.SettleLine();
    // The end of the identification has come and gone.
    QCOMPARE(f.sim.Requests().size(), size_t(1));
    QVERIFY(f.link.SendDatagram(0x19, 0, 0, 0, false));  // register 12
    QCOMPARE(f.link.DatagramReply()[2], uint8_t(f.sim.Register(0, 12) >> 8));
    QCOMPARE(f.link.DatagramReply()[3], uint8_t(f.sim.Register(0, 12)));
    f.sim.SetFixedLoad(1, 3);
    QCOMPARE(f.link.ReadLoad(1), 3);
    QVERIFY(f.link.SendDatagram(0x19, 0, 0, 0, false));
    QCOMPARE(f.link.DatagramReply()[3], uint8_t(f.sim.Register(0, 12)));
  }

  // A board that answered its probe in time is in step: a run starts at
  // once, with no wait for the line to fall quiet.
  void settlingAfterAnIdentificationCostsNothing() {
    TLinkFixture f(false);
    f.Open();
    QTRY_VERIFY_WITH_TIMEOUT(f.link.BoardFound(), 2000);
    f.link.HoldDetection(true);
    QElapsedTimer t;
    t.start();
    f.link.SettleLine();
    QVERIFY2(t.elapsed() < 100, qPrintable(QString::number(t.elapsed())));
  }

  void unplugDuringExchangeEndsTheWait() {
    TLinkFixture f;
    QSignalSpy lost(&f.link, &TBoardLink::PortLost);
    f.sim.SetReplyDelayMs(800);
    QTimer::singleShot(100, [&] { f.sim.HangUp(); });
    QElapsedTimer t;
    t.start();
    bool raised = false;
    try {
      f.link.SendDatagram(0x0B, 0, 0, 0, true);
    } catch (const ETimeout &) {
      raised = true;
    }
    QVERIFY(raised);
    QVERIFY2(t.elapsed() < 700, qPrintable(QString::number(t.elapsed())));
    QTRY_COMPARE_WITH_TIMEOUT(lost.size(), 1, 1000);
    // Later exchanges fail at once instead of waiting on a dead port.
    t.restart();
    QCOMPARE(f.link.ReadLoad(0), -1);
    QVERIFY(t.elapsed() < 100);
  }
};

QTEST_GUILESS_MAIN(TestBoardLink)
#include "test_board_link.moc"
