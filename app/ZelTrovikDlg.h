#pragma once

// The program's one top-level window: the command panel, the overview, the log list and the
// progress bar over the project state it derives from. The window asks, shows and enables; the
// commands themselves are core functions of the project state.

#include "measurement/CollimationLaunchers.h"
#include "project/ProjectState.h"
#include "project/ProjectUi.h"
#include "cad/cad.h"

#include <QDialog>
#include <QString>

#include <map>
#include <vector>

class CButtonST;
class CImagePreviewDlg;
class CImagesManagerDlg;
class CQenVeltPreviewDWGWnd;
class CTGroupBox;
class QAbstractButton;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QMenuBar;
class QPushButton;
class TProgressTimeToComplete;

/// Main window. Constructed once per program (app/ZelBundleApp), initialised by OnInitDialog and
/// run modally with exec(), which returns Accepted once Exit or the close box confirmed; ended only by Exit and the close box, each after "Do you really want to exit?";
/// Enter and Escape do nothing. It installs itself as the state's hooks (SetUi) and its progress
/// bar as the state's progress sink. User-interface thread only.
///
/// Command handlers are thin slots named after the commands; a command that another part of the
/// window adds connects its button in that part's own source (e.g. `connect(m_btnRunBundle,
/// &QPushButton::clicked, this, &CZelTrovikDlg::OnRunBundle)`) and calls UpdateControls, or the
/// job bracket DisableControlsForJob / RestoreControlsAfterJob around a long job.
class CZelTrovikDlg : public QDialog, public CProjectState, public CProjectUi
{
    Q_OBJECT

public:
    explicit CZelTrovikDlg(QWidget* pParent = nullptr);
    /// Closes the project without saving; the widgets go after the project state.
    ~CZelTrovikDlg() override;

    /// Start-up of the window: initial enable and check states, icons and colours, the log list,
    /// the title, the window shown maximised, the sensor-model library started with the
    /// program's preferences file, then the elevation and coordinate-conversion probes. A failed
    /// step shows its message and start-up goes on; always returns true.
    bool OnInitDialog();

    /// The window title: "ZelTrovik ver. <version> - Nerivo Software - <web address>".
    static QString BuildWindowTitle();

    // ---- Enable rules and the job bracket --------------------------------------------------

    /// Enables the project commands by the project's state: Settings and Images Manager with a
    /// project folder, Search Tie Points from 2 images, the point commands and Run Bundle from 1,
    /// View Report and Quality Colors while Run Bundle is enabled and the report
    /// (<folder>Bundle/<name>.trvout) exists; Run Bundle's icon by whether a GCP exists. Other
    /// buttons are not touched.
    void UpdateControls() override;
    /// The enable states after a successful New or Open, before UpdateControls refines them:
    /// New and Open off, the project and view commands on, Quality Colors off.
    void EnableProjectCommands();
    /// Saves the enable state of every command button, disables all but Abort, marks a job
    /// running and cancels a running overview command, then pumps messages. The Settings menu
    /// waits as well; the other menus and the close box stay usable.
    void DisableControlsForJob();
    /// Gives every command button its saved enable state back and the Settings menu its use,
    /// empties the progress bar (position 0, no operation text) whatever the job's outcome, gives
    /// the toggles their icons by their check states, clears the job mark, then pumps messages.
    /// When the close box was confirmed during the job, the window ends here.
    void RestoreControlsAfterJob();
    /// True between DisableControlsForJob and RestoreControlsAfterJob.
    bool IsJobRunning() const { return m_bJobRunning != 0; }
    /// True once the close box was confirmed during a job: the job has been asked to stop, and
    /// the window ends when RestoreControlsAfterJob closes the job's bracket.
    bool IsExitPending() const { return m_bExitAfterJob; }

    /// The 28 command buttons of the job bracket (hidden "RPC geom to txt" included), in panel order.
    std::vector<QAbstractButton*> CommandButtons() const;

    // ---- Commands --------------------------------------------------------------------------

    /// "Do you really want to exit?"; on Yes a running overview command is cancelled and the
    /// window ends. On No nothing changes.
    void OnExit();
    void OnAbout();
    /// Opens tutorial/<program>.chm beside the program with the desktop's handler; without the
    /// file a warning that the tutorial is missing.
    void OnTutorial();
    /// The tutorial file OnTutorial opens.
    static QString TutorialPath();

