/*
 * Picks the folder for recovered profiles and claims a fresh file name in it. The folder is worked
 * out from the given strings alone; the disk is first touched when a file is created, which makes
 * the folders and then tries numbered names until an exclusive open succeeds. The file is left
 * empty and closed, for the caller to fill through the returned path. Failures are written to
 * *error unchecked, so it must not be null.
 */
#include "storage/RecoveryFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

namespace torvex {

namespace {

constexpr int MaxNamesPerSecond = 1000;

// An empty result means unset. Otherwise the path is tidied: /a//b/../c becomes /a/c.
QString Absolute(const QString &path) {
  return path.isEmpty() || !QDir::isAbsolutePath(path) ? QString() : QDir::cleanPath(path);
}

// Must run before another call can change errno.
QString ErrnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

// mkdir -p with mode 0700 for every folder it makes, as the base directory
// rules ask; folders that exist keep their mode.
bool MakeFolders(const QString &folder, QString *error) {
  const QStringList parts = folder.split(u'/', Qt::SkipEmptyParts);
  QString path;
  for (const QString &part : parts) {
    path += u'/' + part;
    const QByteArray native = QFile::encodeName(path);
    // EEXIST also comes back when a regular file has the name, so it proves no folder; the stat
    // after the loop does.
    if (::mkdir(native.constData(), 0700) == 0 || errno == EEXIST) continue;
    *error = QStringLiteral("%1: %2").arg(path, ErrnoText());
    return false;
  }
  struct stat status {};
  // stat follows links, so a link to a folder is accepted.
  if (::stat(QFile::encodeName(folder).constData(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    *error = QStringLiteral("%1: not a folder").arg(folder);
    return false;
  }
  return true;
}

}  // namespace

QString RecoveryFolder(const QString &xdgStateHome, const QString &home) {
  QString stateHome = Absolute(xdgStateHome);
  if (stateHome.isEmpty() && !Absolute(home).isEmpty())
    stateHome = Absolute(home) + QStringLiteral("/.local/state");
  return stateHome.isEmpty() ? QString() : stateHome + QStringLiteral("/torvex-profiler");
}

QString CreateRecoveryFile(const QString &folder, const QDateTime &at, QString *error,
                           const QString &extension) {
  if (folder.isEmpty()) {
    *error = QStringLiteral("no folder for it: neither XDG_STATE_HOME nor HOME is set");
    return QString();
  }
  if (!MakeFolders(folder, error)) return QString();
  const QString stem =
      folder + QStringLiteral("/recovered-") + at.toString(QStringLiteral("yyyy-MM-ddTHH-mm-ss"));
  // The first try has no suffix; the second adds -2, the last -1000.
  for (int n = 1; n <= MaxNamesPerSecond; ++n) {
    const QString path = stem + (n > 1 ? QStringLiteral("-%1").arg(n) : QString()) + extension;
    // O_EXCL takes the name only when nobody has it, not even a link.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      // Closing keeps the empty file, which holds the name against later callers.
      return path;
    }
    // Only a taken name is worth another try; a missing permission or a full disk ends the search
    // at once.
    if (errno != EEXIST) {
      *error = QStringLiteral("%1: %2").arg(path, ErrnoText());
      return QString();
    }
  }
  *error = QStringLiteral("%1: every name of this second is taken").arg(folder);
  return QString();
}

}  // namespace torvex
