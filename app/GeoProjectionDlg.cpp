/*
 * Edits the project's coordinate system so that a choice takes effect completely or not at all.
 * Choosing a projection refills the datum, fuse and unit lists, and OK passes their texts through
 * accept to ApplySelection. The WKT and EPSG imports change the project at once, before OK, and
 * Cancel does not take them back. Each of these ways first keeps a CSystem copy and the old WKT,
 * then changes the project, lets its points follow through FollowCoordinateSystemChange, and puts
 * the copy back when a step fails.
 */
#include "app/GeoProjectionDlg.h"

#include "geometry/PQProjection.h"
#include "measurement/InputValueDlg.h"
#include "project/ProjectState.h"

#include "nertools/Files.h"
#include "nertools/Text.h"
#include "ui/DialogService.h"
#include "ui/MessageBox.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdlib>

namespace
{
// The types offered, in list order. A project of another type opens with no projection selected,
// because its name is not in the list.
const int kListedTypes[] = {5, 1, 4, 10, 11};
const char* const kWgs84 = "World Geodetic System 1984";

/// The project's coordinate system, to put back after a refused choice or a failed import.
struct CSystem
{
    // Copies the values, so it has to be built before the first write to the project; a later copy
    // would preserve the refused system.
    explicit CSystem(const CProjectState& st)
        : nType(st.m_nProjectionType), datum(st.m_datum), nZone(st.m_nZone), nUnits(st.m_nUnits),
          sWkt(st.m_strUserWkt), nEpsg(st.m_nUserEpsg)
    {
    }
    void Restore(CProjectState& st) const
    {
        st.m_nProjectionType = nType;
        st.SetDatum(datum);
        st.m_nZone = nZone;
        st.m_nUnits = nUnits;
        st.m_strUserWkt = sWkt;
        st.m_nUserEpsg = nEpsg;
        // The transformations are derived from the fields above, so they are rebuilt last. When
        // the old system cannot give them either, they are deleted, so that those of the refused
        // system do not stay behind.
        if (!st.RebuildTransformations())
            st.DeleteTransformations();
    }
    int nType;
    EPSGDatum datum;
    int nZone;
    int nUnits;
    QString sWkt;
    int nEpsg;
};

// The datum of a choice that has none: types 0 and 7 to 11, and type 5 with no datum selected. Its
// code of -1 is also what SelectionWkt passes in that case.
EPSGDatum NotDefinedDatum()
{
    EPSGDatum d;
    d.common = 0;
    d.code = -1;
    std::snprintf(d.name, sizeof d.name, "Not Defined");
    std::snprintf(d.abbreviation, sizeof d.abbreviation, "Not Defined");
    return d;
}
} // namespace

