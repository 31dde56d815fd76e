#pragma once

#include <QByteArray>
#include <initializer_list>

namespace torvex {

// One text-profile line: velocity, ten loads, standard deviation.
inline QByteArray Line(int velocity, std::initializer_list<double> loads, double stdDev) {
  QByteArray line = QByteArray::number(velocity);
  for (double load : loads) line += ", " + QByteArray::number(load, 'g', 17);
  return line + ", " + QByteArray::number(stdDev, 'g', 17) + "\r\n";
}

// Ten readings of `peak`, so the peak is `peak` and the class green.
inline QByteArray Flat(int velocity, double peak) {
  return Line(velocity, {peak, peak, peak, peak, peak, peak, peak, peak, peak, peak}, 0);
}

// Flat lines for every velocity from `from` to `to`.
inline QByteArray FlatProfile(int from, int to, double peak) {
  QByteArray text;
  for (int v = from; v <= to; ++v) text += Flat(v, peak);
  return text;
}

// Text-profile lines as a CSV profile that says how its run ended: the
// record of a run (motor QD760, 16 microsteps, PULSE_DIV 5) and the end of a
// completed one, so that a verdict on it rests on its samples alone.
inline QByteArray CompletedCsv(QByteArray lines) {
  lines.replace("\r\n", "\n");
  return "# tool: torvex-profiler-cli 1.0\n# motor: QD760\n# microsteps: 16\n# pulse_div: 5\n"
         "velocity,load1,load2,load3,load4,load5,load6,load7,load8,load9,load10,stddev\n" +
         lines + "# end: completed\n# samples: " + QByteArray::number(lines.count('\n')) +
         "\n# missing_readings: 0\n";
}

}  // namespace torvex
