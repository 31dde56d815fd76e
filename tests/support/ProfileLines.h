#pragma once

#include <QByteArray>
#include <QList>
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

// The settings and velocity range a CSV profile's record names.
struct TCsvRecord {
  QByteArray Motor = "QD760";
  int Microsteps = 16;
  int PulseDiv = 5;
  int From = 0, To = 0;
};

// The loads of -1 (readings the board did not answer) in text-profile lines.
inline int MissingReadingsIn(const QByteArray &lines) {
  int missing = 0;
  for (const QByteArray &line : lines.split('\n')) {
    const QList<QByteArray> fields = line.split(',');
    for (qsizetype i = 1; i < fields.size() - 1 && i <= 10; ++i)
      if (fields[i].trimmed() == "-1") ++missing;
  }
  return missing;
}

// Text-profile lines as a CSV profile as run writes it: its record and,
// unless end is empty, an end record counting endSamples (-1: the lines
// given) and the readings the lines lack. By default that of a completed
// run, so that a verdict on it rests on its samples alone.
inline QByteArray RecordedCsv(QByteArray lines, const TCsvRecord &r = {},
                              const QByteArray &end = "completed", int endSamples = -1) {
  lines.replace("\r\n", "\n");
  QByteArray text =
      "# tool: torvex-profiler-cli 1.0\n# date: 2026-12-01T10:00:00+01:00\n"
      "# port: COM1\n# device: /dev/ttyUSB0\n# board: QM910 Evaluation Board V3\n"
      "# identification: DI910 V3.1\n# motor: " +
      r.Motor + "\n# microsteps: " + QByteArray::number(r.Microsteps) +
      "\n# pulse_div: " + QByteArray::number(r.PulseDiv) +
      "\n# from: " + QByteArray::number(r.From) + "\n# to: " + QByteArray::number(r.To) +
      "\nvelocity,load1,load2,load3,load4,load5,load6,load7,load8,load9,load10,stddev\n" + lines;
  if (!end.isEmpty())
    text += "# end: " + end +
            "\n# samples: " + QByteArray::number(endSamples >= 0 ? endSamples : lines.count('\n')) +
            "\n# missing_readings: " + QByteArray::number(MissingReadingsIn(lines)) +
            "\n# time: 2026-12-01T10:01:00+01:00\n";
  return text;
}

}  // namespace torvex
