// The profiling session without a front-end, against the board emulator:
// how each run ends, as its typed result and its events, and what it leaves
// on the line.
#include <QtTest>

#include <chrono>
#include <stdexcept>

#include "BoardSim.h"
#include "SessionAccess.h"
#include "session/ProfilingSession.h"

using namespace torvex;

namespace {

using TBytes = std::vector<uint8_t>;

TBytes StopCommand(int motor) { return {0x23, uint8_t(motor * 32 + 0x0A), 0, 0, 0}; }

// A session on COM1, which leads to the emulator.
struct TSessionFixture {
  boardsim::TBoardSim sim;
  TProfilingSession session;
  TSessionFixture() {
    std::string error;
    if (!sim.Start(&error)) qFatal("board emulator: %s", error.c_str());
    const QString device = QString::fromStdString(sim.DevicePath());
    TPortMap ports;
    ports.Devices[0] = device;
    session.SetPortMap(ports);
    if (!session.OpenPort(QStringLiteral("COM1"))) qFatal("cannot open %s", qPrintable(device));
  }
};

// The events of one run, in the order they came.
struct TEventLog {
  QStringList Events;
  int Samples = 0;
  explicit TEventLog(TProfilingSession &s) {
    QObject::connect(&s, &TProfilingSession::RunStarted, [this] { Events << "started"; });
    QObject::connect(&s, &TProfilingSession::SweepStarted, [this] { Events << "sweep"; });
    QObject::connect(&s, &TProfilingSession::SampleAppended,
                     [this](const TProfileData &, int count) { Samples = count; });
    QObject::connect(&s, &TProfilingSession::RunEnding, [this] { Events << "ending"; });
    QObject::connect(&s, &TProfilingSession::RunFinished, [this] { Events << "finished"; });
  }
};

}  // namespace

class TestProfilingRun : public QObject {
  Q_OBJECT

 private slots:
  void outcomes_data() {
    QTest::addColumn<QString>("board");  // what the emulator does
    QTest::addColumn<int>("outcome");    // TRunOutcome
    QTest::addColumn<int>("samples");
    QTest::addColumn<bool>("stopSent");  // the run's last request stops the motor
    // clang-format off
    QTest::newRow("completed") << "answers" << int(TRunOutcome::Completed) << 3 << true;
    QTest::newRow("aborted") << "abort after 1" << int(TRunOutcome::Aborted) << 1 << true;
    QTest::newRow("not responding") << "silent" << int(TRunOutcome::BoardNotResponding) << 0 << false;
    // Programming (4 requests) and one velocity (13) are answered; the motor
    // turns, so the stop goes out although nothing answers it.
    QTest::newRow("lost") << "silent after 17" << int(TRunOutcome::BoardLost) << 1 << true;
    // One reply 1.1 s late: the board counts as lost, but it still listens.
    QTest::newRow("late reply") << "late after 1 sample" << int(TRunOutcome::BoardLost) << 1 << true;
    QTest::newRow("port failed") << "hang up after 17" << int(TRunOutcome::PortFailed) << 1 << false;
    // clang-format on
  }

  void outcomes() {
    QFETCH(QString, board);
    QFETCH(int, outcome);
    QFETCH(int, samples);
    QFETCH(bool, stopSent);
    TSessionFixture f;
    QTRY_VERIFY_WITH_TIMEOUT(f.session.BoardFound(), 3000);
    if (board == "silent") f.sim.SetSilent(true);
    if (board == "silent after 17") f.sim.SetSilentAfter(17);
    if (board == "hang up after 17") f.sim.SetHangUpAfter(17);
    if (board == "late after 1 sample")
      connect(&f.session, &TProfilingSession::SampleAppended, &f.session,
              [&f] { f.sim.SetReplyDelayMs(1100); });
    if (board == "abort after 1")
      connect(&f.session, &TProfilingSession::SampleAppended, &f.session,
              [&f] { f.session.Abort(); });
    f.sim.ClearRequests();
    TEventLog log(f.session);
    TRunParameters p;
    p.VStart = 10;
    p.VEnd = 12;
    p.MotorIndex = 1;
    const TRunResult r = f.session.Run(p);

    QCOMPARE(int(r.Outcome), outcome);
    QCOMPARE(r.Samples, samples);
    QCOMPARE(f.session.Profile().Count(), samples);
    QCOMPARE(log.Samples, samples);
    QVERIFY(f.session.Idle());
    QVERIFY(!f.session.ProfileSaved());
    QCOMPARE(log.Events.first(), QStringLiteral("started"));
    QCOMPARE(log.Events.mid(log.Events.size() - 2), (QStringList{"ending", "finished"}));
    QCOMPARE(log.Events.contains("sweep"), outcome != int(TRunOutcome::BoardNotResponding));
    // A stop sent without waiting for its answer may still be on its way;
    // detection's probes may follow it.
    if (stopSent)
      QTRY_VERIFY_WITH_TIMEOUT(!Probeless(f.sim.Requests()).empty() &&
                                   Probeless(f.sim.Requests()).back().Bytes == StopCommand(1),
                               10000);
    const auto requests = Probeless(f.sim.Requests());
    QVERIFY(!requests.empty());
    QCOMPARE(requests.back().Bytes == StopCommand(1), stopSent);
    // A lost board is looked for again; a found one is left alone.
    QCOMPARE(f.session.BoardFound(), !r.LostBoard());
    QCOMPARE(TSessionTestAccess::DetectionTimer(f.session).isActive(),
             r.LostBoard() && f.session.PortOpen());
    QCOMPARE(f.session.PortOpen(), outcome != int(TRunOutcome::PortFailed));
  }

