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

namespace torvex::boardsim {

namespace {

using TClock = std::chrono::steady_clock;

// One byte of 8N1 at 19200 baud: ten bit times.
constexpr std::chrono::nanoseconds ByteTime{1'000'000'000 / 1920};
// How long a reply may wait for room in a full pseudo-terminal buffer (the
// tool not reading) before the rest is dropped, as on a line nobody listens to.
constexpr std::chrono::milliseconds StalledOutputLimit{100};
constexpr int IdlePollMs = 250;
constexpr uint8_t SurplusByte = 0xA5;

const char IdentificationText[] = "DI910 V3.1";
const char IdentificationTextV30[] = "DI910 V3.0";
const char IdentificationTextV37[] = "DI910 V3.7";

struct TFaults {
  bool Silent = false;
  int SilentAfter = -1;
  TIdentification Identification = TIdentification::Correct;
  // Another board's identification in place of the QM910's; empty: none.
  std::string IdentificationText;
  int ChunkBytes = 0;
  int ChunkDelayMs = 0;
  int SurplusBytes = 0;
  int ReplyDelayMs = 0;
  bool LoadQueriesSilent = false;
  bool Pacing = false;
  int LatencyTimerMs = 0;
  int HangUpAfter = -1;
};

std::vector<uint8_t> IdentificationReply(TIdentification id, const std::string &other) {
  const char *text = id == TIdentification::VersionZero ? IdentificationTextV30
                     : id == TIdentification::Later     ? IdentificationTextV37
                                                        : IdentificationText;
  std::vector<uint8_t> reply(text, text + 10);
  if (!other.empty()) reply.assign(other.begin(), other.end());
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
  return motor >= 0 && motor < MotorCount && index >= 0 && index < RegisterCount;
}

timespec ToTimespec(TClock::duration d) {
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::max(d, TClock::duration::zero()));
  return {static_cast<time_t>(ns.count() / 1'000'000'000),
          static_cast<long>(ns.count() % 1'000'000'000)};
}

}  // namespace

struct TBoardSim::TImpl {
  // Shared with the API, under `Mutex`.
  mutable std::mutex Mutex;
  mutable std::condition_variable Changed;
  TBoardModel Model;
  TFaults Faults;
  std::vector<TRequest> Log;
  bool Tracing = false;
  bool Started = false;
  bool Running = false;
  bool HungUp = false;
  std::string DevicePath;
  TClock::time_point StartedAt;

  // Stop and hang-up interrupt any wait of the board thread through `WakePipe`.
  std::atomic<bool> StopRequested{false};
  std::atomic<bool> HangUpRequested{false};
  int WakePipe[2] = {-1, -1};

  // The board thread's own.
  std::thread Thread;
  TPseudoTerminal Pty;
  TClientWatch Watch;
  TRequestParser Parser;
  TClock::time_point InputLineFree{};
  TClock::time_point OutputLineFree{};

  ~TImpl() {
    for (int fd : WakePipe)
      if (fd >= 0) close(fd);
  }

  bool Interrupted() const { return StopRequested || HangUpRequested; }

  void Wake() {
    const char byte = 0;
    [[maybe_unused]] ssize_t n = write(WakePipe[1], &byte, 1);  // a full pipe already wakes
  }

  void DrainWake() {
    char buffer[64];
    while (read(WakePipe[0], buffer, sizeof buffer) > 0) {
    }
  }

  // Sleeps until `deadline` without spinning; false when stop or hang-up
  // cut it short.
  bool WaitUntil(TClock::time_point deadline) {
    while (!Interrupted()) {
      const auto now = TClock::now();
      if (now >= deadline) return true;
      const timespec left = ToTimespec(deadline - now);
      pollfd p{WakePipe[0], POLLIN, 0};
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
    if (Watch.Process()) Pty.DiscardUnread();
    return Watch.ClientConnected();
  }

  // False when the line is gone or the board is being stopped.
  bool WriteAll(const uint8_t *data, size_t size) {
    if (!Listening()) return true;
    while (size > 0) {
      const ssize_t n = write(Pty.Master(), data, size);
      if (n > 0) {
        data += n;
        size -= static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN) return false;
      pollfd fds[2] = {{Pty.Master(), POLLOUT, 0}, {WakePipe[0], POLLIN, 0}};
      const timespec limit = ToTimespec(StalledOutputLimit);
      if (ppoll(fds, 2, &limit, nullptr) <= 0) return true;  // nobody reads: the rest is lost
      if (fds[1].revents) DrainWake();
      if (Interrupted()) return false;
    }
    return true;
  }

  // The adapter's first tick after `complete`.
  TClock::time_point NextLatencyTick(TClock::time_point complete, int periodMs) const {
    const auto period = std::chrono::milliseconds(periodMs);
    return StartedAt + ((complete - StartedAt) / period + 1) * period;
  }

  // `requested`: when the request was complete, which is when the board
  // starts to answer, however late this thread woke up to it.
  void Send(const std::vector<uint8_t> &reply, const TFaults &timing,
            TClock::time_point requested) {
    TClock::time_point ready = requested;
    if (timing.ReplyDelayMs > 0) {
      ready += std::chrono::milliseconds(timing.ReplyDelayMs);
      if (!WaitUntil(ready)) return;
    }
    const size_t chunk =
        timing.ChunkBytes > 0 ? static_cast<size_t>(timing.ChunkBytes) : reply.size();
    for (size_t pos = 0; pos < reply.size(); pos += chunk) {
      if (pos > 0 && timing.ChunkDelayMs > 0) {
        ready = TClock::now() + std::chrono::milliseconds(timing.ChunkDelayMs);
        if (!WaitUntil(ready)) return;
      }
      const size_t count = std::min(chunk, reply.size() - pos);
      if (!timing.Pacing && timing.LatencyTimerMs <= 0) {
        if (!WriteAll(reply.data() + pos, count)) return;
        continue;
      }
      // Paced, the bytes follow each other on the wire from the moment the
      // line is free, each at a time fixed in advance: a late wake-up delays
      // the write of one byte, never the bytes after it.
      TClock::time_point onWire = timing.Pacing ? std::max(ready, OutputLineFree) : ready;
      if (timing.LatencyTimerMs > 0) {
        // The adapter collects the bytes as they come off the wire and
        // passes them on together at its next tick.
        if (timing.Pacing) OutputLineFree = onWire += static_cast<int>(count) * ByteTime;
        if (!WaitUntil(NextLatencyTick(onWire, timing.LatencyTimerMs)) ||
            !WriteAll(reply.data() + pos, count))
          return;
        continue;
      }
      // A byte is delivered once its last bit is on the wire.
      for (size_t i = pos; i < pos + count; ++i) {
        OutputLineFree = onWire += ByteTime;
        if (!WaitUntil(onWire) || !WriteAll(&reply[i], 1)) return;
      }
    }
  }

  void Trace(const TRequest &request) const {
    const double seconds = std::chrono::duration<double>(request.At - StartedAt).count();
    std::fprintf(stderr, "[%11.6f] %-8s", seconds, KindName(RequestKindOf(request.Bytes.front())));
    for (uint8_t b : request.Bytes) std::fprintf(stderr, " %02x", b);
    std::fprintf(stderr, "\n");
  }

  // Logs the request and works out the board's answer under the lock; the
  // reply itself, with its delays, goes out after the lock is released.
  void Handle(std::vector<uint8_t> bytes, TClock::time_point requested) {
    std::vector<uint8_t> reply;
    TFaults timing;
    bool hangUp = false;
    {
      std::lock_guard lock(Mutex);
      Log.push_back({TClock::now(), bytes});
      if (Tracing) Trace(Log.back());
      Changed.notify_all();
      const TRequestKind kind = RequestKindOf(bytes.front());
      if (kind == TRequestKind::Unknown) return;

      hangUp = Faults.HangUpAfter == 0;
      if (Faults.HangUpAfter > 0) --Faults.HangUpAfter;
      const bool silent = Faults.Silent || Faults.SilentAfter == 0;
      if (Faults.SilentAfter > 0) --Faults.SilentAfter;
      if (hangUp || silent) {
        // The request never reached the board: its state stays as it was.
      } else if (kind == TRequestKind::Probe) {
        reply = IdentificationReply(Faults.Identification, Faults.IdentificationText);
      } else if (kind == TRequestKind::Datagram) {
        const auto r = Model.Datagram(bytes[1], bytes[2], bytes[3], bytes[4]);
        reply.assign(r.begin(), r.end());
      } else if (kind == TRequestKind::LoadQuery && !Faults.LoadQueriesSilent) {
        const auto r = Model.LoadQuery();
        reply.assign(r.begin(), r.end());
      }
      if (!reply.empty())
        reply.insert(reply.end(), static_cast<size_t>(Faults.SurplusBytes), SurplusByte);
      timing = Faults;
    }
    if (hangUp) {
      DoHangUp();
      return;
    }
    if (!reply.empty()) Send(reply, timing, requested);
  }

  void ReadInput() {
    uint8_t buffer[256];
    const ssize_t n = read(Pty.Master(), buffer, sizeof buffer);
    if (n <= 0) return;
    const auto now = TClock::now();
    bool pacing;
    {
      std::lock_guard lock(Mutex);
      pacing = Faults.Pacing;
    }
    for (ssize_t i = 0; i < n; ++i) {
      // Paced, the bytes the tool wrote at once still arrive one after the
      // other; the request is complete when its last byte has.
      if (pacing) InputLineFree = std::max(now, InputLineFree) + ByteTime;
      if (!Parser.Feed(buffer[i])) continue;
      if (pacing && !WaitUntil(InputLineFree)) return;
      Handle(Parser.Take(), pacing ? InputLineFree : now);
      if (Interrupted()) return;
    }
  }

  // Closed under the lock, so whoever sees the line drop also sees IsHungUp().
  void DoHangUp() {
    std::lock_guard lock(Mutex);
    Watch.Close();
    Pty.Close();
    Parser.Reset();
    HungUp = true;
    HangUpRequested = false;
    Changed.notify_all();
  }

  void Run() {
    while (!StopRequested) {
      if (HangUpRequested) DoHangUp();
      pollfd fds[3] = {
          {WakePipe[0], POLLIN, 0}, {Watch.Fd(), POLLIN, 0}, {Pty.Master(), POLLIN, 0}};
      const nfds_t count = Pty.IsOpen() ? 3 : 2;
      if (poll(fds, count, IdlePollMs) < 0) {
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
    std::lock_guard lock(Mutex);
    Running = false;
    Changed.notify_all();
  }
};

TBoardSim::TBoardSim() : impl_(std::make_unique<TImpl>()) {}

TBoardSim::~TBoardSim() { Stop(); }

bool TBoardSim::Start(std::string *error) {
  TImpl &d = *impl_;
  {
    std::lock_guard lock(d.Mutex);
    if (d.Started) {
      if (error) *error = "the board emulator has already been Started";
      return false;
    }
    d.Started = true;
  }
  if (pipe2(d.WakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    if (error) *error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  if (!d.Pty.Open(error)) return false;
  d.Watch.Open(d.Pty.SlavePath());
  {
    std::lock_guard lock(d.Mutex);
    d.DevicePath = d.Pty.SlavePath();
    d.StartedAt = TClock::now();
    d.Running = true;
  }
  d.Thread = std::thread([&d] { d.Run(); });
  return true;
}

void TBoardSim::Stop() {
  TImpl &d = *impl_;
  if (!d.Thread.joinable()) return;
  d.StopRequested = true;
  d.Wake();
  d.Thread.join();
  d.Watch.Close();
  d.Pty.Close();
}

std::string TBoardSim::DevicePath() const {
  std::lock_guard lock(impl_->Mutex);
  return impl_->DevicePath;
}

std::chrono::steady_clock::time_point TBoardSim::StartTime() const {
  std::lock_guard lock(impl_->Mutex);
  return impl_->StartedAt;
}

void TBoardSim::SetSilent(bool on) {
  std::lock_guard lock(impl_->Mutex);
  impl_->Faults.Silent = on;
}

void TBoardSim::SetSilentAfter(int requests) {
  std::lock_guard lock(impl_->Mutex);
  impl_->Faults.SilentAfter = std::max(requests, -1);
}

void TBoardSim::SetIdentification(TIdentification id) {
  std::lock_guard lock(impl_->Mutex);
  impl_->Faults.Identification = id;
}

void TBoardSim::SetIdentificationText(const std::string &text) {
  std::lock_guard lock(impl_->Mutex);
  impl_->Faults.IdentificationText = text;
}

void TBoardSim::SetVelocityBits(int bits) {
  std::lock_guard lock(impl_->Mutex);
  impl_->Model.SetVelocityBits(bits);
}

void TBoardSim::SetWrongIdentification(bool on) {
  SetIdentification(on ? TIdentification::VersionZero : TIdentification::Correct);
}

void TBoardSim::SetChunking(int bytes, int delayMs) {
  std::lock_guard lock(impl_->Mutex);
  impl_->Faults.ChunkBytes = std::max(bytes, 0);
  impl_->Faults.ChunkDelayMs = std::max(delayMs, 0);
}

void TBoardSim::SetSurplusBytes(int count) {
  std::lock_guard lock(impl_->Mutex);
  impl_->Faults.SurplusBytes = std::max(count, 0);
}

void TBoardSim::SetReplyDelayMs(int ms) {
  std::lock_guard lock(impl_->Mutex);
  impl_->Faults.ReplyDelayMs = std::max(ms, 0);
}

void TBoardSim::SetLoadQueriesSilent(bool on) {
  std::lock_guard lock(impl_->Mutex);
  impl_->Faults.LoadQueriesSilent = on;
}

void TBoardSim::SetNeverSettle(bool on) {
  std::lock_guard lock(impl_->Mutex);
  impl_->Model.SetNeverSettle(on);
}

void TBoardSim::SetPacing(bool on) {
  std::lock_guard lock(impl_->Mutex);
  impl_->Faults.Pacing = on;
}

void TBoardSim::SetLatencyTimer(int ms) {
  std::lock_guard lock(impl_->Mutex);
  impl_->Faults.LatencyTimerMs = std::max(ms, 0);
}

void TBoardSim::HangUp() {
  TImpl &d = *impl_;
  std::unique_lock lock(d.Mutex);
  if (!d.Running) {
    d.HungUp = d.HungUp || d.Started;
    return;
  }
  d.HangUpRequested = true;
  d.Wake();
  d.Changed.wait(lock, [&d] { return d.HungUp || !d.Running; });
}

void TBoardSim::SetHangUpAfter(int requests) {
  std::lock_guard lock(impl_->Mutex);
  impl_->Faults.HangUpAfter = std::max(requests, -1);
}

bool TBoardSim::IsHungUp() const {
  std::lock_guard lock(impl_->Mutex);
  return impl_->HungUp;
}

uint32_t TBoardSim::Register(int motor, int index) const {
  std::lock_guard lock(impl_->Mutex);
  return ValidRegister(motor, index) ? impl_->Model.Register(motor, index) : 0;
}

void TBoardSim::SetRegister(int motor, int index, uint32_t value) {
  std::lock_guard lock(impl_->Mutex);
  if (ValidRegister(motor, index)) impl_->Model.SetRegister(motor, index, value);
}

int TBoardSim::ActualVelocity(int motor) const {
  std::lock_guard lock(impl_->Mutex);
  return motor >= 0 && motor < MotorCount ? impl_->Model.ActualVelocity(motor) : 0;
}

void TBoardSim::SetRampStep(int unitsPerPoll) {
  std::lock_guard lock(impl_->Mutex);
  impl_->Model.SetRampStep(unitsPerPoll);
}

void TBoardSim::SetFixedLoad(int motor, int reading) {
  std::lock_guard lock(impl_->Mutex);
  if (motor >= 0 && motor < LoadMotorCount)
    impl_->Model.SetFixedLoad(motor, std::clamp(reading, -1, 255));
}

void TBoardSim::SetLoadSeed(uint32_t seed) {
  std::lock_guard lock(impl_->Mutex);
  impl_->Model.SetLoadSeed(seed);
}

std::vector<TRequest> TBoardSim::Requests() const {
  std::lock_guard lock(impl_->Mutex);
  return impl_->Log;
}

void TBoardSim::ClearRequests() {
  std::lock_guard lock(impl_->Mutex);
  impl_->Log.clear();
}

bool TBoardSim::WaitForRequests(size_t count, int timeoutMs) const {
  std::unique_lock lock(impl_->Mutex);
  return impl_->Changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [this, count] { return impl_->Log.size() >= count; });
}

void TBoardSim::SetTrace(bool on) {
  std::lock_guard lock(impl_->Mutex);
  impl_->Tracing = on;
}

}  // namespace torvex::boardsim
