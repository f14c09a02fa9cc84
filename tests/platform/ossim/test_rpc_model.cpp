#include <ossim/imaging/ossimImageGeometry.h>
#include <fstream>
#include <QTemporaryDir>
#include "OssimTestUtil.h"
#include "support/TestData.h"

#include <ossim/base/ossimEcefPoint.h>
#include <ossim/base/ossimKeywordlist.h>
#include <ossim/projection/ossimRpcModel.h>
#include <ossim/projection/ossimRpcSolver.h>

#include <QFileInfo>
#include <cpl_string.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cmath>
#include <memory>

namespace
{
// Ground points on a regular 10 x 10 x 10 grid spanning the model's validity box.
template <class F>
void forValidityGrid(const ossimRpcModel& model, F&& f)
{
    ossimRpcModel::rpcModelStruct p;
    model.getRpcParameters(p);
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 10; ++j)
            for (int k = 0; k < 10; ++k)
                f(ossimGpt(p.latOffset + p.latScale * (-1.0 + 2.0 * i / 9.0),
                           p.lonOffset + p.lonScale * (-1.0 + 2.0 * j / 9.0),
                           p.hgtOffset + p.hgtScale * (-1.0 + 2.0 * k / 9.0)));
}

ossimKeywordlist referenceGeom()
{
    ossimKeywordlist kwl(TestDataPathStd("geom/phr_gizeh_img2.geom"), ':');
    EXPECT_FALSE(kwl.getErrorStatus()) << kwl.getErrorMessage();
    return kwl;
}

// GDAL's metadata set made straight from the keyword list's texts.
GDALRPCInfoV2 gdalInfoFromKeywordlist(const ossimKeywordlist& kwl)
{
    CPLStringList md;
    const char* scalars[][2] = {{"line_off", "LINE_OFF"},       {"samp_off", "SAMP_OFF"},
                                {"lat_off", "LAT_OFF"},         {"long_off", "LONG_OFF"},
                                {"height_off", "HEIGHT_OFF"},   {"line_scale", "LINE_SCALE"},
                                {"samp_scale", "SAMP_SCALE"},   {"lat_scale", "LAT_SCALE"},
                                {"long_scale", "LONG_SCALE"},   {"height_scale", "HEIGHT_SCALE"}};
    for (const auto& s : scalars)
        md.SetNameValue(s[1], kwl.find(s[0]));
    const char* sets[][2] = {{"line_num_coeff_", "LINE_NUM_COEFF"},
                             {"line_den_coeff_", "LINE_DEN_COEFF"},
                             {"samp_num_coeff_", "SAMP_NUM_COEFF"},
                             {"samp_den_coeff_", "SAMP_DEN_COEFF"}};
    for (const auto& s : sets)
    {
        std::string joined;
        for (int i = 0; i < 20; ++i)
        {
            char key[32];
            std::snprintf(key, sizeof key, "%s%02d", s[0], i);
            joined += std::string(kwl.find(key)) + " ";
        }
        md.SetNameValue(s[1], joined.c_str());
    }
    GDALRPCInfoV2 info{};
    EXPECT_TRUE(GDALExtractRPCInfoV2(md.List(), &info));
    return info;
}
}

// GDAL counts image coordinates from the pixel corner, the model from the pixel centre:
// GDAL's results are ours + 0.5 on both axes.
TEST(ossimRpcModel, GroundToImageAgreesWithGdalOnTheTriplet)
{
    for (int image = 1; image <= 3; ++image)
    {
        SCOPED_TRACE(image);
        TripletRpc rpc;
        ASSERT_TRUE(LoadTripletRpc(image, rpc));
        GdalRpcTransformer gdal(rpc.info);
        ASSERT_TRUE(gdal.valid());
        double worst = 0.0;
        forValidityGrid(rpc.model, [&](const ossimGpt& g) {
            ossimDpt ours;
            rpc.model.worldToLineSample(g, ours);
            double pixel = 0.0, line = 0.0;
            ASSERT_TRUE(gdal.groundToImage(g.lon, g.lat, g.hgt, pixel, line));
            worst = std::max({worst, std::abs(ours.x + 0.5 - pixel), std::abs(ours.y + 0.5 - line)});
        });
        EXPECT_LT(worst, 1e-6);
    }
}

