#include "BoardSim.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "ClientWatch.h"
#include "PseudoTerminal.h"
#include "RequestParser.h"

namespace boardsim {

namespace {

using TClock = std::chrono::steady_clock;

// One byte of 8N1 at 19200 baud: ten bit times.
constexpr std::chrono::nanoseconds kByteTime{1'000'000'000 / 1920};
// How long a reply may wait for room in a full pseudo-terminal buffer (the
// tool not reading) before the rest is dropped, as on a line nobody listens to.
constexpr std::chrono::milliseconds kStalledOutputLimit{100};
constexpr int kIdlePollMs = 250;
constexpr uint8_t kSurplusByte = 0xA5;

const char kIdentification[] = "DI910 V3.1";
const char kIdentificationV30[] = "DI910 V3.0";

struct TFaults {
  bool silent = false;
  int silentAfter = -1;
  TIdentification identification = TIdentification::Correct;
  int chunkBytes = 0;
  int chunkDelayMs = 0;
  int surplusBytes = 0;
  int replyDelayMs = 0;
  bool loadQueriesSilent = false;
  bool pacing = false;
  int latencyTimerMs = 0;
  int hangUpAfter = -1;
};

std::vector<uint8_t> IdentificationReply(TIdentification id) {
  const char *text = id == TIdentification::VersionZero ? kIdentificationV30 : kIdentification;
  std::vector<uint8_t> reply(text, text + 10);
  if (id == TIdentification::Prefixed) reply.insert(reply.begin(), 0x00);
  return reply;
}

const char *KindName(TRequestKind kind) {
  switch (kind) {
    case TRequestKind::Probe: return "probe";
    case TRequestKind::Datagram: return "datagram";
    case TRequestKind::LoadQuery: return "load";
    case TRequestKind::LoadSetup: return "setup";
    default: return "ignored";
  }
}

bool ValidRegister(int motor, int index) {
  return motor >= 0 && motor < kMotorCount && index >= 0 && index < kRegisterCount;
}

timespec ToTimespec(TClock::duration d) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::max(d, TClock::duration::zero()));
  return {static_cast<time_t>(ns.count() / 1'000'000'000), static_cast<long>(ns.count() % 1'000'000'000)};
}

}  // namespace

struct TBoardSim::TImpl {
  // Shared with the API, under `mutex`.
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  TBoardModel model;
  TFaults faults;
  std::vector<TRequest> log;
  bool trace = false;
  bool started = false;
  bool running = false;
  bool hungUp = false;
  std::string devicePath;
  TClock::time_point startedAt;

  // Stop and hang-up interrupt any wait of the board thread through `wake`.
  std::atomic<bool> stopRequested{false};
  std::atomic<bool> hangUpRequested{false};
  int wake[2] = {-1, -1};

  // The board thread's own.
  std::thread thread;
  TPseudoTerminal pty;
  TClientWatch watch;
  TRequestParser parser;
  TClock::time_point inputLineFree{};
  TClock::time_point outputLineFree{};

  ~TImpl() {
    for (int fd : wake)
      if (fd >= 0) close(fd);
  }

  bool Interrupted() const { return stopRequested || hangUpRequested; }

  void Wake() {
    const char byte = 0;
    [[maybe_unused]] ssize_t n = write(wake[1], &byte, 1);  // a full pipe already wakes
  }

  void DrainWake() {
    char buffer[64];
    while (read(wake[0], buffer, sizeof buffer) > 0) {
    }
  }

  // Sleeps until `deadline` without spinning; false when stop or hang-up
  // cut it short.
  bool WaitUntil(TClock::time_point deadline) {
    while (!Interrupted()) {
      const auto now = TClock::now();
      if (now >= deadline) return true;
      const timespec left = ToTimespec(deadline - now);
      pollfd p{wake[0], POLLIN, 0};
      const int ready = ppoll(&p, 1, &left, nullptr);
      if (ready > 0) DrainWake();
      // Should the wake pipe fail, sleep instead of spinning on the error.
      if (ready < 0 && errno != EINTR) nanosleep(&left, nullptr);
    }
    return false;
  }