    void OnResetView();
    void OnToggleTiePoints();
    void OnToggleGcp();
    void OnToggleCheckPoints();
    void OnToggleFootprints();
    void OnToggleImagePreview();
    /// The point entities coloured by quality (checked) or plainly.
    void OnToggleQualityColors();
    /// Starts the overview's add (remove) tie points command, or cancels it when it runs; the
    /// toggle is checked exactly while the command runs.
    void OnToggleAddTiePoints();
    void OnToggleRemoveTiePoints();
    /// "Add Ground Point": the overview's ADDGP command (clicks until the right button or Escape).
    void OnAddGroundPoint();

    /// Run Bundle: the adjustment (RunBundle of the core) with the main progress bar, then the
    /// project saved whatever the outcome and Run Bundle usable again; after a success the GCP
    /// manager is shown once when a used GCP has observations, the flight plan is written and
    /// Quality Colors enabled; after a failure Quality Colors is disabled.
    void OnRunBundle();
    /// Opens the report with the desktop's handler; nothing without a report.
    void OnViewReport();
    /// Asks the running job to stop (the abort flag); nothing else.
    void OnAbort();

    /// New: the new-project dialog, then the core's NewProject with its folder and name. Open,
    /// Save, Settings, Project Info and "Use External DEM" run the core's commands as they stand.
    void OnNewProject();
    /// Search Tie Points: the command of adjustment/SearchTiePointsCommand with the search dialog
    /// inside the job bracket.
    void OnSearchTiePoints();
    /// Set Coordinate System: the coordinate-system dialog; after OK the footprints are drawn again.
    void OnSetCoordinateSystem();
    /// Images Manager: created on the first press, then shown or hidden on each press.
    void OnImagesManager();
    /// Tools / Merge TIL: a multi-tile TIL rewritten as one tile over a mosaic (MergeTilCommand).
    void OnMergeTil();
    /// The hidden "RPC geom to txt" button: the RPC text export of chosen images.
    void OnRpcGeomToTxt();

    /// "GCP" and "Check Points": the ground-point manager of mode 0 or 1 (RunPointManager, which
    /// refreshes the commands however it closes); "TPs Manager": the tie-point manager
    /// (app/PointManagerCommands.cpp).
    void OnGcpManager();
    void OnCheckPointManager();
    void OnTpsManager();

    // ---- Hooks the core calls (CProjectUi) --------------------------------------------------

    /// The cursor read-out under the progress bar.
    void ShowCursorPosition(const QString& sText) override;
    /// Footprints and thumbnails of every image, visible as the two toggles say.
    void UpdateImageFootprints() override;
    /// The picture in the image-preview window; an empty path hides it.
    void ShowImagePreview(const QString& sPath) override;
    void ApplyTiePointsView() override { OnToggleTiePoints(); }
    /// The status line shows sStatus; the project commands become usable (EnableProjectCommands).
    void ProjectOpened(const QString& sStatus) override;
    /// The settings editor on the store; true when it ended with OK.
    bool RunSettingsEditor(CZelTrovikSettings& settings) override;
    /// The coordinate conversion dialog for the point import.
    bool ConvertGeographicPoints(double dLatitude, double dLongitude, std::vector<double>& adX,
                                 std::vector<double>& adY, std::vector<char>& abConverted) override;
    void SetViewReportEnabled(bool bEnable) override;

    // ---- Controls (children of the window, deleted with it) ---------------------------------

