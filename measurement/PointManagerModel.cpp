/*
 * Carries out the point manager's operations on the project's own maps of control or check points,
 * which are keyed by stored name and own their points. The mode fixed at construction selects the
 * map, the columns, the colours' entity map and the file. Rows turns the map into display rows,
 * and the editing methods change the map first, then save the file and, except for variances,
 * refresh the overview entities. Names are cut with StoredPointName before they are compared or
 * used as keys, so the map agrees with what the file will hold.
 */
#include "measurement/PointManagerModel.h"

#include "measurement/GroundPointImport.h"
#include "nertools/nertools.h"
#include "project/EntBundlePt.h"
#include "project/GroundPt.h"
#include "project/LogMessage.h"
#include "project/OverviewDrawing.h"
#include "project/PointFiles.h"
#include "project/ProjectState.h"

#include <algorithm>
#include <charconv>

namespace
{
// Row colour of a used, measured point that has no overview entity to take a residual from.
constexpr UiColorRef kWhite = 0xFFFFFF;

// Drops the entity from both indexes, erases its two drawing objects and frees it; the ground
// point it refers to is left to the caller. Returns 1 when the id was in the map, even with a null
// entity, and 0 otherwise.
template <class TEnt>
int RemoveEntity(std::map<int, TEnt*>& ents, std::unordered_map<VHANDLE, TEnt*>* pByHandle, int nPointId)
{
    const auto it = ents.find(nPointId);
    if (it == ents.end())
        return 0;
    TEnt* pEnt = it->second;
    ents.erase(it);
    if (pEnt)
    {
        // The handle index is keyed by m_hEnt, so its entry has to go while the entity still
        // exists; a leftover entry would lead a later pick to freed memory.
        if (pByHandle && pEnt->m_hEnt)
            pByHandle->erase(pEnt->m_hEnt);
        CadEntityErase(pEnt->m_hEnt, 1);
        CadEntityErase(pEnt->m_hPictureEnt, 1);
        delete pEnt;
    }
    return 1;
}

} // namespace

// Without an overview there is no handle index to clean, and a null pointer is passed to say so.
int RemoveGroundPointEntity(CProjectState& state, int nMode, int nPointId)
{
    COverviewDrawing* pOv = state.m_pOverview;
    if (nMode == 0)
        return RemoveEntity(state.m_mapGcpEnts, pOv ? &pOv->m_mapGcpByHandle : nullptr, nPointId);
    return RemoveEntity(state.m_mapCheckPointEnts, pOv ? &pOv->m_mapCpByHandle : nullptr, nPointId);
}

// Folds every mode other than 0 to 1, so the later tests against 0 cover all cases.
CPointManagerModel::CPointManagerModel(CProjectState& state, int nMode) : m_state(state), m_nMode(nMode == 0 ? 0 : 1)
{
}

// Returns the project's map by reference: inserting or erasing through it changes the project
// directly.
std::map<QString, CGroundPt*>& CPointManagerModel::Points()
{
    return m_nMode == 0 ? m_state.m_mapGcp : m_state.m_mapCheckPoints;
}

QString CPointManagerModel::Title() const
{
    return m_nMode == 0 ? QStringLiteral("GCPs Manager") : QStringLiteral("Check-Points Manager");
}

// The order must match the cells built in Rows: five columns for check points, seven for control
// points.
QStringList CPointManagerModel::ColumnTitles() const
{
    QStringList titles{QStringLiteral("ID"), QStringLiteral("Measuremets"), QStringLiteral("ResX"),
                       QStringLiteral("ResY"), QStringLiteral("ResZ")};
    if (m_nMode == 0)
        titles << QStringLiteral("XY var") << QStringLiteral("Z var");
    return titles;
}

// Unused or unmeasured points get the no-quality colour before any residual is looked at. The rest
// are graded by the m_dStatus of the ground point their entity refers to.
UiColorRef CPointManagerModel::RowColor(const CGroundPt& point) const
{
    static const COverviewDrawing defaults;   // the thresholds and colours while there is no overview
    const COverviewDrawing& q = m_state.m_pOverview ? *m_state.m_pOverview : defaults;
    if (!point.m_bUsed || point.m_point.m_vecColl.empty())
        return q.m_crNoQuality;
    const CEntGroundPt* pEnt = nullptr;
    if (m_nMode == 0)
    {
        const auto it = m_state.m_mapGcpEnts.find(point.m_point.m_nId);
        pEnt = it != m_state.m_mapGcpEnts.end() ? it->second : nullptr;
    }
    else
    {
        const auto it = m_state.m_mapCheckPointEnts.find(point.m_point.m_nId);
        pEnt = it != m_state.m_mapCheckPointEnts.end() ? it->second : nullptr;
    }
    if (!pEnt || !pEnt->m_pGroundPt)
        return kWhite;
    const double r = pEnt->m_pGroundPt->m_point.m_dStatus;
    // The middle threshold is tested first, so it has to be the larger one for the second colour
    // to be reachable. With, say, high 1.0 and middle 2.0, a value of 2.5 takes colour 2, 1.5
    // takes colour 1, and exactly 1.0 takes colour 0 because the comparisons are strict.
    if (r > q.m_dGcpMiddleThreshold)
        return q.m_crGcpColors[2];
    if (r > q.m_dGcpHighThreshold)
        return q.m_crGcpColors[1];
    return q.m_crGcpColors[0];
}

