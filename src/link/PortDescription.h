#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "link/PortMapping.h"

namespace torvex {

// What the system reports of one serial device.
struct TSerialDeviceInfo {
  QString Location;  // the device node, "/dev/ttyUSB0"
  QString Maker;
  QString Product;
  QString SerialNumber;
  std::optional<quint16> VendorId;
  std::optional<quint16> ProductId;
};

// The serial devices the system reports now, from Qt's list of ports.
QList<TSerialDeviceInfo> SerialDeviceInfos();

// One hint per port name, COM1 to COM9: the device node the name leads to
// now (through [Ports] or the order of the devices present under devRoot)
// and, where known, its /dev/serial/by-id name, maker, product, serial
// number and USB ids; "no device" when nothing is there. `infos` says what
// the system reports of the devices.
QStringList PortHints(const TPortMap &map, const QList<TSerialDeviceInfo> &infos,
                      const QString &devRoot = QStringLiteral("/dev"));

}  // namespace torvex