// The crop's model keeps its scene's offsets (sample offset 18 743.5 on a 1 028-pixel crop): the
// crop and one crop size around it are served.
TEST(ossimRpcModel, ImageToGroundAndBackReturnsThePixel)
{
    TripletRpc rpc;
    ASSERT_TRUE(LoadTripletRpc(2, rpc));
    ASSERT_GT(rpc.model.getImageSize().x, 1000.0);
    ossimRpcModel::rpcModelStruct p;
    rpc.model.getRpcParameters(p);
    ASSERT_GT(p.sampOffset, 18000.0);
    double worst = 0.0;
    for (int i = 0; i <= 10; ++i)
        for (int j = 0; j <= 10; ++j)
            for (double h : {p.hgtOffset - p.hgtScale, p.hgtOffset, p.hgtOffset + p.hgtScale})
            {
                const ossimDpt ip(-1024.0 + 307.1 * i, -1024.0 + 307.1 * j);
                ossimGpt g;
                rpc.model.lineSampleHeightToWorld(ip, h, g);
                ASSERT_FALSE(g.hasNans());
                EXPECT_EQ(g.hgt, h);
                ossimDpt back;
                rpc.model.worldToLineSample(g, back);
                worst = std::max({worst, std::abs(back.x - ip.x), std::abs(back.y - ip.y)});
            }
    EXPECT_LT(worst, 1e-6);
    // Beyond the fitted region the start is poor and exact Newton steps finish.
    for (const ossimDpt ip : {ossimDpt(4000.0, -3000.0), ossimDpt(-3000.0, 4000.0)})
    {
        ossimGpt g;
        rpc.model.lineSampleHeightToWorld(ip, p.hgtOffset + 2.0 * p.hgtScale, g);
        ASSERT_FALSE(g.hasNans());
        ossimDpt back;
        rpc.model.worldToLineSample(g, back);
        EXPECT_LT((back - ip).length(), 1e-6);
    }
    ossimGpt g;
    rpc.model.lineSampleHeightToWorld(ossimDpt(ossim::nan(), 0.0), 0.0, g);
    EXPECT_TRUE(g.hasNans());
}

// A model fitted over a small crop, whose fitted inverse start is off by a fraction of a pixel:
// one correction step is not convergence (the first step once ended the iteration, 0.02 px off).
TEST(ossimRpcModel, ImageToGroundConvergesOnAFittedCropModel)
{
    TripletRpc rpc;
    ASSERT_TRUE(LoadTripletRpc(1, rpc));
    std::vector<ossimDpt> img;
    std::vector<ossimGpt> gnd;
    for (int k = 0; k < 6; ++k)
        for (int a = 0; a <= 10; ++a)
            for (int b = 0; b <= 10; ++b)
            {
                const ossimGpt g(43.262 + 0.0006 * (a - 5), 5.443 + 0.0008 * (b - 5), 100.0 + 80.0 * k);
                ossimDpt p;
                rpc.model.worldToLineSample(g, p);
                img.push_back(p);
                gnd.push_back(g);
            }
    ossimRpcSolver solver(true, false);
    solver.solveCoefficients(img, gnd);
    std::unique_ptr<ossimRpcModel> crop(solver.createRpcModel());
    ASSERT_TRUE(crop);
    double worst = 0.0;
    for (size_t i = 0; i < img.size(); i += 7)
    {
        ossimGpt g;
        crop->lineSampleHeightToWorld(img[i], gnd[i].hgt, g);
        ASSERT_FALSE(g.hasNans());
        ossimDpt back;
        crop->worldToLineSample(g, back);
        worst = std::max({worst, std::abs(back.x - img[i].x), std::abs(back.y - img[i].y)});
    }
    EXPECT_LT(worst, 1e-6);
}

