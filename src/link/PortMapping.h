#pragma once

#include <QString>
#include <QStringList>

#include "settings/PortMap.h"

namespace torvex {

// Serial devices present now, in a stable order with USB adapters first:
// <devRoot>/serial/by-id links (sorted by name), then the <devRoot>/ttyUSB* and
// ttyACM* devices not reached through one of those links, then <devRoot>/ttyS*
// (both in natural order: ttyUSB2 before ttyUSB10).
QStringList ListSerialDevices(const QString &devRoot = QStringLiteral("/dev"));

// The device for port index 0..8 (COM1..COM9) given the devices present
// (ListSerialDevices): the mapped path, else the present one in its place,
// else "".
QString PortDevice(int index, const TPortMap &map, const QStringList &present);

// The device for a port name: the mapped path when [Ports] names one, else
// the n-th entry of ListSerialDevices (COM1 = first), else "" (opening then
// fails, as it does for a missing port).
QString ResolvePortDevice(const QString &portName, const TPortMap &map,
                          const QString &devRoot = QStringLiteral("/dev"));

}  // namespace torvex
