/*
 * Connects the widgets to a CPointsImportModel: a user action calls the model, which parses,
 * edits, converts or imports, and the lists are then refreshed from its rows. FillPointsList
 * rebuilds the points list and drops its selection, while UpdatePointCells rewrites changed cells
 * in place. m_bBusy holds back UpdateControls during bulk changes, so the enabled states are set
 * once at the end. Row r of a list is row r of the model, which lets selected row numbers go
 * straight into the model's calls.
 */
#include "measurement/QenPointsImportDlg.h"

#include "measurement/BarProgress.h"
#include "measurement/InputValueDlg.h"
#include "nertools/nertools.h"
#include "project/LogMessage.h"
#include "project/ProjectState.h"
#include "project/ProjectUi.h"
#include "ui/BCMenu.h"
#include "ui/DialogService.h"
#include "ui/MessageBox.h"
#include "ui/ReportCtrl.h"

#include <QApplication>
#include <QCursor>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{
/// Popup ids of the "Parsed Data" header: the target + 1.
constexpr int kMenuTargetBase = 1;
enum EPointsMenu
{
    MenuProgressiveId = 101,
    MenuChangeSign,
    MenuSetValue,
    MenuClearAll,
};

// Ties the wait cursor to a scope. Qt stacks override cursors, so each set needs exactly one
// restore, which the destructor gives on early returns too.
class CWaitCursor
{
public:
    CWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~CWaitCursor() { QApplication::restoreOverrideCursor(); }
};

// The result points into the project, so the project has to outlive the dialog's model. Without a
// project it is null, which the model accepts.
const std::map<QString, CGroundPt*>* PointsOfMode(const CProjectState* pProject, int nMode)
{
    if (!pProject)
        return nullptr;
    return nMode == 0 ? &pProject->m_mapGcp : &pProject->m_mapCheckPoints;
}
} // namespace

