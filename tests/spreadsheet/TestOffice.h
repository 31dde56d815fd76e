#pragma once

// Processes the office tests start: an X server, offices on it or headless,
// and the leash for an office the tool starts itself. Every one of them is
// ended when the test process ends, however it ends (a failed check, a
// crash, a time-out kill): an office left behind would hold the test's output
// pipe open, keep the test runner waiting, and answer on the next test's pipe.

#include <QProcess>
#include <QSet>
#include <QString>
#include <QTemporaryDir>

namespace torvex {

// Starts `process` in a session of its own that the kernel kills when the
// calling thread's process goes (the child is killed with SIGKILL then).
void TieToThisProcess(QProcess &process);

// An X server of the test's own (Xvfb), so that offices get a display as on
// a desktop without one being there.
class TTestDisplay {
 public:
  ~TTestDisplay() { Stop(); }
  static bool Installed();
  bool Start(QString *why);
  void Stop();
  QString Name() const { return name_; }  // ":N"
  qint64 ProcessId() const { return process_.processId(); }

 private:
  QProcess process_;
  QString name_;
};

struct TTestOfficeSetup {
  // The X display the office shows its windows on; "" starts it headless.
  QString Display;
  // The profile under $XDG_CONFIG_HOME, where an office the tool starts
  // finds it (and hands its arguments over), as a user's own office has it;
  // otherwise a temporary profile of this office alone.
  bool UserProfile = false;
  // Opens with the start window, as a user starts it; otherwise with none.
  bool StartWindow = false;
};

// An office of the test's own, accepting UNO connections on the given pipe;
// stopped when this object goes.
class TTestOffice {
 public:
  ~TTestOffice() { Stop(); }
  // The installed office's program folder, "" when there is none.
  static QString ProgramDir();
  // Starts the office and waits until its pipe accepts connections.
  bool Start(const QString &pipeName, QString *why, const TTestOfficeSetup &setup = {});
  void Stop();
  bool IsRunning() const { return process_.state() != QProcess::NotRunning; }
  qint64 ProcessId() const { return process_.processId(); }

 private:
  QTemporaryDir profile_;
  QProcess process_;
  QString socketPath_;
  QSet<QString> ipcPipesBefore_;  // the office leaves its instance pipe behind
};

// Sockets of office instance pipes of this user; an office that was killed
// leaves its own behind.
QSet<QString> OfficeInstancePipes();
// Removes the instance pipes not in `before` that nobody listens on.
void RemoveStaleOfficePipes(const QSet<QString> &before);

// Puts an office that the tool starts itself on a leash: the tool is given
// the office_leash program as its office, which runs the real one and ends it
// when this object lets go or the test process is gone.
class TOfficeLeash {
 public:
  ~TOfficeLeash() { LetGo(); }
  // Until Disarm, a program started from this process inherits the leash:
  // arm it around the one call that starts the office.
  bool Arm(const QString &realProgram);
  void Disarm();
  // Waits up to `ms` until all the leash started has ended (at once when it
  // started nothing).
  bool Ended(int ms);
  // Ends what the leash started and waits for it; true when it has ended.
  bool LetGo();

 private:
  int letGo_[2] = {-1, -1};  // [1] stays here; end of file tells the leash to end its office
  int ended_[2] = {-1, -1};  // [1] goes to the leash; end of file here: it has ended
};

}  // namespace torvex
