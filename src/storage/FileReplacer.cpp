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

// What a write goes to: the file a path ends at once every symbolic link of
// its last part is followed (a dangling link ends at the file it would
// create), or why it must not be written at all.
struct TTarget {
  QByteArray path;
  int error = 0;      // the system's code of a refusal; 0 when path may be written
  QString refusal{};  // the refusal in words where the system's code says too little
};

// A folder anyone may write and only owners may clean (sticky and
// world-writable, like /tmp) may hold links and files planted by another
// user. The kernel follows or opens those only for their owner or the
// folder's (fs.protected_symlinks, fs.protected_regular); following links
// here and renaming over files must not bypass that.
bool PlantedInSharedFolder(const QByteArray &path, uid_t owner) {
  if (owner == ::geteuid()) return false;
  struct stat folder {};
  if (::stat(FolderOf(path).constData(), &folder) != 0) return false;
  const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
  return shared && owner != folder.st_uid;
}

TTarget Refused(const QByteArray &path, const char *why) {
  return {QByteArray(), EPERM, DecodePathName(path) + QLatin1String(why)};
}

TTarget ResolveTarget(QByteArray path) {
  if (path.isEmpty()) return {path, ENOENT};
  for (int hops = 0;; ++hops) {
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0) return {path};
    if (!S_ISLNK(info.st_mode)) {
      if (S_ISREG(info.st_mode) && PlantedInSharedFolder(path, info.st_uid))
        return Refused(path, " is owned by another user in a shared folder; not replaced");
      return {path};
    }
    if (hops == MaxLinkHops) return {QByteArray(), ELOOP};  // one more than the kernel follows
    if (PlantedInSharedFolder(path, info.st_uid))
      return Refused(path,
                     " is a symbolic link owned by another user in a shared folder; not followed");
    QByteArray link(qsizetype(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlink(path.constData(), link.data(), size_t(link.size()));
    if (n < 0) return {path};
    if (n >= link.size()) continue;  // grew meanwhile: look again
    link.truncate(n);
    path = link.startsWith('/') ? link : FolderOf(path) + '/' + link;
  }
}

// The one failure of a refusal, for the writer and for the check before it.
TFailure FailureOf(TFailureStep step, int error, const QString &refusal) {
  if (refusal.isEmpty()) return SystemFailure(step, error);
  return {TFailureKind::Refused, step, refusal, 0};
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

// A file its mode keeps from the user is not theirs to replace, although
// the folder would allow the rename: as opening it for writing would, the
// effective user's permission decides (root may). 0 or the system's code.
int WritePermissionError(const QByteArray &path) {
  return ::faccessat(AT_FDCWD, path.constData(), W_OK, AT_EACCESS) == 0 ? 0 : errno;
}

// Naming an unnamed file goes through its /proc/self/fd entry (linkat with
// an empty path needs a privilege users lack).
bool ProcFdAvailable() { return ::access("/proc/self/fd", X_OK) == 0; }

// What open(O_TMPFILE) fails with where the kernel or the file system has
// no unnamed files.
bool UnnamedFileUnsupported(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

}  // namespace

TFileReplacer::TFileReplacer(QString path) : path_(std::move(path)) {}

TFileReplacer::~TFileReplacer() { Discard(); }

bool TFileReplacer::Fail(TFailureStep step, int error, QString refusal) {
  step_ = step;
  error_ = error;
  refusal_ = std::move(refusal);
  Discard();
  return false;
}

bool TFileReplacer::Open() {
  Discard();
  step_ = TFailureStep::None;
  error_ = 0;
  refusal_.clear();
  TTarget target = ResolveTarget(EncodePathName(path_));
  if (target.error != 0) return Fail(TFailureStep::Create, target.error, std::move(target.refusal));
  target_ = std::move(target.path);

  struct stat info {};
  const bool exists = ::stat(target_.constData(), &info) == 0;
  if (exists && S_ISDIR(info.st_mode)) return Fail(TFailureStep::Create, EISDIR);
  direct_ = exists && !S_ISREG(info.st_mode);
  if (exists && !direct_)
    if (const int error = WritePermissionError(target_)) return Fail(TFailureStep::Create, error);
  if (direct_) {
    // Without blocking: a named pipe that nobody reads fails instead of
    // hanging; writes block as usual afterwards.
    fd_ = ::open(target_.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) return Fail(TFailureStep::Create, errno);
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0)
      return Fail(TFailureStep::Create, errno);
    return true;
  }

  // A file without a name until Commit: a program killed while writing (a
  // run streams its samples for minutes) leaves nothing in the folder. File
  // systems without unnamed files get a hidden temporary name instead.
  const QByteArray folder = FolderOf(target_);
  if (ProcFdAvailable()) {
    fd_ = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd_ < 0 && !UnnamedFileUnsupported(errno)) return Fail(TFailureStep::Create, errno);
  }
  if (fd_ < 0) {
    QByteArray pattern = TempPattern();
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) return Fail(TFailureStep::Create, errno);
    temp_ = pattern;
  }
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
  if (fd_ < 0) return Fail(TFailureStep::Write, error_ ? error_ : EBADF, refusal_);
  if (!WriteAll(fd_, data)) return Fail(TFailureStep::Write, errno);
  return true;
}

