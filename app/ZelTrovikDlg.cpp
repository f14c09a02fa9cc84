/*
 * Builds the main window and turns its buttons, menus and close box into calls on the project, the
 * overview drawing and the modal dialogs. The constructor creates the widgets; OnInitDialog must
 * then run once, before exec, to connect them, create the drawing and start the elevation library.
 * Long jobs run between DisableControlsForJob and RestoreControlsAfterJob, which save and restore
 * the enabled state of the buttons and let an exit requested meanwhile take effect at the end.
 * Overview commands run in an input loop nested inside CadExecute, so the ways out of the window
 * cancel them first. What is enabled otherwise follows from the project folder, the number of
 * images and the report file, as UpdateControls works out.
 */
#include "app/ZelTrovikDlg.h"

#include "app/AboutDlg.h"
#include "app/ButtonIcons.h"
#include "app/GroupBox.h"
#include "app/ImagesManagerDlg.h"
#include "app/ImageFootprints.h"
#include "app/ImagePreviewDlg.h"
#include "app/InitLibDlg.h"
#include "app/LogList.h"
#include "app/NewProjectDlg.h"
#include "app/ProcessSettingsDlg.h"
#include "app/ProgressTimeToComplete.h"
#include "app/QenVeltPreviewDWGWnd.h"
#include "cad/cad.h"
#include "geometry/PQProjection.h"
#include "measurement/OverviewPointCommands.h"
#include "measurement/SetupThresholdsDlg.h"
#include "nertools/nertools.h"
#include "measurement/AddGroundPoint.h"
#include "project/LogMessage.h"
#include "project/ElevationPreferences.h"
#include "project/MakerInfo.h"
#include "project/OverviewDrawing.h"
#include "ui/ButtonST.h"
#include "ui/ColorRef.h"
#include "ui/MessageBox.h"

#include <ossim/base/ossimGpt.h>
#include <ossim/elevation/ossimElevManager.h>
#include <ossim/init/ossimInit.h>

#include <ogr_spatialref.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

namespace
{
// Button colours (COLORREF values).
constexpr UiColorRef kButtonHoverBack = 0x977770;
constexpr UiColorRef kButtonText = 0xFAFAFA;
constexpr UiColorRef kButtonBack = 0x3A3730;
// Group boxes, log list and progress bar.
constexpr UiColorRef kGroupText = 0xFFFFFF;
constexpr UiColorRef kGroupShadow = 0x9B5545;
constexpr UiColorRef kGroupHighlight = 0xED795D;
constexpr UiColorRef kLogBack = 0x8A6D67;
constexpr UiColorRef kLogText = 0xFAFAFA;
// A COLORREF keeps red in its lowest byte: 0x00B158 is red 0x58 = 88, green 0xB1 = 177 and blue 0,
// the same bar colour as the 45400 of the tie-point search dialog.
constexpr UiColorRef kProgressBar = 0x00B158;

constexpr int kCadZoomExtents = 102;

// Shared by OssimStartUp, when the preferences cannot be set up, and ProbeElevation, when no
// height comes back.
const char* const kSupportDataMessage = "Unable to find support data!\nPlease contact Nerivo Software support.";

CTGroupBox* NewGroup(const QString& sTitle, QWidget* pParent)
{
    auto* pGroup = new CTGroupBox(sTitle, pParent);
    pGroup->m_crText = kGroupText;
    pGroup->m_crShadow = kGroupShadow;
    pGroup->m_crHighlight = kGroupHighlight;
    return pGroup;
}
} // namespace

CZelTrovikDlg::CZelTrovikDlg(QWidget* pParent) : QDialog(pParent)
{
    setObjectName(QStringLiteral("ZelTrovikDlg"));
    // A top-level window of its own with the usual title-bar buttons, not a dialog frame.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    setSizeGripEnabled(false);
    // Projects name their datum by its table row: the table is filled before any project loads.
    CPQProjection::FillDatumTable();
    EnsureIconTheme();
    // The order matters: CreateMenu hangs the menu bar on the layout that CreateControls installs,
    // and SetProgressSink needs the bar created there.
    CreateControls();
    CreateMenu();
    SetUi(this);
    SetProgressSink(m_progress);
}

CZelTrovikDlg::~CZelTrovikDlg()
{
    // The preview has no parent, so nothing else deletes it. Deleting null is harmless if
    // OnInitDialog did not run, and the cleared pointer makes a late ShowImagePreview do nothing.
    delete m_pImagePreviewDlg;
    m_pImagePreviewDlg = nullptr;
    // Nothing is saved. The entities go from the drawing while the overview lives; the overview
    // goes while the project state it detaches from still lives.
    ResetProject();
    // Deleting a child widget takes it out of its parent, so QDialog's destructor will not delete
    // the overview a second time.
    delete m_wndOverview;
    m_wndOverview = nullptr;
    // The state must no longer reach the widgets that QDialog's destructor deletes.
    SetUi(nullptr);
    SetProgressSink(nullptr);
}

// Creates a button in the window's colours. It starts as a child of the window; the layout it is
// added to later moves it into the right group box.
CButtonST* CZelTrovikDlg::AddButton(const QString& sCaption, bool bToggle)
{
    auto* pButton = new CButtonST(sCaption, this);
    pButton->setCheckable(bToggle);
    pButton->setAutoDefault(false); // Enter presses no button of the window
    pButton->setIconSize(QSize(18, 18));
    pButton->SetColor(CButtonST::BTNST_COLOR_BK_IN, kButtonHoverBack);
    pButton->SetColor(CButtonST::BTNST_COLOR_FG_IN, kButtonText);
    pButton->SetColor(CButtonST::BTNST_COLOR_BK_OUT, kButtonBack);
    pButton->SetColor(CButtonST::BTNST_COLOR_FG_OUT, kButtonText);
    // A toggle keeps its normal colours while focused, so after a click its state is read from the
    // icon and not from a focus colour.
    if (bToggle)
    {
        pButton->SetColor(CButtonST::BTNST_COLOR_BK_FOCUS, kButtonBack);
        pButton->SetColor(CButtonST::BTNST_COLOR_FG_FOCUS, kButtonText);
    }
    return pButton;
}