// The body builds the controls, connects them and only then sets the profile texts. The order
// matters: a text change parses and refreshes, which uses the lists, the progress sink and the
// buttons found by caption.
CQenPointsImportDlg::CQenPointsImportDlg(int nMode, int, int, CProjectState* pProject, QWidget* pParent)
    : QDialog(pParent), m_pProject(pProject), m_model(nMode, PointsOfMode(pProject, nMode == 0 ? 0 : 1))
{
    setWindowTitle(m_model.Mode() == 0 ? QStringLiteral("Import GCPs") : QStringLiteral("Import Check Points"));
    // Buttons made here land in m_buttons, where Button() finds them. Auto default is off because
    // a QDialog would otherwise let Enter in a line edit press one of them.
    auto addButton = [this](const QString& sText) {
        auto* pButton = new QPushButton(sText, this);
        pButton->setAutoDefault(false);
        m_buttons.push_back(pButton);
        return pButton;
    };

    auto* pLayout = new QVBoxLayout(this);
    auto* pFileRow = new QHBoxLayout;
    m_pPath = new QLineEdit(this);
    m_pPath->setReadOnly(true);
    pFileRow->addWidget(m_pPath, 1);
    QPushButton* pBrowse = addButton(QStringLiteral("Browse..."));
    pFileRow->addWidget(pBrowse);
    pLayout->addLayout(pFileRow);

    auto* pOptions = new QHBoxLayout;
    pOptions->addWidget(new QLabel(QStringLiteral("Comments:"), this));
    m_pComments = new QLineEdit(this);
    pOptions->addWidget(m_pComments);
    pOptions->addWidget(new QLabel(QStringLiteral("Separators:"), this));
    m_pSeparators = new QLineEdit(this);
    pOptions->addWidget(m_pSeparators);
    pLayout->addLayout(pOptions);

    auto* pParsedGroup = new QGroupBox(QStringLiteral("Parsed Data"), this);
    auto* pParsedLayout = new QVBoxLayout(pParsedGroup);
    m_pParsed = new CReportCtrl(pParsedGroup);
    pParsedLayout->addWidget(m_pParsed);
    pLayout->addWidget(pParsedGroup, 1);

    auto* pPointsGroup = new QGroupBox(QStringLiteral("Points to Import"), this);
    auto* pPointsLayout = new QVBoxLayout(pPointsGroup);
    m_pPoints = new CReportCtrl(pPointsGroup);
    m_pPoints->SetSingleSelection(false);
    pPointsLayout->addWidget(m_pPoints);
    auto* pListButtons = new QHBoxLayout;
    QPushButton* pReset = addButton(QStringLiteral("Reset Assignments"));
    QPushButton* pSelectAll = addButton(QStringLiteral("Select All"));
    QPushButton* pUnselectAll = addButton(QStringLiteral("Unselect All"));
    pListButtons->addWidget(pReset);
    pListButtons->addStretch(1);
    pListButtons->addWidget(pSelectAll);
    pListButtons->addWidget(pUnselectAll);
    pPointsLayout->addLayout(pListButtons);
    pLayout->addWidget(pPointsGroup, 1);

    auto* pOutputGroup = new QGroupBox(QStringLiteral("Output"), this);
    auto* pOutputLayout = new QHBoxLayout(pOutputGroup);
    pOutputLayout->addWidget(new QLabel(QStringLiteral("Separator (default \",\")"), pOutputGroup));
    m_pOutputSeparator = new QLineEdit(pOutputGroup);
    m_pOutputSeparator->setFixedWidth(40);
    pOutputLayout->addWidget(m_pOutputSeparator);
    QPushButton* pSaveAs = addButton(QStringLiteral("Save As.."));
    QPushButton* pConvert = addButton(QStringLiteral("Coordinate Conversion"));
    pOutputLayout->addWidget(pSaveAs);
    pOutputLayout->addStretch(1);
    pOutputLayout->addWidget(pConvert);
    pLayout->addWidget(pOutputGroup);

    m_pProgress = new QProgressBar(this);
    m_pProgress->setTextVisible(false);
    m_pProgress->setRange(0, 100);
    m_pProgress->setValue(0);
    m_pProgressSink = std::make_unique<CBarProgress>(m_pProgress);
    pLayout->addWidget(m_pProgress);

    auto* pEnd = new QHBoxLayout;
    pEnd->addStretch(1);
    QPushButton* pImport = addButton(QStringLiteral("Import"));
    pImport->setIcon(QIcon::fromTheme(QStringLiteral("document-import")));
    QPushButton* pInsert = addButton(QStringLiteral("Insert"));
    // Insert stays hidden, yet it has to exist: UpdateControls looks it up by caption and
    // dereferences the result.
    pInsert->hide();
    QPushButton* pCancel = addButton(QStringLiteral("Cancel"));
    pCancel->setIcon(QIcon::fromTheme(QStringLiteral("dialog-cancel")));
    pEnd->addWidget(pImport);
    pEnd->addWidget(pInsert);
    pEnd->addWidget(pCancel);
    pLayout->addLayout(pEnd);
    resize(760, 640);

    connect(pBrowse, &QPushButton::clicked, this, &CQenPointsImportDlg::OnBrowse);
    connect(pReset, &QPushButton::clicked, this, &CQenPointsImportDlg::OnResetAssignments);
    connect(pSelectAll, &QPushButton::clicked, this, [this] { OnSelectAll(true); });
    connect(pUnselectAll, &QPushButton::clicked, this, [this] { OnSelectAll(false); });
    connect(pSaveAs, &QPushButton::clicked, this, &CQenPointsImportDlg::OnSaveAs);
    connect(pConvert, &QPushButton::clicked, this, &CQenPointsImportDlg::OnCoordinateConversion);
    connect(pImport, &QPushButton::clicked, this, &CQenPointsImportDlg::OnImport);
    connect(pCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_pParsed, &CReportCtrl::headerClicked, this, &CQenPointsImportDlg::OnParsedHeaderClick);
    connect(m_pPoints, &CReportCtrl::headerClicked, this, &CQenPointsImportDlg::OnPointsHeaderClick);
    connect(m_pPoints, &CReportCtrl::selectionChanged, this, [this] {
        if (!m_bBusy)
            UpdateControls();
    });
    connect(m_pComments, &QLineEdit::textChanged, this, &CQenPointsImportDlg::OnCommentsChanged);
    connect(m_pSeparators, &QLineEdit::textChanged, this, &CQenPointsImportDlg::OnSeparatorsChanged);
    connect(m_pOutputSeparator, &QLineEdit::textChanged, this, &CQenPointsImportDlg::OnOutputSeparatorChanged);

    // Setting the texts runs their change handlers: the model takes them, the profile gets
    // them back, and an (empty) parse runs.
    m_pComments->setText(CPointsImportModel::ProfileComments());
    m_pSeparators->setText(CPointsImportModel::ProfileSeparators());
    // QLineEdit emits textChanged only when the text differs, and the edits start empty, so an
    // empty profile text does not reach its handler. An empty separator set in the model means
    // just that, since a stored one has at least the tab.
    if (m_model.Comments().isEmpty())
        OnCommentsChanged(QString());
    if (m_model.ValueSeparators().isEmpty())
        OnSeparatorsChanged(QString());

    // These columns are created once, as FillPointsList replaces only rows. Column i stands for
    // ETarget i, which the header menu relies on.
    const QStringList titles = m_model.TargetTitles();
    for (int i = 0; i < titles.size(); ++i)
        m_pPoints->InsertColumn(i, titles[i], 100, Qt::AlignCenter);
    FillPointsList();
    UpdateControls();
}

