#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include "app/DropDownList.h"
#include "display/ProfileReadout.h"
#include "session/ProfilingSession.h"
#include "settings/IniFile.h"
#include "settings/SettingsLocation.h"

class QAction;
class QComboBox;
class QDragEnterEvent;
class QDropEvent;
class QFileDialog;
class QFrame;
class QGroupBox;
class QHelpEvent;
class QLabel;
class QMenu;
class QPainter;
class QPushButton;
class QScrollBar;
class QUrl;

namespace torvex {

class TExportButton;
class TPaintBox;
class TProfileView;
class TSpinEdit;

// The message shown when the board stops answering or the port fails.
QString LostBoardMessage();

// The main window. Owns every control and the session it shows and drives.
class TFormTorvexProfiler : public QWidget {
  Q_OBJECT

 public:
  // settingsPath: the settings file read at creation and written on closing.
  explicit TFormTorvexProfiler(const QString &settingsPath);
  // The same, with the administrator's port mapping and the user's folder.
  explicit TFormTorvexProfiler(const TSettingsLocation &settings);
  TFormTorvexProfiler();

  // The profiling the window shows and drives.
  TProfilingSession &Session() { return FSession; }

  // Draws the reference's peak load at each velocity over the graph's bars
  // (the command line's --reference); an empty reference draws nothing.
  void SetReferenceProfile(const TProfile &reference);
  // Loads a profile file as Load does once its file has been chosen: the
  // same reader, the same error box, Export enabled after a good file.
  void LoadProfileFile(const QString &path);
  // Reads a profile file of any format and shows it as the reference (see
  // SetReferenceProfile). A file that cannot be read gets Load's error box
  // and leaves the reference as it was; returns whether it was read.
  bool LoadReferenceFile(const QString &path);

  // A termination signal (SIGINT, SIGTERM, SIGHUP): aborts a run and ends the
  // event loop, which returns once the run has sent its stop command and
  // unwound; boxes and dialogs that are open close unanswered. Later calls
  // change nothing.
  void EndBySignal(int signalNumber);
  // After the event loop that a signal ended: writes the settings as an
  // allowed close does, without questions, and keeps a profile nobody saved
  // in a recovery file, named on standard error. Returns the exit status,
  // 128 + the signal's number.
  int FinishAfterSignal();
  int EndingSignal() const { return FEndingSignal; }
  // The process is ending from inside the event loop, past every handler (Qt
  // exits when the display connection breaks): stops a motor that a run may
  // have turning and keeps a profile nobody saved, as a signal would.
  void EndWithoutReturn();