CGeoProjectionDlg::CGeoProjectionDlg(CProjectState* pOwner, QWidget* pParent) : QDialog(pParent), m_pOwner(pOwner)
{
    setWindowTitle(QStringLiteral("Coordinate System"));
    m_comboProjection = new QComboBox(this);
    m_comboUnits = new QComboBox(this);
    m_comboDatum = new QComboBox(this);
    m_comboZone = new QComboBox(this);
    auto* pForm = new QFormLayout;
    pForm->addRow(QStringLiteral("Projection:"), m_comboProjection);
    pForm->addRow(QStringLiteral("Datum:"), m_comboDatum);
    pForm->addRow(QStringLiteral("Units:"), m_comboUnits);
    pForm->addRow(QStringLiteral("Fuse:"), m_comboZone);
    auto* pShow = new QPushButton(QStringLiteral("Show WKT String"), this);
    auto* pWkt = new QPushButton(QStringLiteral("Import From WKT"), this);
    auto* pEpsg = new QPushButton(QStringLiteral("Import From EPSG"), this);
    auto* pImports = new QHBoxLayout;
    pImports->addWidget(pShow);
    pImports->addWidget(pWkt);
    pImports->addWidget(pEpsg);
    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addLayout(pForm);
    pLayout->addLayout(pImports);
    pLayout->addWidget(pButtons);
    connect(pButtons, &QDialogButtonBox::accepted, this, &CGeoProjectionDlg::accept);
    connect(pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(pShow, &QPushButton::clicked, this, &CGeoProjectionDlg::OnShowWkt);
    connect(pWkt, &QPushButton::clicked, this, &CGeoProjectionDlg::OnImportWkt);
    connect(pEpsg, &QPushButton::clicked, this, &CGeoProjectionDlg::OnImportEpsg);

    for (int nType : kListedTypes)
        m_comboProjection->addItem(CProjectState::ProjectionTypeToName(nType));
    m_comboUnits->addItems({QStringLiteral("Meters"), QStringLiteral("Degrees")});
    // Never enabled again: the units follow from the projection type and are set by code only.
    m_comboUnits->setEnabled(false);
    CPQProjection::FillDatumTable();
    for (const EPSGDatum& d : CPQProjection::DatumTable())
        m_comboDatum->addItem(QString::fromLatin1(d.name));

    if (m_pOwner)
    {
        // Taken over before OnProjectionChanged runs below, which would otherwise find no WKT or
        // code for type 10 or 11 and start an import while the dialog is still being built.
        if (m_pOwner->m_nProjectionType == 10)
            m_strUserWkt = m_pOwner->m_strUserWkt;
        if (m_pOwner->m_nProjectionType == 11)
            m_nUserEpsg = m_pOwner->m_nUserEpsg;
        m_comboProjection->setCurrentIndex(
            m_comboProjection->findText(CProjectState::ProjectionTypeToName(m_pOwner->m_nProjectionType)));
    }
    else
        m_comboProjection->setCurrentIndex(-1);
    OnProjectionChanged();
    // Has to come after OnProjectionChanged, which sets the usual units of the type and would
    // overwrite the project's own.
    if (m_pOwner)
        SelectText(m_comboUnits, CProjectState::UnitsToString(m_pOwner->m_nUnits));
    // Connected only now, so that filling and preselecting the lists above runs no handler; the
    // one pass needed was called directly.
    connect(m_comboProjection, &QComboBox::currentIndexChanged, this, &CGeoProjectionDlg::OnProjectionChanged);
    connect(m_comboDatum, &QComboBox::currentIndexChanged, this, &CGeoProjectionDlg::OnDatumChanged);
}

int CGeoProjectionDlg::SelectedType() const
{
    return m_comboProjection->currentIndex() < 0 ? -1
                                                 : CProjectState::ProjectionTypeFromName(m_comboProjection->currentText());
}

// A text that is not in the list clears the selection, since findText then gives -1. Callers rely
// on this to show that a project value does not fit the list.
void CGeoProjectionDlg::SelectText(QComboBox* pCombo, const QString& sText)
{
    pCombo->setCurrentIndex(pCombo->findText(sText));
}

void CGeoProjectionDlg::OnProjectionChanged()
{
    const int t = SelectedType();
    const QString sProjectDatum = m_pOwner ? CProjectState::DatumToString(m_pOwner->m_datum) : QString();
    // Keeps the datum changes below from calling OnDatumChanged, which would refill the fuse list
    // in the middle of the update. The branch that needs fuses calls it directly.
    const QSignalBlocker block(m_comboDatum);
    if (t == 5)
    {
        // Whatever the project's datum is, type 5 starts on WGS 84; the list stays enabled for
        // another choice.
        SelectText(m_comboDatum, sProjectDatum);
        if (m_comboDatum->currentText() != QLatin1String(kWgs84))
            SelectText(m_comboDatum, QString::fromLatin1(kWgs84));
        m_comboDatum->setEnabled(true);
        m_comboZone->clear();
        m_comboZone->setEnabled(false);
        SelectText(m_comboUnits, QStringLiteral("Degrees"));
    }
    else if (t >= 1 && t <= 6)
    {
        SelectText(m_comboDatum, sProjectDatum);
        // Types 4 and 1 start on a fixed datum in the same way; the other types of this branch
        // keep the project's.
        if (t == 4 && m_comboDatum->currentText() != QLatin1String("Monte Mario"))
            SelectText(m_comboDatum, QStringLiteral("Monte Mario"));
        if (t == 1 && m_comboDatum->currentText() != QLatin1String(kWgs84))
            SelectText(m_comboDatum, QString::fromLatin1(kWgs84));
        m_comboDatum->setEnabled(true);
        SelectText(m_comboUnits, QStringLiteral("Meters"));
        // Must precede the selection of the project's fuse, because it empties and refills that
        // list.
        OnDatumChanged();
        // A project fuse missing from the new list leaves none selected, and ApplySelection then
        // refuses with "Select Fuse!" until one is picked.
        if (m_pOwner)
            SelectText(m_comboZone, CProjectState::ZoneToString(m_pOwner->m_nZone));
        m_comboZone->setEnabled(true);
    }
    else if (t >= 7 && t <= 11)
    {
        m_comboDatum->setCurrentIndex(-1);
        m_comboDatum->setEnabled(false);
        m_comboZone->clear();
        m_comboZone->setEnabled(false);
        // Imports only when the dialog has no WKT yet. A successful import sets m_strUserWkt and
        // comes back here through ImportResult, and this test then stops a second prompt.
        if (t == 10 && m_strUserWkt.isEmpty())
        {
            OnImportWkt();
            // Still empty means that the import was cancelled or failed, so the type cannot stay
            // selected. Once the signals are connected, clearing it runs this method again with
            // type -1, which takes the last branch.
            if (m_strUserWkt.isEmpty())
                m_comboProjection->setCurrentIndex(-1);
        }
        else if (t == 11 && m_nUserEpsg <= 0)
        {
            OnImportEpsg();
            if (m_nUserEpsg <= 0)
                m_comboProjection->setCurrentIndex(-1);
        }
    }
    else
    {
        m_comboDatum->setCurrentIndex(-1);
        m_comboDatum->setEnabled(false);
        m_comboZone->clear();
        m_comboZone->setEnabled(false);
        if (t == 0)
            SelectText(m_comboUnits, QStringLiteral("Meters"));
    }
}

void CGeoProjectionDlg::OnDatumChanged()
{
    m_comboZone->clear();
    const QString sDatum = m_comboDatum->currentText();
    if (sDatum == QLatin1String("Monte Mario") || sDatum == QLatin1String("Monte Mario (Rome)"))
    {
        m_comboZone->addItems({QStringLiteral("W"), QStringLiteral("E")});
        return;
    }
    // Zone 0 does not exist, so the list has 120 entries, from -60 to -1 and from 1 to 60. The
    // first entry added to an empty combo box becomes the current one, so a new datum starts at
    // zone -60.
    for (int z = -60; z <= 60; ++z)
        if (z != 0)
            m_comboZone->addItem(CProjectState::ZoneToString(z));
}

int CGeoProjectionDlg::ApplySelection(CProjectState& st, int nType, const QString& sDatum, const QString& sZone,
                                      const QString& sUnits, QString& sMessage)
{
    EPSGDatum datum = NotDefinedDatum();
    int nZone = 0;
    // All checks on missing input come before the first write to st, so these returns need no
    // restore.
    if (nType < 0)
    {
        sMessage = QStringLiteral("Select a valid projection");
        return 0;
    }
    // Types 1 to 6 take a datum and a fuse, and only type 5 may lack them. Type 4 with an empty
    // fuse returns 0 with "Select Fuse!", while type 5 with both empty goes on with datum code -1
    // and zone 0.
    if (nType != 0 && !(nType >= 7 && nType <= 11))
    {
        if (sDatum.isEmpty())
        {
            if (nType != 5)
            {
                sMessage = QStringLiteral("Select Datum!");
                return 0;
            }
        }
        else
            datum = CProjectState::FindDatumByName(sDatum);
        if (sZone.isEmpty())
        {
            if (nType != 5)
            {
                sMessage = QStringLiteral("Select Fuse!");
                return 0;
            }
        }
        else
            nZone = CProjectState::ZoneFromString(sZone);
    }
    if (sUnits.isEmpty())
    {
        sMessage = QStringLiteral("Select Units!");
        return 0;
    }
    // The copy and the old WKT describe the system being left. FollowCoordinateSystemChange needs
    // that WKT after the fields have changed, so it cannot be fetched later.
    const CSystem before(st);
    const QString sBefore = st.BuildProjectionWkt();
    // The WKT text and the EPSG code are not parameters: types 10 and 11 use the ones st already
    // holds.
    st.m_nProjectionType = nType;
    st.SetDatum(datum);
    st.m_nZone = nZone;
    st.m_nUnits = CProjectState::UnitsFromString(sUnits);
    // A system OGR cannot build, or whose transformations fail, is refused: the project keeps
    // the system it had.
    if (st.BuildProjectionWkt().isEmpty() || !st.RebuildTransformations())
    {
        before.Restore(st);
        sMessage = QStringLiteral("Unable to set coordinate conversion!");
        return 0;
    }
    // Runs last, once the new transformations exist. On failure sMessage keeps the text set by
    // this call, unlike the fixed text above.
    if (!st.FollowCoordinateSystemChange(sBefore, sMessage))
    {
        before.Restore(st);
        return 0;
    }
    return 1;
}

void CGeoProjectionDlg::accept()
{
    if (!m_pOwner)
        return;
    QString sMessage;
    // A disabled list counts as no choice even if it has a current entry. With type 5, changing
    // the datum refills the disabled fuse list and makes its first entry current, and that entry
    // must not reach the project.
    const bool bDatum = m_comboDatum->isEnabled() && m_comboDatum->currentIndex() >= 0;
    const bool bZone = m_comboZone->isEnabled() && m_comboZone->currentIndex() >= 0;
    if (!ApplySelection(*m_pOwner, SelectedType(), bDatum ? m_comboDatum->currentText() : QString(),
                        bZone ? m_comboZone->currentText() : QString(),
                        m_comboUnits->currentIndex() >= 0 ? m_comboUnits->currentText() : QString(), sMessage))
    {
        // The dialog stays open with its selections, so the operator can correct them.
        UiMessageBox(this, sMessage, EMsgButtons::Ok, EMsgIcon::Exclamation);
        return;
    }
    QDialog::accept();
}

void CGeoProjectionDlg::ImportResult(int bOk, const QString& sMessage, const QString& sSelect)
{
    if (bOk)
    {
        // The signal is blocked and the handler called by hand, so that it runs exactly once, even
        // when the entry was already current and no signal would come.
        const QSignalBlocker block(m_comboProjection);
        SelectText(m_comboProjection, sSelect);
        OnProjectionChanged();
        return;
    }
    // This exact text is the only sign that the system itself was refused, and only then is the
    // projection cleared; after other failures the selection stays. Rewording the message where it
    // is set has to be matched here.
    if (sMessage == QLatin1String("Unable to set coordinate conversion!"))
    {
        const QSignalBlocker block(m_comboProjection);
        m_comboProjection->setCurrentIndex(-1);
        OnProjectionChanged();
    }
    UiMessageBox(this, sMessage);
}

void CGeoProjectionDlg::OnImportWkt()
{
    if (!m_pOwner)
        return;
    const QString sPath = UiDialogService().OpenFile(this, QString(), QString(),
                                                     QStringLiteral("PRJ File (*.prj);;All Files (*.*)"));
    if (sPath.isEmpty())
        return;
    QFile file(sPath);
    // An empty file is refused here as unreadable, before the project is touched.
    if (NVT_GetFileSize(sPath) <= 0 || !file.open(QIODevice::ReadOnly | QIODevice::Text))
    {
        UiMessageBox(this, QStringLiteral("Unable to read selected file!"), EMsgButtons::Ok, EMsgIcon::Exclamation);
        return;
    }
    const QString sText = QString::fromUtf8(file.readAll());
    const CSystem before(*m_pOwner);
    const QString sBefore = m_pOwner->BuildProjectionWkt();
    QString sMessage;
    // The points follow only a system that was imported. The dialog's own WKT changes on success
    // only, so a failed import leaves an earlier one usable.
    const int bOk = m_pOwner->ImportUserWkt(sText, sMessage) && m_pOwner->FollowCoordinateSystemChange(sBefore, sMessage);
    if (bOk)
        m_strUserWkt = sText;
    else
        before.Restore(*m_pOwner);
    // Called after the restore, because it may run OnProjectionChanged, which reads the project's
    // datum and zone.
    ImportResult(bOk, sMessage, CProjectState::ProjectionTypeToName(10));
}

void CGeoProjectionDlg::OnImportEpsg()
{
    if (!m_pOwner)
        return;
    CInputValueDlg prompt(m_pOwner->m_nUserEpsg, this);
    prompt.m_strTitle = QStringLiteral("Insert EPSG code");
    if (prompt.DoModal() != QDialog::Accepted)
        return;
    int nCode = 0;
    // When the text is not accepted as an integer, atoi takes its leading digits: "4326 x" gives
    // 4326, and a text without any gives 0, which is handed to the import like any other code.
    if (!NVT_StringToInt(prompt.GetValue(), nCode))
        nCode = std::atoi(prompt.GetValue().toLatin1().constData());
    const CSystem before(*m_pOwner);
    const QString sBefore = m_pOwner->BuildProjectionWkt();
    QString sMessage;
    const int bOk = m_pOwner->ImportUserEpsg(nCode, sMessage) && m_pOwner->FollowCoordinateSystemChange(sBefore, sMessage);
    if (bOk)
        m_nUserEpsg = nCode;
    else
        before.Restore(*m_pOwner);
    ImportResult(bOk, sMessage, CProjectState::ProjectionTypeToName(11));
}

QString CGeoProjectionDlg::SelectionWkt() const
{
    const int t = SelectedType();
    if (t < 0)
        return QString();
    const bool bDatum = m_comboDatum->currentIndex() >= 0;
    // Types with a datum have no system without one.
    if (!bDatum && t >= 1 && t <= 6)
        return QString();
    // Type 5 gets here without a datum too and passes -1.
    const int nCode = bDatum ? CProjectState::FindDatumByName(m_comboDatum->currentText()).code : -1;
    const int nZone = m_comboZone->currentIndex() >= 0 ? CProjectState::ZoneFromString(m_comboZone->currentText()) : 0;
    // Built from the lists and the dialog's own WKT and code, so the operator can look at a choice
    // before OK without changing the project.
    return CProjectState::BuildProjectionWkt(t, nCode, nZone, m_strUserWkt, m_nUserEpsg);
}

void CGeoProjectionDlg::OnShowWkt()
{
    UiMessageBox(this, SelectionWkt());
}
