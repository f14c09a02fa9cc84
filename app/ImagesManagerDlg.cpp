/*
 * Shows the project's images as rows with check boxes and turns button clicks, selections and
 * checks into calls on the model, which does the actual work on the project. Rows carry image
 * pointers, and handlers look these up in the owner's image list to get the indexes the model
 * expects. m_bBusy is the shared guard: while it is set, selection and check signals are ignored,
 * so changes made by the code are not taken for the operator's. After images are added or removed
 * the list is rebuilt rather than patched.
 */
#include "app/ImagesManagerDlg.h"

#include "app/ButtonIcons.h"
#include "app/GeoProjectionDlg.h"
#include "app/ProgressTimeToComplete.h"
#include "app/SelectImageBandCompositionType.h"
#include "app/ZelTrovikDlg.h"
#include "project/TRImage.h"

#include "nertools/Dialogs.h"
#include "nertools/Profile.h"
#include "ui/ButtonST.h"
#include "ui/DialogService.h"
#include "ui/MessageBox.h"
#include "ui/ReportCtrl.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QTimer>
#include <QEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace
{
constexpr UiColorRef kUsedColour = 0xFFFFFF;
constexpr UiColorRef kUnusedColour = 0x808080;
constexpr int kColumnMargin = 6; ///< pixels between the name column and the list's right edge
} // namespace

CImagesManagerDlg::CImagesManagerDlg(CZelTrovikDlg* pOwner, QWidget* pParent)
    : QDialog(pParent), m_model(*pOwner), m_pOwner(pOwner)
{
    setWindowTitle(QStringLiteral("Images Manager"));
    m_list = new CReportCtrl(this);
    m_list->SetGridLines(true);
    m_list->SetCheckboxes(true);
    m_list->InsertColumn(0, QStringLiteral("Image Name"), 300);
    m_progress = new TProgressTimeToComplete(this);
    const auto button = [this](const char* pszText, const char* pszIcon) {
        auto* p = new CButtonST(QString::fromLatin1(pszText), this);
        p->SetIcon(ThemeIcon(pszIcon));
        return p;
    };
    m_btnAdd = button("Add", "list-add");
    m_btnAddByFolder = button("Add By Folder", "folder-open");
    m_btnRemove = button("Remove", "list-remove");
    m_btnRemoveAll = button("Remove All", "edit-clear");
    m_btnAbort = button("Abort", "process-stop");
    m_btnClose = button("Close", "window-close");
    m_btnInputMode = button("Input Mode", "document-edit");
    m_btnInputMode->setCheckable(true);

    auto* pButtons = new QGridLayout;
    pButtons->addWidget(m_btnAdd, 0, 0);
    pButtons->addWidget(m_btnAddByFolder, 0, 1);
    pButtons->addWidget(m_btnRemove, 0, 2);
    pButtons->addWidget(m_btnRemoveAll, 0, 3);
    pButtons->addWidget(m_btnAbort, 1, 0);
    pButtons->addWidget(m_btnInputMode, 1, 1);
    pButtons->addWidget(m_btnClose, 1, 3);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(m_list, 1);
    pLayout->addWidget(m_progress);
    pLayout->addLayout(pButtons);

    m_model.m_pProgress = m_progress;
    // The model has no windows of its own for these questions; it calls back here. Accepting the
    // dialog means the proposed coordinate system may be used, anything else cancels the add.
    m_model.m_confirmSystem = [this] { return CGeoProjectionDlg(m_pOwner, this).exec() == QDialog::Accepted; };
    // The dialog only gets a pointer to the counts, valid for the length of this call. Cancel
    // gives an empty string, which the model takes as no choice.
    m_model.m_chooseComposition = [this](const std::map<QString, int>& counts) {
        CSelectImageBandCompositionType choice(this);
        choice.m_pCounts = &counts;
        return choice.DoModal() == QDialog::Accepted ? choice.m_strChoice : QString();
    };
    connect(m_btnAdd, &QAbstractButton::clicked, this, &CImagesManagerDlg::OnAdd);
    connect(m_btnAddByFolder, &QAbstractButton::clicked, this, &CImagesManagerDlg::OnAddByFolder);
    connect(m_btnRemove, &QAbstractButton::clicked, this, &CImagesManagerDlg::OnRemove);
    connect(m_btnRemoveAll, &QAbstractButton::clicked, this, &CImagesManagerDlg::OnRemoveAll);
    connect(m_btnAbort, &QAbstractButton::clicked, this, &CImagesManagerDlg::OnAbort);
    connect(m_btnClose, &QAbstractButton::clicked, this, &CImagesManagerDlg::OnClose);
    connect(m_btnInputMode, &QAbstractButton::clicked, this, &CImagesManagerDlg::OnInputMode);
    connect(m_list, &CReportCtrl::selectionChanged, this, &CImagesManagerDlg::OnSelectionChanged);
    connect(m_list, &CReportCtrl::checkChanged, this, &CImagesManagerDlg::OnCheckChanged);
    // The viewport is watched instead of the window, because it is the area the name column has to
    // fill.
    m_list->viewport()->installEventFilter(this);
    UpdateButtons(false);
}

