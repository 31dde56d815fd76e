#include "link/EventWait.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <climits>

#include "link/TickCount.h"

namespace torvex {

namespace {

// Wakes the event loop at an absolute monotonic time. Without a timer file
// descriptor (none left, or a kernel without them) a precise Qt timer does
// the same, a little less exactly: without any waker the wait would last
// until some unrelated event arrived.
class TDeadlineWaker {
 public:
  explicit TDeadlineWaker(uint64_t deadlineMonotonicMs)
      : fd_(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)) {
    if (fd_ >= 0) {
      itimerspec expiry{};
      expiry.it_value.tv_sec = time_t(deadlineMonotonicMs / 1000u);
      expiry.it_value.tv_nsec = long(deadlineMonotonicMs % 1000u) * 1000000L;
      if (timerfd_settime(fd_, TFD_TIMER_ABSTIME, &expiry, nullptr) == 0) {
        notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read);
        QObject::connect(notifier_, &QSocketNotifier::activated, [this] {
          uint64_t expirations;
          if (read(fd_, &expirations, sizeof expirations) < 0) {
            // Nothing to drain; the wake-up itself is what counts.
          }
          notifier_->setEnabled(false);
        });
        return;
      }
      close(fd_);
      fd_ = -1;
    }
    const uint64_t now = tickcount::MonotonicMs();
    fallback_.setTimerType(Qt::PreciseTimer);
    fallback_.setSingleShot(true);
    fallback_.start(
        int(deadlineMonotonicMs > now ? qMin<uint64_t>(deadlineMonotonicMs - now, INT_MAX) : 0));
  }
  ~TDeadlineWaker() {
    delete notifier_;
    if (fd_ >= 0) close(fd_);
  }
  TDeadlineWaker(const TDeadlineWaker &) = delete;
  TDeadlineWaker &operator=(const TDeadlineWaker &) = delete;

 private:
  int fd_;
  QSocketNotifier *notifier_ = nullptr;
  QTimer fallback_;
};

}  // namespace

bool PumpUntil(uint32_t limitMs, const std::function<bool()> &done) {
  const uint64_t startMs = tickcount::MonotonicMs();
  const uint32_t t0 = tickcount::TickAt(startMs);
  // The wait ends at the first tick with T - T0 > limit, which begins at
  // this monotonic millisecond.
  TDeadlineWaker waker(startMs + uint64_t(limitMs) + 1u);
  QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents;
  for (;;) {
    QCoreApplication::processEvents(flags);
    flags |= QEventLoop::WaitForMoreEvents;
    const uint32_t t = tickcount::GetTickCount();
    const bool finished = done();
    if (finished || uint32_t(t - t0) > limitMs) return finished;
  }
}

}  // namespace torvex
