/*
 * Counts opens and closes of a device node through inotify to tell when its last client leaves:
 * Open() starts from zero, Process() updates the count, Close() drops both watch and count.
 */
#include "ClientWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>

namespace torvex::boardsim {

void TClientWatch::Open(const std::string &device) {
  Close();
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ >= 0 && inotify_add_watch(fd_, device.c_str(), IN_OPEN | IN_CLOSE) < 0) Close();
}

void TClientWatch::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  opens_ = 0;
  lost_ = false;
}

bool TClientWatch::Process() {
  if (fd_ < 0) return false;
  const bool hadClient = opens_ > 0;
  alignas(inotify_event) char buffer[4096];
  ssize_t n;
  while ((n = read(fd_, buffer, sizeof buffer)) > 0) {
    for (ssize_t pos = 0; pos < n;) {
      inotify_event event;
      std::memcpy(&event, buffer + pos, sizeof event);
      if (event.mask & IN_Q_OVERFLOW) lost_ = true;  // count unknown from now on
      if (event.mask & IN_OPEN) ++opens_;
      // A client that was there before the watch began closes without a counted open; stopping at
      // zero keeps later counts right.
      if ((event.mask & IN_CLOSE) && opens_ > 0) --opens_;
      pos += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
    }
  }
  return hadClient && opens_ == 0;
}

}  // namespace torvex::boardsim
