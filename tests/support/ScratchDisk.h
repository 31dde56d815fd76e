#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace torvex {

// A small tmpfs of the test's own, to see what the tool does when a disk is
// full or read-only. Mounting needs root; elsewhere Mounted() is false and
// the test skips. Unmounted (lazily, so an open file cannot keep it) when the
// object goes.
class TScratchDisk {
 public:
  explicit TScratchDisk(int kibibytes = 64) {
    if (::geteuid() != 0 || !dir_.isValid()) return;
    const QByteArray options = "size=" + QByteArray::number(kibibytes) + "k,mode=1777";
    mounted_ = ::mount("tmpfs", QFile::encodeName(dir_.path()).constData(), "tmpfs", 0,
                       options.constData()) == 0;
  }
  ~TScratchDisk() {
    if (mounted_) ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
  }
  TScratchDisk(const TScratchDisk &) = delete;
  TScratchDisk &operator=(const TScratchDisk &) = delete;

  bool Mounted() const { return mounted_; }
  QString Path(const QString &name) const { return dir_.filePath(name); }

  // Writes a file byte for byte, to set the scene before the disk is full.
  bool Put(const QString &name, const QByteArray &data) const {
    QFile f(Path(name));
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size() && f.flush();
  }
  // Takes every free byte with one file.
  void Fill() const {
    const int fd = ::open(QFile::encodeName(Path(QStringLiteral("filler"))).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const QByteArray block(4096, 'f');
    while (::write(fd, block.constData(), size_t(block.size())) > 0) {
    }
    while (::write(fd, "f", 1) == 1) {
    }
    ::close(fd);
  }
  bool MakeReadOnly() const {
    return ::mount(nullptr, QFile::encodeName(dir_.path()).constData(), nullptr,
                   MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }
  // The names in the disk's folder, to find files left behind.
  QStringList Names() const {
    return QDir(dir_.path())
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                   QDir::Name);
  }

 private:
  QTemporaryDir dir_;
  bool mounted_ = false;
};

}  // namespace torvex