void CZelTrovikDlg::CreateControls()
{
    // Project row: status line, then the project and program buttons at the right edge.
    m_grpProject = NewGroup(QStringLiteral("Project"), this);
    m_editProjectStatus = new QLineEdit(m_grpProject);
    m_editProjectStatus->setReadOnly(true);
    m_btnNew = AddButton(QStringLiteral("New"), false);
    m_btnOpen = AddButton(QStringLiteral("Open"), false);
    m_btnSave = AddButton(QStringLiteral("Save"), false);
    m_btnProjectInfo = AddButton(QStringLiteral("Project Info"), false);
    // A plain QPushButton without the themed colours; OnInitDialog hides it, yet it stays
    // connected and listed in CommandButtons.
    m_btnRpcGeomToTxt = new QPushButton(QStringLiteral("RPC geom to txt"), this);
    m_btnRpcGeomToTxt->setAutoDefault(false);
    m_btnTutorial = AddButton(QStringLiteral("Tutorial"), false);
    m_btnAbout = AddButton(QStringLiteral("About"), false);
    m_btnExit = AddButton(QStringLiteral("Exit"), false);
    auto* pProjectRow = new QHBoxLayout(m_grpProject);
    pProjectRow->setContentsMargins(8, 6, 8, 4);
    pProjectRow->addWidget(m_editProjectStatus, 1);
    // The element type is spelled out because the list mixes CButtonST with a plain QPushButton,
    // and no common type could be deduced from the two.
    for (QAbstractButton* pButton : std::initializer_list<QAbstractButton*>{ m_btnNew, m_btnOpen, m_btnSave,
                                                                          m_btnProjectInfo, m_btnRpcGeomToTxt,
                                                                          m_btnTutorial, m_btnAbout, m_btnExit })
        pProjectRow->addWidget(pButton);

    // Process column: the project commands, View Report at its foot.
    m_grpWorkSpace = NewGroup(QStringLiteral("WorkSpace"), this);
    m_grpProcess = NewGroup(QStringLiteral("Process"), m_grpWorkSpace);
    m_btnSettings = AddButton(QStringLiteral("Settings"), false);
    m_btnImagesManager = AddButton(QStringLiteral("Images Manager"), false);
    m_btnSearchTiePoints = AddButton(QStringLiteral("Search Tie Points"), false);
    m_btnAddTiePoints = AddButton(QStringLiteral("Add Tie Points"), true);
    m_btnRemoveTiePoints = AddButton(QStringLiteral("Remove Tie Points"), true);
    m_btnTpsManager = AddButton(QStringLiteral("TPs Manager"), false);
    m_btnGcp = AddButton(QStringLiteral("GCP"), false);
    m_btnCheckPoints = AddButton(QStringLiteral("Check Points"), false);
    m_btnAddGroundPoint = AddButton(QStringLiteral("Add Ground Point"), false);
    m_btnAbort = AddButton(QStringLiteral("Abort"), false);
    m_btnRunBundle = AddButton(QStringLiteral("Run Bundle"), false);
    m_btnViewReport = AddButton(QStringLiteral("View Report"), false);
    auto* pProcessColumn = new QVBoxLayout(m_grpProcess);
    pProcessColumn->setContentsMargins(8, 6, 8, 8);
    pProcessColumn->setSpacing(2);
    for (CButtonST* pButton : { m_btnSettings, m_btnImagesManager, m_btnSearchTiePoints, m_btnAddTiePoints,
                                m_btnRemoveTiePoints, m_btnTpsManager, m_btnGcp, m_btnCheckPoints,
                                m_btnAddGroundPoint, m_btnAbort, m_btnRunBundle })
    {
        pButton->setMinimumWidth(180);
        pProcessColumn->addWidget(pButton);
    }
    // The stretch takes the spare height, which keeps the commands together at the top and View
    // Report at the bottom.
    pProcessColumn->addStretch(1);
    m_btnViewReport->setMinimumWidth(180);
    pProcessColumn->addWidget(m_btnViewReport);

    // Data: the overview.
    m_grpData = NewGroup(QStringLiteral("Data"), m_grpWorkSpace);
    // Only the widget is made here; its drawing follows in OnInitDialog through CreateDrawing.
    m_wndOverview = new CQenVeltPreviewDWGWnd(m_grpData);
    m_wndOverview->setMinimumSize(320, 240);
    auto* pDataLayout = new QVBoxLayout(m_grpData);
    pDataLayout->setContentsMargins(8, 6, 8, 8);
    pDataLayout->addWidget(m_wndOverview);

    // View: the view toggles and Reset View, the progress bar with the cursor position, the log.
    m_grpView = NewGroup(QStringLiteral("View"), m_grpWorkSpace);
    m_btnThresholds = AddButton(QStringLiteral("Thresholds"), false);
    m_btnQualityColors = AddButton(QStringLiteral("Quality Colors"), true);
    m_btnShowTiePoints = AddButton(QStringLiteral("Tie Points"), true);
    m_btnShowGcp = AddButton(QStringLiteral("GCP"), true);
    m_btnShowCheckPoints = AddButton(QStringLiteral("Check Points"), true);
    m_btnFootPrints = AddButton(QStringLiteral("Foot Prints"), true);
    m_btnImagePreview = AddButton(QStringLiteral("Image Preview"), true);
    m_btnResetView = AddButton(QStringLiteral("Reset View"), false);
    // The row has no parent yet. Its buttons move into the View group when addLayout attaches the
    // row to that group's layout below.
    auto* pToggleRow = new QHBoxLayout;
    for (CButtonST* pButton : { m_btnThresholds, m_btnQualityColors, m_btnShowTiePoints, m_btnShowGcp,
                                m_btnShowCheckPoints, m_btnFootPrints, m_btnImagePreview })
        pToggleRow->addWidget(pButton);
    pToggleRow->addStretch(1);
    pToggleRow->addWidget(m_btnResetView);

    m_progress = new TProgressTimeToComplete(m_grpView);
    m_progress->setFixedHeight(22);
    m_staticCursorPos = new QLabel(QStringLiteral("0.000, 0.000"), m_grpView);
    m_staticCursorPos->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_staticCursorPos->setMinimumWidth(220);
    m_staticCursorPos->setAlignment(Qt::AlignCenter);
    m_staticCursorPos->setStyleSheet(QStringLiteral("color: %1;").arg(UiColorFromRef(kLogText).name()));
    auto* pProgressRow = new QHBoxLayout;
    pProgressRow->addWidget(m_progress, 1);
    pProgressRow->addWidget(m_staticCursorPos);

    m_listLog = new QListWidget(m_grpView);
    m_listLog->setUniformItemSizes(true); // thousands of rows stay cheap to add
    m_listLog->setFixedHeight(96);
    m_listLog->setSelectionMode(QAbstractItemView::SingleSelection);
    m_listLog->setStyleSheet(QStringLiteral("QListWidget { background: %1; color: %2; }")
                                 .arg(UiColorFromRef(kLogBack).name(), UiColorFromRef(kLogText).name()));
    auto* pLogHeader = new QLabel(QStringLiteral("log messages"), m_grpView);
    pLogHeader->setStyleSheet(QStringLiteral("color: %1; background: %2; padding: 2px 4px;")
                                  .arg(UiColorFromRef(kLogText).name(), UiColorFromRef(kLogBack).darker(130).name()));

    auto* pViewLayout = new QVBoxLayout(m_grpView);
    pViewLayout->setContentsMargins(8, 6, 8, 8);
    pViewLayout->addLayout(pToggleRow);
    pViewLayout->addLayout(pProgressRow);
    pViewLayout->setSpacing(4);
    pViewLayout->addWidget(pLogHeader);
    pViewLayout->addWidget(m_listLog);

    auto* pUpper = new QHBoxLayout;
    pUpper->addWidget(m_grpProcess);
    // The stretch factors here and on the rows below give spare width and height to the overview,
    // while the process column keeps its width and the log its fixed height.
    pUpper->addWidget(m_grpData, 1);
    auto* pWorkSpace = new QVBoxLayout(m_grpWorkSpace);
    pWorkSpace->setContentsMargins(8, 6, 8, 8);
    pWorkSpace->addLayout(pUpper, 1);
    pWorkSpace->addWidget(m_grpView);

    auto* pMain = new QVBoxLayout(this);
    pMain->setContentsMargins(6, 2, 6, 6);
    pMain->addWidget(m_grpProject);
    pMain->addWidget(m_grpWorkSpace, 1);
}