bool CImagesManagerDlg::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    if (pWatched == m_list->viewport() && pEvent->type() == QEvent::Resize)
        m_list->SetColumnWidth(0, std::max(0, m_list->GetClientWidth() - kColumnMargin));
    // The resize is only observed; the event still goes on to the list.
    return QDialog::eventFilter(pWatched, pEvent);
}

bool CImagesManagerDlg::OnInitDialog()
{
    if (!m_pOwner || m_pOwner->m_strProjectName.isEmpty())
        return false;
    m_btnInputMode->setChecked(false);
    Refill();
    // OnInputMode toggles, so starting from 1 it ends in 0, Input Mode, and sets the captions,
    // visible buttons and window size on the way.
    m_nMode = 1;
    OnInputMode();
    return true;
}

void CImagesManagerDlg::AddRow(CTRImage* pImage)
{
    const int nRow = m_list->InsertItem(m_list->GetItemCount(), pImage->GetName());
    m_list->SetCheck(nRow, pImage->m_bUse != 0);
    // The handlers find the image by this pointer, not by row number: Refill leaves out null
    // entries, so a row and its index in m_images can differ.
    m_list->SetItemData(nRow, pImage);
    m_list->SetItemBkColor(nRow, pImage->m_bUse ? kUsedColour : kUnusedColour);
}

void CImagesManagerDlg::Refill()
{
    // Emptying and filling the list can raise selection and check signals; the guard keeps them
    // from moving the drawing or changing the use of images.
    m_bBusy = 1;
    m_list->DeleteAllItems();
    for (CTRImage* pImage : m_pOwner->m_images)
        if (pImage)
            AddRow(pImage);
    m_bBusy = 0;
    UpdateButtons(false);
}

// Called with true only for the length of an add, the one time when Abort is enabled and removing
// is locked. With an empty list there is nothing to remove or check, so those buttons are off too.
void CImagesManagerDlg::UpdateButtons(bool bAdding)
{
    const bool bRows = m_list->GetItemCount() > 0;
    m_btnAbort->setEnabled(bAdding);
    m_btnRemove->setEnabled(bRows && !bAdding);
    m_btnRemoveAll->setEnabled(bRows && !bAdding);
    m_btnInputMode->setEnabled(bRows);
}

void CImagesManagerDlg::RunAdd(const std::function<void()>& add)
{
    // An add pumps events between images: the main window's commands wait as for any job, so
    // none of them (Run Bundle deletes this window) runs in the middle of it.
    m_pOwner->DisableControlsForJob();
    UpdateButtons(true);
    // Rows clicked while the add pumps events must not reach the model, which is changing the
    // image list at that moment.
    m_bBusy = 1;
    add();
    m_bBusy = 0;
    m_pOwner->RestoreControlsAfterJob();
    AfterAdd();
}

void CImagesManagerDlg::AfterAdd()
{
    // Runs after every add, even one that was aborted or added nothing. Refill also disables Abort
    // again, and the footprints are rebuilt because centring on an image needs one.
    Refill();
    m_pOwner->UpdateImageFootprints();
    m_pOwner->UpdateControls();
}

void CImagesManagerDlg::OnAdd()
{
    const QStringList paths = UiDialogService().OpenFiles(
        this, QString(), QString(),
        QStringLiteral("Images (*.til *.tif *.img *.xml);;TIL Images (*.til);;TIFF Images (*.tif);;"
                       "IMG Images (*.img);;XML (*.xml)"));
    if (paths.isEmpty())
        return;
    // True: a file picked by hand that is already in the project is reported as skipped, unlike in
    // a folder scan.
    RunAdd([&] { m_model.AddFiles(paths, true); });
}

void CImagesManagerDlg::OnAddByFolder()
{
    QString sLast;
    NVT_GetUserProfileString(QStringLiteral("ProcessSetting"), QStringLiteral("SourceImagesFolder"), QString(), sLast,
                             4096);
    const QString sFolder = NVT_PickFolderPath(QStringLiteral("Select images folder"), sLast, this);
    if (sFolder.isEmpty())
        return;
    // The picked folder is scanned as it is, whatever the process's current folder.
    NVT_WriteUserProfileString(QStringLiteral("ProcessSetting"), QStringLiteral("SourceImagesFolder"), sFolder);
    // The folder was stored before this call, so it is offered next time even if the scan adds
    // nothing or is aborted.
    RunAdd([&] { m_model.AddFolder(sFolder); });
}

