#pragma once

// The profile as comma-separated values and as JSON lines, for other tools,
// each headed by the record of the run that made it, and their readers.

#include <QList>
#include <QPair>
#include <QString>

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "profiling/ProfileData.h"
#include "storage/Failure.h"

namespace torvex {

// What a run was made with, written ahead of its samples.
struct TRunRecord {
  QString ToolVersion;
  QString DateTime;  // ISO 8601 with the UTC offset
  QString Port, Device;
  QString Board;           // the board's model, or empty when the board gave no identification
  QString Identification;  // the identification the board sent, e.g. "DI910 V3.7"
  QString Motor;
  int Microsteps = 0;
  int PulseDiv = 0;
  int VStart = 0, VEnd = 0;
  // KEY=VALUE pairs the user attached (unit serial number, operator...), in
  // the order given; see TagKeyValid and TagValueValid.
  QList<QPair<QString, QString>> Tags;

  // The samples the sweep from VStart to VEnd records.
  int PlannedSamples() const { return (VEnd > VStart ? VEnd - VStart : VStart - VEnd) + 1; }
};

// A tag's key: letters, digits, "_", "-" and "." (so it stays one word in
// every format); a value: any text without control characters.
bool TagKeyValid(const QString &key);
bool TagValueValid(const QString &value);

// How a run ended, written after its last sample.
enum class TRunEndStatus {
  Completed,
  Aborted,
  BoardLost,
  BoardNotResponding,
  PortFailed,
  Interrupted,  // a termination signal (Signal names it)
  Failed,       // any other failure
  Unknown,      // read from a file: a status this reader does not know
};

struct TRunEnd {
  TRunEndStatus Status = TRunEndStatus::Completed;
  QString Signal;  // with Interrupted: "SIGINT", "SIGTERM" or "SIGHUP"
  int Samples = 0;
  qint64 MissingReadings = 0;
  QString DateTime;  // ISO 8601 with the UTC offset
};

// The status as files write it ("board_lost"), and back.
const char *RunEndStatusName(TRunEndStatus status);
TRunEndStatus RunEndStatusFromName(std::string_view name);

// "#" lines with the record, then the line of column names.
std::string CsvHead(const TRunRecord &record);
// velocity,load1..load10,stddev; numbers in their shortest exact form.
void AppendCsvSample(std::string &out, const TProfileData &s);
// "#" lines after the rows, the first "# end: STATUS".
std::string CsvEnd(const TRunEnd &end);

// The record as one JSON object on one line ("type":"record").
std::string JsonlHead(const TRunRecord &record);
// {"type":"sample","velocity":..,"loads":[..],"stddev":..} and a line feed.
void AppendJsonlSample(std::string &out, const TProfileData &s);
// {"type":"end","status":..,...} and a line feed.
std::string JsonlEnd(const TRunEnd &end);

enum class TProfileFileFormat { Text, Csv, Jsonl };

// What a file says about the run besides its samples. The text profile
// carries neither record nor end.
struct TProfileFileInfo {
  TProfileFileFormat Format = TProfileFileFormat::Text;
  std::optional<TRunRecord> Record;  // with the motor, microsteps and PULSE_DIV
  std::optional<TRunEnd> End;        // none: the run did not finish writing the file
  // The readings the board did not answer in the samples the file holds, to
  // be held against the count of its end record.
  qint64 MissingReadings = 0;
};

// Why a profile may not be the whole of a finished run.
enum class TPartialReason {
  None,                     // a CSV or JSON-lines profile whose end record says it is whole
  CannotTell,               // a text profile: it holds samples only, not how its run ended
  NoEndRecord,              // the writer was killed, or wrote files before they had an end
  EndedEarly,               // the end record names a status other than completed
  SamplesDisagree,          // the end record counts other samples than the file holds
  MissingReadingsDisagree,  // the end record counts other missing readings than the file holds
};
TPartialReason Partiality(const TProfileFileInfo &info, int samples);
// A text file holds no end record, so it cannot say whether its run ended.
bool EndUnknown(const TProfileFileInfo &info);

// Which run settings of two records differ.
struct TSettingsDifference {
  bool Motor = false, Microsteps = false, PulseDiv = false;
  bool Any() const { return Motor || Microsteps || PulseDiv; }
};
TSettingsDifference CompareRunSettings(const TRunRecord &reference, const TRunRecord &other);

// Reads a profile file sample by sample: what the table of formats
// (ProfileFormats.h) makes to read each format.
class TProfileSampleReader {
 public:
  virtual ~TProfileSampleReader() = default;
  // False if the file is not a regular file (a named pipe or a device is
  // refused at once) or its first block cannot be read.
  virtual bool Open(const QString &path) = 0;
  // The next sample; false at the end or on failure.
  virtual bool Next(TProfileData &sample) = 0;
  // A line broke the format, a read failed or memory ran out.
  virtual bool Failed() const = 0;
  // Why Open or Next failed; BadContent names the line.
  virtual TFailure Failure() const = 0;
  // Estimated sample count from the file's size and its first block.
  virtual qint64 SizeHint() const = 0;
  // What the file says besides its samples, once Next has returned false.
  virtual void TakeInfo(TProfileFileInfo &info) = 0;
};

// The readers of the CSV and JSON-lines formats; each keeps a block of the
// file and the line it is in, whatever the file's size.
std::unique_ptr<TProfileSampleReader> MakeCsvReader();
std::unique_ptr<TProfileSampleReader> MakeJsonlReader();

// Opens a regular file for reading and gives its size; a named pipe or a
// device is refused at once (a pipe would wait for a writer, /dev/zero never
// ends), a folder too. -1 with why in *failure otherwise. The profile readers
// share it.
int OpenRegularFile(const QString &path, qint64 *size, TFailure *failure);

// One read(2) into data[0, size) that a signal does not cut short: the count
// read, 0 at the end, or -1 with errno. The profile readers share it.
ssize_t ReadSome(int fd, char *data, std::size_t size);

// The first bytes of a regular file (4096 at most), for telling its format.
// False when it is not a regular file that can be read, with why in *failure.
bool ReadProfileFileHead(const QString &path, QByteArray &head, TFailure *failure = nullptr);

}  // namespace torvex