void CZelTrovikDlg::CreateMenu()
{
    m_pMenuBar = new QMenuBar(this);
    m_pMenuSettings = m_pMenuBar->addMenu(QStringLiteral("&Settings"));
    m_pMenuTools = m_pMenuBar->addMenu(QStringLiteral("&Tools"));
    m_pMenuHelp = m_pMenuBar->addMenu(QStringLiteral("&Help"));
    QAction* pUseExternalDem = m_pMenuSettings->addAction(QStringLiteral("Use External DEM"));
    pUseExternalDem->setCheckable(true);
    // A checkable action has already flipped its mark when triggered arrives, but the handler may
    // leave the setting as it was. The mark is therefore read back from the setting; setChecked
    // does not emit triggered, so this cannot call itself again.
    connect(pUseExternalDem, &QAction::triggered, this, [this, pUseExternalDem] {
        OnUseExternalDem();
        pUseExternalDem->setChecked(IsExternalDemChecked() != 0);
    });
    // The setting can also change without this menu, so the mark is refreshed each time the menu
    // is about to open.
    connect(m_pMenuSettings, &QMenu::aboutToShow, this,
            [this, pUseExternalDem] { pUseExternalDem->setChecked(IsExternalDemChecked() != 0); });
    m_pMenuSettings->addAction(QStringLiteral("Set Coordinate System"), this, &CZelTrovikDlg::OnSetCoordinateSystem);
    m_pMenuTools->addAction(QStringLiteral("Merge TIL"), this, &CZelTrovikDlg::OnMergeTil);
    // No system menu here: About is reached from the window's own menu.
    m_pMenuHelp->addAction(QStringLiteral("&About ZelTrovik..."), this, &CZelTrovikDlg::OnAbout);
    // Needs the main layout to exist. The layout then keeps the menu bar above the project row and
    // reserves its height.
    layout()->setMenuBar(m_pMenuBar);
}

QString CZelTrovikDlg::BuildWindowTitle()
{
    QString sVersion, sSecond;
    NVT_GetVersionInfo(QCoreApplication::applicationFilePath(), sVersion, sSecond);
    // The version is filled in before the caption is appended, so a percent sign in the caption is
    // not taken for a placeholder.
    return QStringLiteral("ZelTrovik ver. %1").arg(sVersion) + QStringLiteral(" - ") + MakerCaption();
}

