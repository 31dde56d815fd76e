// Start-up read and closing write of a large settings file.
// Usage: bench_settings [megabytes]   (default 100; the file is made in a
// temporary folder: a [Ports] section, the two sections of the tool, and
// filler sections of other programs that must come back byte for byte)
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

#include "settings/SettingsFile.h"
#include "link/PortMapping.h"
#include "settings/PortSettings.h"

using namespace torvex;

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const qint64 megabytes = argc > 1 ? std::atoll(argv[1]) : 100;
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("TorvexProfiler910.ini"));
  {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return 1;
    file.write(
        "[Ports]\r\nCOM1=/dev/ttyUSB0\r\n"
        "[Settings]\r\nCOMPort=2\r\n"
        "[Parameters]\r\nVStart=-100\r\n");
    QByteArray block;
    for (int i = 0; block.size() < (1 << 20); ++i)
      block += "[Other" + QByteArray::number(i) + "]\r\nkey=value of another program\r\n";
    for (qint64 i = 0; i < megabytes; ++i) file.write(block);
  }

  QElapsedTimer timer;
  timer.start();
  // As the window starts: one read of the file for the port map and the keys.
  int read = 0;
  TPortMap ports;
  {
    const TIniFile startFile = ReadSettingsFile(path);
    ports = ReadPortMap(startFile, {});
    ReadSettings(startFile, [&](TSettingKey, int) { ++read; });
  }
  const qint64 readMs = timer.elapsed();

  timer.restart();
  TSettingsValues values;
  values.VStart = 123;
  WriteSettings(path, values);
  const qint64 writeMs = timer.elapsed();

  QFile file(path);
  std::printf("settings file           %.1f MB\n", double(file.size()) / 1e6);
  std::printf("start-up read           %lld ms (ports and %d keys)\n", readMs, read);
  std::printf("closing write           %lld ms (6 keys)\n", writeMs);
  return ports.Devices[0].isEmpty() ? 1 : 0;
}
