// run: the window's sweep from a script, its progress on standard error and
// its text file written whole or not at all.
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "cli/CliCommands.h"
#include "cli/CliCommon.h"
#include "cli/StandardOutput.h"
#include "files/ProfileFormats.h"
#include "files/ProfileRecordFormats.h"
#include "files/ProfileTextFormat.h"
#include "link/TerminationSignals.h"
#include "storage/FileReplacer.h"
#include "storage/PathNames.h"
#include "storage/RecoveryFile.h"

namespace torvex::cli {

static_assert(ExitAfterSignal(SIGINT) == ExitInterrupted);

namespace {

// How a run shows on standard error: a progress line per sample (one line
// rewritten in place on a terminal, cut to its width; a line every 5 s
// otherwise), and what ended the run.
class TRunProgress {
 public:
  TRunProgress(TProfilingSession &session, int total, bool quiet)
      : total_(total), quiet_(quiet), terminal_(::isatty(2) == 1) {
    clock_.start();
    sampled_ =
        QObject::connect(&session, &TProfilingSession::SampleAppended, &session,
                         [this](const TProfileData &sample, int count) { Sample(sample, count); });
    ending_ = QObject::connect(&session, &TProfilingSession::RunEnding, &session,
                               [this](const TRunResult &) { EndLine(); });
  }
  // The session may outlive the progress it reported.
  ~TRunProgress() {
    QObject::disconnect(sampled_);
    QObject::disconnect(ending_);
  }
  TRunProgress(const TRunProgress &) = delete;
  TRunProgress &operator=(const TRunProgress &) = delete;
  // Runs first for every sample, even with --quiet.
  std::function<void(const TProfileData &)> OnSample;

  // Ends a progress line still open, so that the next message starts afresh.
  void EndLine() {
    if (lineOpen_) std::fputc('\n', stderr);
    lineOpen_ = false;
  }

 private:
  void Sample(const TProfileData &s, int done) {
    if (OnSample) OnSample(s);
    if (quiet_) return;
    const qint64 ms = clock_.elapsed();
    if (!terminal_ && ms - lastLineMs_ < 5000 && done != total_) return;
    lastLineMs_ = ms;
    const qint64 leftMs = done > 0 ? ms * (total_ - done) / done : 0;
    QByteArray line = QStringLiteral("%1/%2 samples  velocity %3  load %4  elapsed %5s  left %6s")
                          .arg(done)
                          .arg(total_)
                          .arg(s.Velocity)
                          .arg(PeakLoad(s), 0, 'f', 0)
                          .arg(ms / 1000)
                          .arg(leftMs / 1000)
                          .toLocal8Bit();
    if (terminal_) {
      // A line longer than the terminal wraps, and \r would then rewrite
      // only its last row: one row per sample instead of one line.
      winsize size{};
      if (::ioctl(2, TIOCGWINSZ, &size) == 0 && size.ws_col > 1)
        line.truncate(qMin<qsizetype>(line.size(), size.ws_col - 1));
      std::fprintf(stderr, "\r\033[K%s", line.constData());
    } else {
      std::fprintf(stderr, "%s\n", line.constData());
    }
    std::fflush(stderr);
    lineOpen_ = terminal_;
  }

