#include "LogRecorder.h"
#include "SyntheticBlock.h"

#include "adjustment/TrovikSolver.h"
#include "geometry/RPCIntersection.h"
#include "project/LogMessage.h"
#include "ui/MessageBox.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <functional>
#include <limits>
#include <random>

namespace
{
struct SErrors
{
    double rms = 0.0;
    double worst = 0.0;
};

/// Image positions of 50 independent ground points through each image's refined model (or its
/// supplied one) against the true model.
SErrors CheckPointErrors(synth::CBlock& block, bool bSupplied = false)
{
    SErrors e;
    int n = 0;
    double ss = 0.0;
    for (const auto& [x, y] : block.IndependentPoints(50, 4242))
    {
        const ossimGpt g = block.Ground(x, y);
        for (size_t i = 0; i < block.State().m_images.size(); ++i)
        {
            const CTRImage* pImage = block.State().m_images[i];
            const ossimRpcModel* pModel = bSupplied ? pImage->GetRpcModel() : pImage->m_pRefinedModel.get();
            if (!pModel)
                return {1e9, 1e9};
            ossimDpt a, b;
            pModel->worldToLineSample(g, a);
            block.Truth(static_cast<int>(i)).worldToLineSample(g, b);
            const double d = std::hypot(a.x - b.x, a.y - b.y);
            ss += d * d;
            e.worst = std::max(e.worst, d);
            ++n;
        }
    }
    e.rms = std::sqrt(ss / n);
    return e;
}

SErrors SuppliedErrors(synth::CBlock& block)
{
    return CheckPointErrors(block, true);
}

/// How far the images disagree with each other at 50 independent ground points: their true
/// image positions intersected through the refined (or supplied) models and projected back, RMS
/// in pixels. A shift of the whole block on the ground, which no tie point can see, is not in it.
double RelativeError(synth::CBlock& block, bool bSupplied = false)
{
    std::vector<ossimProjection*> models;
    for (CTRImage* pImage : block.State().m_images)
        models.push_back(bSupplied ? pImage->GetRpcModel() : pImage->m_pRefinedModel.get());
    CRPCIntersection intersection(static_cast<int>(models.size()), models.data());
    double ss = 0.0;
    int n = 0;
    for (const auto& [x, y] : block.IndependentPoints(50, 4242))
    {
        std::vector<Wml::Point2<double>> observed;
        for (size_t i = 0; i < models.size(); ++i)
        {
            ossimDpt p;
            block.Truth(static_cast<int>(i)).worldToLineSample(block.Ground(x, y), p);
            observed.emplace_back(p.x, p.y);
        }
        std::vector<Wml::Point2<double>*> table;
        for (auto& p : observed)
            table.push_back(&p);
        Wml::Point3<double> g;
        if (!intersection.Intersect(table.data(), g))
            return 1e9;
        for (size_t i = 0; i < models.size(); ++i)
        {
            ossimDpt p;
            static_cast<ossimRpcModel*>(models[i])->worldToLineSample(ossimGpt(g.Y(), g.X(), g.Z()), p);
            ss += (p.x - observed[i].X()) * (p.x - observed[i].X())
                  + (p.y - observed[i].Y()) * (p.y - observed[i].Y());
            ++n;
        }
    }
    return std::sqrt(ss / n);
}

class TrovikSolverTest : public ::testing::Test
{
protected:
    void SetUp() override { m_guard = std::make_unique<CMessageBoxServiceGuard>(m_boxes); }
    CScriptedMessageBoxService m_boxes;
    std::unique_ptr<CMessageBoxServiceGuard> m_guard;
};
} // namespace

// Exact observations: the preparation and the iteration give back the true models.
TEST_F(TrovikSolverTest, ExactObservationsGiveTheTrueModelsAndGeomFilesLoadBack)
{
    synth::SOptions o;
    o.dNoise = 0.0;
    synth::CBlock block(o);
    ASSERT_TRUE(block.Build());
    CTrovikSolver solver(&block.State());
    ASSERT_EQ(solver.Run(nullptr), 1);
    const SErrors after = CheckPointErrors(block);
    std::printf("exact observations: RMS %.6f px, worst %.6f px\n", after.rms, after.worst);
    EXPECT_LT(after.worst, 1e-3);
    // The .geom beside each image loads through the sensor-model layer and gives the same pixels.
    for (const CTRImage* pImage : block.State().m_images)
    {
        const std::unique_ptr<ossimRpcModel> geom = CTRImage::LoadRefinedModelFile(pImage->GetRefinedModelPath());
        ASSERT_TRUE(geom) << pImage->GetRefinedModelPath().toStdString();
        for (const auto& [x, y] : block.IndependentPoints(10, 7))
        {
            ossimDpt a, b;
            geom->worldToLineSample(block.Ground(x, y), a);
            pImage->m_pRefinedModel->worldToLineSample(block.Ground(x, y), b);
            EXPECT_LT(std::hypot(a.x - b.x, a.y - b.y), 1e-9);
        }
    }
}

