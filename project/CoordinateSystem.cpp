// The project's coordinate-system model: the texts of the types, datums, zones and units, the
// project system built as WKT with OGR, the two transformations between WGS84 and the project
// system, and the length of a metre in degrees at the centre of the image block.

#include "project/ProjectState.h"

#include "geometry/GeometryDefs.h"
#include "geometry/PQProjection.h"
#include "project/EntBundlePt.h"
#include "project/GroundPt.h"
#include "project/OverviewDrawing.h"
#include "project/ProcessSettings.h"
#include "project/TRImage.h"

#include "cad/cad.h"
#include "ui/MessageBox.h"

#include <ossim/base/ossimGpt.h>
#include <ossim/imaging/ossimImageGeometry.h>

#include <ogr_spatialref.h>

#include <array>
#include <cmath>
#include <utility>
#include <vector>

namespace
{
// The position in this table is the projection type number, and the cases of BuildProjectionWkt
// and the literals 10 and 11 in the SetUser methods depend on it. ProjectionTypeFromName compares
// the exact text, spelling included. Reordering or rewording an entry therefore changes what an
// existing number or name means.
const char* const kProjectionNames[] = {
    "None (Local Coordinate System)", "UTM", "Albers Equivalent", "Lambert Conical Conformal", "Transvers Mercator",
    "Geographic", "State Plane", "Belge Lambert 72", "Belgian Lambert 72", "French Lambert 93",
    "User WKT String", "User EPSG Code"};
constexpr int kProjectionCount = int(std::size(kProjectionNames));

// Shared text for zone 0, for a type outside the table and for unknown units; ZoneFromString turns
// it back into 0.
const QString kNotDefined = QStringLiteral("Not Defined");
// Zones outside the UTM and Transverse Mercator encodings (State Plane zone numbers) are written
// with this prefix, so that they read back as the same number.
const QString kOtherZonePrefix = QStringLiteral("State Plane ");

// Geographic systems of the datum codes below 24, as the project files of the first versions
// numbered their datums.
const char* const kCompatibleGeogCs[24] = {
    "EPSG:4201", "EPSG:4209", "EPSG:4210", "EPSG:4202", "EPSG:4203", "WGS84",     "EPSG:4222", "EPSG:4230",
    "WGS84",     "EPSG:4272", "WGS84",     "EPSG:4236", "WGS84",     "NAD27",     "NAD83",     "EPSG:4135",
    "EPSG:4232", "EPSG:4277", "EPSG:4139", "EPSG:4284", "EPSG:4248", "EPSG:4301", "WGS72",     "WGS84"};

// A geographic WGS84 reference with longitude first.
bool MakeWgs84(OGRSpatialReference& wgs84)
{
    if (wgs84.SetWellKnownGeogCS("WGS84") != OGRERR_NONE)
        return false;
    // Without this the authority's axis order would apply, latitude first, while the callers of
    // TransformPoint pass longitude as x.
    wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    return true;
}

// Both directions between WGS84 and `project`, or neither: when either cannot be created both
// outputs are null and the call returns 0.
int CreateTransformationPair(OGRSpatialReference& project, CTransformationPtr& pWgs84ToProject,
                             CTransformationPtr& pProjectToWgs84)
{
    // Cleared before anything can fail, so that an early return never leaves the pair of a
    // previous system behind.
    pWgs84ToProject = nullptr;
    pProjectToWgs84 = nullptr;
    OGRSpatialReference wgs84;
    if (!MakeWgs84(wgs84))
        return 0;
    // Changes the caller's object: x is then easting or longitude and y northing or latitude, even
    // for systems defined with northing first.
    project.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    pWgs84ToProject = OGRCreateCoordinateTransformation(&wgs84, &project);
    pProjectToWgs84 = OGRCreateCoordinateTransformation(&project, &wgs84);
    if (pWgs84ToProject && pProjectToWgs84)
        return 1;
    // One direction may have been created without the other; it is dropped too, so a caller sees
    // either a complete pair or none.
    pWgs84ToProject = nullptr;
    pProjectToWgs84 = nullptr;
    return 0;
}

// Parses the text and hands over to the overload above. It clears the outputs itself because empty
// or unreadable text returns before that overload runs. The local reference may end with the call,
// since OGR keeps its own copies of both systems.
int CreateTransformationPair(const QString& sWkt, CTransformationPtr& pWgs84ToProject,
                             CTransformationPtr& pProjectToWgs84)
{
    pWgs84ToProject = nullptr;
    pProjectToWgs84 = nullptr;
    if (sWkt.isEmpty())
        return 0;
    OGRSpatialReference project;
    const QByteArray wkt = sWkt.toUtf8();
    if (project.importFromWkt(wkt.constData()) != OGRERR_NONE)
        return 0;
    return CreateTransformationPair(project, pWgs84ToProject, pProjectToWgs84);
}

// Replaces the two transformations with those between WGS84 and `project`; when they cannot be
// created both are null and sMessage says so.
int ReplaceTransformations(OGRSpatialReference& project, CTransformationPtr& pWgs84ToProject,
                           CTransformationPtr& pProjectToWgs84, QString& sMessage)
{
    if (!CreateTransformationPair(project, pWgs84ToProject, pProjectToWgs84))
    {
        sMessage = QStringLiteral("Unable to set coordinate conversion!");
        return 0;
    }
    sMessage.clear();
    return 1;
}

// Converts in place, so x and y may be overwritten even when the result is false; callers that
// need the original values pass copies. The finite test catches points that OGR marks as not
// convertible with an infinite coordinate.
bool TransformPoint(OGRCoordinateTransformation* pCt, double& x, double& y)
{
    return pCt->Transform(1, &x, &y) && std::isfinite(x) && std::isfinite(y);
}
} // namespace