// Each row carries a pointer to the project's point, not a copy, so rows must be rebuilt after
// points are removed.
std::vector<CPointManagerModel::CRow> CPointManagerModel::Rows() const
{
    const std::map<QString, CGroundPt*>& points = m_nMode == 0 ? m_state.m_mapGcp : m_state.m_mapCheckPoints;
    std::vector<CRow> rows;
    rows.reserve(points.size());
    for (const auto& [sName, pPoint] : points)
    {
        if (!pPoint)
            continue;
        CRow row;
        row.pPoint = pPoint;
        row.cells << sName << QString::asprintf("%d", static_cast<int>(pPoint->m_point.m_vecColl.size()))
                  << QString::asprintf("%lf", pPoint->m_dResX) << QString::asprintf("%lf", pPoint->m_dResY)
                  << QString::asprintf("%lf", pPoint->m_dResZ);
        if (m_nMode == 0)
            row.cells << QString::asprintf("%lf", pPoint->m_point.m_dVarXY)
                      << QString::asprintf("%lf", pPoint->m_point.m_dVarZ);
        row.bChecked = pPoint->m_bUsed != 0;
        row.crBackground = RowColor(*pPoint);
        rows.push_back(std::move(row));
    }
    // The map yields the points in name order; this puts them in id order, and points with equal
    // ids stay in name order.
    std::stable_sort(rows.begin(), rows.end(), [](const CRow& a, const CRow& b) {
        return a.pPoint->m_point.m_nId < b.pPoint->m_point.m_nId;
    });
    return rows;
}

QString CPointManagerModel::CountText(int nRows)
{
    return QString::asprintf("%d points added", nRows);
}

int CPointManagerModel::AddFromFile(const std::vector<PQIO_ControlPoint>& records, CProgressSink* pProgress)
{
    return AddImportedGroundPoints(m_state, m_nMode, records, pProgress);
}

// The outputs are written only after all three texts have converted, so a refusal leaves dX, dY
// and dZ as they were. With X "12" and Y "abc" the loop stops at Y, and the 12 is never handed
// out.
bool CPointManagerModel::CheckPointInput(const QString& sId, const QString& sX, const QString& sY,
                                         const QString& sZ, double& dX, double& dY, double& dZ, QString& sMessage)
{
    if (sId.trimmed().isEmpty())
    {
        sMessage = QStringLiteral("Type the point ID!");
        return false;
    }
    double adValues[3] = {};
    const QString* apTexts[3] = {&sX, &sY, &sZ};
    for (int i = 0; i < 3; ++i)
    {
        if (!NVT_StringToDouble(*apTexts[i], adValues[i]))
        {
            sMessage = QStringLiteral("X, Y and Z must be numbers!");
            return false;
        }
    }
    dX = adValues[0];
    dY = adValues[1];
    dZ = adValues[2];
    return true;
}

// std::to_chars gives the shortest text that reads back as the same double, whatever the locale:
// 0.1 becomes "0.1", not "0.100000". Editing a point therefore does not round its coordinates.
QString CPointManagerModel::CoordinateText(double dValue)
{
    char acBuffer[64];
    const auto result = std::to_chars(acBuffer, acBuffer + sizeof acBuffer, dValue);
    // to_chars writes no terminating zero, so the length comes from the returned end pointer.
    return QString::fromLatin1(acBuffer, result.ptr - acBuffer);
}

// The map's order is case-sensitive, so find() would miss "gcp1" when "GCP1" is listed; hence the
// scan over all names.
bool CPointManagerModel::IsListedIgnoringCase(const QString& sName) const
{
    const std::map<QString, CGroundPt*>& points = m_nMode == 0 ? m_state.m_mapGcp : m_state.m_mapCheckPoints;
    return std::any_of(points.begin(), points.end(), [&sName](const auto& entry) {
        return entry.first.compare(sName, Qt::CaseInsensitive) == 0;
    });
}

// Used for variances, which only control points have, so the mode is fixed at 0 and no entities
// are refreshed.
void CPointManagerModel::SaveGcpFile()
{
    if (!m_state.SaveGroundPointFile(0))
        m_state.ReportSaveFailure();
}

// A failed save is reported but not undone: the change stays in memory and the entities are still
// refreshed to show it.
void CPointManagerModel::SaveAndRefresh()
{
    if (!m_state.SaveGroundPointFile(m_nMode))
        m_state.ReportSaveFailure();
    if (m_nMode == 0)
        m_state.RefreshGcpEntities(1);
    else
        m_state.RefreshCheckPointEntities(1);
}

