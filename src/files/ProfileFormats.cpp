/*
 * Reads and writes profile files in several formats through one table, whose rows pair a format's
 * names with its recogniser, reader factory and writing functions. Reading detects the format from
 * the start of the file, makes that row's reader and pulls samples until Next returns false;
 * Failed then tells an error from the end of the file. Export runs the chosen row's Head,
 * AppendSample and Tail through a block buffer into a TFileReplacer, and the new content counts
 * only after Commit.
 */
#include "files/ProfileFormats.h"

#include <QStringList>

#include <array>
#include <cerrno>
#include <new>

#include "files/ProfileTextFile.h"
#include "files/ProfileTextFormat.h"
#include "storage/FileReplacer.h"

namespace torvex {

namespace {

// Large enough that the system calls cost nothing next to the formatting.
constexpr std::size_t BlockSize = 1 << 20;

// Returns false in every case so callers can report and leave in one statement; a null target
// means the caller does not want the reason.
bool Fail(TFailure *to, TFailure failure) {
  if (to != nullptr) *to = std::move(failure);
  return false;
}

// The text profile through Load's streaming reader; it carries neither
// record nor end.
class TTextReader : public TProfileSampleReader {
 public:
  bool Open(const QString &path) override { return reader_.Open(path); }
  bool Next(TProfileData &sample) override { return reader_.Next(sample); }
  bool Failed() const override { return reader_.Failed(); }
  TFailure Failure() const override { return reader_.Failure(); }
  qint64 SizeHint() const override { return reader_.SizeHint(); }
  // Leaves the info untouched, so a text file reports its format and otherwise the defaults.
  void TakeInfo(TProfileFileInfo &) override {}

