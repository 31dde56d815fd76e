#include "storage/FileReplacer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "storage/PathNames.h"

namespace torvex {

namespace {

// As the kernel's own limit on links followed in one lookup.
constexpr int MaxLinkHops = 40;

QByteArray FolderOf(const QByteArray &path) {
  const qsizetype slash = path.lastIndexOf('/');
  if (slash < 0) return QByteArrayLiteral(".");
  if (slash == 0) return QByteArrayLiteral("/");
  return path.left(slash);
}

// The file a path ends at once every symbolic link of its last part is
// followed; a dangling link ends at the file it would create. Sets errno and
// returns nothing for a loop of links or a chain longer than the kernel's.
QByteArray FollowLinks(QByteArray path) {
  for (int hops = 0;; ++hops) {
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    if (hops == MaxLinkHops) break;  // one link more than the kernel follows
    QByteArray link(qsizetype(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlink(path.constData(), link.data(), size_t(link.size()));
    if (n < 0) return path;
    if (n >= link.size()) continue;  // grew meanwhile: look again
    link.truncate(n);
    path = link.startsWith('/') ? link : FolderOf(path) + '/' + link;
  }
  errno = ELOOP;
  return QByteArray();
}

mode_t CurrentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(size_t(n));
  }
  return true;
}

// The rename is only lasting once the folder's entry is on disk too; a
// folder that cannot be synced (some file systems refuse) changes nothing.
void SyncFolder(const QByteArray &folder) {
  const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

TFileReplacer::TFileReplacer(QString path) : path_(std::move(path)) {}

TFileReplacer::~TFileReplacer() { Discard(); }

bool TFileReplacer::Fail(TStage stage, int error) {
  stage_ = stage;
  error_ = error;
  Discard();
  return false;
}

bool TFileReplacer::Open() {
  Discard();
  stage_ = TStage::None;
  error_ = 0;
  target_ = FollowLinks(EncodePathName(path_));
  if (target_.isEmpty()) return Fail(TStage::Create, errno ? errno : ENOENT);

  struct stat info {};
  const bool exists = ::stat(target_.constData(), &info) == 0;
  if (exists && S_ISDIR(info.st_mode)) return Fail(TStage::Create, EISDIR);
  direct_ = exists && !S_ISREG(info.st_mode);
  if (direct_) {
    // Without blocking: a named pipe that nobody reads fails instead of
    // hanging; writes block as usual afterwards.
    fd_ = ::open(target_.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) return Fail(TStage::Create, errno);
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0)
      return Fail(TStage::Create, errno);
    return true;
  }

  const QByteArray folder = FolderOf(target_);
  const qsizetype slash = target_.lastIndexOf('/');
  QByteArray pattern = folder + "/." + target_.mid(slash + 1) + ".XXXXXX";
  fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ < 0) return Fail(TStage::Create, errno);
  temp_ = pattern;
  // The replaced file keeps its mode and, where allowed, its owner; a new one
  // gets what any new file of the user gets.
  if (exists) {
    ::fchmod(fd_, info.st_mode & 07777);
    if (info.st_uid != ::geteuid() || info.st_gid != ::getegid()) [[maybe_unused]]
      const int ignored = ::fchown(fd_, info.st_uid, info.st_gid);
  } else {
    ::fchmod(fd_, 0666 & ~CurrentUmask());
  }
  return true;
}

bool TFileReplacer::Write(std::string_view data) {
  if (fd_ < 0) return Fail(TStage::Write, error_ ? error_ : EBADF);
  if (!WriteAll(fd_, data)) return Fail(TStage::Write, errno);
  return true;
}

bool TFileReplacer::Commit() {
  if (fd_ < 0) return Fail(TStage::Write, error_ ? error_ : EBADF);
  if (!direct_ && ::fsync(fd_) != 0) return Fail(TStage::Write, errno);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return Fail(TStage::Close, errno);
  if (direct_) return true;
  if (::rename(temp_.constData(), target_.constData()) != 0) return Fail(TStage::Close, errno);
  temp_.clear();
  SyncFolder(FolderOf(target_));
  return true;
}

void TFileReplacer::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.isEmpty()) ::unlink(temp_.constData());
  temp_.clear();
}

QString TFileReplacer::ErrorString() const {
  return QString::fromStdString(std::generic_category().message(error_));
}

bool ReplaceFile(const QString &path, std::string_view data, QString *error) {
  TFileReplacer file(path);
  if (file.Open() && file.Write(data) && file.Commit()) return true;
  if (error) *error = file.ErrorString();
  return false;
}

bool CanReplaceFile(const QString &path, QString *error) {
  const auto fail = [error](int code) {
    if (error) *error = QString::fromStdString(std::generic_category().message(code));
    return false;
  };
  const QByteArray target = FollowLinks(EncodePathName(path));
  if (target.isEmpty()) return fail(errno ? errno : ENOENT);
  struct stat info {};
  if (::stat(target.constData(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return fail(EISDIR);
    if (!S_ISREG(info.st_mode)) return ::access(target.constData(), W_OK) == 0 || fail(errno);
  }
  QByteArray pattern = FolderOf(target) + "/.torvex-profiler-check.XXXXXX";
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return fail(errno);
  ::close(fd);
  ::unlink(pattern.constData());
  return true;
}

}  // namespace torvex
