// torvex-motor-guard: started by the tool when it opens the port; holds a
// duplicate of the port and one end of a socket whose other end only the tool
// holds. When the tool is gone in any way (killed, crashed, its display lost)
// the socket ends; if a motor may still be turning then, the guard writes the
// stop request it was given, waits until it has left the output queue and
// exits. It never reads the port and never writes anything else.

#include <fcntl.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "link/MotorGuardMessages.h"

namespace {

using namespace torvex;

struct TState {
  bool Armed = false;
  unsigned char Stop[guard::MaxStopRequest] = {};
  int StopSize = 0;
};

// Reads control messages until the socket ends; the state is what the last
// whole message said.
void Follow(TState &state) {
  // A message can arrive in pieces; `need` is what the one under way lacks.
  unsigned char message[2 + guard::MaxStopRequest];
  int have = 0;
  for (;;) {
    unsigned char buffer[64];
    const ssize_t n = ::read(guard::ControlFd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    for (ssize_t i = 0; i < n; ++i) {
      message[have++] = buffer[i];
      if (message[0] == guard::Disarmed) {
        state.Armed = false;
        have = 0;
      } else if (message[0] != guard::Armed) {
        have = 0;  // not ours: ignore the byte
      } else if (have >= 2) {
        const int size = message[1];
        if (size < 1 || size > guard::MaxStopRequest) {
          have = 0;
        } else if (have == 2 + size) {
          std::memcpy(state.Stop, message + 2, size_t(size));
          state.StopSize = size;
          state.Armed = true;
          have = 0;
        }
      }
    }
  }
}

void WriteStop(const TState &state) {
  // A port that stopped transmitting must not keep the guard alive: the
  // timer's signal ends it.
  itimerval limit{};
  limit.it_value.tv_sec = guard::WriteLimitMs / 1000;
  limit.it_value.tv_usec = (guard::WriteLimitMs % 1000) * 1000;
  ::signal(SIGALRM, SIG_DFL);
  ::setitimer(ITIMER_REAL, &limit, nullptr);
  const unsigned char *data = state.Stop;
  size_t left = size_t(state.StopSize);
  while (left > 0) {
    const ssize_t n = ::write(guard::PortFd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    left -= size_t(n);
  }
  while (::tcdrain(guard::PortFd) != 0 && errno == EINTR) {
  }
}

}  // namespace

int main(int argc, char **argv) {
  if (argc > 1) {
    std::fputs(
        "Usage: torvex-motor-guard\n"
        "Started by torvex-profiler and torvex-profiler-cli with the serial port\n"
        "on descriptor 3 and a control socket on descriptor 4; stops the motor\n"
        "when the tool ends while a run may have it turning.\n",
        argv[1] && std::strcmp(argv[1], "--help") == 0 ? stdout : stderr);
    return argv[1] && std::strcmp(argv[1], "--help") == 0 ? 0 : 2;
  }
  if (::fcntl(guard::PortFd, F_GETFD) < 0 || ::fcntl(guard::ControlFd, F_GETFD) < 0) {
    std::fputs("torvex-motor-guard: started without its port and control socket\n", stderr);
    return 2;
  }
  // Signals to the terminal's process group are the tool's to handle; the
  // guard ends with the tool, never before it.
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGPIPE}) ::signal(s, SIG_IGN);
  TState state;
  Follow(state);
  if (state.Armed) WriteStop(state);
  return 0;
}
