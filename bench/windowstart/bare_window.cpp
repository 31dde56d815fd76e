// The least a Qt window costs: an empty widget of the given size, shown.
// Usage: bench-bare-window WIDTH HEIGHT
#include <QApplication>
#include <QWidget>

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  QWidget window;
  if (argc > 2) window.resize(QByteArray(argv[1]).toInt(), QByteArray(argv[2]).toInt());
  window.show();
  return app.exec();
}