// Second half of construction, called once before exec: a repeated call would connect each button
// twice, and one click would then run its handler two times. Failed checks of the support data
// only warn; the result is true even then.
bool CZelTrovikDlg::OnInitDialog()
{
    m_btnRpcGeomToTxt->hide();

    m_progress->SetPos(0);
    m_progress->ResetTimer();
    m_progress->m_crBar = kProgressBar;

    m_editProjectStatus->setText(QStringLiteral("Create a new project or open an existing one..."));

    // Only the commands usable without a project.
    for (QAbstractButton* pButton : CommandButtons())
        pButton->setEnabled(false);
    // Everything was switched off just above, the view toggles included; the rest comes on in
    // EnableProjectCommands once a project is there.
    for (CButtonST* pButton : { m_btnNew, m_btnOpen, m_btnAbout, m_btnTutorial, m_btnExit })
        pButton->setEnabled(true);

    // Icons: freedesktop names. A view toggle shows its icon while checked, the greyed form otherwise.
    const std::pair<CButtonST*, const char*> pushIcons[] = {
        { m_btnNew, "document-new" },           { m_btnOpen, "document-open" },
        { m_btnSave, "document-save" },         { m_btnProjectInfo, "document-properties" },
        { m_btnTutorial, "help-browser" },      { m_btnAbout, "help-about" },
        { m_btnExit, "application-exit" },      { m_btnSettings, "preferences-system" },
        { m_btnImagesManager, "insert-image" }, { m_btnSearchTiePoints, "edit-find" },
        { m_btnTpsManager, "format-justify-fill" }, { m_btnGcp, "mark-location" },
        { m_btnCheckPoints, "emblem-default" }, { m_btnAddGroundPoint, "list-add" },
        { m_btnAbort, "process-stop" },         { m_btnViewReport, "document-print-preview" },
        { m_btnThresholds, "preferences-other" }, { m_btnResetView, "zoom-fit-best" },
    };
    for (const auto& [pButton, pszIcon] : pushIcons)
        pButton->SetIcon(ThemeIcon(pszIcon));
    // The two command toggles: their icon while stopped, one icon while their command runs.
    const std::pair<CButtonST*, const char*> commandIcons[] = { { m_btnAddTiePoints, "insert-link" },
                                                                { m_btnRemoveTiePoints, "edit-delete" } };
    for (const auto& [pToggle, pszIcon] : commandIcons)
    {
        // A named copy for the lambda: before C++20 a structured binding cannot be captured.
        CButtonST* pButton = pToggle;
        const QIcon stopped = ThemeIcon(pszIcon);
        const QIcon running = ThemeIcon("media-record");
        pButton->SetIcon(stopped);
        // The icons are captured by value because these locals are gone after the loop. The
        // toggled signal also fires on setChecked, so the icon follows ToggleOverviewCommand when
        // a command ends by itself.
        connect(pButton, &QAbstractButton::toggled, this,
                [pButton, stopped, running](bool bRunning) { pButton->SetIcon(bRunning ? running : stopped); });
    }
    // Both icons are kept as members because UpdateControls swaps them: one for a project without
    // ground control points, the other as soon as there is at least one.
    m_iconRunBundle = ThemeIcon("system-run");
    m_iconRunBundleGcp = ThemeIcon("media-playback-start");
    m_btnRunBundle->SetIcon(m_iconRunBundle);
    const std::pair<CButtonST*, const char*> toggleIcons[] = {
        { m_btnQualityColors, "preferences-desktop-theme" }, { m_btnShowTiePoints, "edit-select-all" },
        { m_btnShowGcp, "mark-location" },                   { m_btnShowCheckPoints, "emblem-default" },
        { m_btnFootPrints, "view-fullscreen" },              { m_btnImagePreview, "emblem-photos" },
    };
    for (const auto& [pToggle, pszIcon] : toggleIcons)
    {
        // The map entry must be there before the button is first toggled, since UpdateToggleIcon
        // ignores buttons it does not find.
        m_mapToggleIcons[pToggle] = ThemeIcon(pszIcon);
        CButtonST* pButton = pToggle;
        connect(pButton, &QAbstractButton::toggled, this, [this, pButton] { UpdateToggleIcon(pButton); });
    }

    // The initial states are set before the clicked handlers are connected, and setChecked emits
    // toggled but not clicked, so no layer is touched while there is no drawing.
    m_btnShowTiePoints->setChecked(true);
    m_btnShowGcp->setChecked(true);
    m_btnShowCheckPoints->setChecked(true);
    m_btnImagePreview->setChecked(true);
    m_btnQualityColors->setChecked(false);
    m_btnFootPrints->setChecked(false);
    // A toggle that was unchecked and stays unchecked emits no signal, so Quality Colors and Foot
    // Prints get their first, greyed icon from this call.
    UpdateViewToggleIcons();

    connect(m_btnExit, &QAbstractButton::clicked, this, &CZelTrovikDlg::OnExit);
    connect(m_btnAbout, &QAbstractButton::clicked, this, &CZelTrovikDlg::OnAbout);
    connect(m_btnTutorial, &QAbstractButton::clicked, this, &CZelTrovikDlg::OnTutorial);
    connect(m_btnResetView, &QAbstractButton::clicked, this, &CZelTrovikDlg::OnResetView);
    connect(m_btnThresholds, &QAbstractButton::clicked, this, [this] { OnThresholds(*m_wndOverview, this); });
    connect(m_btnShowTiePoints, &QAbstractButton::clicked, this, &CZelTrovikDlg::OnToggleTiePoints);
    connect(m_btnShowGcp, &QAbstractButton::clicked, this, &CZelTrovikDlg::OnToggleGcp);
    connect(m_btnShowCheckPoints, &QAbstractButton::clicked, this, &CZelTrovikDlg::OnToggleCheckPoints);
    connect(m_btnFootPrints, &QAbstractButton::clicked, this, &CZelTrovikDlg::OnToggleFootprints);
    connect(m_btnImagePreview, &QAbstractButton::clicked, this, &CZelTrovikDlg::OnToggleImagePreview);
    connect(m_btnQualityColors, &QAbstractButton::clicked, this, &CZelTrovikDlg::OnToggleQualityColors);
    // Connected to clicked and not to toggled: the handlers call setChecked on these same buttons,
    // and toggled would send them back into themselves.
    connect(m_btnAddTiePoints, &QAbstractButton::clicked, this, &CZelTrovikDlg::OnToggleAddTiePoints);
    connect(m_btnRemoveTiePoints, &QAbstractButton::clicked, this, &CZelTrovikDlg::OnToggleRemoveTiePoints);

    connect(m_btnNew, &QAbstractButton::clicked, this, &CZelTrovikDlg::OnNewProject);
    connect(m_btnSearchTiePoints, &QAbstractButton::clicked, this, &CZelTrovikDlg::OnSearchTiePoints);
    connect(m_btnRunBundle, &QAbstractButton::clicked, this, &CZelTrovikDlg::OnRunBundle);
    connect(m_btnViewReport, &QAbstractButton::clicked, this, &CZelTrovikDlg::OnViewReport);
    connect(m_btnAbort, &QAbstractButton::clicked, this, &CZelTrovikDlg::OnAbort);
    connect(m_btnImagesManager, &QAbstractButton::clicked, this, &CZelTrovikDlg::OnImagesManager);
    connect(m_btnRpcGeomToTxt, &QAbstractButton::clicked, this, &CZelTrovikDlg::OnRpcGeomToTxt);
    // The lambdas call their handlers without arguments, so the checked flag that clicked carries
    // does not reach them.
    connect(m_btnOpen, &QAbstractButton::clicked, this, [this] { OnOpenProject(); });
    connect(m_btnSave, &QAbstractButton::clicked, this, [this] { OnSaveProject(); });
    connect(m_btnSettings, &QAbstractButton::clicked, this, [this] { OnSettings(); });
    connect(m_btnProjectInfo, &QAbstractButton::clicked, this, [this] { OnProjectInfo(); });
    ConnectPointManagers();

    connect(m_btnAddGroundPoint, &QAbstractButton::clicked, this, &CZelTrovikDlg::OnAddGroundPoint);
    // Ties the command number that OnAddGroundPoint passes to CadExecute to the function that
    // carries it out.
    m_wndOverview->SetCommand(COverviewDrawing::CMD_ADDGP, &OnCmdAddGroundPoint);
    m_wndOverview->CreateDrawing(this);
    m_wndOverview->SetActions(&m_collimationActions);
    InstallOverviewPointCommands(*m_wndOverview);

    // The log list is in place before the first LogMessage below, so the start line and the
    // messages of OssimStartUp show up in it.
    InstallLogListListener();
    g_pLogList = m_listLog;

    setWindowIcon(ThemeIcon("applications-science"));
    setWindowTitle(BuildWindowTitle());
    // The screen's size as the normal size too: without a window manager (a bare X server) the
    // maximised state alone resizes nothing.
    if (const QScreen* pScreen = screen())
        setGeometry(pScreen->availableGeometry());
    showMaximized();
    // Lets the window paint itself now: the library start below keeps this thread busy, and exec
    // has not begun to handle events yet.
    NVT_PumpMessages();
    QString sVersion, sSecond;
    NVT_GetVersionInfo(QCoreApplication::applicationFilePath(), sVersion, sSecond);
    LogMessage(QStringLiteral("ZelTrovik ver. %1 started").arg(sVersion));

    // Without a parent: the measurement dialog is modal to this window only and leaves the
    // preview its zoom clicks (the destructor deletes it).
    m_pImagePreviewDlg = new CImagePreviewDlg(nullptr);
    m_pImagePreviewDlg->hide();

    // ProbeElevation asks the elevation manager that this call sets up, so it has to come second.
    // The window is already on screen, which gives the warnings a visible parent.
    OssimStartUp();
    ProbeElevation();
    ProbeCoordinateConversion();
    QThread::msleep(200);
    return true;
}

