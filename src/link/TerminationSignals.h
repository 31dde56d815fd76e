#pragma once

#include <QObject>
#include <memory>

class QSocketNotifier;

namespace torvex {

// SIGINT, SIGTERM and SIGHUP (Ctrl+C, kill, a logout, a closed terminal) as
// an ordinary event of the event loop: the handler only writes to a pipe, and
// a notifier on the pipe emits Arrived on the main thread, between two
// exchanges of a run, where a front-end aborts the run as the Abort button
// does. The handlers stay until destruction, so further signals cannot end
// the process before the run has sent its stop command. A signal that was
// ignored when the object was made (nohup, a background job of a script)
// stays ignored. One object at a time per process.
class TTerminationSignals : public QObject {
  Q_OBJECT
 public:
  explicit TTerminationSignals(QObject *parent = nullptr);
  // Puts back the dispositions found at construction.
  ~TTerminationSignals() override;
  TTerminationSignals(const TTerminationSignals &) = delete;
  TTerminationSignals &operator=(const TTerminationSignals &) = delete;

  // The number of the first signal received, 0 while none has come. Set by
  // the handler itself, so it holds before the event loop has run.
  int Received() const;

 signals:
  // Once, for the first signal; later ones change nothing.
  void Arrived(int signalNumber);

 private:
  std::unique_ptr<QSocketNotifier> notifier_;
  bool arrived_ = false;
};

}  // namespace torvex
