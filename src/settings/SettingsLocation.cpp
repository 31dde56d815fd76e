/*
 * Decides which settings file is used and which system files may supply a port mapping.
 * CurrentSettingsEnvironment gathers the variables and the state of the file system;
 * ChooseSettingsLocation works from that structure alone, so equal input gives an equal answer.
 */
#include "settings/SettingsLocation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace torvex {

namespace {

// An empty result stands for both an unset and a relative path, so callers test for one case only.
QString Absolute(const QString &path) {
  return path.isEmpty() || !QDir::isAbsolutePath(path) ? QString() : QDir::cleanPath(path);
}

QString InFolder(const QString &base) {
  return base + '/' + QLatin1String(SettingsFolderName) + '/' + QLatin1String(SettingsFileName);
}

}  // namespace

TSettingsLocation ChooseSettingsLocation(const TSettingsEnvironment &env) {
  TSettingsLocation location;
  if (!env.ExplicitPath.isEmpty()) {
    location.FilePath = env.ExplicitPath;
    return location;
  }

  QString configHome = Absolute(env.XdgConfigHome);
  // With Home "/home/u" and no usable XdgConfigHome this gives "/home/u/.config"; if neither is
  // absolute, configHome stays empty and selects the file beside the executable below.
  if (configHome.isEmpty() && !Absolute(env.Home).isEmpty())
    configHome = Absolute(env.Home) + QStringLiteral("/.config");

  const QString beside = env.ExecutableDir + '/' + QLatin1String(SettingsFileName);
  if (env.FileBesideExecutable || env.ExecutableDirWritable || configHome.isEmpty()) {
    location.FilePath = beside;
  } else {
    location.FilePath = InFolder(configHome);
    location.CreateFolder = true;
  }

  QStringList dirs;
  // "/a:conf:/b" gives /a and /b in that order; the default applies only when no absolute entry is
  // left.
  for (const QString &dir : env.XdgConfigDirs.split(':', Qt::SkipEmptyParts))
    if (const QString absolute = Absolute(dir); !absolute.isEmpty()) dirs << absolute;
  if (dirs.isEmpty()) dirs << QStringLiteral("/etc/xdg");
  for (const QString &dir : dirs) location.SystemPortFiles << InFolder(dir);
  return location;
}

bool SettingsFolderWritable(const QString &folder) {
  static const char *const SystemProgramFolders[] = {
      "/bin", "/sbin", "/usr/bin", "/usr/sbin", "/usr/local/bin", "/usr/local/sbin", "/usr/games"};
  // Links are resolved first, so a link to /usr/bin is recognised as that folder; a folder that
  // does not exist resolves to empty.
  const QString real = QFileInfo(folder).canonicalFilePath();
  if (real.isEmpty()) return false;
  for (const char *system : SystemProgramFolders)
    if (real == QLatin1String(system)) return false;
  return access(QFile::encodeName(real).constData(), W_OK) == 0;
}

TSettingsEnvironment CurrentSettingsEnvironment(const QString &explicitPath) {
  TSettingsEnvironment env;
  env.ExplicitPath = explicitPath;
  env.ExecutableDir = QCoreApplication::applicationDirPath();
  env.FileBesideExecutable =
      QFileInfo::exists(env.ExecutableDir + '/' + QLatin1String(SettingsFileName));
  env.ExecutableDirWritable = SettingsFolderWritable(env.ExecutableDir);
  env.XdgConfigHome = qEnvironmentVariable("XDG_CONFIG_HOME");
  env.XdgConfigDirs = qEnvironmentVariable("XDG_CONFIG_DIRS");
  env.Home = qEnvironmentVariable("HOME");
  return env;
}

}  // namespace torvex
