#pragma once

#include <QString>

namespace torvex {

// "FileVersion" of the version record in the given executable file, or ""
// when the file has none. Without an argument: the running executable.
QString GetFileVersionString();
QString GetFileVersionString(const QString &executablePath);

// Short form of a dotted version for the caption ("1.0.0.0" -> "1.00").
QString ShortVersion(const QString &version);

}  // namespace torvex
