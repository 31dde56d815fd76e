#pragma once

#include <QString>
#include <string_view>

#include "storage/Failure.h"

namespace torvex {

// Writes a file so that, whatever happens on the way (a full disk, a crash,
// a signal), the file holds either all of its old content or all of the new.
//
// A regular (or missing) target is written to a temporary file in its own
// folder, synced and renamed over it; the temporary file never outlives a
// failure, and it has no name until Commit, so a killed program leaves none. A symbolic link is
// followed, so the file it points at is replaced and the link stays. A FIFO, a device or a socket
// is written directly, as any Unix tool writes it; it is never replaced.
//
// In a folder anyone may write that is sticky (like /tmp), a link owned
// neither by the effective user nor by the folder's owner is not followed,
// and a regular file owned by neither is not replaced, as the kernel refuses
// them: such a link or file may have been planted by another user. A
// regular file the user may not write (its mode says read-only) is not
// replaced either, though the folder would allow the rename.
class TFileReplacer {
 public:
  explicit TFileReplacer(QString path);
  ~TFileReplacer();  // a write not committed is discarded
  TFileReplacer(const TFileReplacer &) = delete;
  TFileReplacer &operator=(const TFileReplacer &) = delete;

  // Opens for writing. The target stays untouched until Commit().
  bool Open();
  // Writes all of data; false on a failure, after which only Discard() helps.
  bool Write(std::string_view data);
  // Makes the new content the file's: sync, close and rename. False with the
  // target as it was when any of these fails.
  bool Commit();
  // Drops what was written; the target stays as it was.
  void Discard();

  // True when the target is written directly (not a regular file).
  bool Direct() const { return direct_; }
  // What failed: its kind, the step (Create, Write or Close) and the
  // reason, the system's, e.g. "No space left on device", or the tool's own
  // for a link or file it refuses (kind Refused). No failure: Kind None.
  TFailure Failure() const;

 private:
  bool Fail(TFailureStep step, int error, QString refusal = QString());
  QByteArray TempPattern() const;
  // Gives the unnamed file being written a temporary name in its folder.
  bool NameUnnamedFile();

  QString path_;
  QByteArray target_;  // the file that is replaced, links followed
  QByteArray temp_;    // empty when writing directly or to an unnamed file
  int fd_ = -1;
  bool direct_ = false;
  TFailureStep step_ = TFailureStep::None;
  int error_ = 0;
  QString refusal_;  // the reason in words where error_ says too little
};

// Replaces the file's content with data as TFileReplacer does. On failure
// *failure (if given) is what TFileReplacer::Failure() gives.
bool ReplaceFile(const QString &path, std::string_view data, TFailure *failure = nullptr);

// Proves, before any work is done, that TFileReplacer could write path: for
// a regular or missing file it creates and removes an empty temporary file
// beside it. A FIFO or a device is not opened (that could block or consume);
// it only has to be writable. A link or a file TFileReplacer refuses is
// refused here too. False with the failure otherwise (its step Create).
bool CanReplaceFile(const QString &path, TFailure *failure = nullptr);

}  // namespace torvex
