// The profiling run without a window, against the board emulator: what it
// leaves on the line when something other than the board fails.
#include <QtTest>

#include <stdexcept>

#include "BoardSim.h"
#include "session/ProfilingSession.h"

using namespace torvex;

namespace {

using TBytes = std::vector<uint8_t>;

// A host that fails in the way a caller chooses once `failAt` samples exist.
class TFailingHost : public TRunHost {
 public:
  explicit TFailingHost(const TProfile &profile) : profile_(profile) {}
  int FailAt = -1;
  bool ThrowBadAlloc = false;
  QStringList Failures, Errors;
  QString InfoText;
  bool Locked = false;

  void ErrorBox(const QString &text) override { Errors << text; }
  bool ConfirmUnlessNo(const QString &) override { return true; }
  void ReportFailure(const QString &d) override { Failures << d; }
  void LockRunControls(bool locked) override { Locked = locked; }
  void SetActualVelocityText(const QString &) override {}
  void SetInfoText(const QString &text) override { InfoText = text; }
  void SetInterfaceText(const QString &) override {}
  void ProfileCleared() override {}
  void SampleAppended() override {
    if (profile_.Count() != FailAt) return;
    if (ThrowBadAlloc) throw std::bad_alloc();
    throw std::runtime_error("the disk is on fire");
  }
  void ScrollToStart() override {}

 private:
  const TProfile &profile_;
};

}  // namespace

class TestProfilingRun : public QObject {
  Q_OBJECT

 private slots:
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
    boardsim::TBoardSim sim;
    std::string error;
    QVERIFY2(sim.Start(&error), error.c_str());
    TProfilingSession session;
    TBoardLink &link = session.Link;
    const QString device = QString::fromStdString(sim.DevicePath());
    link.Comm32().SetResolver([device](const QString &) { return device; });
    QVERIFY(link.Open(QStringLiteral("COM1")));

    const TProfile &profile = session.Profile;
    TFailingHost host(profile);
    host.FailAt = 2;
    host.ThrowBadAlloc = badAlloc;
    TRunParameters p;
    p.VStart = 40;
    p.VEnd = 50;
    p.MotorIndex = motor;
    session.Run(p, host);

    QCOMPARE(host.Failures, QStringList{reported});
    QVERIFY(host.Errors.isEmpty());
    QCOMPARE(profile.Count(), 2);
    QVERIFY(session.Idle);
    QVERIFY(!host.Locked);
    QCOMPARE(host.InfoText, QStringLiteral("Ready"));
    const auto requests = sim.Requests();
    QVERIFY(!requests.empty());
    const TBytes stop{0x23, uint8_t(motor * 32 + 0x0A), 0, 0, 0};
    QCOMPARE(requests.back().Bytes, stop);
    QCOMPARE(sim.Register(motor, 5) & 0xFFFF, 0u);
  }
};

QTEST_GUILESS_MAIN(TestProfilingRun)
#include "test_profiling_run.moc"
