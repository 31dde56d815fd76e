#pragma once

#include <QString>
#include <QStringList>

#include "settings/IniFile.h"
#include "settings/PortMap.h"

namespace torvex {

// The section that maps the port names to devices.
inline constexpr char PortsSection[] = "Ports";

// The [Ports] section of a settings file: keys COM1..COM9 in any letter case.
// Read once at start; the tool never writes this section.
TPortMap ReadPortMap(const QString &iniPath);

// The map of the first of the files that has a [Ports] section (even an empty
// one): the user's settings file first, then the administrator's files. Each
// file is read once.
TPortMap ReadPortMap(const QString &iniPath, const QStringList &fallbackIniPaths);
// The same with the user's settings file already read.
TPortMap ReadPortMap(const TIniFile &userFile, const QStringList &fallbackIniPaths);

}  // namespace torvex
