// A Qt generic plugin that walks the tool through the pictures of the user
// guide and saves them into $TORVEX_SHOTS_DIR: the idle window, the board
// found, a run in progress, the export menu and the spreadsheet workbook.
// Used by scripts/make-screenshots.sh under Xvfb, against the board emulator;
// the settings file there selects the emulator's port and a velocity range.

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
#include <QtGui/qgenericplugin.h>

#include <cstdio>
#include <cstdlib>

namespace torvex {

namespace {

class TShots : public QObject {
 public:
  TShots() {
    FPoll.setInterval(50);
    connect(&FPoll, &QTimer::timeout, this, [this] { Step(); });
    FPoll.start();
    FDeadline = QDeadlineTimer(240000);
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
    return FWindow ? FWindow->findChild<T *>(QLatin1String(name)) : nullptr;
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
    if (!FWaiting) {
      FWaiting = true;
      FSince = QDeadlineTimer(ms);
    }
    if (!FSince.hasExpired()) return false;
    FWaiting = false;
    return true;
  }
  void Click(const char *name) {
    auto *button = Child<QAbstractButton>(name);
    if (!button) Fail(QStringLiteral("no ") + QLatin1String(name));
    QTimer::singleShot(0, button, [button] { button->click(); });
  }

  void Step() {
    if (FDeadline.hasExpired()) Fail(QStringLiteral("timed out"));
    if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
      Fail(QStringLiteral("message box: ") + box->text());
    switch (FState) {
      case TState::Idle:
        FWindow = Window();
        if (!FWindow || !Settled(1000)) return;
        FWindow->move(40, 40);
        Save(FWindow->grab().toImage(), "window-idle.png");
        Click("BtnOpen");
        FState = TState::Opening;
        return;
      case TState::Opening:
        if (!Child<QLabel>("StaticInterface")->text().contains(QLatin1String("found"))) return;
        if (!Settled(300)) return;
        Save(FWindow->grab().toImage(), "board-found.png");
        Click("BtnStart");
        FState = TState::Running;
        return;
      case TState::Running:
        if (Child<QLabel>("StaticVAct")->text().toInt() < 150) return;
        Save(FWindow->grab().toImage(), "run.png");
        FState = TState::RunEnding;
        return;
      case TState::RunEnding:
        if (!Child<QWidget>("BtnExport")->isEnabled() || !Settled(500)) return;
        Click("BtnExport");
        FState = TState::Menu;
        return;
      case TState::Menu: {
        QMenu *menu = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
          if (auto *m = qobject_cast<QMenu *>(w); m && m->isVisible()) menu = m;
        if (!menu || !Settled(500)) return;
        const QRect area = FWindow->geometry().united(menu->geometry()).adjusted(0, 0, 8, 8);
        Save(FWindow->screen()
                 ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                 .toImage(),
             "export-menu.png");
        menu->hide();
        auto *excel = FWindow->findChild<QAction *>(QStringLiteral("ItemExportExcel"));
        QTimer::singleShot(0, excel, [this, excel] {
          excel->trigger();
          FExported = true;
        });
        FState = TState::Exporting;
        return;
      }
      case TState::Exporting:
        if (!FExported || !Settled(6000)) return;  // the office draws its window
        {
          const QImage screen = FWindow->screen()->grabWindow(0).toImage();
          Save(screen.scaledToWidth(960, Qt::SmoothTransformation), "calc-workbook.png");
        }
        FState = TState::Done;
        FPoll.stop();
        QTimer::singleShot(0, FWindow, [w = FWindow] { w->close(); });
        return;
      case TState::Workbook:
      case TState::Done: return;
    }
  }

  QTimer FPoll;
  QDeadlineTimer FDeadline;
  QDeadlineTimer FSince;
  bool FWaiting = false;
  TState FState = TState::Idle;
  QWidget *FWindow = nullptr;
  bool FExported = false;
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
