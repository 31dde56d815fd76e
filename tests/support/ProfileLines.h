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

}  // namespace torvex