bool CPointManagerModel::AddPoint(const QString& sName, double dX, double dY, double dZ, QString& sMessage)
{
    // Two long names that differ only beyond the cut are the same stored name, so the cut must
    // come before the comparison.
    const QString sStored = StoredPointName(sName);
    if (IsListedIgnoringCase(sStored))
    {
        sMessage = QStringLiteral("No valid point to import or points already imported!");
        return false;
    }
    auto* pPoint = new CGroundPt;
    pPoint->m_point.m_nId = NextGroundPointId(m_state);
    pPoint->m_point.SetName(sStored.toUtf8().constData());
    pPoint->m_dX = dX;
    pPoint->m_dY = dY;
    pPoint->m_dZ = dZ;
    // The map takes ownership. The check above has ruled out an existing entry under this key, so
    // no other point is overwritten here.
    Points()[sStored] = pPoint;
    SaveAndRefresh();
    LogMessage(QStringLiteral("Point imported"));
    return true;
}

// Changes the existing point in place, so its id and observations survive. An unknown old name
// returns false and leaves sMessage alone.
bool CPointManagerModel::EditPoint(const QString& sOldName, const QString& sName, double dX, double dY, double dZ,
                                   QString& sMessage)
{
    std::map<QString, CGroundPt*>& points = Points();
    const auto it = points.find(sOldName);
    if (it == points.end() || !it->second)
        return false;
    const QString sStored = StoredPointName(sName);
    if (sStored != sOldName && IsListedIgnoringCase(sStored))
    {
        sMessage = QStringLiteral("Point ID already present!");
        return false;
    }
    // Taken before the erase below, which invalidates the iterator.
    CGroundPt* pPoint = it->second;
    if (sStored != sOldName)
    {
        // A map key cannot be changed in place, so a rename removes the entry and inserts it anew;
        // the point's own name has to follow to stay equal to the key.
        points.erase(it);
        pPoint->m_point.SetName(sStored.toUtf8().constData());
        points[sStored] = pPoint;
    }
    pPoint->m_dX = dX;
    pPoint->m_dY = dY;
    pPoint->m_dZ = dZ;
    SaveAndRefresh();
    LogMessage(QStringLiteral("Point imported"));
    return true;
}

int CPointManagerModel::RemovePoints(const QStringList& names)
{
    std::map<QString, CGroundPt*>& points = Points();
    int nRemoved = 0;
    for (const QString& sName : names)
    {
        const auto it = points.find(sName);
        if (it == points.end())
            continue;
        CGroundPt* pPoint = it->second;
        points.erase(it);
        if (pPoint)
        {
            // The entity goes first because it refers to the point, which is freed on the next
            // line.
            RemoveGroundPointEntity(m_state, m_nMode, pPoint->m_point.m_nId);
            delete pPoint;
        }
        ++nRemoved;
    }
    // Done once after the loop, so removing many points writes the file a single time.
    SaveAndRefresh();
    return nRemoved;
}

bool CPointManagerModel::SetUsed(const QString& sName, bool bUsed)
{
    std::map<QString, CGroundPt*>& points = Points();
    const auto it = points.find(sName);
    // An unchanged state counts as nothing to do, which spares a save and a refresh.
    if (it == points.end() || !it->second || (it->second->m_bUsed != 0) == bUsed)
        return false;
    it->second->m_bUsed = bUsed ? 1 : 0;
    SaveAndRefresh();
    return true;
}

// The answer "-" means zero. This works on the control points whatever the mode, and any column
// other than kVarXYColumn sets the Z variance.
void CPointManagerModel::SetVarianceOfAll(int nColumn, const QString& sAnswer)
{
    double dValue = 0.0;
    if (sAnswer != QLatin1String("-"))
        NVT_StringToDouble(sAnswer, dValue);
    for (auto& [sName, pPoint] : m_state.m_mapGcp)
    {
        if (pPoint)
            (nColumn == kVarXYColumn ? pPoint->m_point.m_dVarXY : pPoint->m_point.m_dVarZ) = dValue;
    }
    SaveGcpFile();
}

QString CPointManagerModel::ClearVariances(int nColumn)
{
    SetVarianceOfAll(nColumn, QStringLiteral("-"));
    return QStringLiteral("0.0");
}

// Returns the text of the variance actually stored, so the cell can show it in place of what was
// typed. From 0.25, typing "-3" keeps the value and gives "0.250000", while an empty text or "-"
// gives "0.000000". An empty result means there was nothing to edit: check-point mode, or no such
// point.
QString CPointManagerModel::EditVariance(const QString& sName, int nColumn, const QString& sText)
{
    const auto it = m_state.m_mapGcp.find(sName);
    if (m_nMode != 0 || it == m_state.m_mapGcp.end() || !it->second)
        return QString();
    // A reference into the point, so the assignment below changes the project itself; dValue
    // starts from the current value.
    double& dVariance = nColumn == kVarXYColumn ? it->second->m_point.m_dVarXY : it->second->m_point.m_dVarZ;
    double dValue = dVariance;
    if (sText.isEmpty() || sText == QLatin1String("-"))
        dValue = 0.0;
    else
        NVT_StringToDouble(sText, dValue);
    if (dValue >= 0.0)
        dVariance = dValue;
    SaveGcpFile();
    return QString::asprintf("%lf", dVariance);
}
