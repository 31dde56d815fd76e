// torvex-profiler-cli: the profiling session of the window, driven from a
// script. Every wait runs the event loop, as in the window.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QSvgGenerator>
#include <QTemporaryFile>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "display/ProfilePicture.h"
#include "link/PortDescription.h"
#include "link/PortMapping.h"
#include "settings/PortSettings.h"
#include "session/ProfilingSession.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsLocation.h"

#ifndef TORVEX_FILE_VERSION
#error "TORVEX_FILE_VERSION must be defined by the build"
#endif

namespace torvex {

namespace {

constexpr int ExitDone = 0;
constexpr int ExitBadArguments = 1;
constexpr int ExitPortFailed = 2;
constexpr int ExitNoBoard = 3;
constexpr int ExitFailClass = 4;
constexpr int ExitInterrupted = 130;

const char Program[] = "torvex-profiler-cli";

const char Usage[] =
    "Usage: torvex-profiler-cli COMMAND [OPTIONS]\n"
    "\n"
    "Records and inspects load profiles of a stepper motor through the QM910\n"
    "Evaluation Board V3, as the Torvex Profiler window does.\n"
    "\n"
    "Commands:\n"
    "  ports                    COM1..COM9, the device each resolves to, and which exist\n"
    "  detect [--port P]        looks for the board on the port\n"
    "  run [OPTIONS]            records a profile and writes its text file\n"
    "  summary FILE [--json]    samples, velocity range, peak load, classes, worst velocities\n"
    "  plot FILE -o OUT         the whole profile as a picture (.png or .svg)\n"
    "\n"
    "Options of run (those not given come from the window's settings file):\n"
    "  --port P                 COM1..COM9 or a device path such as /dev/ttyUSB0\n"
    "  --from V, --to V         start and end velocity, -2047..2047, not equal\n"
    "  --motor M                QD790 or QD760\n"
    "  --microsteps N           1, 2, 4, 8, 16, 32 or 64\n"
    "  --pulse-div N            0..15\n"
    "  --output FILE            the profile's text file; - for standard output\n"
    "  --fail-on CLASS          yellow or red: exit 4 when a sample reaches it\n"
    "  --quiet                  no progress on standard error\n"
    "  --settings FILE          read the settings from FILE (never written)\n"
    "\n"
    "Exit status:\n"
    "  0    done\n"
    "  1    bad arguments\n"
    "  2    the port cannot be opened\n"
    "  3    the board was not found, or was lost during the run (the samples\n"
    "       recorded so far are written)\n"
    "  4    the --fail-on class was reached\n"
    "  130  interrupted (Ctrl+C or SIGTERM): the run is stopped as by Abort and\n"
    "       the samples recorded so far are written\n";

void Say(const QString &text) { std::fprintf(stderr, "%s: %s\n", Program, qPrintable(text)); }

int BadArguments(const QString &text) {
  Say(text);
  std::fprintf(stderr, "Try '%s --help' for more information.\n", Program);
  return ExitBadArguments;
}

// Ctrl+C and SIGTERM reach the event loop through a pipe, so the run sees
// them between its exchanges as it sees the Abort button.
int SignalPipe[2] = {-1, -1};

void OnSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(SignalPipe[1], &byte, 1);
}

void CatchInterrupts() {
  if (::pipe(SignalPipe) != 0) return;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

struct TParsedInt {
  bool Given = false;
  int Value = 0;
};

// An integer option inside [lo, hi]; an error names the option.
std::optional<QString> IntOption(const QCommandLineParser &parser, const QString &name, int lo,
                                 int hi, TParsedInt &out) {
  if (!parser.isSet(name)) return std::nullopt;
  bool ok = false;
  const int value = parser.value(name).toInt(&ok);
  if (!ok || value < lo || value > hi)
    return QStringLiteral("--%1 must be a whole number from %2 to %3, not '%4'")
        .arg(name)
        .arg(lo)
        .arg(hi)
        .arg(parser.value(name));
  out = {true, value};
  return std::nullopt;
}

const QStringList MotorNames = {QStringLiteral("QD790"), QStringLiteral("QD760")};
const QStringList MicrostepNames = {QStringLiteral("1"), QStringLiteral("2"),  QStringLiteral("4"),
                                    QStringLiteral("8"), QStringLiteral("16"), QStringLiteral("32"),
                                    QStringLiteral("64")};

// The settings file as the window finds and reads it.
struct TCliSettings {
  TSettingsLocation Location;
  TSettingsValues Values;
};

TCliSettings ReadCliSettings(const QCommandLineParser &parser) {
  QString explicitPath;
  if (parser.isSet(QStringLiteral("settings")))
    explicitPath = QFileInfo(parser.value(QStringLiteral("settings"))).absoluteFilePath();
  TCliSettings s;
  s.Location = ChooseSettingsLocation(CurrentSettingsEnvironment(explicitPath));
  ReadSettings(s.Location.FilePath, [&](TSettingKey key, int value) {
    switch (key) {
      case TSettingKey::COMPort: s.Values.COMPort = value; break;
      case TSettingKey::Motor: s.Values.Motor = value; break;
      // The window's fields keep a stored value inside their ranges.
      case TSettingKey::VStart: s.Values.VStart = std::clamp(value, -2047, 2047); break;
      case TSettingKey::VEnd: s.Values.VEnd = std::clamp(value, -2047, 2047); break;
      case TSettingKey::PulseDiv: s.Values.PulseDiv = std::clamp(value, 0, 15); break;
      case TSettingKey::Microsteps: s.Values.Microsteps = value; break;
    }
  });
  return s;
}

// Opens the port of --port (or the settings) on the session; the exit code
// on failure.
std::optional<int> OpenPort(TProfilingSession &session, const QCommandLineParser &parser,
                            const TCliSettings &settings, QString &device) {
  session.PortMap = ReadPortMap(settings.Location.FilePath, settings.Location.SystemPortFiles);
  QString port = parser.value(QStringLiteral("port"));
  if (port.isEmpty()) {
    if (settings.Values.COMPort < 0 || settings.Values.COMPort > 8)
      return BadArguments(QStringLiteral("no --port given and none in the settings"));
    port = QStringLiteral("COM%1").arg(settings.Values.COMPort + 1);
  }
  const bool path = port.contains(u'/');
  if (!path && ResolvePortDevice(port, session.PortMap).isEmpty() &&
      !QRegularExpression(QStringLiteral("^COM[1-9]$"), QRegularExpression::CaseInsensitiveOption)
           .match(port)
           .hasMatch())
    return BadArguments(
        QStringLiteral("--port must be COM1..COM9 or a device path, not '%1'").arg(port));
  session.Link.Comm32().SetResolver([&session, path](const QString &name) {
    return path ? name : ResolvePortDevice(name, session.PortMap);
  });
  device = path ? port : ResolvePortDevice(port, session.PortMap);
  if (!session.Link.Open(port)) {
    Say(QStringLiteral("the port %1 cannot be opened: %2")
            .arg(port, session.Link.Comm32().OpenFailure()));
    return ExitPortFailed;
  }
  return std::nullopt;
}

int Ports(const QCommandLineParser &parser) {
  const TCliSettings settings = ReadCliSettings(parser);
  const TPortMap map = ReadPortMap(settings.Location.FilePath, settings.Location.SystemPortFiles);
  for (int i = 1; i <= 9; ++i) {
    const QString device = ResolvePortDevice(QStringLiteral("COM%1").arg(i), map);
    const bool exists = !device.isEmpty() && QFileInfo::exists(device);
    std::printf("COM%d  %-24s %s\n", i, device.isEmpty() ? "-" : qPrintable(device),
                exists ? "present" : "absent");
  }
  return ExitDone;
}

int Detect(const QCommandLineParser &parser) {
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

// What the run tells its front-end, shown on standard error.
class TCliHost : public TRunHost {
 public:
  TCliHost(const TProfilingSession &session, int total, bool quiet)
      : session_(session), total_(total), quiet_(quiet), terminal_(::isatty(2) == 1) {
    clock_.start();
  }
  bool BoardLost = false;

  void ErrorBox(const QString &text) override {
    if (text == LostBoardMessage()) BoardLost = true;
    EndLine();
    Say(QString(text).replace(u'\r', u' '));
  }
  bool ConfirmUnlessNo(const QString &) override { return true; }
  void ReportFailure(const QString &description) override {
    EndLine();
    Say(description);
    Failed = true;
  }
  bool Failed = false;
  void LockRunControls(bool) override {}
  void SetActualVelocityText(const QString &) override {}
  void SetInfoText(const QString &) override {}
  void SetInterfaceText(const QString &) override {}
  void ProfileCleared() override {}
  void SampleAppended() override {
    if (quiet_) return;
    const qint64 ms = clock_.elapsed();
    if (!terminal_ && ms - lastLineMs_ < 5000 && session_.Profile.Count() != total_) return;
    lastLineMs_ = ms;
    const TProfileData &s = session_.Profile.At(session_.Profile.Count() - 1);
    const int done = session_.Profile.Count();
    const qint64 leftMs = done > 0 ? ms * (total_ - done) / done : 0;
    std::fprintf(stderr, "%s%d/%d samples  velocity %d  load %.0f  elapsed %llds  left %llds%s",
                 terminal_ ? "\r\033[K" : "", done, total_, s.Velocity, PeakLoad(s),
                 (long long)(ms / 1000), (long long)(leftMs / 1000), terminal_ ? "" : "\n");
    std::fflush(stderr);
    lineOpen_ = terminal_;
  }
  void ScrollToStart() override { EndLine(); }

 private:
  void EndLine() {
    if (lineOpen_) std::fputc('\n', stderr);
    lineOpen_ = false;
  }
  const TProfilingSession &session_;
  int total_;
  bool quiet_, terminal_, lineOpen_ = false;
  qint64 lastLineMs_ = -1000000;
  QElapsedTimer clock_;
};

// Writes the profile's text file under a temporary name in the same folder
// and renames it when complete; "-" copies it to standard output.
bool WriteOutput(TProfilingSession &session, const QString &output) {
  QString error;
  if (output == QStringLiteral("-")) {
    QTemporaryFile temp;
    if (!temp.open()) {
      Say(QStringLiteral("no temporary file: %1").arg(temp.errorString()));
      return false;
    }
    temp.close();
    if (!session.ExportText(temp.fileName(), &error)) {
      Say(error);
      return false;
    }
    QFile written(temp.fileName());
    if (!written.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = written.readAll();
    const bool ok =
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) == size_t(bytes.size()) &&
        std::fflush(stdout) == 0;
    if (!ok)
      Say(QStringLiteral("standard output: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    return ok;
  }
  const QFileInfo target(output);
  QTemporaryFile temp(target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                      QStringLiteral(".XXXXXX"));
  if (!temp.open()) {
    Say(QStringLiteral("%1: %2").arg(target.absolutePath(), temp.errorString()));
    return false;
  }
  temp.close();
  if (!session.ExportText(temp.fileName(), &error)) {
    Say(error);
    return false;
  }
  // The mode a new file of the window gets, not the temporary file's 0600.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::chmod(QFile::encodeName(temp.fileName()).constData(), 0666 & ~mask);
  if (::rename(QFile::encodeName(temp.fileName()).constData(),
               QFile::encodeName(target.absoluteFilePath()).constData()) != 0) {
    Say(QStringLiteral("%1: %2").arg(output, QString::fromLocal8Bit(std::strerror(errno))));
    return false;
  }
  temp.setAutoRemove(false);
  return true;
}

int Run(const QCommandLineParser &parser) {
  const TCliSettings settings = ReadCliSettings(parser);
  TRunParameters p;
  p.VStart = settings.Values.VStart;
  p.VEnd = settings.Values.VEnd;
  p.PulseDiv = settings.Values.PulseDiv;
  p.MotorIndex = settings.Values.Motor;
  p.MicrostepIndex = settings.Values.Microsteps;
  TParsedInt from, to, pulseDiv;
  for (const auto &error : {IntOption(parser, QStringLiteral("from"), -2047, 2047, from),
                            IntOption(parser, QStringLiteral("to"), -2047, 2047, to),
                            IntOption(parser, QStringLiteral("pulse-div"), 0, 15, pulseDiv)})
    if (error) return BadArguments(*error);
  if (from.Given) p.VStart = from.Value;
  if (to.Given) p.VEnd = to.Value;
  if (pulseDiv.Given) p.PulseDiv = pulseDiv.Value;
  if (parser.isSet(QStringLiteral("motor"))) {
    p.MotorIndex = MotorNames.indexOf(parser.value(QStringLiteral("motor")).toUpper());
    if (p.MotorIndex < 0)
      return BadArguments(QStringLiteral("--motor must be QD790 or QD760, not '%1'")
                              .arg(parser.value(QStringLiteral("motor"))));
  }
  if (parser.isSet(QStringLiteral("microsteps"))) {
    p.MicrostepIndex = MicrostepNames.indexOf(parser.value(QStringLiteral("microsteps")));
    if (p.MicrostepIndex < 0)
      return BadArguments(QStringLiteral("--microsteps must be 1, 2, 4, 8, 16, 32 or 64, not '%1'")
                              .arg(parser.value(QStringLiteral("microsteps"))));
  }
  if (p.VStart == p.VEnd)
    return BadArguments(
        QStringLiteral("--from and --to: Start velocity and end velocity must not be equal!"));
  if (p.MotorIndex < 0 || p.MotorIndex > 1)
    return BadArguments(QStringLiteral("--motor: the settings select no motor driver"));
  if (p.MicrostepIndex < 0 || p.MicrostepIndex > 6)
    return BadArguments(
        QStringLiteral("--microsteps: the settings select no number of microsteps"));
  const QString output = parser.value(QStringLiteral("output"));
  if (output.isEmpty())
    return BadArguments(QStringLiteral("--output is needed (a file, or - for standard output)"));
  // The profile is written beside its final name; a missing folder is found
  // before the sweep, not after it.
  if (output != QStringLiteral("-") && !QFileInfo(QFileInfo(output).absolutePath()).isDir())
    return BadArguments(QStringLiteral("--output: the folder %1 does not exist")
                            .arg(QFileInfo(output).absolutePath()));
  int failClass = -1;
  if (parser.isSet(QStringLiteral("fail-on"))) {
    const QString cls = parser.value(QStringLiteral("fail-on"));
    if (cls == QStringLiteral("yellow"))
      failClass = int(TVibrationClass::Yellow);
    else if (cls == QStringLiteral("red"))
      failClass = int(TVibrationClass::Red);
    else
      return BadArguments(QStringLiteral("--fail-on must be yellow or red, not '%1'").arg(cls));
  }

  TProfilingSession session;
  QString device;
  if (const auto failed = OpenPort(session, parser, settings, device)) return *failed;

  bool interrupted = false;
  std::unique_ptr<QSocketNotifier> interrupts;
  if (SignalPipe[0] >= 0) {
    interrupts = std::make_unique<QSocketNotifier>(SignalPipe[0], QSocketNotifier::Read);
    QObject::connect(interrupts.get(), &QSocketNotifier::activated, [&] {
      char bytes[16];
      [[maybe_unused]] const ssize_t n = ::read(SignalPipe[0], bytes, sizeof bytes);
      interrupted = true;
      session.Abort();
    });
  }
  TCliHost host(session, std::abs(p.VEnd - p.VStart) + 1, parser.isSet(QStringLiteral("quiet")));
  session.Run(p, host);
  // An interrupt during the stop command or the writing still counts.
  QCoreApplication::processEvents();
  session.Link.Close();

  const bool written = WriteOutput(session, output);
  if (host.BoardLost) return ExitNoBoard;
  if (interrupted) return ExitInterrupted;
  if (!written || host.Failed) return ExitBadArguments;
  if (failClass >= 0)
    for (int i = 0; i < session.Profile.Count(); ++i)
      if (int(VibrationClass(session.Profile.At(i).StdDev)) >= failClass) return ExitFailClass;
  return ExitDone;
}

const char *ClassName(TVibrationClass c) {
  switch (c) {
    case TVibrationClass::Green: return "green";
    case TVibrationClass::Yellow: return "yellow";
    case TVibrationClass::Red: return "red";
  }
  return "";
}

std::optional<int> LoadFile(const QCommandLineParser &parser, TProfilingSession &session) {
  const QStringList args = parser.positionalArguments();
  if (args.size() != 2)
    return BadArguments(QStringLiteral("%1 needs one profile file").arg(args.value(0)));
  if (!session.LoadText(args[1])) {
    Say(QStringLiteral("%1: An error has occurred while trying to load the file!").arg(args[1]));
    return ExitBadArguments;
  }
  return std::nullopt;
}

int Summary(const QCommandLineParser &parser) {
  TProfilingSession session;
  if (const auto failed = LoadFile(parser, session)) return *failed;
  const TProfile &profile = session.Profile;
  int counts[3] = {};
  int lowest = 0, highest = 0, peakAt = -1;
  double peak = -1;
  std::vector<int> order;
  for (int i = 0; i < profile.Count(); ++i) {
    const TProfileData &s = profile.At(i);
    ++counts[int(VibrationClass(s.StdDev))];
    lowest = i == 0 ? s.Velocity : std::min(lowest, s.Velocity);
    highest = i == 0 ? s.Velocity : std::max(highest, s.Velocity);
    if (PeakLoad(s) > peak) {
      peak = PeakLoad(s);
      peakAt = i;
    }
    order.push_back(i);
  }
  // The worst velocities: the largest spread of the readings first.
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return profile.At(a).StdDev > profile.At(b).StdDev; });
  order.resize(std::min<size_t>(order.size(), 5));

  if (parser.isSet(QStringLiteral("json"))) {
    QJsonObject o;
    o[QStringLiteral("samples")] = profile.Count();
    o[QStringLiteral("velocity_min")] = lowest;
    o[QStringLiteral("velocity_max")] = highest;
    o[QStringLiteral("peak_load")] = peak;
    o[QStringLiteral("peak_velocity")] = peakAt >= 0 ? profile.At(peakAt).Velocity : 0;
    o[QStringLiteral("green")] = counts[0];
    o[QStringLiteral("yellow")] = counts[1];
    o[QStringLiteral("red")] = counts[2];
    QJsonArray worst;
    for (int i : order) {
      const TProfileData &s = profile.At(i);
      worst.append(QJsonObject{
          {QStringLiteral("velocity"), s.Velocity},
          {QStringLiteral("stddev"), s.StdDev},
          {QStringLiteral("class"), QLatin1String(ClassName(VibrationClass(s.StdDev)))}});
    }
    o[QStringLiteral("worst")] = worst;
    std::fputs(QJsonDocument(o).toJson(QJsonDocument::Indented).constData(), stdout);
    return ExitDone;
  }
  std::printf("samples          %d\n", profile.Count());
  std::printf("velocity range   %d .. %d\n", lowest, highest);
  if (peakAt >= 0)
    std::printf("peak load        %g at velocity %d\n", peak, profile.At(peakAt).Velocity);
  std::printf("green            %d\nyellow           %d\nred              %d\n", counts[0],
              counts[1], counts[2]);
  std::printf("worst velocities");
  for (int i : order)
    std::printf(" %d (%s, %.2f)", profile.At(i).Velocity,
                ClassName(VibrationClass(profile.At(i).StdDev)), profile.At(i).StdDev);
  std::printf("\n");
  return ExitDone;
}

int Plot(const QCommandLineParser &parser) {
  TProfilingSession session;
  if (const auto failed = LoadFile(parser, session)) return *failed;
  const QString out = parser.value(QStringLiteral("o"));
  if (out.isEmpty()) return BadArguments(QStringLiteral("plot needs -o FILE.png or -o FILE.svg"));
  const bool svg = out.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive);
  if (!svg && !out.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive))
    return BadArguments(QStringLiteral("-o must name a .png or .svg file, not '%1'").arg(out));
  if (svg) {
    QSvgGenerator generator;
    generator.setFileName(out);
    const QSize size = ProfilePictureSize(session.Profile);
    generator.setSize(size);
    generator.setViewBox(QRect(QPoint(0, 0), size));
    generator.setTitle(QFileInfo(parser.positionalArguments().value(1)).fileName());
    QPainter p;
    if (!p.begin(&generator)) {
      Say(QStringLiteral("%1 could not be written").arg(out));
      return ExitBadArguments;
    }
    PaintProfilePicture(p, session.Profile, session.ProfileStartVelocity);
    p.end();
    return ExitDone;
  }
  const QImage picture = PaintProfilePicture(session.Profile, session.ProfileStartVelocity);
  if (!picture.save(out, "PNG")) {
    Say(QStringLiteral("%1 could not be written").arg(out));
    return ExitBadArguments;
  }
  return ExitDone;
}

}  // namespace

}  // namespace torvex

using namespace torvex;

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
  if (command != QStringLiteral("summary") && command != QStringLiteral("plot") && args.size() > 1)
    return BadArguments(QStringLiteral("unexpected argument '%1'").arg(args[1]));
  if (command == QStringLiteral("ports")) return Ports(parser);
  if (command == QStringLiteral("detect")) return Detect(parser);
  if (command == QStringLiteral("run")) {
    CatchInterrupts();
    return Run(parser);
  }
  if (command == QStringLiteral("summary")) return Summary(parser);
  if (command == QStringLiteral("plot")) return Plot(parser);
  return BadArguments(QStringLiteral("unknown command '%1'").arg(command));
}
