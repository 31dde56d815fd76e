#include "app/AppIcon.h"
#include "app/TorvexApplication.h"
#include "app/TorvexProfilerMain.h"

int main(int argc, char **argv) {
  TTorvexApplication app(argc, argv);
  // The display name follows the application name. Setting it explicitly
  // would make Qt append it to the window caption on Linux.
  QApplication::setApplicationName(QStringLiteral("Torvex Profiler"));
  QApplication::setWindowIcon(TorvexAppIcon());
  TFormTorvexProfiler window;
  window.show();
  return app.exec();
}
