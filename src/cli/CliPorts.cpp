// ports and detect: where the COM names lead, and whether the board answers.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>
#include <cstdio>

#include "cli/CliCommands.h"
#include "cli/CliCommon.h"
#include "link/PortMapping.h"

namespace torvex::cli {

int PortsCommand(const QCommandLineParser &parser) {
  const TCliSettings settings = ReadCliSettings(parser);
  // One look at the devices present serves all nine names.
  const QStringList present = ListSerialDevices();
  for (int i = 1; i <= 9; ++i) {
    const QString device = PortDevice(i - 1, settings.Ports, present);
    const bool exists = !device.isEmpty() && QFileInfo::exists(device);
    std::printf("COM%d  %-24s %s\n", i, device.isEmpty() ? "-" : qPrintable(device),
                exists ? "present" : "absent");
  }
  return ExitDone;
}

int DetectCommand(const QCommandLineParser &parser) {
  const TCliSettings settings = ReadCliSettings(parser);
  TProfilingSession session;
  QString device;
  if (const auto failed = OpenPort(session, parser, settings, device)) return *failed;
  bool silent = false;
  QObject::connect(&session.Link, &TBoardLink::InterfaceStatus, [&](const QString &text) {
    if (text.startsWith(QStringLiteral("The board does not respond"))) silent = true;
  });
  // The window's detection timer.
  QTimer timer;
  timer.setInterval(100);
  QObject::connect(&timer, &QTimer::timeout, [&] { session.Link.DetectionTick(); });
  timer.start();
  session.Link.DetectionTick();
  QElapsedTimer waited;
  waited.start();
  while (!session.Link.BoardFound && !silent && waited.elapsed() < 4 * TBoardLink::ProbeTimeoutMs)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  if (session.Link.BoardFound) {
    std::printf("QM910 evaluation board found.\n");
    return ExitDone;
  }
  Say(QStringLiteral("The board does not respond on %1. Please check!").arg(device));
  return ExitNoBoard;
}

}  // namespace torvex::cli
