#include "HeadlessOffice.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/SpreadsheetOffice.h"

namespace {

bool IsSocket(const QString &path) {
  struct stat status {};
  return lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISSOCK(status.st_mode);
}

// Sockets of office instance pipes of this user; the office names them
// after its profile.
QSet<QString> InstancePipes() {
  const QFileInfo any(OfficePipeSocketPath("x"));
  const QString pattern = any.fileName().chopped(1) + "SingleOfficeIPC_*";
  const QStringList names = QDir(any.absolutePath()).entryList({pattern}, QDir::System);
  QSet<QString> paths;
  for (const QString &name : names) paths.insert(any.absolutePath() + '/' + name);
  return paths;
}

bool NobodyListens(const QString &path) {
  const QByteArray name = QFile::encodeName(path);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (size_t(name.size()) >= sizeof address.sun_path) return false;
  memcpy(address.sun_path, name.constData(), size_t(name.size()));
  const int probe = socket(AF_UNIX, SOCK_STREAM, 0);
  if (probe < 0) return false;
  const bool refused = ::connect(probe, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 &&
                       errno == ECONNREFUSED;
  close(probe);
  return refused;
}

}  // namespace

QString THeadlessOffice::ProgramDir() {
  const QString dir = DefaultSpreadsheetOfficeOptions().OfficeProgramDir;
  return QFileInfo::exists(dir + "/soffice.bin") ? dir : QString();
}

bool THeadlessOffice::Start(const QString &pipeName, QString *why) {
  const QString dir = ProgramDir();
  if (dir.isEmpty()) {
    *why = "no office installed";
    return false;
  }
  if (!profile_.isValid()) {
    *why = "no temporary folder for the office profile";
    return false;
  }
  socketPath_ = OfficePipeSocketPath(pipeName);
  QFile::remove(socketPath_);
  ipcPipesBefore_ = InstancePipes();
  // soffice.bin itself rather than its start script, so that this process
  // is the office and stopping it stops the office.
  process_.setProgram(dir + "/soffice.bin");
  process_.setArguments({"-env:UserInstallation=" + QUrl::fromLocalFile(profile_.path()).toString(),
                         "--headless", "--invisible", "--norestore", "--nologo", "--nodefault",
                         "--nolockcheck", QStringLiteral("--accept=pipe,name=%1;urp;").arg(pipeName)});
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process_.setStandardOutputFile(QProcess::nullDevice());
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
      if (process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == RestartRequested &&
          ++restarts <= 2) {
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

void THeadlessOffice::Stop() {
  if (process_.state() != QProcess::NotRunning) {
    process_.terminate();
    if (!process_.waitForFinished(20000)) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }
  if (socketPath_.isEmpty()) return;
  QFile::remove(socketPath_);
  // Only the stale instance pipe this office added, not one in use.
  for (const QString &path : InstancePipes())
    if (!ipcPipesBefore_.contains(path) && NobodyListens(path)) QFile::remove(path);
  socketPath_.clear();
}
