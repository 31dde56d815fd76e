// A Qt generic plugin that walks the tool through the pictures of the user
// guide and saves them into $TORVEX_SHOTS_DIR: the idle window, the board
// found, a run in progress, the readout under the pointer, the graph's menu,
// the export menu, the spreadsheet workbook and, loaded from
// $TORVEX_SHOTS_SWEEP, a full sweep zoomed out to fit the graph.
// Used by scripts/make-screenshots.sh under Xvfb, against the board emulator;
// the settings file there selects the emulator's port and a velocity range.

#include <QtGui/qgenericplugin.h>
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace torvex {

namespace {

// Drives the tool as a state machine. A timer calls Step() every 50 ms; Step() returns at once
// until the current state's condition holds, then saves a picture, triggers the next action and
// moves on. Because it never waits inside a step, the tool's own event loop keeps running and
// drawing.
class TShots : public QObject {
 public:
  TShots() {
    poll_.setInterval(50);
    connect(&poll_, &QTimer::timeout, this, [this] { Step(); });
    poll_.start();
    // One limit of 240 seconds for the whole walk: a state whose condition never comes true ends
    // in Fail() instead of hanging the script.
    deadline_ = QDeadlineTimer(240000);
  }

 private:
  enum class TState {
    Idle,
    Opening,
    Running,
    RunEnding,
    Readout,
    GraphMenu,
    Menu,
    Exporting,
    Workbook,
    Loading,
    Zoomed,
    Done
  };

  static QWidget *Window() {
    for (QWidget *w : QApplication::topLevelWidgets())
      if (w->objectName() == QLatin1String("FormTorvexProfiler") && w->isVisible()) return w;
    return nullptr;
  }
  template <typename T>
  T *Child(const char *name) {
    return window_ ? window_->findChild<T *>(QLatin1String(name)) : nullptr;
  }
  static void Fail(const QString &why) {
    std::fprintf(stderr, "screenshots: %s\n", qPrintable(why));
    // Ends the process on the spot, without destructors or exit handlers, so an open dialog or
    // menu cannot hold it up.
    std::_Exit(1);
  }
  void Save(const QImage &image, const char *name) {
    const QString path = qEnvironmentVariable("TORVEX_SHOTS_DIR") + '/' + QLatin1String(name);
    if (!image.save(path, "PNG")) Fail(QStringLiteral("cannot write ") + path);
    std::printf("screenshots: %s\n", qPrintable(path));
    std::fflush(stdout);
  }
  // Waits `ms` in the current state before the next step is taken.
  bool Settled(int ms) {
    // The first call starts the wait and later ones only test it; `ms` counts in that first call
    // alone. True comes once and rearms the wait for the next state. Callers put it last in their
    // condition, so that with || the time starts only after the awaited thing has appeared:
    // Settled(300) then holds the step back for about six polls.
    if (!waiting_) {
      waiting_ = true;
      since_ = QDeadlineTimer(ms);
    }
    if (!since_.hasExpired()) return false;
    waiting_ = false;
    return true;
  }
  // The visible top-level widget of a class (a menu, the hint's label).
  static QWidget *Shown(const char *className) {
    for (QWidget *w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->inherits(className)) return w;
    return nullptr;
  }
  // The window and a popup of it, as the screen shows them.
  void SaveWithPopup(QWidget *popup, const char *name) {
    // Both are top-level widgets, so their geometries share the screen's coordinates and can be
    // united. The screen is grabbed because window_->grab() would draw the window without its
    // popup.
    const QRect area = window_->geometry().united(popup->geometry()).adjusted(0, 0, 8, 8);
    Save(
        window_->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage(),
        name);
  }
  void Click(const char *name) {
    auto *button = Child<QAbstractButton>(name);
    if (!button) Fail(QStringLiteral("no ") + QLatin1String(name));
    // Queued, not called directly: a click may open a menu or a modal dialog that runs its own
    // event loop, and Step() would not return until that closed. This way the state has moved on
    // before the click happens.
    QTimer::singleShot(0, button, [button] { button->click(); });
  }

  void Step() {
    if (deadline_.hasExpired()) Fail(QStringLiteral("timed out"));
    // A message box would block the walk until someone answered it, so its text is reported as the
    // reason for failing.
    if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
      Fail(QStringLiteral("message box: ") + box->text());
    switch (state_) {
      case TState::Idle:
        window_ = Window();
        if (!window_ || !Settled(1000)) return;
        window_->move(40, 40);
        Save(window_->grab().toImage(), "window-idle.png");
        Click("BtnOpen");
        state_ = TState::Opening;
        return;
      case TState::Opening:
        if (!Child<QLabel>("StaticInterface")->text().contains(QLatin1String("found"))) return;
        if (!Settled(300)) return;
        Save(window_->grab().toImage(), "board-found.png");
        Click("BtnStart");
        state_ = TState::Running;
        return;
      case TState::Running:
        // Text that is not a number converts to 0, so the step also waits while the label shows no
        // velocity yet.
        if (Child<QLabel>("StaticVAct")->text().toInt() < 150) return;
        Save(window_->grab().toImage(), "run.png");
        state_ = TState::RunEnding;
        return;
      case TState::RunEnding: {
        // The export button becoming enabled is taken as the end of the run.
        if (!Child<QWidget>("BtnExport")->isEnabled() || !Settled(500)) return;
        // The pointer rests on a bar of the graph.
        auto *graph = Child<QWidget>("PBGraph");
        const QPoint at(121, 200);
        QHelpEvent rest(QEvent::ToolTip, at, graph->mapToGlobal(at));
        // sendEvent() delivers before it returns and does not take ownership, so an event on the
        // stack is enough. The position is given both in the graph's coordinates and in the
        // screen's.
        QApplication::sendEvent(graph, &rest);
        state_ = TState::Readout;
        return;
      }
      case TState::Readout: {
        QWidget *hint = Shown("QTipLabel");
        if (!hint || !Settled(300)) return;
        SaveWithPopup(hint, "graph-readout.png");
        // Hidden so that the hint does not appear in the next picture.
        hint->hide();
        auto *graph = Child<QWidget>("PBGraph");
        const QPoint at(200, 120);
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, graph->mapToGlobal(at));
        QApplication::sendEvent(graph, &click);
        state_ = TState::GraphMenu;
        return;
      }
      case TState::GraphMenu: {
        QWidget *menu = Shown("QMenu");
        if (!menu || !Settled(500)) return;
        SaveWithPopup(menu, "graph-menu.png");
        menu->hide();
        Click("BtnExport");
        state_ = TState::Menu;
        return;
      }
      case TState::Menu: {
        QMenu *menu = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
          if (auto *m = qobject_cast<QMenu *>(w); m && m->isVisible()) menu = m;
        if (!menu || !Settled(500)) return;
        const QRect area = window_->geometry().united(menu->geometry()).adjusted(0, 0, 8, 8);
        Save(window_->screen()
                 ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                 .toImage(),
             "export-menu.png");
        menu->hide();
        auto *excel = window_->findChild<QAction *>(QStringLiteral("ItemExportExcel"));
        // exported_ is set only after trigger() has returned, so the six seconds in the next state
        // start when the export call is over, however long it took.
        QTimer::singleShot(0, excel, [this, excel] {
          excel->trigger();
          exported_ = true;
        });
        state_ = TState::Exporting;
        return;
      }
      case TState::Exporting:
        if (!exported_ || !Settled(6000)) return;  // the office draws its window
        {
          // Window 0 stands for the whole screen, needed because the workbook is shown by another
          // program. Scaling to a width keeps the proportions: 1280 by 800 becomes 960 by 600.
          const QImage screen = window_->screen()->grabWindow(0).toImage();
          Save(screen.scaledToWidth(960, Qt::SmoothTransformation), "calc-workbook.png");
        }
        Click("BtnLoad");
        state_ = TState::Loading;
        return;
      case TState::Loading: {
        // Load's dialog, answered as a user types a name.
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog || !Settled(500)) return;
        // This is the object name inside Qt's own file dialog; a native dialog would offer no such
        // child.
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (!name) Fail(QStringLiteral("Load's dialog has no name field"));
        name->setText(qEnvironmentVariable("TORVEX_SHOTS_SWEEP"));
        // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the
        // cast changes only the access and the file dialog's version still runs.
        static_cast<QDialog *>(dialog)->accept();  // the dialog's own checks run
        state_ = TState::Zoomed;
        return;
      }
      case TState::Zoomed: {
        if (QApplication::activeModalWidget()) return;
        // This state is entered on several polls until the view has settled; the flag keeps the
        // four zoom steps from being repeated.
        if (!zoomed_) {
          auto *zoomOut = window_->findChild<QAction *>(QStringLiteral("ItemZoomOut"));
          if (!zoomOut) Fail(QStringLiteral("no ItemZoomOut"));
          for (int i = 0; i < 4; ++i) zoomOut->trigger();
          zoomed_ = true;
        }
        if (!Settled(500)) return;
        Save(window_->grab().toImage(), "graph-zoomed.png");
        state_ = TState::Done;
        // Polling stops before the window closes, so no later tick can work on a closing window or
        // run into the deadline.
        poll_.stop();
        QTimer::singleShot(0, window_, [w = window_] { w->close(); });
        return;
      }
      case TState::Workbook:
      case TState::Done: return;
    }
  }

  QTimer poll_;
  QDeadlineTimer deadline_;
  QDeadlineTimer since_;
  bool waiting_ = false;
  TState state_ = TState::Idle;
  // Found in the Idle state and used from then on; the tool owns it.
  QWidget *window_ = nullptr;
  bool exported_ = false;
  bool zoomed_ = false;
};

}  // namespace

class TScreenshotPlugin : public QGenericPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "driver.json")

 public:
  // Qt calls this with the key of a requested generic plugin; null says that the key is not served
  // here. The new object starts its timer in the constructor, and the walk begins once the
  // application's event loop runs.
  QObject *create(const QString &key, const QString &) override {
    return key.compare(QLatin1String("torvex-screenshots"), Qt::CaseInsensitive) == 0 ? new TShots
                                                                                      : nullptr;
  }
};

}  // namespace torvex

#include "ScreenshotDriver.moc"
