#include "files/ProfileTextFile.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>
#include <string_view>
#include <system_error>

#include "files/ProfileTextFormat.h"
#include "storage/FileReplacer.h"

namespace torvex {

namespace {

// True when every character may stand in a profile line: digits, blanks,
// signs, the decimal point, the exponent letter, commas and the line end.
bool CanBeInProfileLine(std::string_view text) {
  for (const char c : text) {
    const bool allowed = (c >= '0' && c <= '9') || c == ' ' || c == ',' || c == '.' || c == '+' ||
                         c == '-' || c == 'E' || c == 'e' || c == '\r';
    if (!allowed) return false;
  }
  return true;
}

// The file was opened without blocking so that opening could not hang;
// reads and writes block as usual.
bool ClearNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// Large enough that the system calls cost nothing next to the formatting.
constexpr std::size_t BlockSize = 1 << 20;

bool Fail(QString *description, const QString &text) {
  if (description != nullptr) *description = text;
  return false;
}

}  // namespace

bool ExportProfileText(const QString &path, const TProfile &profile,
                       const std::function<void()> &afterLastLine, QString *errorDescription) {
  // The target keeps its old content until every line is safely written.
  TFileReplacer file(path);
  const auto fail = [&] {
    const char *what = file.FailedStage() == TFileReplacer::TStage::Create  ? "create"
                       : file.FailedStage() == TFileReplacer::TStage::Close ? "close"
                                                                            : "write";
    return Fail(errorDescription, QStringLiteral("Cannot %1 file \"%2\". %3")
                                      .arg(QLatin1String(what), path, file.ErrorString()));
  };
  if (!file.Open()) return fail();

  std::string buffer;
  buffer.reserve(BlockSize + 512);
  for (int i = 0; i < profile.Count(); ++i) {
    if (!AppendProfileLine(buffer, profile.At(i))) {
      file.Discard();
      return Fail(errorDescription,
                  QStringLiteral("Cannot write line %1 of file \"%2\": a value of the sample is "
                                 "out of the range of the text format")
                      .arg(i + 1)
                      .arg(path));
    }
    if (buffer.size() >= BlockSize) {
      if (!file.Write(buffer)) return fail();
      buffer.clear();
    }
  }
  if (!file.Write(buffer) || !file.Commit()) return fail();
  if (afterLastLine) afterLastLine();
  return true;
}

TProfileTextReader::~TProfileTextReader() { Close(); }

bool TProfileTextReader::Open(const QString &path) {
  Close();
  failed_ = false;
  // Only regular files: opening a named pipe would wait for a writer and
  // a device such as /dev/zero never ends. The open itself must not block.
  fd_ = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) return false;
  struct stat info {};
  if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
    Close();
    return false;
  }
  if (!ClearNonBlocking(fd_)) {
    Close();
    return false;
  }
  const qint64 fileSize = info.st_size;
  try {
    buffer_.resize(BlockSize);
  } catch (const std::bad_alloc &) {
    Close();
    return false;
  }
  // A folder opens but cannot be read: that counts as not opened.
  if (!Fill()) {
    Close();
    return false;
  }
  // Estimate the line count from the first block; exported lines differ in
  // length by a few characters at most, hence the small margin.
  qint64 lines = 0;
  for (std::size_t i = 0; i < end_; ++i) lines += buffer_[i] == '\n';
  if (atEnd_ || static_cast<qint64>(end_) >= fileSize) {  // the whole file is in
    sizeHint_ = lines + (end_ > 0 && buffer_[end_ - 1] != '\n' ? 1 : 0);
  } else {
    const double perByte = static_cast<double>(lines) / static_cast<double>(end_);
    sizeHint_ = static_cast<qint64>(perByte * static_cast<double>(fileSize) * 1.05) + 16;
  }
  return true;
}

bool TProfileTextReader::Fill() {
  if (begin_ > 0) {
    std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(begin_),
              buffer_.begin() + static_cast<std::ptrdiff_t>(end_), buffer_.begin());
    end_ -= begin_;
    begin_ = 0;
  }
  if (end_ == buffer_.size()) {  // a line longer than the buffer: lines have no limit
    // ... but one that already holds a character no profile line can hold
    // (the zero bytes of a sparse file's holes, binary data) is refused
    // before it is grown toward the size of the file.
    if (!CanBeInProfileLine(std::string_view(buffer_.data(), end_))) {
      failed_ = true;
      return false;
    }
    try {
      buffer_.resize(buffer_.size() * 2);
    } catch (const std::bad_alloc &) {
      failed_ = true;
      return false;
    }
  }
  for (;;) {
    const ssize_t n = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failed_ = true;
      return false;
    }
    if (n == 0) atEnd_ = true;
    end_ += static_cast<std::size_t>(n);
    return true;
  }
}

bool TProfileTextReader::Next(TProfileData &sample) {
  if (fd_ < 0 || failed_) return false;
  for (;;) {
    const std::string_view text(buffer_.data() + begin_, end_ - begin_);
    std::size_t pos = 0;
    std::string_view line;
    if (NextProfileLine(text, pos, atEnd_, line)) {
      begin_ += pos;
      if (line.empty()) continue;
      if (!ParseProfileLine(line, sample)) {
        failed_ = true;
        return false;
      }
      return true;
    }
    if (atEnd_ || !Fill()) return false;
  }
}

void TProfileTextReader::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  std::vector<char>().swap(buffer_);
  begin_ = end_ = 0;
  atEnd_ = false;
  sizeHint_ = 0;
}

}  // namespace torvex
