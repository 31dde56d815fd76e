/*
 * Moves six integer settings between an INI file and the program. At start-up ReadSettingsFile
 * loads the file once, and its result can serve both ReadSettings and the port map reader.
 * WriteSettings opens the file anew, since the start-up copy keeps too little of it to be written
 * back. Both directions catch exceptions, so a settings problem costs values or a message, not the
 * program.
 */
#include "settings/SettingsFile.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

#include "settings/IniFile.h"
#include "settings/PortSettings.h"

namespace torvex {

namespace {

const char *const SettingsSection = "Settings";
const char *const ParametersSection = "Parameters";

}  // namespace

QString SettingsFilePath() {
  return QCoreApplication::applicationDirPath() + QStringLiteral("/TorvexProfiler910.ini");
}

void ReadSettings(const TIniFile &file, const std::function<void(TSettingKey, int)> &apply) {
  struct TKeyRead {
    TSettingKey Key;
    const char *Section;
    const char *Name;
    int Default;
  };
  // The order here is the order of the apply calls. The defaults repeat those of TSettingsValues,
  // so a change to one belongs in both.
  static const TKeyRead Keys[] = {
      {TSettingKey::COMPort, SettingsSection, "COMPort", 0},
      {TSettingKey::Motor, ParametersSection, "Motor", 1},
      {TSettingKey::VStart, ParametersSection, "VStart", 0},
      {TSettingKey::VEnd, ParametersSection, "VEnd", 0},
      {TSettingKey::PulseDiv, ParametersSection, "PulseDiv", 5},
      {TSettingKey::Microsteps, ParametersSection, "Microsteps", 4},
  };
  // The try encloses the whole loop, so an exception from apply ends it too: if the call for
  // VStart throws, COMPort and Motor stay applied and the last three keys are never delivered.
  try {
    for (const TKeyRead &k : Keys)
      apply(k.Key, file.ReadInteger(QString::fromLatin1(k.Section), QString::fromLatin1(k.Name),
                                    k.Default));
  } catch (...) {
    // Settings never stop start-up.
  }
}

void ReadSettings(const QString &path, const std::function<void(TSettingKey, int)> &apply) {
  ReadSettings(ReadSettingsFile(path), apply);
}

TIniFile ReadSettingsFile(const QString &path) {
  try {
    // Only what start-up reads is kept: the file may hold anything besides.
    TIniFile file = TIniFile::ReadSections(
        path, {QString::fromLatin1(SettingsSection), QString::fromLatin1(ParametersSection),
               QString::fromLatin1(PortsSection)});
    // A missing file counts as readable, so a first start prints nothing.
    if (!file.Readable())
      std::fprintf(stderr, "Torvex Profiler: settings not read from %s: %s\n",
                   qPrintable(QDir::toNativeSeparators(path)), qPrintable(file.ReadError()));
    return file;
  } catch (...) {
    // Settings never stop start-up (a file too large for memory, say).
    std::fprintf(stderr, "Torvex Profiler: settings not read from %s: out of memory\n",
                 qPrintable(QDir::toNativeSeparators(path)));
    return TIniFile(QString());
  }
}

void WriteSettings(const QString &path, const TSettingsValues &values) {
  const struct {
    const char *Section;
    const char *Name;
    int Value;
  } Keys[] = {
      {SettingsSection, "COMPort", values.COMPort},
      {ParametersSection, "Motor", values.Motor},
      {ParametersSection, "VStart", values.VStart},
      {ParametersSection, "VEnd", values.VEnd},
      {ParametersSection, "PulseDiv", values.PulseDiv},
      {ParametersSection, "Microsteps", values.Microsteps},
  };
  // Settings never stop closing; a failure is only told to whoever looks.
  try {
    // This constructor keeps the whole file, which UpdateFile needs; an object from ReadSections
    // would refuse to write.
    TIniFile ini(path,
                 {QString::fromLatin1(SettingsSection), QString::fromLatin1(ParametersSection)});
    // SetInteger changes memory only, so the six values reach the disk together or not at all.
    for (const auto &k : Keys)
      ini.SetInteger(QString::fromLatin1(k.Section), QString::fromLatin1(k.Name), k.Value);
    QString error;
    if (!ini.UpdateFile(&error))
      std::fprintf(stderr, "Torvex Profiler: settings not saved to %s: %s\n",
                   qPrintable(QDir::toNativeSeparators(path)), qPrintable(error));
  } catch (...) {
    std::fprintf(stderr, "Torvex Profiler: settings not saved to %s\n", qPrintable(path));
  }
}

}  // namespace torvex