QString CProjectState::ProjectionTypeToName(int nType)
{
    // Also covers the -1 that ProjectionTypeFromName returns for an unknown name, so -1 becomes
    // "Not Defined" and reads back as -1.
    if (nType < 0 || nType >= kProjectionCount)
        return kNotDefined;
    return QString::fromLatin1(kProjectionNames[nType]);
}

int CProjectState::ProjectionTypeFromName(const QString& sName)
{
    for (int nType = 0; nType < kProjectionCount; ++nType)
        if (sName == QLatin1String(kProjectionNames[nType]))
            return nType;
    return -1;
}

QString CProjectState::DatumToString(const EPSGDatum& datum)
{
    // The length is bounded by the array size, so a name that fills the whole array without a
    // terminator is not read past its end.
    return QString::fromUtf8(datum.name, qstrnlen(datum.name, sizeof(datum.name)));
}

EPSGDatum CProjectState::FindDatumByName(const QString& sName)
{
    return CPQProjection::FindDatumByName(sName.toUtf8().constData());
}

// Codes from 24 up are EPSG datum numbers, and the matching geographic system lies 2000 lower:
// 6326 gives EPSG:4326 and 6265 gives EPSG:4265. Lower codes index the compatibility table, and
// negative ones fall back to WGS84.
QString CProjectState::DatumCodeToGeogCs(int nCode)
{
    if (nCode >= 24)
        return QStringLiteral("EPSG:%1").arg(nCode - 2000);
    if (nCode >= 0)
        return QString::fromLatin1(kCompatibleGeogCs[nCode]);
    return QStringLiteral("WGS84");
}

// The sign of a UTM zone carries the hemisphere: 32 becomes "32 N" and -18 becomes "18 S". The
// numbers 361 and 362 are the two Transverse Mercator zones that BuildProjectionWkt knows. Any
// other number, such as 405, becomes "State Plane 405". ZoneFromString must be kept in step with
// each of these forms.
QString CProjectState::ZoneToString(int nZone)
{
    if (nZone == 0)
        return kNotDefined;
    if (nZone == 361)
        return QStringLiteral("W");
    if (nZone == 362)
        return QStringLiteral("E");
    if (nZone >= 1 && nZone <= 60)
        return QStringLiteral("%1 N").arg(nZone);
    if (nZone >= -60 && nZone <= -1)
        return QStringLiteral("%1 S").arg(-nZone);
    return kOtherZonePrefix + QString::number(nZone);
}

