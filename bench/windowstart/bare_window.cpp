// The least a Qt window costs: an empty widget of the given size, shown;
// with --label, holding one QLabel, for what any window with text costs
// (the font database and a font loaded, text shaped and drawn).
// Usage: bench-bare-window WIDTH HEIGHT [--label]
#include <QApplication>
#include <QLabel>
#include <QWidget>

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  QWidget window;
  if (argc > 2) window.resize(QByteArray(argv[1]).toInt(), QByteArray(argv[2]).toInt());
  if (argc > 3 && QByteArray(argv[3]) == "--label") new QLabel(QStringLiteral("Ready"), &window);
  window.show();
  return app.exec();
}