  int total_;
  bool quiet_, terminal_, lineOpen_ = false;
  qint64 lastLineMs_ = -1000000;
  QElapsedTimer clock_;
  QMetaObject::Connection sampled_, ending_;
};

QString ParameterErrorText(TParameterError error, const TRunLimits &limits) {
  switch (error) {
    case TParameterError::EqualVelocities:
      return QStringLiteral("--from and --to: Start velocity and end velocity must not be equal!");
    case TParameterError::NoMotor:
      return QStringLiteral("--motor: the settings select no motor driver");
    case TParameterError::NoMicrosteps:
      return QStringLiteral("--microsteps: the settings select no number of microsteps");
    case TParameterError::VelocityOutOfRange:
      return QStringLiteral("--from and --to must lie in %1..%2")
          .arg(limits.MinVelocity)
          .arg(limits.MaxVelocity);
    case TParameterError::PulseDivOutOfRange:
      return QStringLiteral("--pulse-div must lie in %1..%2")
          .arg(limits.MinPulseDiv)
          .arg(limits.MaxPulseDiv);
  }
  return {};
}

using TOutputFormat = const TProfileFormat *;

// One sample in the output format; false when the text format cannot hold it.
bool AppendSample(std::string &out, TOutputFormat format, const TProfileData &s) {
  return format->AppendSample(out, s);
}

std::string Head(TOutputFormat format, const TRunRecord &record) { return format->Head(record); }

std::string Tail(TOutputFormat format, const TRunEnd &end) { return format->Tail(end); }

// Standard output as the run goes: the head and each sample as soon as it is
// recorded, never blocking the event loop; what the reader has not taken yet
// waits in memory until Finish.
class TSampleStream {
 public:
  TSampleStream(TOutputFormat format, const TRunRecord &record)
      : format_(format), record_(record) {}

  // False once the output has failed: the run is to stop.
  bool Sample(const TProfileData &s) {
    if (failed_) return false;
    std::string text = count_ == 0 ? Head(format_, record_) : std::string();
    ++count_;
    if (!AppendSample(text, format_, s)) {
      Say(QStringLiteral("standard output: sample %1 is out of the range of the text format")
              .arg(count_));
      failed_ = unwritable_ = true;
      return false;
    }
    // A reader that went away fails here once; the run stops as Abort stops
    // it (nobody would read the rest), and Finish reports the failure.
    if (!out_.Write(text)) failed_ = true;
    return !failed_;
  }
  // Appends the end record and waits until the reader has taken everything
  // (or giveUp holds).
  bool Finish(const TRunEnd &end, const std::function<bool()> &giveUp) {
    if (unwritable_) return false;
    if (!failed_ && !out_.Write(Tail(format_, end))) failed_ = true;
    if (out_.Flush(giveUp)) return true;
    if (!giveUp()) Say(QStringLiteral("standard output: %1").arg(out_.ErrorString()));
    return false;
  }

 private:
  TOutputFormat format_;
  TRunRecord record_;
  TStandardOutput out_;
  int count_ = 0;
  bool failed_ = false, unwritable_ = false;
};

// The profile's file, written as the run goes: the head and each sample go
// into the replacer's temporary file as soon as they are recorded, so a disk
// that fills up stops the run at the sample where it happens instead of
// after the whole sweep. The target is replaced only by Commit; until then,
// and after any failure, it stays as it was (see TFileReplacer).
class TFileOutput {
 public:
  TFileOutput(QString path, TOutputFormat format, const TRunRecord &record)
      : path_(std::move(path)), format_(format), record_(record), file_(path_) {}

  bool Open() { return file_.Open() || Fail(); }
  // False at the first failure, which has been said.
  bool Sample(const TProfileData &s) {
    if (failed_) return false;
    std::string text = count_ == 0 ? Head(format_, record_) : std::string();
    ++count_;
    if (!AppendSample(text, format_, s)) {
      failed_ = true;
      Say(QStringLiteral("Cannot write line %1 of file \"%2\": a value of the sample is out of "
                         "the range of the text format")
              .arg(count_)
              .arg(path_));
      return false;
    }
    // A FIFO or a device could block the run while its reader lags: it gets
    // the whole profile once the motor is stopped, as before.
    if (file_.Direct()) {
      pending_ += text;
      return true;
    }
    return file_.Write(text) || Fail();
  }
  // Appends the end record and replaces the target.
  bool Commit(const TRunEnd &end) {
    if (failed_) return false;
    pending_ += Tail(format_, end);
    if (!pending_.empty() && !file_.Write(pending_)) return Fail();
    return file_.Commit() || Fail();
  }
  bool Failed() const { return failed_; }
  // A failure of the disk, not of a sample the format cannot hold: the
  // samples may still be kept elsewhere.
  bool DiskFailed() const { return failed_ && file_.Failure().Failed(); }

