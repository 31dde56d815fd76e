// Start-up read and closing write of a large settings file.
// Usage: bench_settings [megabytes] [--last] [--window] [--make FILE]
// (default 100; the file is made in a temporary folder: a [Ports] section,
// the two sections of the tool, and filler sections of other programs that
// must come back byte for byte. --last puts the tool's sections after the
// filler, so that nothing short of the whole file answers the start-up;
// --window starts and closes the main window (offscreen) on the file instead
// of calling the settings functions as the command line does; --make FILE
// only writes the file, for timing the executables on it.)
// Peak memory is the kernel's high-water mark of the resident set, reset
// after the file is made so that each step shows its own.
#include <QApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/SpinEdit.h"
#include "app/TorvexProfilerMain.h"
#include "settings/PortSettings.h"
#include "settings/SettingsFile.h"

using namespace torvex;

namespace {

const QByteArray ToolSections =
    "[Ports]\r\nCOM1=/dev/ttyUSB0\r\n"
    "[Settings]\r\nCOMPort=2\r\n"
    "[Parameters]\r\nVStart=-100\r\n";
// What the closing write makes of them: VStart changed to 123, the missing
// keys after the section's last key.
const QByteArray ToolSectionsWritten =
    "[Ports]\r\nCOM1=/dev/ttyUSB0\r\n"
    "[Settings]\r\nCOMPort=2\r\n"
    "[Parameters]\r\nVStart=123\r\nMotor=1\r\nVEnd=0\r\nPulseDiv=5\r\nMicrosteps=4\r\n";

// Writes the file; returns the SHA-1 of what the closing write must leave.
QByteArray MakeFile(const QString &path, qint64 megabytes, bool last) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return QByteArray();
  QCryptographicHash expected(QCryptographicHash::Sha1);
  QByteArray block;
  for (int i = 0; block.size() < (1 << 20); ++i)
    block += "[Other" + QByteArray::number(i) + "]\r\nkey=value of another program\r\n";
  if (!last) {
    file.write(ToolSections);
    expected.addData(ToolSectionsWritten);
  }
  for (qint64 i = 0; i < megabytes; ++i) {
    file.write(block);
    expected.addData(block);
  }
  if (last) {
    file.write(ToolSections);
    expected.addData(ToolSectionsWritten);
  }
  return expected.result();
}

QByteArray Sha1Of(const QString &path) {
  QFile file(path);
  QCryptographicHash hash(QCryptographicHash::Sha1);
  return file.open(QIODevice::ReadOnly) && hash.addData(&file) ? hash.result() : QByteArray();
}

// A field of /proc/self/status in MB ("VmHWM", "VmRSS").
double StatusMb(const char *field) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray &line : status.readAll().split('\n'))
    if (line.startsWith(field))
      return line.mid(qsizetype(std::strlen(field)) + 1).trimmed().split(' ').first().toDouble() /
             1024.0;
  return -1;
}

// Starts the high-water mark of the resident set afresh.
void ResetPeak() {
  QFile clear(QStringLiteral("/proc/self/clear_refs"));
  if (clear.open(QIODevice::WriteOnly)) clear.write("5");
}

}  // namespace

int main(int argc, char **argv) {
  qint64 megabytes = 100;
  bool last = false, window = false;
  QString make;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--last") == 0)
      last = true;
    else if (std::strcmp(argv[i], "--window") == 0)
      window = true;
    else if (std::strcmp(argv[i], "--make") == 0 && i + 1 < argc)
      make = QString::fromLocal8Bit(argv[++i]);
    else
      megabytes = std::atoll(argv[i]);
  }
  if (window && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  std::unique_ptr<QCoreApplication> app = window ? std::make_unique<QApplication>(argc, argv)
                                                 : std::make_unique<QCoreApplication>(argc, argv);
  if (!make.isEmpty()) return MakeFile(make, megabytes, last).isEmpty() ? 1 : 0;

  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("TorvexProfiler910.ini"));
  const QByteArray expected = MakeFile(path, megabytes, last);
  if (expected.isEmpty()) return 1;
  const double fileMb = double(QFile(path).size()) / (1 << 20);
  const double baseMb = StatusMb("VmRSS");
  ResetPeak();

  QElapsedTimer timer;
  timer.start();
  bool portsRead = false;
  int read = 0;
  std::unique_ptr<TFormTorvexProfiler> form;
  if (window) {
    form = std::make_unique<TFormTorvexProfiler>(path);
    form->show();
    QCoreApplication::processEvents();
    portsRead = form->Session().PortMap().Devices[0] == QStringLiteral("/dev/ttyUSB0");
    read = form->findChild<TSpinEdit *>(QStringLiteral("EditVStart"))->Value() == -100 ? 6 : 0;
  } else {
    // As the command line starts: one read of the file for the port map and the keys.
    const TIniFile startFile = ReadSettingsFile(path);
    portsRead = !ReadPortMap(startFile, {}).Devices[0].isEmpty();
    ReadSettings(startFile, [&](TSettingKey key, int value) {
      read += key == TSettingKey::VStart ? value == -100 : 1;
    });
  }
  const qint64 readMs = timer.elapsed();
  const double readPeakMb = StatusMb("VmHWM");
  const double keptMb = StatusMb("VmRSS");
  ResetPeak();

  timer.restart();
  if (window) {
    form->findChild<TSpinEdit *>(QStringLiteral("EditVStart"))->SetValue(123);
    form->close();
  } else {
    TSettingsValues values;
    values.COMPort = 2;
    values.VStart = 123;
    WriteSettings(path, values);
  }
  const qint64 writeMs = timer.elapsed();
  const double writePeakMb = StatusMb("VmHWM");
  const bool kept = Sha1Of(path) == expected;

  std::printf("front-end               %s\n",
              window ? "the window (offscreen), shown and closed" : "the settings functions");
  std::printf("settings file           %.1f MiB, the tool's sections %s the filler\n", fileMb,
              last ? "after" : "before");
  std::printf("resident before         %.1f MiB\n", baseMb);
  std::printf("start-up read           %lld ms (ports %s, %d of 6 keys)\n", readMs,
              portsRead ? "read" : "NOT READ", read);
  std::printf("  peak resident         %.1f MiB (%.2f x the file)\n", readPeakMb,
              readPeakMb / fileMb);
  std::printf("  resident after        %.1f MiB\n", keptMb);
  std::printf("closing write           %lld ms (6 keys)\n", writeMs);
  std::printf("  peak resident         %.1f MiB (%.2f x the file)\n", writePeakMb,
              writePeakMb / fileMb);
  std::printf("other sections kept     %s\n", kept ? "byte for byte" : "NO: the file differs");
  return portsRead && read == 6 && kept ? 0 : 1;
}
