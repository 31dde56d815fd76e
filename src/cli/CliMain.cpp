// torvex-profiler-cli: the profiling session of the window, driven from a
// script. Every wait runs the event loop, as in the window.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLocale>
#include <cstdio>
#include <cstring>
#include <memory>

#include "cli/CliCommands.h"
#include "cli/CliCommon.h"

#ifndef TORVEX_FILE_VERSION
#error "TORVEX_FILE_VERSION must be defined by the build"
#endif

namespace torvex::cli {

namespace {

const char Usage[] =
    "Usage: torvex-profiler-cli COMMAND [OPTIONS]\n"
    "\n"
    "Records and inspects load profiles of a stepper motor through the QM910\n"
    "Evaluation Board V3, as the Torvex Profiler window does.\n"
    "\n"
    "Commands:\n"
    "  ports                    COM1..COM9, the device each resolves to, and which exist\n"
    "  detect [--port P]        looks for the board on the port\n"
    "  run [OPTIONS]            records a profile and writes it (text, CSV or JSON lines)\n"
    "  summary FILE [--json]    samples, velocity range, peak load, classes, worst velocities\n"
    "  plot FILE -o OUT [--bar-width N] [--width N] [--reference REF]\n"
    "                           the whole profile as a picture (.png or .svg):\n"
    "                           --bar-width  each bar N pixels wide (1..32, default 1),\n"
    "                                        narrower where the graph would pass --width\n"
    "                           --width      the graph at most N pixels wide (1..65536,\n"
    "                                        default 8192); a profile of more samples\n"
    "                                        draws in each pixel column the highest peak\n"
    "                                        of its samples in the colour of their worst\n"
    "                                        class\n"
    "                           --reference  REF's peak loads drawn over it as a white\n"
    "                                        outline\n"
    "  compare REF FILE [--tolerance T] [--class-change fail|ignore] [--all] [--json]\n"
    "                           FILE against the reference REF, velocity by velocity:\n"
    "                           the velocities outside the tolerance (all with --all),\n"
    "                           those only one file has, and a PASS or FAIL line\n"
    "\n"
    "summary, plot and compare read every format run writes.\n"
    "\n"
    "Options of run (those not given come from the window's settings file):\n"
    "  --port P                 COM1..COM9 or a device path such as /dev/ttyUSB0\n"
    "  --from V, --to V         start and end velocity, -2047..2047, not equal\n"
    "  --motor M                QD790 or QD760\n"
    "  --microsteps N           1, 2, 4, 8, 16, 32 or 64\n"
    "  --pulse-div N            0..15\n"
    "  --output FILE            the profile's file; - for standard output, where each\n"
    "                           sample is written as soon as it is recorded\n"
    "  --format F               text (the window's profile file, default), csv or jsonl;\n"
    "                           csv and jsonl begin with the run's record (version,\n"
    "                           date, port, board, motor, microsteps, PULSE_DIV, range)\n"
    "  --reference REF          after the sweep, compare the profile with REF as\n"
    "                           compare does: the verdict on standard error, exit 4\n"
    "                           when outside (the profile is written first)\n"
    "  --fail-on CLASS          yellow or red: exit 4 when a sample reaches it\n"
    "  --quiet                  no progress on standard error\n"
    "  --settings FILE          read the settings from FILE (never written)\n"
    "\n"
    "Options of compare and run --reference:\n"
    "  --tolerance T            largest allowed change of the peak load at a velocity:\n"
    "                           load units (default 1), or T% of the reference's\n"
    "                           highest peak load\n"
    "  --class-change C         fail (default) or ignore a velocity whose class\n"
    "                           (green, yellow, red) changed\n"
    "  A velocity of the reference that the profile lacks fails the comparison.\n"
    "\n"
    "Exit status:\n"
    "  0    done\n"
    "  1    bad arguments\n"
    "  2    the port cannot be opened\n"
    "  3    the board was not found, or was lost during the run (the samples\n"
    "       recorded so far are written)\n"
    "  4    the --fail-on class was reached, or compare or run --reference found\n"
    "       the profile outside the tolerance\n"
    "  130  interrupted (Ctrl+C): the run is stopped as by Abort and the samples\n"
    "       recorded so far are written\n"
    "  143  the same for SIGTERM, 129 for SIGHUP (128 + the signal's number)\n";

}  // namespace

}  // namespace torvex::cli

