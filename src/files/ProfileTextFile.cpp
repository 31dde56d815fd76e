#include "files/ProfileTextFile.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <system_error>

#include "files/ProfileFormats.h"
#include "files/ProfileTextFormat.h"

namespace torvex {

bool ExportProfileText(const QString &path, const TProfile &profile,
                       const std::function<void()> &afterLastLine, TFailure *failure) {
  return ExportProfileFile(path, profile, ProfileFormatOf(TProfileFileFormat::Text), {}, {},
                           afterLastLine, failure);
}

TProfileTextReader::~TProfileTextReader() { Close(); }

bool TProfileTextReader::Open(const QString &path) {
  Close();
  failure_ = {};
  line_ = 0;
  // Only regular files: a named pipe would wait for a writer and a device
  // such as /dev/zero never ends.
  qint64 fileSize = 0;
  fd_ = OpenRegularFile(path, &fileSize, &failure_);
  if (fd_ < 0) return false;
  try {
    buffer_.resize(BlockBytes);
  } catch (const std::bad_alloc &) {
    Close();
    return Fail(SystemFailure(TFailureStep::Read, ENOMEM));
  }
  // A first block that cannot be read: not opened.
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
  // Only the start of a line is moved, never more than a line the reader
  // keeps whole: longer lines are compacted as they are read.
  if (begin_ > 0) {
    std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(begin_),
              buffer_.begin() + static_cast<std::ptrdiff_t>(end_), buffer_.begin());
    end_ -= begin_;
    begin_ = 0;
  }
  const ssize_t n = ReadSome(fd_, buffer_.data() + end_, buffer_.size() - end_);
  if (n < 0) return Fail(SystemFailure(TFailureStep::Read, errno));
  if (n == 0) atEnd_ = true;
  end_ += static_cast<std::size_t>(n);
  return true;
}

bool TProfileTextReader::Fail(TFailure failure) {
  // The first failure is the one that ended the reading.
  if (!failure_.Failed()) failure_ = std::move(failure);
  return false;
}

bool TProfileTextReader::Refuse() { return Fail(BadContentFailure(TFailureStep::Read, line_)); }

bool TProfileTextReader::Next(TProfileData &sample) {
  if (fd_ < 0 || failure_.Failed()) return false;
  for (;;) {
    const char *const begin = buffer_.data() + begin_;
    const std::size_t available = end_ - begin_;
    // A line end is looked for only as far as a line kept whole may reach,
    // its CR LF included.
    constexpr std::size_t Reach = MaxProfileLineLength + 2;
    const auto *lf =
        static_cast<const char *>(std::memchr(begin, '\n', std::min(available, Reach)));
    std::size_t length = 0;
    if (lf != nullptr) {
      ++line_;
      length = static_cast<std::size_t>(lf - begin);
      begin_ += length + 1;
      if (length > 0 && begin[length - 1] == '\r') --length;
    } else if (available >= Reach) {
      ++line_;
      if (!ReadLongLine() || !ParseProfileLine(compactor_.Line(), sample)) return Refuse();
      return true;
    } else if (!atEnd_) {
      if (!Fill()) return false;
      continue;
    } else if (available == 0) {
      return false;
    } else {
      ++line_;
      length = available;  // the last line needs no line end
      begin_ = end_;
    }
    if (length == 0) continue;
    const std::string_view line(begin, length);
    if (length <= MaxProfileLineLength) {
      if (!ParseProfileLine(line, sample)) return Refuse();
      return true;
    }
    compactor_.Reset();
    if (!compactor_.Feed(line) || !ParseProfileLine(compactor_.Line(), sample)) return Refuse();
    return true;
  }
}

bool TProfileTextReader::ReadLongLine() {
  compactor_.Reset();
  for (;;) {
    const char *const begin = buffer_.data() + begin_;
    const std::size_t available = end_ - begin_;
    const auto *lf = static_cast<const char *>(std::memchr(begin, '\n', available));
    if (lf != nullptr) {
      std::size_t length = static_cast<std::size_t>(lf - begin);
      begin_ += length + 1;
      if (length > 0 && begin[length - 1] == '\r') --length;
      return compactor_.Feed(std::string_view(begin, length));
    }
    if (atEnd_) {
      begin_ = end_;
      return compactor_.Feed(std::string_view(begin, available));
    }
    // A CR at the end of what has been read belongs to the line end if an
    // LF follows it.
    const std::size_t take = available - (available > 0 && begin[available - 1] == '\r' ? 1 : 0);
    begin_ += take;
    if (!compactor_.Feed(std::string_view(begin, take)) || !Fill()) return false;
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
