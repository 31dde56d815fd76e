/*
 * Builds the main window at fixed pixel positions and connects its controls, paint boxes and
 * profiling session to the handlers. Construction runs in one order: controls first, then tab
 * order, hints and connections, and last the stored settings, which replace the default entries.
 * Closing by the user asks about a running or unsaved profile and then writes the settings; ending
 * by a signal asks nothing and puts an unsaved profile into a recovery file. Tooltips pass through
 * the window's event filter, which wraps them and picks the text for the graph and the port list.
 */
#include "app/TorvexProfilerMain.h"
#include "app/WindowPlacement.h"
#include "settings/PortSettings.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolTip>

#include <cstdio>
#include <iterator>
#include <utility>

#include "app/ExportButton.h"
#include "app/MessageBoxes.h"
#include "app/PaintBox.h"
#include "app/ProfileView.h"
#include "app/SpinEdit.h"
#include "app/TorvexProfilerUtils.h"
#include "app/WindowStyle.h"
#include "display/ProfilePainter.h"
#include "settings/SettingsFile.h"
#include "storage/RecoveryFile.h"

namespace torvex {

namespace {

// In pixels, measured with the tooltip font by WrapText.
constexpr int HintMaxWidth = 200;
constexpr int HintHideAfterMs = 5000;

// Breaks the text at blanks so that no line is wider than maxWidth (a single
// word wider than that keeps a line of its own).
QString WrapText(const QString &text, const QFontMetrics &metrics, int maxWidth) {
  QStringList lines;
  for (const QString &paragraph : text.split(u'\n')) {
    QString line;
    for (const QString &word : paragraph.split(u' ')) {
      const QString candidate = line.isEmpty() ? word : line + u' ' + word;
      // The test for an empty line lets a word that is too wide start a line; without it an empty
      // line would be put out before that word. With a limit of 200, a line of 180 that the next
      // word would bring to 230 is put out at 180, and the word begins the next line.
      if (!line.isEmpty() && metrics.horizontalAdvance(candidate) > maxWidth) {
        lines << line;
        line = word;
      } else {
        line = candidate;
      }
    }
    // Puts out what the word loop still holds. An empty paragraph gives an empty line here, so
    // blank lines in a hint survive.
    lines << line;
  }
  return lines.join(u'\n');
}

QPushButton *NewButton(QWidget *parent, const char *name, const QString &caption,
                       const QRect &geometry) {
  auto *button = new QPushButton(caption, parent);
  button->setObjectName(QLatin1String(name));
  button->setGeometry(geometry);
  button->setAutoDefault(true);  // Enter on the focused button clicks it
  return button;
}

// The list class is a parameter so that the port list, a TDropDownList with its OnDropDown
// callback, gets the same setup as the plain combo boxes.
template <class TList = QComboBox>
TList *NewDropDown(QWidget *parent, const char *name, const QStringList &items, int selected,
                   const QRect &geometry) {
  auto *list = new TList(parent);
  list->setObjectName(QLatin1String(name));
  list->addItems(items);
  list->setCurrentIndex(selected);
  list->setGeometry(geometry);
  return list;
}

QLabel *NewStaticText(QWidget *parent, const char *name, const QString &text,
                      const QRect &geometry) {
  auto *label = new QLabel(text, parent);
  label->setObjectName(QLatin1String(name));
  // Keeps Qt from taking text with angle brackets for markup; these fields also show text put
  // together at run time.
  label->setTextFormat(Qt::PlainText);
  label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  label->setLineWidth(1);
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  label->setGeometry(geometry);
  return label;
}

// A label sized to its caption, 13 pixels high; a buddy takes the focus on
// the label's accelerator.
QLabel *NewLabel(QWidget *parent, const char *name, const QString &caption, QPoint at,
                 QWidget *buddy) {
  auto *label = new QLabel(caption, parent);
  label->setObjectName(QLatin1String(name));
  label->setTextFormat(Qt::PlainText);
  if (buddy) label->setBuddy(buddy);
  // The width comes from the size hint, so the caption and the inherited font must be in place
  // before this line.
  label->setGeometry(QRect(at, QSize(label->sizeHint().width(), 13)));
  return label;
}

TSpinEdit *NewSpinEdit(QWidget *parent, const char *name, int minValue, int maxValue, int value,
                       const QRect &geometry) {
  auto *edit = new TSpinEdit(parent);
  edit->setObjectName(QLatin1String(name));
  // The range goes first because SetValue clamps into the range in force. In the other order a
  // value of 500 would be cut to 100 by the initial range of 0 to 100.
  edit->SetRange(minValue, maxValue);
  edit->SetValue(value);
  edit->setGeometry(geometry);
  return edit;
}

// A black panel with a 1-pixel raised bevel and a paint box filling its inside.
QFrame *NewGraphPanel(QWidget *parent, const char *name, const QRect &geometry,
                      const char *paintBoxName, TPaintBox *&paintBox) {
  auto *panel = new QFrame(parent);
  panel->setObjectName(QLatin1String(name));
  panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  panel->setLineWidth(1);
  QPalette palette = panel->palette();
  palette.setColor(QPalette::Window, Qt::black);
  panel->setPalette(palette);
  // Without this the panel would not fill itself with the black Window colour set above.
  panel->setAutoFillBackground(true);
  panel->setGeometry(geometry);
  paintBox = new TPaintBox(panel);
  paintBox->setObjectName(QLatin1String(paintBoxName));
  // contentsRect() leaves out the bevel, so it is read after the frame style, line width and
  // geometry are set. A panel of 401 by 273 leaves a paint box of 399 by 271.
  paintBox->setGeometry(panel->contentsRect());
  return panel;
}

}  // namespace

// The constructors delegate in a chain, each adding what its caller left out: the default path,
// the location around a path, and the file's contents. The last one does the work. A window made
// from a bare path does not create the settings folder on closing.
TFormTorvexProfiler::TFormTorvexProfiler() : TFormTorvexProfiler(SettingsFilePath()) {}

TFormTorvexProfiler::TFormTorvexProfiler(const QString &settingsPath)
    : TFormTorvexProfiler(TSettingsLocation{settingsPath, {}, false}) {}

TFormTorvexProfiler::TFormTorvexProfiler(const TSettingsLocation &settings)
    : TFormTorvexProfiler(settings, ReadSettingsFile(settings.FilePath)) {}

// CustomizeWindowHint replaces the default title bar buttons with those listed, which leaves no
// minimize or maximize button. The session is built from the port map in the initializer list
// because CreateControls already asks it for the run limits.
TFormTorvexProfiler::TFormTorvexProfiler(const TSettingsLocation &settings, const TIniFile &file)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      FSettingsPath(settings.FilePath),
      FCreateSettingsFolder(settings.CreateFolder),
      FSession(ReadPortMap(file, settings.SystemPortFiles)) {
  setObjectName(QStringLiteral("FormTorvexProfiler"));
  UseWindowStyle();
  // Set before the controls are made: children inherit this font, and NewLabel measures its
  // captions with it.
  setFont(WindowFont());
  // The controls have absolute positions and no layout, so the window must not be resized.
  setFixedSize(753, 345);
  setAcceptDrops(true);
  // Has to come first, since the calls below work on the pointers it fills in. FormCreate comes
  // after it for the same reason: it writes the stored settings into the controls.
  CreateControls();
  SetTabOrder();
  SetHints();
  ConnectHandlers();
  FormCreate(file);
  BtnOpen->setFocus();
}

void TFormTorvexProfiler::CreateControls() {
  GrpInterface = new QGroupBox(QStringLiteral(" Interface "), this);
  GrpInterface->setObjectName(QStringLiteral("GrpInterface"));
  GrpInterface->setGeometry(8, 8, 289, 89);
  BtnOpen = NewButton(GrpInterface, "BtnOpen", QStringLiteral("&Open"), {16, 24, 75, 25});
  // The COM port setting is an index into this list, so 0 is COM1 and 8 is COM9. Another order or
  // start would make a stored setting select a different port.
  QStringList ports;
  for (int i = 1; i <= 9; ++i) ports << QStringLiteral("COM%1").arg(i);
  CbCOM = NewDropDown<TDropDownList>(GrpInterface, "CbCOM", ports, 0, {104, 24, 81, 21});
  BtnClose = NewButton(GrpInterface, "BtnClose", QStringLiteral("&Close"), {200, 24, 75, 25});
  // Close, Start and Abort start out disabled and follow SetPortOpenControls once a port has been
  // opened or closed.
  BtnClose->setEnabled(false);
  StaticInterface =
      NewStaticText(GrpInterface, "StaticInterface",
                    QStringLiteral("Choose a port, then click \"Open\"."), {16, 56, 257, 17});

  GrpProfile = new QGroupBox(QStringLiteral(" Profiling "), this);
  GrpProfile->setObjectName(QStringLiteral("GrpProfile"));
  GrpProfile->setGeometry(8, 104, 289, 233);
  // The controls offer what the first board model allows; a run is checked
  // again against the board found.
  const TRunLimits limits = FSession.RunLimits();
  CbMotor = NewDropDown(GrpProfile, "CbMotor", limits.MotorNames, runparams::DefaultMotorIndex,
                        {96, 20, 81, 21});
  // The control is made before its label, because NewLabel takes it as the buddy that gets the
  // focus on Alt+M. The pairs below follow the same order.
  LblMotor = NewLabel(GrpProfile, "LblMotor", QStringLiteral("&Motor driver:"), {16, 24}, CbMotor);
  EditVStart = NewSpinEdit(GrpProfile, "EditVStart", limits.MinVelocity, limits.MaxVelocity, 0,
                           {96, 53, 81, 22});
  LblVStart =
      NewLabel(GrpProfile, "LblVStart", QStringLiteral("Start &velcoity:"), {16, 56}, EditVStart);
  EditVEnd = NewSpinEdit(GrpProfile, "EditVEnd", limits.MinVelocity, limits.MaxVelocity, 0,
                         {96, 77, 81, 22});
  LblVEnd = NewLabel(GrpProfile, "LblVEnd", QStringLiteral("&End velocity:"), {16, 80}, EditVEnd);
  EditPulsediv = NewSpinEdit(GrpProfile, "EditPulsediv", limits.MinPulseDiv, limits.MaxPulseDiv,
                             runparams::DefaultPulseDiv, {96, 112, 81, 22});
  LblPulsediv =
      NewLabel(GrpProfile, "LblPulsediv", QStringLiteral("&Pulse_Div:"), {16, 115}, EditPulsediv);
  CbMicrosteps = NewDropDown(GrpProfile, "CbMicrosteps", limits.MicrostepNames,
                             runparams::DefaultMicrostepIndex, {96, 136, 81, 21});
  LblMicrosteps = NewLabel(GrpProfile, "LblMicrosteps", QStringLiteral("M&icrosteps:"), {16, 139},
                           CbMicrosteps);
  // No buddy: the field beside it only displays a value and takes no input.
  LblVAct = NewLabel(GrpProfile, "LblVAct", QStringLiteral("Actual velocity:"), {16, 168}, nullptr);
  StaticVAct = NewStaticText(GrpProfile, "StaticVAct", QStringLiteral("0"), {96, 168, 81, 17});
  BtnStart = NewButton(GrpProfile, "BtnStart", QStringLiteral("&Start"), {200, 48, 75, 25});
  BtnStart->setEnabled(false);
  BtnAbort = NewButton(GrpProfile, "BtnAbort", QStringLiteral("&Abort"), {200, 80, 75, 25});
  BtnAbort->setEnabled(false);
  BtnLoad = NewButton(GrpProfile, "BtnLoad", QStringLiteral("&Load"), {200, 128, 75, 25});
  // A class of its own with a MouseDown signal, so NewButton cannot make it and its steps are
  // repeated here. The button stays disabled while there is nothing to export; LoadProfileFile
  // enables it after a successful load.
  BtnExport = new TExportButton(QStringLiteral("E&xport "), GrpProfile);
  BtnExport->setObjectName(QStringLiteral("BtnExport"));
  BtnExport->setGeometry(200, 160, 75, 25);
  BtnExport->setAutoDefault(true);
  BtnExport->setEnabled(false);
  StaticInfo = NewStaticText(GrpProfile, "StaticInfo", QStringLiteral("Ready"), {16, 208, 257, 17});
  QFont bold = StaticInfo->font();
  bold.setBold(true);
  StaticInfo->setFont(bold);

  // The three panels meet edge to edge so that the scales line up with the graph. The load scale
  // ends at 312 + 32 = 344, where the graph begins, and shares its top and height; the velocity
  // scale starts at 8 + 273 = 281, below the graph, and shares its left edge and width.
  PnlYScale = NewGraphPanel(this, "PnlYScale", {312, 8, 32, 273}, "PBYScale", PBYScale);
  PnlGraph = NewGraphPanel(this, "PnlGraph", {344, 8, 401, 273}, "PBGraph", PBGraph);
  PnlXScale = NewGraphPanel(this, "PnlXScale", {344, 281, 401, 32}, "PBXScale", PBXScale);
  ScrollBar = new QScrollBar(Qt::Horizontal, this);
  ScrollBar->setObjectName(QStringLiteral("ScrollBar"));
  ScrollBar->setGeometry(344, 320, 401, 16);
  // Provisional values; the view's UpdateScrollRange sets the range for a profile. valueChanged is
  // not connected yet, so ScrollBarChange cannot run before FProfileView exists.
  ScrollBar->setRange(0, 100);
  ScrollBar->setValue(0);
  ScrollBar->setSingleStep(1);
  ScrollBar->setPageStep(1);
  ScrollBar->setFocusPolicy(Qt::StrongFocus);
  // Made after the paint boxes and the scroll bar, since it takes their pointers. The window is
  // its parent and deletes it.
  FProfileView = new TProfileView(FSession, PBGraph, PBXScale, PBYScale, ScrollBar, this);

  PopupExport = new QMenu(this);
  PopupExport->setObjectName(QStringLiteral("PopupExport"));
  PopupExport->setFont(font());  // a popup does not inherit the window's font
  ItemExportText = PopupExport->addAction(QStringLiteral("Text file..."));
  ItemExportText->setObjectName(QStringLiteral("ItemExportText"));
  ItemExportWMF = PopupExport->addAction(QStringLiteral("WMF file..."));
  ItemExportWMF->setObjectName(QStringLiteral("ItemExportWMF"));
  ItemExportWMF->setEnabled(false);
  ItemExportExcel = PopupExport->addAction(QStringLiteral("Excel..."));
  ItemExportExcel->setObjectName(QStringLiteral("ItemExportExcel"));

  PopupGraph = new QMenu(this);
  PopupGraph->setObjectName(QStringLiteral("PopupGraph"));
  PopupGraph->setFont(font());
  ItemSetReference = PopupGraph->addAction(QStringLiteral("Set reference\u2026"));
  ItemSetReference->setObjectName(QStringLiteral("ItemSetReference"));
  ItemClearReference = PopupGraph->addAction(QStringLiteral("Clear reference"));
  ItemClearReference->setObjectName(QStringLiteral("ItemClearReference"));
  PopupGraph->addSeparator();
  ItemZoomIn = PopupGraph->addAction(QStringLiteral("Zoom in"));
  ItemZoomIn->setObjectName(QStringLiteral("ItemZoomIn"));
  // Ctrl+= too: on many layouts "+" is the shifted "=".
  ItemZoomIn->setShortcuts(
      {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
  ItemZoomOut = PopupGraph->addAction(QStringLiteral("Zoom out"));
  ItemZoomOut->setObjectName(QStringLiteral("ItemZoomOut"));
  ItemZoomOut->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus));
  ItemActualSize = PopupGraph->addAction(QStringLiteral("Actual size"));
  ItemActualSize->setObjectName(QStringLiteral("ItemActualSize"));
  ItemActualSize->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
  // The shortcuts work with the menu closed, wherever the focus is.
  addActions({ItemZoomIn, ItemZoomOut, ItemActualSize});
  // The view starts at one sample per column, the closest zoom, so there is nothing to zoom into
  // or reset. ZoomGraph sets these states again after each zoom.
  ItemZoomIn->setEnabled(false);
  ItemActualSize->setEnabled(false);
}

void TFormTorvexProfiler::SetTabOrder() {
  QWidget *const order[] = {BtnOpen,  CbCOM,        BtnClose,     CbMotor,  EditVStart,
                            EditVEnd, EditPulsediv, CbMicrosteps, BtnStart, BtnAbort,
                            BtnLoad,  BtnExport,    ScrollBar};
  // Each call links just one pair, so the pairs are joined front to back: 13 controls take 12
  // calls. A new control that takes the focus needs its place in the array.
  for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
}

void TFormTorvexProfiler::SetHints() {
  // The hint table below stores bare pointers into portHint and pulseDivHint, so both must be
  // named variables that live until the loop has copied the texts into the controls. A temporary
  // would leave a dangling pointer.
  const QByteArray board = FSession.BoardModel().ShortName.toUtf8();
  const QByteArray portHint = "Here you can select the interface to which your " + board +
                              " evaluation board is connected.";
  const QByteArray pulseDivHint =
      "This is the PULSE_DIV register of the " + board + " (the velocity pre-devider).";
  const std::pair<QWidget *, const char *> hints[] = {
      {BtnOpen, "Click this button to open the interface to the evaluation board."},
      {CbCOM, portHint.constData()},
      {BtnClose, "Click this button to close the RS232 interface."},
      {CbMotor, "Here you can select the motor driver that shall be used."},
      {EditVStart, "This is the velocity with which the profiling starts."},
      {EditVEnd, "This is the last velocity to be used in the profile."},
      {EditPulsediv, pulseDivHint.constData()},
      {CbMicrosteps, "This is the number of microsteps to be used."},
      {BtnStart, "Click this button to start the profiling process."},
      {BtnAbort, "Click this button to abort a currently running profiling process."},
      {BtnLoad,
       "Click this button to load and display a profile that has been previously saved to a "
       "text file."},
      {BtnExport, "Click here to export the profile data to a text file or to Excel."},
      {PnlYScale, "This is the load value scale. A higher number means a higher load."},
      {PnlGraph,
       "Here the Torvex profile is shown. The meaning of the colours is: green: no vibration, "
       "yellow: little vibration, red: high vibration."},
      {PnlXScale, "This is the velocity scale."},
      {ScrollBar, "Use this scroll bar to scroll through the profile that is displayed above."},
  };
  for (const auto &[control, hint] : hints) {
    control->setToolTip(QString::fromUtf8(hint));
    // Sends the control's tooltip events through eventFilter, which shows the hint wrapped and
    // with its own display time in place of Qt's tooltip.
    control->installEventFilter(this);
  }
  // The graph itself shows the readout of the column under the pointer.
  PBGraph->setMouseTracking(true);
  // PBGraph has no tooltip text of its own; PBGraphEvent works out its hint from the pointer
  // position. Mouse tracking is needed because Qt otherwise sends move events only while a button
  // is held, and the readout could not follow the pointer.
  PBGraph->installEventFilter(this);
}

void TFormTorvexProfiler::ConnectHandlers() {
  connect(BtnOpen, &QPushButton::clicked, this, [this] { BtnOpenClick(); });
  connect(BtnClose, &QPushButton::clicked, this, [this] { BtnCloseClick(); });
  CbCOM->OnDropDown = [this] { CbCOMDropDown(); };
  connect(BtnStart, &QPushButton::clicked, this, [this] { BtnStartClick(); });
  connect(BtnAbort, &QPushButton::clicked, this, [this] { BtnAbortClick(); });
  connect(BtnLoad, &QPushButton::clicked, this, [this] { BtnLoadClick(); });
  // The menu opens on the press as well as on a click; the click is what activating the button
  // from the keyboard produces.
  connect(BtnExport, &TExportButton::MouseDown, this,
          [this](Qt::MouseButton button) { BtnExportMouseDown(button); });
  connect(BtnExport, &QPushButton::clicked, this, [this] { BtnExportClick(); });
  connect(ItemExportText, &QAction::triggered, this, [this] { ItemExportTextClick(); });
  connect(ItemExportExcel, &QAction::triggered, this, [this] { ItemExportExcelClick(); });
  connect(ScrollBar, &QScrollBar::valueChanged, this, [this] { ScrollBarChange(); });
  connect(ItemSetReference, &QAction::triggered, this, [this] { ItemSetReferenceClick(); });
  // Clearing means setting an empty profile, which draws no outline and makes HasReference()
  // false.
  connect(ItemClearReference, &QAction::triggered, this,
          [this] { SetReferenceProfile(TProfile()); });
  // Zooming from the menu or a shortcut names no anchor column, unlike the wheel in PBGraphEvent,
  // which passes the column under the pointer.
  connect(ItemZoomIn, &QAction::triggered, this,
          [this] { ZoomGraph(ZoomedIn(FProfileView->SamplesPerColumn())); });
  connect(ItemZoomOut, &QAction::triggered, this,
          [this] { ZoomGraph(ZoomedOut(FProfileView->SamplesPerColumn())); });
  connect(ItemActualSize, &QAction::triggered, this, [this] { ZoomGraph(1); });
  // Both states can change between two openings, through a run or a loaded reference, so they are
  // worked out each time the menu is about to show.
  connect(PopupGraph, &QMenu::aboutToShow, this, [this] {
    // A reference file is chosen in a modal dialog, which a run must not sit under.
    ItemSetReference->setEnabled(FSession.Idle());
    ItemClearReference->setEnabled(FProfileView->HasReference());
  });
  // The paint boxes draw nothing by themselves here: their callbacks lead through the window's
  // paint handlers to FProfileView, which must exist before the first paint.
  PBGraph->OnPaint = [this](QPainter &canvas) { PBGraphPaint(canvas); };
  PBXScale->OnPaint = [this](QPainter &canvas) { PBXScalePaint(canvas); };
  PBYScale->OnPaint = [this](QPainter &canvas) { PBYScalePaint(canvas); };
  connect(&FSession, &TProfilingSession::DetectionChanged, this,
          [this](TDetection state) { ShowDetection(state); });
  connect(&FSession, &TProfilingSession::PortLost, this, [this] { PortLost(); });
  ConnectRun();
}

void TFormTorvexProfiler::FormCreate(const TIniFile &file) {
  // Qt double-buffers every widget, the graph panels included.
  FSession.SetProfile({}, 0, true);
  // Numbers in files and fields use "." whatever the user's locale says.
  QLocale::setDefault(QLocale::c());
  // The board's name comes from the first board model, the one the tool is for.
  setWindowTitle(QStringLiteral("Torvex Profiler V%1 (for the %2)")
                     .arg(ShortVersion(GetFileVersionString()), DefaultBoardModel().Name));
  ReadSettingsIntoControls(file);
}

void TFormTorvexProfiler::ReadSettingsIntoControls(const TIniFile &file) {
  const auto select = [](QComboBox *list, int index) {
    // An index outside the list selects nothing instead of a wrong entry. In the port list of nine
    // entries, 8 selects COM9, while 9 or a negative number leaves the list without a selection.
    list->setCurrentIndex(index >= 0 && index < list->count() ? index : -1);
  };
  ReadSettings(file, [&](TSettingKey key, int value) {
    switch (key) {
      case TSettingKey::COMPort: select(CbCOM, value); break;
      case TSettingKey::Motor: select(CbMotor, value); break;
      // The spin edits need no check like the one in select, because SetValue clamps into the
      // range that CreateControls has set.
      case TSettingKey::VStart: EditVStart->SetValue(value); break;
      case TSettingKey::VEnd: EditVEnd->SetValue(value); break;
      case TSettingKey::PulseDiv: EditPulsediv->SetValue(value); break;
      case TSettingKey::Microsteps: select(CbMicrosteps, value); break;
    }
  });
}

void TFormTorvexProfiler::showEvent(QShowEvent *event) {
  // Centres on the first show only, so that hiding and showing the window again leaves it where
  // the user has moved it.
  if (!FCentred) {
    FCentred = true;
    if (const QScreen *desktop = screen())
      move(CentredTopLeft(frameGeometry().size(), desktop->availableGeometry()));
  }
  QWidget::showEvent(event);
}

void TFormTorvexProfiler::closeEvent(QCloseEvent *event) {
  // FormCloseQuery changes this only to refuse or to pass on the user's answer; an idle session
  // with a saved profile leaves it true. Settings are written only after closing has been agreed
  // to, and ignoring the event keeps the window open.
  bool canClose = true;
  FormCloseQuery(canClose);
  if (!canClose) {
    event->ignore();
    return;
  }
  FormClose();
  event->accept();
}

void TFormTorvexProfiler::FormCloseQuery(bool &canClose) {
  // A running profile refuses to close without offering a choice, and is tested first so that the
  // question about unsaved data comes up only when the session is idle.
  if (!FSession.Idle()) {
    torvex::ErrorBox(
        this, QStringLiteral("Please abort the current profiling before closing the window."));
    canClose = false;
  } else if (!FSession.ProfileSaved()) {
    canClose = ConfirmBox(this, QStringLiteral("The profile has not been saved yet.\rDo you "
                                               "really want to close the profiler window?"));
  }
}

void TFormTorvexProfiler::FormClose() {
  TSettingsValues values;
  values.COMPort = CbCOM->currentIndex();
  values.Motor = CbMotor->currentIndex();
  // Value() reads the text without clamping it, so a field that still has the focus may give a
  // number outside its range; SetValue clamps it when the settings are read back. Text that is not
  // an integer gives the minimum.
  values.VStart = EditVStart->Value();
  values.VEnd = EditVEnd->Value();
  values.PulseDiv = EditPulsediv->Value();
  values.Microsteps = CbMicrosteps->currentIndex();
  // The user's configuration folder may not exist yet on the first close.
  const QString folder = QFileInfo(FSettingsPath).absolutePath();
  // The folder is made only if the settings location asks for it. Permissions are narrowed to the
  // owner just for a folder created here; one that already exists keeps its own.
  if (FCreateSettingsFolder && !QFileInfo::exists(folder) && QDir().mkpath(folder))
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  try {
    WriteSettings(FSettingsPath, values);
  } catch (...) {
    // Settings never stop closing.
  }
}

void TFormTorvexProfiler::EndBySignal(int signalNumber) {
  // FEndingSignal is both the stored number and the flag that an end is under way: zero means
  // none, and the first signal decides the exit status whatever follows.
  if (FEndingSignal) return;
  FEndingSignal = signalNumber;
  // Asks the run to stop before the event loops are told to end, so that a run in progress can
  // finish in its own way.
  FSession.Abort();
  // Ends every event loop: modal boxes and dialogs return unanswered, so none
  // holds a run back, and the main loop returns after the handler it is in,
  // a run among them. The run itself pumps without an event loop of its own
  // and goes on to its stop command.
  QCoreApplication::exit(128 + signalNumber);
}

// Does the work of closing without asking anything: the profile goes to a recovery file instead of
// a question, and the settings are written as on a normal close. The result follows the shell's
// convention of 128 plus the signal number, so signal 15 gives 143.
int TFormTorvexProfiler::FinishAfterSignal() {
  KeepUnsavedProfile();
  FormClose();
  return 128 + FEndingSignal;
}

void TFormTorvexProfiler::EndWithoutReturn() {
  // The motor comes first, so that it does not keep turning while the recovery file is written.
  // The settings are not written on this path.
  FSession.StopMotorNow();
  KeepUnsavedProfile();
}

void TFormTorvexProfiler::KeepUnsavedProfile() {
  // Nothing to keep: the profile has been saved already or holds no samples, so no empty recovery
  // file is left behind.
  if (FSession.ProfileSaved() || FSession.Profile().Count() == 0) return;
  QString error;
  const QString path = CreateRecoveryFile(
      RecoveryFolder(qEnvironmentVariable("XDG_STATE_HOME"), qEnvironmentVariable("HOME")),
      QDateTime::currentDateTime(), &error);
  // An empty path means that no file could be created, and error already holds the reason. If the
  // export fails instead, its own reason replaces error, and both cases reach the message at the
  // end.
  if (!path.isEmpty()) {
    TFailure failure;
    if (FSession.ExportText(path, &failure)) {
      std::fprintf(stderr, "torvex-profiler: the unsaved profile has been written to %s\n",
                   qPrintable(path));
      return;
    }
    error = ExportFailureText(path, failure);
    QFile::remove(path);  // an incomplete file would pass for the whole profile
  }
  // Goes to stderr rather than into a message box, since the process is ending and must not wait
  // for an answer.
  std::fprintf(stderr, "torvex-profiler: the unsaved profile could not be written: %s\n",
               qPrintable(error));
}

// The button is ignored, so the menu opens whichever mouse button the signal reports.
void TFormTorvexProfiler::BtnExportMouseDown(Qt::MouseButton) { PopupExportAtButton(); }

void TFormTorvexProfiler::BtnExportClick() { PopupExportAtButton(); }

void TFormTorvexProfiler::PopupExportAtButton() {
  // Measured from the outer frame, not the client area: the menu lands near
  // the lower left corner of the button.
  const QPoint frame = frameGeometry().topLeft();
  // Adds up the positions of the group box and the button, since the button's own position is
  // relative to its group. With the group at (8, 104) and the button at (200, 160), 25 high, the
  // menu opens 8 + 200 + 10 = 218 right of the frame's corner and 104 + 160 + 25 + 20 = 309 below
  // it.
  PopupExport->popup(
      QPoint(frame.x() + GrpProfile->x() + BtnExport->x() + 10,
             frame.y() + GrpProfile->y() + BtnExport->y() + BtnExport->height() + 20));
}

bool TFormTorvexProfiler::eventFilter(QObject *watched, QEvent *event) {
  // The graph's handler goes first. What it does not consume, such as mouse moves, falls through
  // to the tests below and reaches the paint box as usual.
  if (watched == PBGraph && PBGraphEvent(event)) return true;
  // The event type is tested before view() is called, because asking for the view creates it;
  // other events, painting among them, must not cause that.
  if (event->type() == QEvent::ToolTip && watched == CbCOM->view()->viewport())
    return PortItemHint(static_cast<QHelpEvent *>(event));
  // The cast relies on the filter being installed on widgets, as SetHints and CbCOMDropDown do.
  // For the graph's panel, column -1 lies off the bars, so GraphHint returns the hint about the
  // whole profile instead of a column's readout.
  if (event->type() == QEvent::ToolTip) {
    auto *control = static_cast<QWidget *>(watched);
    if (!control->toolTip().isEmpty()) {
      // The graph panel's bevel says what the profile is, as the graph does.
      const QString hint = control == PnlGraph ? GraphHint(QPoint(-1, -1)) : control->toolTip();
      Hint95ShowHint(control, hint, static_cast<QHelpEvent *>(event)->globalPos());
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TFormTorvexProfiler::Hint95ShowHint(QWidget *control, const QString &hint,
                                         const QPoint &globalPos) {
  // Wrapped here because Qt breaks a plain-text tooltip only at its line breaks, so a long hint
  // would become one very wide line.
  const QString wrapped = WrapText(hint, QFontMetrics(QToolTip::font()), HintMaxWidth);
  QToolTip::showText(globalPos, wrapped, control, QRect(), HintHideAfterMs);
}

bool TFormTorvexProfiler::PortItemHint(QHelpEvent *event) {
  QWidget *items = CbCOM->view()->viewport();
  // The event comes from the list's viewport, so its position is already in the coordinates
  // indexAt expects. Off the entries the index is invalid and its data reads as an empty string,
  // which hides the hint of the entry left before.
  const QString hint = CbCOM->view()->indexAt(event->pos()).data(Qt::ToolTipRole).toString();
  if (hint.isEmpty())
    QToolTip::hideText();
  else
    Hint95ShowHint(items, hint, event->globalPos());
  // True even without a hint, so that the list's own tooltip handling does not run as well.
  return true;
}

}  // namespace torvex