bool TFileReplacer::Commit() {
  if (fd_ < 0) return Fail(TFailureStep::Write, error_ ? error_ : EBADF, refusal_);
  if (!direct_ && ::fsync(fd_) != 0) return Fail(TFailureStep::Write, errno);
  // The unnamed file gets its temporary name while it is still open; the
  // name lives only between here and the rename.
  if (!direct_ && temp_.isEmpty() && !NameUnnamedFile()) return Fail(TFailureStep::Close, errno);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return Fail(TFailureStep::Close, errno);
  if (direct_) return true;
  if (::rename(temp_.constData(), target_.constData()) != 0)
    return Fail(TFailureStep::Close, errno);
  temp_.clear();
  SyncFolder(FolderOf(target_));
  return true;
}

QByteArray TFileReplacer::TempPattern() const {
  const qsizetype slash = target_.lastIndexOf('/');
  return FolderOf(target_) + "/." + target_.mid(slash + 1) + ".XXXXXX";
}

bool TFileReplacer::NameUnnamedFile() {
  const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd_);
  for (int attempt = 0; attempt < 100; ++attempt) {
    QByteArray name = TempPattern();
    // mkstemp's own choice of a free name, taken back at once: linkat needs
    // a name that does not exist yet, and tries again if one appears.
    const int probe = ::mkostemp(name.data(), O_CLOEXEC);
    if (probe < 0) return false;
    ::close(probe);
    ::unlink(name.constData());
    if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) == 0) {
      temp_ = name;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  errno = EEXIST;
  return false;
}

void TFileReplacer::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.isEmpty()) ::unlink(temp_.constData());
  temp_.clear();
}

TFailure TFileReplacer::Failure() const {
  if (step_ == TFailureStep::None) return {};
  return FailureOf(step_, error_, refusal_);
}

bool ReplaceFile(const QString &path, std::string_view data, TFailure *failure) {
  TFileReplacer file(path);
  if (file.Open() && file.Write(data) && file.Commit()) return true;
  if (failure) *failure = file.Failure();
  return false;
}

bool CanReplaceFile(const QString &path, TFailure *failure) {
  const auto fail = [failure](int code, const QString &refusal = QString()) {
    if (failure) *failure = FailureOf(TFailureStep::Create, code, refusal);
    return false;
  };
  const TTarget resolved = ResolveTarget(EncodePathName(path));
  if (resolved.error != 0) return fail(resolved.error, resolved.refusal);
  const QByteArray &target = resolved.path;
  struct stat info {};
  if (::stat(target.constData(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return fail(EISDIR);
    if (!S_ISREG(info.st_mode)) return ::access(target.constData(), W_OK) == 0 || fail(errno);
    if (const int error = WritePermissionError(target)) return fail(error);
  }
  QByteArray pattern = FolderOf(target) + "/.torvex-profiler-check.XXXXXX";
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return fail(errno);
  ::close(fd);
  ::unlink(pattern.constData());
  return true;
}

}  // namespace torvex
