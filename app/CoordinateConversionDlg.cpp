/*
 * Lets the user choose a geographic source system and a projected target system, and turns the
 * choice into an OGR coordinate transformation. The constructor fills the combos from the shared
 * datum table and preselects the UTM zone of the position it was given; a change of projection
 * refills the target datum and fuse lists. On OK, accept checks the selections, passes them to
 * BuildTransformation and closes the box only if a transformation results. The datum combos carry
 * row numbers of the shared table as item data, so its order must not change while the dialog is
 * open.
 */
#include "app/CoordinateConversionDlg.h"

#include "geometry/PQProjection.h"

#include "ui/MessageBox.h"

#include <ogr_spatialref.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace
{
// The order must match the Target... enumerators: accept passes the combo's index as nProjection,
// and BuildTransformation switches on it.
const char* const kProjections[] = {"Universal Transverse Mercator", "Transverse Mercator", "StatePlane"};

/// The table row of a combo's selection (item data), or -1.
int SelectedRow(const QComboBox* pCombo)
{
    return pCombo->currentIndex() < 0 ? -1 : pCombo->currentData().toInt();
}
} // namespace

CCoordinateConversionDlg::CCoordinateConversionDlg(double dLatitude, double dLongitude, QWidget* pParent)
    : QDialog(pParent), m_dLatitude(dLatitude), m_dLongitude(dLongitude)
{
    setWindowTitle(QStringLiteral("Coordinate Conversion"));
    m_comboSourceDatum = new QComboBox(this);
    m_comboProjection = new QComboBox(this);
    m_comboTargetDatum = new QComboBox(this);
    m_comboFuse = new QComboBox(this);
    auto* pSource = new QGroupBox(QStringLiteral("Source Coordinate System (Geographic)"), this);
    auto* pSourceForm = new QFormLayout(pSource);
    pSourceForm->addRow(QStringLiteral("Datum:"), m_comboSourceDatum);
    auto* pTarget = new QGroupBox(QStringLiteral("Target Coordinate System"), this);
    auto* pTargetForm = new QFormLayout(pTarget);
    pTargetForm->addRow(QStringLiteral("Projection:"), m_comboProjection);
    pTargetForm->addRow(QStringLiteral("Datum:"), m_comboTargetDatum);
    pTargetForm->addRow(QStringLiteral("Fuse:"), m_comboFuse);
    auto* pEstimate = new QPushButton(QStringLiteral("Estimate Automatically"), pTarget);
    pTargetForm->addRow(QString(), pEstimate);
    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(pSource);
    pLayout->addWidget(pTarget);
    pLayout->addWidget(pButtons);
    connect(pButtons, &QDialogButtonBox::accepted, this, &CCoordinateConversionDlg::accept);
    connect(pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(pEstimate, &QPushButton::clicked, this, &CCoordinateConversionDlg::OnEstimateAutomatically);

    // Has to come before FillDatums, which reads the table this call fills.
    CPQProjection::FillDatumTable();
    FillDatums(m_comboSourceDatum, false);
    FillDatums(m_comboTargetDatum, false);
    for (int i = 0; i < 3; ++i)
        m_comboProjection->addItem(QString::fromLatin1(kProjections[i]), i);
    FillUtmFuses();
    // findText gives -1 for a name that is not in the list; the combo is then left without a
    // selection, and accept asks for one.
    m_comboSourceDatum->setCurrentIndex(m_comboSourceDatum->findText(QStringLiteral("World Geodetic System 1984")));
    m_comboProjection->setCurrentIndex(TargetUtm);
    m_comboTargetDatum->setCurrentIndex(m_comboTargetDatum->findText(QStringLiteral("World Geodetic System 1984")));
    m_comboFuse->setCurrentIndex(m_comboFuse->findText(QStringLiteral("32 North")));
    OnEstimateAutomatically();
    // Connected after the initial selections, which keep their lists.
    connect(m_comboProjection, &QComboBox::currentIndexChanged, this, &CCoordinateConversionDlg::OnProjectionChanged);
}

CCoordinateConversionDlg::~CCoordinateConversionDlg() = default;

// Appends to the combo without clearing it. The item data is the row in the whole table, not the
// position in the combo, so a filtered list still leads to the right datum code.
void CCoordinateConversionDlg::FillDatums(QComboBox* pCombo, bool bMonteMarioOnly)
{
    const std::vector<EPSGDatum>& table = CPQProjection::DatumTable();
    for (size_t i = 0; i < table.size(); ++i)
    {
        const QString sName = QString::fromLatin1(table[i].name);
        if (!bMonteMarioOnly || sName == QLatin1String("Monte Mario"))
            pCombo->addItem(sName, static_cast<int>(i));
    }
}

// Runs from "60 South" down to "1 South", then from "1 North" up to "60 North", so neighbouring
// zone numbers stay together across the equator. The labels are more than display text:
// EstimateFuse must produce the same spelling, and BuildTransformation parses them.
void CCoordinateConversionDlg::FillUtmFuses()
{
    for (int z = 60; z >= 1; --z)
        m_comboFuse->addItem(QStringLiteral("%1 South").arg(z), -z);
    for (int z = 1; z <= 60; ++z)
        m_comboFuse->addItem(QStringLiteral("%1 North").arg(z), z);
}

QString CCoordinateConversionDlg::EstimateFuse(double dLatitude, double dLongitude)
{
    // Zones are 6 degrees wide and zone 31 starts at Greenwich: longitude 9.5 gives floor(1.58) +
    // 31 = 32. floor matters in the west, where -3 gives -1 + 31 = 30; truncation toward zero
    // would give 31. Longitudes from -180 up to, but not including, 180 give 1 to 60.
    const int nZone = static_cast<int>(std::floor(dLongitude / 6.0)) + 31;
    return dLatitude >= 0.0 ? QStringLiteral("%1 North").arg(nZone) : QStringLiteral("%1 South").arg(nZone);
}

void CCoordinateConversionDlg::OnEstimateAutomatically()
{
    // Selects by label, so it takes effect only while the list holds the UTM fuses; a label that
    // is not found clears the selection.
    m_comboFuse->setCurrentIndex(m_comboFuse->findText(EstimateFuse(m_dLatitude, m_dLongitude)));
}

void CCoordinateConversionDlg::OnProjectionChanged()
{
    // Both lists are rebuilt from nothing, so the earlier datum and fuse choices are lost even
    // between two projections that share the same lists.
    m_comboTargetDatum->clear();
    m_comboFuse->clear();
    if (m_comboProjection->currentIndex() == TargetTransverseMercator)
    {
        FillDatums(m_comboTargetDatum, true);
        m_comboFuse->addItem(QStringLiteral("OVEST"), -1);
        m_comboFuse->addItem(QStringLiteral("EST"), 1);
        return;
    }
    FillDatums(m_comboTargetDatum, false);
    FillUtmFuses();
}

CTransformationPtr CCoordinateConversionDlg::BuildTransformation(int nSourceDatumCode, int nProjection,
                                                                 int nTargetDatumCode, const QString& sFuse,
                                                                 QString& sMessage)
{
    const QString sSource = CProjectState::DatumCodeToGeogCs(nSourceDatumCode);
    const QString sTarget = CProjectState::DatumCodeToGeogCs(nTargetDatumCode);
    // The first word is the zone number: "32 North" gives 32. "OVEST" and "EST" give 0, which the
    // Transverse Mercator case does not use.
    const int nZone = sFuse.section(QLatin1Char(' '), 0, 0).toInt();
    OGRSpatialReference source, target;
    if (source.SetWellKnownGeogCS(sSource.toLatin1().constData()) != OGRERR_NONE)
    {
        sMessage = QStringLiteral("Unable to set Source Coordinate System!");
        return CTransformationPtr();
    }
    if (target.SetWellKnownGeogCS(sTarget.toLatin1().constData()) != OGRERR_NONE)
    {
        sMessage = QStringLiteral("Unable to set Target Coordinate System!");
        return CTransformationPtr();
    }
    switch (nProjection)
    {
    case TargetUtm:
        target.SetUTM(std::abs(nZone), sFuse.contains(QLatin1String("North")) ? TRUE : FALSE);
        break;
    case TargetTransverseMercator:
        // Whole names are compared because "OVEST" also contains "EST". The two fuses share the
        // scale 0.9996 but differ in central meridian and false easting: a point on 9 degrees east
        // gets X = 1500000 in the first, one on 15 degrees gets 2520000 in the second.
        if (sFuse == QLatin1String("OVEST"))
            target.SetTM(0.0, 9.0, 0.9996, 1500000.0, 0.0);
        else if (sFuse == QLatin1String("EST"))
            target.SetTM(0.0, 15.0, 0.9996, 2520000.0, 0.0);
        break;
    case TargetStatePlane:
        target.SetStatePlane(nZone, sTarget == QLatin1String("EPSG:4269") ? TRUE : FALSE, nullptr, 0.0);
        break;
    default: break;
    }
    // Sets the shift to WGS84 explicitly for this datum, on whichever side uses it: three
    // translations in metres, three rotations in arc seconds and a scale in parts per million. The
    // geographic system must already be set.
    if (sSource == QLatin1String("EPSG:4265"))
        source.SetTOWGS84(-104.1, -49.1, -9.9, 0.971, -2.917, 0.714, -11.68);
    if (sTarget == QLatin1String("EPSG:4265"))
        target.SetTOWGS84(-104.1, -49.1, -9.9, 0.971, -2.917, 0.714, -11.68);
    target.SetLinearUnits(SRS_UL_METER, 1.0);
    // Fixes the order as longitude, latitude and easting, northing. Without it, GDAL 3 follows the
    // authority's axis order, which is latitude first for these EPSG geographic systems.
    source.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    target.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    CTransformationPtr pResult;
    {
        // Silences GDAL's own error output for this one call; the previous handler returns at the
        // end of the block, and a failure is reported through sMessage.
        CPLErrorHandlerPusher quiet(CPLQuietErrorHandler);
        pResult = OGRCreateCoordinateTransformation(&source, &target);
    }
    if (!pResult)
        sMessage = QStringLiteral("Unable to set Coordinate Transformation!");
    return pResult;
}

void CCoordinateConversionDlg::accept()
{
    // Checked from top to bottom, with only the first missing selection reported. Passing all four
    // also guarantees that SelectedRow does not return -1 below, where the cast to size_t would
    // turn it into a huge index.
    const struct
    {
        const QComboBox* pCombo;
        const char* pszMessage;
    } checks[] = {
        {m_comboSourceDatum, "Select Source Datum!"},
        {m_comboProjection, "Select Target _Projection!"},
        {m_comboTargetDatum, "Select Target Datum!"},
        {m_comboFuse, "Select Target Fuse!"},
    };
    for (const auto& c : checks)
        if (c.pCombo->currentIndex() < 0)
        {
            UiMessageBox(this, QString::fromLatin1(c.pszMessage), EMsgButtons::Ok, EMsgIcon::Exclamation);
            return;
        }
    const std::vector<EPSGDatum>& table = CPQProjection::DatumTable();
    QString sMessage;
    CTransformationPtr pNew = BuildTransformation(table[static_cast<size_t>(SelectedRow(m_comboSourceDatum))].code,
                                                  m_comboProjection->currentIndex(),
                                                  table[static_cast<size_t>(SelectedRow(m_comboTargetDatum))].code,
                                                  m_comboFuse->currentText(), sMessage);
    if (!pNew)
    {
        UiMessageBox(this, sMessage, EMsgButtons::Ok, EMsgIcon::Exclamation);
        return;
    }
    // Replaced only on success, so a failed attempt leaves the earlier transformation in place and
    // the dialog open for another choice.
    m_pTransformation = std::move(pNew);
    QDialog::accept();
}
