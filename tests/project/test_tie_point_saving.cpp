/*
 * Checks how tie points are shared out between the automatic and the manual file. Points are put
 * into a project state, some get an entity, and both files are saved and read back to compare the
 * ids.
 */
#include "project/EntBundlePt.h"
#include "project/PointFiles.h"
#include "project/ProjectState.h"
#include "project/TRPoint.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace
{
// Observation k lies in image k at (10 * id, k), so point 2 has (20, 0) and (20, 1). The caller
// takes over the new object.
CTRPoint* Point(int nId, int nObservations)
{
    auto* p = new CTRPoint();
    p->m_nId = nId;
    p->SetName(std::to_string(nId).c_str());
    for (int k = 0; k < nObservations; ++k)
    {
        CTRColl c;
        c.m_nImage = k;
        c.m_pt = Wml::Point2<double>(10.0 * nId, k);
        p->m_vecColl.push_back(c);
    }
    return p;
}

// Ids come back in file order; a file that can't be read fails the test.
std::vector<int> IdsIn(const QString& sPath)
{
    std::vector<std::unique_ptr<CTRPoint>> points;
    QString sError;
    EXPECT_EQ(ReadTiePointsFile(sPath, points, nullptr, sError), 1) << sError.toStdString();
    std::vector<int> ids;
    for (const auto& p : points)
        ids.push_back(p->m_nId);
    return ids;
}
} // namespace

// After a search that failed once it had erased the entities, saving keeps every tie point that
// has observations (in the automatic file) instead of writing both files empty.
TEST(TiePointSaving, PointsWithoutEntitiesAreNotDropped)
{
    QTemporaryDir dir;
    CProjectState state;
    state.m_strProjectFolder = dir.path() + "/";
    // Points 1 and 2 get two observations, point 3 none.
    for (int nId : {1, 2, 3})
        state.m_tiePoints.push_back(Point(nId, nId == 3 ? 0 : 2));
    // The flag picks the file: 1 manual, 0 automatic.
    state.AddTiePointEntity(state.m_tiePoints[0], 1);
    state.AddTiePointEntity(state.m_tiePoints[1], 0);
    ASSERT_EQ(state.SaveAutomaticTiePoints(), 1);
    ASSERT_EQ(state.SaveManualTiePoints(), 1);
    EXPECT_EQ(IdsIn(state.m_strProjectFolder + PointFiles::AutomaticTiePointsFile), std::vector<int>{2});
    EXPECT_EQ(IdsIn(state.m_strProjectFolder + PointFiles::ManualTiePointsFile), std::vector<int>{1});

    // Without its entity point 1 moves to the automatic file. Point 3 still has no observations
    // and stays out.
    state.ClearTiePointEntities();
    ASSERT_EQ(state.SaveAutomaticTiePoints(), 1);
    ASSERT_EQ(state.SaveManualTiePoints(), 1);
    EXPECT_EQ(IdsIn(state.m_strProjectFolder + PointFiles::AutomaticTiePointsFile), (std::vector<int>{1, 2}));
    EXPECT_TRUE(IdsIn(state.m_strProjectFolder + PointFiles::ManualTiePointsFile).empty());
}
