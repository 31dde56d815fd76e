/*
 * Checks that the application's window paints without loading an image-format plugin, and that
 * TWindowStyle gives a 500 ms tooltip delay and draws group boxes like the style it is built on.
 * The plugin test compares the process's memory map before and after a window is grabbed, so it
 * has to run before anything else loads such a plugin. The group box test renders the same box
 * twice, once per style, and compares the two images.
 */
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "app/TorvexProfilerMain.h"
#include "app/WindowStyle.h"
#include "display/ProfilePainter.h"

using namespace torvex;

namespace {

// The image-format plugins this process has loaded, from its memory map.
QStringList LoadedImagePlugins() {
  QFile maps(QStringLiteral("/proc/self/maps"));
  // An unreadable map gives a non-empty list, so the callers' emptiness checks fail instead of
  // passing without evidence.
  if (!maps.open(QIODevice::ReadOnly)) return {QStringLiteral("(no /proc/self/maps)")};
  QStringList plugins;
  for (const QByteArray &line : maps.readAll().split('\n'))
    if (line.contains("/imageformats/"))
      plugins << QString::fromLocal8Bit(line.mid(line.indexOf('/')));
  // A library is usually mapped in several segments, each with its own line and the same path.
  plugins.removeDuplicates();
  return plugins;
}

// A group box alone, drawn with the given style over the window's colour.
QImage DrawGroupBox(QStyle *style, const QString &title, QSize size) {
  QWidget window;
  window.setFont(WindowFont());
  window.resize(size + QSize(8, 8));
  // Declared after its parent, the box is destroyed first and detaches itself, so the window never
  // deletes a stack object.
  QGroupBox box(title, &window);
  // setStyle takes no ownership: the caller's style must outlive this call.
  box.setStyle(style);
  box.setGeometry(QRect(QPoint(4, 4), size));
  QImage image(window.size(), QImage::Format_ARGB32);
  // A new QImage holds uninitialised pixels; without the fill, the margin and whatever the box
  // leaves unpainted would differ at random.
  image.fill(window.palette().color(QPalette::Window));
  box.render(&image, QPoint(4, 4));
  return image;
}

}  // namespace

class TestWindowStyle : public QObject {
  Q_OBJECT

 private slots:
  // First, while nothing in this process has read a picture yet.
  void windowPaintsWithoutImagePlugins() {
    if (QApplication::style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0)
      QSKIP("the desktop's style is not Fusion");
    // A plugin loaded earlier would stay mapped and be blamed on the window.
    QVERIFY(LoadedImagePlugins().isEmpty());
    QTemporaryDir dir;
    TFormTorvexProfiler window(dir.filePath(QStringLiteral("TorvexProfiler910.ini")));
    const QPixmap painted = window.grab();
    QVERIFY(!painted.isNull());
    QCOMPARE(LoadedImagePlugins(), QStringList());
  }

  void hintWakesUpAfterHalfASecond() {
    TWindowStyle style(QStringLiteral("Fusion"));
    QCOMPARE(style.styleHint(QStyle::SH_ToolTip_WakeUpDelay, nullptr, nullptr, nullptr), 500);
  }

  void groupBoxLooksAsItsBaseStyleDrawsIt_data() {
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QSize>("size");
    QTest::newRow("Interface") << "Fusion"
                               << " Interface " << QSize(289, 89);
    QTest::newRow("Profiling") << "Fusion"
                               << " Profiling " << QSize(289, 233);
    QTest::newRow("untitled") << "Fusion"
                              << "" << QSize(60, 40);
    QTest::newRow("small") << "Fusion"
                           << "x" << QSize(14, 30);
    QTest::newRow("not Fusion: left alone") << "Windows"
                                            << " Interface " << QSize(289, 89);
  }
  void groupBoxLooksAsItsBaseStyleDrawsIt() {
    QFETCH(QString, base);
    QFETCH(QString, title);
    QFETCH(QSize, size);
    std::unique_ptr<QStyle> original(QStyleFactory::create(base));
    QVERIFY(original);
    TWindowStyle ours(base);
    const QImage expected = DrawGroupBox(original.get(), title, size);
    const QImage drawn = DrawGroupBox(&ours, title, size);
    // Equal sizes keep the pixel loop below within both images.
    QCOMPARE(drawn.size(), expected.size());
    // Within a few levels of every colour channel, pixel for pixel: the
    // frame is where the base style puts it and as dark.
    int worst = 0;
    QPoint worstAt;
    for (int y = 0; y < drawn.height(); ++y)
      for (int x = 0; x < drawn.width(); ++x) {
        const QRgb a = drawn.pixel(x, y), b = expected.pixel(x, y);
        // The largest channel difference counts, not the sum: differences of 3, 1 and 2 give 3,
        // which passes. Alpha is not compared.
        const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                std::abs(qBlue(a) - qBlue(b))});
        // Being strict, this keeps the first of equally bad pixels, row by row.
        if (d > worst) {
          worst = d;
          worstAt = QPoint(x, y);
        }
      }
    QVERIFY2(worst <= 4, qPrintable(QStringLiteral("%1 levels apart at (%2, %3)")
                                        .arg(worst)
                                        .arg(worstAt.x())
                                        .arg(worstAt.y())));
  }
};

QTEST_MAIN(TestWindowStyle)
#include "test_window_style.moc"