  // True while a client has the port open; what the board sends with the
  // port closed is lost, as on a real line.
  bool Listening() {
    if (watch.Process()) pty.DiscardUnread();
    return watch.ClientConnected();
  }

  // False when the line is gone or the board is being stopped.
  bool WriteAll(const uint8_t *data, size_t size) {
    if (!Listening()) return true;
    while (size > 0) {
      const ssize_t n = write(pty.Master(), data, size);
      if (n > 0) {
        data += n;
        size -= static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN) return false;
      pollfd fds[2] = {{pty.Master(), POLLOUT, 0}, {wake[0], POLLIN, 0}};
      const timespec limit = ToTimespec(kStalledOutputLimit);
      if (ppoll(fds, 2, &limit, nullptr) <= 0) return true;  // nobody reads: the rest is lost
      if (fds[1].revents) DrainWake();
      if (Interrupted()) return false;
    }
    return true;
  }

  // The adapter's first tick after `complete`.
  TClock::time_point NextLatencyTick(TClock::time_point complete, int periodMs) const {
    const auto period = std::chrono::milliseconds(periodMs);
    return startedAt + ((complete - startedAt) / period + 1) * period;
  }

  void Send(const std::vector<uint8_t> &reply, const TFaults &timing) {
    if (timing.replyDelayMs > 0 && !WaitUntil(TClock::now() + std::chrono::milliseconds(timing.replyDelayMs)))
      return;
    const size_t chunk = timing.chunkBytes > 0 ? static_cast<size_t>(timing.chunkBytes) : reply.size();
    for (size_t pos = 0; pos < reply.size(); pos += chunk) {
      if (pos > 0 && timing.chunkDelayMs > 0 &&
          !WaitUntil(TClock::now() + std::chrono::milliseconds(timing.chunkDelayMs)))
        return;
      const size_t count = std::min(chunk, reply.size() - pos);
      if (timing.latencyTimerMs > 0) {
        // The adapter collects the bytes as they come off the wire and
        // passes them on together at its next tick.
        auto complete = TClock::now();
        if (timing.pacing) {
          outputLineFree = std::max(complete, outputLineFree) + static_cast<int>(count) * kByteTime;
          complete = outputLineFree;
        }
        if (!WaitUntil(NextLatencyTick(complete, timing.latencyTimerMs)) ||
            !WriteAll(reply.data() + pos, count))
          return;
        continue;
      }
      if (!timing.pacing) {
        if (!WriteAll(reply.data() + pos, count)) return;
        continue;
      }
      // A byte is delivered once its last bit is on the wire.
      for (size_t i = pos; i < pos + count; ++i) {
        outputLineFree = std::max(TClock::now(), outputLineFree) + kByteTime;
        if (!WaitUntil(outputLineFree) || !WriteAll(&reply[i], 1)) return;
      }
    }
  }

  void Trace(const TRequest &request) const {
    const double seconds = std::chrono::duration<double>(request.at - startedAt).count();
    std::fprintf(stderr, "[%11.6f] %-8s", seconds, KindName(RequestKindOf(request.bytes.front())));
    for (uint8_t b : request.bytes) std::fprintf(stderr, " %02x", b);
    std::fprintf(stderr, "\n");
  }

  // Logs the request and works out the board's answer under the lock; the
  // reply itself, with its delays, goes out after the lock is released.
  void Handle(std::vector<uint8_t> bytes) {
    std::vector<uint8_t> reply;
    TFaults timing;
    bool hangUp = false;
    {
      std::lock_guard lock(mutex);
      log.push_back({TClock::now(), bytes});
      if (trace) Trace(log.back());
      changed.notify_all();
      const TRequestKind kind = RequestKindOf(bytes.front());
      if (kind == TRequestKind::Unknown) return;

      hangUp = faults.hangUpAfter == 0;
      if (faults.hangUpAfter > 0) --faults.hangUpAfter;
      const bool silent = faults.silent || faults.silentAfter == 0;
      if (faults.silentAfter > 0) --faults.silentAfter;
      if (hangUp || silent) {
        // The request never reached the board: its state stays as it was.
      } else if (kind == TRequestKind::Probe) {
        reply = IdentificationReply(faults.identification);
      } else if (kind == TRequestKind::Datagram) {
        const auto r = model.Datagram(bytes[1], bytes[2], bytes[3], bytes[4]);
        reply.assign(r.begin(), r.end());
      } else if (kind == TRequestKind::LoadQuery && !faults.loadQueriesSilent) {
        const auto r = model.LoadQuery();
        reply.assign(r.begin(), r.end());
      }
      if (!reply.empty()) reply.insert(reply.end(), static_cast<size_t>(faults.surplusBytes), kSurplusByte);
      timing = faults;
    }
    if (hangUp) {
      DoHangUp();
      return;
    }
    if (!reply.empty()) Send(reply, timing);
  }

