// The yardstick of the real-data adjustment tests (support/IndependentMatches): its RPC arithmetic
// against GDAL's transformer, its reading of the program's keyword lists, its drift, and its
// across-track figures of the supplied triplet models.
#include "../platform/ossim/OssimTestUtil.h"
#include "support/IndependentMatches.h"
#include "support/TestData.h"

#include <ossim/base/ossimKeywordlist.h>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>

namespace
{
// Reads the model of triplet image k, counted from 1. A failure marks the test failed and returns
// a default model, since an ASSERT can't be used in a function that returns a value.
CPlainRpc Supplied(int k)
{
    std::string sError;
    std::optional<CPlainRpc> m =
        CPlainRpc::FromImage(TestDataPathStd(QString("pleiades-triplet/img_0%1.tif").arg(k)), sError);
    EXPECT_TRUE(m) << sError;
    return m.value_or(CPlainRpc());
}

// Opens the terrain that the drift and across-track figures are measured on; it fails in the same
// way as Supplied.
CPlainDem Dem()
{
    std::string sError;
    std::optional<CPlainDem> dem =
        CPlainDem::Open(TestDataPathStd("pleiades-triplet/dem_msl.tif"), true, sError);
    EXPECT_TRUE(dem) << sError;
    return dem.value_or(CPlainDem());
}
} // namespace

TEST(IndependentMeasure, ModelsAgreeWithGdalsTransformerBothWays)
{
    for (int k = 1; k <= 3; ++k)
    {
        TripletRpc rpc;
        ASSERT_TRUE(LoadTripletRpc(k, rpc));
        const GdalRpcTransformer gdal(rpc.info);
        ASSERT_TRUE(gdal.valid());
        const CPlainRpc model = Supplied(k);
        double worstImage = 0.0, worstBack = 0.0;
        // The corners, edge middles and centre of a 1024 x 1024 image at three heights: 27 points
        // per model, with the worst one judged.
        for (double col : {0.0, 511.5, 1023.0})
            for (double row : {0.0, 511.5, 1023.0})
                for (double h : {0.0, 250.0, 900.0})
                {
                    double lon = 0.0, lat = 0.0, c = 0.0, r = 0.0, pixel = 0.0, line = 0.0;
                    ASSERT_TRUE(model.ToGround(col, row, h, lon, lat)) << col << ' ' << row << ' ' << h;
                    model.ToImage(lon, lat, h, c, r);
                    // Image to ground and back at the same height must return to the starting
                    // pixel. This tests the inverse against the model's own forward formula, while
                    // GDAL below tests the forward formula itself.
                    worstBack = std::max(worstBack, std::hypot(c - col, r - row));
                    ASSERT_TRUE(gdal.groundToImage(lon, lat, h, pixel, line));
                    // GDAL counts from the top left corner of the first pixel, the RPC from its centre.
                    worstImage = std::max(worstImage, std::hypot(c + 0.5 - pixel, r + 0.5 - line));
                }
        EXPECT_LT(worstImage, 1e-6) << "img_0" << k;
        EXPECT_LT(worstBack, 1e-6) << "img_0" << k;
    }
}

TEST(IndependentMeasure, KeywordListModelAndItsDrift)
{
    // The supplied model written as the program writes refined ones, then with its samples moved.
    TripletRpc rpc;
    ASSERT_TRUE(LoadTripletRpc(2, rpc));
    rpc.model.setImageSize(ossimDpt(1024, 1024));
    ossimKeywordlist kwl;
    ASSERT_TRUE(rpc.model.saveState(kwl));
    QTemporaryDir dir;
    const std::string sSame = dir.filePath("same.geom").toStdString();
    const std::string sMoved = dir.filePath("moved.geom").toStdString();
    ASSERT_TRUE(kwl.write(sSame.c_str()));
    // Adding an existing keyword replaces its value. A changed offset moves every projected point
    // by the same amount, so the drift is known in advance wherever it is sampled.
    kwl.add(nullptr, "samp_off", rpc.info.dfSAMP_OFF + 2.0);
    kwl.add(nullptr, "line_off", rpc.info.dfLINE_OFF - 1.5);
    ASSERT_TRUE(kwl.write(sMoved.c_str()));

    const CPlainRpc supplied = Supplied(2);
    const CPlainDem dem = Dem();
    std::string sError;
    const std::optional<CPlainRpc> same = CPlainRpc::FromGeom(sSame, supplied, sError);
    ASSERT_TRUE(same) << sError;
    const std::optional<CPlainRpc> moved = CPlainRpc::FromGeom(sMoved, supplied, sError);
    ASSERT_TRUE(moved) << sError;
    // Writing the model out and reading it back must lose no precision that matters: under a
    // millionth of a pixel.
    EXPECT_LT(ModelDrift(supplied, *same, dem), 1e-6);
    // The shift is 2 samples and -1.5 lines, and the drift is its length: sqrt(4 + 2.25) = 2.5 px.
    EXPECT_NEAR(ModelDrift(supplied, *moved, dem), 2.5, 1e-6);

    // A coefficient that is not a number must make the reading fail with an error that names the
    // keyword, and not yield a model that projects to NaN.
    kwl.add(nullptr, "samp_num_coeff_07", "nan");
    ASSERT_TRUE(kwl.write(sMoved.c_str()));
    EXPECT_FALSE(CPlainRpc::FromGeom(sMoved, supplied, sError));
    EXPECT_NE(sError.find("samp_num_coeff_07"), std::string::npos) << sError;
}

TEST(IndependentMeasure, SuppliedTripletHasItsKnownRelativeBias)
{
    // The supplied models' relative error measured once by hand with other matches: a bias of
    // -0.69, -1.19 and -0.53 px across track.
    const CPlainDem dem = Dem();
    // Indexed from 0 while the files are numbered from 1, hence the + 1 wherever a pair is turned
    // into a file name or printed.
    const CPlainRpc models[3] = {Supplied(1), Supplied(2), Supplied(3)};
    const struct
    {
        int a, b;
        double dSigned;
    } pairs[] = {{0, 1, -0.69}, {0, 2, -1.19}, {1, 2, -0.53}};
    for (const auto& p : pairs)
    {
        const std::vector<SPlainMatch> matches =
            MatchIndependently(TestDataPathStd(QString("pleiades-triplet/img_0%1.tif").arg(p.a + 1)),
                               TestDataPathStd(QString("pleiades-triplet/img_0%1.tif").arg(p.b + 1)));
        const SAcrossTrack e = AcrossTrackError(matches, models[p.a], models[p.b], dem);
        std::printf("img_0%d / img_0%d: %d matches, across track %.3f px, signed %.3f px\n", p.a + 1, p.b + 1,
                    e.nUsed, e.dMeanAbs, e.dSignedMean);
        // Guards the two means below: with few matches they could come out right by chance.
        EXPECT_GT(e.nUsed, 3000);
        EXPECT_NEAR(e.dSignedMean, p.dSigned, 0.05);
        // The mean absolute error must equal the signed one with its sign turned, 1.19 against
        // -1.19 for the second pair. That holds only if nearly all errors lie on the negative
        // side, so the figure is a steady bias; scatter around zero would make the absolute mean
        // larger.
        EXPECT_NEAR(e.dMeanAbs, -p.dSigned, 0.05);
    }
}
