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
#include "storage/PathNames.h"

#ifndef TORVEX_FILE_VERSION
#error "TORVEX_FILE_VERSION must be defined by the build"
#endif

namespace torvex::cli {

namespace {

// What a run records and where, in the global help and run's own.
#define RUN_PARAMETER_OPTIONS                                                          \
  "  --port P                 COM1..COM9 or a device path such as /dev/ttyUSB0\n"      \
  "  --from V, --to V         start and end velocity, -2047..2047, not equal\n"        \
  "  --motor M                QD790 or QD760\n"                                        \
  "  --microsteps N           1, 2, 4, 8, 16, 32 or 64\n"                              \
  "  --pulse-div N            0..15\n"                                                 \
  "  --output FILE            the profile's file; - for standard output, where each\n" \
  "                           sample is written as soon as it is recorded\n"           \
  "  --tag KEY=VALUE          carried into the record of CSV and JSON lines (such\n"   \
  "                           as serial=M-0042, operator=kb); repeatable; KEY of\n"    \
  "                           letters, digits, _ - and ., VALUE without control\n"     \
  "                           characters\n"

// How compare and run --reference judge a velocity, in the global help and
// compare's own.
#define COMPARE_RULE_OPTIONS                                                            \
  "  --tolerance T            largest allowed change of the peak load at a velocity:\n" \
  "                           load units (default 1), or T% of the reference's\n"       \
  "                           highest peak load\n"                                      \
  "  --class-change C         fail (default) or ignore a velocity whose class\n"        \
  "                           (green, yellow, red) changed\n"                           \
  "  --settings-change C      fail (default) or ignore a profile recorded with\n"       \
  "                           another motor, microsteps or PULSE_DIV than the\n"        \
  "                           reference (CSV and JSON lines carry them)\n"              \
  "  --allow-partial          compare a profile or reference that a run did not\n"      \
  "                           finish (said on standard error), instead of failing\n"    \
  "                           or refusing it\n"

const char Usage[] =
    "Usage: torvex-profiler-cli COMMAND [OPTIONS]\n"
    "\n"
    "Records and inspects load profiles of a stepper motor through the QM910\n"
    "Evaluation Board V3, as the Torvex Profiler window does.\n"
    "\n"
    "Commands:\n"
    "  ports [--settings FILE]  COM1..COM9, the device each resolves to, and which exist\n"
    "  detect [--port P] [--settings FILE]\n"
    "                           looks for the board on the port\n"
    "  run [OPTIONS]            records a profile and writes it (text, CSV or JSON lines)\n"
    "  summary FILE [--json] [--fail-on CLASS [--allow-partial]]\n"
    "                           samples, velocity range, peak load, classes, worst\n"
    "                           velocities; --fail-on as for run, after the summary;\n"
    "                           a partial profile fails unless --allow-partial\n"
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
    "  compare REF FILE [--tolerance T] [--class-change fail|ignore]\n"
    "          [--settings-change fail|ignore] [--allow-partial] [--all] [--json]\n"
    "                           FILE against the reference REF, velocity by velocity:\n"
    "                           the velocities outside the tolerance (all with --all),\n"
    "                           those only one file has, and a PASS or FAIL line\n"
    "\n"
    "summary, plot and compare read every format run writes. Each command refuses\n"
    "the options it does not take; COMMAND --help lists those it takes.\n"
    "\n"
    "Options of run (those not given come from the window's settings file):\n" RUN_PARAMETER_OPTIONS
    "  --format F               text (the window's profile file, default), csv or jsonl;\n"
    "                           csv and jsonl begin with the run's record (version,\n"
    "                           date, port, board and its identification, motor,\n"
    "                           microsteps, PULSE_DIV, range, tags) and end with how\n"
    "                           the run ended (status, samples, missing readings, time)\n"
    "  --reference REF          after the sweep, compare the profile with REF as\n"
    "                           compare does: the verdict on standard error, exit 4\n"
    "                           when outside (the profile is written first)\n"
    "  --fail-on CLASS          yellow or red: exit 4 when a sample reaches it, naming\n"
    "                           the first velocities that do and how many there are\n"
    "  --quiet                  no progress on standard error\n"
    "  --settings FILE          read the settings from FILE (never written); also for\n"
    "                           ports and detect. A FILE that does not exist is refused\n"
    "\n"
    "Options of compare and run --reference:\n" COMPARE_RULE_OPTIONS
    "  A velocity of the reference that the profile lacks fails the comparison, as\n"
    "  do a velocity held more than once, a reading the board did not answer and\n"
    "  a partial profile. A reference with no sample, with a missing reading or\n"
    "  partial, and files with no velocity in common, are refused (exit 1).\n"
    "\n"
    "Exit status:\n"
    "  0    done\n"
    "  1    bad arguments\n"
    "  2    the port cannot be opened\n"
    "  3    the board was not found, was lost during the run (the samples\n"
    "       recorded so far are written), or did not answer a load reading\n"
    "  4    the --fail-on class or a missing reading was found (run, summary), or\n"
    "       compare or run --reference found the profile outside the tolerance\n"
    "  130  interrupted (Ctrl+C): the run is stopped as by Abort and the samples\n"
    "       recorded so far are written\n"
    "  143  the same for SIGTERM, 129 for SIGHUP (128 + the signal's number)\n";

const char PortsHelp[] =
    "COM1..COM9, the device each resolves to (the [Ports] map of the settings\n"
    "included), and whether it exists.\n"
    "\n"
    "Options:\n"
    "  --settings FILE          read the settings from FILE (never written)\n";

const char DetectHelp[] =
    "Looks for the board on the port: exit 0 when it answers, 3 when it does not.\n"
    "\n"
    "Options:\n"
    "  --port P                 COM1..COM9 or a device path such as /dev/ttyUSB0\n"
    "                           (default: the port of the settings)\n"
    "  --settings FILE          read the settings from FILE (never written)\n";

const char RunHelp[] =
    "Records a profile and writes it (text, CSV or JSON lines). Options not given\n"
    "come from the window's settings file.\n"
    "\n"
    "Options:\n" RUN_PARAMETER_OPTIONS
    "  --format F               text (the window's profile file, default), csv or jsonl\n"
    "  --reference REF          after the sweep, compare the profile with REF as\n"
    "                           compare does: the verdict on standard error, exit 4\n"
    "                           when outside (the profile is written first)\n"
    "  --tolerance T            with --reference: largest allowed change of the peak\n"
    "                           load, load units (default 1) or T% of REF's highest\n"
    "  --class-change C         with --reference: fail (default) or ignore a velocity\n"
    "                           whose class changed\n"
    "  --settings-change C      with --reference: fail (default) or ignore a reference\n"
    "                           recorded with another motor, microsteps or PULSE_DIV\n"
    "  --allow-partial          with --reference: compare with a reference that a run\n"
    "                           did not finish (said on standard error)\n"
    "  --all                    with --reference: list every velocity compared\n"
    "  --fail-on CLASS          yellow or red: exit 4 when a sample reaches it, naming\n"
    "                           the first velocities that do and how many there are\n"
    "  --quiet                  no progress on standard error\n"
    "  --settings FILE          read the settings from FILE (never written)\n";

const char SummaryHelp[] =
    "Samples, velocity range, peak load, classes and worst velocities of a\n"
    "profile file of any format run writes.\n"
    "\n"
    "Options:\n"
    "  --json                   the same as one JSON object\n"
    "  --fail-on CLASS          yellow or red: after the summary, exit 4 when a\n"
    "                           sample reaches it, a reading is missing or the\n"
    "                           profile is partial, naming the first velocities and\n"
    "                           how many there are\n"
    "  --allow-partial          with --fail-on: judge a partial profile by the\n"
    "                           samples it holds\n";

const char PlotHelp[] =
    "The whole profile as a picture, PNG or (for a name ending in .svg) SVG.\n"
    "\n"
    "Options:\n"
    "  -o OUT                   the picture's file, .png or .svg (needed)\n"
    "  --bar-width N            each bar N pixels wide (1..32, default 1), narrower\n"
    "                           where the graph would pass --width\n"
    "  --width N                the graph at most N pixels wide (1..65536, default\n"
    "                           8192); a profile of more samples draws in each pixel\n"
    "                           column the highest peak of its samples in the colour\n"
    "                           of their worst class\n"
    "  --reference REF          REF's peak loads drawn over it as a white outline\n";

const char CompareHelp[] =
    "FILE against the reference REF, velocity by velocity: the velocities outside\n"
    "the tolerance, those only one file has, and a PASS or FAIL line; exit 4 on\n"
    "FAIL. A velocity of the reference that FILE lacks fails the comparison, as do\n"
    "a velocity held more than once, a reading the board did not answer, a partial\n"
    "FILE and other settings. A reference with no sample, a missing reading or\n"
    "partial, and files with no velocity in common, are refused (exit 1).\n"
    "\n"
    "Options:\n" COMPARE_RULE_OPTIONS
    "  --all                    every velocity, not only those outside\n"
    "  --json                   the same as one JSON object\n";

// Each command with the options it takes, written as on the command line;
// --help and --version go with any command.
struct TCommand {
  const char *Name;
  int (*Run)(const QCommandLineParser &);
  const char *Synopsis;  // after the program's name; names every option taken
  const char *Help;      // after the usage line in COMMAND --help
};

const TCommand Commands[] = {
    {"ports", PortsCommand, "ports [--settings FILE]", PortsHelp},
    {"detect", DetectCommand, "detect [--port P] [--settings FILE]", DetectHelp},
    {"run", RunCommand,
     "run --output FILE [--port P] [--from V] [--to V] [--motor M] [--microsteps N] "
     "[--pulse-div N] [--format F] [--tag KEY=VALUE]... [--reference REF [--tolerance T] "
     "[--class-change C] [--settings-change C] [--allow-partial] [--all]] [--fail-on CLASS] "
     "[--quiet] [--settings FILE]",
     RunHelp},
    {"summary", SummaryCommand, "summary FILE [--json] [--fail-on CLASS [--allow-partial]]",
     SummaryHelp},
    {"plot", PlotCommand, "plot FILE -o OUT [--bar-width N] [--width N] [--reference REF]",
     PlotHelp},
    {"compare", CompareCommand,
     "compare REF FILE [--tolerance T] [--class-change fail|ignore] "
     "[--settings-change fail|ignore] [--allow-partial] [--all] [--json]",
     CompareHelp},
};

const TCommand *FindCommand(const QString &name) {
  for (const TCommand &c : Commands)
    if (name == QLatin1String(c.Name)) return &c;
  return nullptr;
}

void PrintCommandUsage(std::FILE *out, const TCommand &c) {
  std::fprintf(out, "Usage: %s %s\n", Program, c.Synopsis);
}

// The first option given that the command does not take, as it is written.
QString RefusedOption(const QCommandLineParser &parser, const TCommand &c) {
  QStringList taken;
  for (QString word : QString::fromLatin1(c.Synopsis).split(u' ')) {
    word.remove(u'[').remove(u']');
    if (word.startsWith(u'-')) taken << word;
  }
  for (const QString &name : parser.optionNames()) {
    if (name == QStringLiteral("help") || name == QStringLiteral("h") ||
        name == QStringLiteral("version"))
      continue;
    const QString written = (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
    if (!taken.contains(written)) return written;
  }
  return QString();
}

// plot needs a GUI application for its text, which looks up the runtime
// folder it never uses; Qt's note that XDG_RUNTIME_DIR is unset would be
// the only thing a successful plot says. Everything else passes.
QtMessageHandler QtHandler = nullptr;
void DropRuntimeDirNote(QtMsgType type, const QMessageLogContext &context, const QString &text) {
  if (type == QtWarningMsg && text.startsWith(QStringLiteral("QStandardPaths: XDG_RUNTIME_DIR")))
    return;
  QtHandler(type, context, text);
}

}  // namespace

}  // namespace torvex::cli

using namespace torvex::cli;

int main(int argc, char **argv) {
  // plot paints text, which needs a GUI application; no display is needed.
  const bool plot = argc > 1 && std::strcmp(argv[1], "plot") == 0;
  if (plot && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  if (plot) QtHandler = qInstallMessageHandler(DropRuntimeDirNote);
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
      {QStringLiteral("tag"), QString(), QStringLiteral("key=value")},
      {QStringLiteral("settings-change"), QString(), QStringLiteral("rule")},
      {QStringLiteral("allow-partial"), QString()},
  };
  parser.addOptions(options);
  // File names are bytes: one that is not UTF-8 must still name its file.
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << torvex::DecodePathName(QByteArray(argv[i]));
  if (!parser.parse(arguments)) return BadArguments(parser.errorText());
  const QStringList args = parser.positionalArguments();
  const QString command = args.value(0);
  const TCommand *known = FindCommand(command);
  // Before --help, so that a command line that would be refused is not
  // taken for a good one.
  if (known) {
    const QString refused = RefusedOption(parser, *known);
    if (!refused.isEmpty()) {
      Say(QStringLiteral("%1 does not take %2").arg(command, refused));
      PrintCommandUsage(stderr, *known);
      return ExitBadArguments;
    }
  }
  if (parser.isSet(QStringLiteral("help"))) {
    if (known) {
      PrintCommandUsage(stdout, *known);
      std::fputs("\n", stdout);
      std::fputs(known->Help, stdout);
    } else {
      std::fputs(Usage, stdout);
    }
    return ExitDone;
  }
  if (parser.isSet(QStringLiteral("version"))) {
    std::printf("%s %s\n", Program, TORVEX_FILE_VERSION);
    return ExitDone;
  }
  if (command.isEmpty()) return BadArguments(QStringLiteral("a command is needed"));
  if (!known) return BadArguments(QStringLiteral("unknown command '%1'").arg(command));
  if (command != QStringLiteral("summary") && command != QStringLiteral("plot") &&
      command != QStringLiteral("compare") && args.size() > 1)
    return BadArguments(QStringLiteral("unexpected argument '%1'").arg(args[1]));
  if (const auto missing = CheckSettingsFile(parser)) return *missing;
  return known->Run(parser);
}