// Starts the elevation library behind a notice window. On failure the user is told and the method
// returns, but the program goes on and the window stays usable.
void CZelTrovikDlg::OssimStartUp()
{
    // The program's own preferences file, whatever OSSIM_PREFS_FILE says: it is rewritten at
    // every start, so it must not be a file other programs share.
    auto pNotice = std::make_unique<CInitLibDlg>();
    pNotice->show();
    // The notice is not modal and has no event loop of its own; without this it would stay
    // unpainted while StartElevation blocks the thread.
    NVT_PumpMessages();
    const int bStarted = StartElevation();
    // The notice goes away before a message box can open, so the two are not on screen together.
    pNotice->hide();
    pNotice.reset();
    if (!bStarted)
    {
        LogMessage(QStringLiteral("Unable to write or read the elevation preferences ") + OssimPreferencesPath());
        UiMessageBox(this, QString::fromLatin1(kSupportDataMessage), EMsgButtons::Ok, EMsgIcon::Warning);
        return;
    }
    LogMessage(QStringLiteral("Elevation preferences ") + m_strOssimPrefsFile);
    // Problems OSSIM noted while starting go to the log alone, without a message box.
    for (const std::string& sProblem : ossimInit::instance()->getProblems())
        LogMessage(QString::fromStdString(sProblem));
}

// Asks for the height of one fixed point, latitude first, as a test of the support data. The value
// itself is not used: only NaN, which stands for no height, brings up the warning.
void CZelTrovikDlg::ProbeElevation()
{
    const ossimGpt probe(43.510117, 11.89256, 0.0);
    // Above the ellipsoid: with the geoid fallback of the program's preferences this answers
    // wherever the support data is present, DEM tile or not.
    if (std::isnan(ossimElevManager::instance()->getHeightAboveEllipsoid(probe)))
        UiMessageBox(this, QString::fromLatin1(kSupportDataMessage), EMsgButtons::Ok, EMsgIcon::Warning);
}

