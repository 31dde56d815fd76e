/*
 * Write appends to one buffer, which WriteNow drains until the descriptor takes no more; Flush
 * repeats that from the event loop until the buffer is empty. The first failed write sets error_,
 * after which Write and Flush return false at once. The destructor drops unsent bytes, so Flush
 * must come first.
 */
#include "cli/StandardOutput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <system_error>

#include "link/EventWait.h"

namespace torvex::cli {

namespace {
constexpr int Out = STDOUT_FILENO;
}  // namespace

TStandardOutput::TStandardOutput() {
  // Only a pipe or a socket: its open file is shared with no terminal, whose
  // other users (the shell) would see the changed mode too.
  struct stat info {};
  if (::fstat(Out, &info) != 0 || !(S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode))) return;
  const int flags = ::fcntl(Out, F_GETFL);
  // When the mode is already non-blocking, oldFlags_ stays -1 and the destructor leaves it alone.
  if (flags < 0 || (flags & O_NONBLOCK) != 0) return;
  if (::fcntl(Out, F_SETFL, flags | O_NONBLOCK) == 0) oldFlags_ = flags;
}

TStandardOutput::~TStandardOutput() {
  if (oldFlags_ >= 0) ::fcntl(Out, F_SETFL, oldFlags_);
}

bool TStandardOutput::WriteNow() {
  while (written_ < pending_.size()) {
    const ssize_t n = ::write(Out, pending_.data() + written_, pending_.size() - written_);
    if (n < 0 && errno == EINTR) continue;
    // A full pipe is no failure: if it took 4096 of 10000 bytes, written_ stays 4096 and the next
    // call resumes there.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n < 0) {
      error_ = errno;
      return false;
    }
    written_ += size_t(n);
  }
  pending_.clear();
  written_ = 0;
  return true;
}

bool TStandardOutput::Write(std::string_view data) {
  if (error_ != 0) return false;
  pending_.append(data);
  return WriteNow();
}

bool TStandardOutput::Flush(const std::function<bool()> &giveUp) {
  if (error_ != 0) return false;
  if (!WriteNow()) return false;
  // Blocking output ends here, as its write waits instead of failing with EAGAIN.
  if (pending_.empty()) return true;
  bool writable = false;
  QSocketNotifier ready(Out, QSocketNotifier::Write);
  QObject::connect(&ready, &QSocketNotifier::activated, [&] { writable = true; });
  while (!pending_.empty()) {
    writable = false;
    PumpUntil(1000, [&] { return writable || giveUp(); });
    if (giveUp()) return false;
    if (!WriteNow()) return false;
  }
  return true;
}

QString TStandardOutput::ErrorString() const {
  return QString::fromStdString(std::generic_category().message(error_));
}

}  // namespace torvex::cli