    CButtonST* m_btnNew = nullptr;
    CButtonST* m_btnOpen = nullptr;
    CButtonST* m_btnSave = nullptr;
    CButtonST* m_btnSearchTiePoints = nullptr;
    CButtonST* m_btnRunBundle = nullptr;
    CButtonST* m_btnGcp = nullptr;              ///< "GCP": the GCP manager
    CButtonST* m_btnAbout = nullptr;
    CButtonST* m_btnTutorial = nullptr;
    CButtonST* m_btnViewReport = nullptr;
    CButtonST* m_btnExit = nullptr;
    CButtonST* m_btnResetView = nullptr;
    CButtonST* m_btnSettings = nullptr;
    CButtonST* m_btnShowTiePoints = nullptr;    ///< toggle: tie-point layer visible
    CButtonST* m_btnShowGcp = nullptr;          ///< toggle: GCP layers visible
    CButtonST* m_btnShowCheckPoints = nullptr;  ///< toggle: check-point layers visible
    CButtonST* m_btnThresholds = nullptr;
    CButtonST* m_btnCheckPoints = nullptr;      ///< "Check Points": the check-point manager
    CButtonST* m_btnImagesManager = nullptr;
    CButtonST* m_btnFootPrints = nullptr;       ///< toggle: footprints visible
    CButtonST* m_btnProjectInfo = nullptr;
    CButtonST* m_btnAddTiePoints = nullptr;     ///< toggle: the add-tie-points command runs
    CButtonST* m_btnAbort = nullptr;
    CButtonST* m_btnQualityColors = nullptr;    ///< toggle
    CButtonST* m_btnAddGroundPoint = nullptr;
    CButtonST* m_btnImagePreview = nullptr;     ///< toggle: thumbnails shown
    CButtonST* m_btnRemoveTiePoints = nullptr;  ///< toggle: the remove-tie-points command runs
    CButtonST* m_btnTpsManager = nullptr;
    QPushButton* m_btnRpcGeomToTxt = nullptr;   ///< hidden at start and never shown
    QLabel* m_staticCursorPos = nullptr;        ///< overview cursor position, "0.000, 0.000" at first
    QListWidget* m_listLog = nullptr;           ///< the log list (g_pLogList)
    QLineEdit* m_editProjectStatus = nullptr;   ///< status line of the project
    TProgressTimeToComplete* m_progress = nullptr;
    CQenVeltPreviewDWGWnd* m_wndOverview = nullptr; ///< the overview, in the "Data" group
    CTGroupBox* m_grpProject = nullptr;
    CTGroupBox* m_grpWorkSpace = nullptr;
    CTGroupBox* m_grpProcess = nullptr;
    CTGroupBox* m_grpView = nullptr;
    CTGroupBox* m_grpData = nullptr;

    /// The window's menu: "Settings" ("Use External DEM"), "Tools" and "Help" (About). Other
    /// parts add their items.
    QMenuBar* m_pMenuBar = nullptr;
    QMenu* m_pMenuSettings = nullptr;
    QMenu* m_pMenuTools = nullptr;
    QMenu* m_pMenuHelp = nullptr;

    /// The modeless image preview, created hidden by OnInitDialog; deleted with the window.
    CImagePreviewDlg* m_pImagePreviewDlg = nullptr;
    /// The modeless Images Manager, created by its first use; deleted with the window.
    CImagesManagerDlg* m_pImagesManagerDlg = nullptr;
    CCollimationActions m_collimationActions{this}; ///< the measurements that overview clicks start

    /// Enable state of every command button saved by the last DisableControlsForJob.
    std::map<QAbstractButton*, int> m_mapSavedEnable;

protected:
    /// The close box: the same question as Exit; on Yes a running overview command is cancelled
    /// and the window ends, on No it stays. During a job Yes sets the abort flag (and the Images
    /// Manager's) and the window ends once the job has returned.
    void closeEvent(QCloseEvent* pEvent) override;
    /// Enter and Escape do nothing.
    void keyPressEvent(QKeyEvent* pEvent) override;
    void reject() override {}
    /// The window background: a vertical gradient of the panel's blue-grey.
    void paintEvent(QPaintEvent* pEvent) override;

private:
    void CreateControls();
    void CreateMenu();
    /// Connects the three manager buttons to their commands.
    void ConnectPointManagers();
    CButtonST* AddButton(const QString& sCaption, bool bToggle);
    /// Gives a view toggle the icon of its check state (the checked icon, or its greyed form).
    void UpdateToggleIcon(CButtonST* pToggle);
    void UpdateViewToggleIcons();
    /// Sets the layers' visibility in the overview drawing and updates the view; only when every
    /// named layer exists (the first name alone when bFirstSuffices).
    void ShowOverviewLayers(const std::vector<QString>& layers, bool bShow, bool bFirstSuffices);
    /// Cancels the overview's running user command (CAD command 911), if any.
    void CancelOverviewCommand();
    /// The overview's drawing; 0 while it has none.
    VDWG OverviewDrawing() const;
    bool ConfirmExit();
    /// The toggle of an overview command: cancels it while bActive, else starts nCommand.
    void ToggleOverviewCommand(CButtonST* pToggle, const int& bActive, int nCommand);

    void OssimStartUp();
    void ProbeElevation();
    void ProbeCoordinateConversion();

    std::map<CButtonST*, QIcon> m_mapToggleIcons; ///< the checked icon of each view toggle
    bool m_bExitAfterJob = false; ///< the close box was confirmed during a job
    QIcon m_iconRunBundle, m_iconRunBundleGcp;
};