// Checks that a conversion from WGS84 degrees to UTM metres can be created. No point is converted;
// the object is made and destroyed again, and a null result is what brings up the message.
void CZelTrovikDlg::ProbeCoordinateConversion()
{
    OGRSpatialReference wgs84;
    wgs84.SetWellKnownGeogCS("WGS84");
    // Puts longitude before latitude. By default, GDAL 3 follows the axis order of the authority,
    // which has latitude first for WGS84.
    wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    OGRSpatialReference utm32;
    utm32.SetWellKnownGeogCS("WGS84");
    // Zone 32, with TRUE for the northern hemisphere.
    utm32.SetUTM(32, TRUE);
    utm32.SetLinearUnits("Meter", 1.0);
    utm32.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    OGRCoordinateTransformation* pTransformation = OGRCreateCoordinateTransformation(&wgs84, &utm32);
    if (!pTransformation)
    {
        UiMessageBox(this, QStringLiteral("Unable to set coordinate conversion!\nPlease contact Nerivo Software support."),
                     EMsgButtons::Ok, EMsgIcon::None);
        return;
    }
    // The caller owns the transformation and has to hand it back through GDAL's own function.
    OGRCoordinateTransformation::DestroyCT(pTransformation);
}

// The buttons that OnInitDialog switches off at the start and that a job disables and restores. A
// button added to the window but left out here would stay usable while a job runs. CreateControls
// must have run, or the pointers are null.
std::vector<QAbstractButton*> CZelTrovikDlg::CommandButtons() const
{
    return { m_btnNew,           m_btnOpen,          m_btnSave,           m_btnProjectInfo,     m_btnTutorial,
             m_btnAbout,         m_btnExit,          m_btnSettings,       m_btnImagesManager,   m_btnSearchTiePoints,
             m_btnAddTiePoints,  m_btnRemoveTiePoints, m_btnTpsManager,   m_btnGcp,             m_btnCheckPoints,
             m_btnAddGroundPoint, m_btnAbort,        m_btnRunBundle,      m_btnViewReport,      m_btnThresholds,
             m_btnQualityColors, m_btnShowTiePoints, m_btnShowGcp,        m_btnShowCheckPoints, m_btnFootPrints,
             m_btnImagePreview,  m_btnResetView,     m_btnRpcGeomToTxt };
}

// Derives the enabled state from the project as it is now, so it has to be called after the
// images, the control points or the report have changed.
void CZelTrovikDlg::UpdateControls()
{
    const bool bProject = !m_strProjectFolder.isEmpty();
    // Without a project folder the images count as none, whatever the list holds.
    const size_t nImages = bProject ? m_images.size() : 0;
    m_btnSettings->setEnabled(bProject);
    m_btnImagesManager->setEnabled(bProject);
    // Tie points link images to each other, so the search needs two. With one image this button
    // stays off while the point and bundle commands below are on.
    m_btnSearchTiePoints->setEnabled(nImages >= 2);
    for (CButtonST* pButton : { m_btnAddTiePoints, m_btnRemoveTiePoints, m_btnTpsManager, m_btnGcp, m_btnCheckPoints,
                                m_btnRunBundle, m_btnAddGroundPoint })
        pButton->setEnabled(nImages >= 1);
    // Reads the state just given to Run Bundle, so it must follow the loop above. The folder is
    // joined without a separator and must end in a slash: "/p/A/" with project "A" gives
    // "/p/A/Bundle/A.trvout".
    const bool bReport = m_btnRunBundle->isEnabled() &&
                         QFileInfo::exists(m_strProjectFolder + QStringLiteral("Bundle/") + m_strProjectName +
                                           QStringLiteral(".trvout"));
    m_btnViewReport->setEnabled(bReport);
    m_btnQualityColors->setEnabled(bReport);
    m_btnRunBundle->SetIcon(m_mapGcp.empty() ? m_iconRunBundle : m_iconRunBundleGcp);
}

void CZelTrovikDlg::EnableProjectCommands()
{
    // An open project blocks New and Open, so a second project cannot be loaded over the first
    // from these buttons.
    m_btnNew->setEnabled(false);
    m_btnOpen->setEnabled(false);
    // Switches on generously, and UpdateControls at the end takes back what the project does not
    // allow yet. With no images, for example, Search Tie Points, the point commands and Run Bundle
    // go off again.
    for (CButtonST* pButton : { m_btnSave, m_btnProjectInfo, m_btnImagesManager, m_btnSearchTiePoints,
                                m_btnAddTiePoints, m_btnRemoveTiePoints, m_btnTpsManager, m_btnRunBundle, m_btnGcp,
                                m_btnCheckPoints, m_btnSettings, m_btnShowTiePoints, m_btnShowGcp,
                                m_btnShowCheckPoints, m_btnFootPrints, m_btnImagePreview, m_btnResetView,
                                m_btnThresholds, m_btnAddGroundPoint })
        pButton->setEnabled(true);
    m_btnQualityColors->setEnabled(false);
    UpdateControls();
}

// Opens the bracket around a job; each call needs a RestoreControlsAfterJob on every way out of
// the job. Brackets must not nest: a second call would save the disabled state as the one to
// restore.
void CZelTrovikDlg::DisableControlsForJob()
{
    for (QAbstractButton* pButton : CommandButtons())
    {
        m_mapSavedEnable[pButton] = pButton->isEnabled() ? 1 : 0;
        // Abort is switched on even if it was off before; the others go off. The old state of
        // Abort comes back with the restore.
        pButton->setEnabled(pButton == m_btnAbort);
    }
    // The coordinate system and the external DEM must not change under a running job.
    if (m_pMenuSettings)
        m_pMenuSettings->menuAction()->setEnabled(false);
    SetJobRunning(1); // also cancels a running overview command
    UpdateViewToggleIcons();
    // Shows the disabled buttons before the job takes over this thread.
    NVT_PumpMessages();
}

// Closes the bracket. The buttons return to their state from before the job, so a job that added
// images or wrote a report needs UpdateControls after this call for its result to count.
void CZelTrovikDlg::RestoreControlsAfterJob()
{
    for (QAbstractButton* pButton : CommandButtons())
    {
        const auto it = m_mapSavedEnable.find(pButton);
        // A button without a saved state is left alone.
        if (it != m_mapSavedEnable.end())
            pButton->setEnabled(it->second != 0);
    }
    // A job that failed or was aborted left the bar where it stopped: every job ends with it empty.
    m_progress->SetPos(0);
    m_progress->SetOperationText(QString());
    if (m_pMenuSettings)
        m_pMenuSettings->menuAction()->setEnabled(true);
    UpdateViewToggleIcons();
    // Cleared before the messages are handled, so a close request that arrives in the next call
    // ends the window directly and does not wait for a job that is over.
    SetJobRunning(0);
    NVT_PumpMessages();
    // Carries out the exit that closeEvent put off while the job was running.
    if (m_bExitAfterJob)
        done(QDialog::Accepted);
}

