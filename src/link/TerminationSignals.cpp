/*
 * The handler notes the first signal in FirstSignal and writes a byte to SignalPipe, which wakes
 * the notifier to drain the pipe and emit Arrived. This state is file-wide because a signal
 * handler is given no object. The pipe is opened before the handlers go in and closed after the
 * old dispositions are back.
 */
#include "link/TerminationSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <iterator>

namespace torvex {

namespace {

constexpr int Caught[] = {SIGINT, SIGTERM, SIGHUP};

int SignalPipe[2] = {-1, -1};
std::atomic<int> FirstSignal{0};
struct sigaction Previous[std::size(Caught)];
bool Installed[std::size(Caught)] = {};

static_assert(std::atomic<int>::is_always_lock_free, "the handler needs a lock-free flag");

void OnSignal(int number) {
  // The write may change errno, which the interrupted code may be about to read.
  const int savedErrno = errno;
  int none = 0;
  // Replaces only 0: after SIGINT (2), a later SIGTERM leaves 2 in place.
  FirstSignal.compare_exchange_strong(none, number);
  // Non-blocking: when the pipe is full, the loop has been woken already.
  const unsigned char byte = static_cast<unsigned char>(number);
  [[maybe_unused]] const ssize_t n = ::write(SignalPipe[1], &byte, 1);
  errno = savedErrno;
}

}  // namespace

TTerminationSignals::TTerminationSignals(QObject *parent) : QObject(parent) {
  FirstSignal = 0;
  // Close-on-exec: an office started for the export must not hold the pipe.
  if (::pipe2(SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    SignalPipe[0] = SignalPipe[1] = -1;
    // Without a pipe no handler is installed, and the signals keep their present dispositions.
    return;
  }
  notifier_ = std::make_unique<QSocketNotifier>(SignalPipe[0], QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
    unsigned char bytes[64];
    while (::read(SignalPipe[0], bytes, sizeof bytes) > 0) {
    }
    if (arrived_ || Received() == 0) return;
    arrived_ = true;
    emit Arrived(Received());
  });

  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // Holds back the other caught signals while the handler runs.
  for (const int number : Caught) sigaddset(&action.sa_mask, number);
  action.sa_flags = SA_RESTART;
  for (size_t i = 0; i < std::size(Caught); ++i) {
    Installed[i] = false;
    if (::sigaction(Caught[i], nullptr, &Previous[i]) != 0) continue;
    if (Previous[i].sa_handler == SIG_IGN) continue;
    Installed[i] = ::sigaction(Caught[i], &action, nullptr) == 0;
  }
}

TTerminationSignals::~TTerminationSignals() {
  for (size_t i = 0; i < std::size(Caught); ++i)
    if (Installed[i]) ::sigaction(Caught[i], &Previous[i], nullptr);
  notifier_.reset();
  for (int &fd : SignalPipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

int TTerminationSignals::Received() const { return FirstSignal; }

}  // namespace torvex
