// The project's tie points: loading and clearing them with their files, and the outlier filter
// with the project's settings.

#include "project/ProjectState.h"

#include "project/LogMessage.h"
#include "project/PointFiles.h"
#include "project/TRPoint.h"
#include "project/TiePointFilter.h"

void CProjectState::ClearTiePoints()
{
    for (CTRPoint* pPoint : m_tiePoints)
        delete pPoint;
    m_tiePoints.clear();
}

int CProjectState::LoadTiePointFiles(int bManual, CProgressSink* pProgress)
{
    ClearTiePoints();
    if (!m_pWgs84ToProject)
        return 0;
    const int nImages = static_cast<int>(m_images.size());
    QStringList files{m_strProjectFolder + PointFiles::AutomaticTiePointsFile};
    if (bManual)
        files << m_strProjectFolder + PointFiles::ManualTiePointsFile;
    for (const QString& sFile : files)
    {
        std::vector<std::unique_ptr<CTRPoint>> points;
        QString sError;
        if (!ReadTiePointsFile(sFile, points, pProgress, sError))
        {
            if (!sError.isEmpty())
                LogMessage(QStringLiteral("Tie-point file %1: %2; none of its points loaded").arg(sFile, sError));
            continue;
        }
        for (auto& point : points)
        {
            point->DropObservationsOutside(nImages);
            if (point->m_vecColl.size() < 2)
                continue;
            m_tiePoints.push_back(point.release());
        }
    }
    if (pProgress)
        pProgress->SetPos(0);
    return static_cast<int>(m_tiePoints.size());
}

int CProjectState::WriteTiePointsFile(std::vector<CTRPoint*>* pPoints, const QString& sPath)
{
    return ::WriteTiePointsFile(pPoints, sPath, Progress());
}

void CProjectState::RemoveTiePointOutliers(std::vector<CTRPoint*>* pPoints, std::vector<std::vector<int>>* pPointLists,
                                           std::vector<std::vector<int>>* pCollLists)
{
    ::RemoveTiePointOutliers(pPoints, pPointLists, pCollLists, m_settings.m_dInlierThreshold);
}
