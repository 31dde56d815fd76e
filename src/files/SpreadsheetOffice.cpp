#include "files/SpreadsheetOffice.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "files/SpreadsheetBackendPlugin.h"
#include "files/SpreadsheetErrors.h"

namespace torvex {

namespace {

constexpr int RetryIntervalMs = 250;
const char FallbackOfficeProgram[] = "/usr/lib/libreoffice/program/soffice";

[[noreturn]] void Fail(const char *description) { throw std::runtime_error(description); }
[[noreturn]] void Unavailable(const char *description) { throw TOfficeUnavailable(description); }

bool HasDisplay() {
  return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// The pipe's socket lives in a world-writable folder: anyone could have put
// one there under our name, and would then receive the profile. Only a
// socket of our own is used; one that does not exist yet is fine.
void CheckPipeOwner(const QString &socketPath) {
  struct stat status {};
  if (lstat(QFile::encodeName(socketPath).constData(), &status) != 0) return;
  if (status.st_uid != getuid()) Fail(SpreadsheetForeignPipe);
}

// Lets pending events (painting, timers) through but no user input, so no
// command can start while the export waits.
void WaitWithoutUserInput(int ms) {
  if (!QCoreApplication::instance()) {
    QThread::msleep(static_cast<unsigned long>(ms));
    return;
  }
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec(QEventLoop::ExcludeUserInputEvents);
}

// Inodes of the sockets listening at this path, from the kernel's table of
// Unix sockets; the office's pipe is one of them.
QSet<QByteArray> ListeningSockets(const QByteArray &path) {
  constexpr unsigned AcceptsConnections = 0x10000;
  QSet<QByteArray> inodes;
  QFile table(QStringLiteral("/proc/net/unix"));
  if (!table.open(QIODevice::ReadOnly)) return inodes;
  table.readLine();  // the column names
  while (!table.atEnd()) {
    // Num RefCount Protocol Flags Type St Inode Path
    const QList<QByteArray> fields = table.readLine().simplified().split(' ');
    if (fields.size() < 8 || fields[7] != path) continue;
    if (fields[3].toUInt(nullptr, 16) & AcceptsConnections) inodes.insert(fields[6]);
  }
  return inodes;
}

// True when the process at this /proc folder has one of the sockets open.
bool HoldsAnyOf(const QByteArray &processDir, const QSet<QByteArray> &socketInodes) {
  if (socketInodes.isEmpty()) return false;
  const QByteArray fdDir = processDir + "/fd";
  DIR *fds = opendir(fdDir.constData());
  if (!fds) return false;
  bool holds = false;
  while (const dirent *fd = readdir(fds)) {
    char target[64];
    const ssize_t length = readlinkat(dirfd(fds), fd->d_name, target, sizeof target);
    if (length <= 0 || size_t(length) >= sizeof target) continue;
    const QByteArray link(target, length);  // "socket:[inode]"
    if (link.startsWith("socket:[") && link.endsWith(']') &&
        socketInodes.contains(link.mid(8, link.size() - 9))) {
      holds = true;
      break;
    }
  }
  closedir(fds);
  return holds;
}

}  // namespace

QString DefaultOfficePipeName() { return QStringLiteral("torvex_profiler_calc_%1").arg(getuid()); }

TSpreadsheetOfficeOptions DefaultSpreadsheetOfficeOptions() {
  TSpreadsheetOfficeOptions options;
  const QString programDir = QCoreApplication::applicationDirPath();
  options.BackendPath = programDir + '/' + QString::fromLatin1(CalcBackendFileName);
#ifdef TORVEX_BACKEND_FROM_BIN
  // Installed, the backend sits in the library folder that belongs to the
  // program folder, wherever the installation was unpacked.
  const QString installed =
      QDir::cleanPath(programDir + QStringLiteral("/" TORVEX_BACKEND_FROM_BIN "/") +
                      QString::fromLatin1(CalcBackendFileName));
  if (!QFileInfo::exists(options.BackendPath) && QFileInfo::exists(installed))
    options.BackendPath = installed;
#endif
  const QString fallbackProgram = QString::fromLatin1(FallbackOfficeProgram);
  QString program = QStandardPaths::findExecutable(QStringLiteral("soffice"));
  if (program.isEmpty() && QFileInfo(fallbackProgram).isExecutable()) program = fallbackProgram;
  options.OfficeProgram = program;
  // soffice on the PATH is normally a link into the office's program folder;
  // a wrapper script elsewhere is not, so try the usual folder then.
  for (const QString &candidate : {program, fallbackProgram}) {
    const QString real = candidate.isEmpty() ? QString() : QFileInfo(candidate).canonicalFilePath();
    if (real.isEmpty()) continue;
    const QString dir = QFileInfo(real).absolutePath();
    if (QFileInfo::exists(dir + QStringLiteral("/fundamentalrc"))) {
      options.OfficeProgramDir = dir;
      break;
    }
  }
  options.PipeName = DefaultOfficePipeName();
  return options;
}

QString OfficePipeSocketPath(const QString &pipeName) {
  // The office's runtime puts pipes into /tmp, or /var/tmp if /tmp is not writable.
  const char *folder = access("/tmp", W_OK) == 0 ? "/tmp" : "/var/tmp";
  return QStringLiteral("%1/OSL_PIPE_%2_%3")
      .arg(QString::fromLatin1(folder))
      .arg(getuid())
      .arg(pipeName);
}

QStringList OfficeStartArguments(const QString &pipeName) {
  return {QStringLiteral("--nologo"), QStringLiteral("--norestore"), QStringLiteral("--nodefault"),
          QStringLiteral("--accept=pipe,name=%1;urp;").arg(pipeName)};
}

bool OfficeHasUserInterface(const QString &programDir) {
  return !QDir(programDir).entryList({QStringLiteral("libvclplug_*")}, QDir::Files).isEmpty();
}

bool OfficeOnPipeIsHeadless(const QString &pipeName) {
  const QByteArray pipeArgument = "pipe,name=" + QFile::encodeName(pipeName) + ';';
  const QSet<QByteArray> pipeSockets =
      ListeningSockets(QFile::encodeName(OfficePipeSocketPath(pipeName)));
  const QDir processes(QStringLiteral("/proc"));
  for (const QString &entry : processes.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool isPid = false;
    entry.toUInt(&isPid);
    if (!isPid) continue;
    struct stat status {};
    const QByteArray dir = QFile::encodeName(processes.filePath(entry));
    if (stat(dir.constData(), &status) != 0 || status.st_uid != getuid()) continue;
    QFile cmdline(processes.filePath(entry) + QStringLiteral("/cmdline"));
    if (!cmdline.open(QIODevice::ReadOnly)) continue;
    bool accepts = false, headless = false;
    for (const QByteArray &argument : cmdline.readAll().split('\0')) {
      if (argument.startsWith("--accept=") || argument.startsWith("-accept="))
        accepts = accepts || argument.contains(pipeArgument);
      headless = headless || argument == "--headless" || argument == "-headless";
    }
    if (headless && (accepts || HoldsAnyOf(dir, pipeSockets))) return true;
  }
  return false;
}

std::unique_ptr<TSpreadsheetAutomation> CreateOfficeAutomation(
    const TSpreadsheetOfficeOptions &options) {
  if (options.OfficeProgramDir.isEmpty() ||
      !QFileInfo::exists(options.OfficeProgramDir + QStringLiteral("/fundamentalrc")))
    Unavailable(SpreadsheetNotStartable);
  // Such an office aborts when it is started or asked for a window while a
  // display is around; tell the user what to install instead.
  if (!OfficeHasUserInterface(options.OfficeProgramDir)) Unavailable(SpreadsheetNoUserInterface);
  // Never unloaded: the office's runtime libraries do not support it.
  QLibrary plugin(options.BackendPath);
  auto *create = reinterpret_cast<TCreateCalcBackend *>(plugin.resolve(CalcBackendEntryName));
  if (!create) Unavailable(SpreadsheetNotStartable);

  TCalcBackendSetup setup;
  setup.OfficeProgramDir = QFile::encodeName(options.OfficeProgramDir).toStdString();
  setup.PipeName = options.PipeName.toStdString();
  setup.Connect = [options](const std::function<bool()> &tryConnect) {
    ConnectToOffice(options, tryConnect);
  };
  const QString pipeName = options.PipeName;
  setup.OfficeIsHeadless = [pipeName] { return OfficeOnPipeIsHeadless(pipeName); };
  return std::unique_ptr<TSpreadsheetAutomation>(create(setup));
}

void ConnectToOffice(const TSpreadsheetOfficeOptions &options,
                     const std::function<bool()> &tryConnect) {
  const QString socketPath = OfficePipeSocketPath(options.PipeName);
  CheckPipeOwner(socketPath);
  if (tryConnect()) return;
  if (!HasDisplay()) Unavailable(SpreadsheetNoDisplay);
  // An argument vector, no shell: nothing in it can change the command.
  if (options.OfficeProgram.isEmpty() ||
      !QProcess::startDetached(options.OfficeProgram, OfficeStartArguments(options.PipeName)))
    Unavailable(SpreadsheetNotStartable);
  const QDeadlineTimer deadline(options.StartTimeoutMs);
  while (!deadline.hasExpired()) {
    WaitWithoutUserInput(
        static_cast<int>(std::min<qint64>(RetryIntervalMs, deadline.remainingTime())));
    CheckPipeOwner(socketPath);
    if (tryConnect()) return;
  }
  Fail(SpreadsheetNoAnswer);
}

}  // namespace torvex