// Defaulted here because the header only declares CBarProgress, and unique_ptr needs the complete
// type to delete it.
CQenPointsImportDlg::~CQenPointsImportDlg() = default;

void CQenPointsImportDlg::SpreadColumns(CReportCtrl* pList)
{
    // With no columns the loop body is not entered, so nothing is divided by zero. The share is
    // rounded down: 700 pixels over 6 columns give 116 each and leave 4 unused.
    const int nColumns = pList->GetColumnCount();
    for (int j = 0; j < nColumns; ++j)
        pList->SetColumnWidth(j, pList->GetClientWidth() / nColumns);
}

void CQenPointsImportDlg::showEvent(QShowEvent* pEvent)
{
    QDialog::showEvent(pEvent);
    // The lists have their width only once shown.
    SpreadColumns(m_pParsed);
    SpreadColumns(m_pPoints);
}

// Compares the whole caption, so a button text changed in the constructor must change in
// UpdateControls as well. Null when no button matches.
QPushButton* CQenPointsImportDlg::Button(const QString& sText) const
{
    for (QPushButton* pButton : m_buttons)
    {
        if (pButton->text() == sText)
            return pButton;
    }
    return nullptr;
}

// Runs on each change of the text, so the grid follows the typing. The file is parsed again and
// the points are rebuilt, which drops cell edits such as changed signs.
void CQenPointsImportDlg::OnCommentsChanged(const QString& sText)
{
    m_model.SetComments(sText);
    ParseFile();
}

void CQenPointsImportDlg::OnSeparatorsChanged(const QString& sText)
{
    m_model.SetSeparators(sText);
    ParseFile();
}

void CQenPointsImportDlg::OnOutputSeparatorChanged(const QString& sText)
{
    // setText re-enters this handler with one character, which fails the test and ends the
    // recursion. Typing x after a semicolon gives ";x" and leaves ";".
    if (sText.size() >= 2)
        m_pOutputSeparator->setText(sText.left(1));
}

