/*
 * Starts a helper process with a duplicate of the serial port and one end of a socket pair, and
 * tells it over the other end whether a motor may be turning. Start spawns it, Arm and Disarm both
 * go through Send, and Stop closes the socket and then reaps the child. Messages reach a guard
 * only between a successful Start and Stop; at other times Send drops them, so callers need not
 * check for one.
 */
#include "link/MotorGuard.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "link/MotorGuardMessages.h"

extern char **environ;

namespace torvex {

namespace {

constexpr char GuardFileName[] = "torvex-motor-guard";

QString &ProgramOverride() {
  static QString path;
  return path;
}

// Said once per process: a missing guard is a fact of the installation, not
// of each port opened.
void SayOnce(const QString &text) {
  // One flag serves both messages: once the missing program has been reported, a later failed
  // start stays silent.
  static bool said = false;
  if (said) return;
  said = true;
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, qPrintable(text));
}

}  // namespace

QString TMotorGuard::Program() {
  if (!ProgramOverride().isEmpty()) return ProgramOverride();
  const QString programDir = QCoreApplication::applicationDirPath();
  const QString beside = programDir + u'/' + QString::fromLatin1(GuardFileName);
#ifdef TORVEX_GUARD_FROM_BIN
  const QString installed =
      QDir::cleanPath(programDir + QStringLiteral("/" TORVEX_GUARD_FROM_BIN "/") +
                      QString::fromLatin1(GuardFileName));
  // The installed copy is chosen only when it can be run and the one beside the executable cannot.
  // With neither, the path beside is returned, and Start's message names it.
  if (!QFileInfo(beside).isExecutable() && QFileInfo(installed).isExecutable()) return installed;
#endif
  return beside;
}

void TMotorGuard::SetProgram(const QString &path) { ProgramOverride() = path; }

bool TMotorGuard::Start(int portFd) {
  // An earlier guard has to be ended before pid_ and control_ are overwritten, or it could no
  // longer be reaped. The new one has been told of no motor, hence armed_ is cleared.
  Stop();
  armed_ = false;
  const QString program = Program();
  const QByteArray path = QFile::encodeName(program);
  if (::access(path.constData(), X_OK) != 0) {
    SayOnce(QStringLiteral("the motor guard %1 is missing; the motor is not stopped if this "
                           "program dies during a run")
                .arg(program));
    return false;
  }
  int ends[2];
  // Close-on-exec matters for ends[0]: another child that inherited it would keep the socket open
  // after this process dies, and the guard would not see its end.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
  // Above the guard's own numbers, so that placing them cannot overwrite one
  // with the other.
  const int port = ::fcntl(portFd, F_DUPFD_CLOEXEC, 10);
  const int control = ::fcntl(ends[1], F_DUPFD_CLOEXEC, 10);
  ::close(ends[1]);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  int started = -1;
  if (port >= 0 && control >= 0) {
    // dup2 leaves the copies at 3 and 4 without close-on-exec, so these survive the exec while the
    // descriptors numbered from 10 do not.
    posix_spawn_file_actions_adddup2(&actions, port, guard::PortFd);
    posix_spawn_file_actions_adddup2(&actions, control, guard::ControlFd);
    // The guard starts with no signal blocked and the usual dispositions,
    // whatever this process set for itself.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    char *argv[] = {const_cast<char *>(path.constData()), nullptr};
    pid_t pid = -1;
    started = ::posix_spawn(&pid, path.constData(), &actions, &attributes, argv, environ);
    if (started == 0) pid_ = pid;
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The child has its own copies by now. If the guard's end stayed open here, sends to a dead
  // guard would not fail.
  if (port >= 0) ::close(port);
  if (control >= 0) ::close(control);
  // Still -1 when a duplicate could not be made, so this covers that case as well as a spawn
  // error.
  if (started != 0) {
    ::close(ends[0]);
    SayOnce(QStringLiteral("the motor guard %1 could not be started; the motor is not stopped if "
                           "this program dies during a run")
                .arg(program));
    return false;
  }
  control_ = ends[0];
  return true;
}

void TMotorGuard::Stop() {
  // Closing comes before waiting: the end of the socket is what makes the guard finish, and
  // waitpid would otherwise block.
  if (control_ >= 0) ::close(control_);
  control_ = -1;
  if (pid_ > 0) {
    // Disarmed it exits at once; armed it first writes its stop, within one
    // write's limit.
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  pid_ = -1;
}

// The message is the letter, a length byte and the request: 3 bytes of request make 5 on the
// socket. armed_ and stopRequest_ are set even when no guard runs, so Armed() tells the state of
// the run, not of the guard.
void TMotorGuard::Arm(const QByteArray &stopRequest) {
  armed_ = true;
  stopRequest_ = stopRequest;
  const int size = int(qMin<qsizetype>(stopRequest.size(), guard::MaxStopRequest));
  QByteArray message;
  message.append(guard::Armed);
  message.append(char(size));
  message.append(stopRequest.left(size));
  Send(message);
}

void TMotorGuard::Disarm() {
  if (!armed_) return;
  armed_ = false;
  Send(QByteArray(1, guard::Disarmed));
}

// A stream socket may take only part of the data, so the loop goes on from where the last send
// ended. A failure abandons the rest, and the caller is not told.
void TMotorGuard::Send(const QByteArray &message) {
  if (control_ < 0) return;
  const char *data = message.constData();
  size_t left = size_t(message.size());
  while (left > 0) {
    // A guard that died must not take this process with it (SIGPIPE).
    const ssize_t n = ::send(control_, data, left, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    left -= size_t(n);
  }
}

}  // namespace torvex
