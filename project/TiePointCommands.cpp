// The project's tie points: loading, saving and clearing them with their files and their
// overview entities, and the outlier filter with the project's settings.

#include "project/ProjectState.h"

#include "cad/cad.h"
#include "nertools/Desktop.h"
#include "nertools/Files.h"
#include "project/EntBundlePt.h"
#include "project/LogMessage.h"
#include "project/OverviewDrawing.h"
#include "project/PointFiles.h"
#include "project/TRPoint.h"
#include "project/TiePointFilter.h"
#include "ui/MessageBox.h"

#include <QDir>

#include <QFileInfo>

#include <algorithm>
#include <limits>
#include <unordered_set>

void CProjectState::ClearTiePoints()
{
    // Entities go first because they hold raw pointers to the points deleted below.
    ClearTiePointEntities();
    for (CTRPoint* pPoint : m_tiePoints)
        delete pPoint;
    m_tiePoints.clear();
}

int CProjectState::LoadTiePointFiles(int bManual, CProgressSink* pProgress)
{
    ClearTiePoints();
    m_bTiePointFilesLoaded = m_pWgs84ToProject != nullptr;
    m_bTiePointFilesUnread = !m_bTiePointFilesLoaded;
    if (!m_bTiePointFilesLoaded)
        return 0;
    const int nImages = static_cast<int>(m_images.size());
    const QString files[] = {m_strProjectFolder + PointFiles::AutomaticTiePointsFile,
                             m_strProjectFolder + PointFiles::ManualTiePointsFile};
    std::vector<std::pair<std::unique_ptr<CTRPoint>, int>> loaded; // point, manual
    for (int bManualFile = 0; bManualFile <= (bManual ? 1 : 0); ++bManualFile)
    {
        const QString& sFile = files[bManualFile];
        std::vector<std::unique_ptr<CTRPoint>> points;
        QString sError;
        if (!ReadTiePointsFile(sFile, points, pProgress, sError))
        {
            if (!sError.isEmpty())
            {
                const QString sText = QStringLiteral("The tie-point file '%1' %2.\nIts points are not loaded.")
                                          .arg(QDir::toNativeSeparators(sFile), sError);
                LogMessage(QString(sText).replace('\n', ' '));
                UiMessageBox(sText, EMsgButtons::Ok, EMsgIcon::Exclamation);
            }
            continue;
        }
        if (!sError.isEmpty())
            KeepDamagedPointFile(sFile, sError, points.size());
        for (auto& point : points)
        {
            point->DropObservationsOutside(nImages);
            if (point->m_vecColl.size() >= 2)
                loaded.emplace_back(std::move(point), bManualFile);
        }
    }
    // Entities are keyed by id, so ids must be unique across both files. A search numbers its
    // points from 0 and keeps the manual file, and files of earlier builds hold such pairs: the
    // point read later gets a new id (its name too when the name was its id).
    std::unordered_set<int> taken; // every id read, and those given
    long long nNext = 0;
    for (const auto& [point, bManualPoint] : loaded)
    {
        taken.insert(point->m_nId);
        nNext = std::max(nNext, point->m_nId + 1LL);
    }
    const auto newId = [&] {
        for (;; ++nNext)
        {
            if (nNext > std::numeric_limits<int>::max())
                nNext = std::numeric_limits<int>::min();
            if (taken.insert(static_cast<int>(nNext)).second)
                return static_cast<int>(nNext++);
        }
    };
    std::unordered_set<int> seen;
    int nRenumbered = 0;
    for (auto& [point, bManualPoint] : loaded)
    {
        if (!seen.insert(point->m_nId).second)
        {
            const int nId = newId();
            if (point->NameText() == QString::number(point->m_nId))
                point->SetName(QByteArray::number(nId).constData());
            point->m_nId = nId;
            seen.insert(nId);
            ++nRenumbered;
        }
        AddTiePointEntity(point.get(), bManualPoint);
        m_tiePoints.push_back(point.release());
    }
    if (nRenumbered > 0)
        LogMessage(QStringLiteral("%1 tie points had the id of another tie point and were given new ids")
                       .arg(nRenumbered));
    if (pProgress)
        pProgress->SetPos(0);
    if (m_pOverview && m_pOverview->m_hDrawing)
        CadRegen(m_pOverview->m_hDrawing);
    return static_cast<int>(m_tiePoints.size());
}