// A model the adjustment fitted on a few hundred metres with the solver's one-degree ground
// scales: its polynomials have other roots hundreds of kilometres away, within the normalised
// box. Every pixel of the image and of a margin of one image size around it, at the heights of
// the model, finds the root on the image's own ground and projects back to the pixel; far
// beyond that margin there is no ground point rather than another root.
TEST(ossimRpcModel, ImageToGroundOfAModelFittedFarInsideItsScales)
{
    const QString sPath = QFileInfo(QString::fromUtf8(__FILE__)).absolutePath() + "/data/crop_fit_one_degree_scales.geom";
    const ossimKeywordlist kwl(ossimFilename(sPath.toStdString()), ':');
    ASSERT_FALSE(kwl.getErrorStatus()) << kwl.getErrorMessage();
    ossimRpcModel model;
    ASSERT_TRUE(model.loadState(kwl)) << model.getErrorMessage();
    ossimRpcModel::rpcModelStruct p;
    model.getRpcParameters(p);
    ASSERT_EQ(p.latScale, 1.0);
    ASSERT_EQ(model.getImageSize().x, 0.0); // the model serves the box of its image offsets
    const ossimGpt centre(p.latOffset, p.lonOffset);
    double worstBack = 0.0, farthest = 0.0;
    for (int i = -15; i <= 15; ++i)
        for (int k = -15; k <= 15; ++k)
            for (double h : {p.hgtOffset - p.hgtScale, p.hgtOffset, p.hgtOffset + p.hgtScale})
            {
                const ossimDpt ip(p.sampOffset + p.sampScale * i / 5.0, p.lineOffset + p.lineScale * k / 5.0);
                ossimGpt g;
                model.lineSampleHeightToWorld(ip, h, g);
                ASSERT_FALSE(g.hasNans()) << ip.x << ", " << ip.y << ", " << h;
                ossimDpt back;
                model.worldToLineSample(g, back);
                worstBack = std::max(worstBack, (back - ip).length());
                farthest = std::max(farthest, (ossimEcefPoint(g) - ossimEcefPoint(ossimGpt(centre.lat, centre.lon, h))).length());
            }
    EXPECT_LT(worstBack, 1e-6);
    EXPECT_LT(farthest, 2500.0); // the image covers 800 m; lines of sight lean over 640 m of height
    EXPECT_GT(model.getMetersPerPixel().x, 0.1);
    ossimGpt g;
    model.lineSampleHeightToWorld(ossimDpt(p.sampOffset + 30.0 * p.sampScale, p.lineOffset), p.hgtOffset, g);
    EXPECT_TRUE(g.hasNans());
}

TEST(ossimRpcModel, ImagingRayFollowsTheLineOfSightDownwards)
{
    TripletRpc rpc;
    ASSERT_TRUE(LoadTripletRpc(1, rpc));
    ossimRpcModel::rpcModelStruct p;
    rpc.model.getRpcParameters(p);
    const ossimDpt ip(612.0, 312.0);
    ossimEcefRay ray;
    rpc.model.imagingRay(ip, ray);
    ASSERT_FALSE(ray.hasNans());
    EXPECT_NEAR(ray.direction().length(), 1.0, 1e-12);
    // Downwards: the direction points towards the Earth's centre side of the origin.
    const ossimEcefPoint o = ray.origin();
    EXPECT_LT(ray.direction().dot(ossimEcefVector(o.x(), o.y(), o.z()).unitVector()), -0.8);
    // Points of the line of sight at other heights lie on the ray within a centimetre.
    for (double h : {p.hgtOffset - 0.5 * p.hgtScale, p.hgtOffset, p.hgtOffset + 0.5 * p.hgtScale})
    {
        ossimGpt g;
        rpc.model.lineSampleHeightToWorld(ip, h, g);
        const ossimEcefVector d = ossimEcefPoint(g) - o;
        const double off = (d - ray.direction() * d.dot(ray.direction())).length();
        EXPECT_LT(off, 0.01) << h;
    }
}

