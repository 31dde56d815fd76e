#include <QProcess>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <memory>

#include "BoardClient.h"
#include "BoardSim.h"
#include "CpuTime.h"

using namespace torvex;

using boardsim::TBoardSim;
using boardsim::TIdentification;
using TClock = std::chrono::steady_clock;

Q_DECLARE_METATYPE(TIdentification)

namespace {

const TBytes ProbeBytes{0xFF};
const TBytes LoadQueryBytes{'s'};

QByteArray Hex(const TBytes &bytes) {
  return QByteArray(reinterpret_cast<const char *>(bytes.data()), static_cast<int>(bytes.size()))
      .toHex(' ');
}

double Milliseconds(TClock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double SampleStdDev(const std::vector<int> &values) {
  double mean = 0;
  for (int v : values) mean += v;
  mean /= values.size();
  double sum = 0;
  for (int v : values) sum += (v - mean) * (v - mean);
  return std::sqrt(sum / (values.size() - 1));
}

// Polls register 5 until it reads `target`; returns the number of polls, or
// -1 when `maxPolls` were not enough. Every reading must be a 12-bit value
// moving monotonically toward the target.
int PollUntilSettled(TBoardClient &client, int motor, int target, int maxPolls) {
  int previous = INT_MIN;
  for (int poll = 1; poll <= maxPolls; ++poll) {
    const TBytes reply = client.Exchange(Datagram(motor, 5, true), 4);
    if (reply.size() != 4 || reply[0] != 0 || reply[1] != 0 || reply[2] > 0x0F) return -1;
    const int actual = ReplyVelocity(reply);
    if (previous != INT_MIN && std::abs(target - actual) > std::abs(target - previous)) return -1;
    if (actual == target) return poll;
    previous = actual;
  }
  return -1;
}

// What a client finds that keeps the settings it found: no echo (the board
// would read its own replies back), no line editing, no CR/LF or XON/XOFF
// handling.
bool DeviceIsRaw(const std::string &device) {
  const int fd = open(device.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  termios tio{};
  const bool got = fd >= 0 && tcgetattr(fd, &tio) == 0;
  if (fd >= 0) close(fd);
  return got && (tio.c_lflag & (ECHO | ICANON | ISIG)) == 0 &&
         (tio.c_iflag & (IXON | ICRNL | INLCR | ISTRIP)) == 0 && (tio.c_oflag & OPOST) == 0;
}

TBytes VelocityWrite(int motor, int velocity) {
  return Datagram(motor, 5, false, static_cast<uint32_t>(velocity) & 0xFFFF);
}

}  // namespace

class TestBoardSim : public QObject {
  Q_OBJECT

  std::unique_ptr<TBoardSim> sim_;
  std::unique_ptr<TBoardClient> client_;

 private slots:
  void init() {
    sim_ = std::make_unique<TBoardSim>();
    std::string error;
    QVERIFY2(sim_->Start(&error), error.c_str());
    client_ = std::make_unique<TBoardClient>(sim_->DevicePath());
    QVERIFY(client_->IsOpen());
  }
  void cleanup() {
    client_.reset();
    sim_.reset();
  }

  // Before any client has touched the settings, as the tool finds them.
  void freshDeviceIsRaw() {
    TBoardSim fresh;
    QVERIFY(fresh.Start());
    QVERIFY(DeviceIsRaw(fresh.DevicePath()));
  }

  void identification_data() {
    QTest::addColumn<TIdentification>("id");
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("correct") << TIdentification::Correct << QByteArray("DI910 V3.1");
    QTest::newRow("version 3.0") << TIdentification::VersionZero << QByteArray("DI910 V3.0");
    QTest::newRow("prefixed") << TIdentification::Prefixed << QByteArray("\0DI910 V3.1", 11);
  }
  void identification() {
    QFETCH(TIdentification, id);
    QFETCH(QByteArray, reply);
    sim_->SetIdentification(id);
    const TBytes got = client_->Exchange(ProbeBytes, reply.size());
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(got.data()), static_cast<int>(got.size())),
             reply);
    QVERIFY(client_->Drain(100).empty());
  }