  void ReadInput() {
    uint8_t buffer[256];
    const ssize_t n = read(pty.Master(), buffer, sizeof buffer);
    if (n <= 0) return;
    const auto now = TClock::now();
    bool pacing;
    {
      std::lock_guard lock(mutex);
      pacing = faults.pacing;
    }
    for (ssize_t i = 0; i < n; ++i) {
      // Paced, the bytes the tool wrote at once still arrive one after the
      // other; the request is complete when its last byte has.
      if (pacing) inputLineFree = std::max(now, inputLineFree) + kByteTime;
      if (!parser.Feed(buffer[i])) continue;
      if (pacing && !WaitUntil(inputLineFree)) return;
      Handle(parser.Take());
      if (Interrupted()) return;
    }
  }

  // Closed under the lock, so whoever sees the line drop also sees IsHungUp().
  void DoHangUp() {
    std::lock_guard lock(mutex);
    watch.Close();
    pty.Close();
    parser.Reset();
    hungUp = true;
    hangUpRequested = false;
    changed.notify_all();
  }

  void Run() {
    while (!stopRequested) {
      if (hangUpRequested) DoHangUp();
      pollfd fds[3] = {{wake[0], POLLIN, 0}, {watch.Fd(), POLLIN, 0}, {pty.Master(), POLLIN, 0}};
      const nfds_t count = pty.IsOpen() ? 3 : 2;
      if (poll(fds, count, kIdlePollMs) < 0) {
        if (errno == EINTR) continue;
        // Nothing can be waited for any more: end the board instead of
        // spinning a core on the error.
        std::fprintf(stderr, "board emulator: poll: %s\n", std::strerror(errno));
        break;
      }
      if (fds[0].revents) DrainWake();
      // A client that closed the port leaves nothing behind for the next.
      if (fds[1].revents) Listening();
      if (count < 3 || fds[2].revents == 0) continue;
      if (fds[2].revents & POLLIN) {
        ReadInput();
      } else {
        // A hang-up on the master cannot happen while our own slave
        // descriptor is open; should it anyway, do not spin on it.
        WaitUntil(TClock::now() + std::chrono::milliseconds(100));
      }
    }
    std::lock_guard lock(mutex);
    running = false;
    changed.notify_all();
  }
};

TBoardSim::TBoardSim() : impl_(std::make_unique<TImpl>()) {}

TBoardSim::~TBoardSim() { Stop(); }

bool TBoardSim::Start(std::string *error) {
  TImpl &d = *impl_;
  {
    std::lock_guard lock(d.mutex);
    if (d.started) {
      if (error) *error = "the board emulator has already been started";
      return false;
    }
    d.started = true;
  }
  if (pipe2(d.wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    if (error) *error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  if (!d.pty.Open(error)) return false;
  d.watch.Open(d.pty.SlavePath());
  {
    std::lock_guard lock(d.mutex);
    d.devicePath = d.pty.SlavePath();
    d.startedAt = TClock::now();
    d.running = true;
  }
  d.thread = std::thread([&d] { d.Run(); });
  return true;
}

void TBoardSim::Stop() {
  TImpl &d = *impl_;
  if (!d.thread.joinable()) return;
  d.stopRequested = true;
  d.Wake();
  d.thread.join();
  d.watch.Close();
  d.pty.Close();
}

std::string TBoardSim::DevicePath() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->devicePath;
}

std::chrono::steady_clock::time_point TBoardSim::StartTime() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->startedAt;
}

void TBoardSim::SetSilent(bool on) {
  std::lock_guard lock(impl_->mutex);
  impl_->faults.silent = on;
}