int CProjectState::ZoneFromString(const QString& sText)
{
    if (sText == kNotDefined)
        return 0;
    if (sText == QLatin1String("W"))
        return 361;
    if (sText == QLatin1String("E"))
        return 362;
    // Has to come before the letter tests below: this text has no leading integer, so "State Plane
    // 405" would otherwise read as 0.
    if (sText.startsWith(kOtherZonePrefix))
    {
        bool bOk = false;
        const int nZone = sText.mid(kOtherZonePrefix.size()).toInt(&bOk);
        return bOk ? nZone : 0;
    }
    // The leading integer, as "%d" reads it; no number reads as 0.
    const int n = SettingsAtoi(sText);
    if (n < -60 || n > 60)
        return 0;
    // The letter alone decides the sign, whatever sign the number had: "17 S" gives -17 and "17 N"
    // gives 17. The letters are matched in upper case only, and a number without one of them, such
    // as "17", gives 0.
    if (sText.contains(u'W') || sText.contains(u'S'))
        return -std::abs(n);
    if (sText.contains(u'E') || sText.contains(u'N'))
        return std::abs(n);
    return 0;
}

QString CProjectState::UnitsToString(int nUnits)
{
    switch (nUnits)
    {
    case 0: return QStringLiteral("Meters");
    case 1: return QStringLiteral("Degrees");
    default: return kNotDefined;
    }
}

int CProjectState::UnitsFromString(const QString& sText)
{
    if (sText == QLatin1String("Meters"))
        return 0;
    if (sText == QLatin1String("Degrees"))
        return 1;
    return -1;
}

// Stores the text and, unless it is empty, makes it the current system; an empty text leaves type,
// datum and zone as they were. The transformations are not touched: ImportUserWkt replaces them
// before calling this, and other callers need RebuildTransformations.
void CProjectState::SetUserWkt(const QString& sWkt)
{
    m_strUserWkt = sWkt;
    if (sWkt.isEmpty())
        return;
    m_nProjectionType = 10;
    m_datum = FindDatumByName(QString());
    m_nZone = 0;
}

// Works like SetUserWkt with type 11: a code of zero or less is stored but does not select the
// type.
void CProjectState::SetUserEpsg(int nCode)
{
    m_nUserEpsg = nCode;
    if (nCode <= 0)
        return;
    m_nProjectionType = 11;
    m_datum = FindDatumByName(QString());
    m_nZone = 0;
}

QString CProjectState::BuildProjectionWkt() const
{
    return BuildProjectionWkt(m_nProjectionType, m_datum.code, m_nZone, m_strUserWkt, m_nUserEpsg);
}

// Works from its arguments alone, so a system can be tried without changing the project. An empty
// string is the single sign of failure, for an undefined type as well as for an OGR error, and
// CreateTransformationPair and IsGeographic both test for it.
QString CProjectState::BuildProjectionWkt(int nType, int nDatumCode, int nZone, const QString& sUserWkt,
                                          int nUserEpsg)
{
    const QByteArray gcs = DatumCodeToGeogCs(nDatumCode).toLatin1();
    OGRSpatialReference srs;
    // Types 7 to 11 import a complete definition that brings its own datum, and type 0 has none,
    // so only the others start from the datum's geographic system.
    if (nType != 0 && !(nType >= 7 && nType <= 11) && srs.SetWellKnownGeogCS(gcs.constData()) != OGRERR_NONE)
        return QString();

    OGRErr err = OGRERR_NONE;
    switch (nType)
    {
    case 1:
        // The sign is split off again here: -33 becomes zone 33 with the north flag false.
        err = srs.SetUTM(std::abs(nZone), nZone >= 1);
        if (err == OGRERR_NONE)
            err = srs.SetLinearUnits(SRS_UL_METER, 1.0);
        break;
    case 4:
        // Only the zones written as "W" and "E" have parameters, with central meridians 9 and 15
        // degrees; any other zone has no Transverse Mercator definition here.
        if (nZone == 361)
            err = srs.SetTM(0.0, 9.0, 0.9996, 1500000.0, 0.0);
        else if (nZone == 362)
            err = srs.SetTM(0.0, 15.0, 0.9996, 2520000.0, 0.0);
        else
            return QString();
        if (err == OGRERR_NONE)
            err = srs.SetLinearUnits(SRS_UL_METER, 1.0);
        break;
    case 5:
        break;
    case 6:
        err = srs.SetStatePlane(nZone, gcs == "EPSG:4269", nullptr, 0.0);
        break;
    case 7:
        err = srs.importFromEPSG(31300);
        break;
    case 8:
        err = srs.importFromEPSG(31370);
        break;
    case 9:
        err = srs.importFromEPSG(2154);
        break;
    case 10:
    {
        const QByteArray wkt = sUserWkt.toUtf8();
        err = wkt.isEmpty() ? OGRERR_CORRUPT_DATA : srs.importFromWkt(wkt.constData());
        break;
    }
    case 11:
        err = srs.importFromEPSG(nUserEpsg);
        break;
    default: // 0, 2, 3 (named, without a definition) and undefined
        return QString();
    }
    if (err != OGRERR_NONE)
        return QString();
    srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);

    // Attaches explicit datum shift parameters to this one geographic system, reached through
    // datum code 6265, so that the exported WKT carries them into the transformations built from
    // it.
    if (gcs == "EPSG:4265" && srs.SetTOWGS84(-104.1, -49.1, -9.9, 0.971, -2.917, 0.714, -11.68) != OGRERR_NONE)
        return QString();

    char* pWkt = nullptr;
    const OGRErr exportErr = srs.exportToWkt(&pWkt);
    const QString sWkt = exportErr == OGRERR_NONE && pWkt ? QString::fromUtf8(pWkt) : QString();
    // OGR allocates the exported text and the caller must release it with CPLFree, also after a
    // failed export; the QString above already holds its own copy.
    CPLFree(pWkt);
    return sWkt;
}

