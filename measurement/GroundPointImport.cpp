/*
 * Adds imported ground point records to the project's control points or check points, skipping
 * names already listed there. The import first builds the new points apart from the project, then
 * moves them into the chosen map, which owns them from then on. Only after that is the point file
 * saved and the entities refreshed, so both see the finished map. Names are cut to their stored
 * length before any comparison, and ids continue from the largest one in use.
 */
#include "measurement/GroundPointImport.h"

#include "project/LogMessage.h"
#include "project/PointFiles.h"
#include "project/ProjectState.h"
#include "ui/MessageBox.h"

#include <QCoreApplication>
#include <QSet>

#include <memory>
#include <set>

namespace
{
/// The names of the points in the form they are compared in: regardless of case.
QSet<QString> ListedNames(const std::map<QString, CGroundPt*>& points)
{
    QSet<QString> names;
    names.reserve(static_cast<qsizetype>(points.size()));
    for (const auto& [sName, pPoint] : points)
        names.insert(sName.toCaseFolded());
    return names;
}
} // namespace

// Chops from the end until the UTF-8 form fits in NameSize - 1 bytes. A surrogate pair goes as a
// whole, so the cut never leaves half a character.
QString StoredPointName(const QString& sName)
{
    QString sCut = sName;
    while (sCut.toUtf8().size() > CTRPoint::NameSize - 1)
        sCut.chop(sCut.size() >= 2 && sCut.at(sCut.size() - 1).isLowSurrogate() ? 2 : 1);
    return sCut;
}

// Looks through both maps, so a new id is unique across control and check points. With no id above
// 100000 the result is 100001; with a largest of 100007 it is 100008.
int NextGroundPointId(const CProjectState& state)
{
    int nLargest = 100000;
    for (const auto* pMap : {&state.m_mapGcp, &state.m_mapCheckPoints})
    {
        for (const auto& [sName, pPoint] : *pMap)
            nLargest = std::max(nLargest, pPoint->m_point.m_nId);
    }
    return nLargest + 1;
}

int AddImportedGroundPoints(CProjectState& state, int nMode, const std::vector<PQIO_ControlPoint>& records,
                            CProgressSink* pProgress)
{
    std::map<QString, CGroundPt*>& points = nMode == 0 ? state.m_mapGcp : state.m_mapCheckPoints;
    int nNextId = NextGroundPointId(state);
    if (pProgress)
    {
        pProgress->SetRange(0, static_cast<int>(records.size()));
        pProgress->ResetTimer();
    }
    QCoreApplication::processEvents();

    // Taken once, before any record is added, so a name repeated within the records passes this
    // filter and is settled in the insertion loop.
    const QSet<QString> listed = ListedNames(points);
    std::vector<std::unique_ptr<CGroundPt>> prepared;
    for (size_t i = 0; i < records.size(); ++i)
    {
        if (pProgress)
            pProgress->SetPos(static_cast<int>(i));
        const PQIO_ControlPoint& record = records[i];
        // Listed names are stored names: a long name is compared as the file keeps it.
        const QString sStored = StoredPointName(record.szName);
        if (listed.contains(sStored.toCaseFolded()))
            continue;
        auto pPoint = std::make_unique<CGroundPt>();
        pPoint->m_point.m_nId = nNextId++;
        pPoint->m_point.SetName(sStored.toUtf8().constData());
        pPoint->m_dX = record.dX;
        pPoint->m_dY = record.dY;
        pPoint->m_dZ = record.dZ;
        // Only control points take the record's variances; check points get zero.
        pPoint->m_point.m_dVarXY = nMode == 0 ? record.dVarXY : 0.0;
        pPoint->m_point.m_dVarZ = nMode == 0 ? record.dVarZ : 0.0;
        pPoint->m_bUsed = 0;
        prepared.push_back(std::move(pPoint));
    }

    if (prepared.empty())
    {
        const QString sMessage = QStringLiteral("No valid point to import or points already imported!");
        UiMessageBox(nullptr, sMessage, EMsgButtons::Ok, EMsgIcon::Exclamation);
        if (nMode == 0)
        {
            LogMessage(sMessage);
            if (pProgress)
                pProgress->SetPos(0);
        }
        return 0;
    }

    int nAdded = 0;
    // Tells this import's own points, which a later record may replace, from those that must stay.
    // Records P1, P2, P1 leave two points and a count of 2, with P1 holding the third record's
    // values and id.
    std::set<const CGroundPt*> created;
    for (std::unique_ptr<CGroundPt>& pPoint : prepared)
    {
        const QString sName = pPoint->m_point.NameText();
        auto it = points.find(sName);
        if (it == points.end())
        {
            created.insert(pPoint.get());
            points.emplace(sName, pPoint.release());
            ++nAdded;
        }
        else if (created.count(it->second))
        {
            // An earlier record of this import with the same name (it has no entity yet).
            created.erase(it->second);
            delete it->second;
            created.insert(pPoint.get());
            it->second = pPoint.release();
        }
        // A point this import did not create keeps its place, its observations and its entity.
    }
    // A failed save is reported, but the points stay in the map and the refresh still runs.
    if (!state.SaveGroundPointFile(nMode))
        state.ReportSaveFailure();
    if (nMode == 0)
        state.RefreshGcpEntities(1);
    else
        state.RefreshCheckPointEntities(1);
    if (pProgress)
        pProgress->SetPos(0);
    if (nMode == 0)
        LogMessage(QString::asprintf("%d control points imported", nAdded));
    return nAdded;
}
