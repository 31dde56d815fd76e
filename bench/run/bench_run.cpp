// Cadence and CPU use of a profiling run against the board emulator.
// Usage: bench-run [velocities] [--pace] [--latency-timer MS] [--full] [--window]
// (default 120 velocities from 100 up; --pace makes the emulator keep the
// timing of a real 19200 baud line; --latency-timer makes it hold each reply
// to the next multiple of MS, as a USB adapter's latency timer does (16 ms
// is the common default, about 1 ms in low-latency mode); --full sweeps the
// whole range -2047 to 2047, about 14 minutes; --window clicks Start in the
// main window, offscreen, instead of running the session alone)
#include <sys/resource.h>

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <memory>
#include <algorithm>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "BoardSim.h"
#include "app/SpinEdit.h"
#include "app/TorvexProfilerMain.h"
#include "session/ProfilingSession.h"

using namespace torvex;

namespace {
double CpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

class TQuietHost : public TRunHost {
 public:
  void ErrorBox(const QString &text) override {
    std::fprintf(stderr, "error: %s\n", qPrintable(text));
  }
  bool ConfirmUnlessNo(const QString &) override { return true; }
  void ReportFailure(const QString &d) override {
    std::fprintf(stderr, "failure: %s\n", qPrintable(d));
  }
  void LockRunControls(bool) override {}
  void SetActualVelocityText(const QString &) override {}
  void SetInfoText(const QString &) override {}
  void SetInterfaceText(const QString &) override {}
  void ProfileCleared() override {}
  void SampleAppended() override {}
  void ScrollToStart() override {}
};
}  // namespace

int main(int argc, char **argv) {
  bool window = false;
  for (int i = 1; i < argc; ++i) window = window || std::strcmp(argv[i], "--window") == 0;
  if (window && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  std::unique_ptr<QCoreApplication> app = window ? std::make_unique<QApplication>(argc, argv)
                                                 : std::make_unique<QCoreApplication>(argc, argv);
  int velocities = 120;
  int latencyTimerMs = 0;
  bool pace = false, full = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--window") == 0)
      continue;
    else if (std::strcmp(argv[i], "--pace") == 0)
      pace = true;
    else if (std::strcmp(argv[i], "--latency-timer") == 0 && i + 1 < argc)
      latencyTimerMs = std::max(0, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--full") == 0)
      full = true;
    else
      velocities = std::atoi(argv[i]);
  }

  boardsim::TBoardSim sim;
  std::string error;
  if (!sim.Start(&error)) {
    std::fprintf(stderr, "board emulator: %s\n", error.c_str());
    return 1;
  }
  sim.SetPacing(pace);
  sim.SetLatencyTimer(latencyTimerMs);
  const QString device = QString::fromStdString(sim.DevicePath());
  // The window's own session, or one driven directly as the command line does.
  QTemporaryDir settingsDir;
  std::unique_ptr<TFormTorvexProfiler> form;
  std::unique_ptr<TProfilingSession> ownSession;
  if (window) {
    form = std::make_unique<TFormTorvexProfiler>(settingsDir.filePath(QStringLiteral("bench.ini")));
    form->Session().PortMap.Devices[0] = device;
  } else {
    ownSession = std::make_unique<TProfilingSession>();
  }
  TProfilingSession &session = window ? form->Session() : *ownSession;
  TBoardLink &link = session.Link;
  if (window) {
    form->findChild<QComboBox *>(QStringLiteral("CbCOM"))->setCurrentIndex(0);
    form->findChild<QPushButton *>(QStringLiteral("BtnOpen"))->click();
    QElapsedTimer detecting;
    detecting.start();
    while (!link.BoardFound && detecting.elapsed() < 10000)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    if (!link.BoardFound) return 1;
  } else {
    link.Comm32().SetResolver([device](const QString &) { return device; });
    if (!link.Open("COM1")) return 1;
    // A run first waits once for a freshly opened line to fall quiet; that
    // is no part of the time per sample.
    link.SettleLine();
  }

  const TProfile &profile = session.Profile;
  TQuietHost host;

  TRunParameters p;
  p.VStart = full ? -2047 : 100;
  p.VEnd = full ? 2047 : std::min(2047, 100 + velocities - 1);
  velocities = p.VEnd - p.VStart + 1;

  QElapsedTimer wall;
  wall.start();
  const double cpu0 = CpuSeconds();
  if (window) {
    form->findChild<TSpinEdit *>(QStringLiteral("EditVStart"))->SetValue(p.VStart);
    form->findChild<TSpinEdit *>(QStringLiteral("EditVEnd"))->SetValue(p.VEnd);
    form->findChild<QPushButton *>(QStringLiteral("BtnStart"))->click();
  } else {
    session.Run(p, host);
  }
  const double seconds = wall.nsecsElapsed() / 1e9;
  const double cpu = CpuSeconds() - cpu0;

  const double floorMs = 17 + 1 + 10 * (18 + 1);
  const double perSample = seconds * 1000.0 / profile.Count();
  std::printf("front-end               %s\n",
              window ? "the window (offscreen), Start clicked" : "the session alone");
  std::printf("line timing             %s\n",
              pace ? "19200 baud (paced)" : "unpaced pseudo-terminal");
  if (latencyTimerMs > 0)
    std::printf("adapter latency timer   %d ms (each reply held to its next tick)\n",
                latencyTimerMs);
  else
    std::printf("adapter latency timer   none\n");
  std::printf("low-latency mode        %s\n",
              link.Comm32().LowLatency() == TLowLatency::Refused
                  ? "refused by the device (a pseudo-terminal has none)"
                  : "on");
  std::printf("samples recorded        %d\n", profile.Count());
  std::printf("time per sample         %.2f ms\n", perSample);
  std::printf(
      "floor of the waits      %.2f ms (17 + 10 x 18 ms, each wait ending at its first tick past "
      "the limit)\n",
      floorMs);
  std::printf("above the floor         %.2f %%\n", (perSample / floorMs - 1.0) * 100.0);
  std::printf("CPU / wall              %.2f %% (%.3f s CPU over %.2f s)\n", cpu / seconds * 100.0,
              cpu, seconds);
  return profile.Count() == velocities ? 0 : 1;
}
