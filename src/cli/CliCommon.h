#pragma once

#include <QCommandLineParser>
#include <QString>
#include <functional>
#include <optional>

#include "files/ProfileRecordFormats.h"
#include "session/ProfilingSession.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsLocation.h"

// What the commands of torvex-profiler-cli share: exit statuses, messages,
// option checks, the settings file and the port.
namespace torvex::cli {

// Exit statuses, as --help and the manual page list them.
constexpr int ExitDone = 0;
constexpr int ExitBadArguments = 1;
constexpr int ExitPortFailed = 2;
constexpr int ExitNoBoard = 3;
constexpr int ExitFailClass = 4;
constexpr int ExitInterrupted = 130;
// A run ended by a signal: 128 + its number, as a shell reports a process the
// signal killed (SIGINT 130 as above, SIGTERM 143, SIGHUP 129).
constexpr int ExitAfterSignal(int signalNumber) { return 128 + signalNumber; }

inline constexpr char Program[] = "torvex-profiler-cli";

// One line on standard error, after the program's name.
void Say(const QString &text);
// Says what is wrong and where help is; returns ExitBadArguments.
int BadArguments(const QString &text);

struct TParsedInt {
  bool Given = false;
  int Value = 0;
};

// An integer option inside [lo, hi]; an error names the option.
std::optional<QString> IntOption(const QCommandLineParser &parser, const QString &name, int lo,
                                 int hi, TParsedInt &out);

// "green", "yellow" or "red", as options and reports name the classes.
const char *ClassName(TVibrationClass c);

// --fail-on CLASS (yellow or red) into cls; the exit code on a bad value.
std::optional<int> ReadFailOn(const QCommandLineParser &parser,
                              std::optional<TVibrationClass> &cls);
// The verdict of --fail-on on the samples gathered: nothing when none reaches
// the class, else one line on standard error naming the first velocities and
// how many there are, and ExitFailClass.
std::optional<int> JudgeFailOn(const TClassReach &reach);

// "at velocities 10, 11, 12", or "the first at ..." when count is more than
// the velocities kept.
QString FirstVelocitiesText(std::size_t count, const std::vector<int32_t> &first);
// "N in K samples, at velocities 10, 11, 12" of the missing readings; empty
// when none is missing.
QString MissingReadingsText(const TMissingReadings &missing);

// Why a file is or may be partial, e.g. "board lost after 11 of 101
// samples", or that a text profile cannot say; empty when its end record says
// it is whole.
QString PartialText(const TProfileFileInfo &info, int samples);
// "is partial", or "may be partial" for a text profile, which holds no end
// record.
QString PartialVerb(const TProfileFileInfo &info);

// A failure in words for a message: the line of a file that breaks its
// format, or the system's reason.
QString FailureText(const TFailure &failure);

// Text read from a file, for a line on a terminal: control characters
// (escape sequences, a NUL that would end the line) shown as \xNN.
QString DisplayText(const QString &text);

// The identification the board sent, bytes outside ASCII as \xNN.
QString PrintableIdentification(const TProfilingSession &session);

// The settings file as the window finds and reads it.
struct TCliSettings {
  TSettingsLocation Location;
  TSettingsValues Values;
  TPortMap Ports;  // read in the same pass over the file
};
TCliSettings ReadCliSettings(const QCommandLineParser &parser);
// --settings naming a file that does not exist is a mistyped name, not an
// empty file: the exit code after one line that names it.
std::optional<int> CheckSettingsFile(const QCommandLineParser &parser);

// What the command line says when something else than the board answered
// the probe on device.
QString UnknownBoardText(const QString &device, const TProfilingSession &session);

// Opens the port of --port (or the settings) on the session; the exit code
// on failure. `device` gets the device the port resolves to.
std::optional<int> OpenPort(TProfilingSession &session, const QCommandLineParser &parser,
                            const TCliSettings &settings, QString &device);
// Sends the first probe of the detection cycle that opening the port
// started now rather than at its first tick, and waits up to ms for what
// detection makes of it (or until the port fails or stop says so).
TDetection AwaitDetection(TProfilingSession &session, uint32_t ms,
                          const std::function<bool()> &stop = {});

// Loads the one profile file a command names, in any of the profile
// formats; the exit code on failure.
std::optional<int> LoadFile(const QCommandLineParser &parser, TProfilingSession &session);
// Loads a profile file of any format; the exit code (after one line on
// standard error) on failure.
std::optional<int> LoadProfile(const QString &path, TProfile &profile,
                               qint32 *startVelocity = nullptr, TProfileFileInfo *info = nullptr);

// Reads the one profile file a command names with the reader Load uses,
// handing each sample over without keeping it; the exit code on failure,
// which comes after the samples before the failing line were handed over.
// info gets what the file says besides its samples.
std::optional<int> ForEachSample(const QCommandLineParser &parser,
                                 const std::function<void(const TProfileData &)> &take,
                                 TProfileFileInfo *info = nullptr);

}  // namespace torvex::cli
