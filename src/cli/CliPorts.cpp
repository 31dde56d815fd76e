// ports and detect: where the COM names lead, and whether the board answers.
#include <QCoreApplication>
#include <QFileInfo>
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
  // A probe unanswered for its time-out makes the board silent; another
  // identification ends the look at once.
  switch (AwaitDetection(session, 4 * TBoardLink::ProbeTimeoutMs)) {
    case TDetection::Found:
      std::printf("%s evaluation board found.\n", qPrintable(session.BoardModel().ShortName));
      return ExitDone;
    case TDetection::UnknownBoard: Say(UnknownBoardText(device, session)); return ExitNoBoard;
    case TDetection::Off: Say(QStringLiteral("the port %1 failed").arg(device)); return ExitNoBoard;
    case TDetection::Searching:
    case TDetection::Silent: break;
  }
  Say(QStringLiteral("The board does not respond on %1. Please check!").arg(device));
  return ExitNoBoard;
}

}  // namespace torvex::cli