void CQenPointsImportDlg::OnBrowse()
{
    const QString sPath = UiDialogService().OpenFile(this, QString(), m_model.FilePath(), QString());
    if (sPath.isEmpty())
        return;
    m_model.SetFilePath(sPath);
    m_pPath->setText(sPath);
    // While the flag is set, FillPointsList leaves the controls alone; the UpdateControls call
    // below then sets them once, also after a failed read.
    m_bBusy = true;
    ParseFile();
    m_bBusy = false;
    UpdateControls();
}

void CQenPointsImportDlg::ParseFile()
{
    // The inner block ends the wait cursor before the message box can open. The lists are refilled
    // on failure too, since the model has emptied its grids and old rows must not stay visible.
    bool bRead = true;
    {
        CWaitCursor wait;
        bRead = m_model.ParseFile(m_pProgressSink.get());
    }
    FillParsedList();
    FillPointsList();
    if (!bRead)
        UiMessageBox(this, QStringLiteral("Unable to open the selected file!"), EMsgButtons::Ok,
                     EMsgIcon::Exclamation);
}

void CQenPointsImportDlg::FillParsedList()
{
    // The earlier value is put back at the end because OnBrowse gets here with the flag already
    // set; plainly clearing it would end the caller's guard early.
    const bool bWasBusy = m_bBusy;
    m_bBusy = true;
    m_pParsed->setUpdatesEnabled(false);
    m_pParsed->DeleteAllItems();
    // The number of columns depends on the file and the separators, so they are built anew with
    // the rows.
    m_pParsed->setColumnCount(0);
    const int nColumns = m_model.ParsedColumnCount();
    for (int j = 0; j < nColumns; ++j)
        m_pParsed->InsertColumn(j, QStringLiteral("Click.."));
    const std::vector<QStringList>& rows = m_model.ParsedRows();
    for (size_t r = 0; r < rows.size(); ++r)
    {
        // value(0) gives an empty string for a row without values, where indexing would be out of
        // bounds. Rows may be shorter than the column count; their remaining cells get no text.
        const int nRow = m_pParsed->InsertItem(static_cast<int>(r), rows[r].value(0));
        for (int j = 1; j < rows[r].size(); ++j)
            m_pParsed->SetItemText(nRow, j, rows[r][j]);
    }
    SpreadColumns(m_pParsed);
    m_pParsed->setUpdatesEnabled(true);
    m_bBusy = bWasBusy;
}

void CQenPointsImportDlg::FillPointsList()
{
    const bool bWasBusy = m_bBusy;
    m_bBusy = true;
    m_pPoints->setUpdatesEnabled(false);
    m_pPoints->DeleteAllItems();
    const std::vector<QStringList>& rows = m_model.PointRows();
    for (size_t r = 0; r < rows.size(); ++r)
    {
        const int nRow = m_pPoints->InsertItem(static_cast<int>(r), rows[r].value(0));
        // Starts at 0 although InsertItem has set that text, so that the first cell is centred
        // too.
        for (int j = 0; j < rows[r].size(); ++j)
        {
            m_pPoints->SetItemText(nRow, j, rows[r][j]);
            if (QTableWidgetItem* pItem = m_pPoints->item(nRow, j))
                pItem->setTextAlignment(Qt::AlignCenter);   // the columns are centred
        }
    }
    SpreadColumns(m_pPoints);
    m_pPoints->setUpdatesEnabled(true);
    m_bBusy = bWasBusy;
    // The rebuild dropped the selection, so the buttons that need one must be disabled, unless a
    // caller that set the flag does this later.
    if (!m_bBusy)
        UpdateControls();
}

// For edits that keep the number of rows. No row is removed, so the selection stays and the user
// can convert and then import the same rows. The list must already hold a row for each model row.
void CQenPointsImportDlg::UpdatePointCells()
{
    const std::vector<QStringList>& rows = m_model.PointRows();
    for (size_t r = 0; r < rows.size(); ++r)
    {
        for (int j = 0; j < rows[r].size(); ++j)
        {
            if (m_pPoints->GetItemText(static_cast<int>(r), j) != rows[r][j])
                m_pPoints->SetItemText(static_cast<int>(r), j, rows[r][j]);
        }
    }
}

