// bench-wakeups [SECONDS] [--ticking]: how often the window's thread wakes
// while it sits idle with the board found, against the board emulator.
// --ticking adds a 100 ms timer whose ticks do nothing, as a detection timer
// that keeps running after the board has been found would.
#include <sys/resource.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "BoardSim.h"
#include "app/TorvexProfilerMain.h"

using namespace torvex;

namespace {
long VoluntarySwitches() {
  rusage usage{};
  ::getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nvcsw;
}
}  // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  int seconds = 5;
  bool ticking = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--ticking") == 0)
      ticking = true;
    else
      seconds = std::max(1, std::atoi(argv[i]));
  }
  boardsim::TBoardSim sim;
  std::string error;
  if (!sim.Start(&error)) {
    std::fprintf(stderr, "board emulator: %s\n", error.c_str());
    return 1;
  }
  QTemporaryDir settingsDir;
  TFormTorvexProfiler form(settingsDir.filePath(QStringLiteral("bench.ini")));
  TPortMap ports = form.Session().PortMap();
  ports.Devices[0] = QString::fromStdString(sim.DevicePath());
  form.Session().SetPortMap(ports);
  form.show();
  form.findChild<QComboBox *>(QStringLiteral("CbCOM"))->setCurrentIndex(0);
  form.findChild<QPushButton *>(QStringLiteral("BtnOpen"))->click();
  QElapsedTimer clock;
  clock.start();
  while (!form.Session().BoardFound() && clock.elapsed() < 10000)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
  if (!form.Session().BoardFound()) {
    std::fprintf(stderr, "the board was not found\n");
    return 1;
  }
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  tick.setInterval(100);
  QObject::connect(&tick, &QTimer::timeout, [] {});
  if (ticking) tick.start();

  // Idle in the event loop as the window does between runs.
  const long before = VoluntarySwitches();
  QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
  app.exec();
  const long wakes = VoluntarySwitches() - before;
  std::printf("window idle, board found%s: %ld wake-ups in %d s = %.1f per second\n",
              ticking ? ", with a 100 ms ticking timer" : "", wakes, seconds,
              double(wakes) / seconds);
  // Probing goes on only while the port is open and the board not found.
  std::printf("detection timer %s\n",
              form.Session().PortOpen() && !form.Session().BoardFound() ? "running" : "at rest");
  form.Session().SetProfileSaved(true);
  return 0;
}