// A bias with rotation, scale and a different shift on each axis: the initial orientation from
// the control points removes it (one iteration on exact data changes nothing more); without
// control points the tie points only make the images agree with each other and the bias stays.
TEST_F(TrovikSolverTest, InitialOrientationRemovesASimilarityBias)
{
    for (int nControl : {6, 0})
    {
        SCOPED_TRACE(nControl);
        synth::SOptions o;
        o.dNoise = 0.0;
        o.nControlPoints = nControl;
        o.biases = {{3.0, 2e-3, -1.5e-3, -2.0, 1.5e-3, 2e-3},
                    {-2.5, -1e-3, 1e-3, 1.0, -1e-3, -1e-3},
                    {1.5, 0.0, 2e-3, 2.5, -2e-3, 0.0}};
        synth::CBlock block(o);
        ASSERT_TRUE(block.Build());
        block.State().m_settings.m_nMinIterations = 1;
        block.State().m_settings.m_nMaxIterations = 1;
        const SErrors before = SuppliedErrors(block);
        CTrovikSolver solver(&block.State());
        ASSERT_EQ(solver.Run(nullptr), 1);
        const SErrors after = CheckPointErrors(block);
        std::printf("%d control points: supplied RMS %.4f px; after RMS %.4f px, worst %.4f px\n", nControl, before.rms,
                    after.rms, after.worst);
        if (nControl)
            EXPECT_LT(after.worst, 1e-3);
        else
            EXPECT_GT(after.rms, 1.0); // the block's absolute bias remains
    }
}

// 0.1 px noise on every observation: with six control points the absolute placement of each
// image is known to about 0.1 / sqrt(6) px per axis, so the check points sit near that level.
TEST_F(TrovikSolverTest, NoisyBlockSitsAtTheLevelOfTheControlNoise)
{
    synth::CBlock block;
    ASSERT_TRUE(block.Build());
    const SErrors before = SuppliedErrors(block);
    SLogRecorder log;
    CTrovikSolver solver(&block.State());
    ASSERT_EQ(solver.Run(nullptr), 1);
    const SErrors after = CheckPointErrors(block);
    std::printf("0.1 px noise: supplied RMS %.4f px, worst %.4f px; refined RMS %.4f px, worst %.4f px, %d iterations\n",
                before.rms, before.worst, after.rms, after.worst, solver.GetIterationCount());
    EXPECT_GT(before.rms, 1.0);
    EXPECT_LT(after.rms, 0.1);
    EXPECT_LT(after.worst, 0.2);
    EXPECT_TRUE(log.Has("FINAL Bundle process started"));
    EXPECT_TRUE(log.Has("Tie points taking part: 300 (rejected by their last residual: 0, above 3.000 pix)"));
    EXPECT_TRUE(log.Has("Iteration nr. 0 - Average RMS: "));
    // The tie points' residuals through the refined models sit at the level of their noise.
    const QString sCheck = "Refined models: 300 of 300 tie points intersected again, average RMS ";
    double dTieRms = -1.0;
    for (const QString& r : log.rows)
        if (const auto at = r.indexOf(sCheck); at >= 0)
            dTieRms = r.mid(at + sCheck.size()).section(' ', 0, 0).toDouble();
    EXPECT_GT(dTieRms, 0.08);
    EXPECT_LT(dTieRms, 0.13);
    EXPECT_TRUE(log.Has("Bundle process finished - Number of TiePoints: 300 - Number of GCPs: 6 - RMS:"));
    EXPECT_TRUE(m_boxes.Shown().empty());
    // Residuals and statuses written into the project's records.
    for (const CTRPoint* p : block.State().m_tiePoints)
    {
        EXPECT_GE(p->m_dStatus, 0.0);
        EXPECT_LT(p->m_dStatus, 1.0);
    }
    for (const auto& [name, p] : block.State().m_mapCheckPoints)
    {
        EXPECT_GT(p->m_point.m_dStatus, 0.0);
        EXPECT_LT(p->m_point.m_dStatus, 0.2); // metres: about 0.1 px times the 0.5 m GSD
    }
}

// Without control points, images whose supplied models are off by different shifts along each
// image axis: the tie points make them agree with each other.
TEST_F(TrovikSolverTest, BiasesAlongEachAxisAreRemovedRelativeToEachOther)
{
    synth::SOptions o;
    o.nControlPoints = 0;
    o.biases = {
        {0.0, 0.0, 0.0, 0.0, 0.0, 0.0}, {2.0, 0.0, 0.0, -1.0, 0.0, 0.0}, {-1.5, 0.0, 0.0, 1.0, 0.0, 0.0}};
    synth::CBlock block(o);
    ASSERT_TRUE(block.Build());
    const double dBefore = RelativeError(block, true);
    CTrovikSolver solver(&block.State());
    ASSERT_EQ(solver.Run(nullptr), 1);
    const double dAfter = RelativeError(block);
    std::printf("per-axis biases, no control: relative error %.4f px supplied, %.4f px refined; check points "
                "RMS %.4f px supplied, %.4f px refined\n",
                dBefore, dAfter, SuppliedErrors(block).rms, CheckPointErrors(block).rms);
    EXPECT_GT(dBefore, 1.0);
    EXPECT_LT(dAfter, 0.05);
}

