#pragma once

// Every profile file format in one table: its name, how a file's first
// bytes tell it, its reader and its writer. The window's Load and reference,
// the session and the command line all go through the table, so a new
// format is one entry.

#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "files/ProfileRecordFormats.h"
#include "profiling/ProfileData.h"

namespace torvex {

struct TProfileFormat {
  TProfileFileFormat Format;
  const char *Name;       // as --format names it: "text", "csv", "jsonl"
  const char *Extension;  // with its dot
  // The first bytes of a file, line ends before them skipped, are this
  // format's. The table is asked in order; its last entry takes anything.
  bool (*Recognise)(std::string_view head);
  std::unique_ptr<TProfileSampleReader> (*MakeReader)();
  // What goes before the first sample and after the last (empty where the
  // format has no record); a sample, false when the format cannot hold it.
  std::string (*Head)(const TRunRecord &record);
  bool (*AppendSample)(std::string &out, const TProfileData &sample);
  std::string (*Tail)(const TRunEnd &end);
};

std::span<const TProfileFormat> ProfileFormats();
const TProfileFormat &ProfileFormatOf(TProfileFileFormat format);
// The entry --format names; nullptr for a name no entry has.
const TProfileFormat *ProfileFormatNamed(const QString &name);
// "text, csv or jsonl", for messages.
QString ProfileFormatNames();
// The open dialog's filter of every format: "Profiles (*.txt *.csv *.jsonl)".
QString ProfileFilesFilter();

// Tells the format from the first bytes of a file.
TProfileFileFormat DetectProfileFileFormat(std::string_view head);
// The same from a file's first bytes. False when it is not a regular file
// that can be read (a named pipe or a device is refused at once), with why
// in *failure.
bool DetectProfileFileFormat(const QString &path, TProfileFileFormat &format,
                             TFailure *failure = nullptr);

// A profile file of any format, read sample by sample through its format's
// reader.
class TProfileFileReader {
 public:
  // False when the file cannot be opened or its format's reader refuses it.
  bool Open(const QString &path);
  // The next sample; false at the end or on failure.
  bool Next(TProfileData &sample) { return reader_ && reader_->Next(sample); }
  bool Failed() const { return !reader_ || reader_->Failed(); }
  // Why Open or Next failed: the system's failure, or BadContent with the
  // line that broke the format.
  TFailure Failure() const;
  qint64 SizeHint() const { return reader_ ? reader_->SizeHint() : 0; }
  // What the file says besides its samples: whole once Next returned false.
  TProfileFileInfo Info() const;

 private:
  std::unique_ptr<TProfileSampleReader> reader_;
  TProfileFileFormat format_ = TProfileFileFormat::Text;
  TFailure openFailure_;
};

// Creates or replaces the file with the profile in `format`, its record
// and end around the samples where the format has them, as a whole (see
// TFileReplacer): on any failure the file stays as it was. afterLastLine()
// runs once the file holds every sample, and only then. Returns false on any
// failure with what failed: the file replacer's failure (its step Create,
// Write or Close), or BadContent at the sample's line for a sample the
// format cannot hold.
bool ExportProfileFile(const QString &path, const TProfile &profile, const TProfileFormat &format,
                       const TRunRecord &record, const TRunEnd &end,
                       const std::function<void()> &afterLastLine, TFailure *failure);

// Reads a profile file of any format into `profile` (emptied first, and
// again on failure). startVelocity gets the first sample's velocity; info,
// when given, what the file says besides. False when the file cannot be
// read or breaks its format, with why in *failure.
bool ReadProfileFile(const QString &path, TProfile &profile, qint32 &startVelocity,
                     TProfileFileInfo *info = nullptr, TFailure *failure = nullptr);

}  // namespace torvex