void TBoardSim::SetSilentAfter(int requests) {
  std::lock_guard lock(impl_->mutex);
  impl_->faults.silentAfter = std::max(requests, -1);
}

void TBoardSim::SetIdentification(TIdentification id) {
  std::lock_guard lock(impl_->mutex);
  impl_->faults.identification = id;
}

void TBoardSim::SetWrongIdentification(bool on) {
  SetIdentification(on ? TIdentification::VersionZero : TIdentification::Correct);
}

void TBoardSim::SetChunking(int bytes, int delayMs) {
  std::lock_guard lock(impl_->mutex);
  impl_->faults.chunkBytes = std::max(bytes, 0);
  impl_->faults.chunkDelayMs = std::max(delayMs, 0);
}

void TBoardSim::SetSurplusBytes(int count) {
  std::lock_guard lock(impl_->mutex);
  impl_->faults.surplusBytes = std::max(count, 0);
}

void TBoardSim::SetReplyDelayMs(int ms) {
  std::lock_guard lock(impl_->mutex);
  impl_->faults.replyDelayMs = std::max(ms, 0);
}

void TBoardSim::SetLoadQueriesSilent(bool on) {
  std::lock_guard lock(impl_->mutex);
  impl_->faults.loadQueriesSilent = on;
}

void TBoardSim::SetNeverSettle(bool on) {
  std::lock_guard lock(impl_->mutex);
  impl_->model.SetNeverSettle(on);
}

void TBoardSim::SetPacing(bool on) {
  std::lock_guard lock(impl_->mutex);
  impl_->faults.pacing = on;
}

void TBoardSim::SetLatencyTimer(int ms) {
  std::lock_guard lock(impl_->mutex);
  impl_->faults.latencyTimerMs = std::max(ms, 0);
}

void TBoardSim::HangUp() {
  TImpl &d = *impl_;
  std::unique_lock lock(d.mutex);
  if (!d.running) {
    d.hungUp = d.hungUp || d.started;
    return;
  }
  d.hangUpRequested = true;
  d.Wake();
  d.changed.wait(lock, [&d] { return d.hungUp || !d.running; });
}

void TBoardSim::SetHangUpAfter(int requests) {
  std::lock_guard lock(impl_->mutex);
  impl_->faults.hangUpAfter = std::max(requests, -1);
}

bool TBoardSim::IsHungUp() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->hungUp;
}

uint32_t TBoardSim::Register(int motor, int index) const {
  std::lock_guard lock(impl_->mutex);
  return ValidRegister(motor, index) ? impl_->model.Register(motor, index) : 0;
}

void TBoardSim::SetRegister(int motor, int index, uint32_t value) {
  std::lock_guard lock(impl_->mutex);
  if (ValidRegister(motor, index)) impl_->model.SetRegister(motor, index, value);
}

int TBoardSim::ActualVelocity(int motor) const {
  std::lock_guard lock(impl_->mutex);
  return motor >= 0 && motor < kMotorCount ? impl_->model.ActualVelocity(motor) : 0;
}

void TBoardSim::SetRampStep(int unitsPerPoll) {
  std::lock_guard lock(impl_->mutex);
  impl_->model.SetRampStep(unitsPerPoll);
}

void TBoardSim::SetFixedLoad(int motor, int reading) {
  std::lock_guard lock(impl_->mutex);
  if (motor >= 0 && motor < kLoadMotorCount) impl_->model.SetFixedLoad(motor, std::clamp(reading, -1, 255));
}

void TBoardSim::SetLoadSeed(uint32_t seed) {
  std::lock_guard lock(impl_->mutex);
  impl_->model.SetLoadSeed(seed);
}

std::vector<TRequest> TBoardSim::Requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->log;
}

void TBoardSim::ClearRequests() {
  std::lock_guard lock(impl_->mutex);
  impl_->log.clear();
}

bool TBoardSim::WaitForRequests(size_t count, int timeoutMs) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [this, count] { return impl_->log.size() >= count; });
}

void TBoardSim::SetTrace(bool on) {
  std::lock_guard lock(impl_->mutex);
  impl_->trace = on;
}

}  // namespace boardsim
