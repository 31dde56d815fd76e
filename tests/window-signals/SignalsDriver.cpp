// A Qt generic plugin that clicks through the real torvex-profiler from
// inside, for the signal tests: they send signals to that process, so the
// window must be the real program, not one built into the test. Loaded with
// QT_PLUGIN_PATH=<folder holding generic/> QT_QPA_GENERIC_PLUGINS=torvex-signals-driver.
//
// TORVEX_DRIVER_ACTION says what it does once the window is shown, and each
// step it reaches is appended as a line to $TORVEX_DRIVER_OUT:
//   idle        nothing more                                  Shown
//   run         Open, then Start once the board is found      Shown, Running
//   run-close   as run, then asks the window to close, which   ..., Box=<text>
//               a run refuses with an error box left open
//   run-to-end  as run, until the run has ended                ..., Done
//   icon        waits for the window's icon, set after the       Shown, Icon=<sizes>,
//               first paint, then for a file given to be loaded   Loaded
//               (Export enabled)

#include <QtGui/qgenericplugin.h>
#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {

void Report(const QString &line) {
  QFile out(qEnvironmentVariable("TORVEX_DRIVER_OUT"));
  if (out.open(QIODevice::Append)) out.write(line.toUtf8() + '\n');
}

class TDriver : public QObject {
 public:
  TDriver() : action_(qEnvironmentVariable("TORVEX_DRIVER_ACTION")) {
    poll_.setInterval(5);
    connect(&poll_, &QTimer::timeout, this, [this] { Step(); });
    poll_.start();
  }

 private:
  enum class TState {
    WaitForWindow,
    WaitForIcon,
    WaitForLoad,
    WaitForBoard,
    WaitForRun,
    WaitForBox,
    WaitForEnd,
    Done
  };

  static QWidget *MainWindow() {
    for (QWidget *w : QApplication::topLevelWidgets())
      if (w->objectName() == QLatin1String("FormTorvexProfiler") && w->isVisible()) return w;
    return nullptr;
  }

  template <class T>
  static T *Control(QWidget *window, const char *name) {
    return window->findChild<T *>(QLatin1String(name));
  }

  // Queued: a click on Start runs the whole run, which must pump from the
  // event loop, not from inside this timer (a timer is not re-entered).
  static void Click(QPushButton *button) {
    QTimer::singleShot(0, button, [button] { button->click(); });
  }

  void Step() {
    QWidget *window = MainWindow();
    if (!window) return;
    auto *info = Control<QLabel>(window, "StaticInfo");
    auto *start = Control<QPushButton>(window, "BtnStart");
    switch (state_) {
      case TState::WaitForWindow:
        if (!window->windowHandle() || !window->windowHandle()->isExposed()) return;
        Report(QStringLiteral("Shown"));
        if (action_ == QLatin1String("idle")) {
          state_ = TState::Done;
          return;
        }
        if (action_ == QLatin1String("icon")) {
          state_ = TState::WaitForIcon;
          return;
        }
        Click(Control<QPushButton>(window, "BtnOpen"));
        state_ = TState::WaitForBoard;
        return;
      case TState::WaitForIcon: {
        // The window's own icon, or the application's when it has none.
        const QIcon icon = window->windowHandle()->icon();
        if (icon.isNull()) return;
        QStringList sizes;
        for (const QSize &size : icon.availableSizes())
          sizes << QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        Report(QStringLiteral("Icon=") + sizes.join(u' '));
        state_ = TState::WaitForLoad;
        return;
      }
      case TState::WaitForLoad:
        if (!Control<QPushButton>(window, "BtnExport")->isEnabled()) return;
        Report(QStringLiteral("Loaded"));
        state_ = TState::Done;
        return;
      case TState::WaitForBoard:
        if (Control<QLabel>(window, "StaticInterface")->text() !=
                QLatin1String("QM910 evaluation board found.") ||
            !start->isEnabled())
          return;
        Click(start);
        state_ = TState::WaitForRun;
        return;
      case TState::WaitForRun:
        if (info->text() != QLatin1String("Profiling, please wait or abort.")) return;
        Report(QStringLiteral("Running"));
        if (action_ == QLatin1String("run-close")) {
          QTimer::singleShot(0, window, [window] { window->close(); });
          state_ = TState::WaitForBox;
        } else if (action_ == QLatin1String("run-to-end")) {
          state_ = TState::WaitForEnd;
        } else {
          state_ = TState::Done;
        }
        return;
      case TState::WaitForBox: {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        Report(QStringLiteral("Box=") + box->text());
        state_ = TState::Done;
        return;
      }
      case TState::WaitForEnd:
        if (info->text() != QLatin1String("Ready") || !start->isEnabled()) return;
        Report(QStringLiteral("Done"));
        state_ = TState::Done;
        return;
      case TState::Done: poll_.stop(); return;
    }
  }

  const QString action_;
  QTimer poll_;
  TState state_ = TState::WaitForWindow;
};

}  // namespace

class TSignalsDriverPlugin : public QGenericPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "driver.json")

 public:
  QObject *create(const QString &key, const QString &) override {
    return key.compare(QLatin1String("torvex-signals-driver"), Qt::CaseInsensitive) == 0
               ? new TDriver
               : nullptr;
  }
};

#include "SignalsDriver.moc"
