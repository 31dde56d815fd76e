// What the tool tells a user whose port would not open.
#include <QtTest>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <QSerialPort>
#include <QSysInfo>
#include <optional>

#include "AsOrdinaryUser.h"
#include "TestFiles.h"
#include "link/Comm32.h"

using namespace torvex;

namespace {

// Where serial programs keep their lock files; the serial port takes one
// of these.
const char *const LockDirectories[] = {"/var/lock",  "/run/lock",        "/var/lock/lockdev",
                                       "/etc/locks", "/var/spool/locks", "/var/spool/uucp",
                                       "/tmp",       "/var/tmp"};

// A pseudo-terminal whose other end is a device to open.
struct TTerminal {
  int Master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  TTerminal() {
    if (Master < 0 || grantpt(Master) != 0 || unlockpt(Master) != 0) qFatal("no pseudo-terminal");
  }
  ~TTerminal() { ::close(Master); }
  QString Device() const { return QString::fromLocal8Bit(ptsname(Master)); }
  QString LockName() const { return QStringLiteral("LCK..") + Device().mid(5).replace(u'/', u'_'); }
};

qint64 FirstLinePid(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return 0;
  return file.readLine().trimmed().toLongLong();
}

// The lock file the serial port itself takes for the terminal, seen while
// a bare port holds it; "" when it is none of LockDirectories.
QString PortLockFile(const TTerminal &terminal) {
  QSerialPort port;
  port.setPortName(terminal.Device());
  if (!port.open(QIODevice::ReadWrite)) return QString();
  for (const char *directory : LockDirectories) {
    const QString path = QString::fromLatin1(directory) + u'/' + terminal.LockName();
    if (FirstLinePid(path) == QCoreApplication::applicationPid()) return path;
  }
  return QString();
}

// Lock files written by a test, removed when it ends however it ends.
class TLockFiles {
 public:
  ~TLockFiles() {
    for (const QString &path : paths_) QFile::remove(path);
  }
  bool Write(const QString &path, const QByteArray &content) {
    paths_ << path;
    return WriteAll(path, content);
  }

 private:
  QStringList paths_;
};

// A program that runs until the scope ends.
struct TSleeper {
  QProcess Process;
  TSleeper() {
    Process.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    if (!Process.waitForStarted(10000)) qFatal("cannot start sleep");
  }
  ~TSleeper() {
    Process.kill();
    Process.waitForFinished(10000);
  }
};

// The PID of a program that has ended.
qint64 EndedPid() {
  QProcess process;
  process.start(QStringLiteral("true"), QStringList());
  if (!process.waitForStarted(10000)) qFatal("cannot start true");
  const qint64 pid = process.processId();
  if (!process.waitForFinished(10000)) qFatal("true does not end");
  return pid;
}

enum THolder { Running, Ended, Nobody };

}  // namespace

class TestPortOpen : public QObject {
  Q_OBJECT
  QTemporaryDir dir_;

  QString File(const char *name, QFile::Permissions permissions) {
    const QString path = dir_.filePath(QString::fromLatin1(name));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
    file.close();
    file.setPermissions(permissions);
    return path;
  }