 protected:
  void closeEvent(QCloseEvent *event) override;
  void showEvent(QShowEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;
  void contextMenuEvent(QContextMenuEvent *event) override;
  // A profile file dropped on the window: loaded as Load does, or with Ctrl
  // held set as the reference.
  void dragEnterEvent(QDragEnterEvent *event) override;
  void dropEvent(QDropEvent *event) override;

 private:
  // `file`: the settings file, read once for the port map and the controls.
  TFormTorvexProfiler(const TSettingsLocation &settings, const TIniFile &file);

  void CreateControls();
  void SetTabOrder();
  void SetHints();
  void ConnectHandlers();
  // How the window follows a run of the session.
  void ConnectRun();
  // Disables (locked) or enables the run controls, in their fixed order.
  void LockRunControls(bool locked);

  void FormCreate(const TIniFile &file);  // file: the settings file
  void FormCloseQuery(bool &canClose);
  void FormClose();
  void KeepUnsavedProfile();
  void ReadSettingsIntoControls(const TIniFile &file);

  void BtnExportMouseDown(Qt::MouseButton button);
  void BtnExportClick();
  void PopupExportAtButton();
  void Hint95ShowHint(QWidget *control, const QString &hint, const QPoint &globalPos);
  bool PortItemHint(QHelpEvent *event);
  // The graph's hint: the readout of the column under the pointer, or what
  // the profile is where no column is.
  QString GraphHint(QPoint pos) const;
  // Events of the graph: its hint, the readout following the pointer, Ctrl
  // with the wheel, the context menu. True when the event was used.
  bool PBGraphEvent(QEvent *event);
  void PopupGraphAt(const QPoint &globalPos);
  // A zoom step; `anchorColumn` keeps its sample in place.
  void ZoomGraph(int samplesPerColumn, int anchorColumn = 0);
  void ItemSetReferenceClick();

  // Handlers of the link, the run, the display and the files.
  void BtnOpenClick();
  void BtnCloseClick();
  void CbCOMDropDown();
  // Shows what the detection cycle found.
  void ShowDetection(TDetection state);
  void BtnStartClick();
  void BtnAbortClick();
  void BtnLoadClick();
  // Load's question before an unsaved profile is replaced; true to go on.
  bool ConfirmLoadOverUnsaved();
  void FilesDropped(const QList<QUrl> &urls, bool asReference);
  void ItemExportTextClick();
  void ItemExportExcelClick();
  void ScrollBarChange();
  void PBGraphPaint(QPainter &canvas);
  void PBXScalePaint(QPainter &canvas);
  void PBYScalePaint(QPainter &canvas);
  void PortLost();
  QFileDialog *ProfileFileDialog(bool forSaving);
  void SetPortOpenControls(bool open);
  void ShowClosedPort();

  QString FSettingsPath;
  bool FCreateSettingsFolder = false;
  bool FCentred = false;
  int FEndingSignal = 0;  // the signal that ends the window, 0 while none

  QGroupBox *GrpInterface = nullptr;
  QPushButton *BtnOpen = nullptr;
  TDropDownList *CbCOM = nullptr;
  QPushButton *BtnClose = nullptr;
  QLabel *StaticInterface = nullptr;

  QGroupBox *GrpProfile = nullptr;
  QLabel *LblMotor = nullptr;
  QComboBox *CbMotor = nullptr;
  QLabel *LblVStart = nullptr;
  TSpinEdit *EditVStart = nullptr;
  QLabel *LblVEnd = nullptr;
  TSpinEdit *EditVEnd = nullptr;
  QLabel *LblPulsediv = nullptr;
  TSpinEdit *EditPulsediv = nullptr;
  QLabel *LblMicrosteps = nullptr;
  QComboBox *CbMicrosteps = nullptr;
  QLabel *LblVAct = nullptr;
  QLabel *StaticVAct = nullptr;
  QPushButton *BtnStart = nullptr;
  QPushButton *BtnAbort = nullptr;
  QPushButton *BtnLoad = nullptr;
  TExportButton *BtnExport = nullptr;
  QLabel *StaticInfo = nullptr;

  QFrame *PnlYScale = nullptr;
  TPaintBox *PBYScale = nullptr;
  QFrame *PnlGraph = nullptr;
  TPaintBox *PBGraph = nullptr;
  QFrame *PnlXScale = nullptr;
  TPaintBox *PBXScale = nullptr;
  QScrollBar *ScrollBar = nullptr;

  QMenu *PopupExport = nullptr;
  QAction *ItemExportText = nullptr;
  QAction *ItemExportWMF = nullptr;
  QAction *ItemExportExcel = nullptr;

  QMenu *PopupGraph = nullptr;
  QAction *ItemSetReference = nullptr;
  QAction *ItemClearReference = nullptr;
  QAction *ItemZoomIn = nullptr;
  QAction *ItemZoomOut = nullptr;
  QAction *ItemActualSize = nullptr;
  // Where the shown profile comes from, for the graph's hint.
  TProfileOrigin FProfileOrigin;
  bool FReadoutShown = false;  // the hint showing is a column's readout
  int FWheelZoom = 0;          // Ctrl+wheel angle not yet spent on a zoom step

  // Created when first used: a file dialog starts reading its last folder
  // at once, which start-up has no business doing.
  QFileDialog *SaveDialog = nullptr;
  QFileDialog *OpenDialog = nullptr;
  TProfilingSession FSession;
  // Paints the graph and its scales and moves the scroll bar.
  TProfileView *FProfileView = nullptr;
};

}  // namespace torvex
