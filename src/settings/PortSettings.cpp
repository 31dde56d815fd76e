/*
 * Builds the table of device paths for the port names from the first settings file that has the
 * port section. The overloads differ only in whether the user's file is already parsed; all end in
 * the same lookup.
 */
#include "settings/PortSettings.h"

#include "settings/IniFile.h"

namespace torvex {

namespace {

QString Ports() { return QString::fromLatin1(PortsSection); }

// Only the [Ports] section of the file is kept.
TIniFile ReadPortsOf(const QString &iniPath) { return TIniFile::ReadSections(iniPath, {Ports()}); }

TPortMap PortMapOf(const TIniFile &ini) {
  TPortMap map;
  // Devices counts from 0 and the keys from 1: Devices[0] holds COM1, Devices[8] COM9.
  for (int i = 0; i < 9; ++i)
    map.Devices[i] = ini.ReadString(Ports(), QStringLiteral("COM%1").arg(i + 1), QString());
  return map;
}

}  // namespace

TPortMap ReadPortMap(const QString &iniPath) { return PortMapOf(ReadPortsOf(iniPath)); }

TPortMap ReadPortMap(const QString &iniPath, const QStringList &fallbackIniPaths) {
  return ReadPortMap(ReadPortsOf(iniPath), fallbackIniPaths);
}

TPortMap ReadPortMap(const TIniFile &userFile, const QStringList &fallbackIniPaths) {
  if (userFile.HasSection(Ports())) return PortMapOf(userFile);
  for (const QString &path : fallbackIniPaths) {
    const TIniFile ini = ReadPortsOf(path);
    if (ini.HasSection(Ports())) return PortMapOf(ini);
  }
  return TPortMap();
}

}  // namespace torvex