QByteArray CProjectState::TiePointFileBytes(int bManual)
{
    CProgressSink* pProgress = Progress();
    pProgress->SetRange(0, static_cast<int>(m_mapTiePointEnts.size()));
    pProgress->SetPos(0);
    pProgress->ResetTimer();
    NVT_PumpMessages();
    std::vector<CTRPoint*> points;
    int i = 0;
    for (const auto& [nId, pEnt] : m_mapTiePointEnts)
    {
        pProgress->Step(i++);
        if (pEnt && pEnt->m_pPoint && (pEnt->m_bManual != 0) == (bManual != 0))
            points.push_back(pEnt->m_pPoint);
    }
    // Points that lost their entity (a search that failed after erasing them) are kept in the
    // automatic file rather than dropped with their observations.
    if (!bManual)
        for (CTRPoint* pPoint : m_tiePoints)
        {
            const auto it = m_mapTiePointEnts.find(pPoint->m_nId);
            const bool bHasEntity = it != m_mapTiePointEnts.end() && it->second && it->second->m_pPoint == pPoint;
            if (!bHasEntity && !pPoint->m_vecColl.empty())
                points.push_back(pPoint);
        }
    pProgress->SetPos(0);
    return TiePointsFileBytes(points, pProgress);
}

int CProjectState::SaveTiePoints(int bManual)
{
    // While the files on disk number another image list than the project file does, a point
    // file is only written together with the project file.
    if (!m_pointFileImages.empty() && !m_strProjectFile.isEmpty())
        return SaveProject(m_strProjectFile, m_nProjectVersion);
    const QString sFile =
        m_strProjectFolder + (bManual ? PointFiles::ManualTiePointsFile : PointFiles::AutomaticTiePointsFile);
    // Without a coordinate system the files were not read: what memory holds is not their
    // content, and writing it would empty them.
    if (m_bTiePointFilesUnread && QFileInfo::exists(sFile))
    {
        LogMessage(QStringLiteral("Tie-point file %1 was not loaded (the project has no coordinate system): "
                                  "it is left as it is")
                       .arg(sFile));
        return SaveFailed(sFile, QStringLiteral("it was not loaded (the project has no coordinate system)"));
    }
    QString sReason;
    if (!NvtWriteFileReplacing(sFile, TiePointFileBytes(bManual), &sReason))
        return SaveFailed(sFile, sReason);
    return 1;
}

int CProjectState::SaveGroundPointFile(int bCheckPoints)
{
    // Converted ground points belong to the coordinate system of the project file in memory.
    if ((!m_pointFileImages.empty() || m_bGroundPointFilesPending) && !m_strProjectFile.isEmpty())
        return SaveProject(m_strProjectFile, m_nProjectVersion);
    const QString sFile = m_strProjectFolder + (bCheckPoints ? PointFiles::CheckPointFile : PointFiles::GcpFile);
    QString sReason;
    if (!SaveGroundPoints(sFile, bCheckPoints ? &m_mapCheckPoints : &m_mapGcp, &sReason))
        return SaveFailed(sFile, sReason);
    return 1;
}

void CProjectState::ReportSaveFailure() const
{
    ReportPointFileNotSaved(m_saveFailure.first, m_saveFailure.second);
}

int CProjectState::SaveManualTiePoints()
{
    return SaveTiePoints(1);
}

int CProjectState::SaveAutomaticTiePoints()
{
    return SaveTiePoints(0);
}

int CProjectState::WriteTiePointsFile(std::vector<CTRPoint*>* pPoints, const QString& sPath)
{
    // The leading :: picks the free function, which the member of the same name would otherwise
    // hide.
    return ::WriteTiePointsFile(pPoints, sPath, Progress());
}

// The filter deletes the outliers, so other pointers to them must not be used afterwards.
void CProjectState::RemoveTiePointOutliers(std::vector<CTRPoint*>* pPoints, std::vector<std::vector<int>>* pPointLists,
                                           std::vector<std::vector<int>>* pCollLists)
{
    ::RemoveTiePointOutliers(pPoints, pPointLists, pCollLists, m_settings.m_dInlierThreshold);
}