void CDestroyTransformation::operator()(OGRCoordinateTransformation* pCt) const
{
    // Releases the object through OGR, so that it is freed by the library that allocated it.
    OGRCoordinateTransformation::DestroyCT(pCt);
}

void CProjectState::DeleteTransformations()
{
    m_pWgs84ToProject = nullptr;
    m_pProjectToWgs84 = nullptr;
}

// Needed after any change of type, datum, zone or user definition that does not go through an
// Import method. Returns 0 with both transformations null when the settings describe no usable
// system.
int CProjectState::RebuildTransformations()
{
    DeleteTransformations();
    return CreateTransformationPair(BuildProjectionWkt(), m_pWgs84ToProject, m_pProjectToWgs84);
}

// The order matters: unreadable text returns before anything is touched, and the settings are
// stored only once both transformations exist. If they cannot be created, the settings still
// describe the previous system while both transformations are null.
int CProjectState::ImportUserWkt(const QString& sWkt, QString& sMessage)
{
    OGRSpatialReference srs;
    const QByteArray wkt = sWkt.toUtf8();
    if (wkt.isEmpty() || srs.importFromWkt(wkt.constData()) != OGRERR_NONE)
    {
        sMessage = QStringLiteral("Invalid WKT string!");
        return 0;
    }
    if (!ReplaceTransformations(srs, m_pWgs84ToProject, m_pProjectToWgs84, sMessage))
        return 0;
    SetUserWkt(sWkt);
    return 1;
}

// Follows the same order as ImportUserWkt: check the code, replace the transformations, then store
// the settings.
int CProjectState::ImportUserEpsg(int nCode, QString& sMessage)
{
    OGRSpatialReference srs;
    if (srs.importFromEPSG(nCode) != OGRERR_NONE)
    {
        sMessage = QStringLiteral("Invalid EPSG code!");
        return 0;
    }
    if (!ReplaceTransformations(srs, m_pWgs84ToProject, m_pProjectToWgs84, sMessage))
        return 0;
    SetUserEpsg(nCode);
    return 1;
}