void CZelTrovikDlg::UpdateToggleIcon(CButtonST* pToggle)
{
    const auto it = m_mapToggleIcons.find(pToggle);
    // Reached for buttons that are no view toggles; their icons are managed elsewhere.
    if (it == m_mapToggleIcons.end())
        return;
    pToggle->SetIcon(pToggle->isChecked() ? it->second : GreyedIcon(it->second));
}

void CZelTrovikDlg::UpdateViewToggleIcons()
{
    for (const auto& entry : m_mapToggleIcons)
        UpdateToggleIcon(entry.first);
}

// Gives 0 while there is no overview; callers take that as "nothing to do".
VDWG CZelTrovikDlg::OverviewDrawing() const
{
    return m_pOverview ? m_pOverview->m_hDrawing : 0;
}

// Shows or hides a group of layers. The first one must exist, or nothing changes; bFirstSuffices
// decides about the others. If "GCP_Images" is missing, OnToggleGcp (false) leaves "GCP" untouched
// too, while OnToggleCheckPoints (true) still switches "CP" when "CP_Images" is missing.
void CZelTrovikDlg::ShowOverviewLayers(const std::vector<QString>& layers, bool bShow, bool bFirstSuffices)
{
    const VDWG hDrawing = OverviewDrawing();
    if (!hDrawing || layers.empty())
        return;
    std::vector<VHANDLE> handles;
    for (const QString& sLayer : layers)
        handles.push_back(CadGetLayerByName(hDrawing, sLayer));
    if (!handles.front())
        return;
    // Checked before any layer is switched, so a group that must be complete is not left half
    // shown.
    if (!bFirstSuffices && std::find(handles.begin(), handles.end(), VHANDLE()) != handles.end())
        return;
    for (VHANDLE hLayer : handles)
    {
        // Skips the optional layers that do not exist; the first handle is known to be valid here.
        if (hLayer)
            CadLayerPutVisible(hLayer, bShow ? 1 : 0);
    }
    // One redraw for the whole group, after the last layer is switched.
    CadUpdate(hDrawing);
}

void CZelTrovikDlg::CancelOverviewCommand()
{
    if (m_pOverview)
        m_pOverview->CancelCommand();
}

void CZelTrovikDlg::OnResetView()
{
    if (const VDWG hDrawing = OverviewDrawing())
        CadExecute(hDrawing, CadGetWindow(hDrawing), kCadZoomExtents);
}

void CZelTrovikDlg::OnToggleTiePoints()
{
    ShowOverviewLayers({ QStringLiteral("TP") }, m_btnShowTiePoints->isChecked(), true);
}

void CZelTrovikDlg::OnToggleGcp()
{
    ShowOverviewLayers({ QStringLiteral("GCP"), QStringLiteral("GCP_Images") }, m_btnShowGcp->isChecked(), false);
}

void CZelTrovikDlg::OnToggleCheckPoints()
{
    ShowOverviewLayers({ QStringLiteral("CP"), QStringLiteral("CP_Images") }, m_btnShowCheckPoints->isChecked(),
                       true);
}

void CZelTrovikDlg::OnToggleFootprints()
{
    // Without an overview the button still keeps its new state, which UpdateImageFootprints reads
    // when the footprints are built.
    if (m_pOverview)
        m_pOverview->ShowFootprints(m_btnFootPrints->isChecked() ? 1 : 0);
}

void CZelTrovikDlg::OnToggleImagePreview()
{
    if (m_pOverview)
        m_pOverview->ShowImagePreviews(m_btnImagePreview->isChecked() ? 1 : 0);
}

void CZelTrovikDlg::OnToggleQualityColors()
{
    if (m_pOverview)
        m_pOverview->ApplyColorMode(m_btnQualityColors->isChecked() ? 1 : 0);
}

// Starts an overview command or cancels the running one. The first press stays inside CadExecute
// while the command takes input; a second press arrives within that loop, finds bActive set,
// cancels and returns, and then the first call unwinds. bActive is a reference because its value
// changes meanwhile; a copy would leave the final line with the old state.
void CZelTrovikDlg::ToggleOverviewCommand(CButtonST* pToggle, const int& bActive, int nCommand)
{
    const VDWG hDrawing = OverviewDrawing();
    if (bActive)
    {
        // Pressed while its command runs: the command is cancelled (its input loop ends).
        pToggle->setChecked(false);
        CancelOverviewCommand();
    }
    else if (hDrawing)
    {
        pToggle->setChecked(true);
        CadExecute(hDrawing, CadGetWindow(hDrawing), nCommand);
    }
    // The command has ended (or never started) when CadExecute returns: show what runs now.
    pToggle->setChecked(bActive != 0);
}

void CZelTrovikDlg::OnToggleAddTiePoints()
{
    if (m_pOverview)
        ToggleOverviewCommand(m_btnAddTiePoints, m_pOverview->m_bAddTpActive, COverviewDrawing::CMD_ADDTP);
    else
        m_btnAddTiePoints->setChecked(false);
}

void CZelTrovikDlg::OnAddGroundPoint()
{
    if (const VDWG hDrawing = OverviewDrawing())
        CadExecute(hDrawing, CadGetWindow(hDrawing), COverviewDrawing::CMD_ADDGP);
}

void CZelTrovikDlg::OnToggleRemoveTiePoints()
{
    if (m_pOverview)
        ToggleOverviewCommand(m_btnRemoveTiePoints, m_pOverview->m_bRemoveTpActive, COverviewDrawing::CMD_REMOVETP);
    else
        m_btnRemoveTiePoints->setChecked(false);
}

