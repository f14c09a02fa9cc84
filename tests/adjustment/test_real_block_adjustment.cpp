// The whole road on the real triplet, judged apart from the program: dem_msl.tif as the external
// DEM (whole, or cut to the central 70 % of the scene on each axis), no ground control, the
// tie-point search and Run Bundle through their commands; then independent matches (support/
// IndependentMatches) through the supplied and the refined models. Refined models must remove
// the supplied relative bias on every pair without moving an image as a whole.
#include "SearchFixture.h"
#include "Utm31Transformation.h"
#include "support/IndependentMatches.h"
#include "support/TestData.h"

#include "adjustment/BundleCommand.h"
#include "adjustment/SearchTiePoints.h"
#include "adjustment/SearchTiePointsCommand.h"
#include "ui/MessageBox.h"

#include <gdal_priv.h>
#include <gdal_utils.h>
#include <ogr_spatialref.h>

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>

namespace
{
/// The main window's part in the search command: the dialog runs the search on every core.
class CSearchWindow : public CSearchCommandWindow
{
public:
    explicit CSearchWindow(CProjectState& state) : m_state(state) {}
    void DisableControlsForJob() override {}
    void RestoreControlsAfterJob() override {}
    int RunSearchDialog(int& nFound) override
    {
        CSearchTiePoints search(&m_state, 0, nullptr);
        const int nResult = search.Run();
        // Read after Run has ended, and whatever its result, so the command gets the count for a
        // failed search as well.
        nFound = search.GetFoundCount();
        return nResult;
    }

private:
    // A reference: the project has to outlive the window.
    CProjectState& m_state;
};

// Counts from 0 while the files count from 1: k = 0 gives img_01.tif.
std::string TripletImage(int k)
{
    return TestDataPathStd(QString("pleiades-triplet/img_0%1.tif").arg(k + 1));
}

/// dem_msl.tif cut to the central fraction of the images' ground extent on each axis, written
/// to sPath; false when a step fails.
bool CropDemToScene(const CPlainRpc (&models)[3], const CPlainDem& dem, double dFraction,
                    const QString& sPath)
{
    const std::unique_ptr<OGRCoordinateTransformation> ct = MakeUtm31Transformation();
    // Starts inside out, so the first corner sets all four bounds.
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const CPlainRpc& m : models)
        for (const auto& [c, r] : {std::pair(0, 0), std::pair(1, 0), std::pair(1, 1), std::pair(0, 1)})
        {
            // Transform works in place: after the condition lon and lat hold easting and northing
            // in metres, which is what the bounds collect. A missing transformation is caught here
            // too, before its first use.
            double lon = 0.0, lat = 0.0, h = 0.0;
            if (!ct || !dem.Intersect(m, c * (m.Width() - 1.0), r * (m.Height() - 1.0), lon, lat, h)
                || !ct->Transform(1, &lon, &lat))
                return false;
            x0 = std::min(x0, lon);
            x1 = std::max(x1, lon);
            y0 = std::min(y0, lat);
            y1 = std::max(y1, lat);
        }
    // The margin cut off on each side. With a fraction of 0.7 and an extent of 10,000 m it is 0.5
    // * 0.3 * 10,000 = 1500 m, which leaves the central 7000 m.
    const double mx = 0.5 * (1.0 - dFraction) * (x1 - x0), my = 0.5 * (1.0 - dFraction) * (y1 - y0);
    // In the order -projwin takes them: left, top, right, bottom. The top is the larger northing,
    // so y1 comes before y0.
    const std::string sWindow[4] = {std::to_string(x0 + mx), std::to_string(y1 - my), std::to_string(x1 - mx),
                                    std::to_string(y0 + my)};
    // Points into the strings of sWindow, which must stay unchanged until the options are made;
    // the null pointer ends the list.
    const char* args[] = {"-projwin",         sWindow[0].c_str(), sWindow[1].c_str(),
                          sWindow[2].c_str(), sWindow[3].c_str(), nullptr};
    GDALDatasetUniquePtr src(GDALDataset::Open(TestDataPathStd("pleiades-triplet/dem_msl.tif").c_str(),
                                               GDAL_OF_RASTER | GDAL_OF_READONLY));
    GDALTranslateOptions* pOptions = GDALTranslateOptionsNew(const_cast<char**>(args), nullptr);
    GDALDatasetH hDst =
        src ? GDALTranslate(sPath.toUtf8().constData(), src.get(), pOptions, nullptr) : nullptr;
    // Freed before the result is looked at, so the failing path gives the options back as well.
    GDALTranslateOptionsFree(pOptions);
    std::printf("DEM cut to E %.1f-%.1f, N %.1f-%.1f (scene E %.1f-%.1f, N %.1f-%.1f)\n", x0 + mx, x1 - mx,
                y0 + my, y1 - my, x0, x1, y0, y1);
    if (!hDst)
        return false;
    // Closing writes what is still buffered; the project can read the file only after that.
    GDALClose(hDst);
    return true;
}

struct SRealBlockCase
{
    double dSpacing;
    bool bCroppedDem;
};

// Found by GoogleTest through the type's namespace; a failing case then reads "10 m, cropped DEM"
// instead of a dump of bytes.
void PrintTo(const SRealBlockCase& c, std::ostream* os)
{
    *os << c.dSpacing << " m, " << (c.bCroppedDem ? "cropped" : "whole") << " DEM";
}

class RealBlockAdjustment : public ::testing::TestWithParam<SRealBlockCase>
{};
} // namespace

