/*
 * Checks options the commands share, opens the port, loads profile files and words the messages
 * for standard error. Functions that return an optional exit code keep one convention: nullopt
 * means carry on, while a value means the message has already gone out through Say and the command
 * should end with that code. IntOption differs and hands its message back to the caller.
 * ReadCliSettings has to run before OpenPort, which takes the port map and the fallback port from
 * its result; AwaitDetection then works on the opened session. LoadFile, LoadProfile and
 * ForEachSample all report a failure through LoadFailed.
 */
#include "cli/CliCommon.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "files/ProfileFormats.h"
#include "files/ProfileRecordFormats.h"
#include "files/ProfileTextFile.h"
#include "link/EventWait.h"
#include "link/PortMapping.h"
#include "settings/PortSettings.h"
#include "storage/PathNames.h"

namespace torvex::cli {

// File names in messages keep their bytes, UTF-8 or not.
void Say(const QString &text) {
  // The text is an argument of the format, not the format itself, so a percent sign in a file name
  // or a board's answer prints as it is.
  std::fprintf(stderr, "%s: %s\n", Program, EncodePathName(text).constData());
}

int BadArguments(const QString &text) {
  Say(text);
  std::fprintf(stderr, "Try '%s --help' for more information.\n", Program);
  return ExitBadArguments;
}

// An integer option inside [lo, hi]; an error names the option.
std::optional<QString> IntOption(const QCommandLineParser &parser, const QString &name, int lo,
                                 int hi, TParsedInt &out) {
  // An absent option leaves out untouched, so a caller can tell it from one given with the value 0
  // by looking at Given.
  if (!parser.isSet(name)) return std::nullopt;
  bool ok = false;
  const int value = parser.value(name).toInt(&ok);
  // toInt rejects trailing text as well as overflow. With lo 1 and hi 8, the values 0, 9 and 4x
  // all end here, and the message quotes what was typed rather than the number parsed from it.
  if (!ok || value < lo || value > hi)
    return QStringLiteral("--%1 must be a whole number from %2 to %3, not '%4'")
        .arg(name)
        .arg(lo)
        .arg(hi)
        .arg(parser.value(name));
  out = {true, value};
  return std::nullopt;
}

const char *ClassName(TVibrationClass c) {
  // No default label, so a compiler can warn when a new class has no name here. The empty string
  // below covers a value outside the enumerators. The names also go into the JSON report unescaped
  // and must stay plain letters.
  switch (c) {
    case TVibrationClass::Green: return "green";
    case TVibrationClass::Yellow: return "yellow";
    case TVibrationClass::Red: return "red";
  }
  return "";
}

// cls stays as the caller passed it when the option is absent or wrong. The match is
// case-sensitive, and green is refused like an unknown word.
std::optional<int> ReadFailOn(const QCommandLineParser &parser,
                              std::optional<TVibrationClass> &cls) {
  if (!parser.isSet(QStringLiteral("fail-on"))) return std::nullopt;
  const QString name = parser.value(QStringLiteral("fail-on"));
  if (name == QStringLiteral("yellow"))
    cls = TVibrationClass::Yellow;
  else if (name == QStringLiteral("red"))
    cls = TVibrationClass::Red;
  else
    return BadArguments(QStringLiteral("--fail-on must be yellow or red, not '%1'").arg(name));
  return std::nullopt;
}

std::optional<int> JudgeFailOn(const TClassReach &reach) {
  if (reach.Count() == 0) return std::nullopt;
  const QString name = QLatin1String(ClassName(reach.Class()));
  QStringList velocities;
  for (const int32_t v : reach.FirstVelocities()) velocities << QString::number(v);
  // Wording depends on two separate facts. One sample gives "1 sample reaches red, at velocity
  // 10"; 50 samples with only the first few velocities kept give "50 samples reach red, the first
  // at velocities ...".
  const bool one = reach.Count() == 1;
  const bool all = reach.Count() <= reach.FirstVelocities().size();
  Say(QStringLiteral("--fail-on %1: %2 %3 %1, %4 %5 %6")
          .arg(name, QString::number(reach.Count()),
               one ? QStringLiteral("sample reaches") : QStringLiteral("samples reach"),
               all ? QStringLiteral("at") : QStringLiteral("the first at"),
               one ? QStringLiteral("velocity") : QStringLiteral("velocities"),
               velocities.join(QStringLiteral(", "))));
  return ExitFailClass;
}

QString FirstVelocitiesText(std::size_t count, const std::vector<int32_t> &first) {
  QStringList velocities;
  for (const int32_t v : first) velocities << QString::number(v);
  // The plural follows the velocities kept, while "the first at" follows count: a count of 5 with
  // one velocity kept reads "the first at velocity 10".
  return QStringLiteral("%1 %2 %3")
      .arg(count <= first.size() ? QStringLiteral("at") : QStringLiteral("the first at"),
           first.size() == 1 ? QStringLiteral("velocity") : QStringLiteral("velocities"),
           velocities.join(QStringLiteral(", ")));
}

QString MissingReadingsText(const TMissingReadings &missing) {
  if (missing.Readings() == 0) return {};
  return QStringLiteral("%1 in %2 %3, %4")
      .arg(missing.Readings())
      .arg(missing.Samples())
      .arg(missing.Samples() == 1 ? QStringLiteral("sample") : QStringLiteral("samples"),
           FirstVelocitiesText(missing.Samples(), missing.FirstVelocities()));
}

namespace {

// Unknown leaves the switch and shares the last text with a status outside the enumerators, so
// there is always something to print.
QString EndStatusText(const TRunEnd &end) {
  switch (end.Status) {
    case TRunEndStatus::Completed: return QStringLiteral("completed");
    case TRunEndStatus::Aborted: return QStringLiteral("aborted");
    case TRunEndStatus::BoardLost: return QStringLiteral("board lost");
    case TRunEndStatus::BoardNotResponding: return QStringLiteral("board not responding");
    case TRunEndStatus::PortFailed: return QStringLiteral("port failed");
    case TRunEndStatus::Interrupted:
      return end.Signal.isEmpty() ? QStringLiteral("interrupted")
                                  : QStringLiteral("interrupted by %1").arg(end.Signal);
    case TRunEndStatus::Failed: return QStringLiteral("failed");
    case TRunEndStatus::Unknown: break;
  }
  return QStringLiteral("ended in a way this version does not know");
}

}  // namespace

QString PartialText(const TProfileFileInfo &info, int samples) {
  // An empty result means the file is whole: CheckReference and JudgeFiles test just that. A new
  // reason therefore needs a case here with a text of its own. The cases that read info.End do so
  // unchecked and rely on Partiality choosing them only when there is an end record.
  switch (Partiality(info, samples)) {
    case TPartialReason::None: return {};
    case TPartialReason::CannotTell:
      return QStringLiteral(
          "a text profile holds its samples only, not how its run ended; run --format csv or "
          "jsonl records that");
    case TPartialReason::NoEndRecord:
      return QStringLiteral(
          "no end record (the program writing it was stopped, or wrote it before files had one)");
    case TPartialReason::EndedEarly:
      // The planned count comes from the run's record, so without one the text can only give the
      // samples held: "aborted after 11 samples" instead of "aborted after 11 of 101 samples".
      if (info.Record)
        return QStringLiteral("%1 after %2 of %3 samples")
            .arg(EndStatusText(*info.End))
            .arg(samples)
            .arg(info.Record->PlannedSamples());
      return QStringLiteral("%1 after %2 samples").arg(EndStatusText(*info.End)).arg(samples);
    case TPartialReason::SamplesDisagree:
      return QStringLiteral("its end record counts %1 samples, the file holds %2")
          .arg(info.End->Samples)
          .arg(samples);
    case TPartialReason::MissingReadingsDisagree:
      return QStringLiteral(
                 "its end record counts %1 readings the board did not answer, the file holds %2")
          .arg(info.End->MissingReadings)
          .arg(info.MissingReadings);
  }
  return {};
}

QString PartialVerb(const TProfileFileInfo &info) {
  return EndUnknown(info) ? QStringLiteral("may be partial") : QStringLiteral("is partial");
}

QString DisplayText(const QString &text) {
  QString shown;
  shown.reserve(text.size());
  for (const QChar c : text)
    shown += c.category() == QChar::Other_Control
                 ? QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'))
                 : QString(c);
  return shown;
}

QString PrintableIdentification(const TProfilingSession &session) {
  QString printable;
  // Works on bytes, not characters, as a wrong device may send anything. The cast to uint8_t keeps
  // a byte such as 0xFF at two digits where char is signed; 0x7F (DEL) is escaped too.
  for (const char c : session.LastIdentification())
    printable += (c >= 0x20 && c < 0x7F)
                     ? QString(QLatin1Char(c))
                     : QStringLiteral("\\x%1").arg(uint8_t(c), 2, 16, QLatin1Char('0'));
  return printable;
}

namespace {

// The path against the working folder, by hand: QFileInfo would turn the
// bytes of a name that is not UTF-8 into another name.
QString AbsolutePath(const QString &path) {
  if (path.startsWith(u'/')) return path;
  // getcwd with a null buffer allocates the result with malloc, so free has to release it. It
  // returns null when the folder cannot be determined, and QFileInfo then takes over.
  const std::unique_ptr<char, void (*)(void *)> folder(::getcwd(nullptr, 0), std::free);
  if (!folder) return QFileInfo(path).absoluteFilePath();
  return DecodePathName(QByteArray(folder.get())) + u'/' + path;
}

}  // namespace

TCliSettings ReadCliSettings(const QCommandLineParser &parser) {
  QString explicitPath;
  if (parser.isSet(QStringLiteral("settings")))
    explicitPath = AbsolutePath(parser.value(QStringLiteral("settings")));
  TCliSettings s;
  // The location is chosen first because it yields both the file to read and the system port files
  // that ReadPortMap needs. Without --settings the explicit path stays empty.
  s.Location = ChooseSettingsLocation(CurrentSettingsEnvironment(explicitPath));
  const TIniFile file = ReadSettingsFile(s.Location.FilePath);
  s.Ports = ReadPortMap(file, s.Location.SystemPortFiles);
  const TRunLimits limits = TProfilingSession::DefaultRunLimits();
  // Called back for each stored setting, so a key the file lacks keeps the default in
  // TSettingsValues. COMPort, Motor and Microsteps are taken unclamped; OpenPort checks the range
  // of COMPort before using it.
  ReadSettings(file, [&](TSettingKey key, int value) {
    switch (key) {
      case TSettingKey::COMPort: s.Values.COMPort = value; break;
      case TSettingKey::Motor: s.Values.Motor = value; break;
      // The window's fields keep a stored value inside their ranges.
      case TSettingKey::VStart:
        s.Values.VStart = std::clamp(value, limits.MinVelocity, limits.MaxVelocity);
        break;
      case TSettingKey::VEnd:
        s.Values.VEnd = std::clamp(value, limits.MinVelocity, limits.MaxVelocity);
        break;
      case TSettingKey::PulseDiv:
        s.Values.PulseDiv = std::clamp(value, limits.MinPulseDiv, limits.MaxPulseDiv);
        break;
      case TSettingKey::Microsteps: s.Values.Microsteps = value; break;
    }
  });
  return s;
}

std::optional<int> CheckSettingsFile(const QCommandLineParser &parser) {
  if (!parser.isSet(QStringLiteral("settings"))) return std::nullopt;
  const QString path = parser.value(QStringLiteral("settings"));
  // ENOTDIR counts as missing as well: in a/b, where a is a plain file, b cannot exist. errno is
  // looked at only after stat has failed, since a success does not reset it.
  struct stat info {};
  // Only a missing file: one that cannot be read is reported while reading
  // and the defaults are used, as the window does.
  if (::stat(EncodePathName(path).constData(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR))
    return BadArguments(QStringLiteral("--settings: the file %1 does not exist").arg(path));
  return std::nullopt;
}

// Opens the port of --port (or the settings) on the session; the exit code
// on failure.
std::optional<int> OpenPort(TProfilingSession &session, const QCommandLineParser &parser,
                            const TCliSettings &settings, QString &device) {
  // The map goes in before DeviceOf and OpenPort below, which are both given a port name such as
  // COM3 and not a device.
  session.SetPortMap(settings.Ports);
  QString port = parser.value(QStringLiteral("port"));
  // An empty --port (an unset variable in a script) is no choice of port:
  // the settings' port would drive whichever motor it leads to.
  if (port.isEmpty() && parser.isSet(QStringLiteral("port")))
    return BadArguments(
        QStringLiteral("--port needs a port name: COM1..COM9 or a device path, not ''"));
  // The stored number counts from 0: 0 is COM1, 8 is COM9, and a value outside that range means no
  // port was chosen.
  if (port.isEmpty()) {
    if (settings.Values.COMPort < 0 || settings.Values.COMPort > 8)
      return BadArguments(QStringLiteral("no --port given and none in the settings"));
    port = QStringLiteral("COM%1").arg(settings.Values.COMPort + 1);
  }
  // Only a slash marks a device path. com3 passes the pattern in any case, COM0 and COM10 do not,
  // and a bare ttyUSB0 is refused although /dev/ttyUSB0 is accepted.
  const bool path = port.contains(u'/');
  if (!path &&
      !QRegularExpression(QStringLiteral("^COM[1-9]$"), QRegularExpression::CaseInsensitiveOption)
           .match(port)
           .hasMatch())
    return BadArguments(
        QStringLiteral("--port must be COM1..COM9 or a device path, not '%1'").arg(port));
  // Set before the attempt to open, so the caller can name the device even when opening fails.
  device = session.DeviceOf(port);
  if (!session.OpenPort(port)) {
    Say(QStringLiteral("the port %1 cannot be opened: %2")
            .arg(port, session.PortOpenFailure().Reason));
    return ExitPortFailed;
  }
  return std::nullopt;
}

QString UnknownBoardText(const QString &device, const TProfilingSession &session) {
  // The first identification the model accepts: "DI910 V3.1".
  const TBoardModel &model = session.BoardModel();
  const QString expected =
      QString::fromLatin1(model.IdentificationPrefix + char(model.LowestVersion));
  // All three texts go into a single arg call. Chained calls would substitute again inside the
  // board's answer if it happened to contain something like %3.
  return QStringLiteral("the board on %1 answered '%2', expected '%3' or later")
      .arg(device, PrintableIdentification(session), expected);
}

TDetection AwaitDetection(TProfilingSession &session, uint32_t ms,
                          const std::function<bool()> &stop) {
  session.ProbeNow();
  // The wait ends when detection has an outcome, the port is lost or stop returns true. stop is
  // tested before the call because calling an empty std::function throws.
  PumpUntil(ms, [&] {
    return session.Detection() != TDetection::Searching || !session.PortOpen() || (stop && stop());
  });
  // Still Searching here means no outcome: the time ran out, the port failed or stop ended the
  // wait. Callers have to tell these apart themselves.
  return session.Detection();
}

QString FailureText(const TFailure &failure) {
  switch (failure.Kind) {
    case TFailureKind::BadContent: {
      const QString where =
          failure.Line > 0 ? QStringLiteral("line %1").arg(failure.Line) : QStringLiteral("a line");
      return failure.Reason.isEmpty() ? where + QStringLiteral(" breaks the format")
                                      : where + QStringLiteral(": ") + failure.Reason;
    }
    case TFailureKind::OutOfMemory: return QStringLiteral("the profile does not fit in memory");
    default: return failure.Reason;
  }
}

namespace {

// The file argument of summary and plot; the exit code when it is missing.
std::optional<int> FileArgument(const QCommandLineParser &parser, QString &path) {
  // The command's own name is the first positional argument, hence two for one file. value(0)
  // gives an empty string on an empty list, where an index would be out of range.
  const QStringList args = parser.positionalArguments();
  if (args.size() != 2)
    return BadArguments(QStringLiteral("%1 needs one profile file").arg(args.value(0)));
  path = args[1];
  return std::nullopt;
}

int LoadFailed(const QString &path, const TFailure &failure) {
  Say(QStringLiteral("%1: An error has occurred while trying to load the file! (%2)")
          .arg(path, FailureText(failure)));
  return ExitBadArguments;
}

}  // namespace

std::optional<int> LoadFile(const QCommandLineParser &parser, TProfilingSession &session) {
  QString path;
  if (const auto bad = FileArgument(parser, path)) return bad;
  // The session's own start velocity goes in as the starting value. Everything is read into locals
  // first, so a file that fails to load leaves the session's profile alone.
  qint32 start = session.ProfileStartVelocity();
  TProfile profile;
  if (const auto failed = LoadProfile(path, profile, &start)) return failed;
  session.SetProfile(std::move(profile), start, true);
  return std::nullopt;
}

std::optional<int> LoadProfile(const QString &path, TProfile &profile, qint32 *startVelocity,
                               TProfileFileInfo *info) {
  // A local copy, written back only on success, so the caller's start velocity survives a failed
  // load. profile and info get no such protection and should not be used after a failure.
  qint32 start = startVelocity ? *startVelocity : 0;
  TFailure failure;
  if (!ReadProfileFile(path, profile, start, info, &failure)) return LoadFailed(path, failure);
  if (startVelocity) *startVelocity = start;
  return std::nullopt;
}

std::optional<int> ForEachSample(const QCommandLineParser &parser,
                                 const std::function<void(const TProfileData &)> &take,
                                 TProfileFileInfo *info) {
  QString path;
  if (const auto bad = FileArgument(parser, path)) return bad;
  // Every format streams through its reader: the file is never held whole.
  TProfileFileReader reader;
  if (!reader.Open(path)) return LoadFailed(path, reader.Failure());
  // One object is refilled for every sample, so take must copy whatever it wants to keep beyond
  // the call.
  TProfileData sample;
  while (reader.Next(sample)) take(sample);
  // Next returns false at the end of the file and on an error alike; only Failed tells them apart.
  // info is filled after this check, so it stays untouched on failure.
  if (reader.Failed()) return LoadFailed(path, reader.Failure());
  if (info) *info = reader.Info();
  return std::nullopt;
}

}  // namespace torvex::cli
