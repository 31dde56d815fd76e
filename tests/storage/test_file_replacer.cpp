#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QtTest>
#include <thread>

#include "AsOrdinaryUser.h"
#include "ScratchDisk.h"
#include "TestFiles.h"
#include "storage/FileReplacer.h"

using namespace torvex;

namespace {

const QByteArray OldContent = "old line 1\r\nold line 2\r\n";
const QByteArray NewContent = "new line\r\n";

const QString LinkRefused =
    " is a symbolic link owned by another user in a shared folder; not followed";
const QString FileRefused = " is owned by another user in a shared folder; not replaced";
constexpr int Me = -1;         // the effective user, who made the file
constexpr int Nobody = 65534;  // another user

// A symbolic link with the given owner; only root may give it away.
bool MakeLink(const QString &target, const QString &link, int owner = Me) {
  const QByteArray name = QFile::encodeName(link);
  return ::symlink(QFile::encodeName(target).constData(), name.constData()) == 0 &&
         (owner == Me || ::lchown(name.constData(), uid_t(owner), gid_t(owner)) == 0);
}

bool Chown(const QString &path, int owner) {
  return owner == Me ||
         ::chown(QFile::encodeName(path).constData(), uid_t(owner), gid_t(owner)) == 0;
}

struct stat StatOf(const QString &path) {
  struct stat info {};
  ::stat(QFile::encodeName(path).constData(), &info);
  return info;
}

}  // namespace

