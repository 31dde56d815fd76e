#pragma once

#include <sys/types.h>
#include <QByteArray>
#include <QString>

namespace torvex {

// The guard process beside an open port: a small program that outlives the
// tool and writes the motor's stop request when the tool ends in any way
// (killed, crashed, its display lost) while a run may have the motor
// turning. The tool says which motor may turn (Arm) and when none does
// (Disarm); the guard learns of the tool's end from the end of their private
// socket. Without the guard program the tool runs as before, and says so
// once.
class TMotorGuard {
 public:
  TMotorGuard() = default;
  ~TMotorGuard() { Stop(); }
  TMotorGuard(const TMotorGuard &) = delete;
  TMotorGuard &operator=(const TMotorGuard &) = delete;

  // The guard program: beside the executable, else where the package puts
  // it, unless set (tests and benchmarks point at the build's).
  static QString Program();
  static void SetProgram(const QString &path);

  // Starts a guard holding a duplicate of portFd. False when the program is
  // missing or cannot be started; the first such failure is said on stderr.
  bool Start(int portFd);
  // Ends the guard and waits for it: an armed guard writes its stop first.
  void Stop();
  bool Running() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }

  // A run is about to move the motor; stopRequest stops it.
  void Arm(const QByteArray &stopRequest);
  // The stop went out, or nothing moved the motor.
  void Disarm();
  bool Armed() const { return armed_; }
  // What stops the motor while armed.
  const QByteArray &StopRequest() const { return stopRequest_; }

 private:
  void Send(const QByteArray &message);

  pid_t pid_ = -1;
  int control_ = -1;
  bool armed_ = false;
  QByteArray stopRequest_;
};

}  // namespace torvex