 private slots:
  void initTestCase() {
    // The ordinary user must reach the files.
    QVERIFY(QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                   QFile::ExeOwner | QFile::ReadOther |
                                                   QFile::ExeOther));
  }

  void portThatResolvesToNoDevice() {
    TComm32 comm;
    comm.SetResolver([](const QString &) { return QString(); });
    comm.SetDeviceName(QStringLiteral("COM3"));
    comm.Open();
    QVERIFY(!comm.IsOpen());
    QCOMPARE(comm.OpenFailure().Reason, QStringLiteral("No serial device is present for COM3."));
    QCOMPARE(comm.OpenFailure().Kind, TFailureKind::NotFound);
  }

  void missingDevice() {
    const QString path = dir_.filePath(QStringLiteral("ttyUSB7"));
    TComm32 comm;
    comm.SetResolver([path](const QString &) { return path; });
    comm.Open();
    QVERIFY(!comm.IsOpen());
    QCOMPARE(comm.OpenFailure().Reason, QStringLiteral("The device %1 does not exist.").arg(path));
    QCOMPARE(comm.OpenFailure().Kind, TFailureKind::NotFound);
  }

  void descriptions_data() {
    QTest::addColumn<bool>("everybody");  // the ordinary user may read and write it
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("expected");  // %1: the device
    QTest::addColumn<TFailureKind>("kind");
    QTest::newRow("no permission")
        << false << int(QSerialPort::PermissionError)
        << QStringLiteral(
               "%1: Permission denied. Serial devices belong to the group \"dialout\": "
               "sudo adduser $USER dialout, then log in again.")
        << TFailureKind::Permission;
    QTest::newRow("locked or held by another program")
        << true << int(QSerialPort::PermissionError)
        << QStringLiteral("%1 is busy: another program, such as ModemManager, holds it.")
        << TFailureKind::Busy;
    QTest::newRow("anything else")
        << true << int(QSerialPort::OpenError)
        << QStringLiteral("%1: Inappropriate ioctl for device.") << TFailureKind::Other;
  }
  void descriptions() {
    QFETCH(bool, everybody);
    QFETCH(int, error);
    QFETCH(QString, expected);
    QFETCH(TFailureKind, kind);
    const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner;
    const QString device = File(QTest::currentDataTag(),
                                everybody ? owner | QFile::ReadOther | QFile::WriteOther : owner);
    TFailure failure;
    {
      TAsOrdinaryUser user;
      failure = DescribeOpenFailure(device, QSerialPort::SerialPortError(error),
                                    QStringLiteral("Inappropriate ioctl for device"));
    }
    QCOMPARE(failure.Reason, expected.arg(device));
    QCOMPARE(failure.Kind, kind);
  }

  // Whatever the program that holds a lock file is called and wherever it
  // keeps the file, the port stays closed while that program runs and the
  // file stays; a lock file that names no running process is removed.
  void lockFiles_data() {
    QTest::addColumn<bool>("portsFolder");  // else the folder of another program
    QTest::addColumn<int>("holder");        // whose PID the content's %1 is
    QTest::addColumn<QString>("content");
    QTest::addColumn<bool>("opens");
    const QString standard = QStringLiteral("%1\n");  // padded to ten characters
    const QString portsOwn = QStringLiteral("%1\nminicom\n") + QSysInfo::machineHostName() + u'\n';
    QTest::newRow("running, standard format") << true << int(Running) << standard << false;
    QTest::newRow("running, the port's format") << true << int(Running) << portsOwn << false;
    QTest::newRow("running, another folder") << false << int(Running) << standard << false;
    QTest::newRow("ended, standard format") << true << int(Ended) << standard << true;
    QTest::newRow("ended, the port's format") << true << int(Ended) << portsOwn << true;
    QTest::newRow("ended, another folder") << false << int(Ended) << standard << true;
    QTest::newRow("empty") << true << int(Nobody) << QString() << true;
    QTest::newRow("garbage") << true << int(Nobody) << QStringLiteral("modem\n") << true;
    QTest::newRow("PID 0") << true << int(Nobody) << QStringLiteral("         0\n") << true;
    QTest::newRow("PID -1") << true << int(Nobody) << QStringLiteral("        -1\n") << true;
    // Cut to 32 bits, it would be 1.
    QTest::newRow("PID beyond any process")
        << true << int(Nobody) << QStringLiteral("4294967297\n") << true;
  }
  void lockFiles() {
    QFETCH(bool, portsFolder);
    QFETCH(int, holder);
    QFETCH(QString, content);
    QFETCH(bool, opens);
    TTerminal terminal;
    const QString portsLock = PortLockFile(terminal);
    QVERIFY2(!portsLock.isEmpty(), "the serial port's lock file is in none of the folders");
    QString path = portsLock;
    if (!portsFolder) {
      const QString portsFolderPath = QFileInfo(QFileInfo(portsLock).path()).canonicalFilePath();
      path.clear();
      for (const char *directory : LockDirectories) {
        const QFileInfo folder(QString::fromLatin1(directory));
        if (folder.isDir() && folder.isWritable() &&
            folder.canonicalFilePath() != portsFolderPath) {
          path = folder.filePath() + u'/' + terminal.LockName();
          break;
        }
      }
      if (path.isEmpty()) QSKIP("no other folder for lock files may be written");
    }

    std::optional<TSleeper> sleeper;
    qint64 pid = 0;
    if (holder == Running) {
      sleeper.emplace();
      pid = sleeper->Process.processId();
    } else if (holder == Ended) {
      pid = EndedPid();
    }
    const QByteArray bytes = (holder == Nobody ? content : content.arg(pid, 10)).toLatin1();
    TLockFiles locks;
    QVERIFY(locks.Write(path, bytes));

    TComm32 comm;
    const QString device = terminal.Device();
    comm.SetResolver([device](const QString &) { return device; });
    comm.Open();
    if (opens) {
      QVERIFY2(comm.IsOpen(), qPrintable(comm.OpenFailure().Reason));
      QCOMPARE(FirstLinePid(portsLock), QCoreApplication::applicationPid());
      comm.Close();
      QVERIFY(!QFile::exists(path));
    } else {
      QVERIFY(!comm.IsOpen());
      QCOMPARE(comm.OpenFailure().Reason,
               QStringLiteral("%1 is busy: sleep (PID %2) holds it (lock file %3).")
                   .arg(device)
                   .arg(pid)
                   .arg(path));
      QCOMPARE(comm.OpenFailure().Kind, TFailureKind::Busy);
      QFile lock(path);
      QVERIFY(lock.open(QIODevice::ReadOnly));
      QCOMPARE(lock.readAll(), bytes);
    }
  }

  // A lock file naming no running process that the user may not remove:
  // the refusal names it; root may remove it, and the port opens.
  void lockFileTheUserMayNotRemove() {
    if (geteuid() != 0) QSKIP("needs root, to leave a file the ordinary user may not remove");
    TTerminal terminal;
    const QString device = terminal.Device();
    QVERIFY(::chmod(QFile::encodeName(device).constData(), 0666) == 0);
    QString path;
    {
      TAsOrdinaryUser user;
      path = PortLockFile(terminal);
    }
    QVERIFY(!path.isEmpty());
    struct stat folder {};
    QVERIFY(::stat(QFile::encodeName(QFileInfo(path).path()).constData(), &folder) == 0);
    // In a folder without the sticky bit, anyone who may write it may remove it.
    if (!(folder.st_mode & S_ISVTX)) QSKIP("the lock folder lets anyone remove files");
    TLockFiles locks;
    QVERIFY(locks.Write(path, "modem\n"));

    TComm32 comm;
    comm.SetResolver([device](const QString &) { return device; });
    {
      TAsOrdinaryUser user;
      comm.Open();
    }
    QVERIFY(!comm.IsOpen());
    QCOMPARE(comm.OpenFailure().Kind, TFailureKind::Permission);
    QCOMPARE(comm.OpenFailure().Reason,
             QStringLiteral("%1 is locked: the lock file %2 names no running program, but you "
                            "may not remove it: sudo rm %2, then open the port again.")
                 .arg(device, path));
    QVERIFY(QFile::exists(path));
    comm.Open();
    QVERIFY2(comm.IsOpen(), qPrintable(comm.OpenFailure().Reason));
  }
};

QTEST_GUILESS_MAIN(TestPortOpen)
#include "test_port_open.moc"
