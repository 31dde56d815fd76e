#pragma once

#include <QApplication>

namespace torvex {

// The application object. A failure that no handler caught ends that
// handler only: it goes to the default error report and the tool goes on,
// instead of unwinding through the event loop and ending the process with an
// unexported profile.
class TTorvexApplication : public QApplication {
 public:
  TTorvexApplication(int &argc, char **argv);

  bool notify(QObject *receiver, QEvent *event) override;

 private:
  void Report(const QString &description);
  bool reporting_ = false;
};

}  // namespace torvex