// Works from the lists alone, so they must be filled first. Parsed rows enable the path, the text
// options and the buttons for the whole list; the output actions need a selected point. Browse and
// Cancel are not touched, so a file can be picked while the lists are empty.
void CQenPointsImportDlg::UpdateControls()
{
    const bool bParsed = m_pParsed->GetItemCount() > 0;
    const bool bSelected = m_pPoints->GetSelectedCount() > 0;
    m_pPath->setEnabled(bParsed);
    m_pComments->setEnabled(bParsed);
    m_pSeparators->setEnabled(bParsed);
    for (const char* pszText : {"Reset Assignments", "Select All", "Unselect All"})
        Button(QString::fromLatin1(pszText))->setEnabled(bParsed);
    for (const char* pszText : {"Save As..", "Coordinate Conversion", "Import", "Insert"})
        Button(QString::fromLatin1(pszText))->setEnabled(bSelected);
}

void CQenPointsImportDlg::OnResetAssignments()
{
    m_model.ResetAssignments();
    FillPointsList();
}

void CQenPointsImportDlg::OnSelectAll(bool bSelect)
{
    m_pPoints->setFocus();
    CWaitCursor wait;
    m_bBusy = true;
    m_pPoints->SelectAllItems(bSelect);
    m_bBusy = false;
    UpdateControls();
}

// The buttons are disabled without a selection, but the handlers are public and can be called
// directly, so they ask again here.
bool CQenPointsImportDlg::HasSelection()
{
    if (m_pPoints->GetSelectedCount() > 0)
        return true;
    UiMessageBox(this, QStringLiteral("Make a selection"));
    return false;
}

void CQenPointsImportDlg::OnParsedHeaderClick(int nColumn)
{
    m_nClickedColumn = nColumn;
    BCMenu menu;
    menu.AppendMenu(kMenuTargetBase + CPointsImportModel::TargetId, QStringLiteral("-> ID"));
    menu.AppendSeparator();
    menu.AppendMenu(kMenuTargetBase + CPointsImportModel::TargetX, QStringLiteral("-> X"));
    menu.AppendMenu(kMenuTargetBase + CPointsImportModel::TargetY, QStringLiteral("-> Y"));
    menu.AppendMenu(kMenuTargetBase + CPointsImportModel::TargetZ, QStringLiteral("-> Z"));
    if (m_model.Mode() == 0)
    {
        menu.AppendSeparator();
        menu.AppendMenu(kMenuTargetBase + CPointsImportModel::TargetVarXY, QStringLiteral("-> Var XY"));
        menu.AppendMenu(kMenuTargetBase + CPointsImportModel::TargetVarZ, QStringLiteral("-> Var Z"));
    }
    const int nChoice = menu.TrackPopupMenu(this, QCursor::pos());
    // Ids are the target plus 1, so a result below 1 means nothing was chosen. Example: a click on
    // column 4 and "-> Z" returns 4; 4 - 1 = 3 is TargetZ, which is then fed from parsed column 4.
    if (nChoice < kMenuTargetBase)
        return;
    m_model.Assign(static_cast<CPointsImportModel::ETarget>(nChoice - kMenuTargetBase), m_nClickedColumn);
    FillPointsList();
}