TEST(ossimRpcModel, ReferenceGeomEvaluatesAsGdalDoesWithTheSameCoefficients)
{
    const ossimKeywordlist kwl = referenceGeom();
    ossimRpcModel model;
    ASSERT_TRUE(model.loadState(kwl)) << model.getErrorMessage();
    GdalRpcTransformer gdal(gdalInfoFromKeywordlist(kwl));
    ASSERT_TRUE(gdal.valid());
    double worst = 0.0;
    forValidityGrid(model, [&](const ossimGpt& g) {
        ossimDpt ours;
        model.worldToLineSample(g, ours);
        double pixel = 0.0, line = 0.0;
        ASSERT_TRUE(gdal.groundToImage(g.lon, g.lat, g.hgt, pixel, line));
        worst = std::max({worst, std::abs(ours.x + 0.5 - pixel), std::abs(ours.y + 0.5 - line)});
    });
    EXPECT_LT(worst, 1e-8);
    EXPECT_DOUBLE_EQ(model.getMetersPerPixel().x, 0.557925422590874);
    EXPECT_DOUBLE_EQ(model.getMetersPerPixel().y, 0.522764718488769);
    EXPECT_EQ(model.getImageSize().x, 40000.0);
    EXPECT_EQ(model.getImageSize().y, 14452.0);
}

TEST(ossimRpcModel, SaveAndLoadKeepEveryCoefficientWithAndWithoutPrefix)
{
    ossimRpcModel model;
    ASSERT_TRUE(model.loadState(referenceGeom())) << model.getErrorMessage();
    ossimRpcModel::rpcModelStruct before;
    model.getRpcParameters(before);
    for (const char* prefix : {static_cast<const char*>(nullptr), "image0.projection."})
    {
        SCOPED_TRACE(prefix ? prefix : "(none)");
        ossimKeywordlist kwl(':');
        ASSERT_TRUE(model.saveState(kwl, prefix));
        EXPECT_STREQ(kwl.find(prefix, "type"), "ossimRpcModel");
        EXPECT_STREQ(kwl.find(prefix, "polynomial_format"), "B");
        std::unique_ptr<ossimRpcModel> copy(new ossimRpcModel);
        ASSERT_TRUE(copy->loadState(kwl, prefix)) << copy->getErrorMessage();
        ossimRpcModel::rpcModelStruct after;
        copy->getRpcParameters(after);
        EXPECT_TRUE(SameRpcParameters(before, after));
        EXPECT_EQ(copy->getMetersPerPixel(), model.getMetersPerPixel());
        // Every key of the reference list is written, the adjustment block included.
        const ossimKeywordlist reference = referenceGeom();
        for (const auto& entry : reference.getMap())
            EXPECT_NE(kwl.find(prefix, entry.first.c_str()), nullptr) << entry.first;
    }
    std::unique_ptr<ossimRpcModel> dup(model.dup());
    ossimRpcModel::rpcModelStruct dupped;
    dup->getRpcParameters(dupped);
    EXPECT_TRUE(SameRpcParameters(before, dupped));
}