  // Every wait of a sweep lasts more than its limit, measured on the
  // emulator's clock between the requests around it: the settle after the
  // velocity is reached, the pause after each load reading, and the reply
  // time-out of a board that falls silent (followed by the stop).
  void waitsLastMoreThanTheirLimits_data() {
    QTest::addColumn<QString>("wait");
    QTest::addColumn<int>("limitMs");
    QTest::newRow("settle before the readings") << "settle" << 17;
    QTest::newRow("between load readings") << "readings" << 18;
    QTest::newRow("reply time-out") << "time-out" << 1000;
  }
  void waitsLastMoreThanTheirLimits() {
    QFETCH(QString, wait);
    QFETCH(int, limitMs);
    TSessionFixture f;
    QTRY_VERIFY_WITH_TIMEOUT(f.session.BoardFound(), 3000);
    // Programming (4 requests) and the first sample are answered; then the
    // next velocity's poll goes unanswered.
    if (wait == "time-out") f.sim.SetSilentAfter(4 + 13 + 1);
    f.sim.ClearRequests();
    TRunParameters p;
    p.VStart = 10;
    p.VEnd = 12;
    p.MotorIndex = 1;
    f.session.Run(p);
    if (wait == "time-out")
      QTRY_VERIFY_WITH_TIMEOUT(!Probeless(f.sim.Requests()).empty() &&
                                   Probeless(f.sim.Requests()).back().Bytes == StopCommand(1),
                               10000);
    const auto requests = Probeless(f.sim.Requests());
    const TBytes load{0x73};
    const TBytes velocityPoll{0x23, uint8_t(32 + 0x0B), 0, 0, 0};
    std::vector<double> gapsMs;
    for (size_t i = 1; i < requests.size(); ++i) {
      const double gap =
          std::chrono::duration<double, std::milli>(requests[i].At - requests[i - 1].At).count();
      const bool settle = requests[i - 1].Bytes == velocityPoll && requests[i].Bytes == load;
      const bool reading = requests[i - 1].Bytes == load;
      const bool timeOut = i + 1 == requests.size() && requests[i].Bytes == StopCommand(1);
      if ((wait == "settle" && settle) || (wait == "readings" && reading)) gapsMs.push_back(gap);
      if (wait == "time-out" && timeOut && i >= 2) {
        // The unanswered poll is stamped when the emulator's thread gets to
        // read it, which a busy machine can delay by many milliseconds; the
        // request before it was answered, and the poll left only after that
        // answer, so the wait is measured from there. No more than a
        // generous bound (a busy machine delays the stop too) may pass
        // between the poll and the stop.
        const double fromAnswered =
            std::chrono::duration<double, std::milli>(requests[i].At - requests[i - 2].At).count();
        QVERIFY2(gap < limitMs + 500, qPrintable(QString::number(gap)));
        QVERIFY2(fromAnswered > limitMs, qPrintable(QString::number(fromAnswered)));
        gapsMs.push_back(gap);
      }
    }
    QVERIFY(!gapsMs.empty());
    if (wait == "time-out") return;
    for (const double gap : gapsMs)
      QVERIFY2(gap > limitMs && gap < limitMs + 100, qPrintable(QString::number(gap)));
  }

