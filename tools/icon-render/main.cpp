// torvex-icon-render OUTDIR NAME: writes the application icon into an icon
// theme tree under OUTDIR: hicolor/<n>x<n>/apps/NAME.png for the usual sizes
// and hicolor/scalable/apps/NAME.svg. Runs at build time, without a display.

#include <QDir>
#include <QFile>
#include <QString>

#include <cstdio>

#include "app/IconDrawing.h"

using namespace torvex;

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fputs("usage: torvex-icon-render OUTDIR NAME\n", stderr);
    return 2;
  }
  const QString root = QFile::decodeName(argv[1]) + QStringLiteral("/hicolor/");
  const QString name = QFile::decodeName(argv[2]);
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    const QString dir = root + QStringLiteral("%1x%1/apps").arg(size);
    if (!QDir().mkpath(dir) || !RenderIcon(size).save(dir + '/' + name + ".png", "PNG")) {
      std::fprintf(stderr, "torvex-icon-render: cannot write %s\n", qPrintable(dir));
      return 1;
    }
  }
  const QString dir = root + QStringLiteral("scalable/apps");
  QFile svg(dir + '/' + name + ".svg");
  if (!QDir().mkpath(dir) || !svg.open(QIODevice::WriteOnly) || svg.write(IconSvg()) < 0 ||
      !svg.flush()) {
    std::fprintf(stderr, "torvex-icon-render: cannot write %s\n", qPrintable(svg.fileName()));
    return 1;
  }
  return 0;
}