void CZelTrovikDlg::ShowCursorPosition(const QString& sText)
{
    m_staticCursorPos->setText(sText);
}

// Hands the work to the global function of the same name; without the leading :: the name would
// resolve to this method. The window passes itself as the project, with the two toggle states that
// decide what is shown at first.
void CZelTrovikDlg::UpdateImageFootprints()
{
    ::UpdateImageFootprints(*this, Progress(), m_btnFootPrints->isChecked() ? 1 : 0,
                            m_btnImagePreview->isChecked() ? 1 : 0);
}

void CZelTrovikDlg::ShowImagePreview(const QString& sPath)
{
    // The preview is null until OnInitDialog has built it and again once the destructor has
    // deleted it.
    if (m_pImagePreviewDlg)
        m_pImagePreviewDlg->ShowPicture(sPath);
}

// Called when a project has become current: shows its status text and moves the buttons from the
// start-up state to the project state.
void CZelTrovikDlg::ProjectOpened(const QString& sStatus)
{
    m_editProjectStatus->setText(sStatus);
    EnableProjectCommands();
}

// The dialog works on the caller's object through a pointer; true tells the caller that the user
// accepted.
bool CZelTrovikDlg::RunSettingsEditor(CZelTrovikSettings& settings)
{
    CProcessSettingsDlg dlg(this);
    dlg.SetSettings(&settings);
    return dlg.exec() == QDialog::Accepted;
}

void CZelTrovikDlg::OnNewProject()
{
    CNewProjectDlg dlg(this);
    // Cancel leaves the window and its project state as they were.
    if (dlg.exec() != QDialog::Accepted)
        return;
    NewProject(dlg.GetFolder(), dlg.GetName());
}


bool CZelTrovikDlg::ConfirmExit()
{
    // After a failed save the project on disk is not the one on the screen.
    const QString sText = m_bLastSaveFailed ? QStringLiteral("The project is not saved: its last save failed.\n%1\n\n"
                                                             "Do you really want to exit?")
                                                  .arg(SaveFailureText())
                                            : QStringLiteral("Do you really want to exit?");
    // Anything but Yes, closing the question included, keeps the program open.
    return UiMessageBox(this, sText, EMsgButtons::YesNo, EMsgIcon::Question) == EMsgResult::Yes;
}

// Does not ask whether a job is running, as closeEvent does: the Exit button is disabled between
// DisableControlsForJob and RestoreControlsAfterJob.
void CZelTrovikDlg::OnExit()
{
    if (!ConfirmExit())
        return;
    // Ends the command's nested input loop before done closes the window it belongs to.
    CancelOverviewCommand();
    done(QDialog::Accepted);
}

void CZelTrovikDlg::closeEvent(QCloseEvent* pEvent)
{
    // While an exit is already waiting for a job, further close requests are dropped without
    // asking again.
    if (m_bExitAfterJob || !ConfirmExit())
    {
        pEvent->ignore();
        return;
    }
    // Like Exit: no nested input loop of an overview command may outlive the window.
    CancelOverviewCommand();
    if (IsJobRunning())
    {
        // The job's handler is further down this stack: it stops at its next poll of the abort
        // flag, and the window ends when the job's bracket closes.
        m_bExitAfterJob = true;
        m_bAbort = 1;
        // The images manager has an abort of its own, so the project's flag set above is passed on
        // to it as well.
        if (m_pImagesManagerDlg)
            m_pImagesManagerDlg->OnAbort();
        LogMessage(QStringLiteral("Exit requested: the running job is stopped first"));
        // The window has to stay, since the job's handler still uses it once this event returns;
        // RestoreControlsAfterJob does the closing.
        pEvent->ignore();
        return;
    }
    done(QDialog::Accepted);
    pEvent->accept();
}

// Swallows plain Escape and Enter. QDialog would take Escape as reject and close the window
// without ConfirmExit, and Enter as a press of the default button.
void CZelTrovikDlg::keyPressEvent(QKeyEvent* pEvent)
{
    // Enter on the number pad arrives with KeypadModifier, so that modifier counts as a plain key
    // here; combinations with Ctrl, Alt or Shift go on to QDialog.
    if (pEvent->modifiers() == Qt::NoModifier || pEvent->modifiers() == Qt::KeypadModifier)
    {
        switch (pEvent->key())
        {
        case Qt::Key_Escape:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            pEvent->accept();
            return;
        default:
            break;
        }
    }
    QDialog::keyPressEvent(pEvent);
}

void CZelTrovikDlg::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The gradient spans the full height of the window, not just the part being repainted, so
    // partial repaints match what is already on screen.
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0.0, UiColorFromRef(0x6E5752));
    gradient.setColorAt(1.0, UiColorFromRef(0x3A2A28));
    painter.fillRect(rect(), gradient);
}

void CZelTrovikDlg::OnAbout()
{
    CAboutDlg dlg(this);
    dlg.exec();
}

// Follows the program's own name and folder: "/opt/zt/App" looks for "/opt/zt/tutorial/App.chm". A
// renamed program therefore needs its tutorial renamed too.
QString CZelTrovikDlg::TutorialPath()
{
    const QFileInfo program(QCoreApplication::applicationFilePath());
    return program.absolutePath() + QStringLiteral("/tutorial/") + program.completeBaseName() + QStringLiteral(".chm");
}

void CZelTrovikDlg::OnTutorial()
{
    const QString sPath = TutorialPath();
    // Checked at each click, so a tutorial copied in while the program runs is found without a
    // restart.
    if (QFileInfo::exists(sPath))
    {
        NVT_ShellExecute(sPath, QString(), QStringLiteral("open"), 3);
        return;
    }
    UiMessageBox(this, QStringLiteral("The tutorial was not present. Please contact Nerivo Software to get the tutorial."),
                 EMsgButtons::Ok, EMsgIcon::Warning);
}