// Call this after the new settings and transformations are in place, with the WKT that was valid
// before. A return of 0 means that no ground point was moved and sMessage gives the reason; the
// new system is still set then, and putting the previous one back is left to the caller.
int CProjectState::FollowCoordinateSystemChange(const QString& sOldWkt, QString& sMessage)
{
    sMessage.clear();
    if (!m_pWgs84ToProject || !m_pProjectToWgs84)
        return 1; // no system now: nothing can be drawn or converted
    const QString sNewWkt = BuildProjectionWkt();
    const std::size_t nGround = m_mapGcp.size() + m_mapCheckPoints.size();
    // Without a previous system, or when both texts are equal, the coordinates stay as they are
    // and only the drawing is brought up to date.
    if (!sOldWkt.isEmpty() && sOldWkt != sNewWkt && nGround > 0)
    {
        // Ground points hold map coordinates; they go to the new system through WGS84, as every
        // map coordinate of the project meets WGS84. All or none of them move.
        const QString sRefused = QStringLiteral("\nThe coordinate system is not changed.");
        CTransformationPtr pOldFromWgs84, pOldToWgs84;
        if (!CreateTransformationPair(sOldWkt, pOldFromWgs84, pOldToWgs84))
        {
            sMessage = QStringLiteral("Unable to convert the points from the previous coordinate system!") + sRefused;
            return 0;
        }
        const QString sQuestion =
            QStringLiteral("The project holds %1 ground control points and %2 check points in its previous "
                           "coordinate system.\nConvert their coordinates to the new coordinate system?\n"
                           "No keeps the previous coordinate system.")
                .arg(m_mapGcp.size())
                .arg(m_mapCheckPoints.size());
        if (UiMessageBox(sQuestion, EMsgButtons::YesNo, EMsgIcon::Question) != EMsgResult::Yes)
        {
            // Drops the leading line break, which is only wanted when the sentence follows another
            // one.
            sMessage = sRefused.mid(1);
            return 0;
        }
        // Results are collected first and written in a second loop, so a point that fails halfway
        // leaves every ground point with its old coordinates.
        std::vector<std::pair<CGroundPt*, std::array<double, 2>>> converted;
        converted.reserve(nGround);
        for (const auto* pMap : {&m_mapGcp, &m_mapCheckPoints})
            for (const auto& [sName, pPoint] : *pMap)
            {
                double x = pPoint->m_dX, y = pPoint->m_dY;
                if (!TransformPoint(pOldToWgs84, x, y) || !TransformPoint(m_pWgs84ToProject, x, y))
                {
                    sMessage = QStringLiteral("Unable to convert the point %1 to the new coordinate system!").arg(sName) +
                               sRefused;
                    return 0;
                }
                converted.push_back({pPoint, {x, y}});
            }
        for (const auto& [pPoint, xy] : converted)
        {
            pPoint->m_dX = xy[0];
            pPoint->m_dY = xy[1];
        }
        m_bGroundPointFilesPending = true;
        RefreshGcpEntities(0);
        RefreshCheckPointEntities(0);
    }
    if (m_bTiePointFilesUnread)
        LoadTiePointFiles(1, Progress());
    else
    {
        // Tie points are kept in WGS84: only their entities move.
        std::vector<std::pair<CTRPoint*, int>> drawn;
        // The pairs are copied out first, so that the map is not being walked while
        // AddTiePointEntity works on the entities.
        drawn.reserve(m_mapTiePointEnts.size());
        for (const auto& [nId, pEnt] : m_mapTiePointEnts)
            if (pEnt && pEnt->m_pPoint)
                drawn.emplace_back(pEnt->m_pPoint, pEnt->m_bManual);
        for (const auto& [pPoint, bManual] : drawn)
            AddTiePointEntity(pPoint, bManual);
    }
    if (m_pOverview && m_pOverview->m_hDrawing)
        CadRegen(m_pOverview->m_hDrawing);
    return 1;
}

// Parses the complete WKT instead of testing for type 5, because a user WKT or EPSG code can also
// describe a geographic system. No valid system counts as not geographic.
bool CProjectState::IsGeographic() const
{
    const QByteArray wkt = BuildProjectionWkt().toUtf8();
    OGRSpatialReference srs;
    return !wkt.isEmpty() && srs.importFromWkt(wkt.constData()) == OGRERR_NONE && srs.IsGeographic();
}

// The mean of all usable image corners, in WGS84 degrees. Each corner weighs the same, so an image
// with four corners and one with three are divided by 7. Without any corner the result is false
// and the outputs are not written.
bool CProjectState::BlockCentre(double& dLon, double& dLat) const
{
    double dLonSum = 0.0, dLatSum = 0.0;
    int nCount = 0;
    for (const CTRImage* pImage : m_images)
    {
        if (!pImage || !pImage->m_pGeometry)
            continue;
        // getCornerGpts fails as soon as one corner has no ground point, yet fills the others;
        // those still count. Corners it leaves untouched stay NaN.
        ossimGpt corners[4];
        for (ossimGpt& corner : corners)
            corner.makeNan();
        pImage->m_pGeometry->getCornerGpts(corners[0], corners[1], corners[2], corners[3]);
        for (const ossimGpt& corner : corners)
            if (!std::isnan(corner.lond()) && !std::isnan(corner.latd()))
            {
                dLonSum += corner.lond();
                dLatSum += corner.latd();
                ++nCount;
            }
    }
    if (nCount == 0)
        return false;
    dLon = dLonSum / nCount;
    dLat = dLatSum / nCount;
    return true;
}