TEST_P(RealBlockAdjustment, RefinedModelsRemoveTheRelativeBiasWithoutDrifting)
{
    std::string sError;
    const std::optional<CPlainDem> dem =
        CPlainDem::Open(TestDataPathStd("pleiades-triplet/dem_msl.tif"), true, sError);
    ASSERT_TRUE(dem) << sError;
    // Read from the image files and not from the project, so the judgement does not depend on what
    // the program made of them.
    CPlainRpc supplied[3];
    for (int k = 0; k < 3; ++k)
    {
        std::optional<CPlainRpc> m = CPlainRpc::FromImage(TripletImage(k), sError);
        ASSERT_TRUE(m) << sError;
        supplied[k] = *m;
    }
    // Declared before the project, so the folder with the cut DEM is removed only after the
    // project that uses it is gone.
    QTemporaryDir dir;
    QString sDemFile;
    if (GetParam().bCroppedDem)
    {
        sDemFile = dir.filePath("dem_msl.tif");
        ASSERT_TRUE(CropDemToScene(supplied, *dem, 0.7, sDemFile));
    }

    CTripletProject p(GetParam().dSpacing, sDemFile);
    ASSERT_TRUE(p.ok());
    p.m_state.m_settings.m_bShowReport = 0;
    CScriptedMessageBoxService boxes;
    CMessageBoxServiceGuard guard(boxes);
    CSearchWindow window(p.m_state);
    QElapsedTimer timer;
    timer.start();
    ASSERT_EQ(SearchTiePointsCommand(p.m_state, window), 1);
    const size_t nTiePoints = p.m_state.m_tiePoints.size();
    // restart returns the time so far and begins again from zero, so the bundle's time does not
    // include the search.
    const qint64 nSearchMs = timer.restart();
    const int nBundle = RunBundle(p.m_state, nullptr);
    std::printf("search %.1f s, bundle %.1f s\n", nSearchMs / 1000.0, timer.elapsed() / 1000.0);
    // Any box is a failure here. They are listed before the result is asserted, so that a failed
    // run also shows what it told the operator.
    for (const auto& box : boxes.Shown())
        ADD_FAILURE() << "box: " << box.sText.toStdString();
    ASSERT_EQ(nBundle, 1) << nTiePoints << " tie points";

    CPlainRpc refined[3];
    for (int k = 0; k < 3; ++k)
    {
        // The refined model is read back from the file the run saved, so the saving is tested
        // along with the adjustment.
        std::optional<CPlainRpc> m = CPlainRpc::FromGeom(
            p.m_state.m_images[k]->GetRefinedModelPath().toStdString(), supplied[k], sError);
        ASSERT_TRUE(m) << sError;
        refined[k] = *m;
        const double dDrift = ModelDrift(supplied[k], refined[k], *dem);
        std::printf("img_0%d: refined model %.3f px from the supplied one at most\n", k + 1, dDrift);
        // Without ground control nothing ties the block to the ground but the supplied models and
        // the DEM, so agreement between the images must not be bought by moving them away.
        EXPECT_LE(dDrift, 3.0) << "img_0" << k + 1;
    }
    std::printf("%zu tie points at %.0f m, %s DEM\n", nTiePoints, GetParam().dSpacing,
                GetParam().bCroppedDem ? "cropped" : "whole");
    for (const auto& [a, b] : {std::pair(0, 1), std::pair(0, 2), std::pair(1, 2)})
    {
        // The matches come from the two images alone; the same set is measured with the supplied
        // and with the refined models, so the difference is due to the models.
        const std::vector<SPlainMatch> matches = MatchIndependently(TripletImage(a), TripletImage(b));
        const SAcrossTrack before = AcrossTrackError(matches, supplied[a], supplied[b], *dem);
        const SAcrossTrack after = AcrossTrackError(matches, refined[a], refined[b], *dem);
        std::printf("img_0%d / img_0%d: %d matches, across track %.3f px (signed %.3f) supplied, %.3f px "
                    "(signed %.3f) refined\n",
                    a + 1, b + 1, after.nUsed, before.dMeanAbs, before.dSignedMean, after.dMeanAbs,
                    after.dSignedMean);
        // Keeps the two means below from resting on a handful of matches.
        EXPECT_GT(after.nUsed, 3000);
        EXPECT_LT(after.dMeanAbs, before.dMeanAbs) << "img_0" << a + 1 << " / img_0" << b + 1;
        // An improvement alone is not enough: a pair that goes from 2.0 to 0.5 px passes the check
        // above and fails this one.
        EXPECT_LT(after.dMeanAbs, 0.3) << "img_0" << a + 1 << " / img_0" << b + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Triplet, RealBlockAdjustment,
                         ::testing::Values(SRealBlockCase{10.0, false}, SRealBlockCase{25.0, false},
                                           SRealBlockCase{10.0, true}, SRealBlockCase{25.0, true}),
                         [](const ::testing::TestParamInfo<SRealBlockCase>& info) {
                             // GoogleTest allows only letters, digits and underscores here and
                             // wants each name once. 10.0 is written as "10", giving
                             // Spacing10mCroppedDem; a spacing such as 2.5 would bring in a point
                             // and need another form.
                             return QString("Spacing%1m%2")
                                 .arg(info.param.dSpacing)
                                 .arg(info.param.bCroppedDem ? "CroppedDem" : "WholeDem")
                                 .toStdString();
                         });