class TestFileReplacer : public QObject {
  Q_OBJECT
 private slots:
  // Each kind of target gets the new content where a reader looks for it,
  // and nothing else is left in the folder.
  void replaces_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("expectedNames");
    // clang-format off
    QTest::newRow("missing file") << "missing" << QStringList{"out.txt"};
    QTest::newRow("existing file") << "existing" << QStringList{"out.txt"};
    QTest::newRow("link to a file") << "link" << QStringList{"out.txt", "real.txt"};
    QTest::newRow("dangling link") << "dangling" << QStringList{"out.txt", "real.txt"};
    QTest::newRow("link to a link") << "chain" << QStringList{"middle.txt", "out.txt", "real.txt"};
    // clang-format on
  }
  void replaces() {
    QFETCH(QString, kind);
    QFETCH(QStringList, expectedNames);
    QTemporaryDir dir;
    const QString out = dir.filePath("out.txt");
    QString real = out;
    if (kind == "existing") QVERIFY(WriteAll(out, OldContent));
    if (kind == "link" || kind == "dangling" || kind == "chain") {
      real = dir.filePath("real.txt");
      if (kind != "dangling") QVERIFY(WriteAll(real, OldContent));
      if (kind == "chain") {
        QVERIFY(QFile::link("real.txt", dir.filePath("middle.txt")));
        QVERIFY(QFile::link("middle.txt", out));
      } else {
        QVERIFY(QFile::link("real.txt", out));  // relative, as users make them
      }
    }
    TFailure error;
    QVERIFY2(ReplaceFile(out, NewContent.toStdString(), &error), qPrintable(error.Reason));
    QCOMPARE(ReadAll(real), NewContent);
    QCOMPARE(QFileInfo(out).isSymLink(), real != out);
    QCOMPARE(Names(dir.path()), expectedNames);
  }

  // A chain of links is followed as far as the kernel follows one (40
  // links); one link more is refused and nothing is written.
  void followsChainsAsFarAsTheKernel_data() {
    QTest::addColumn<int>("links");
    QTest::newRow("40 links") << 40;
    QTest::newRow("41 links") << 41;
  }
  void followsChainsAsFarAsTheKernel() {
    QFETCH(int, links);
    QTemporaryDir dir;
    const QString real = dir.filePath("real.txt");
    QVERIFY(WriteAll(real, OldContent));
    QString next = "real.txt";
    for (int i = 1; i <= links; ++i) {
      const QString name = QStringLiteral("link%1").arg(i);
      QVERIFY(QFile::link(next, dir.filePath(name)));
      next = name;
    }
    const QString out = dir.filePath(next);
    const bool followed = links <= 40;
    // The kernel's own verdict on the same chain.
    const int fd = ::open(QFile::encodeName(out).constData(), O_RDONLY | O_CLOEXEC);
    QCOMPARE(fd >= 0 || errno != ELOOP, followed);
    if (fd >= 0) ::close(fd);

    const QStringList before = Names(dir.path());
    TFailure error;
    QCOMPARE(CanReplaceFile(out, &error), followed);
    if (!followed) QCOMPARE(error.Reason, QString::fromUtf8(std::strerror(ELOOP)));
    QCOMPARE(ReplaceFile(out, NewContent.toStdString(), &error), followed);
    if (!followed) QCOMPARE(error.Reason, QString::fromUtf8(std::strerror(ELOOP)));
    QCOMPARE(ReadAll(real), followed ? NewContent : OldContent);
    QCOMPARE(Names(dir.path()), before);
  }

  // In a sticky folder anyone may write (like /tmp) a link or a file of
  // another user may have been planted: as the kernel does, such a link is
  // not followed and such a file not replaced, unless it is the folder
  // owner's. "planted" is the link or file whose owner the row sets; "out" is
  // the path the user gives, "target" the file the write would replace.
  void refusesWhatAnotherUserPlantedInASharedFolder_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<int>("folderOwner");
    QTest::addColumn<int>("plantedOwner");
    QTest::addColumn<QString>("refusal");  // the refused path's name and the reason
    // clang-format off
    QTest::newRow("planted link to a file")              << "link"        << 01777 << Me     << Nobody << "shared/out.png" + LinkRefused;
    QTest::newRow("planted dangling link")               << "dangling"    << 01777 << Me     << Nobody << "shared/out.png" + LinkRefused;
    QTest::newRow("planted link to another folder")      << "elsewhere"   << 01777 << Me     << Nobody << "shared/out.png" + LinkRefused;
    QTest::newRow("planted link down a chain")           << "chain"       << 01777 << Me     << Nobody << "shared/planted.png" + LinkRefused;
    QTest::newRow("own link to a file")                  << "link"        << 01777 << Me     << Me     << QString();
    QTest::newRow("own dangling link")                   << "dangling"    << 01777 << Me     << Me     << QString();
    QTest::newRow("own link to another folder")          << "elsewhere"   << 01777 << Me     << Me     << QString();
    QTest::newRow("own link down a chain")               << "chain"       << 01777 << Me     << Me     << QString();
    QTest::newRow("link of the folder's owner")          << "link"        << 01777 << Nobody << Nobody << QString();
    QTest::newRow("link in a non-sticky folder")         << "link"        << 0777  << Me     << Nobody << QString();
    QTest::newRow("another user's file")                 << "file"        << 01777 << Me     << Nobody << "shared/out.png" + FileRefused;
    QTest::newRow("another user's file, linked")         << "linked file" << 01777 << Me     << Nobody << "shared/real.png" + FileRefused;
    QTest::newRow("file of the folder's owner")          << "file"        << 01777 << Nobody << Nobody << QString();
    QTest::newRow("another user's file, private folder") << "file"        << 0755  << Me     << Nobody << QString();
    QTest::newRow("own file")                            << "file"        << 01777 << Me     << Me     << QString();
    // clang-format on
  }
  void refusesWhatAnotherUserPlantedInASharedFolder() {
    QFETCH(QString, kind);
    QFETCH(int, folderMode);
    QFETCH(int, folderOwner);
    QFETCH(int, plantedOwner);
    QFETCH(QString, refusal);
    if ((folderOwner != Me || plantedOwner != Me) && ::geteuid() != 0)
      QSKIP("giving a file to another user needs root");
    QTemporaryDir dir;
    const QString shared = dir.filePath("shared");
    const QStringList folders = {shared, dir.filePath("own"), dir.filePath("other")};
    for (const QString &folder : folders) QVERIFY(QDir().mkdir(folder));
    QVERIFY(::chmod(QFile::encodeName(shared).constData(), mode_t(folderMode)) == 0);
    QVERIFY(Chown(shared, folderOwner));

    QString out = dir.filePath("shared/out.png");
    QString target = dir.filePath("shared/real.png");
    if (kind == "link") {
      QVERIFY(WriteAll(target, OldContent));
      QVERIFY(MakeLink("real.png", out, plantedOwner));
    } else if (kind == "dangling") {
      QVERIFY(MakeLink("real.png", out, plantedOwner));
    } else if (kind == "elsewhere") {
      target = dir.filePath("other/real.png");
      QVERIFY(WriteAll(target, OldContent));
      QVERIFY(MakeLink(target, out, plantedOwner));
    } else if (kind == "chain") {
      out = dir.filePath("own/out.png");
      QVERIFY(WriteAll(target, OldContent));
      QVERIFY(MakeLink("real.png", dir.filePath("shared/planted.png"), plantedOwner));
      QVERIFY(MakeLink(dir.filePath("shared/planted.png"), out));
    } else if (kind == "linked file") {
      out = dir.filePath("own/out.png");
      QVERIFY(WriteAll(target, OldContent));
      QVERIFY(Chown(target, plantedOwner));
      QVERIFY(MakeLink(target, out));
    } else {
      target = out;
      QVERIFY(WriteAll(target, OldContent));
      QVERIFY(::chmod(QFile::encodeName(target).constData(), 0640) == 0);
      QVERIFY(Chown(target, plantedOwner));
    }
    const bool wasLink = QFileInfo(out).isSymLink();
    const QByteArray oldBytes = ReadAll(target);
    const struct stat oldInfo = StatOf(target);
    QList<QStringList> names;
    for (const QString &folder : folders) names << Names(folder);
    const auto nothingChanged = [&] {
      for (qsizetype i = 0; i < folders.size(); ++i)
        if (Names(folders[i]) != names[i]) return false;
      return ReadAll(target) == oldBytes;
    };

    TFailure error;
    if (!refusal.isEmpty()) {
      const QString expected = dir.filePath(refusal);
      QVERIFY(!CanReplaceFile(out, &error));
      QCOMPARE(error.Reason, expected);
      QCOMPARE(error.Kind, TFailureKind::Refused);
      QVERIFY(nothingChanged());
      QVERIFY(!ReplaceFile(out, NewContent.toStdString(), &error));
      QCOMPARE(error.Reason, expected);
      QCOMPARE(error.Kind, TFailureKind::Refused);
      QVERIFY(nothingChanged());
      TFileReplacer file(out);
      QVERIFY(!file.Open());
      QCOMPARE(file.Failure().Step, TFailureStep::Create);
      QCOMPARE(file.Failure().Reason, expected);
      QVERIFY(!file.Write(NewContent.toStdString()) && !file.Commit());
      QCOMPARE(file.Failure().Reason, expected);
      QCOMPARE(file.Failure().Kind, TFailureKind::Refused);
      QVERIFY(nothingChanged());
      return;
    }

    QVERIFY2(CanReplaceFile(out, &error), qPrintable(error.Reason));
    QVERIFY(nothingChanged());
    QVERIFY2(ReplaceFile(out, NewContent.toStdString(), &error), qPrintable(error.Reason));
    QCOMPARE(ReadAll(target), NewContent);
    QCOMPARE(QFileInfo(out).isSymLink(), wasLink);
    if (kind == "dangling") names[0] = QStringList{"out.png", "real.png"};
    for (qsizetype i = 0; i < folders.size(); ++i) QCOMPARE(Names(folders[i]), names[i]);
    if (oldBytes != "<missing>") {
      const struct stat info = StatOf(target);
      QCOMPARE(info.st_uid, oldInfo.st_uid);
      QCOMPARE(info.st_mode, oldInfo.st_mode);
    }
  }

  void keepsTheModeOfTheReplacedFile() {
    QTemporaryDir dir;
    const QString out = dir.filePath("mode.txt");
    QVERIFY(WriteAll(out, OldContent));
    QVERIFY(::chmod(QFile::encodeName(out).constData(), 0640) == 0);
    QVERIFY(ReplaceFile(out, NewContent.toStdString()));
    struct stat info {};
    QVERIFY(::stat(QFile::encodeName(out).constData(), &info) == 0);
    QCOMPARE(info.st_mode & 07777, mode_t(0640));
  }

  // A file whose mode keeps the user from writing it stays as it is, though
  // the folder would let a rename replace it; the check before the work says
  // so too. Root is checked as an ordinary user, who owns the file.
  void replacesOnlyWhatTheModeAllows_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("read-only") << 0444 << false;
    QTest::newRow("owner may write") << 0644 << true;
  }
  void replacesOnlyWhatTheModeAllows() {
    QFETCH(int, mode);
    QFETCH(bool, replaced);
    QTemporaryDir dir;
    QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0777) == 0);
    const QString out = dir.filePath("out.ini");
    QVERIFY(WriteAll(out, OldContent));
    QVERIFY(::chmod(QFile::encodeName(out).constData(), mode_t(mode)) == 0);
    if (::geteuid() == 0) QVERIFY(Chown(out, Nobody));
    bool checked = false;
    bool written = false;
    TFailure checkFailure;
    TFailure failure;
    {
      TAsOrdinaryUser user;
      checked = CanReplaceFile(out, &checkFailure);
      written = ReplaceFile(out, NewContent.toStdString(), &failure);
    }
    QCOMPARE(checked, replaced);
    QCOMPARE(written, replaced);
    QCOMPARE(ReadAll(out), replaced ? NewContent : OldContent);
    QCOMPARE(StatOf(out).st_mode & 07777, mode_t(mode));
    QCOMPARE(Names(dir.path()), QStringList{"out.ini"});
    if (!replaced) {
      QCOMPARE(failure.Kind, TFailureKind::Permission);
      QCOMPARE(failure.Step, TFailureStep::Create);
      QCOMPARE(failure.Reason, QString::fromUtf8(std::strerror(EACCES)));
      QCOMPARE(checkFailure.Reason, failure.Reason);
    }
  }

  // A FIFO and a device are written through, never replaced by a file.
  void writesThroughFifoAndDevice() {
    QTemporaryDir dir;
    const QString fifo = dir.filePath("pipe");
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    QByteArray received;
    std::thread reader([&] {
      QFile f(fifo);
      if (f.open(QIODevice::ReadOnly)) received = f.readAll();
    });
    // The reader must be there first: a pipe without one is refused, not waited for.
    bool ok = false;
    TFailure error;
    for (int i = 0; i < 500 && !ok; ++i) {
      ok = ReplaceFile(fifo, NewContent.toStdString(), &error);
      if (!ok) QTest::qWait(10);
    }
    reader.join();
    QVERIFY2(ok, qPrintable(error.Reason));
    QCOMPARE(received, NewContent);
    QVERIFY(QFileInfo(fifo).exists() && !QFileInfo(fifo).isFile());
    QCOMPARE(Names(dir.path()), QStringList{"pipe"});

    QVERIFY(ReplaceFile("/dev/null", NewContent.toStdString()));
    QVERIFY(!QFileInfo("/dev/null").isFile());
    QVERIFY(!ReplaceFile("/dev/full", NewContent.toStdString(), &error));
    QCOMPARE(error.Reason, QString::fromUtf8(std::strerror(ENOSPC)));
    QCOMPARE(error.Kind, TFailureKind::NoSpace);
  }

  void refusesAFifoWithoutReaderAtOnce() {
    QTemporaryDir dir;
    const QString fifo = dir.filePath("pipe");
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    TFileReplacer file(fifo);
    QVERIFY(!file.Open());
    QCOMPARE(file.Failure().Step, TFailureStep::Create);
  }

  // Nothing reaches the target before Commit, and a discarded write leaves
  // nothing behind. While it is written the new content has no name in the
  // folder, so a program killed meanwhile leaves nothing either.
  void discardLeavesTheTargetAlone() {
    QTemporaryDir dir;
    const QString out = dir.filePath("out.txt");
    QVERIFY(WriteAll(out, OldContent));
    {
      TFileReplacer file(out);
      QVERIFY(file.Open());
      QVERIFY(file.Write("half"));
      QCOMPARE(ReadAll(out), OldContent);
      QCOMPARE(Names(dir.path()), QStringList{"out.txt"});
    }
    QCOMPARE(ReadAll(out), OldContent);
    QCOMPARE(Names(dir.path()), QStringList{"out.txt"});
  }

  // Where the file cannot stay unnamed (no /proc to name it by, a file
  // system without unnamed files), it is written under a hidden temporary
  // name instead, with the same guarantees: the whole new content or the
  // old, and no temporary file left.
  void withoutUnnamedFilesUsesANamedTemporaryFile_data() {
    QTest::addColumn<bool>("fullDisk");
    QTest::newRow("replaced") << false;
    QTest::newRow("full disk") << true;
  }
  void withoutUnnamedFilesUsesANamedTemporaryFile() {
    QFETCH(bool, fullDisk);
    TScratchDisk disk;
    if (!disk.Mounted()) QSKIP("a mount namespace without /proc needs root");
    QVERIFY(disk.Put("out.txt", OldContent));
    if (fullDisk) disk.Fill();
    const QStringList before = disk.Names();
    const QString out = disk.Path("out.txt");
    const std::string content(fullDisk ? 200000 : 10, 'n');
    // A child of its own with /proc gone, so that this process keeps it.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
      const bool isolated = ::unshare(CLONE_NEWNS) == 0 &&
                            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                            ::umount2("/proc", MNT_DETACH) == 0 &&
                            ::access("/proc/self", F_OK) != 0;
      if (!isolated) ::_exit(3);
      TFileReplacer file(out);
      const bool opened = file.Open();
      // While it is written the temporary file has a name of its own.
      const bool named = opened && disk.Names().size() == before.size() + 1;
      const bool replaced = opened && file.Write(content) && file.Commit();
      ::_exit(!named ? 4 : replaced ? 0 : 1);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3) QSKIP("no mount namespace here");
    QCOMPARE(WEXITSTATUS(status), fullDisk ? 1 : 0);
    QCOMPARE(ReadAll(out), fullDisk ? OldContent : QByteArray::fromStdString(content));
    QCOMPARE(disk.Names(), before);
  }

  // A full disk and a read-only one: the old content stays byte for byte
  // and no temporary file is left, whatever the size of the new content.
  void failingDiskKeepsTheOldFile_data() {
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<int>("newSize");
    QTest::newRow("full, small write") << false << 10;
    QTest::newRow("full, large write") << false << 200000;
    QTest::newRow("read-only") << true << 10;
  }
  void failingDiskKeepsTheOldFile() {
    QFETCH(bool, readOnly);
    QFETCH(int, newSize);
    TScratchDisk disk;
    if (!disk.Mounted()) QSKIP("mounting a small tmpfs needs root");
    QVERIFY(disk.Put("out.txt", OldContent));
    if (readOnly)
      QVERIFY(disk.MakeReadOnly());
    else
      disk.Fill();
    const QStringList before = disk.Names();
    TFailure error;
    QVERIFY(!ReplaceFile(disk.Path("out.txt"), std::string(size_t(newSize), 'n'), &error));
    QCOMPARE(error.Reason, QString::fromUtf8(std::strerror(readOnly ? EROFS : ENOSPC)));
    QCOMPARE(error.Kind, readOnly ? TFailureKind::ReadOnly : TFailureKind::NoSpace);
    QCOMPARE(ReadAll(disk.Path("out.txt")), OldContent);
    QCOMPARE(disk.Names(), before);
  }

  // The check before a long job finds what the write would find later.
  void canReplaceAnswersBeforeTheWork() {
    QTemporaryDir dir;
    TFailure error;
    QVERIFY(CanReplaceFile(dir.filePath("new.txt"), &error));
    QVERIFY(CanReplaceFile("/dev/null", &error));
    QVERIFY(!CanReplaceFile(dir.path(), &error));
    QCOMPARE(error.Kind, TFailureKind::NotRegular);
    QCOMPARE(Names(dir.path()), QStringList{});
    TScratchDisk disk;
    if (!disk.Mounted()) QSKIP("mounting a small tmpfs needs root");
    QVERIFY(disk.MakeReadOnly());
    QVERIFY(!CanReplaceFile(disk.Path("x.txt"), &error));
    QCOMPARE(error.Reason, QString::fromUtf8(std::strerror(EROFS)));
    QCOMPARE(error.Kind, TFailureKind::ReadOnly);
  }
};

QTEST_GUILESS_MAIN(TestFileReplacer)
#include "test_file_replacer.moc"
