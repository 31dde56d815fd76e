#pragma once

#include <QProcess>
#include <QSet>
#include <QString>
#include <QTemporaryDir>

// An office of the test's own: headless, on a temporary profile, accepting
// UNO connections on the given pipe; stopped when this object goes.
class THeadlessOffice {
 public:
  ~THeadlessOffice() { Stop(); }
  // The installed office's program folder, "" when there is none.
  static QString ProgramDir();
  // Starts the office and waits until its pipe accepts connections.
  bool Start(const QString &pipeName, QString *why);
  void Stop();
  bool IsRunning() const { return process_.state() != QProcess::NotRunning; }

 private:
  QTemporaryDir profile_;
  QProcess process_;
  QString socketPath_;
  QSet<QString> ipcPipesBefore_;  // the office leaves its instance pipe behind
};
