#pragma once

// Export of a profile to its text file and the reader that loads one back.

#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <functional>
#include <vector>

#include "files/ProfileTextFormat.h"
#include "profiling/ProfileData.h"
#include "storage/Failure.h"

namespace torvex {

// Creates or replaces the file with every sample of the profile, as a whole
// (see TFileReplacer): on any failure the file stays as it was.
// afterLastLine() runs once the file holds every line, and only then.
// Returns false on any failure, with what failed (see ExportProfileFile).
bool ExportProfileText(const QString &path, const TProfile &profile,
                       const std::function<void()> &afterLastLine, TFailure *failure);

// Reads a profile text file sample by sample, so the caller can do its own
// steps between samples. Empty lines are skipped. The file is read once, in
// blocks; the reader's memory stays the same whatever the file holds, a line
// of any length included (see TProfileLineCompactor).
class TProfileTextReader {
 public:
  // The file is read this much at a time.
  static constexpr std::size_t BlockBytes = std::size_t{1} << 20;

  TProfileTextReader() = default;
  ~TProfileTextReader();
  TProfileTextReader(const TProfileTextReader &) = delete;
  TProfileTextReader &operator=(const TProfileTextReader &) = delete;

  // False if the file cannot be opened (or its first block not read);
  // Failure() says why.
  bool Open(const QString &path);
  // The sample of the next non-empty line; false at the end or on failure.
  bool Next(TProfileData &sample);
  // A line broke a rule, a read failed or memory ran out; kept after Close.
  bool Failed() const { return failure_.Failed(); }
  // Why Open or Next failed: BadContent names the line that broke a rule.
  const TFailure &Failure() const { return failure_; }
  void Close();
  // Estimated sample count from the file's size and its first block, for
  // reserving; a little above the count of a file with lines of even length.
  qint64 SizeHint() const { return sizeHint_; }

 private:
  bool Fill();
  // Feeds the rest of a line too long to keep whole to compactor_.
  bool ReadLongLine();
  bool Refuse();
  bool Fail(TFailure failure);

  int fd_ = -1;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;  // unread bytes are buffer_[begin_, end_)
  std::size_t end_ = 0;
  bool atEnd_ = false;
  TFailure failure_;
  qint64 line_ = 0;  // lines taken so far, empty ones included
  qint64 sizeHint_ = 0;
  TProfileLineCompactor compactor_;
};

}  // namespace torvex
