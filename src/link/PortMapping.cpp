/*
 * Decides which device each of COM1 to COM9 leads to. An entry in the map wins; otherwise the
 * port's number is a position in the list from ListSerialDevices: by-id links, then USB nodes no
 * link reaches, then ttyS ports. Nothing is cached, so plugging in a device can shift the unmapped
 * names behind it at the next call.
 */
#include "link/PortMapping.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>

namespace torvex {

namespace {

// Names ending in a number sort by their text part, then by the number.
bool NaturalLess(const QString &a, const QString &b) {
  // The lazy first group leaves all trailing digits to the second: "ttyUSB10" splits into "ttyUSB"
  // and 10, and so sorts after "ttyUSB2".
  static const QRegularExpression split(QStringLiteral("^(.*?)(\\d*)$"));
  QRegularExpressionMatch ma = split.match(a), mb = split.match(b);
  int byText = ma.captured(1).compare(mb.captured(1));
  if (byText != 0) return byText < 0;
  qulonglong na = ma.captured(2).toULongLong(), nb = mb.captured(2).toULongLong();
  if (na != nb) return na < nb;
  // Equal numbers, as in "ttyS1" and "ttyS01", fall back to the whole text, so different names
  // never compare as equal.
  return a < b;
}

// Entries of dir whose names match pattern; device nodes and links included.
QStringList EntriesMatching(const QDir &dir, const QRegularExpression &pattern) {
  QStringList names;
  // QDir::System is what brings in device nodes; it lists broken links too, which the exists()
  // test below drops.
  const QStringList all =
      dir.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
  for (const QString &name : all)
    if (pattern.match(name).hasMatch() && QFileInfo(dir.filePath(name)).exists())
      names.append(name);
  return names;
}

}  // namespace

QStringList ListSerialDevices(const QString &devRoot) {
  QStringList devices;
  QSet<QString> reached;  // canonical targets of the by-id links

  QDir byId(devRoot + QStringLiteral("/serial/by-id"));
  static const QRegularExpression anyName(QStringLiteral("."));
  for (const QString &name : EntriesMatching(byId, anyName)) {
    QString path = byId.filePath(name);
    devices.append(path);
    reached.insert(QFileInfo(path).canonicalFilePath());
  }

  QDir dev(devRoot);
  static const QRegularExpression usbName(QStringLiteral("^tty(USB|ACM)\\d+$"));
  QStringList usb = EntriesMatching(dev, usbName);
  std::sort(usb.begin(), usb.end(), NaturalLess);
  for (const QString &name : usb) {
    QString path = dev.filePath(name);
    // A node already listed through its link would otherwise take up a second port number.
    if (!reached.contains(QFileInfo(path).canonicalFilePath())) devices.append(path);
  }

  static const QRegularExpression serialName(QStringLiteral("^ttyS\\d+$"));
  QStringList serial = EntriesMatching(dev, serialName);
  std::sort(serial.begin(), serial.end(), NaturalLess);
  // With one by-id link, ttyS0 and ttyS1 become COM2 and COM3.
  for (const QString &name : serial) devices.append(dev.filePath(name));
  return devices;
}

QString ResolvePortDevice(const QString &portName, const TPortMap &map, const QString &devRoot) {
  static const QRegularExpression comName(QStringLiteral("^COM([1-9])$"),
                                          QRegularExpression::CaseInsensitiveOption);
  QRegularExpressionMatch m = comName.match(portName);
  // "com3" is accepted and gives index 2; "COM0" and "COM10" give an empty result.
  if (!m.hasMatch()) return QString();
  int index = m.captured(1).toInt() - 1;
  // Returned as set, without testing that the device exists, and before the directories are
  // scanned.
  if (!map.Devices[index].isEmpty()) return map.Devices[index];
  return PortDevice(index, map, ListSerialDevices(devRoot));
}

QString PortDevice(int index, const TPortMap &map, const QStringList &present) {
  if (index < 0 || index >= 9) return QString();
  if (!map.Devices[index].isEmpty()) return map.Devices[index];
  // value() gives an empty string past the end of the list, which means no device.
  return present.value(index);
}

}  // namespace torvex
