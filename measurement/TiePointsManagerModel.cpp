/*
 * Builds the rows of the tie-point list from the overview's point entities and carries out the
 * actions on them: removal by residual or by row, centring the view on a point, and measuring one
 * again. Fill takes a snapshot of the entity map, and the other row methods work on indices into
 * that snapshot, so it must run first. Since the map can change afterwards, they look each row up
 * through RegisteredEntity before touching its entity. Both removal paths end in RemoveRows, which
 * updates entities, points and rows together and then saves.
 */
#include "measurement/TiePointsManagerModel.h"

#include "measurement/CollimationLaunchers.h"
#include "nertools/nertools.h"
#include "project/EntBundlePt.h"
#include "project/OverviewDrawing.h"
#include "project/ProjectState.h"
#include "project/TRPoint.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unordered_set>

CTiePointsManagerModel::CTiePointsManagerModel(CProjectState& state) : m_state(state)
{
}

UiColorRef CTiePointsManagerModel::RowColor(double dResidual) const
{
    // Static, so the fallback object is built once and the reference taken below stays valid.
    static const COverviewDrawing defaults;   // thresholds and colours while there is no overview
    const COverviewDrawing& q = m_state.m_pOverview ? *m_state.m_pOverview : defaults;
    // The limits are exclusive: with thresholds 1.0 and 1.5, a residual of 1.5 still gets colour 1
    // and 1.51 gets colour 2.
    if (dResidual > q.m_dTpMiddleThreshold)
        return q.m_crTpColors[2];
    if (dResidual > q.m_dTpHighThreshold)
        return q.m_crTpColors[1];
    return q.m_crTpColors[0];
}

void CTiePointsManagerModel::Fill()
{
    m_rows.clear();
    m_rows.reserve(m_state.m_mapTiePointEnts.size());
    for (const auto& [nId, pEnt] : m_state.m_mapTiePointEnts)
    {
        if (!pEnt || !pEnt->m_pPoint)
            continue;
        const double dResidual = pEnt->m_pPoint->m_dStatus;
        // The row keeps the map key for later lookups, while the text shows the point's own id.
        m_rows.push_back({pEnt, nId, QString::asprintf("%d", pEnt->m_pPoint->m_nId),
                          QString::asprintf("%.3lf", dResidual), RowColor(dResidual)});
    }
}

CEntTP* CTiePointsManagerModel::RegisteredEntity(const CRow& row) const
{
    const auto it = m_state.m_mapTiePointEnts.find(row.nEntId);
    // The stored pointer is only compared, not dereferenced, so a row whose entity has gone or
    // been replaced under the same id yields null.
    return it != m_state.m_mapTiePointEnts.end() && it->second == row.pEnt ? row.pEnt : nullptr;
}

bool CTiePointsManagerModel::ParseThreshold(const QString& sText, double& dThreshold)
{
    double dValue = 0.0;
    // The fallback accepts a leading number, so a text it reads as 0 is refused below.
    if (!NVT_StringToDouble(sText, dValue))
        dValue = std::atof(sText.toUtf8().constData());
    // Written as a negation so that NaN is refused too; dThreshold then keeps its old value.
    if (!(dValue > 0.0))
        return false;
    dThreshold = dValue;
    return true;
}

void CTiePointsManagerModel::SaveTiePoints()
{
    // A failure here does not stop the manual points from being written; each failure is reported
    // separately.
    if (!m_state.SaveAutomaticTiePoints())
        m_state.ReportSaveFailure();
    if (!m_state.SaveManualTiePoints())
        m_state.ReportSaveFailure();
    if (m_state.m_pOverview)
        CadUpdate(m_state.m_pOverview->m_hDrawing);
}

int CTiePointsManagerModel::RemoveByResidual(double dThreshold)
{
    std::vector<int> rows;
    for (size_t i = m_rows.size(); i-- > 0;)
    {
        const CEntTP* pEnt = RegisteredEntity(m_rows[i]);
        // Inclusive limit: a residual equal to the threshold is removed.
        if (pEnt && pEnt->m_pPoint && pEnt->m_pPoint->m_dStatus >= dThreshold)
            rows.push_back(static_cast<int>(i));
    }
    if (rows.empty())
        return 0;
    return RemoveRows(std::move(rows));
}

