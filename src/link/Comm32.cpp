#include "link/Comm32.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <cerrno>
#include <limits>

namespace torvex {

namespace {

// Where lock files of serial devices are kept: the serial port takes the
// first of these that it may write, other programs one of the others.
const char *const LockDirectories[] = {"/var/lock",  "/run/lock",        "/var/lock/lockdev",
                                       "/etc/locks", "/var/spool/locks", "/var/spool/uucp",
                                       "/tmp",       "/var/tmp"};

// The device node a name leads to (through symbolic links, such as the
// /dev/serial/by-id names); the name itself when it leads nowhere.
QString DeviceNode(const QString &device) {
  const QString node = QFileInfo(device).canonicalFilePath();
  return node.isEmpty() ? device : node;
}

// The program name of a process, or "" when it is not running here.
QString ProgramOf(qint64 pid) {
  QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
  if (!comm.open(QIODevice::ReadOnly)) return QString();
  QString name = QString::fromLocal8Bit(comm.readAll()).trimmed();
  // The kernel keeps only 15 characters of the name; the command line has
  // it whole.
  if (name.size() == 15) {
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (cmdline.open(QIODevice::ReadOnly)) {
      const QString program =
          QFileInfo(QString::fromLocal8Bit(cmdline.readAll().split('\0').value(0))).fileName();
      if (program.startsWith(name)) name = program;
    }
  }
  return name;
}

// A lock file of the device: the process it names, and whether that
// process runs.
struct TLockFile {
  QString Path;
  qint64 Pid = 0;  // 0: the file names no process
  bool Live = false;
};

// The PID a lock file begins with, or 0 when it has none. Serial tools
// write it as "%10d\n", the serial port's own lock file on a first line of
// its own before the program and host.
qint64 LockPid(QFile &lock) {
  bool isNumber = false;
  const qint64 pid = QString::fromLatin1(lock.readLine(64)).trimmed().toLongLong(&isNumber);
  // Beyond what a PID can be, it would name another process once cut short.
  return isNumber && pid > 0 && pid <= std::numeric_limits<pid_t>::max() ? pid : 0;
}

// Only "no such process" says a process has ended; one of another user,
// which may not be signalled, runs as well.
bool ProcessRuns(qint64 pid) { return ::kill(pid_t(pid), 0) == 0 || errno != ESRCH; }

// The device's lock files that may be read, in the order of
// LockDirectories, each once. They are named after the device node without
// "/dev/" ("LCK..ttyUSB0", "LCK..pts_5").
QList<TLockFile> LockFiles(const QString &device) {
  QString node = DeviceNode(device);
  if (node.startsWith(QStringLiteral("/dev/"))) node = node.mid(5);
  const QString name = QStringLiteral("LCK..") + node.replace(u'/', u'_');
  QList<TLockFile> locks;
  QStringList seen;  // directories reached by more than one name (/var/lock -> /run/lock)
  for (const char *directory : LockDirectories) {
    const QString path = QString::fromLatin1(directory);
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty() || seen.contains(canonical)) continue;
    seen << canonical;
    QFile lock(path + u'/' + name);
    if (!lock.open(QIODevice::ReadOnly)) continue;
    TLockFile found{lock.fileName(), LockPid(lock)};
    found.Live = found.Pid > 0 && ProcessRuns(found.Pid);
    locks << found;
  }
  return locks;
}

// "name (PID n)" of a running process.
QString Holder(qint64 pid) {
  const QString program = ProgramOf(pid);
  return program.isEmpty() ? QStringLiteral("the process %1").arg(pid)
                           : QStringLiteral("%1 (PID %2)").arg(program).arg(pid);
}

TFailure PortFailure(TFailureKind kind, QString reason) {
  return {kind, TFailureStep::Open, std::move(reason), 0};
}

TFailure Busy(const QString &device, const TLockFile &lock) {
  return PortFailure(TFailureKind::Busy, QStringLiteral("%1 is busy: %2 holds it (lock file %3).")
                                             .arg(device, Holder(lock.Pid), lock.Path));
}

}  // namespace

TComm32::TComm32(QObject *parent) : QObject(parent) {
  port_.setReadBufferSize(4096);
  connect(&port_, &QSerialPort::readyRead, this, [this] {
    if (!failing_) emit RxChar(int(port_.bytesAvailable()));
  });
  connect(&port_, &QSerialPort::errorOccurred, this, &TComm32::OnError);
}

TComm32::~TComm32() { Close(); }

