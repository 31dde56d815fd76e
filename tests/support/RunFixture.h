#pragma once

// Helpers for whole-window tests that talk to the board emulator: the
// requests a run should send, the readings the emulator will give, and a
// watch on a label's texts while a run pumps events.

#include <sys/resource.h>

#include <QLabel>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "BoardSim.h"
#include "CpuTime.h"

namespace torvex {

namespace runtest {

using TBytes = std::vector<uint8_t>;

inline TBytes Datagram(int d0, int d1, int d2, int d3) {
  return {0x23, uint8_t(d0), uint8_t(d1), uint8_t(d2), uint8_t(d3)};
}
inline TBytes LoadQuery() { return {0x73}; }
inline TBytes LoadSetup(int motor, int parameter) {
  return {0x53, uint8_t(motor), uint8_t(parameter)};
}
inline TBytes Probe() { return {0xFF}; }

inline int MotorBits(int motor) { return motor * 32; }
inline TBytes VelocityWrite(int motor, int v) {
  return Datagram(MotorBits(motor) + 0x0A, 0x00, (v >> 8) & 0xFF, v & 0xFF);
}
inline TBytes VelocityPoll(int motor) { return Datagram(MotorBits(motor) + 0x0B, 0, 0, 0); }
inline TBytes StopCommand(int motor) { return Datagram(MotorBits(motor) + 0x0A, 0, 0, 0); }

// Register 10, the register 12 read and rewrite, and the load setup.
inline std::vector<TBytes> Programming(int motor, int reg12D2, int reg12D3) {
  const int m = MotorBits(motor);
  return {Datagram(m + 0x14, 0x00, 0x03, 0x03), Datagram(m + 0x19, 0, 0, 0),
          Datagram(m + 0x18, 0x00, reg12D2, reg12D3), LoadSetup(motor, 8)};
}

// One velocity step. The emulator ramps 32 units per poll, so a target
// within 32 of the last one reads back on the second poll.
inline void AppendStep(std::vector<TBytes> &out, int motor, int v, int polls = 2) {
  out.push_back(VelocityWrite(motor, v));
  for (int i = 0; i < polls; ++i) out.push_back(VelocityPoll(motor));
  for (int i = 0; i < 10; ++i) out.push_back(LoadQuery());
}

// A request as text ("23 0a 00 ff ff"); a list of them, so that a mismatch
// names the request.
inline QString HexOf(const TBytes &request) {
  return QString::fromLatin1(
      QByteArray(reinterpret_cast<const char *>(request.data()), qsizetype(request.size()))
          .toHex(' '));
}
inline QStringList Hex(const std::vector<TBytes> &requests) {
  QStringList lines;
  for (const TBytes &r : requests) lines << HexOf(r);
  return lines;
}

// What the emulator has received, identification probes left out.
inline std::vector<TBytes> Logged(const boardsim::TBoardSim &sim, bool keepProbes = false) {
  std::vector<TBytes> out;
  for (const boardsim::TRequest &r : sim.Requests())
    if (keepProbes || r.Bytes != Probe()) out.push_back(r.Bytes);
  return out;
}

inline int CountOf(const std::vector<TBytes> &requests, const TBytes &request) {
  return int(std::count(requests.begin(), requests.end(), request));
}

// The ten readings the emulator gives for a motor settled at v.
inline std::array<double, 10> PredictedLoads(int motor, int v) {
  std::array<double, 10> loads{};
  for (int i = 0; i < 10; ++i)
    loads[size_t(i)] = boardsim::LoadReading(boardsim::DefaultLoadSeed, motor, v, i);
  return loads;
}

// Sample standard deviation of small integer readings, exact form.
inline double ReferenceStdDev(const double (&loads)[10]) {
  long double sum = 0, sumSq = 0;
  for (double x : loads) {
    sum += x;
    sumSq += (long double)x * x;
  }
  return double(std::sqrt((10 * sumSq - sum * sum) / 90));
}

// The texts a label shows, each change once, sampled every millisecond while
// events are processed (a run pumps at least every 18 ms).
class TTextWatch {
 public:
  explicit TTextWatch(const QLabel *label) : label_(label) {
    seen_ << label->text();
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Sample(); });
    timer_.start();
  }
  QStringList Seen() {
    Sample();
    return seen_;
  }

 private:
  void Sample() {
    if (label_->text() != seen_.back()) seen_ << label_->text();
  }
  const QLabel *label_;
  QStringList seen_;
  QTimer timer_;
};

// A message text as the box shows it: "\r" breaks the line.
inline QString Shown(const char *text) { return QString::fromUtf8(text).replace(u'\r', u'\n'); }

}  // namespace runtest

}  // namespace torvex
