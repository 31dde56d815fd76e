// run: the window's sweep from a script, its progress on standard error and
// its text file written whole or not at all.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "cli/CliCommands.h"
#include "cli/CliCommon.h"
#include "cli/StandardOutput.h"
#include "files/ProfileTextFormat.h"
#include "link/TerminationSignals.h"
#include "storage/FileReplacer.h"

namespace torvex::cli {

static_assert(ExitAfterSignal(SIGINT) == ExitInterrupted);

namespace {

const QStringList MotorNames = {QStringLiteral("QD790"), QStringLiteral("QD760")};
const QStringList MicrostepNames = {QStringLiteral("1"), QStringLiteral("2"),  QStringLiteral("4"),
                                    QStringLiteral("8"), QStringLiteral("16"), QStringLiteral("32"),
                                    QStringLiteral("64")};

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

// Writes the profile's text file whole or not at all (see TFileReplacer);
// "-" sends it to standard output without ever blocking the event loop, so
// a signal still ends a wait for a stalled reader.
bool WriteOutput(TProfilingSession &session, const QString &output,
                 const std::function<bool()> &giveUp) {
  if (output != QStringLiteral("-")) {
    QString error;
    if (!session.ExportText(output, &error)) {
      Say(error);
      return false;
    }
    return true;
  }
  std::string text;
  for (int i = 0; i < session.Profile.Count(); ++i)
    if (!AppendProfileLine(text, session.Profile.At(i))) {
      Say(QStringLiteral("standard output: sample %1 is out of the range of the text format")
              .arg(i + 1));
      return false;
    }
  TStandardOutput out;
  if (out.Write(text) && out.Flush(giveUp)) {
    session.ProfileSaved = true;
    return true;
  }
  if (!giveUp()) Say(QStringLiteral("standard output: %1").arg(out.ErrorString()));
  return false;
}

}  // namespace

int RunCommand(const QCommandLineParser &parser) {
  // A reader that goes away (the pipe of a closed terminal, a consumer of
  // standard output that quit) must not end the program with the motor
  // turning: progress lines and the output fail with EPIPE instead.
  ::signal(SIGPIPE, SIG_IGN);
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
  // The profile is written beside its final name; a folder that is missing
  // or may not be written is found before the sweep, not after it.
  if (output != QStringLiteral("-")) {
    const QString folder = QFileInfo(output).absolutePath();
    if (!QFileInfo(folder).isDir())
      return BadArguments(QStringLiteral("--output: the folder %1 does not exist").arg(folder));
    QString error;
    if (!CanReplaceFile(output, &error))
      return BadArguments(QStringLiteral("--output: cannot write %1: %2").arg(output, error));
  }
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
  // From here on Ctrl+C, SIGTERM and SIGHUP abort the run as the Abort button
  // does, so the motor is stopped before the process ends.
  TTerminationSignals stopSignals;
  QObject::connect(&stopSignals, &TTerminationSignals::Arrived, &session,
                   [&session] { session.Abort(); });
  QString device;
  if (const auto failed = OpenPort(session, parser, settings, device)) return *failed;
  // A signal while the port was opened: nothing has moved, nothing to write.
  if (stopSignals.Received()) return ExitAfterSignal(stopSignals.Received());

  TCliHost host(session, std::abs(p.VEnd - p.VStart) + 1, parser.isSet(QStringLiteral("quiet")));
  session.Run(p, host);
  session.Link.Close();

  // A run without a sample leaves the output as it was.
  bool written = true;
  if (session.Profile.Count() > 0)
    written = WriteOutput(session, output, [&] { return stopSignals.Received() != 0; });
  else
    Say(QStringLiteral("no sample recorded; nothing written to %1")
            .arg(output == QStringLiteral("-") ? QStringLiteral("standard output") : output));
  if (host.BoardLost) return ExitNoBoard;
  // A signal during the stop command or the writing still counts.
  if (stopSignals.Received()) return ExitAfterSignal(stopSignals.Received());
  if (!written || host.Failed) return ExitBadArguments;
  if (failClass >= 0)
    for (int i = 0; i < session.Profile.Count(); ++i)
      if (int(VibrationClass(session.Profile.At(i).StdDev)) >= failClass) return ExitFailClass;
  return ExitDone;
}

}  // namespace torvex::cli
