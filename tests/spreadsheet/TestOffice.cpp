#include "TestOffice.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "files/SpreadsheetOffice.h"

namespace torvex {

namespace {

bool IsSocket(const QString &path) {
  struct stat status {};
  return lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISSOCK(status.st_mode);
}

bool NobodyListens(const QString &path) {
  const QByteArray name = QFile::encodeName(path);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (size_t(name.size()) >= sizeof address.sun_path) return false;
  memcpy(address.sun_path, name.constData(), size_t(name.size()));
  const int probe = socket(AF_UNIX, SOCK_STREAM, 0);
  if (probe < 0) return false;
  const bool refused =
      ::connect(probe, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 &&
      errno == ECONNREFUSED;
  close(probe);
  return refused;
}

// Ends the process and the group it leads; true when it has ended.
bool EndGroup(QProcess &process, int politeMs) {
  if (process.state() == QProcess::NotRunning) return true;
  const pid_t group = pid_t(process.processId());
  if (group <= 0) return false;  // never kill(0): that is this test's own group
  kill(-group, SIGTERM);
  if (process.waitForFinished(politeMs)) return true;
  kill(-group, SIGKILL);
  return process.waitForFinished(5000);
}

void CloseFd(int &fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

QSet<QString> OfficeInstancePipes() {
  const QFileInfo any(OfficePipeSocketPath("x"));
  const QString pattern = any.fileName().chopped(1) + "SingleOfficeIPC_*";
  const QStringList names = QDir(any.absolutePath()).entryList({pattern}, QDir::System);
  QSet<QString> paths;
  for (const QString &name : names) paths.insert(any.absolutePath() + '/' + name);
  return paths;
}

void TieToThisProcess(QProcess &process) {
  const pid_t test = getpid();
  process.setChildProcessModifier([test] {
    // A session of its own: no signal meant for the test's terminal reaches
    // it, and the group it starts can be ended as one.
    setsid();
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != test) _exit(1);  // the test went before the line above
  });
}

bool TTestDisplay::Installed() { return !QStandardPaths::findExecutable("Xvfb").isEmpty(); }

bool TTestDisplay::Start(QString *why) {
  Stop();
  // The server picks a free display itself and writes its number to the
  // given descriptor: no guessing, no race with another test's server.
  process_.setProgram(QStandardPaths::findExecutable("Xvfb"));
  // -noreset: an office ending (as one does after setting up a new profile)
  // must not send the server into a reset that refuses the next one.
  process_.setArguments(
      {"-displayfd", "1", "-nolisten", "tcp", "-noreset", "-screen", "0", "1280x1024x24"});
  process_.setStandardErrorFile(QProcess::nullDevice());
  TieToThisProcess(process_);
  process_.start(QIODevice::ReadOnly);
  if (!process_.waitForStarted(10000)) {
    *why = "the X server did not start: " + process_.errorString();
    return false;
  }
  const QDeadlineTimer deadline(30000);
  while (!process_.canReadLine() && !deadline.hasExpired() && process_.state() == QProcess::Running)
    process_.waitForReadyRead(int(std::clamp<qint64>(deadline.remainingTime(), 1, 1000)));
  bool number = false;
  const int display = process_.readLine().trimmed().toInt(&number);
  if (!number) {
    *why = "the X server named no display";
    Stop();
    return false;
  }
  name_ = QStringLiteral(":%1").arg(display);
  return true;
}

void TTestDisplay::Stop() {
  EndGroup(process_, 5000);
  name_.clear();
}

QString TTestOffice::ProgramDir() {
  const QString dir = DefaultSpreadsheetOfficeOptions().OfficeProgramDir;
  return QFileInfo::exists(dir + "/soffice.bin") ? dir : QString();
}

bool TTestOffice::Start(const QString &pipeName, QString *why, const TTestOfficeSetup &setup) {
  const QString dir = ProgramDir();
  if (dir.isEmpty()) {
    *why = "no office installed";
    return false;
  }
  if (!setup.UserProfile && !profile_.isValid()) {
    *why = "no temporary folder for the office profile";
    return false;
  }
  socketPath_ = OfficePipeSocketPath(pipeName);
  QFile::remove(socketPath_);
  ipcPipesBefore_ = OfficeInstancePipes();
  // soffice.bin itself rather than its start script, so that this process
  // is the office and stopping it stops the office.
  process_.setProgram(dir + "/soffice.bin");
  QStringList arguments;
  if (!setup.UserProfile)
    arguments << "-env:UserInstallation=" + QUrl::fromLocalFile(profile_.path()).toString();
  if (setup.Display.isEmpty())
    arguments << "--headless"
              << "--invisible";
  if (!setup.StartWindow) arguments << "--nodefault";
  arguments << "--norestore"
            << "--nologo"
            << "--nolockcheck" << QStringLiteral("--accept=pipe,name=%1;urp;").arg(pipeName);
  process_.setArguments(arguments);
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.remove("WAYLAND_DISPLAY");
  if (setup.Display.isEmpty())
    environment.remove("DISPLAY");
  else
    environment.insert("DISPLAY", setup.Display);
  process_.setProcessEnvironment(environment);
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process_.setStandardOutputFile(QProcess::nullDevice());
  TieToThisProcess(process_);
  process_.start();
  if (!process_.waitForStarted(10000)) {
    *why = "the office did not start: " + process_.errorString();
    return false;
  }
  // A fresh profile takes a while; the pipe appears once the office listens.
  const QDeadlineTimer deadline(90000);
  int restarts = 0;
  while (!deadline.hasExpired()) {
    if (IsSocket(socketPath_)) return true;
    if (process_.waitForFinished(200)) {
      // After setting up a new profile the office asks to be started again
      // (its start script would do that).
      constexpr int RestartRequested = 81;
      if (process_.exitStatus() == QProcess::NormalExit &&
          process_.exitCode() == RestartRequested && ++restarts <= 2) {
        process_.start();
        if (process_.waitForStarted(10000)) continue;
      }
      *why = QStringLiteral("the office ended with code %1").arg(process_.exitCode());
      return false;
    }
  }
  *why = "the office did not open its pipe in time";
  Stop();
  return false;
}

void TTestOffice::Stop() {
  EndGroup(process_, 20000);
  if (socketPath_.isEmpty()) return;
  QFile::remove(socketPath_);
  RemoveStaleOfficePipes(ipcPipesBefore_);
  socketPath_.clear();
}

void RemoveStaleOfficePipes(const QSet<QString> &before) {
  // Only stale instance pipes added since, not one in use.
  for (const QString &path : OfficeInstancePipes())
    if (!before.contains(path) && NobodyListens(path)) QFile::remove(path);
}

bool TOfficeLeash::Arm(const QString &realProgram) {
  LetGo();
  if (pipe2(letGo_, O_CLOEXEC) != 0) return false;
  if (pipe2(ended_, O_CLOEXEC) != 0) {
    CloseFd(letGo_[0]);
    CloseFd(letGo_[1]);
    return false;
  }
  // Only these two ends are inherited, and only while armed.
  fcntl(letGo_[0], F_SETFD, 0);
  fcntl(ended_[1], F_SETFD, 0);
  qputenv("TORVEX_TEST_LEASH", QByteArray::number(letGo_[0]) + ',' + QByteArray::number(ended_[1]));
  qputenv("TORVEX_TEST_LEASHED_PROGRAM", QFile::encodeName(realProgram));
  return true;
}

void TOfficeLeash::Disarm() {
  CloseFd(letGo_[0]);
  CloseFd(ended_[1]);
  qunsetenv("TORVEX_TEST_LEASH");
  qunsetenv("TORVEX_TEST_LEASHED_PROGRAM");
}

bool TOfficeLeash::Ended(int ms) {
  if (ended_[0] < 0) return true;
  const QDeadlineTimer deadline(ms);
  for (;;) {
    pollfd watched{ended_[0], POLLIN, 0};
    const int ready = poll(&watched, 1, int(deadline.remainingTime()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char byte;
    return read(ended_[0], &byte, 1) <= 0;  // nothing is ever written: end of file
  }
}

bool TOfficeLeash::LetGo() {
  Disarm();
  CloseFd(letGo_[1]);
  const bool ended = Ended(30000);
  CloseFd(ended_[0]);
  return ended;
}

}  // namespace torvex
