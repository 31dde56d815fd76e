#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "app/AppIcon.h"
#include "settings/SettingsLocation.h"
#include "app/TorvexApplication.h"
#include "app/TorvexProfilerMain.h"
#include "link/TerminationSignals.h"

#ifndef TORVEX_FILE_VERSION
#error "TORVEX_FILE_VERSION must be defined by the build"
#endif

namespace torvex {

namespace {

const char ApplicationTitle[] = "Torvex Profiler";
const char NoDesktopMessage[] =
    "torvex-profiler: needs a desktop session (DISPLAY and WAYLAND_DISPLAY are not set).\n";

// Reads the command line before any window exists, so --help and --version
// work without a display. Returns the exit code when the process is done.
std::optional<int> ParseCommandLine(int argc, char **argv, QString &settingsPath) {
  QCoreApplication core(argc, argv);
  QCoreApplication::setApplicationName(QString::fromLatin1(ApplicationTitle));
  QCoreApplication::setApplicationVersion(QStringLiteral(TORVEX_FILE_VERSION));
  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Profiles the load of a stepper motor over its velocity range through the\n"
                     "QM910 Evaluation Board V3 on a serial port."));
  const QCommandLineOption help = parser.addHelpOption();
  const QCommandLineOption version = parser.addVersionOption();
  const QCommandLineOption settings(
      QStringLiteral("settings"),
      QStringLiteral("Read and write the settings in <file> instead of the usual place."),
      QStringLiteral("file"));
  parser.addOption(settings);
  if (!parser.parse(QCoreApplication::arguments())) {
    std::fprintf(stderr,
                 "torvex-profiler: %s\nTry 'torvex-profiler --help' for more information.\n",
                 qPrintable(parser.errorText()));
    return 2;
  }
  if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
    std::fputs(qPrintable(parser.helpText()), stdout);
    return 0;
  }
  if (parser.isSet(version)) {
    std::printf("%s %s\n", ApplicationTitle, TORVEX_FILE_VERSION);
    return 0;
  }
  if (!parser.positionalArguments().isEmpty()) {
    std::fprintf(stderr,
                 "torvex-profiler: unexpected argument '%s'\n"
                 "Try 'torvex-profiler --help' for more information.\n",
                 qPrintable(parser.positionalArguments().constFirst()));
    return 2;
  }
  if (parser.isSet(settings)) {
    const QString path = parser.value(settings);
    if (path.isEmpty()) {
      std::fputs("torvex-profiler: --settings needs a file name\n", stderr);
      return 2;
    }
    settingsPath = QFileInfo(path).absoluteFilePath();
  }
  return std::nullopt;
}

bool HasDesktopSession() {
  return !qEnvironmentVariableIsEmpty("DISPLAY") ||
         !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
         !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

// A display that is named but cannot be reached ends Qt's start with a fatal
// message and an abort; say what is missing and end plainly instead.
void ExitOnFatalStartMessage(QtMsgType type, const QMessageLogContext &, const QString &message) {
  std::fprintf(stderr, "%s\n", qPrintable(message));
  if (type == QtFatalMsg) {
    std::fprintf(stderr,
                 "torvex-profiler: needs a desktop session; the display could not be used.\n");
    std::_Exit(1);
  }
}

}  // namespace

}  // namespace torvex

using namespace torvex;

int main(int argc, char **argv) {
  QString settingsPath;
  if (const std::optional<int> done = ParseCommandLine(argc, argv, settingsPath)) return *done;
  if (!HasDesktopSession()) {
    std::fputs(NoDesktopMessage, stderr);
    return 1;
  }

  const QtMessageHandler previous = qInstallMessageHandler(ExitOnFatalStartMessage);
  TTorvexApplication app(argc, argv);
  qInstallMessageHandler(previous);
  // The display name follows the application name. Setting it explicitly
  // would make Qt append it to the window caption on Linux.
  QApplication::setApplicationName(QString::fromLatin1(ApplicationTitle));
  QApplication::setApplicationVersion(QStringLiteral(TORVEX_FILE_VERSION));
  // Ties the window to the menu entry and its icon on the desktop.
  QGuiApplication::setDesktopFileName(QStringLiteral(TORVEX_APP_ID));
  QApplication::setWindowIcon(TorvexAppIcon());
  // Caught from before the window exists: a logout or a closed terminal
  // ends the window as a close would, but only after a run has stopped the
  // motor, and without questions.
  TTerminationSignals stopSignals;
  TFormTorvexProfiler window(ChooseSettingsLocation(CurrentSettingsEnvironment(settingsPath)));
  QObject::connect(&stopSignals, &TTerminationSignals::Arrived, &window,
                   &TFormTorvexProfiler::EndBySignal);
  window.show();
  const int status = app.exec();
  return window.EndingSignal() ? window.FinishAfterSignal() : status;
}
