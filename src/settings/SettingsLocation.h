#pragma once

#include <QString>
#include <QStringList>

namespace torvex {

// Where the settings file lives. The file beside the executable is used
// wherever that can work (a build folder, the demo, an unpacked copy); an
// installed program in a folder the user cannot write keeps its settings in
// the user's configuration folder instead.

inline constexpr char SettingsFileName[] = "TorvexProfiler910.ini";
inline constexpr char SettingsFolderName[] = "torvex-profiler";

// Everything the choice depends on, so that a table of cases can test it.
struct TSettingsEnvironment {
  QString ExplicitPath;   // --settings FILE; empty when not given
  QString ExecutableDir;  // folder of the running executable
  bool FileBesideExecutable = false;
  bool ExecutableDirWritable = false;
  QString XdgConfigHome;  // the variables as set; empty when unset
  QString XdgConfigDirs;
  QString Home;
};

struct TSettingsLocation {
  QString FilePath;
  // Files whose [Ports] section is used, first found first, when FilePath has
  // no [Ports] section of its own: the administrator's port mapping.
  QStringList SystemPortFiles;
  // The user's configuration folder: created (mode 0700) on writing.
  bool CreateFolder = false;
};

// 1. --settings FILE: that file alone.
// 2. The file beside the executable when it exists or the folder is writable.
// 3. $XDG_CONFIG_HOME/torvex-profiler/ (default ~/.config/torvex-profiler/);
//    without a usable home, the file beside the executable, whose writing
//    then fails (and is reported, not silently lost).
// Unless --settings is given, the system port files are
// <dir>/torvex-profiler/TorvexProfiler910.ini for each dir of
// $XDG_CONFIG_DIRS (default /etc/xdg). Relative XDG paths are ignored.
TSettingsLocation ChooseSettingsLocation(const TSettingsEnvironment &env);

// The environment of this process: its executable, the file system and the
// variables. A folder the user may write only as the superuser's privilege
// over a system program folder (/usr/bin and the like) does not count as
// writable, so root never leaves settings among the installed programs.
TSettingsEnvironment CurrentSettingsEnvironment(const QString &explicitPath);

// True when the folder may take the settings file: the user can write it and
// it is not one of the system's program folders.
bool SettingsFolderWritable(const QString &folder);

}  // namespace torvex
