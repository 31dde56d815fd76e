#pragma once

#include <QString>
#include <functional>

#include "settings/IniFile.h"

namespace torvex {

// The settings file in the folder of the running executable.
QString SettingsFilePath();

enum class TSettingKey { COMPort, Motor, VStart, VEnd, PulseDiv, Microsteps };

// Reads the six keys in the order of TSettingKey, each with its default
// (0, 1, 0, 0, 5, 4), and calls apply(key, value) after each key is read,
// before the next one. Errors are dropped silently; keys after an error are
// not applied.
void ReadSettings(const QString &path, const std::function<void(TSettingKey, int)> &apply);
// The same from a file already read.
void ReadSettings(const TIniFile &file, const std::function<void(TSettingKey, int)> &apply);

// The settings file read once at start-up, for the settings and the port map
// alike: its [Settings], [Parameters] and [Ports] sections, in one pass, and
// nothing else of it (it is not for writing). Never throws: a file that
// cannot be read at all reads as empty.
TIniFile ReadSettingsFile(const QString &path);

struct TSettingsValues {
  int COMPort = 0;
  int Motor = 1;
  int VStart = 0;
  int VEnd = 0;
  int PulseDiv = 5;
  int Microsteps = 4;
};

// Writes "Settings"/"COMPort", then "Parameters"/"Motor", "VStart", "VEnd",
// "PulseDiv", "Microsteps" in one update of the file. A failure leaves the
// file as it was and is dropped, with one line on standard error.
void WriteSettings(const QString &path, const TSettingsValues &values);

}  // namespace torvex
