#pragma once

#include <QString>

namespace torvex {

// Device paths for the port names "COM1".."COM9", as the [Ports] section of
// the settings file gives them (PortSettings.h reads it). Empty: not mapped.
struct TPortMap {
  QString Devices[9];
};

}  // namespace torvex