  void refusals_data() {
    QTest::addColumn<int>("vEnd");
    QTest::addColumn<int>("motor");
    QTest::addColumn<bool>("unsaved");  // an unsaved profile, and the user keeps it
    QTest::addColumn<bool>("portOpen");
    QTest::addColumn<int>("refusal");  // TStartRefusal
    QTest::addColumn<int>("parameters");
    // clang-format off
    QTest::newRow("equal velocities") << 10 << 0 << false << true << int(TStartRefusal::BadParameters) << int(TParameterError::EqualVelocities);
    QTest::newRow("no motor") << 12 << -1 << false << true << int(TStartRefusal::BadParameters) << int(TParameterError::NoMotor);
    QTest::newRow("out of range") << 2048 << 0 << false << true << int(TStartRefusal::BadParameters) << int(TParameterError::VelocityOutOfRange);
    QTest::newRow("declined") << 12 << 0 << true << true << int(TStartRefusal::Declined) << 0;
    QTest::newRow("port closed") << 12 << 0 << false << false << int(TStartRefusal::PortClosed) << 0;
    // clang-format on
  }

  void refusals() {
    QFETCH(int, vEnd);
    QFETCH(int, motor);
    QFETCH(bool, unsaved);
    QFETCH(bool, portOpen);
    QFETCH(int, refusal);
    QFETCH(int, parameters);
    TSessionFixture f;
    if (!portOpen) f.session.ClosePort();
    TProfile kept;
    const double readings[10] = {};
    kept.Append(MakeRecordedSample(7, readings));
    f.session.SetProfile(kept, 7, !unsaved);
    f.sim.ClearRequests();
    TEventLog log(f.session);
    TRunParameters p;
    p.VStart = 10;
    p.VEnd = vEnd;
    p.MotorIndex = motor;
    const TRunResult r = f.session.Run(p, [] { return false; });
    QCOMPARE(int(r.Outcome), int(TRunOutcome::Refused));
    QCOMPARE(int(r.Refusal), refusal);
    if (r.Refusal == TStartRefusal::BadParameters) QCOMPARE(int(r.Parameters), parameters);
    // Nothing changed and nothing went to the board.
    QVERIFY(log.Events.isEmpty());
    QCOMPARE(f.session.Profile().Count(), 1);
    QCOMPARE(f.session.ProfileSaved(), !unsaved);
    QCOMPARE(f.session.ProfileStartVelocity(), 7);
    QVERIFY(Probeless(f.sim.Requests()).empty());
  }

  void unexpectedFailureStopsTheMotor_data() {
    QTest::addColumn<bool>("badAlloc");
    QTest::addColumn<int>("motor");
    QTest::addColumn<QString>("reported");
    QTest::newRow("runtime error, motor 0") << false << 0 << QStringLiteral("the disk is on fire");
    QTest::newRow("out of memory, motor 1") << true << 1 << QStringLiteral("Out of memory");
  }

  void unexpectedFailureStopsTheMotor() {
    QFETCH(bool, badAlloc);
    QFETCH(int, motor);
    QFETCH(QString, reported);
    TSessionFixture f;
    // A front-end whose handling of the second sample fails.
    connect(&f.session, &TProfilingSession::SampleAppended, &f.session,
            [badAlloc](const TProfileData &, int count) {
              if (count != 2) return;
              if (badAlloc) throw std::bad_alloc();
              throw std::runtime_error("the disk is on fire");
            });
    TRunParameters p;
    p.VStart = 40;
    p.VEnd = 50;
    p.MotorIndex = motor;
    const TRunResult r = f.session.Run(p);

    QCOMPARE(int(r.Outcome), int(TRunOutcome::Failed));
    QCOMPARE(r.Detail, reported);
    QCOMPARE(r.Samples, 2);
    QCOMPARE(f.session.Profile().Count(), 2);
    QVERIFY(f.session.Idle());
    const auto requests = f.sim.Requests();
    QVERIFY(!requests.empty());
    QCOMPARE(requests.back().Bytes, StopCommand(motor));
    QCOMPARE(f.sim.Register(motor, 5) & 0xFFFF, 0u);
  }

 private:
  static std::vector<boardsim::TRequest> Probeless(const std::vector<boardsim::TRequest> &all) {
    std::vector<boardsim::TRequest> out;
    for (const auto &r : all)
      if (r.Bytes != TBytes{0xFF}) out.push_back(r);
    return out;
  }
};

QTEST_GUILESS_MAIN(TestProfilingRun)
#include "test_profiling_run.moc"
