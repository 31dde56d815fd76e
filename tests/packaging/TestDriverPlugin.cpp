// A Qt generic plugin that drives the installed program from inside, the way
// a user would, for the packaging test: the program is the packaged binary
// itself, so nothing of the test can be linked into it. Loaded with
// QT_PLUGIN_PATH=<folder holding generic/> QT_QPA_GENERIC_PLUGINS=torvex-test-driver.
//
// Once the main window is shown it appends to $TORVEX_DRIVER_OUT:
//   VStart=<text of the start velocity field>
// then, with TORVEX_DRIVER_EXCEL=1, chooses Export > "Excel...", answers the
// error box and appends
//   Box=<text of the box>
//   Backend=<path of the spreadsheet backend mapped into the process, or "">
// With TORVEX_DRIVER_START_NS=<CLOCK_REALTIME in ns when the program was
// started> it first appends ShownAfterMs=<ms until the window was exposed>,
// for measuring the start-up by hand.
// Then, with TORVEX_DRIVER_VSTART=<n>, types n into the start velocity field,
// and finally closes the window through its normal close.

#include <QtGui/qgenericplugin.h>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <time.h>

namespace {

void Report(const QString &line) {
  QFile out(qEnvironmentVariable("TORVEX_DRIVER_OUT"));
  if (out.open(QIODevice::Append)) out.write(line.toUtf8() + '\n');
}

QString MappedBackend() {
  QFile maps(QStringLiteral("/proc/self/maps"));
  if (!maps.open(QIODevice::ReadOnly)) return QString();
  for (const QByteArray &line : maps.readAll().split('\n'))
    if (line.endsWith("/torvex-calc-uno.so"))
      return QString::fromLocal8Bit(line.mid(line.indexOf('/')));
  return QString();
}

class TDriver : public QObject {
 public:
  TDriver() {
    poll_.setInterval(2);
    connect(&poll_, &QTimer::timeout, this, [this] { Step(); });
    poll_.start();
  }

 private:
  enum class TState { WaitForWindow, WaitForBox, Finish, Done };

  static QWidget *MainWindow() {
    for (QWidget *w : QApplication::topLevelWidgets())
      if (w->objectName() == QLatin1String("FormTorvexProfiler") && w->isVisible()) return w;
    return nullptr;
  }

  void Step() {
    QWidget *window = MainWindow();
    switch (state_) {
      case TState::WaitForWindow: {
        if (!window || !window->windowHandle() || !window->windowHandle()->isExposed()) return;
        if (const QString start = qEnvironmentVariable("TORVEX_DRIVER_START_NS");
            !start.isEmpty()) {
          timespec now{};
          clock_gettime(CLOCK_REALTIME, &now);
          const double ms =
              (qint64(now.tv_sec) * 1000000000 + now.tv_nsec - start.toLongLong()) / 1e6;
          Report(QStringLiteral("ShownAfterMs=%1").arg(ms, 0, 'f', 1));
        }
        auto *vStart = window->findChild<QAbstractSpinBox *>(QStringLiteral("EditVStart"));
        Report(QStringLiteral("VStart=") + (vStart ? vStart->text() : QStringLiteral("<missing>")));
        if (qEnvironmentVariable("TORVEX_DRIVER_EXCEL") == QLatin1String("1")) {
          auto *excel = window->findChild<QAction *>(QStringLiteral("ItemExportExcel"));
          if (!excel) {
            Report(QStringLiteral("Box=<no Excel entry>"));
            state_ = TState::Finish;
            return;
          }
          // Queued: the export's modal box must run from the event loop, not
          // from inside this timer.
          QTimer::singleShot(0, excel, [excel] { excel->trigger(); });
          state_ = TState::WaitForBox;
        } else {
          state_ = TState::Finish;
        }
        return;
      }
      case TState::WaitForBox: {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        Report(QStringLiteral("Box=") + box->text());
        Report(QStringLiteral("Backend=") + MappedBackend());
        box->accept();
        state_ = TState::Finish;
        return;
      }
      case TState::Finish: {
        if (!window || QApplication::activeModalWidget()) return;
        const QString vStart = qEnvironmentVariable("TORVEX_DRIVER_VSTART");
        if (!vStart.isEmpty())
          if (auto *field = window->findChild<QAbstractSpinBox *>(QStringLiteral("EditVStart")))
            if (auto *edit = field->findChild<QLineEdit *>()) edit->setText(vStart);
        state_ = TState::Done;
        poll_.stop();
        QTimer::singleShot(0, window, [window] { window->close(); });
        return;
      }
      case TState::Done: return;
    }
  }

  QTimer poll_;
  TState state_ = TState::WaitForWindow;
};

}  // namespace

class TTestDriverPlugin : public QGenericPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "driver.json")

 public:
  QObject *create(const QString &key, const QString &) override {
    return key.compare(QLatin1String("torvex-test-driver"), Qt::CaseInsensitive) == 0 ? new TDriver
                                                                                      : nullptr;
  }
};

#include "TestDriverPlugin.moc"