void CImagesManagerDlg::OnRemove()
{
    const std::vector<int> rows = m_list->GetSelectedRows();
    if (rows.empty())
        return;
    // All indexes are collected before anything is removed, as they hold only for the unchanged
    // image list. A row whose image is no longer in the project is left out.
    std::vector<int> indexes;
    for (int nRow : rows)
    {
        const auto it = std::find(m_pOwner->m_images.begin(), m_pOwner->m_images.end(),
                                  static_cast<CTRImage*>(m_list->GetItemData(nRow)));
        if (it != m_pOwner->m_images.end())
            indexes.push_back(static_cast<int>(it - m_pOwner->m_images.begin()));
    }
    m_model.Remove(indexes);
    // Until this rebuild the rows may still point at images that Remove has taken away, so no
    // other use of the row data may come in between.
    Refill();
    m_pOwner->UpdateControls();
}

void CImagesManagerDlg::OnRemoveAll()
{
    if (UiMessageBox(this, QStringLiteral("Do you want to remove all image from project?"), EMsgButtons::YesNo,
                     EMsgIcon::Question) != EMsgResult::Yes)
        return;
    // The rows go first and the images after them, so no row is left pointing at an image that is
    // gone. The guard silences the selection changes this causes.
    m_bBusy = 1;
    m_list->DeleteAllItems();
    m_bBusy = 0;
    m_pOwner->ClearAllImages();
    UpdateButtons(false);
    m_pOwner->UpdateControls();
}

void CImagesManagerDlg::OnInputMode()
{
    m_nMode = m_nMode ? 0 : 1;
    // Button state and caption name the mode now active, not the one a click would lead to.
    m_btnInputMode->setChecked(m_nMode == 1);
    m_btnInputMode->setText(m_nMode ? QStringLiteral("Check Mode") : QStringLiteral("Input Mode"));
    // Check Mode shows only the list; Input Mode the buttons of adding and removing as well.
    for (CButtonST* p : {m_btnAdd, m_btnAddByFolder, m_btnRemove, m_btnRemoveAll, m_btnAbort})
        p->setVisible(m_nMode == 0);
    // Sizes of the window with its frame, as the window system gives them; the client area
    // follows, and the position stays.
    const QRect frame = frameGeometry();
    // resize() takes the client size, so the frame is subtracted. With a 400 x 300 client in a 416
    // x 339 frame, Check Mode gives a client of 289 x 286 and Input Mode one of 653 x 300, unless
    // the layout needs more.
    const int nFrameWidth = frame.width() - width(), nFrameHeight = frame.height() - height();
    const QSize client = m_nMode ? QSize(65 + static_cast<int>(0.6 * width()) - nFrameWidth, height() + 25 - nFrameHeight)
                                 : QSize(static_cast<int>((frame.width() + 30) * 1.5) - nFrameWidth, height());
    resize(client.expandedTo(minimumSizeHint()));
}

void CImagesManagerDlg::OnSelectionChanged()
{
    if (m_bBusy)
        return;
    // Only a single selected row moves the drawing; with several there is no one image to centre
    // on.
    const std::vector<int> rows = m_list->GetSelectedRows();
    if (rows.size() != 1)
        return;
    const auto it = std::find(m_pOwner->m_images.begin(), m_pOwner->m_images.end(),
                              static_cast<CTRImage*>(m_list->GetItemData(rows[0])));
    if (it != m_pOwner->m_images.end())
        m_model.CentreOn(static_cast<int>(it - m_pOwner->m_images.begin()));
}

void CImagesManagerDlg::OnCheckChanged(int nRow, bool bChecked)
{
    if (m_bBusy)
        return;
    // The new state applies to every selected row (and the clicked one), once the click is over.
    std::vector<int> rows = m_list->GetSelectedRows();
    // With rows 2 and 3 selected and the box of row 5 clicked, all three take the new state of row
    // 5.
    if (std::find(rows.begin(), rows.end(), nRow) == rows.end())
        rows.push_back(nRow);
    // Held until the delayed part below has finished, so that neither a further click nor the
    // SetCheck calls there start this handler again.
    m_bBusy = 1;
    // The rows are captured by value, since this function has returned by then. With this as the
    // context object, Qt drops the call if the window is destroyed first.
    QTimer::singleShot(100, this, [this, rows, bChecked] {
        std::vector<int> indexes;
        for (int r : rows)
        {
            m_list->SetCheck(r, bChecked);
            m_list->SetItemBkColor(r, bChecked ? kUsedColour : kUnusedColour);
            const auto it = std::find(m_pOwner->m_images.begin(), m_pOwner->m_images.end(),
                                      static_cast<CTRImage*>(m_list->GetItemData(r)));
            if (it != m_pOwner->m_images.end())
                indexes.push_back(static_cast<int>(it - m_pOwner->m_images.begin()));
        }
        // A thumbnail may show only while the main window's Image Preview button is on; without
        // that button it counts as off.
        m_model.SetUse(indexes, bChecked ? 1 : 0, m_pOwner->m_btnImagePreview && m_pOwner->m_btnImagePreview->isChecked());
        m_bBusy = 0;
    });
}