 private:
  TProfileTextReader reader_;
};

bool RecogniseJsonl(std::string_view head) { return head.substr(0, 1) == "{"; }

bool RecogniseCsv(std::string_view head) {
  return head.substr(0, 1) == "#" || head.substr(0, 8) == "velocity";
}

// Accepts anything, even an empty head, so its row must come after those with a real test.
bool RecogniseText(std::string_view) { return true; }

bool AppendCsv(std::string &out, const TProfileData &s) {
  AppendCsvSample(out, s);
  return true;
}

bool AppendJsonl(std::string &out, const TProfileData &s) {
  AppendJsonlSample(out, s);
  return true;
}

// The order matters: detection takes the first row that recognises the head, the last row is the
// fallback of ProfileFormatOf, and the lists shown to users run through the table backwards.
const std::array<TProfileFormat, 3> Formats{{
    {TProfileFileFormat::Jsonl, "jsonl", ".jsonl", RecogniseJsonl, MakeJsonlReader, JsonlHead,
     AppendJsonl, JsonlEnd},
    {TProfileFileFormat::Csv, "csv", ".csv", RecogniseCsv, MakeCsvReader, CsvHead, AppendCsv,
     CsvEnd},
    // The window's own format: no record and no end, stored files rely on
    // its bytes.
    {TProfileFileFormat::Text, "text", ".txt", RecogniseText,
     [] { return std::unique_ptr<TProfileSampleReader>(std::make_unique<TTextReader>()); },
     [](const TRunRecord &) { return std::string(); }, AppendProfileLine,
     [](const TRunEnd &) { return std::string(); }},
}};

}  // namespace

std::span<const TProfileFormat> ProfileFormats() { return Formats; }

const TProfileFormat &ProfileFormatOf(TProfileFileFormat format) {
  for (const TProfileFormat &f : Formats)
    if (f.Format == format) return f;
  return Formats.back();
}

const TProfileFormat *ProfileFormatNamed(const QString &name) {
  for (const TProfileFormat &f : Formats)
    if (name == QLatin1String(f.Name)) return &f;
  return nullptr;
}

QString ProfileFormatNames() {
  // In the order users meet them: the window's own format first.
  QStringList names;
  // Gives "text, csv or jsonl"; the last name is taken off so that it can be joined with "or".
  for (auto f = Formats.rbegin(); f != Formats.rend(); ++f) names << QLatin1String(f->Name);
  const QString last = names.takeLast();
  return names.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}

// Gives "Profiles (*.txt *.csv *.jsonl)", the pattern form Qt's file dialogs take.
QString ProfileFilesFilter() {
  QStringList patterns;
  for (auto f = Formats.rbegin(); f != Formats.rend(); ++f)
    patterns << QLatin1Char('*') + QLatin1String(f->Extension);
  return QStringLiteral("Profiles (%1)").arg(patterns.join(QLatin1Char(' ')));
}

TProfileFileFormat DetectProfileFileFormat(std::string_view head) {
  // Leading line breaks are skipped so that blank lines before the content do not hide its first
  // character. A head of nothing but line breaks becomes empty and is taken as text.
  const std::size_t first = head.find_first_not_of("\r\n");
  head.remove_prefix(first == std::string_view::npos ? head.size() : first);
  for (const TProfileFormat &f : Formats)
    if (f.Recognise(head)) return f.Format;
  return TProfileFileFormat::Text;
}

bool DetectProfileFileFormat(const QString &path, TProfileFileFormat &format, TFailure *failure) {
  QByteArray head;
  if (!ReadProfileFileHead(path, head, failure)) return false;
  format = DetectProfileFileFormat(std::string_view(head.constData(), size_t(head.size())));
  return true;
}

bool TProfileFileReader::Open(const QString &path) {
  reader_.reset();
  openFailure_ = {};
  if (!DetectProfileFileFormat(path, format_, &openFailure_)) return false;
  std::unique_ptr<TProfileSampleReader> reader = ProfileFormatOf(format_).MakeReader();
  // The new reader is stored only once it has opened. Until then reader_ stays null, which makes
  // Failure() answer with openFailure_, so the reason has to be copied before the local reader is
  // destroyed.
  if (!reader->Open(path)) {
    openFailure_ = reader->Failure();
    return false;
  }
  reader_ = std::move(reader);
  return true;
}

TFailure TProfileFileReader::Failure() const { return reader_ ? reader_->Failure() : openFailure_; }

TProfileFileInfo TProfileFileReader::Info() const {
  TProfileFileInfo info;
  info.Format = format_;
  if (reader_) reader_->TakeInfo(info);
  return info;
}

bool ExportProfileFile(const QString &path, const TProfile &profile, const TProfileFormat &format,
                       const TRunRecord &record, const TRunEnd &end,
                       const std::function<void()> &afterLastLine, TFailure *failure) {
  // The target keeps its old content until every line is safely written.
  TFileReplacer file(path);
  const auto fail = [&] { return Fail(failure, file.Failure()); };
  if (!file.Open()) return fail();

  std::string buffer = format.Head(record);
  // A block is flushed once it reaches BlockSize, so it can overshoot by one sample; the extra 512
  // bytes leave room for that without growing the buffer.
  buffer.reserve(BlockSize + 512);
  for (int i = 0; i < profile.Count(); ++i) {
    if (!format.AppendSample(buffer, profile.At(i))) {
      // The file itself has not failed here, so the replacement is dropped explicitly and the
      // failure is built from the sample's one-based number instead of file.Failure().
      file.Discard();
      return Fail(failure, BadContentFailure(TFailureStep::Write, i + 1,
                                             QStringLiteral("a value of the sample is out of the "
                                                            "range of the text format")));
    }
    if (buffer.size() >= BlockSize) {
      if (!file.Write(buffer)) return fail();
      buffer.clear();
    }
  }
  // The tail joins whatever is left of the last block. A profile without samples still gets its
  // head and tail.
  buffer += format.Tail(end);
  if (!file.Write(buffer) || !file.Commit()) return fail();
  // Runs only after a successful commit, when the target already holds the new content.
  if (afterLastLine) afterLastLine();
  return true;
}

// The profile is emptied first, so nothing of an earlier one survives a failure. startVelocity
// changes only when at least one sample was read; after a failure or an empty file it keeps the
// caller's value.
bool ReadProfileFile(const QString &path, TProfile &profile, qint32 &startVelocity,
                     TProfileFileInfo *info, TFailure *failure) {
  profile.Clear();
  if (info) *info = TProfileFileInfo{};
  TFailure failed;
  try {
    TProfileFileReader reader;
    if (reader.Open(path)) {
      TProfileData sample;
      while (reader.Next(sample)) profile.Append(sample);
      if (reader.Failed())
        failed = reader.Failure();
      else if (info)
        *info = reader.Info();
    } else {
      failed = reader.Failure();
    }
  } catch (const std::bad_alloc &) {
    // Running out of memory while samples are appended is reported like a read error instead of
    // leaving as an exception.
    failed = SystemFailure(TFailureStep::Read, ENOMEM);
  }
  if (failed.Failed()) {
    // Samples read before the failure are dropped: the caller gets the whole file or an empty
    // profile.
    profile.Clear();
    return Fail(failure, std::move(failed));
  }
  if (profile.Count() > 0) startVelocity = profile.At(0).Velocity;
  return true;
}

}  // namespace torvex