int CTiePointsManagerModel::RemoveRows(std::vector<int> rows)
{
    // Callers may pass indices in any order and repeated; sorting and deduplicating makes each row
    // count once.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // The points go in one pass over the tie-point vector: removing them one by one, each
    // searched from the end, would take minutes on a large block.
    std::unordered_set<CTRPoint*> removed;
    std::vector<char> abRemove(m_rows.size(), 0);
    int nRemoved = 0;
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
    {
        if (*it < 0 || *it >= static_cast<int>(m_rows.size()))
            continue;
        CEntTP* pEnt = RegisteredEntity(m_rows[size_t(*it)]);
        if (!pEnt)
            continue;
        abRemove[size_t(*it)] = 1;
        ++nRemoved;
        // The point is noted before the entity is removed, because pEnt is not read after that
        // call.
        if (pEnt->m_pPoint)
            removed.insert(pEnt->m_pPoint);
        m_state.RemoveTiePointEntity(pEnt->m_nId);
    }
    std::vector<CTRPoint*>& points = m_state.m_tiePoints;
    points.erase(std::remove_if(points.begin(), points.end(),
                                [&removed](CTRPoint* p) {
                                    if (!removed.count(p))
                                        return false;
                                    removed.erase(p);   // a pointer held twice is freed once
                                    delete p;
                                    return true;
                                }),
                 points.end());
    // Compacts the surviving rows in place, keeping their order.
    size_t nKept = 0;
    for (size_t i = 0; i < m_rows.size(); ++i)
    {
        if (!abRemove[i])
            m_rows[nKept++] = m_rows[i];
    }
    m_rows.resize(nKept);
    SaveTiePoints();
    return nRemoved;
}

bool CTiePointsManagerModel::ShowRow(int nRow)
{
    COverviewDrawing* pOv = m_state.m_pOverview;
    if (!pOv || !pOv->m_hDrawing || nRow < 0 || nRow >= static_cast<int>(m_rows.size()))
        return false;
    const CEntTP* pEnt = RegisteredEntity(m_rows[size_t(nRow)]);
    if (!pEnt)
        return false;
    const VDWG hDrawing = pOv->m_hDrawing;
    double dLeft = 0, dTop = 0, dRight = 0, dBottom = 0;
    CadGetWinRect(hDrawing, &dLeft, &dTop, &dRight, &dBottom);
    // Half the current view size is kept, so the view moves without zooming: a 200 by 100 window
    // centred on (500, 300) spans 400 to 600 and 250 to 350.
    const double dHalfWidth = std::abs(dRight - dLeft) / 2.0;
    const double dHalfHeight = std::abs(dTop - dBottom) / 2.0;
    CEntPointHightlightCircle& circle = m_state.m_highlightCircle;
    // The highlight entity is created on first use and then reused, HideHighlight merely making it
    // invisible.
    if (!circle.m_hHighlightEnt)
        circle.m_hHighlightEnt = CadAddCustom(hDrawing, ENT_TYPE_HIGHLIGHT, &circle, int(sizeof(circle)));
    circle.m_ptCenter = Wml::Point3<double>(pEnt->m_dX, pEnt->m_dY, pEnt->m_dZ);
    CadEntityPutVisible(circle.m_hHighlightEnt, 1);
    CadUpdate(hDrawing);
    CadViewRect(hDrawing, CadGetWindow(hDrawing), pEnt->m_dX - dHalfWidth, pEnt->m_dY + dHalfHeight,
                pEnt->m_dX + dHalfWidth, pEnt->m_dY - dHalfHeight);
    return true;
}

void CTiePointsManagerModel::HideHighlight()
{
    CEntPointHightlightCircle& circle = m_state.m_highlightCircle;
    if (!circle.m_hHighlightEnt)
        return;
    CadEntityPutVisible(circle.m_hHighlightEnt, 0);
    if (m_state.m_pOverview)
        CadUpdate(m_state.m_pOverview->m_hDrawing);
}

bool CTiePointsManagerModel::CollimateRow(int nRow, const CCollimate& collimate)
{
    if (nRow < 0 || nRow >= static_cast<int>(m_rows.size()))
        return false;
    CEntTP* pEnt = RegisteredEntity(m_rows[size_t(nRow)]);
    if (!pEnt)
        return false;
    const size_t nBefore = m_state.m_tiePoints.size();
    if (collimate)
        collimate(m_state, &pEnt);
    else
        CollimateTP(&m_state, &pEnt, 1);
    // Exactly one point fewer means the measurement removed this one, as with 12 before and 11
    // after. Any other count keeps the row.
    if (m_state.m_tiePoints.size() + 1 != nBefore)
    {
        if (pEnt)
        {
            // The call may have put another entity in pEnt; without this the row would no longer
            // match the map. Its texts and colour are not rebuilt here.
            m_rows[size_t(nRow)].pEnt = pEnt;
            m_rows[size_t(nRow)].nEntId = pEnt->m_nId;
        }
        return false;
    }
    m_rows.erase(m_rows.begin() + nRow);
    return true;
}
