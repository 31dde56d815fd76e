// The window's Load of a large profile file, as a user meets it: from the
// click on Load (the file dialog answered at once) to the graph painted, and
// the peak memory of that time against what the loaded profile keeps.
// Usage: bench-window-load FILE   (runs headless: QT_QPA_PLATFORM=offscreen)

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

#include "ProcessMemory.h"
#include "app/TorvexProfilerMain.h"

using namespace torvex;
using bench::ResetPeak;
using bench::StatusBytes;

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (app.arguments().size() < 2) {
    std::fprintf(stderr, "usage: bench-window-load FILE\n");
    return 1;
  }
  const QString path = app.arguments().at(1);
  QTemporaryDir dir;
  TFormTorvexProfiler form(dir.filePath("bench.ini"));
  form.show();
  QApplication::processEvents();

  // Answers the open dialog as soon as it is up, and dismisses the error box
  // of a file that fails to load.
  QTimer answer;
  bool failed = false;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    QWidget *modal = QApplication::activeModalWidget();
    if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
      dialog->selectFile(path);
      static_cast<QDialog *>(dialog)->accept();  // the dialog's own checks run
    } else if (auto *box = qobject_cast<QDialog *>(modal)) {
      failed = true;
      box->done(0);
    }
  });
  answer.start(0);

  const qint64 before = StatusBytes("VmRSS");
  const bool peakReset = ResetPeak();
  QElapsedTimer timer;
  timer.start();
  form.findChild<QPushButton *>("BtnLoad")->click();
  answer.stop();
  form.repaint();  // the graph and the scales, as the next paint draws them
  const qint64 ns = timer.nsecsElapsed();
  const qint64 kept = StatusBytes("VmRSS") - before;
  const qint64 peak = StatusBytes("VmHWM") - before;

  std::printf("window Load of %d samples%s: %.3f s from the click to the graph painted\n",
              form.Session().Profile().Count(), failed ? " (failed)" : "", ns / 1e9);
  std::printf("  resident +%.1f MiB kept", kept / 1048576.0);
  if (peakReset)
    std::printf(", +%.1f MiB at the peak: %.3f x kept\n", peak / 1048576.0,
                static_cast<double>(peak) / static_cast<double>(kept));
  else
    std::printf(" (peak not measurable)\n");
  form.Session().SetProfileSaved(true);
  return failed ? 1 : 0;
}
