#include "link/EventWait.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <climits>
#include <memory>
#include <vector>

#include "link/TickCount.h"

namespace torvex {

namespace {

// Wakes the event loop at the deadline of the innermost wait of its thread.
// One timer is made once and re-armed for each wait: a timer and a notifier
// made and dropped per wait cost a handful of system calls and wake-ups of
// their own at every exchange. Waits nest (a message box or a paint inside a
// run's wait may wait too); when an inner wait ends, the timer goes back to
// the deadline of the wait around it, so that one still wakes up in time.
// Without a timer file descriptor (none left, or a kernel without them) a
// precise Qt timer does the same, a little less exactly: without any waker a
// wait would last until some unrelated event arrived.
class TDeadlineWaker : public QObject {
 public:
  TDeadlineWaker() : fd_(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)) {
    if (fd_ >= 0) {
      // Enabled for good: switching a notifier on and off makes the event
      // loop rebuild what it polls, and wake up for it.
      notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
      connect(notifier_, &QSocketNotifier::activated, this, [this] { Drain(); });
    }
    fallback_.setTimerType(Qt::PreciseTimer);
    fallback_.setSingleShot(true);
  }
  ~TDeadlineWaker() override {
    delete notifier_;
    if (fd_ >= 0) close(fd_);
  }
  TDeadlineWaker(const TDeadlineWaker &) = delete;
  TDeadlineWaker &operator=(const TDeadlineWaker &) = delete;

  // The wait that begins now ends at this monotonic nanosecond.
  void Enter(uint64_t deadlineNs) {
    deadlines_.push_back(deadlineNs);
    Arm(deadlineNs);
  }

  // The innermost wait has ended: the one around it, if any, gets its
  // deadline back (one already past wakes the loop at once). With no wait
  // left the timer is left as it is; an expiry nobody waits for only wakes
  // the loop once.
  void Leave() {
    deadlines_.pop_back();
    if (!deadlines_.empty()) Arm(deadlines_.back());
  }

 private:
  void Arm(uint64_t deadlineNs) {
    if (fd_ >= 0) {
      itimerspec expiry{};
      expiry.it_value.tv_sec = time_t(deadlineNs / 1000000000u);
      expiry.it_value.tv_nsec = long(deadlineNs % 1000000000u);
      if (timerfd_settime(fd_, TFD_TIMER_ABSTIME, &expiry, nullptr) == 0) {
        notifier_->setEnabled(true);  // after a failed read (below)
        return;
      }
    }
    // A Qt timer has whole milliseconds: rounded up, so it never wakes early.
    const uint64_t now = tickcount::MonotonicNs();
    const uint64_t leftMs = deadlineNs > now ? (deadlineNs - now + 999999u) / 1000000u : 0;
    fallback_.start(int(qMin<uint64_t>(leftMs, INT_MAX)));
  }

  void Drain() {
    uint64_t expirations;
    if (read(fd_, &expirations, sizeof expirations) >= 0 || errno == EAGAIN || errno == EINTR)
      return;
    // The descriptor would stay readable and the loop spin on it; the next
    // wait arms it again.
    notifier_->setEnabled(false);
  }

  int fd_;
  QSocketNotifier *notifier_ = nullptr;
  QTimer fallback_;
  std::vector<uint64_t> deadlines_;  // ns, of the waits in progress, innermost last
};

// The waker of this thread. On the application's thread it belongs to the
// application and goes with its event loop; a later application gets a new
// one. Another thread keeps its own for its lifetime.
TDeadlineWaker &ThreadWaker() {
  thread_local QPointer<TDeadlineWaker> waker;
  thread_local std::unique_ptr<TDeadlineWaker> owned;
  if (!waker) {
    QCoreApplication *app = QCoreApplication::instance();
    if (app && app->thread() == QThread::currentThread()) {
      waker = new TDeadlineWaker;
      waker->setParent(app);
    } else {
      owned = std::make_unique<TDeadlineWaker>();
      waker = owned.get();
    }
  }
  return *waker;
}

// Enters a wait and leaves it however the wait ends.
class TWaitScope {
 public:
  TWaitScope(TDeadlineWaker &waker, uint64_t deadlineNs) : waker_(&waker) {
    waker.Enter(deadlineNs);
  }
  ~TWaitScope() {
    if (waker_) waker_->Leave();
  }
  TWaitScope(const TWaitScope &) = delete;
  TWaitScope &operator=(const TWaitScope &) = delete;

 private:
  QPointer<TDeadlineWaker> waker_;
};

}  // namespace

bool PumpUntil(uint32_t limitMs, const std::function<bool()> &done) {
  const uint64_t startNs = tickcount::MonotonicNs();
  const uint64_t limitNs = uint64_t(limitMs) * 1000000u;
  // The first moment more than the limit has passed.
  const TWaitScope scope(ThreadWaker(), startNs + limitNs + 1u);
  QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents;
  for (;;) {
    QCoreApplication::processEvents(flags);
    flags |= QEventLoop::WaitForMoreEvents;
    const uint64_t now = tickcount::MonotonicNs();
    const bool finished = done();
    if (finished || now - startNs > limitNs) return finished;
  }
}

}  // namespace torvex
