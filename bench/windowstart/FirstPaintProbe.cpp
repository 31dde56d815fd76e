// A Qt generic plugin for bench-window-start: once the first top-level widget
// has painted (and its picture has gone to the screen), writes the monotonic
// time in nanoseconds and the widget's size to $TORVEX_FIRST_PAINT_OUT and
// ends the process at once, so nothing after the first paint is timed.
// Loaded with QT_PLUGIN_PATH=<folder holding generic/>
// QT_QPA_GENERIC_PLUGINS=torvex-first-paint.
#include <QtGui/qgenericplugin.h>
#include <time.h>

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QTimer>
#include <QWidget>
#include <cstdlib>

namespace {

class TFirstPaint : public QObject {
 public:
  TFirstPaint() { QCoreApplication::instance()->installEventFilter(this); }

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!seen_ && event->type() == QEvent::Paint && widget && widget->isWindow()) {
      seen_ = true;
      const QSize size = widget->size();
      // After the paint this event starts has been flushed.
      QTimer::singleShot(0, [size] {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        QFile out(qEnvironmentVariable("TORVEX_FIRST_PAINT_OUT"));
        if (out.open(QIODevice::WriteOnly))
          out.write(QByteArray::number(qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec) + ' ' +
                    QByteArray::number(size.width()) + ' ' + QByteArray::number(size.height()) +
                    '\n');
        out.close();
        std::_Exit(0);
      });
    }
    return false;
  }

 private:
  bool seen_ = false;
};

}  // namespace

class TFirstPaintPlugin : public QGenericPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "probe.json")

 public:
  QObject *create(const QString &key, const QString &) override {
    return key.compare(QLatin1String("torvex-first-paint"), Qt::CaseInsensitive) == 0
               ? new TFirstPaint
               : nullptr;
  }
};

#include "FirstPaintProbe.moc"