using namespace torvex::cli;

int main(int argc, char **argv) {
  // plot paints text, which needs a GUI application; no display is needed.
  const bool plot = argc > 1 && std::strcmp(argv[1], "plot") == 0;
  if (plot && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  std::unique_ptr<QCoreApplication> app = plot ? std::make_unique<QGuiApplication>(argc, argv)
                                               : std::make_unique<QCoreApplication>(argc, argv);
  QCoreApplication::setApplicationName(QString::fromLatin1(Program));
  QCoreApplication::setApplicationVersion(QStringLiteral(TORVEX_FILE_VERSION));
  // Numbers in files use "." whatever the user's locale says.
  QLocale::setDefault(QLocale::c());

  QCommandLineParser parser;
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  const QList<QCommandLineOption> options = {
      {{QStringLiteral("h"), QStringLiteral("help")}, QString()},
      {QStringLiteral("version"), QString()},
      {QStringLiteral("port"), QString(), QStringLiteral("port")},
      {QStringLiteral("from"), QString(), QStringLiteral("v")},
      {QStringLiteral("to"), QString(), QStringLiteral("v")},
      {QStringLiteral("motor"), QString(), QStringLiteral("m")},
      {QStringLiteral("microsteps"), QString(), QStringLiteral("n")},
      {QStringLiteral("pulse-div"), QString(), QStringLiteral("n")},
      {QStringLiteral("output"), QString(), QStringLiteral("file")},
      {QStringLiteral("fail-on"), QString(), QStringLiteral("class")},
      {QStringLiteral("settings"), QString(), QStringLiteral("file")},
      {QStringLiteral("quiet"), QString()},
      {QStringLiteral("json"), QString()},
      {QStringLiteral("o"), QString(), QStringLiteral("file")},
      {QStringLiteral("bar-width"), QString(), QStringLiteral("n")},
      {QStringLiteral("format"), QString(), QStringLiteral("format")},
      {QStringLiteral("reference"), QString(), QStringLiteral("file")},
      {QStringLiteral("tolerance"), QString(), QStringLiteral("t")},
      {QStringLiteral("class-change"), QString(), QStringLiteral("rule")},
      {QStringLiteral("all"), QString()},
      {QStringLiteral("width"), QString(), QStringLiteral("n")},
  };
  parser.addOptions(options);
  if (!parser.parse(QCoreApplication::arguments())) return BadArguments(parser.errorText());
  if (parser.isSet(QStringLiteral("help"))) {
    std::fputs(Usage, stdout);
    return ExitDone;
  }
  if (parser.isSet(QStringLiteral("version"))) {
    std::printf("%s %s\n", Program, TORVEX_FILE_VERSION);
    return ExitDone;
  }
  const QStringList args = parser.positionalArguments();
  const QString command = args.value(0);
  if (command.isEmpty()) return BadArguments(QStringLiteral("a command is needed"));
  if (command != QStringLiteral("summary") && command != QStringLiteral("plot") &&
      command != QStringLiteral("compare") && args.size() > 1)
    return BadArguments(QStringLiteral("unexpected argument '%1'").arg(args[1]));
  if (command == QStringLiteral("ports")) return PortsCommand(parser);
  if (command == QStringLiteral("detect")) return DetectCommand(parser);
  if (command == QStringLiteral("run")) return RunCommand(parser);
  if (command == QStringLiteral("summary")) return SummaryCommand(parser);
  if (command == QStringLiteral("plot")) return PlotCommand(parser);
  if (command == QStringLiteral("compare")) return CompareCommand(parser);
  return BadArguments(QStringLiteral("unknown command '%1'").arg(command));
}