 private:
  bool Fail() {
    failed_ = true;
    const TFailure failure = file_.Failure();
    if (format_->Format == TProfileFileFormat::Text) {
      // The replacer fails only at Create, Write or Close.
      Say(QStringLiteral("Cannot %1 file \"%2\". %3")
              .arg(QLatin1String(FailureStepVerb(failure.Step)), path_, failure.Reason));
    } else {
      Say(QStringLiteral("%1 could not be written: %2").arg(path_, failure.Reason));
    }
    return false;
  }

  QString path_;
  TOutputFormat format_;
  TRunRecord record_;
  TFileReplacer file_;
  std::string pending_;
  int count_ = 0;
  bool failed_ = false;
};

QString Extension(TOutputFormat format) { return QLatin1String(format->Extension); }

// The samples of a run whose output failed, in the state folder, named on
// standard error: the run's work is not lost with the disk it was meant for.
void KeepInRecoveryFile(const TProfile &profile, TOutputFormat format, const TRunRecord &record,
                        const TRunEnd &end) {
  QString error;
  const QString path = CreateRecoveryFile(
      RecoveryFolder(qEnvironmentVariable("XDG_STATE_HOME"), qEnvironmentVariable("HOME")),
      QDateTime::currentDateTime(), &error, Extension(format));
  if (!path.isEmpty()) {
    std::string text = Head(format, record);
    bool whole = true;
    for (int i = 0; i < profile.Count() && whole; ++i)
      whole = AppendSample(text, format, profile.At(i));
    text += Tail(format, end);
    TFailure failure;
    if (whole && ReplaceFile(path, text, &failure)) {
      Say(QStringLiteral("the %1 samples recorded have been written to %2")
              .arg(profile.Count())
              .arg(path));
      return;
    }
    QFile::remove(path);  // an incomplete file would pass for the whole profile
    error = failure.Reason;
  }
  Say(QStringLiteral("the samples recorded could not be kept: %1").arg(error));
}

// The board's identification before the run, which also puts the line in
// step for it: one probe, answered in a few milliseconds by a board that is
// there.
TDetection IdentifyBoard(TProfilingSession &session, const TTerminationSignals &stopSignals) {
  return AwaitDetection(session, TBoardLink::ProbeTimeoutMs,
                        [&] { return stopSignals.Received() != 0; });
}

QString PortFailedBeforeTheRunText(const QString &device) {
  return QStringLiteral("the port %1 failed before the run").arg(device);
}

QString NothingWrittenText(const QString &target) {
  return QStringLiteral("no sample recorded; nothing written to %1").arg(target);
}

// What ended a run early, in the words of the command line; empty for a
// run that went to its end or was refused.
QString RunEndText(const TRunResult &result, const QString &device) {
  switch (result.Outcome) {
    case TRunOutcome::BoardNotResponding:
      return QStringLiteral("the board on %1 does not respond").arg(device);
    case TRunOutcome::BoardLost:
      return QStringLiteral("the board on %1 was lost after %2 samples")
          .arg(device)
          .arg(result.Samples);
    case TRunOutcome::PortFailed:
      return QStringLiteral("the port %1 failed after %2 samples").arg(device).arg(result.Samples);
    case TRunOutcome::Failed: return result.Detail;
    case TRunOutcome::Refused:
      if (result.Refusal == TStartRefusal::PortClosed) return PortFailedBeforeTheRunText(device);
      break;
    case TRunOutcome::Completed:
    case TRunOutcome::Aborted: break;
  }
  return {};
}

// How the run ended, as the end record of CSV and JSON lines says it.
TRunEnd EndRecord(const TRunResult &result, int signalNumber, int samples,
                  const TMissingReadings &missing) {
  TRunEnd end;
  switch (result.Outcome) {
    case TRunOutcome::Completed: end.Status = TRunEndStatus::Completed; break;
    case TRunOutcome::Aborted:
      end.Status = signalNumber != 0 ? TRunEndStatus::Interrupted : TRunEndStatus::Aborted;
      break;
    case TRunOutcome::BoardNotResponding: end.Status = TRunEndStatus::BoardNotResponding; break;
    case TRunOutcome::BoardLost: end.Status = TRunEndStatus::BoardLost; break;
    case TRunOutcome::PortFailed: end.Status = TRunEndStatus::PortFailed; break;
    case TRunOutcome::Refused:
    case TRunOutcome::Failed: end.Status = TRunEndStatus::Failed; break;
  }
  if (end.Status == TRunEndStatus::Interrupted)
    end.Signal = signalNumber == SIGINT    ? QStringLiteral("SIGINT")
                 : signalNumber == SIGTERM ? QStringLiteral("SIGTERM")
                 : signalNumber == SIGHUP  ? QStringLiteral("SIGHUP")
                                           : QStringLiteral("signal %1").arg(signalNumber);
  end.Samples = samples;
  end.MissingReadings = qint64(missing.Readings());
  const QDateTime now = QDateTime::currentDateTime();
  end.DateTime = now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODate);
  return end;
}

// --tag KEY=VALUE, each checked before the board is addressed; the exit code
// on a bad one.
std::optional<int> ReadTags(const QCommandLineParser &parser,
                            QList<QPair<QString, QString>> &tags) {
  for (const QString &tag : parser.values(QStringLiteral("tag"))) {
    const qsizetype eq = tag.indexOf(u'=');
    const QString key = tag.left(eq), value = eq < 0 ? QString() : tag.mid(eq + 1);
    if (eq < 0 || !TagKeyValid(key))
      return BadArguments(QStringLiteral("--tag must be KEY=VALUE with a KEY of letters, digits, "
                                         "'_', '-' and '.', not '%1'")
                              .arg(tag));
    if (!TagValueValid(value))
      return BadArguments(
          QStringLiteral("--tag %1: the value must be UTF-8 text without control characters")
              .arg(key));
    for (const auto &given : tags)
      if (given.first == key)
        return BadArguments(QStringLiteral("--tag %1 is given twice").arg(key));
    tags.append({key, value});
  }
  return std::nullopt;
}

// What the options ask of a run, read and checked before the board is
// addressed.
struct TRunRequest {
  TRunParameters Parameters;
  QString Output;  // a file, or - for standard output
  TOutputFormat Format = &ProfileFormatOf(TProfileFileFormat::Text);
  QList<QPair<QString, QString>> Tags;
  // --reference and how it judges
  bool Compare = false;
  QString ReferencePath;
  TProfile Reference;
  TProfileFileInfo ReferenceInfo;
  TComparisonRule Rule;
  TFileRule FileRule;
  bool ListAll = false;  // --all
  std::optional<TVibrationClass> FailClass;
  bool Quiet = false;

