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
#include "cli/CliOptions.h"
#include "storage/PathNames.h"

#ifndef TORVEX_FILE_VERSION
#error "TORVEX_FILE_VERSION must be defined by the build"
#endif

namespace torvex::cli {

namespace {

// Each command and what runs it; its options, synopsis and help are
// declared in CliOptions.
struct TCommand {
  const char *Name;
  int (*Run)(const QCommandLineParser &);
};

const TCommand Commands[] = {
    {"ports", PortsCommand},     {"detect", DetectCommand}, {"run", RunCommand},
    {"summary", SummaryCommand}, {"plot", PlotCommand},     {"compare", CompareCommand},
};

const TCommand *FindCommand(const QString &name) {
  for (const TCommand &c : Commands)
    if (name == QLatin1String(c.Name)) return &c;
  return nullptr;
}

void Print(std::FILE *out, const QString &text) { std::fputs(text.toUtf8().constData(), out); }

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
  parser.addOptions(ParserOptions());
  // File names are bytes: one that is not UTF-8 must still name its file.
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << torvex::DecodePathName(QByteArray(argv[i]));
  if (!parser.parse(arguments)) return BadArguments(parser.errorText());
  const QStringList args = parser.positionalArguments();
  const QString command = args.value(0);
  // A command is known by its declaration and what runs it.
  const TCommandDeclaration *declared = FindCommandDeclaration(command);
  const TCommand *known = declared ? FindCommand(command) : nullptr;
  if (!known) declared = nullptr;
  // Before --help, so that a command line that would be refused is not
  // taken for a good one.
  if (declared) {
    const QString refused = RefusedOption(parser, *declared);
    if (!refused.isEmpty()) {
      Say(QStringLiteral("%1 does not take %2").arg(command, refused));
      Print(stderr, CommandUsage(*declared));
      return ExitBadArguments;
    }
  }
  if (parser.isSet(QStringLiteral("help"))) {
    Print(stdout, declared ? CommandHelp(*declared) : ProgramHelp());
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
