// A board model the program does not ship, made up here as one row: the
// session must find it by its identification and sweep it with its own motor
// addresses, velocity width and ranges, against the emulator speaking it.
#include <QtTest>

#include "BoardSim.h"
#include "SimSupport.h"
#include "link/BoardModel.h"
#include "session/ProfilingSession.h"

using namespace torvex;

namespace {

using TBytes = std::vector<uint8_t>;

// One motor whose list place is not its address, ten velocity bits and
// narrower ranges and lists than the QM910's.
TBoardModel TrialBoard() {
  TBoardModel m;
  m.Name = QStringLiteral("XB420 Trial Board");
  m.IdentificationPrefix = QByteArrayLiteral("XB420 V2.");
  m.LowestVersion = '3';
  m.HighestVersion = '8';
  m.Motors = {{QStringLiteral("XM2"), 2}};
  m.VelocityBits = 10;
  m.MinVelocity = -511;
  m.MaxVelocity = 511;
  m.MinPulseDiv = 0;
  m.MaxPulseDiv = 7;
  m.Microsteps = {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("4")};
  m.Registers = DefaultBoardModel().Registers;
  return m;
}

struct TFixture {
  boardsim::TBoardSim sim;
  TProfilingSession session;
  explicit TFixture(const std::string &identification) {
    sim.SetIdentificationText(identification);
    sim.SetVelocityBits(10);
    if (!StartSim(sim)) qFatal("no board emulator");
    session.SetBoardModels({DefaultBoardModel(), TrialBoard()});
    if (!session.OpenPort(SimDevice(sim))) qFatal("cannot open the emulator's device");
  }
};

TBytes VelocityWrite(int address, int v) {
  return {0x23, uint8_t(address * 32 + 0x0A), 0, uint8_t((v >> 8) & 0xFF), uint8_t(v & 0xFF)};
}

}  // namespace

class TestBoardModels : public QObject {
  Q_OBJECT

 private slots:
  // The identification decides the model; a version outside the row's is
  // another board.
  void detection_data() {
    QTest::addColumn<QString>("identification");
    QTest::addColumn<int>("detection");  // TDetection
    QTest::addColumn<QString>("model");
    QTest::newRow("trial board") << "XB420 V2.3" << int(TDetection::Found) << "XB420 Trial Board";
    QTest::newRow("its latest") << "XB420 V2.8" << int(TDetection::Found) << "XB420 Trial Board";
    QTest::newRow("too old") << "XB420 V2.2" << int(TDetection::UnknownBoard) << "";
    QTest::newRow("too new") << "XB420 V2.9" << int(TDetection::UnknownBoard) << "";
    QTest::newRow("QM910 still known")
        << "DI910 V3.1" << int(TDetection::Found) << "QM910 Evaluation Board V3";
  }
  void detection() {
    QFETCH(QString, identification);
    QFETCH(int, detection);
    QFETCH(QString, model);
    TFixture f(identification.toStdString());
    QTRY_VERIFY_WITH_TIMEOUT(f.session.Detection() != TDetection::Searching, 5000);
    QCOMPARE(int(f.session.Detection()), detection);
    QCOMPARE(f.session.LastIdentification(), identification.toLatin1());
    // Until a board is found the first row is assumed.
    QCOMPARE(f.session.BoardModel().Name, model.isEmpty() ? DefaultBoardModel().Name : model);
  }

  // A short sweep through negative velocities: they come back in ten bits
  // and must read as what was written, and every request goes to the
  // motor's address, not its place in the list.
  void sweep() {
    TFixture f("XB420 V2.5");
    QTRY_VERIFY_WITH_TIMEOUT(f.session.BoardFound(), 5000);
    f.sim.SetFixedLoad(2, 5);
    f.sim.SetFixedLoad(0, 1);
    f.sim.ClearRequests();
    TRunParameters p;
    p.VStart = -30;
    p.VEnd = -28;
    p.MotorIndex = 0;  // "XM2", address 2
    p.MicrostepIndex = 2;
    p.PulseDiv = 3;
    // A width read wrongly never settles; the abort keeps that a failure.
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, &f.session, [&f] { f.session.Abort(); });
    guard.start(20000);
    const TRunResult r = f.session.Run(p);

    QCOMPARE(int(r.Outcome), int(TRunOutcome::Completed));
    QCOMPARE(f.session.Profile().Count(), 3);
    for (int i = 0; i < 3; ++i) {
      QCOMPARE(f.session.Profile().At(i).Velocity, -30 + i);
      for (const double load : f.session.Profile().At(i).Loads)
        QCOMPARE(load, 5.0);  // the reading of address 2
    }
    QCOMPARE(f.sim.Register(2, 12) & 0xF0FF, uint32_t(3 << 12 | 2));
    QCOMPARE(f.sim.Register(0, 12), boardsim::InitialRegister12);
    std::vector<TBytes> requests;
    for (const boardsim::TRequest &req : f.sim.Requests())
      if (req.Bytes != TBytes{0xFF}) requests.push_back(req.Bytes);
    for (const TBytes &req : requests) {
      if (req.size() == 5) QCOMPARE(req[1] >> 5, 2);  // datagrams
      if (req.size() == 3) QCOMPARE(int(req[1]), 2);  // the load setup
    }
    QVERIFY(std::find(requests.begin(), requests.end(), VelocityWrite(2, -28)) != requests.end());
    QCOMPARE(requests.back(), VelocityWrite(2, 0));  // the stop
  }

  // The model's ranges and entries bound a run, not the QM910's.
  void refusals_data() {
    QTest::addColumn<int>("vEnd");
    QTest::addColumn<int>("pulseDiv");
    QTest::addColumn<int>("microsteps");
    QTest::addColumn<int>("motor");
    QTest::addColumn<int>("error");  // TParameterError
    QTest::newRow("velocity") << 512 << 3 << 0 << 0 << int(TParameterError::VelocityOutOfRange);
    QTest::newRow("pulse div") << 10 << 8 << 0 << 0 << int(TParameterError::PulseDivOutOfRange);
    QTest::newRow("microsteps") << 10 << 3 << 3 << 0 << int(TParameterError::NoMicrosteps);
    QTest::newRow("motor") << 10 << 3 << 0 << 1 << int(TParameterError::NoMotor);
  }
  void refusals() {
    QFETCH(int, vEnd);
    QFETCH(int, pulseDiv);
    QFETCH(int, microsteps);
    QFETCH(int, motor);
    QFETCH(int, error);
    TFixture f("XB420 V2.5");
    QTRY_VERIFY_WITH_TIMEOUT(f.session.BoardFound(), 5000);
    TRunParameters p;
    p.VStart = 0;
    p.VEnd = vEnd;
    p.PulseDiv = pulseDiv;
    p.MicrostepIndex = microsteps;
    p.MotorIndex = motor;
    // Each of these would pass for the QM910.
    QVERIFY(!CheckRunParameters(p, TProfilingSession::RunLimitsOf(DefaultBoardModel())));
    const TRunResult r = f.session.Run(p);
    QCOMPARE(int(r.Outcome), int(TRunOutcome::Refused));
    QCOMPARE(int(r.Refusal), int(TStartRefusal::BadParameters));
    QCOMPARE(int(r.Parameters), error);
  }
};

QTEST_GUILESS_MAIN(TestBoardModels)
#include "test_board_models.moc"