// Column 0 is the ID, 1 to 3 are coordinates, 4 and 5 variances, which only control points have.
// An edit changes the model first and UpdatePointCells then copies it to the list; after a
// cancelled variance prompt it finds nothing to write.
void CQenPointsImportDlg::OnPointsHeaderClick(int nColumn)
{
    m_nClickedColumn = nColumn;
    BCMenu menu;
    if (nColumn == CPointsImportModel::TargetId)
        menu.AppendMenu(MenuProgressiveId, QStringLiteral("Assign progressive ID"));
    else if (nColumn <= CPointsImportModel::TargetZ)
        menu.AppendMenu(MenuChangeSign, QStringLiteral("Change sign to column"));
    else if (nColumn < m_model.TargetCount())
    {
        menu.AppendMenu(MenuSetValue, QStringLiteral("Set value to all"));
        menu.AppendMenu(MenuClearAll, QStringLiteral("Clear all"));
    }
    else
        return;
    switch (menu.TrackPopupMenu(this, QCursor::pos()))
    {
    case MenuProgressiveId:
        m_model.AssignProgressiveIds();
        break;
    case MenuChangeSign:
        m_model.ChangeSign(nColumn);
        break;
    case MenuSetValue:
        AskVarianceForAll(nColumn);
        break;
    case MenuClearAll:
        m_model.SetColumnText(nColumn, QString());
        break;
    default:
        return;
    }
    UpdatePointCells();
}

void CQenPointsImportDlg::AskVarianceForAll(int nColumn)
{
    QString sAnswer;
    // The leading :: is needed because inside the class the plain name finds this one-argument
    // member, which hides the free function.
    if (::AskVarianceForAll(this, nColumn == CPointsImportModel::TargetVarXY, sAnswer))
        m_model.SetColumnText(nColumn, sAnswer);
}

void CQenPointsImportDlg::OnSaveAs()
{
    if (!HasSelection())
        return;
    const QString sSeparator = m_pOutputSeparator->text();
    const QChar cSeparator = sSeparator.isEmpty() ? QLatin1Char(',') : sSeparator.front();
    const QString sPath = UiDialogService().SaveFile(this, QString(), QString(), QString(), QString());
    if (sPath.isEmpty())
        return;
    if (!NvtWriteFileReplacing(sPath, m_model.FormatRows(m_pPoints->GetSelectedRows(), cSeparator)))
        UiMessageBox(this, QStringLiteral("Unable to write %1").arg(sPath), EMsgButtons::Ok, EMsgIcon::Exclamation);
}

void CQenPointsImportDlg::OnCoordinateConversion()
{
    if (!HasSelection())
        return;
    CProjectUi* pUi = m_pProject ? m_pProject->Ui() : nullptr;
    const int nKept = m_model.ConvertRows(
        m_pPoints->GetSelectedRows(),
        [pUi](double dLat, double dLon, std::vector<double>& adX, std::vector<double>& adY, std::vector<char>& abOk) {
            // Without a project or its user interface the callback returns false, which the model
            // takes as a cancel.
            return pUi && pUi->ConvertGeographicPoints(dLat, dLon, adX, adY, abOk);
        });
    // The count is of rows with numeric X and Y, not of converted ones, so a cancel with valid
    // rows shows no message.
    if (nKept == 0)
    {
        UiMessageBox(this, QStringLiteral("No valid points found!"), EMsgButtons::Ok, EMsgIcon::Exclamation);
        return;
    }
    UpdatePointCells();
}

void CQenPointsImportDlg::OnImport()
{
    if (!HasSelection())
        return;
    const int nRecords = m_model.Import(m_pPoints->GetSelectedRows(), m_pProgressSink.get());
    // Done before the count is tested, so that automatic IDs set by Import show in the list even
    // if the dialog stays open.
    UpdatePointCells();
    if (m_model.Mode() == 0)
    {
        if (nRecords == 0)
        {
            LogMessage(QStringLiteral("No valid data or already imported control points"));
            return;
        }
        LogMessage(QString::asprintf("%d control points selected", nRecords));
    }
    else if (nRecords == 0)
        return;
    // Reached only with records; without any the dialog stays open. They are copied before
    // accept(), because the caller reads m_controlPoints once the dialog has closed.
    m_controlPoints = m_model.ControlPoints();
    accept();
}
