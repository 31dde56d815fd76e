// A Qt generic plugin that walks the tool through the pictures of the user
// guide and saves them into $TORVEX_SHOTS_DIR: the idle window, the board
// found, a run in progress, the export menu and the spreadsheet workbook.
// Used by scripts/make-screenshots.sh under Xvfb, against the board emulator;
// the settings file there selects the emulator's port and a velocity range.

#include <QtGui/qgenericplugin.h>
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace torvex {

namespace {

class TShots : public QObject {
 public:
  TShots() {
    poll_.setInterval(50);
    connect(&poll_, &QTimer::timeout, this, [this] { Step(); });
    poll_.start();
    deadline_ = QDeadlineTimer(240000);
  }

 private:
  enum class TState { Idle, Opening, Running, RunEnding, Menu, Exporting, Workbook, Done };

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
    if (!waiting_) {
      waiting_ = true;
      since_ = QDeadlineTimer(ms);
    }
    if (!since_.hasExpired()) return false;
    waiting_ = false;
    return true;
  }
  void Click(const char *name) {
    auto *button = Child<QAbstractButton>(name);
    if (!button) Fail(QStringLiteral("no ") + QLatin1String(name));
    QTimer::singleShot(0, button, [button] { button->click(); });
  }

  void Step() {
    if (deadline_.hasExpired()) Fail(QStringLiteral("timed out"));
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
        if (Child<QLabel>("StaticVAct")->text().toInt() < 150) return;
        Save(window_->grab().toImage(), "run.png");
        state_ = TState::RunEnding;
        return;
      case TState::RunEnding:
        if (!Child<QWidget>("BtnExport")->isEnabled() || !Settled(500)) return;
        Click("BtnExport");
        state_ = TState::Menu;
        return;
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
          const QImage screen = window_->screen()->grabWindow(0).toImage();
          Save(screen.scaledToWidth(960, Qt::SmoothTransformation), "calc-workbook.png");
        }
        state_ = TState::Done;
        poll_.stop();
        QTimer::singleShot(0, window_, [w = window_] { w->close(); });
        return;
      case TState::Workbook:
      case TState::Done: return;
    }
  }

  QTimer poll_;
  QDeadlineTimer deadline_;
  QDeadlineTimer since_;
  bool waiting_ = false;
  TState state_ = TState::Idle;
  QWidget *window_ = nullptr;
  bool exported_ = false;
};

}  // namespace

class TScreenshotPlugin : public QGenericPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "driver.json")

 public:
  QObject *create(const QString &key, const QString &) override {
    return key.compare(QLatin1String("torvex-screenshots"), Qt::CaseInsensitive) == 0 ? new TShots
                                                                                      : nullptr;
  }
};

}  // namespace torvex

#include "ScreenshotDriver.moc"