TFailure DescribeOpenFailure(const QString &device, QSerialPort::SerialPortError error,
                             const QString &systemReason) {
  const QByteArray path = QFile::encodeName(device);
  struct stat info {};
  if (::stat(path.constData(), &info) != 0 && errno == ENOENT)
    return PortFailure(TFailureKind::NotFound,
                       QStringLiteral("The device %1 does not exist.").arg(device));
  // The effective user decides, as it did for the open.
  if (::faccessat(AT_FDCWD, path.constData(), R_OK | W_OK, AT_EACCESS) != 0 && errno == EACCES)
    return PortFailure(TFailureKind::Permission,
                       QStringLiteral("%1: Permission denied. Serial devices belong to the group "
                                      "\"dialout\": sudo adduser $USER dialout, then log in again.")
                           .arg(device));
  if (error == QSerialPort::PermissionError) {  // access allowed: locked or held exclusively
    const QList<TLockFile> locks = LockFiles(device);
    for (const TLockFile &lock : locks)
      if (lock.Live) return Busy(device, lock);
    // Opening removes such a file where the user may.
    if (!locks.isEmpty())
      return PortFailure(
          TFailureKind::Permission,
          QStringLiteral("%1 is locked: the lock file %2 names no running program, but you may "
                         "not remove it: sudo rm %2, then open the port again.")
              .arg(device, locks.first().Path));
    return PortFailure(
        TFailureKind::Busy,
        QStringLiteral("%1 is busy: another program, such as ModemManager, holds it.").arg(device));
  }
  const TFailureKind kind =
      error == QSerialPort::DeviceNotFoundError ? TFailureKind::NotFound : TFailureKind::Other;
  return PortFailure(kind, QStringLiteral("%1: %2.").arg(device, systemReason));
}

void TComm32::Open() {
  Close();
  failing_ = false;
  openFailure_ = {};
  const QString device = resolver_ ? resolver_(deviceName_) : deviceName_;
  if (device.isEmpty()) {
    openFailure_ =
        PortFailure(TFailureKind::NotFound,
                    QStringLiteral("No serial device is present for %1.").arg(deviceName_));
    return;
  }
  // The serial port takes a lock file of a running program for stale, and
  // deletes it, unless the file names that program as its own lock files
  // do; serial tools go by the PID alone. Lock files are judged here first,
  // as those tools judge them. One naming this process is the port's own,
  // left to it.
  for (const TLockFile &lock : LockFiles(device)) {
    if (lock.Pid == QCoreApplication::applicationPid()) continue;
    if (lock.Live) {
      openFailure_ = Busy(device, lock);
      return;
    }
    // Where it may not be removed, the port refuses and the failure names it.
    QFile::remove(lock.Path);
  }
  // The serial port names its lock file after the path it opens: the node,
  // not whichever link to it the user chose, gives every name one lock.
  port_.setPortName(DeviceNode(device));
  if (!port_.open(QIODevice::ReadWrite)) {
    openFailure_ = DescribeOpenFailure(device, port_.error(), port_.errorString());
    port_.clearError();
    return;
  }
  const bool configured =
      port_.setBaudRate(QSerialPort::Baud19200) && port_.setDataBits(QSerialPort::Data8) &&
      port_.setParity(QSerialPort::NoParity) && port_.setStopBits(QSerialPort::OneStop) &&
      port_.setFlowControl(QSerialPort::NoFlowControl);
  if (!configured) {
    openFailure_ = PortFailure(TFailureKind::Other,
                               QStringLiteral("%1: %2.").arg(device, port_.errorString()));
    port_.close();
    port_.clearError();
    return;
  }
  // Modem lines are held on; a pseudo-terminal has none, which is fine.
  port_.setDataTerminalReady(true);
  port_.setRequestToSend(true);
  port_.clearError();
  lowLatency_ = RequestLowLatency(int(port_.handle()));
  // What the device received before (the end of a reply to an earlier
  // user of the port) answers nothing of ours.
  PurgeInput();
}

bool TComm32::IsOpen() const { return port_.isOpen() && !failing_; }

void TComm32::Close() {
  // The mode is the device's, not the port's: leave it as it was found.
  if (port_.isOpen() && lowLatency_ == TLowLatency::Taken) ReleaseLowLatency(int(port_.handle()));
  lowLatency_ = TLowLatency::Refused;
  if (port_.isOpen()) port_.close();
  port_.clearError();
}

void TComm32::Write(const QByteArray &bytes) {
  if (IsOpen()) port_.write(bytes);
}

bool TComm32::DrainOutput(int limitMs) {
  if (!IsOpen()) return false;
  QDeadlineTimer deadline(limitMs, Qt::PreciseTimer);
  port_.flush();
  while (IsOpen() && port_.bytesToWrite() > 0) {
    if (deadline.hasExpired()) return false;
    port_.waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime())));
  }
  return IsOpen();
}

QByteArray TComm32::Read(int count) { return port_.read(count); }

void TComm32::PurgeInput() {
  port_.clear(QSerialPort::Input);
  port_.readAll();
}

qint64 TComm32::InputWaiting() const {
  if (!port_.isOpen()) return 0;
  int queued = 0;
  if (::ioctl(int(port_.handle()), TIOCINQ, &queued) != 0) queued = 0;
  return port_.bytesAvailable() + queued;
}

void TComm32::OnError(QSerialPort::SerialPortError error) {
  const bool fatal = error == QSerialPort::ResourceError || error == QSerialPort::ReadError ||
                     error == QSerialPort::WriteError;
  if (!fatal || failing_ || !port_.isOpen()) return;
  // A failing device can report the same error many thousand times a
  // second; note it once and close from the event loop, outside the
  // port's own notifier.
  failing_ = true;
  QTimer::singleShot(0, this, [this] {
    Close();
    emit PortFailed();
  });
}

}  // namespace torvex