// Other tools write the keys of an RPC model under the type of the library's RPC-based models,
// with values in triple quotes; such a .geom loads as the same RPC model.
TEST(ossimRpcModel, RpcBasedModelTypesWithTripleQuotedValuesLoadAsRpc)
{
    ossimRpcModel reference;
    ASSERT_TRUE(reference.loadState(referenceGeom())) << reference.getErrorMessage();
    ossimRpcModel::rpcModelStruct expected;
    reference.getRpcParameters(expected);
    QTemporaryDir dir;
    for (const char* type : {"ossimRpcModel", "ossimQuickbirdRpcModel", "ossimIkonosRpcModel", "ossimNitfRpcModel",
                             "ossimPleiadesModel", "ossimSpot6Model"})
    {
        SCOPED_TRACE(type);
        std::string text;
        const ossimKeywordlist source = referenceGeom();
        for (const auto& [key, value] : source.getMap())
        {
            if (key == "type")
                text += "type:  \"\"\"" + std::string(type) + "\"\"\"\r\n";
            else if (key == "line_off" || key == "image_id")
                text += key + ":  \"\"\"" + value + "\"\"\"\r\n";
            else
                text += key + ":  " + value + "\r\n";
        }
        text += "support_data.description:  \"\"\"first line\r\nsecond: line\r\n\"\"\"\r\n";
        const std::string path = dir.filePath("model.geom").toStdString();
        {
            std::ofstream out(path, std::ios::binary);
            out << text;
        }
        const ossimKeywordlist kwl(ossimFilename(path), ':');
        ASSERT_FALSE(kwl.getErrorStatus()) << kwl.getErrorMessage();
        EXPECT_EQ(kwl.findKey("support_data.description"), "first line\r\nsecond: line");
        ossimRpcModel model;
        ASSERT_TRUE(model.loadState(kwl)) << model.getErrorMessage();
        ossimRpcModel::rpcModelStruct loaded;
        model.getRpcParameters(loaded);
        EXPECT_TRUE(SameRpcParameters(expected, loaded));
        ossimImageGeometry geometry;
        EXPECT_TRUE(geometry.loadState(kwl));
    }
}

// What saveState writes, loadState reads from the file: an image id over two lines, and a
// model whose centre does not project (no finite metres per pixel) from lists the fuzzer found.
TEST(ossimRpcModel, SavedListsOfLoadedModelsLoadAgainFromTheirFile)
{
    const struct
    {
        const char* input;
        const char* prefix;
    } cases[] = {{"geom-multiline-image-id-model-unloadable.geom", nullptr},
                 {"geom-nan-gsd-saved-unloadable.geom", "projection."}};
    QTemporaryDir dir;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.input);
        const ossimKeywordlist source(FuzzInputPath(c.input).toStdString(), ':');
        ASSERT_FALSE(source.getErrorStatus()) << source.getErrorMessage();
        ossimRpcModel model;
        ASSERT_TRUE(model.loadState(source, c.prefix)) << model.getErrorMessage();
        ossimKeywordlist saved(':');
        ASSERT_TRUE(model.saveState(saved, c.prefix));
        for (const auto& [key, value] : saved.getMap())
            EXPECT_TRUE(value.find("nan") == std::string::npos && value.find("inf") == std::string::npos)
                << key << ": " << value;
        const std::string path = dir.filePath("saved.geom").toStdString();
        ASSERT_TRUE(saved.write(path)) << saved.getErrorMessage();
        const ossimKeywordlist back(path, ':');
        ASSERT_FALSE(back.getErrorStatus()) << back.getErrorMessage();
        ossimRpcModel again;
        ASSERT_TRUE(again.loadState(back, c.prefix)) << again.getErrorMessage();
        ossimRpcModel::rpcModelStruct a, b;
        model.getRpcParameters(a);
        again.getRpcParameters(b);
        EXPECT_TRUE(SameRpcParameters(a, b));
        EXPECT_EQ(back.findKey(c.prefix ? c.prefix : "", "image_id"),
                  source.findKey(c.prefix ? c.prefix : "", "image_id"));
    }
    // A model without finite metres per pixel (the fuzzed list's, before image to ground found
    // its centre): the keys are left out, not written as nan, and the list loads.
    ossimRpcModel model;
    ASSERT_TRUE(model.loadState(referenceGeom())) << model.getErrorMessage();
    model.setMetersPerPixel(ossimDpt(std::nan(""), std::nan("")));
    ossimKeywordlist saved(':');
    ASSERT_TRUE(model.saveState(saved, "projection."));
    EXPECT_FALSE(saved.hasKey("projection.meters_per_pixel_x"));
    EXPECT_FALSE(saved.hasKey("projection.meters_per_pixel_y"));
    ossimKeywordlist back(':');
    ASSERT_TRUE(back.parseString(saved.toString()));
    ossimRpcModel again;
    EXPECT_TRUE(again.loadState(back, "projection.")) << again.getErrorMessage();
}