// The correction of one image from its rows: the six terms where the offsets follow an affine
// function clearly, the offsets alone where the linear part is lost in the noise or cannot be
// fitted, nothing from two rows.
TEST(TrovikSolverStatistic, CorrectionTermsAreKeptWhereTheRowsCarryThem)
{
    const struct
    {
        const char* sWhat;
        int nRows;
        SImageCorrection truth;
        double dNoise;
        bool bLinear; ///< the linear terms are expected
    } cases[] = {
        {"exact rotation and axis scales", 100, {{1.5, 2e-3, -1.5e-3}, {-2.0, 1.5e-3, 1e-3}}, 0.0, true},
        {"rotation and axis scales in 0.3 px noise", 100, {{1.5, 2e-3, -1.5e-3}, {-2.0, 1.5e-3, 1e-3}}, 0.3, true},
        {"a shift in 0.3 px noise", 100, {{1.5, 0.0, 0.0}, {-2.0, 0.0, 0.0}}, 0.3, false},
        {"0.1 px of linear terms in 0.3 px noise", 100, {{1.5, 1e-4, 0.0}, {-2.0, 0.0, 1e-4}}, 0.3, false},
        // Significant with so many rows, but too small a part of the offsets: what the error of
        // the elevation data under a real block's tie points looks like.
        {"0.15 px of linear terms from 3 000 rows", 3000, {{1.5, 1.5e-4, 0.0}, {-2.0, 0.0, 1.5e-4}}, 0.3, false},
        {"three rows", 3, {{1.5, 2e-3, -1.5e-3}, {-2.0, 1.5e-3, 1e-3}}, 0.0, false},
        {"two rows", 2, {{1.5, 0.0, 0.0}, {-2.0, 0.0, 0.0}}, 0.0, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.sWhat);
        std::mt19937 rng(7);
        std::normal_distribution<double> noise(0.0, 1.0);
        std::uniform_real_distribution<double> where(0.0, 1023.0);
        std::vector<SBundleRow> rows;
        for (int j = 0; j < c.nRows; ++j)
        {
            SBundleRow row;
            const double x = where(rng), y = where(rng);
            row.computed = Wml::Point2<double>(x, y);
            const Wml::Point2<double> moved = c.truth.Apply(x, y);
            row.observed = Wml::Point2<double>(moved.X() + c.dNoise * noise(rng), moved.Y() + c.dNoise * noise(rng));
            rows.push_back(row);
        }
        std::vector<const SBundleRow*> pointers;
        for (const SBundleRow& row : rows)
            pointers.push_back(&row);
        CTrovikSolver::SCorrectionTest test;
        const SImageCorrection e = CTrovikSolver::EstimateImageCorrection(pointers, &test);
        std::printf("%s: F %.3g, share %.3f\n", c.sWhat, test.dF, test.dShare);
        EXPECT_EQ(e.HasLinearTerms(), c.bLinear);
        if (c.nRows <= 2)
        {
            EXPECT_EQ(e.a[0], 0.0);
            EXPECT_EQ(e.b[0], 0.0);
            continue;
        }
        // Where the correction moves the rows, against where the truth moves them.
        double dWorst = 0.0;
        for (const SBundleRow& row : rows)
        {
            const Wml::Point2<double> p = e.Apply(row.computed.X(), row.computed.Y());
            const Wml::Point2<double> q = c.truth.Apply(row.computed.X(), row.computed.Y());
            dWorst = std::max(dWorst, std::hypot(p.X() - q.X(), p.Y() - q.Y()));
        }
        if (c.dNoise == 0.0 && c.bLinear)
        {
            EXPECT_LT(dWorst, 1e-9);
        }
        else if (c.nRows > 3)
        {
            EXPECT_LT(dWorst, 0.25);
        }
    }
}