  bool ToStandardOutput() const { return Output == QStringLiteral("-"); }
  // The output as messages name it.
  QString Target() const { return ToStandardOutput() ? QStringLiteral("standard output") : Output; }
};

// --from, --to, --pulse-div, --motor and --microsteps over the values of the
// settings, checked as the window checks them; the exit code on a bad one.
std::optional<int> ReadRunParameters(const QCommandLineParser &parser, const TCliSettings &settings,
                                     TRunParameters &p) {
  p.VStart = settings.Values.VStart;
  p.VEnd = settings.Values.VEnd;
  p.PulseDiv = settings.Values.PulseDiv;
  p.MotorIndex = settings.Values.Motor;
  p.MicrostepIndex = settings.Values.Microsteps;
  TParsedInt from, to, pulseDiv;
  const TRunLimits limits = TProfilingSession::DefaultRunLimits();
  for (const auto &error :
       {IntOption(parser, QStringLiteral("from"), limits.MinVelocity, limits.MaxVelocity, from),
        IntOption(parser, QStringLiteral("to"), limits.MinVelocity, limits.MaxVelocity, to),
        IntOption(parser, QStringLiteral("pulse-div"), limits.MinPulseDiv, limits.MaxPulseDiv,
                  pulseDiv)})
    if (error) return BadArguments(*error);
  if (from.Given) p.VStart = from.Value;
  if (to.Given) p.VEnd = to.Value;
  if (pulseDiv.Given) p.PulseDiv = pulseDiv.Value;
  if (parser.isSet(QStringLiteral("motor"))) {
    p.MotorIndex = limits.MotorNames.indexOf(parser.value(QStringLiteral("motor")).toUpper());
    if (p.MotorIndex < 0)
      return BadArguments(QStringLiteral("--motor must be %1, not '%2'")
                              .arg(limits.MotorNames.join(QStringLiteral(" or ")),
                                   parser.value(QStringLiteral("motor"))));
  }
  if (parser.isSet(QStringLiteral("microsteps"))) {
    p.MicrostepIndex = limits.MicrostepNames.indexOf(parser.value(QStringLiteral("microsteps")));
    if (p.MicrostepIndex < 0)
      return BadArguments(QStringLiteral("--microsteps must be %1 or %2, not '%3'")
                              .arg(limits.MicrostepNames.mid(0, limits.MicrostepNames.size() - 1)
                                       .join(QStringLiteral(", ")),
                                   limits.MicrostepNames.last(),
                                   parser.value(QStringLiteral("microsteps"))));
  }
  if (const auto bad = CheckRunParameters(p, limits))
    return BadArguments(ParameterErrorText(*bad, limits));
  return std::nullopt;
}

// --output and --format; the exit code on a bad one.
std::optional<int> ReadOutput(const QCommandLineParser &parser, QString &output,
                              TOutputFormat &format) {
  output = parser.value(QStringLiteral("output"));
  if (output.isEmpty())
    return BadArguments(QStringLiteral("--output is needed (a file, or - for standard output)"));
  // The profile is written beside its final name; a folder that is missing
  // or may not be written is found before the sweep, not after it.
  if (output != QStringLiteral("-")) {
    const QString folder = QFileInfo(output).absolutePath();
    if (!QFileInfo(folder).isDir())
      return BadArguments(QStringLiteral("--output: the folder %1 does not exist").arg(folder));
    TFailure failure;
    if (!CanReplaceFile(output, &failure))
      return BadArguments(
          QStringLiteral("--output: cannot write %1: %2").arg(output, failure.Reason));
  }
  if (parser.isSet(QStringLiteral("format"))) {
    const QString name = parser.value(QStringLiteral("format"));
    format = ProfileFormatNamed(name);
    if (!format)
      return BadArguments(
          QStringLiteral("--format must be %1, not '%2'").arg(ProfileFormatNames(), name));
  }
  return std::nullopt;
}

// Whether two names, links followed, lead to one existing file.
bool SameFile(const QString &a, const QString &b) {
  struct stat first {};
  struct stat second {};
  return ::stat(EncodePathName(a).constData(), &first) == 0 &&
         ::stat(EncodePathName(b).constData(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

// --reference and its rule: a reference that cannot be read, or could judge
// nothing, is found before the motor moves. The exit code on failure.
std::optional<int> ReadReference(const QCommandLineParser &parser, TRunRequest &request) {
  if (const auto failed = ReadComparisonRule(parser, request.Rule, request.FileRule))
    return *failed;
  request.ReferencePath = parser.value(QStringLiteral("reference"));
  request.Compare = parser.isSet(QStringLiteral("reference"));
  request.ListAll = parser.isSet(QStringLiteral("all"));
  if (!request.Compare) return std::nullopt;
  if (const auto failed =
          LoadProfile(request.ReferencePath, request.Reference, nullptr, &request.ReferenceInfo))
    return *failed;
  // The profile would replace the very file it is to be judged against:
  // the known good profile would be gone after one mistyped command.
  if (!request.ToStandardOutput() && SameFile(request.ReferencePath, request.Output))
    return BadArguments(QStringLiteral("--output %1 is the reference %2; a run would replace it")
                            .arg(request.Output, request.ReferencePath));
  return CheckReference(request.ReferencePath, request.Reference, request.ReferenceInfo,
                        request.FileRule);
}

// Every option of run, in the order their errors are reported; the exit
// code on the first bad one.
std::optional<int> ReadRunRequest(const QCommandLineParser &parser, const TCliSettings &settings,
                                  TRunRequest &request) {
  if (const auto bad = ReadRunParameters(parser, settings, request.Parameters)) return bad;
  if (const auto bad = ReadOutput(parser, request.Output, request.Format)) return bad;
  if (const auto bad = ReadTags(parser, request.Tags)) return bad;
  if (const auto bad = ReadReference(parser, request)) return bad;
  request.Quiet = parser.isSet(QStringLiteral("quiet"));
  return ReadFailOn(parser, request.FailClass);
}

// The run's record as CSV and JSON lines begin with it, before the board
// has said who it is.
TRunRecord RunRecordOf(const QCommandLineParser &parser, const TCliSettings &settings,
                       const QString &device, const TRunRequest &request) {
  const TRunParameters &p = request.Parameters;
  const TRunLimits limits = TProfilingSession::DefaultRunLimits();
  TRunRecord record;
  record.ToolVersion = QCoreApplication::applicationVersion();
  const QDateTime now = QDateTime::currentDateTime();
  record.DateTime = now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODate);
  record.Port = parser.value(QStringLiteral("port"));
  if (record.Port.isEmpty()) record.Port = QStringLiteral("COM%1").arg(settings.Values.COMPort + 1);
  record.Device = device;
  record.Motor = limits.MotorNames.value(p.MotorIndex);
  record.Microsteps = limits.MicrostepNames.value(p.MicrostepIndex).toInt();
  record.PulseDiv = p.PulseDiv;
  record.VStart = p.VStart;
  record.VEnd = p.VEnd;
  record.Tags = request.Tags;
  return record;
}

// Opens the port and identifies the board, filling in the run's record; the
// exit code when the run cannot start.
std::optional<int> ConnectBoard(TProfilingSession &session, const QCommandLineParser &parser,
                                const TCliSettings &settings,
                                const TTerminationSignals &stopSignals, const TRunRequest &request,
                                TRunRecord &record) {
  QString device;
  if (const auto failed = OpenPort(session, parser, settings, device)) return *failed;
  // A signal while the port was opened: nothing has moved, nothing to write.
  if (stopSignals.Received()) return ExitAfterSignal(stopSignals.Received());
  record = RunRecordOf(parser, settings, device, request);
  // The board's own identification, clean on the line, also puts the line in
  // step for the run: it starts at once instead of waiting for a quiet line.
  // Another board is never swept: nothing has been written to it yet.
  const TDetection found = IdentifyBoard(session, stopSignals);
  if (found == TDetection::UnknownBoard) {
    Say(UnknownBoardText(device, session));
    return ExitNoBoard;
  }
  // The port failed while the board was asked (a hang-up, an unplugged
  // adapter): no run can start, and that is no run done.
  if (found == TDetection::Off && !stopSignals.Received()) {
    Say(PortFailedBeforeTheRunText(device));
    Say(NothingWrittenText(request.Target()));
    return ExitNoBoard;
  }
  if (found == TDetection::Found) {
    record.Board = session.BoardModel().Name;
    record.Identification = PrintableIdentification(session);
  }
  if (stopSignals.Received()) return ExitAfterSignal(stopSignals.Received());
  return std::nullopt;
}

// Where the profile goes: standard output as the run goes, or a file.
class TRunOutput {
 public:
  TRunOutput(const TRunRequest &request, const TRunRecord &record)
      : format_(request.Format), record_(record) {
    if (request.ToStandardOutput())
      stream_ = std::make_unique<TSampleStream>(format_, record_);
    else
      file_ = std::make_unique<TFileOutput>(request.Output, format_, record_);
  }
  // False (said) when the file cannot be created.
  bool Open() { return stream_ || file_->Open(); }
  // False once the output cannot take the sample: the run is to stop.
  bool Sample(const TProfileData &s) { return stream_ ? stream_->Sample(s) : file_->Sample(s); }
  // Ends the output with the end record; false (said) when what was
  // recorded did not get there. The samples of a file that the disk failed
  // are kept in a recovery file.
  bool Finish(const TProfile &profile, const TRunEnd &end, const std::function<bool()> &giveUp) {
    if (stream_) return stream_->Finish(end, giveUp);
    if (file_->Commit(end)) return true;
    if (file_->DiskFailed()) KeepInRecoveryFile(profile, format_, record_, end);
    return false;
  }

 private:
  TOutputFormat format_;
  TRunRecord record_;
  std::unique_ptr<TSampleStream> stream_;
  std::unique_ptr<TFileOutput> file_;
};

// What a sweep left behind, for the writing and the verdicts.
struct TSweepOutcome {
  TRunResult Result;
  TMissingReadings Missing;
  int Samples = 0;
  int Planned = 0;  // the samples of a whole sweep
  bool Written = false;
  QString Target;  // the output as messages name it
};

// The sweep, each sample handed to the output as it is recorded; what
// ended it early is said on standard error.
TSweepOutcome Sweep(TProfilingSession &session, const TRunRequest &request, TRunOutput &output,
                    const QString &device) {
  TSweepOutcome outcome;
  outcome.Planned = request.Parameters.SampleCount();
  outcome.Target = request.Target();
  TRunProgress progress(session, outcome.Planned, request.Quiet);
  // The first sample the output cannot take ends the run as Abort does: the
  // motor is stopped at once, not after a sweep that nothing can keep.
  progress.OnSample = [&](const TProfileData &s) {
    outcome.Missing.Add(s);
    if (!output.Sample(s)) session.Abort();
  };
  outcome.Result = session.Run(request.Parameters);
  session.ClosePort();
  const QString endText = RunEndText(outcome.Result, device);
  if (!endText.isEmpty()) Say(endText);
  outcome.Samples = session.Profile().Count();
  return outcome;
}

// Writes what the sweep recorded; a run without a sample leaves the output
// as it was. False when the output failed (said).
bool WriteProfile(TRunOutput &output, TProfilingSession &session, const TSweepOutcome &outcome,
                  const TRunEnd &end, const TTerminationSignals &stopSignals) {
  if (outcome.Samples == 0) {
    Say(NothingWrittenText(outcome.Target));
    return true;
  }
  const bool written =
      output.Finish(session.Profile(), end, [&] { return stopSignals.Received() != 0; });
  if (written) session.SetProfileSaved(true);
  return written;
}

// A run that ended early, or that a verdict ends, says last what it left
// behind.
void SayWritten(const TSweepOutcome &o) {
  if (o.Samples == o.Planned)
    Say(QStringLiteral("%1 samples written to %2").arg(o.Samples).arg(o.Target));
  else
    Say(QStringLiteral("%1 of %2 samples written to %3")
            .arg(o.Samples)
            .arg(o.Planned)
            .arg(o.Target));
}

// A reading the board did not answer is no load: the profile says nothing
// there, and the run ends with the board's status whatever else is asked of
// it.
int MissingReadingsEnd(const TSweepOutcome &o) {
  SayWritten(o);
  return ExitNoBoard;
}

// The exit code of a run that the board, a signal or the output ended;
// nothing when its profile is to be judged.
std::optional<int> EndStatus(const TSweepOutcome &o, int signalNumber) {
  if (o.Missing.Readings() > 0)
    Say(QStringLiteral("the board did not answer %1 of %2 load readings, %3")
            .arg(o.Missing.Readings())
            .arg(qint64(o.Samples) * 10)
            .arg(FirstVelocitiesText(o.Missing.Samples(), o.Missing.FirstVelocities())));
  if (o.Samples > 0 && o.Written && o.Result.Outcome != TRunOutcome::Completed) SayWritten(o);
  // A port that closed before the sweep began recorded nothing: no pass.
  if (o.Result.LostBoard() || o.Result.Outcome == TRunOutcome::Refused) return ExitNoBoard;
  // A signal during the stop command or the writing still counts.
  if (signalNumber) return ExitAfterSignal(signalNumber);
  if (!o.Written || o.Result.Outcome == TRunOutcome::Failed) return ExitBadArguments;
  return std::nullopt;
}

// --reference: the comparison on standard error; the exit code when it
// ends the run.
std::optional<int> CompareWithReference(const TRunRequest &request, const TRunRecord &record,
                                        const TRunEnd &end, const TProfile &profile,
                                        const TSweepOutcome &o) {
  const QString name = request.ToStandardOutput() ? QStringLiteral("the profile") : request.Output;
  const TProfileComparison c = CompareProfiles(request.Reference, profile, request.Rule);
  if (const auto nothing = CheckSomethingCompared(request.ReferencePath, name, profile, c))
    return o.Missing.Readings() > 0 ? MissingReadingsEnd(o) : *nothing;
  // The run's own profile is whole here, whatever the format of its file:
  // it is judged by its settings and its end.
  TProfileFileInfo own;
  own.Record = record;
  own.End = end;
  const TFileVerdict files = JudgeFiles(request.ReferenceInfo, own, o.Samples, request.FileRule,
                                        request.ReferencePath, name);
  PrintComparison(stderr, c, request.Rule, files, request.ListAll, request.ReferencePath, name);
  if (o.Missing.Readings() > 0) return MissingReadingsEnd(o);
  if (!c.Passed() || files.Fails()) return ExitFailClass;
  return std::nullopt;
}

// The verdicts on a profile that was written whole: --reference, the
// missing readings, then --fail-on.
int JudgeProfile(const TRunRequest &request, const TRunRecord &record, const TRunEnd &end,
                 const TProfile &profile, const TSweepOutcome &o) {
  if (request.Compare)
    if (const auto status = CompareWithReference(request, record, end, profile, o)) return *status;
  if (o.Missing.Readings() > 0) return MissingReadingsEnd(o);
  if (request.FailClass)
    if (const auto failed = JudgeFailOn(ClassReach(profile, *request.FailClass))) {
      SayWritten(o);
      return *failed;
    }
  return ExitDone;
}

}  // namespace

int RunCommand(const QCommandLineParser &parser) {
  // A reader that goes away (the pipe of a closed terminal, a consumer of
  // standard output that quit) must not end the program with the motor
  // turning: progress lines and the output fail with EPIPE instead.
  ::signal(SIGPIPE, SIG_IGN);
  const TCliSettings settings = ReadCliSettings(parser);
  TRunRequest request;
  if (const auto bad = ReadRunRequest(parser, settings, request)) return *bad;

  TProfilingSession session;
  // From here on Ctrl+C, SIGTERM and SIGHUP abort the run as the Abort button
  // does, so the motor is stopped before the process ends.
  TTerminationSignals stopSignals;
  QObject::connect(&stopSignals, &TTerminationSignals::Arrived, &session,
                   [&session] { session.Abort(); });
  TRunRecord record;
  if (const auto failed = ConnectBoard(session, parser, settings, stopSignals, request, record))
    return *failed;

  TRunOutput output(request, record);
  if (!output.Open()) return ExitBadArguments;
  TSweepOutcome outcome = Sweep(session, request, output, record.Device);
  const TRunEnd end =
      EndRecord(outcome.Result, stopSignals.Received(), outcome.Samples, outcome.Missing);
  outcome.Written = WriteProfile(output, session, outcome, end, stopSignals);
  if (const auto ended = EndStatus(outcome, stopSignals.Received())) return *ended;
  return JudgeProfile(request, record, end, session.Profile(), outcome);
}

}  // namespace torvex::cli