TEST(ossimRpcModel, DamagedKeywordListsAreRefusedAndLeaveTheModelAsItWas)
{
    const struct
    {
        const char* key;
        const char* value; // nullptr: the key is removed
        const char* reason;
    } cases[] = {
        {"samp_num_coeff_07", "0.0x3", "samp_num_coeff_07 is not a number"},
        {"line_den_coeff_19", nullptr, "missing keyword line_den_coeff_19"},
        {"lat_off", "", "lat_off is not a number"},
        {"height_scale", "0", "scale is 0"},
        {"type", "ossimSpot5Model", "not an RPC model"},
        {"polynomial_format", "C", "polynomial_format"},
        {"adjustment_0.adj_param_1.parameter", "2.5", "adjusts the model"},
    };
    TripletRpc rpc;
    ASSERT_TRUE(LoadTripletRpc(3, rpc));
    ossimRpcModel::rpcModelStruct before;
    rpc.model.getRpcParameters(before);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.key);
        ossimKeywordlist kwl = referenceGeom();
        if (c.value)
            kwl.add(c.key, c.value);
        else
            kwl.remove(nullptr, c.key);
        EXPECT_FALSE(rpc.model.loadState(kwl));
        EXPECT_NE(rpc.model.getErrorMessage().find(c.reason), std::string::npos) << rpc.model.getErrorMessage();
        ossimRpcModel::rpcModelStruct after;
        rpc.model.getRpcParameters(after);
        EXPECT_TRUE(SameRpcParameters(before, after));
    }
}

TEST(ossimRpcModel, SetAttributesChecksItsInputAndRecomputesTheGsdOnlyWhenAsked)
{
    TripletRpc rpc;
    ASSERT_TRUE(LoadTripletRpc(1, rpc));
    // Pleiades images are sampled at about half a metre.
    const ossimDpt gsd = rpc.model.getMetersPerPixel();
    EXPECT_GT(gsd.x, 0.3);
    EXPECT_LT(gsd.x, 1.0);
    EXPECT_GT(gsd.y, 0.3);
    EXPECT_LT(gsd.y, 1.0);

    ossimRpcModel::rpcModelStruct p;
    rpc.model.getRpcParameters(p);
    const std::vector<double> sn(p.sampNumCoef, p.sampNumCoef + 20), sd(p.sampDenCoef, p.sampDenCoef + 20),
        ln(p.lineNumCoef, p.lineNumCoef + 20), ld(p.lineDenCoef, p.lineDenCoef + 20);
    ossimRpcModel copy(rpc.model);
    copy.setMetersPerPixel(ossimDpt(2.0, 3.0));
    ASSERT_TRUE(copy.setAttributes(p.sampOffset, p.lineOffset, p.sampScale, p.lineScale, p.latOffset, p.lonOffset,
                                   p.hgtOffset, p.latScale, p.lonScale, p.hgtScale, sn, sd, ln, ld,
                                   ossimRpcModel::B, false));
    EXPECT_EQ(copy.getMetersPerPixel(), ossimDpt(2.0, 3.0));
    EXPECT_FALSE(copy.setAttributes(p.sampOffset, p.lineOffset, p.sampScale, p.lineScale, p.latOffset,
                                    p.lonOffset, p.hgtOffset, p.latScale, p.lonScale, p.hgtScale,
                                    std::vector<double>(19, 0.0), sd, ln, ld));
    EXPECT_EQ(copy.getMetersPerPixel(), ossimDpt(2.0, 3.0));
}