// The trimmed mean of an image's residual lengths.
TEST(TrovikSolverStatistic, TrimmedMean)
{
    const struct
    {
        std::vector<double> r;
        double dMean;
    } cases[] = {
        {{}, 0.0},
        {{1.4}, 1.4},                                               // one residual is no perfect fit
        {{0.5, 0.5, 0.5}, 0.5},                                     // all equal: all pass
        {{1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 21.0}, 1.0}, // the gross one is trimmed
        {{1.0, 2.0, 3.0}, 2.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(CTrovikSolver::TrimmedMean(c.r), c.dMean);
}

// The rays of the tie points, the per-image steps, the check of the result models, the check
// files and the report on several threads give the same bits as on one (a block large enough for
// the threads).
TEST_F(TrovikSolverTest, ThreadsGiveTheResultOfOneThread)
{
    std::vector<std::vector<double>> results;
    std::vector<QByteArray> files;
    for (int nThreads : {1, 4})
    {
        synth::SOptions o;
        o.nImages = 6;
        o.nTiePoints = 1200;
        synth::CBlock block(o);
        ASSERT_TRUE(block.Build());
        block.State().m_settings.m_nMaxIterations = 12;
        CTrovikSolver solver(&block.State());
        solver.SetThreadCount(nThreads);
        solver.SetClock([] { return std::int64_t(0); }); // the report's elapsed time
        ASSERT_EQ(solver.Run(nullptr), 1);
        std::vector<double> r{solver.GetFinalAverage()};
        for (const CTRPoint* p : block.State().m_tiePoints)
        {
            r.insert(r.end(), {p->m_pos.X(), p->m_pos.Y(), p->m_pos.Z()});
            for (const CTRColl& c : p->m_vecColl)
                r.push_back(c.m_residual.X()), r.push_back(c.m_residual.Y());
        }
        for (const CTRImage* pImage : block.State().m_images)
        {
            ossimRpcModel::rpcModelStruct m;
            pImage->m_pRefinedModel->getRpcParameters(m);
            r.insert(r.end(), m.lineNumCoef, m.lineNumCoef + 20);
            r.insert(r.end(), m.sampDenCoef, m.sampDenCoef + 20);
        }
        results.push_back(r);
        const QString sBase = block.State().GetProjectFolder() + "Bundle/" + block.State().GetProjectName();
        QByteArray all;
        for (const char* ext : {".tps3d", ".tpsreport", ".trvout"})
        {
            QFile f(sBase + ext);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << ext;
            all += f.readAll();
        }
        files.push_back(all);
    }
    EXPECT_EQ(results[0], results[1]);
    EXPECT_GT(files[0].count('\n'), 1200 * 9);
    EXPECT_EQ(files[0], files[1]);
}

namespace
{
/// A refined model the images hold from an earlier run: a copy of their supplied model.
void GiveEarlierRefinedModels(synth::CBlock& block)
{
    for (CTRImage* pImage : block.State().m_images)
        pImage->SetRefinedModel(pImage->GetRpcModel());
}

bool KeptEarlierRefinedModels(synth::CBlock& block)
{
    for (CTRImage* pImage : block.State().m_images)
    {
        ossimRpcModel::rpcModelStruct a, b;
        if (!pImage->m_pRefinedModel)
            return false;
        pImage->m_pRefinedModel->getRpcParameters(a);
        pImage->GetRpcModel()->getRpcParameters(b);
        if (!std::equal(a.lineNumCoef, a.lineNumCoef + 20, b.lineNumCoef))
            return false;
    }
    return true;
}

/// No result file of a run exists.
bool NoResultFiles(synth::CBlock& block)
{
    const QString f = block.State().GetProjectFolder();
    for (const CTRImage* pImage : block.State().m_images)
        if (QFileInfo::exists(pImage->GetRefinedModelPath()))
            return false;
    return !QFileInfo::exists(f + "GCP.col") && !QFileInfo::exists(f + "CP.col") &&
           QDir(f + "Bundle").entryList(QDir::Files).isEmpty();
}

/// The values a run writes into the project's tie points.
std::vector<double> TiePointValues(const CProjectState& state)
{
    std::vector<double> v;
    for (const CTRPoint* p : state.m_tiePoints)
    {
        v.insert(v.end(), {p->m_pos.X(), p->m_pos.Y(), p->m_pos.Z(), p->m_dStatus});
        for (const CTRColl& c : p->m_vecColl)
            v.insert(v.end(), {c.m_residual.X(), c.m_residual.Y(), c.m_residual.Z()});
    }
    return v;
}

/// A progress sink that hands every position the run sets to a function: i at the start of
/// iteration i, 0 before the first and once the iteration has ended.
class CAtPosition : public CProgressSink
{
public:
    explicit CAtPosition(std::function<void(int)> f) : m_f(std::move(f)) {}
    void SetRange(int, int) override {}
    void SetPos(int nPos) override { m_f(nPos); }
    void ResetTimer() override {}
    void SetOperationText(const QString&) override {}

private:
    std::function<void(int)> m_f;
};

/// Moves the first observation of every tie point kilometres off the DEM, and back.
class CRaysOffTheSurface
{
public:
    explicit CRaysOffTheSurface(CProjectState& state) : m_state(state) {}
    void Move()
    {
        for (CTRPoint* p : m_state.m_tiePoints)
        {
            m_saved.push_back(p->m_vecColl[0].m_pt);
            p->m_vecColl[0].m_pt = Wml::Point2<double>(-40000.0, -40000.0);
        }
    }
    void Restore()
    {
        for (size_t t = 0; t < m_saved.size(); ++t)
            m_state.m_tiePoints[t]->m_vecColl[0].m_pt = m_saved[t];
        m_saved.clear();
    }
    bool Moved() const { return !m_saved.empty(); }

private:
    CProjectState& m_state;
    std::vector<Wml::Point2<double>> m_saved;
};

} // namespace

// Failures after the preparation: each tells why in the log and the box, writes no result and
// leaves the refined models and the tie points' values of the earlier run. The check of the
// result models fails models that, as they stand at the end of the iteration, place no tie
// point on the surface or do not reproduce their tie points.
TEST_F(TrovikSolverTest, FailedRunsWriteNothingAndKeepTheEarlierModels)
{
    enum EFault
    {
        NoIteration,
        AllTiePointsDropped,
        Aborted,
        ResultOffSurface,
        ResultOffItsPoints
    };
    const struct
    {
        EFault e;
        const char* log;
        bool bBox;
    } cases[] = {{NoIteration, "No iteration of the adjustment was recorded", true},
                 {AllTiePointsDropped, "Every tie point left the adjustment", true},
                 {Aborted, "Bundle process aborted!", false},
                 {ResultOffSurface, "place none of the 40 tie points on the elevation surface", true},
                 {ResultOffItsPoints, "do not reproduce their own tie points", true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.log);
        synth::SOptions o;
        o.nTiePoints = 40;
        synth::CBlock block(o);
        ASSERT_TRUE(block.Build());
        CProjectState& state = block.State();
        state.m_settings.m_nMaxIterations = 5;
        GiveEarlierRefinedModels(block);
        synth::CAbortAt abort(state, 2);
        CRaysOffTheSurface rays(state);
        bool bIterated = false;
        CAtPosition atEnd([&](int nPos) {
            if (nPos > 0)
                bIterated = true;
            else if (bIterated && c.e == ResultOffSurface) // the iteration has ended
                rays.Move();
            else if (bIterated) // image 2 45 px off its tie points
                for (CTRPoint* p : state.m_tiePoints)
                    p->m_vecColl[1].m_pt = Wml::Point2<double>(p->m_vecColl[1].m_pt.X() + 45.0, p->m_vecColl[1].m_pt.Y());
        });
        CProgressSink* pSink = c.e == Aborted ? static_cast<CProgressSink*>(&abort)
                               : c.e == ResultOffSurface || c.e == ResultOffItsPoints ? &atEnd
                                                                                      : nullptr;
        if (c.e == NoIteration)
            state.m_settings.m_nMaxIterations = 0;
        else if (c.e == AllTiePointsDropped)
            for (CTRPoint* p : state.m_tiePoints)
                p->m_vecColl[0].m_pt = Wml::Point2<double>(-40000.0, -40000.0); // kilometres outside the DEM
        // Values of an earlier run.
        for (CTRPoint* p : state.m_tiePoints)
        {
            p->m_dStatus = 0.25;
            for (CTRColl& k : p->m_vecColl)
                k.m_residual = Wml::Point3<double>(0.1, -0.2, std::hypot(0.1, 0.2));
        }
        const std::vector<double> earlier = TiePointValues(state);
        SLogRecorder log;
        CTrovikSolver solver(&state);
        EXPECT_EQ(solver.Run(pSink), 0);
        EXPECT_TRUE(log.Has(c.log));
        EXPECT_EQ(log.Has("Bundle process error!"), c.bBox);
        ASSERT_EQ(m_boxes.Shown().size(), c.bBox ? 1u : 0u);
        if (c.bBox)
        {
            EXPECT_TRUE(m_boxes.Shown()[0].sText.startsWith("Bundle process error!\n\n"));
            EXPECT_TRUE(m_boxes.Shown()[0].sText.contains(c.log)) << m_boxes.Shown()[0].sText.toStdString();
            EXPECT_EQ(m_boxes.Shown()[0].eIcon, EMsgIcon::Exclamation);
        }
        EXPECT_TRUE(NoResultFiles(block));
        EXPECT_TRUE(KeptEarlierRefinedModels(block));
        EXPECT_EQ(TiePointValues(state), earlier);
        if (c.e == Aborted) // the iteration during which the flag was set completes
        {
            EXPECT_EQ(solver.GetIterationCount(), 3);
        }
        m_boxes.Clear();
    }
}

// The refined models of a run are written all or none: where one cannot be written, every .geom
// of the previous run stays byte for byte, the run still succeeds with its models in the images,
// and the operator is told which files and why.
TEST_F(TrovikSolverTest, RefinedModelsThatCannotBeWrittenLeaveEveryFileOfThePreviousRun)
{
    synth::SOptions o;
    o.nTiePoints = 40;
    synth::CBlock block(o);
    ASSERT_TRUE(block.Build());
    CProjectState& state = block.State();
    ASSERT_EQ(CTrovikSolver(&state).Run(nullptr), 1);
    const auto ReadFileBytes = [](const QString& sPath) {
        QFile f(sPath);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    std::vector<QByteArray> previous;
    for (const CTRImage* pImage : state.m_images)
        previous.push_back(ReadFileBytes(pImage->GetRefinedModelPath()));
    // The last image's .geom is a folder now; the run's models differ from the previous ones.
    const QString sBlocked = state.m_images.back()->GetRefinedModelPath();
    ASSERT_TRUE(QFile::remove(sBlocked));
    ASSERT_TRUE(QDir().mkpath(sBlocked));
    for (CTRPoint* p : state.m_tiePoints)
        p->m_vecColl[0].m_pt = Wml::Point2<double>(p->m_vecColl[0].m_pt.X() + 0.3, p->m_vecColl[0].m_pt.Y());
    m_boxes.Clear();
    SLogRecorder log;
    ASSERT_EQ(CTrovikSolver(&state).Run(nullptr), 1);
    for (std::size_t i = 0; i + 1 < state.m_images.size(); ++i)
        EXPECT_EQ(ReadFileBytes(state.m_images[i]->GetRefinedModelPath()), previous[i]) << i;
    EXPECT_TRUE(QFileInfo(sBlocked).isDir());
    EXPECT_FALSE(QFileInfo::exists(state.RefinedModelsJournalPath()));
    ASSERT_EQ(m_boxes.Shown().size(), 1u);
    const QString sText = m_boxes.Shown()[0].sText;
    EXPECT_TRUE(sText.startsWith("The refined models of this run were not written: " + sBlocked + ": Is a directory."))
        << sText.toStdString();
    for (const CTRImage* pImage : state.m_images)
        EXPECT_TRUE(sText.contains(pImage->GetRefinedModelPath()));
    EXPECT_TRUE(log.Has("The refined models of this run were not written"));
    EXPECT_TRUE(log.Has("Bundle process finished"));
    const QStringList left = QDir(QFileInfo(sBlocked).path()).entryList(QStringList{"*.saving", ".*.saving"}, QDir::Files | QDir::Hidden);
    EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
}

namespace
{
/// Everything a run leaves: its final average, the tie points' values and the refined models.
std::vector<double> RunResult(const CProjectState& state, const CTrovikSolver& solver)
{
    std::vector<double> r = TiePointValues(state);
    r.push_back(solver.GetFinalAverage());
    for (const CTRImage* pImage : state.m_images)
    {
        ossimRpcModel::rpcModelStruct m;
        pImage->m_pRefinedModel->getRpcParameters(m);
        r.insert(r.end(), m.lineNumCoef, m.lineNumCoef + 20);
        r.insert(r.end(), m.sampNumCoef, m.sampNumCoef + 20);
    }
    return r;
}
} // namespace

// A run after an aborted or failed run gives what a first run on the same data gives.
TEST_F(TrovikSolverTest, ARunAfterAFailedRunGivesTheResultOfAFirstRun)
{
    synth::SOptions o;
    o.nTiePoints = 60;
    // Gross matches: the residuals a failed run left would reject them in the next selection.
    const auto spoil = [](synth::CBlock& block) {
        for (int t = 0; t < 3; ++t)
        {
            Wml::Point2<double>& p = block.State().m_tiePoints[10 * t]->m_vecColl[2].m_pt;
            p = Wml::Point2<double>(p.X() + 16.0, p.Y() - 12.0);
        }
    };
    std::vector<double> first;
    {
        synth::CBlock block(o);
        ASSERT_TRUE(block.Build());
        spoil(block);
        block.State().m_settings.m_nMaxIterations = 12;
        CTrovikSolver solver(&block.State());
        ASSERT_EQ(solver.Run(nullptr), 1);
        first = RunResult(block.State(), solver);
    }
    for (bool bAbort : {true, false})
    {
        SCOPED_TRACE(bAbort ? "aborted" : "failed");
        synth::CBlock block(o);
        ASSERT_TRUE(block.Build());
        spoil(block);
        CProjectState& state = block.State();
        state.m_settings.m_nMaxIterations = bAbort ? 12 : 0; // no iteration: the run fails
        synth::CAbortAt abort(state, 2);
        EXPECT_EQ(CTrovikSolver(&state).Run(bAbort ? &abort : nullptr), 0);
        state.m_bAbort = 0;
        state.m_settings.m_nMaxIterations = 12;
        CTrovikSolver solver(&state);
        ASSERT_EQ(solver.Run(nullptr), 1);
        EXPECT_EQ(RunResult(state, solver), first);
        m_boxes.Clear();
    }
}

// Matches 20 px off are left out of the fit once the first iteration has shown their residuals;
// the block sits at the level of the good observations.
TEST_F(TrovikSolverTest, GrossMatchesAreLeftOut)
{
    synth::CBlock block;
    ASSERT_TRUE(block.Build());
    for (int t = 0; t < 5; ++t)
    {
        Wml::Point2<double>& p = block.State().m_tiePoints[10 * t]->m_vecColl[2].m_pt;
        p = Wml::Point2<double>(p.X() + 16.0, p.Y() - 12.0);
    }
    SLogRecorder log;
    CTrovikSolver solver(&block.State());
    ASSERT_EQ(solver.Run(nullptr), 1);
    const SErrors after = CheckPointErrors(block);
    std::printf("5 matches 20 px off: refined RMS %.4f px, worst %.4f px\n", after.rms, after.worst);
    EXPECT_TRUE(log.Has("5 tie points left out as gross (a residual above 3.000 pix)"));
    EXPECT_LT(after.rms, 0.1);
    for (int t = 0; t < 5; ++t)
        EXPECT_GT(block.State().m_tiePoints[10 * t]->m_dStatus, block.State().m_settings.m_dInlierThreshold);
}

// A ray that meets no elevation leaves its tie point out of this run only: its observations
// (manual ones too) stay in the project, it ends rejected, and the run goes on.
TEST_F(TrovikSolverTest, TiePointWhoseRayLeavesTheSurfaceKeepsItsObservations)
{
    synth::SOptions o;
    o.nTiePoints = 30;
    synth::CBlock block(o);
    ASSERT_TRUE(block.Build());
    CTRPoint* pLost = block.State().m_tiePoints[4];
    block.State().m_mapTiePointEnts[pLost->m_nId]->m_bManual = 1;
    pLost->m_vecColl[0].m_pt = Wml::Point2<double>(-40000.0, -40000.0); // kilometres outside the DEM
    CTrovikSolver solver(&block.State());
    ASSERT_EQ(solver.Run(nullptr), 1);
    EXPECT_EQ(pLost->m_vecColl.size(), 3u);
    EXPECT_EQ(pLost->m_dStatus, -1.0);
    EXPECT_EQ(pLost->m_pos.X(), 0.0);
    EXPECT_LT(CheckPointErrors(block).rms, 0.15);
}

// Which tie points take part: automatic ones whose last residual is above the inlier threshold
// are rejected, manual ones never; a point seen on one used image is neither kept nor rejected.
TEST_F(TrovikSolverTest, TiePointSelection)
{
    synth::SOptions o;
    o.nTiePoints = 20;
    synth::CBlock block(o);
    ASSERT_TRUE(block.Build());
    CProjectState& state = block.State();
    CTRPoint* pAuto = state.m_tiePoints[0];
    CTRPoint* pManual = state.m_tiePoints[1];
    CTRPoint* pSingle = state.m_tiePoints[2];
    state.m_mapTiePointEnts[pManual->m_nId]->m_bManual = 1;
    pAuto->m_vecColl[1].m_residual = Wml::Point3<double>(3.0, 1.0, 3.2);
    pManual->m_vecColl[1].m_residual = Wml::Point3<double>(3.0, 1.0, 3.2);
    pSingle->m_vecColl.resize(1);
    pSingle->m_dStatus = 2.0;
    // A large residual on image 1: rejected while image 1 takes part, not once its use flag is off.
    state.m_tiePoints[3]->m_vecColl[0].m_residual = Wml::Point3<double>(9.0, 0.0, 9.0);
    state.m_settings.m_nMaxIterations = 3;
    CTrovikSolver solver(&state);
    ASSERT_EQ(solver.Run(nullptr), 1);
    EXPECT_EQ(pAuto->m_dStatus, -1.0);
    EXPECT_GE(pManual->m_dStatus, 0.0);
    EXPECT_EQ(pSingle->m_dStatus, 0.0);
    EXPECT_EQ(state.m_tiePoints[3]->m_dStatus, -1.0);

    for (CTRPoint* p : state.m_tiePoints)
        for (CTRColl& c : p->m_vecColl)
            c.m_residual = Wml::Point3<double>(0.0, 0.0, 0.0);
    state.m_images[0]->m_bUse = 0;
    state.m_tiePoints[3]->m_vecColl[0].m_residual = Wml::Point3<double>(9.0, 0.0, 9.0);
    CTrovikSolver again(&state);
    ASSERT_EQ(again.Run(nullptr), 1);
    EXPECT_GE(state.m_tiePoints[3]->m_dStatus, 0.0);
    EXPECT_EQ(state.m_images[0]->m_pRefinedModel, nullptr);
    EXPECT_NE(state.m_images[1]->m_pRefinedModel, nullptr);
}

// Without a coordinate system the run returns at once and makes no folder.
TEST_F(TrovikSolverTest, UndefinedCoordinateSystemReturnsAtOnce)
{
    synth::SOptions o;
    o.nTiePoints = 5;
    synth::CBlock block(o);
    ASSERT_TRUE(block.Build());
    block.State().DeleteTransformations();
    SLogRecorder log;
    CTrovikSolver solver(&block.State());
    EXPECT_EQ(solver.Run(nullptr), 0);
    EXPECT_TRUE(log.rows.empty());
    EXPECT_TRUE(m_boxes.Shown().empty());
    EXPECT_FALSE(QFileInfo::exists(block.State().GetProjectFolder() + "Bundle"));
}

// An image no control point reaches starts from its own model, and the log says so.
TEST_F(TrovikSolverTest, ImageWithoutInitialOrientationStartsFromItsOwnModel)
{
    synth::SOptions o;
    o.nTiePoints = 0;
    o.nCheckPoints = 5;
    synth::CBlock block(o);
    ASSERT_TRUE(block.Build());
    for (auto& [name, p] : block.State().m_mapGcp)
        std::erase_if(p->m_point.m_vecColl, [](const CTRColl& k) { return k.m_nImage == 2; });
    SLogRecorder log;
    CTrovikSolver solver(&block.State());
    ASSERT_EQ(solver.Run(nullptr), 1);
    EXPECT_TRUE(log.Has("No initial orientation for image img_03: its own model is used"));
    EXPECT_FALSE(log.Has("No initial orientation for image img_01"));
}

// A check point whose position the project's transformation cannot take to WGS84 gets no
// residual, and the log names it; the others get theirs.
TEST_F(TrovikSolverTest, CheckPointThatCannotBeTransformedIsReportedWithoutResidual)
{
    synth::SOptions o;
    o.nTiePoints = 20;
    o.nCheckPoints = 3;
    synth::CBlock block(o);
    ASSERT_TRUE(block.Build());
    auto& checks = block.State().m_mapCheckPoints;
    ASSERT_EQ(checks.size(), 3u);
    CGroundPt* pLost = checks.begin()->second;
    pLost->m_dX = pLost->m_dY = std::numeric_limits<double>::infinity();
    SLogRecorder log;
    CTrovikSolver solver(&block.State());
    ASSERT_EQ(solver.Run(nullptr), 1);
    EXPECT_TRUE(log.Has(QStringLiteral("No residual for %1: its position cannot be transformed to WGS84")
                            .arg(QString::fromUtf8(pLost->m_point.m_szName))));
    EXPECT_LT(pLost->m_point.m_dStatus, 0.0);
    for (const auto& [name, p] : checks)
    {
        if (p != pLost)
        {
            EXPECT_GT(p->m_point.m_dStatus, 0.0) << name.toStdString();
        }
    }
}

// Supplied models without metres per pixel: the GSD comes from the footprint, truncated to one
// decimal, in metres also when the project system is geographic (degrees).
TEST_F(TrovikSolverTest, GsdFromTheFootprintIsInMetres)
{
    for (bool bGeographic : {false, true})
    {
        SCOPED_TRACE(bGeographic);
        synth::SOptions o;
        o.nTiePoints = 20;
        o.bGeographic = bGeographic;
        synth::CBlock block(o);
        ASSERT_TRUE(block.Build());
        for (CTRImage* pImage : block.State().m_images)
            pImage->GetRpcModel()->setMetersPerPixel(ossimDpt(0.0, 0.0));
        CTrovikSolver solver(&block.State());
        ASSERT_EQ(solver.Run(nullptr), 1);
        for (CTRImage* pImage : block.State().m_images)
        {
            const ossimDpt gsd = pImage->m_pRefinedModel->getMetersPerPixel();
            EXPECT_EQ(gsd.x, gsd.y);
            EXPECT_GE(gsd.x, 0.3);
            EXPECT_LE(gsd.x, 0.7);
            EXPECT_EQ(std::round(gsd.x * 10.0) / 10.0, gsd.x);
        }
        for (const auto& [name, p] : block.State().m_mapCheckPoints)
            EXPECT_GT(p->m_dResX + p->m_dResY, 0.0);
    }
}

namespace
{
QString ReadText(const QString& sPath)
{
    QFile f(sPath);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}
} // namespace

// An iteration in which no row takes part (every ray leaves the surface in iteration 3) is not
// an iteration with no residual: the run ends on the best iteration's models, and the tie points
// are those of that iteration, which all met the surface: none ends rejected or "ni".
TEST_F(TrovikSolverTest, AnIterationWithoutRowsEndsTheRunOnTheBestIteration)
{
    synth::SOptions o;
    o.nTiePoints = 40;
    o.nControlPoints = 0;
    synth::CBlock block(o);
    ASSERT_TRUE(block.Build());
    CProjectState& state = block.State();
    state.m_settings.m_nMaxIterations = 12;
    CRaysOffTheSurface rays(state);
    CAtPosition sink([&](int nPos) {
        if (nPos == 3)
            rays.Move();
        else if (nPos == 0 && rays.Moved())
            rays.Restore();
    });
    SLogRecorder log;
    CTrovikSolver solver(&state);
    ASSERT_EQ(solver.Run(&sink), 1);
    EXPECT_TRUE(log.Has("Iteration nr. 3: Every tie point left the adjustment"));
    EXPECT_TRUE(log.Has("(average RMS ")) << "the best iteration's models are the result";
    for (const CTRPoint* p : state.m_tiePoints)
        EXPECT_GE(p->m_dStatus, 0.0) << p->m_szName;
    EXPECT_FALSE(ReadText(state.GetProjectFolder() + "Bundle/block.trvout").contains(" ni\r\n"));
    EXPECT_LT(RelativeError(block), 0.1);
}

// Observations the block can judge: a manual tie point 15 px off on one image is left out and
// named, as is a check point 12 px off; neither moves the models. Check points that all share
// the block's absolute error (no control point holds it) are no blunders. A block in which two
// matches in five are gross succeeds, and says with its figures that it left out more than a third.
TEST_F(TrovikSolverTest, BlundersAreNamedAndALargeShareLeftOutIsSaid)
{
    {
        synth::SOptions o;
        o.nControlPoints = 0;
        o.biases.assign(3, synth::SBias());
        for (synth::SBias& b : o.biases)
            b.a0 = b.b0 = 5.0; // the same on every image: the tie points cannot see it
        synth::CBlock block(o);
        ASSERT_TRUE(block.Build());
        CTrovikSolver solver(&block.State());
        ASSERT_EQ(solver.Run(nullptr), 1);
        EXPECT_GT(CheckPointErrors(block).rms, 5.0);
        for (const SMessageBoxRequest& box : m_boxes.Shown())
            ADD_FAILURE() << box.sText.toStdString();
        m_boxes.Clear();
    }
    {
        synth::CBlock block;
        ASSERT_TRUE(block.Build());
        CProjectState& state = block.State();
        CTRPoint* pManual = state.m_tiePoints[7];
        state.m_mapTiePointEnts[pManual->m_nId]->m_bManual = 1;
        Wml::Point2<double>& m = pManual->m_vecColl[1].m_pt;
        m = Wml::Point2<double>(m.X() + 9.0, m.Y() - 12.0);
        CGroundPt* pCheck = state.m_mapCheckPoints.begin()->second;
        Wml::Point2<double>& c = pCheck->m_point.m_vecColl[0].m_pt;
        c = Wml::Point2<double>(c.X() - 12.0, c.Y());
        SLogRecorder log;
        CTrovikSolver solver(&state);
        ASSERT_EQ(solver.Run(nullptr), 1);
        EXPECT_LT(CheckPointErrors(block).rms, 0.1);
        const QString sManual = QString("Manual tie point %1 on image img_02 left out: residual ").arg(pManual->m_szName);
        const QString sCheck = QString("Check point %1 on image img_01: residual ").arg(pCheck->m_point.m_szName);
        ASSERT_EQ(m_boxes.Shown().size(), 1u);
        const QString sBox = m_boxes.Shown()[0].sText;
        for (const QString& s : {sManual, sCheck})
        {
            EXPECT_TRUE(log.Has(s)) << s.toStdString();
            EXPECT_TRUE(sBox.contains(s)) << sBox.toStdString();
        }
        EXPECT_TRUE(sBox.contains("unlike those of the image's other check points")) << sBox.toStdString();
        EXPECT_FALSE(sBox.contains(QString("%1 on image img_01").arg(pManual->m_szName))) << "only its wrong click";
        EXPECT_EQ(m_boxes.Shown()[0].eIcon, EMsgIcon::Exclamation);
        m_boxes.Clear();
    }
    {
        synth::CBlock block;
        ASSERT_TRUE(block.Build());
        for (int t = 0; t < 300; t += 5)
            for (int k : {t, t + 1})
            {
                Wml::Point2<double>& p = block.State().m_tiePoints[k]->m_vecColl[k % 3].m_pt;
                p = Wml::Point2<double>(p.X() + 16.0, p.Y() - 12.0);
            }
        SLogRecorder log;
        CTrovikSolver solver(&block.State());
        ASSERT_EQ(solver.Run(nullptr), 1);
        std::printf("two matches in five 20 px off: relative error %.3f px\n", RelativeError(block));
        EXPECT_LT(RelativeError(block), 0.1);
        ASSERT_EQ(m_boxes.Shown().size(), 1u);
        const QString sBox = m_boxes.Shown()[0].sText;
        EXPECT_TRUE(sBox.contains("120 of 300 tie points left out: 120 as gross")) << sBox.toStdString();
        m_boxes.Clear();
    }
}
