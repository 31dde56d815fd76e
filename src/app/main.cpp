#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>

#include "app/AppIcon.h"
#include "app/TorvexApplication.h"
#include "app/TorvexProfilerMain.h"
#include "files/ProfileFormats.h"
#include "link/BoardModel.h"
#include "link/TerminationSignals.h"
#include "settings/SettingsLocation.h"

#ifndef TORVEX_FILE_VERSION
#error "TORVEX_FILE_VERSION must be defined by the build"
#endif

namespace torvex {

namespace {

const char ApplicationTitle[] = "Torvex Profiler";
// What waits for the window's first paint waits no longer than this.
constexpr int FirstPaintFallbackMs = 1000;
const char NoDesktopMessage[] =
    "torvex-profiler: needs a desktop session (DISPLAY and WAYLAND_DISPLAY are not set).\n";

// Reads the command line before any window exists, so --help and --version
// work without a display. Returns the exit code when the process is done.
// Without an application object of its own, which would start the Qt core
// twice before the window's: only --help needs one, for its usage line.
struct TStartArguments {
  QString SettingsPath;
  QString File;       // a profile to load at start, as Load would
  QString Reference;  // a profile drawn as an outline over the graph
};

std::optional<int> ParseCommandLine(int argc, char **argv, TStartArguments &start) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Profiles the load of a stepper motor over its velocity range through the\n"
                     "%1 on a serial port.")
          .arg(DefaultBoardModel().Name));
  const QCommandLineOption help = parser.addHelpOption();
  const QCommandLineOption version = parser.addVersionOption();
  const QCommandLineOption settings(
      QStringLiteral("settings"),
      QStringLiteral("Read and write the settings in <file> instead of the usual place."),
      QStringLiteral("file"));
  parser.addOption(settings);
  const QCommandLineOption reference(
      QStringLiteral("reference"),
      QStringLiteral("Draw the peak loads of the profile <ref> over the graph as a white outline."),
      QStringLiteral("ref"));
  parser.addOption(reference);
  parser.addPositionalArgument(QStringLiteral("file"),
                               QStringLiteral("A profile text file to load at start."),
                               QStringLiteral("[file]"));
  if (!parser.parse(arguments)) {
    std::fprintf(stderr,
                 "torvex-profiler: %s\nTry 'torvex-profiler --help' for more information.\n",
                 qPrintable(parser.errorText()));
    return 2;
  }
  if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
    QCoreApplication core(argc, argv);
    QCoreApplication::setApplicationName(QString::fromLatin1(ApplicationTitle));
    QCoreApplication::setApplicationVersion(QStringLiteral(TORVEX_FILE_VERSION));
    std::fputs(qPrintable(parser.helpText()), stdout);
    return 0;
  }
  if (parser.isSet(version)) {
    std::printf("%s %s\n", ApplicationTitle, TORVEX_FILE_VERSION);
    return 0;
  }
  if (parser.positionalArguments().size() > 1) {
    std::fprintf(stderr,
                 "torvex-profiler: unexpected argument '%s'\n"
                 "Try 'torvex-profiler --help' for more information.\n",
                 qPrintable(parser.positionalArguments().at(1)));
    return 2;
  }
  start.File = parser.positionalArguments().value(0);
  if (parser.isSet(reference)) {
    start.Reference = parser.value(reference);
    if (start.Reference.isEmpty()) {
      std::fputs("torvex-profiler: --reference needs a file name\n", stderr);
      return 2;
    }
  }
  if (parser.isSet(settings)) {
    const QString path = parser.value(settings);
    if (path.isEmpty()) {
      std::fputs("torvex-profiler: --settings needs a file name\n", stderr);
      return 2;
    }
    start.SettingsPath = QFileInfo(path).absoluteFilePath();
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

// Calls then() from the event loop once widget has finished its first paint
// (and the picture has gone to the screen), or after fallbackMs should no
// paint have come by then (a window started minimized is not painted until
// it is restored), then forgets about it.
class TFirstPaint : public QObject {
 public:
  TFirstPaint(QWidget *widget, int fallbackMs, std::function<void()> then)
      : QObject(widget), then_(std::move(then)) {
    widget->installEventFilter(this);
    fallback_.setSingleShot(true);
    connect(&fallback_, &QTimer::timeout, this, [this] { Fire(); });
    fallback_.start(fallbackMs);
  }

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() == QEvent::Paint) {
      watched->removeEventFilter(this);
      fallback_.stop();
      // Queued: the paint this event starts is flushed to the screen first.
      QTimer::singleShot(0, this, [this] { Fire(); });
    }
    return false;
  }

 private:
  void Fire() {
    parent()->removeEventFilter(this);
    fallback_.stop();
    // then() may open boxes with event loops of their own: this object is
    // done with before it runs.
    std::function<void()> then = std::move(then_);
    deleteLater();
    then();
  }

  std::function<void()> then_;
  QTimer fallback_;
};

void AfterFirstPaint(QWidget *widget, int fallbackMs, std::function<void()> then) {
  new TFirstPaint(widget, fallbackMs, std::move(then));
}

// The window while its event loop runs. Qt ends the process with exit()
// when the display connection breaks, from inside the loop: the exit hook
// then stops the motor and keeps the profile.
TFormTorvexProfiler *RunningWindow = nullptr;

void EndRunningWindow() {
  TFormTorvexProfiler *window = RunningWindow;
  RunningWindow = nullptr;
  if (window) window->EndWithoutReturn();
}

}  // namespace

}  // namespace torvex

using namespace torvex;

int main(int argc, char **argv) {
  TStartArguments start;
  if (const std::optional<int> done = ParseCommandLine(argc, argv, start)) return *done;
  // A reference that cannot be read ends the start before any window opens.
  TProfile reference;
  qint32 referenceStart = 0;
  if (!start.Reference.isEmpty() && !ReadProfileFile(start.Reference, reference, referenceStart)) {
    std::fprintf(stderr, "torvex-profiler: %s: the reference profile cannot be read\n",
                 qPrintable(start.Reference));
    return 1;
  }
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
  // Caught from before the window exists: a logout or a closed terminal
  // ends the window as a close would, but only after a run has stopped the
  // motor, and without questions.
  TTerminationSignals stopSignals;
  TFormTorvexProfiler window(
      ChooseSettingsLocation(CurrentSettingsEnvironment(start.SettingsPath)));
  window.SetReferenceProfile(reference);
  QObject::connect(&stopSignals, &TTerminationSignals::Arrived, &window,
                   &TFormTorvexProfiler::EndBySignal);
  // What the first sight of the window does without comes once it has
  // painted itself. The icon: drawn in seven sizes and sent to the display
  // twice for the window, it held back the first paint by several ms; set
  // now, it reaches the window and every box opened later. Then the file
  // given, as if Load had been used at once: a large profile does not hold
  // back the first sight of the window, and an error box has the window as
  // its parent.
  AfterFirstPaint(&window, FirstPaintFallbackMs, [&window, &start] {
    QApplication::setWindowIcon(TorvexAppIcon());
    if (!start.File.isEmpty()) window.LoadProfileFile(start.File);
  });
  window.show();
  RunningWindow = &window;
  std::atexit(EndRunningWindow);
  const int status = app.exec();
  RunningWindow = nullptr;
  return window.EndingSignal() ? window.FinishAfterSignal() : status;
}
