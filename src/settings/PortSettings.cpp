#include "settings/PortSettings.h"

#include "settings/IniFile.h"

namespace torvex {

namespace {

const QString PortsSection = QStringLiteral("Ports");

TPortMap PortMapOf(const TIniFile &ini) {
  TPortMap map;
  for (int i = 0; i < 9; ++i)
    map.Devices[i] = ini.ReadString(PortsSection, QStringLiteral("COM%1").arg(i + 1), QString());
  return map;
}

}  // namespace

TPortMap ReadPortMap(const QString &iniPath) { return PortMapOf(TIniFile(iniPath)); }

TPortMap ReadPortMap(const QString &iniPath, const QStringList &fallbackIniPaths) {
  return ReadPortMap(TIniFile(iniPath), fallbackIniPaths);
}

TPortMap ReadPortMap(const TIniFile &userFile, const QStringList &fallbackIniPaths) {
  if (userFile.HasSection(PortsSection)) return PortMapOf(userFile);
  for (const QString &path : fallbackIniPaths) {
    const TIniFile ini(path);
    if (ini.HasSection(PortsSection)) return PortMapOf(ini);
  }
  return TPortMap();
}

}  // namespace torvex
