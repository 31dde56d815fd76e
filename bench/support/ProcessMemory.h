#pragma once

// This process's memory as the kernel counts it, for the benchmarks that
// print what a step costs.

#include <QByteArray>
#include <QFile>

namespace torvex::bench {

// A line of /proc/self/status in bytes ("VmRSS", "VmHWM").
inline qint64 StatusBytes(const char *key) {
  QFile status("/proc/self/status");
  if (!status.open(QIODevice::ReadOnly)) return 0;
  const QByteArray prefix = QByteArray(key) + ':';
  for (const QByteArray &line : status.readAll().split('\n'))
    if (line.startsWith(prefix))
      return line.mid(prefix.size()).trimmed().split(' ').at(0).toLongLong() * 1024;
  return 0;
}

// Sets the peak resident size back to the current one, so that the peak of
// the next step can be read.
inline bool ResetPeak() {
  QFile refs("/proc/self/clear_refs");
  return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

}  // namespace torvex::bench
