/*
 * Builds the hint text for the nine port names by joining three views of the same devices: the
 * mapping with the ordered device list, the by-id links, and what the system reports. The
 * canonical node path is the common key, because one device may appear as a link in one view and
 * as a node in another. PortHints scans devRoot itself but takes the system's report from its
 * caller.
 */
#include "link/PortDescription.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSerialPortInfo>

namespace torvex {

namespace {

// The path with every link followed; empty when nothing is there.
QString NodeOf(const QString &path) { return QFileInfo(path).canonicalFilePath(); }

// The by-id names under devRoot, by the node each leads to (the first name
// in sorted order when several do).
QHash<QString, QString> ByIdNames(const QString &devRoot) {
  QHash<QString, QString> names;
  const QDir byId(devRoot + QStringLiteral("/serial/by-id"));
  const QStringList entries =
      byId.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
  for (const QString &name : entries) {
    const QString node = NodeOf(byId.filePath(name));
    // A link leading nowhere has an empty node and is skipped.
    if (!node.isEmpty() && !names.contains(node)) names.insert(node, name);
  }
  return names;
}

// The result points into infos, so it holds only while that list lives unchanged; null when no
// entry matches. Comparing the plain path first spares a file system lookup.
const TSerialDeviceInfo *InfoFor(const QString &node, const QList<TSerialDeviceInfo> &infos) {
  for (const TSerialDeviceInfo &info : infos)
    if (info.Location == node || NodeOf(info.Location) == node) return &info;
  return nullptr;
}

// Pads with zeros to four digits: 0x403 becomes "0403".
QString Hex4(quint16 value) { return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')); }

}  // namespace

QList<TSerialDeviceInfo> SerialDeviceInfos() {
  QList<TSerialDeviceInfo> infos;
  for (const QSerialPortInfo &port : QSerialPortInfo::availablePorts()) {
    TSerialDeviceInfo info;
    info.Location = port.systemLocation();
    info.Maker = port.manufacturer();
    info.Product = port.description();
    info.SerialNumber = port.serialNumber();
    // An id the system does not report stays unset, so it cannot be mistaken for a real id of 0.
    if (port.hasVendorIdentifier()) info.VendorId = port.vendorIdentifier();
    if (port.hasProductIdentifier()) info.ProductId = port.productIdentifier();
    infos.append(info);
  }
  return infos;
}

QStringList PortHints(const TPortMap &map, const QList<TSerialDeviceInfo> &infos,
                      const QString &devRoot) {
  // Scanned once for all nine names, so the hints are numbered from one and the same list.
  const QStringList present = ListSerialDevices(devRoot);
  const QHash<QString, QString> byId = ByIdNames(devRoot);
  QStringList hints;
  for (int index = 0; index < 9; ++index) {
    const QString &mapped = map.Devices[index];
    const QString device = PortDevice(index, map, present);
    const QString node = device.isEmpty() ? QString() : NodeOf(device);
    QString source;
    if (!mapped.isEmpty())
      source = mapped == node ? QStringLiteral("set in [Ports]")
                              : QStringLiteral("set in [Ports] as ") + mapped;
    else if (!node.isEmpty())
      source = QStringLiteral("serial device %1 of %2 present").arg(index + 1).arg(present.size());
    if (node.isEmpty()) {
      hints << (source.isEmpty() ? QStringLiteral("no device")
                                 : QStringLiteral("no device (%1)").arg(source));
      continue;
    }
    QStringList lines{QStringLiteral("%1 (%2)").arg(node, source)};
    if (byId.contains(node)) lines << QStringLiteral("By id: ") + byId.value(node);
    if (const TSerialDeviceInfo *info = InfoFor(node, infos)) {
      if (!info->Maker.isEmpty()) lines << QStringLiteral("Maker: ") + info->Maker;
      if (!info->Product.isEmpty()) lines << QStringLiteral("Product: ") + info->Product;
      if (!info->SerialNumber.isEmpty())
        lines << QStringLiteral("Serial number: ") + info->SerialNumber;
      // The ids are shown only as a pair, for example "0403:6001".
      if (info->VendorId && info->ProductId)
        lines
            << QStringLiteral("USB ids: %1:%2").arg(Hex4(*info->VendorId), Hex4(*info->ProductId));
    }
    hints << lines.join(u'\n');
  }
  return hints;
}

}  // namespace torvex