  // Another board model: its own identification, and an actual velocity of
  // another width, two's complement in that width, with targets held inside
  // what it can show.
  void anotherBoard_data() {
    QTest::addColumn<int>("target");
    QTest::addColumn<int>("reached");
    QTest::newRow("-300") << -300 << -300;
    QTest::newRow("511") << 511 << 511;
    QTest::newRow("600 clamped") << 600 << 511;
    QTest::newRow("-600 clamped") << -600 << -512;
  }
  void anotherBoard() {
    QFETCH(int, target);
    QFETCH(int, reached);
    sim_->SetIdentificationText("XB420 V2.5");
    sim_->SetVelocityBits(10);
    const TBytes id = client_->Exchange(ProbeBytes, 10);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(id.data()), static_cast<int>(id.size())),
             QByteArray("XB420 V2.5"));
    sim_->SetRampStep(1024);
    client_->Exchange(VelocityWrite(1, target), 4);
    client_->Exchange(Datagram(1, 5, true), 4);  // reports 0, then jumps
    const TBytes reply = client_->Exchange(Datagram(1, 5, true), 4);
    QCOMPARE(ReplyValue(reply), uint32_t(reached) & 0x3FFu);
    QCOMPARE(sim_->ActualVelocity(1), reached);
    // Back to the QM910's identification.
    sim_->SetIdentificationText("");
    const TBytes back = client_->Exchange(ProbeBytes, 10);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(back.data()), 10), QByteArray("DI910 V3.1"));
  }

  // Values chosen so that CR, LF, NUL, XON, XOFF and 0xFF must pass the
  // line unchanged in both directions.
  void registerWriteThenRead_data() {
    QTest::addColumn<int>("motor");
    QTest::addColumn<int>("index");
    QTest::addColumn<uint>("value");
    QTest::addColumn<uint>("initial");
    QTest::newRow("motor 0 reg 12") << 0 << 12 << 0x123456u << uint(boardsim::InitialRegister12);
    QTest::newRow("motor 7 reg 15 all ones") << 7 << 15 << 0xFFFFFFu << 0u;
    QTest::newRow("CR LF NUL") << 1 << 0 << 0x0D0A00u << 0u;
    QTest::newRow("XON XOFF 0xFF") << 2 << 3 << 0x1113FFu << 0u;
  }
  void registerWriteThenRead() {
    QFETCH(int, motor);
    QFETCH(int, index);
    QFETCH(uint, value);
    QFETCH(uint, initial);
    const TBytes written = client_->Exchange(Datagram(motor, index, false, value), 4);
    QCOMPARE(written.size(), size_t(4));
    QCOMPARE(written[0], uint8_t(0));
    QCOMPARE(ReplyValue(written), initial);  // a write answers the previous value
    const TBytes read = client_->Exchange(Datagram(motor, index, true), 4);
    QCOMPARE(read.size(), size_t(4));
    QCOMPARE(read[0], uint8_t(0));
    QCOMPARE(ReplyValue(read), value);
    QCOMPARE(sim_->Register(motor, index), value);
    QCOMPARE(sim_->Register(motor ^ 1, index), initial);  // registers are per motor
    QVERIFY(client_->Drain(50).empty());
  }

  void settingRegisterFromTheApi() {
    sim_->SetRegister(1, 12, 0xABCDEF);
    QCOMPARE(ReplyValue(client_->Exchange(Datagram(1, 12, true), 4)), 0xABCDEFu);
  }

  void velocityRamp_data() {
    QTest::addColumn<int>("motor");
    QTest::addColumn<int>("target");
    QTest::newRow("100") << 0 << 100;
    QTest::newRow("-1") << 1 << -1;
    QTest::newRow("2047") << 0 << 2047;
    QTest::newRow("-2047") << 1 << -2047;
  }
  void velocityRamp() {
    QFETCH(int, motor);
    QFETCH(int, target);
    QCOMPARE(client_->Exchange(VelocityWrite(motor, target), 4).size(), size_t(4));
    QCOMPARE(sim_->Register(motor, 5), uint32_t(target) & 0xFFFF);
    const int polls =
        PollUntilSettled(*client_, motor, target, std::abs(target) / boardsim::DefaultRampStep + 3);
    QVERIFY2(polls >= 2, "the actual velocity must ramp, not jump, and stay a 12-bit value");
    QCOMPARE(sim_->ActualVelocity(motor), target);
    // A sweep one unit at a time settles within two polls at every step.
    const int step = target > 0 ? -1 : 1;
    for (int v = target + step; v != target + 6 * step; v += step) {
      client_->Exchange(VelocityWrite(motor, v), 4);
      const int n = PollUntilSettled(*client_, motor, v, 2);
      QVERIFY2(n >= 1, qPrintable(QString("velocity %1 did not settle within two polls").arg(v)));
    }
  }

  void neverSettleStaysOneOff() {
    sim_->SetNeverSettle(true);
    client_->Exchange(VelocityWrite(0, 40), 4);
    QCOMPARE(PollUntilSettled(*client_, 0, 40, 50), -1);
    QCOMPARE(std::abs(ReplyVelocity(client_->Exchange(Datagram(0, 5, true), 4)) - 40), 1);
    sim_->SetNeverSettle(false);
    QVERIFY(PollUntilSettled(*client_, 0, 40, 2) >= 1);
  }

  // The ten readings the model gives at every velocity fit the vibration
  // class its band promises (green <= 0.35 < yellow < 0.55 <= red).
  void loadModelMatchesItsBands() {
    for (int motor = 0; motor < 3; ++motor) {
      for (int v = -2047; v <= 2047; ++v) {
        std::vector<int> readings;
        for (int i = 0; i < 10; ++i)
          readings.push_back(boardsim::LoadReading(boardsim::DefaultLoadSeed, motor, v, i));
        for (int r : readings) QVERIFY(r >= 0 && r <= 7);
        const double sd = SampleStdDev(readings);
        switch (boardsim::LoadBandAt(v)) {
          case boardsim::TLoadBand::Quiet:
            QVERIFY2(sd <= 0.35, qPrintable(QString::number(v)));
            break;
          case boardsim::TLoadBand::Mild:
            QVERIFY2(sd > 0.35 && sd < 0.55, qPrintable(QString::number(v)));
            break;
          case boardsim::TLoadBand::Resonance:
            QVERIFY2(sd >= 0.55, qPrintable(QString::number(v)));
            break;
        }
      }
    }
    QCOMPARE(boardsim::LoadBandAt(0), boardsim::TLoadBand::Quiet);
    QCOMPARE(boardsim::LoadBandAt(35), boardsim::TLoadBand::Mild);
    QCOMPARE(boardsim::LoadBandAt(-44), boardsim::TLoadBand::Resonance);
  }

  // Motor 0 settled in a resonance band, motor 1 in a quiet one, motor 2
  // never moved: ten queries give the model's readings in order.
  void loadQueryFollowsActualVelocity() {
    client_->Exchange(VelocityWrite(0, 44), 4);
    QVERIFY(PollUntilSettled(*client_, 0, 44, 5) > 0);
    client_->Exchange(VelocityWrite(1, -20), 4);
    QVERIFY(PollUntilSettled(*client_, 1, -20, 5) > 0);
    std::vector<int> motor0;
    for (int i = 0; i < 10; ++i) {
      const TBytes reply = client_->Exchange(LoadQueryBytes, 4);
      QCOMPARE(reply.size(), size_t(4));
      QCOMPARE(reply[0], uint8_t(0));
      QCOMPARE(int(reply[1]), int(boardsim::LoadReading(boardsim::DefaultLoadSeed, 0, 44, i)));
      QCOMPARE(int(reply[2]), 2);
      QCOMPARE(int(reply[3]), 2);
      motor0.push_back(reply[1]);
    }
    QVERIFY(SampleStdDev(motor0) >= 0.55);

    sim_->SetFixedLoad(0, 5);
    sim_->SetFixedLoad(1, 2);
    sim_->SetFixedLoad(2, 0);
    QCOMPARE(Hex(client_->Exchange(LoadQueryBytes, 4)), QByteArray("00 05 02 00"));
  }

  // Requests split over several writes, several in one write, a byte that
  // is no request and a load setup that is not answered.
  void requestLogAndByteStream() {
    const auto before = TClock::now();
    QCOMPARE(client_->Exchange(ProbeBytes, 10).size(), size_t(10));
    const TBytes split = Datagram(0, 12, true);
    client_->Send({split[0], split[1]});
    QTest::qSleep(20);
    client_->Send({split[2]});
    QTest::qSleep(20);
    client_->Send({split[3], split[4]});
    QCOMPARE(ReplyValue(client_->Read(4, 2000)), boardsim::InitialRegister12);
    client_->Send({'x', 'S', 1, 8, 's', '#', 0x0B, 0, 0, 0});
    QCOMPARE(client_->Read(8, 2000).size(), size_t(8));
    QVERIFY(client_->Drain(100).empty());
    QVERIFY(sim_->WaitForRequests(6, 1000));
    const auto after = TClock::now();

    const std::vector<boardsim::TRequest> log = sim_->Requests();
    const std::vector<QByteArray> expected{"ff", "23 19 00 00 00", "78", "53 01 08",
                                           "73", "23 0b 00 00 00"};
    QCOMPARE(log.size(), expected.size());
    for (size_t i = 0; i < log.size(); ++i) {
      QCOMPARE(Hex(log[i].Bytes), expected[i]);
      QVERIFY(log[i].At >= before && log[i].At <= after);
      if (i > 0) QVERIFY(log[i].At >= log[i - 1].At);
    }
    QVERIFY(Milliseconds(log[1].At - log[0].At) >= 35);  // logged when complete
    sim_->ClearRequests();
    QVERIFY(sim_->Requests().empty());
  }

  // Each row sends its requests one at a time and expects the reply sizes.
  void faults_data() {
    QTest::addColumn<int>("fault");
    QTest::addColumn<QList<QByteArray>>("requests");
    QTest::addColumn<QList<int>>("replySizes");
    const QByteArray probe("\xFF", 1), load("s"), velocity("#\x0B\0\0\0", 5);
    QTest::newRow("no fault, load setup unanswered")
        << 0 << QList<QByteArray>{QByteArray("S\1\x08", 3), probe} << QList<int>{0, 10};
    QTest::newRow("silent") << 1 << QList<QByteArray>{probe, velocity} << QList<int>{0, 0};
    QTest::newRow("silent after 2")
        << 2 << QList<QByteArray>{probe, load, probe, velocity} << QList<int>{10, 4, 0, 0};
    QTest::newRow("load queries silent")
        << 3 << QList<QByteArray>{load, velocity, probe} << QList<int>{0, 4, 10};
    QTest::newRow("surplus 3") << 4 << QList<QByteArray>{probe, load} << QList<int>{13, 7};
  }
  void faults() {
    QFETCH(int, fault);
    QFETCH(QList<QByteArray>, requests);
    QFETCH(QList<int>, replySizes);
    switch (fault) {
      case 1: sim_->SetSilent(true); break;
      case 2: sim_->SetSilentAfter(2); break;
      case 3: sim_->SetLoadQueriesSilent(true); break;
      case 4: sim_->SetSurplusBytes(3); break;
    }
    for (int i = 0; i < requests.size(); ++i) {
      client_->Send(TBytes(requests[i].begin(), requests[i].end()));
      const TBytes reply = client_->Read(replySizes[i], 1000);
      QCOMPARE(int(reply.size()), replySizes[i]);
      QVERIFY(client_->Drain(150).empty());
      if (fault == 4) QCOMPARE(Hex(TBytes(reply.end() - 3, reply.end())), QByteArray("a5 a5 a5"));
    }
    QVERIFY(sim_->WaitForRequests(requests.size(), 1000));  // unanswered requests are logged too
  }

  void chunkedReply() {
    sim_->SetChunking(3, 150);
    const auto sent = TClock::now();
    client_->Send(ProbeBytes);
    const TBytes first = client_->Read(10, 60);
    QCOMPARE(first.size(), size_t(3));  // the next piece is 150 ms away
    TBytes all = first;
    const TBytes rest = client_->Read(7, 2000);
    all.insert(all.end(), rest.begin(), rest.end());
    QCOMPARE(Hex(all), Hex(TBytes{'D', 'I', '9', '1', '0', ' ', 'V', '3', '.', '1'}));
    QVERIFY(Milliseconds(TClock::now() - sent) >= 3 * 150 - 5);
  }

  void lateReply() {
    sim_->SetReplyDelayMs(150);
    const auto sent = TClock::now();
    QCOMPARE(client_->Exchange(LoadQueryBytes, 4).size(), size_t(4));
    QVERIFY(Milliseconds(TClock::now() - sent) >= 148);
  }

  // One byte in and ten out at 19200 baud take at least 11 byte times.
  void pacing() {
    sim_->SetPacing(true);
    const auto sent = TClock::now();
    QCOMPARE(client_->Exchange(ProbeBytes, 10).size(), size_t(10));
    const double elapsed = Milliseconds(TClock::now() - sent);
    QVERIFY2(elapsed >= 11 * 0.52, qPrintable(QString::number(elapsed)));
    // Only that the reply came: a busy machine can stall any thread.
    QVERIFY2(elapsed < 3000, qPrintable(QString::number(elapsed)));
  }

  // Paced bytes keep the line's times however late the board's thread wakes
  // up for each: a long reply is not stretched by the sum of the wake-ups.
  void pacedBytesKeepTheirTimes() {
    constexpr size_t Size = 4 + 400;
    const double lineMs = Size * 10 / 19.2;  // ten bits a byte at 19200 baud
    sim_->SetPacing(true);
    sim_->SetSurplusBytes(400);
    constexpr int Exchanges = 6;
    int late = 0;
    for (int i = 0; i < Exchanges; ++i) {
      sim_->ClearRequests();
      QCOMPARE(client_->Exchange(LoadQueryBytes, Size).size(), Size);
      const double took = Milliseconds(TClock::now() - sim_->Requests().at(0).At);
      if (took > lineMs + 10) ++late;
    }
    // A busy machine may hold up one or two; a wake-up that each byte adds
    // to the next makes every one late.
    QVERIFY2(late <= 2, qPrintable(QString("%1 of %2 replies late").arg(late).arg(Exchanges)));
  }

  // Behind an adapter's latency timer a reply reaches the tool only at the
  // adapter's first tick after the reply is complete: never before it, and
  // (the machine permitting) right at it, also when the board answered late
  // in a tick.
  void latencyTimer_data() {
    QTest::addColumn<bool>("pace");
    QTest::newRow("unpaced") << false;
    QTest::newRow("paced") << true;
  }
  void latencyTimer() {
    QFETCH(bool, pace);
    using std::chrono::milliseconds;
    constexpr milliseconds TickPeriod{100};
    constexpr milliseconds OnTime{30};  // seen this soon after its tick
    const auto byteTime = std::chrono::microseconds(pace ? 521 : 0);  // 19200 baud
    sim_->SetPacing(pace);
    sim_->SetLatencyTimer(static_cast<int>(TickPeriod.count()));
    const auto start = sim_->StartTime();
    const auto tickAfter = [&](TClock::time_point t) {
      return start + ((t - start) / TickPeriod + 1) * TickPeriod;
    };
    constexpr int Exchanges = 8;
    int late = 0;
    for (int i = 0; i < Exchanges; ++i) {
      // Sent as soon as the last reply came, so just after a tick; every
      // other one answered late in the tick.
      const milliseconds delay{i % 2 ? 70 : 0};
      const bool probe = i / 2 % 2;
      const size_t size = probe ? 10 : 4;
      sim_->SetReplyDelayMs(static_cast<int>(delay.count()));
      sim_->ClearRequests();
      QCOMPARE(client_->Exchange(probe ? ProbeBytes : LoadQueryBytes, size).size(), size);
      const auto seen = TClock::now();
      const auto requests = sim_->Requests();
      QCOMPARE(requests.size(), size_t(1));
      const auto earliest = tickAfter(requests[0].At + delay);
      QVERIFY2(seen >= earliest, qPrintable(QString("reply %1 came %2 ms before the tick")
                                                .arg(i)
                                                .arg(Milliseconds(earliest - seen))));
      if (seen > tickAfter(requests[0].At + delay + static_cast<int>(size) * byteTime) + OnTime)
        ++late;
    }
    // A busy machine may hold up one or two of them. A reply held a whole
    // tick more is late every time; one held for a fixed time after it was
    // complete in at least four of these eight, whatever the phase.
    QVERIFY2(late <= 2, qPrintable(QString("%1 of %2 replies late").arg(late).arg(Exchanges)));
    QVERIFY(client_->Drain(50).empty());
  }

  // The port was closed before the late reply came: like on a real line the
  // reply is lost and the next opening finds nothing waiting.
  void replyToAClosedPortIsLost() {
    sim_->SetReplyDelayMs(200);
    client_->Send(ProbeBytes);
    client_.reset();
    QTest::qSleep(400);
    client_ = std::make_unique<TBoardClient>(sim_->DevicePath());
    QVERIFY(client_->Drain(200).empty());
    sim_->SetReplyDelayMs(0);
    QCOMPARE(client_->Exchange(ProbeBytes, 10).size(), size_t(10));
  }

  void hangUp_data() {
    QTest::addColumn<bool>("afterRequests");
    QTest::newRow("now") << false;
    QTest::newRow("after one answered request") << true;
  }
  void hangUp() {
    QFETCH(bool, afterRequests);
    if (afterRequests) {
      sim_->SetHangUpAfter(1);
      QCOMPARE(client_->Exchange(ProbeBytes, 10).size(), size_t(10));
      QVERIFY(!sim_->IsHungUp());
      client_->Send(ProbeBytes);
    } else {
      sim_->HangUp();
    }
    pollfd p{client_->Fd(), POLLIN, 0};
    QVERIFY(poll(&p, 1, 2000) == 1);
    QVERIFY(p.revents & (POLLHUP | POLLERR));
    uint8_t byte;
    QVERIFY(read(client_->Fd(), &byte, 1) <= 0);
    QVERIFY(sim_->IsHungUp());
  }

  // Unplugging reaches the tool's serial layer as an error. (Like a removed
  // adapter, reads then end at once; the serial layer keeps reporting the
  // error until the port is closed.)
  void hangUpReachesSerialPort() {
    QSerialPort port(QString::fromStdString(sim_->DevicePath()));
    QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
    QSignalSpy errors(&port, &QSerialPort::errorOccurred);
    sim_->HangUp();
    QTRY_VERIFY_WITH_TIMEOUT(!errors.isEmpty(), 2000);
    const auto error = errors.first().first().value<QSerialPort::SerialPortError>();
    QVERIFY2(error == QSerialPort::ReadError || error == QSerialPort::ResourceError,
             qPrintable(port.errorString()));
  }

  // The tool's own serial layer opens, closes and reopens the port; the
  // emulator must keep answering and must not spin while no one is connected.
  void serialPortReopenAndIdle() {
    client_.reset();
    const double cpuBefore = ProcessCpuSeconds();
    QTest::qSleep(1000);
    QVERIFY2(ProcessCpuSeconds() - cpuBefore < 0.1, "the board thread spins with no client");

    QSerialPort port;
    port.setPortName(QString::fromStdString(sim_->DevicePath()));
    port.setBaudRate(QSerialPort::Baud19200);
    for (int round = 0; round < 2; ++round) {
      QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
      port.write("\xFF", 1);
      QByteArray reply;
      for (int i = 0; i < 20 && reply.size() < 10 && port.waitForReadyRead(1000); ++i)
        reply += port.readAll();
      QCOMPARE(reply, QByteArray("DI910 V3.1"));
      port.close();
      const double cpu = ProcessCpuSeconds();
      QTest::qSleep(1000);
      QVERIFY2(ProcessCpuSeconds() - cpu < 0.1, "the board thread spins after the port was closed");
    }
  }

  // The front end: device path first on stdout, switches from the command
  // line, a link that goes away with it, a clean exit on SIGTERM.
  void commandLine() {
    QTemporaryDir dir;
    const QString link = dir.filePath("ttyBoard");
    QProcess process;
    process.start(BOARD_SIM_EXE, {"--wrong-id", "--surplus", "2", "--latency-timer", "5", "--link",
                                  link, "--log"});
    QVERIFY(process.waitForReadyRead(5000));
    QTRY_VERIFY_WITH_TIMEOUT(process.canReadLine(), 5000);
    const QString device = QString::fromLocal8Bit(process.readLine()).trimmed();
    QVERIFY(device.startsWith("/dev/pts/"));
    QCOMPARE(QFileInfo(link).symLinkTarget(), device);
    {
      TBoardClient client(link.toStdString());
      QVERIFY(client.IsOpen());
      const TBytes reply = client.Exchange(ProbeBytes, 12);
      QCOMPARE(QByteArray(reinterpret_cast<const char *>(reply.data()), 10),
               QByteArray("DI910 V3.0"));
      QCOMPARE(reply.size(), size_t(12));
    }
    process.terminate();
    QVERIFY(process.waitForFinished(5000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QVERIFY(process.readAllStandardError().contains("probe    ff"));
    QVERIFY(!QFileInfo::exists(link) && !QFileInfo(link).isSymLink());

    process.start(BOARD_SIM_EXE, {"--id", "XB420 V2.5", "--velocity-bits", "10"});
    QTRY_VERIFY_WITH_TIMEOUT(process.canReadLine(), 5000);
    {
      TBoardClient client(QString::fromLocal8Bit(process.readLine()).trimmed().toStdString());
      QVERIFY(client.IsOpen());
      const TBytes reply = client.Exchange(ProbeBytes, 10);
      QCOMPARE(QByteArray(reinterpret_cast<const char *>(reply.data()), int(reply.size())),
               QByteArray("XB420 V2.5"));
      client.Exchange(VelocityWrite(0, -5), 4);
      client.Exchange(Datagram(0, 5, true), 4);
      QCOMPARE(ReplyValue(client.Exchange(Datagram(0, 5, true), 4)), uint32_t(-5) & 0x3FFu);
    }
    process.terminate();
    QVERIFY(process.waitForFinished(5000));
    QCOMPARE(process.exitCode(), 0);

    for (const char *bits : {"1", "17"}) {
      process.start(BOARD_SIM_EXE, {"--velocity-bits", bits});
      QVERIFY(process.waitForFinished(5000));
      QCOMPARE(process.exitCode(), 2);
    }

    process.start(BOARD_SIM_EXE, {"--chunk", "many"});
    QVERIFY(process.waitForFinished(5000));
    QCOMPARE(process.exitCode(), 2);

    process.start(BOARD_SIM_EXE, {"--version"});
    QVERIFY(process.waitForFinished(5000));
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(process.readAllStandardOutput(),
             QByteArray("torvex-board-sim " TORVEX_FILE_VERSION "\n"));
  }

  // What is at the --link path already: a link to a device that still exists
  // (another emulator's, here this test's) and a real file are kept and the
  // emulator refuses to start; a dangling link, left by a killed emulator, is
  // replaced.
  void linkPathTaken_data() {
    QTest::addColumn<QString>("occupant");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("live link") << "live" << false;
    QTest::newRow("regular file") << "file" << false;
    QTest::newRow("dangling link") << "dangling" << true;
  }
  void linkPathTaken() {
    QFETCH(QString, occupant);
    QFETCH(bool, replaced);
    QTemporaryDir dir;
    const QString link = dir.filePath("ttyBoard");
    QString before;
    if (occupant == "file") {
      QFile file(link);
      QVERIFY(file.open(QIODevice::WriteOnly));
    } else {
      before =
          occupant == "live" ? QString::fromStdString(sim_->DevicePath()) : dir.filePath("gone");
      QVERIFY(QFile::link(before, link));
    }

    QProcess process;
    process.start(BOARD_SIM_EXE, {"--link", link});
    if (!replaced) {
      QVERIFY(process.waitForFinished(5000));
      QCOMPARE(process.exitStatus(), QProcess::NormalExit);
      QCOMPARE(process.exitCode(), 1);
      QVERIFY(process.readAllStandardError().contains(link.toLocal8Bit()));
      QVERIFY(process.readAllStandardOutput().isEmpty());
      if (before.isEmpty())
        QVERIFY(QFileInfo(link).isFile() && !QFileInfo(link).isSymLink());
      else
        QCOMPARE(QFileInfo(link).symLinkTarget(), before);
      // The first emulator still answers through its link.
      if (occupant == "live") {
        client_.reset();
        TBoardClient client(link.toStdString());
        QVERIFY(client.IsOpen());
        QCOMPARE(client.Exchange(ProbeBytes, 10).size(), size_t(10));
      }
      return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(process.canReadLine(), 5000);
    const QString device = QString::fromLocal8Bit(process.readLine()).trimmed();
    QVERIFY(device.startsWith("/dev/pts/"));
    QCOMPARE(QFileInfo(link).symLinkTarget(), device);
    process.terminate();
    QVERIFY(process.waitForFinished(5000));
    QCOMPARE(process.exitCode(), 0);
    QVERIFY(!QFileInfo(link).isSymLink());
  }
};

QTEST_GUILESS_MAIN(TestBoardSim)
#include "test_board_sim.moc"
