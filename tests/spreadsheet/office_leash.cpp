// Stands in for the office's start command in tests where the tool itself
// starts the office: runs the real command with the tool's arguments, in a
// process group of its own, and ends that group as soon as the test that set
// the leash up is gone (however it went) or lets go.
//
// Environment, set by TOfficeLeash:
//   TORVEX_TEST_LEASH="<in>,<out>": <in> is the read end of a pipe whose
//     write end only the test holds: end of file means "end everything";
//     <out> is the write end of a pipe that this program holds until all it
//     started has ended, so the test can wait for that.
//   TORVEX_TEST_LEASHED_PROGRAM: the real start command.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

bool Exited(pid_t child) {
  siginfo_t info{};
  // WNOWAIT: the child stays a zombie, so its process group cannot be reused
  // before the rest of the group is killed.
  return waitid(P_PID, id_t(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == child;
}

bool TestLetGo(int in) {
  pollfd watched{in, POLLIN, 0};
  if (poll(&watched, 1, 200) <= 0) return false;
  char byte;
  return read(in, &byte, 1) <= 0;  // the test writes nothing: only end of file or an error
}

int Reap(pid_t child) {
  kill(-child, SIGKILL);  // whatever of the group is left
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

int main(int argc, char **argv) {
  const char *leash = getenv("TORVEX_TEST_LEASH");
  const char *program = getenv("TORVEX_TEST_LEASHED_PROGRAM");
  int in = -1, out = -1;
  if (!leash || !program || sscanf(leash, "%d,%d", &in, &out) != 2) {
    fprintf(stderr,
            "office_leash: TORVEX_TEST_LEASH and TORVEX_TEST_LEASHED_PROGRAM must be set\n");
    return 2;
  }
  // Neither end goes to the office: only this process may hold them.
  fcntl(in, F_SETFD, FD_CLOEXEC);
  fcntl(out, F_SETFD, FD_CLOEXEC);

  const pid_t child = fork();
  if (child < 0) return 2;
  if (child == 0) {
    setpgid(0, 0);
    argv[0] = const_cast<char *>(program);
    execv(program, argv);
    _exit(127);
  }
  setpgid(child, child);  // either side may get there first

  (void)argc;
  for (;;) {
    if (Exited(child)) return Reap(child);
    if (TestLetGo(in)) break;
  }
  // Ask first, as a user's logout would; then no more asking.
  kill(-child, SIGTERM);
  const time_t giveUp = time(nullptr) + 20;
  while (!Exited(child) && time(nullptr) < giveUp) usleep(50 * 1000);
  return Reap(child);
}