double CProjectState::MetresToDegrees(double dMetres) const
{
    double dLon = 0.0, dLat = 0.0;
    // NOT_MEASURED stands for both failures, no block centre and no measurable span, so callers
    // must test for it before calculating with the result.
    return BlockCentre(dLon, dLat) ? MetresToDegreesAt(dLon, dLat, dMetres) : NOT_MEASURED;
}

bool CProjectState::MetresToDegrees(double dMetres, double& dAlongX, double& dAlongY) const
{
    double dLon = 0.0, dLat = 0.0;
    return BlockCentre(dLon, dLat) && MetresToDegreesAt(dLon, dLat, dMetres, dAlongX, dAlongY);
}

// Uses the full length of the step along the project's x axis, in longitude and latitude together.
// With a span of (0.0009, 0) degrees for 100 units, 50 metres give 0.0009 / 100 * 50 = 0.00045.
double CProjectState::MetresToDegreesAt(double dLon, double dLat, double dMetres) const
{
    double dX[2] = {}, dY[2] = {};
    return AxisSpansAt(dLon, dLat, dX, dY) ? std::hypot(dX[0], dX[1]) / 100.0 * dMetres : NOT_MEASURED;
}

bool CProjectState::MetresToDegreesAt(double dLon, double dLat, double dMetres, double& dAlongX,
                                      double& dAlongY) const
{
    double dX[2] = {}, dY[2] = {};
    if (!AxisSpansAt(dLon, dLat, dX, dY))
        return false;
    // Each axis keeps only its own component: longitude for the x step, latitude for the y step.
    // At latitude 60 these are about 0.0018 and 0.0009 degrees per 100 m, so 10 metres give
    // 0.00018 and 0.00009.
    dAlongX = std::abs(dX[0]) / 100.0 * dMetres;
    dAlongY = std::abs(dY[1]) / 100.0 * dMetres;
    return true;
}

// Projects the position, steps 50 units to either side along each axis, and converts the four ends
// back to WGS84. Each output holds the longitude and latitude difference over 100 units, which is
// why the callers divide by 100. The outputs are written only on success.
bool CProjectState::AxisSpansAt(double dLon, double dLat, double adAlongX[2], double adAlongY[2]) const
{
    OGRCoordinateTransformation* pToProject = m_pWgs84ToProject;
    OGRCoordinateTransformation* pToWgs84 = m_pProjectToWgs84;
    // Declared outside the block below because the raw pointers may refer to these two until the
    // last conversion.
    CTransformationPtr pTempToProject;
    CTransformationPtr pTempToWgs84;
    if (IsGeographic())
    {
        // Degrees cannot be measured in degrees: measure in the UTM zone of the centre.
        const int nZone = ZoneFromString(
            QStringLiteral("%1 %2")
                .arg(int(std::floor(dLon / 6.0)) + 31)
                .arg(dLat >= 0.0 ? QStringLiteral("N") : QStringLiteral("S")));
        OGRSpatialReference utm;
        if (!MakeWgs84(utm) || utm.SetUTM(std::abs(nZone), nZone > 0) != OGRERR_NONE ||
            utm.SetLinearUnits(SRS_UL_METER, 1.0) != OGRERR_NONE ||
            !CreateTransformationPair(utm, pTempToProject, pTempToWgs84))
            return false;
        pToProject = pTempToProject;
        pToWgs84 = pTempToWgs84;
    }
    double x = dLon, y = dLat;
    if (!pToProject || !pToWgs84 || !TransformPoint(pToProject, x, y))
        return false;
    // Entries 0 and 1 are the ends along x, entries 2 and 3 those along y; the differences below
    // rely on this order.
    double ax[4] = {x - 50.0, x + 50.0, x, x}, ay[4] = {y, y, y - 50.0, y + 50.0};
    for (int k = 0; k < 4; ++k)
        if (!TransformPoint(pToWgs84, ax[k], ay[k]))
            return false;
    adAlongX[0] = ax[1] - ax[0];
    adAlongX[1] = ay[1] - ay[0];
    adAlongY[0] = ax[3] - ax[2];
    adAlongY[1] = ay[3] - ay[2];
    return true;
}
