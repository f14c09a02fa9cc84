// Reference data of the Add Ground Point view: the remembered lists, DEMs with their samplers,
// orthophotos with their overviews and placement, drawings, the selection edit and the layers.
#include "measurement/AddGPReference.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

namespace
{
/// A one-band GeoTIFF of the size with 0.5 m pixels at (698000, 4793000); bGeo false: none.
QString WriteRaster(const QString& sPath, int nWidth, int nHeight, bool bGeo = true)
{
    // Without registered drivers GetDriverByName would return null. Calling it again for each
    // raster does no harm.
    GDALAllRegister();
    GDALDatasetUniquePtr pDs(GetGDALDriverManager()->GetDriverByName("GTiff")->Create(
        QFile::encodeName(sPath).constData(), nWidth, nHeight, 1, GDT_Byte, nullptr));
    EXPECT_TRUE(pDs);
    if (bGeo)
    {
        // The origin is the upper-left corner and the negative pixel height makes rows run south:
        // 3000 x 2000 pixels cover 1500 m by 1000 m, down to y = 4792000.
        double gt[6] = {698000.0, 0.5, 0.0, 4793000.0, 0.0, -0.5};
        pDs->SetGeoTransform(gt);
    }
    // The dataset closes as the function returns, so the file is complete on disk before a test
    // opens the path.
    return sPath;
}

QString WritePointShapefile(const QString& sPath)
{
    GDALAllRegister();
    // A vector dataset has no size and no bands, hence the zeros and the unknown type.
    GDALDatasetUniquePtr pDs(GetGDALDriverManager()->GetDriverByName("ESRI Shapefile")->Create(
        QFile::encodeName(sPath).constData(), 0, 0, 0, GDT_Unknown, nullptr));
    OGRLayer* pLayer = pDs->CreateLayer("Marks", nullptr, wkbPoint, nullptr);
    OGRFeatureUniquePtr pFeature(OGRFeature::CreateFeature(pLayer->GetLayerDefn()));
    OGRPoint point(698010, 4792990);
    // SetGeometry copies the point, so a local one is enough; SetGeometryDirectly would take
    // ownership instead.
    pFeature->SetGeometry(&point);
    EXPECT_EQ(pLayer->CreateFeature(pFeature.get()), OGRERR_NONE);
    return sPath;
}

// A temporary folder and a drawing for one test. A CAddGPReference made after the fixture is
// destroyed before it, so the drawing still exists while the reference cleans up.
struct CReferenceFixture
{
    QTemporaryDir dir;
    VDWG hDrawing = CadCreate();
    ~CReferenceFixture()
    {
        CadDelete(hDrawing);
        // The path lists are kept under static keys and outlive the test; left filled, they would
        // hand the next test paths into a deleted folder.
        for (const char* pszKey : {CAddGPReference::kDemKey, CAddGPReference::kOrthoKey, CAddGPReference::kDrawingKey})
            CAddGPReference::WritePaths(pszKey, {});
    }
    QString Path(const QString& sName) const { return dir.filePath(sName); }
};
} // namespace

TEST(AddGPReference, OverviewLevelsHalveTheLargerSideAbove512)
{
    // The expected counts fit halving the larger side in whole numbers and counting the results
    // above 512. 1025 gives 512, so none; 1026 gives 513, so one; 3000 gives 1500, 750, 375, so
    // two; 4100 gives 2050, 1025, 512, so two as well.
    const struct
    {
        int nWidth, nHeight, nLevels;
    } cases[] = {{512, 512, 0}, {1024, 1024, 0}, {1025, 10, 0}, {10, 1026, 1}, {2000, 100, 1}, {3000, 2000, 2},
                 {4100, 4100, 2}, {5000, 10, 3}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.nWidth << " x " << c.nHeight);
        EXPECT_EQ(CAddGPReference::OverviewLevels(c.nWidth, c.nHeight), c.nLevels);
    }
}

TEST(AddGPReference, RemembersTheDemsThatStillOpen)
{
    CReferenceFixture f;
    const QString a = WriteRaster(f.Path("A.tif"), 10, 10), c = WriteRaster(f.Path("C.tif"), 20, 20);
    // B.tif is never written. Loading has to drop it from the reference and also write the
    // shortened list back to the profile.
    CAddGPReference::WritePaths(CAddGPReference::kDemKey, {a, f.Path("B.tif"), c});
    CAddGPReference reference(f.hDrawing);
    reference.LoadSelection();
    EXPECT_EQ(reference.DemPaths(), QStringList({a, c}));
    EXPECT_EQ(CAddGPReference::ReadPaths(CAddGPReference::kDemKey), QStringList({a, c}));
    // Samplers are addressed by position in the list, so with B.tif dropped C.tif is number 1.
    ASSERT_NE(reference.DemSampler(1), nullptr);
    EXPECT_NE(reference.DemSampler(0), reference.DemSampler(1));

    QStringList unlistable;
    const QString sOdd = WriteRaster(f.Path("x;y.tif"), 5, 5);
    // Listed already; a.tif beside A.tif is another file; a path with ';' cannot be listed; a
    // missing file is skipped.
    const QString sLower = WriteRaster(f.Path("a.tif"), 10, 10);
    // The return value holds only the paths listed before, and unlistable only those with ';'. Of
    // the four paths just a.tif is appended. A.tif and a.tif are two files only where the file
    // system tells case apart.
    EXPECT_EQ(reference.AddDems({a, sLower, sOdd, f.Path("missing.tif")}, unlistable), QStringList({a}));
    EXPECT_EQ(unlistable, QStringList({sOdd}));
    EXPECT_EQ(reference.DemPaths(), QStringList({a, c, sLower}));

    // C.tif moves from position 1 to 0 when the others are removed. The same pointer afterwards
    // shows that a kept DEM keeps its sampler and is not opened anew.
    CDemUtils* pSamplerC = reference.DemSampler(1);
    reference.ApplySelection({c}, {}, {});
    EXPECT_EQ(reference.DemPaths(), QStringList({c}));
    EXPECT_EQ(reference.DemSampler(0), pSamplerC);
    EXPECT_EQ(CAddGPReference::ReadPaths(CAddGPReference::kDemKey), QStringList({c}));
}

TEST(AddGPReference, OrthophotosGetOverviewsAndALayerEach)
{
    CReferenceFixture f;
    QDir(f.dir.path()).mkdir("other");
    const QString sBig = WriteRaster(f.Path("Ortho.tif"), 3000, 2000);
    const QString sSmall = WriteRaster(f.Path("small.tif"), 1024, 1024);
    // The same file title in another folder: paths identify an orthophoto, titles do not.
    const QString sTwin = WriteRaster(f.Path("other/Ortho.tif"), 3000, 2000);
    const QString sNoGeo = WriteRaster(f.Path("nogeo.tif"), 100, 100, false);
    CAddGPReference reference(f.hDrawing);

    QStringList asked, failed, unlistable;
    // Both callbacks note the file asked about before they answer, so asked shows which files
    // raised the question and in which order.
    auto yes = [&asked](const QString& s) { asked << s; return true; };
    auto no = [&asked](const QString& s) { asked << s; return false; };
    // A refused overview build leaves the orthophoto out. The empty result means only that no path
    // was shown already.
    EXPECT_TRUE(reference.AddOrthophotos({sTwin}, no, failed, unlistable).isEmpty());
    EXPECT_EQ(asked, QStringList({sTwin}));
    EXPECT_TRUE(reference.Orthophotos().empty());

    asked.clear();
    // The raster without a geotransform is left out with no question and no entry in failed; the
    // other three are placed and remembered.
    reference.AddOrthophotos({sBig, sSmall, sNoGeo, sTwin}, yes, failed, unlistable);
    EXPECT_EQ(asked, QStringList({sBig, sTwin}));   // the 1024 x 1024 one needs no overviews
    EXPECT_TRUE(failed.isEmpty());
    ASSERT_EQ(reference.Orthophotos().size(), 3u);
    EXPECT_EQ(CAddGPReference::ReadPaths(CAddGPReference::kOrthoKey), QStringList({sBig, sSmall, sTwin}));

    // The keys start at 200 and follow the order of placing: Ortho.tif 200, small.tif 201, its
    // twin 202. The skipped raster uses up no number.
    const COrthoImage& big = reference.Orthophotos().at(200);
    GDALRasterBand* pBand = big.pDataset->GetRasterBand(1);
    // 3000 pixels halve to 1500 and 750; the next step, 375, is no longer above 512.
    ASSERT_EQ(pBand->GetOverviewCount(), 2);
    EXPECT_EQ(pBand->GetOverview(0)->GetXSize(), 1500);
    EXPECT_EQ(pBand->GetOverview(1)->GetXSize(), 750);
    EXPECT_EQ(reference.Orthophotos().at(201).pDataset->GetRasterBand(1)->GetOverviewCount(), 0);
    // Placement: the raster's size, its lower-left corner, 1 / pixel size pixels per unit.
    int w = 0, h = 0;
    CadImagePlaceGetSize(big.hPlace, &w, &h);
    EXPECT_EQ(w, 3000);
    EXPECT_EQ(h, 2000);
    EXPECT_EQ(CadImagePlaceGetID(big.hPlace), 200);
    // 0.5 m pixels give 1 / 0.5 = 2 pixels per unit.
    EXPECT_DOUBLE_EQ(CadImagePlaceGetPixelsPerUnit(big.hPlace), 2.0);
    EXPECT_DOUBLE_EQ(CadEntityGetLeft(big.hPlace), 698000.0);
    // The placement is anchored at the lower left, while the geotransform names the top: 2000 rows
    // of 0.5 m lie 1000 m below it.
    EXPECT_DOUBLE_EQ(CadEntityGetBottom(big.hPlace), 4793000.0 - 1000.0);
    EXPECT_EQ(CadLayerGetName(big.hLayer), "Ortho");
    EXPECT_EQ(CadLayerGetLock(big.hLayer), 1);
    const COrthoImage& twin = reference.Orthophotos().at(202);
    EXPECT_NE(twin.hLayer, big.hLayer);   // same file title, a layer of its own

    // Shown already: reported; removing the first leaves its twin's layer and placement.
    EXPECT_EQ(reference.AddOrthophotos({sBig}, yes, failed, unlistable), QStringList({sBig}));
    // The entry behind big is gone after this call and must not be read again; twin is still used,
    // so removing one entry has to leave references to the others valid.
    reference.ApplySelection({}, {sSmall, sTwin}, {});
    EXPECT_EQ(reference.Orthophotos().size(), 2u);
    EXPECT_EQ(CadLayerGetID(twin.hLayer), CadEntityGetLayerID(twin.hPlace));
    EXPECT_EQ(CadEntityIsErased(twin.hPlace), 0);
    EXPECT_EQ(CAddGPReference::ReadPaths(CAddGPReference::kOrthoKey), QStringList({sSmall, sTwin}));

    // Opened again from the profile, in the same order, with the overviews now present.
    CAddGPReference reopened(f.hDrawing);
    // The second reference works on the same drawing while the first is still alive, and takes its
    // files from the profile alone.
    reopened.LoadSelection();
    EXPECT_EQ(reopened.OrthoPaths(), QStringList({sSmall, sTwin}));
}

TEST(AddGPReference, AFailedOverviewBuildPlacesNothing)
{
    CReferenceFixture f;
    const QString sOrtho = WriteRaster(f.Path("blocked.tif"), 2000, 2000);
    // A folder of that name keeps GDAL from creating the overview file, so the build fails
    // although the answer is yes. 2000 pixels need one level, so a build is really tried.
    QDir(f.dir.path()).mkdir("blocked.tif.ovr");   // where GDAL would write the overviews
    CAddGPReference reference(f.hDrawing);
    QStringList failed, unlistable;
    reference.AddOrthophotos({sOrtho}, [](const QString&) { return true; }, failed, unlistable);
    EXPECT_EQ(failed, QStringList({sOrtho}));
    EXPECT_TRUE(reference.Orthophotos().empty());
    // A failed build must leave no half-placed image in the drawing.
    EXPECT_EQ(CadCountEntities(f.hDrawing), 0);

    // Here the path enters the list directly, as if remembered from an earlier run. Loading meets
    // the same blocked build, shows nothing and forgets the path.
    CAddGPReference::WritePaths(CAddGPReference::kOrthoKey, {sOrtho});
    reference.LoadSelection();
    EXPECT_TRUE(reference.Orthophotos().empty());
    EXPECT_TRUE(CAddGPReference::ReadPaths(CAddGPReference::kOrthoKey).isEmpty());
}

TEST(AddGPReference, DrawingsKeepTheCaseOfTheirPathsAndTheLayersGoOnTop)
{
    CReferenceFixture f;
    const QString sShape = WritePointShapefile(f.Path("Marks.shp"));
    CAddGPReference reference(f.hDrawing);
    QStringList unlistable;
    // The result would name drawings already there, and there are none. The path with ';' is
    // refused although no such file exists.
    EXPECT_TRUE(reference.AddDrawings({sShape, f.Path("a;b.dxf")}, unlistable).isEmpty());
    EXPECT_EQ(unlistable, QStringList({f.Path("a;b.dxf")}));
    EXPECT_EQ(CAddGPReference::ReadPaths(CAddGPReference::kDrawingKey), QStringList({sShape}));
    EXPECT_TRUE(reference.Drawings().empty());   // imported by the next opening

    CAddGPReference::WritePaths(CAddGPReference::kDrawingKey, {sShape, f.Path("gone.dxf")});
    // The layer exists before loading, so LoadSelection has to lift it above the layers it adds
    // itself.
    CadAddLayer(f.hDrawing, "Point", 1, 0, -3);
    reference.LoadSelection();
    ASSERT_EQ(reference.Drawings().size(), 1u);
    EXPECT_EQ(reference.Drawings().begin()->first, sShape);
    // The shapefile holds one layer with one point, and one handle is kept for it.
    EXPECT_EQ(reference.Drawings().begin()->second.size(), 1u);
    EXPECT_EQ(CAddGPReference::ReadPaths(CAddGPReference::kDrawingKey), QStringList({sShape}));
    // Once imported, the same path is reported as present.
    EXPECT_EQ(reference.AddDrawings({sShape}, unlistable), QStringList({sShape}));
    // A name that differs in case only is another file: listed, not imported yet.
    const QString sOther = WritePointShapefile(f.Path("MARKS.shp"));
    EXPECT_TRUE(reference.AddDrawings({sOther}, unlistable).isEmpty());
    EXPECT_EQ(CAddGPReference::ReadPaths(CAddGPReference::kDrawingKey), QStringList({sShape, sOther}));

    // "Point" on top, "Reference Area" (locked) under it.
    const VHANDLE hArea = CadGetLayerByName(f.hDrawing, "Reference Area");
    ASSERT_NE(hArea, 0u);
    EXPECT_EQ(CadLayerGetLock(hArea), 1);
    QStringList order;
    // The walk runs from the lowest layer to the topmost, so the last name is the one drawn on
    // top.
    for (VHANDLE h = CadGetFirstLayer(f.hDrawing); h; h = CadGetNextLayer(f.hDrawing, h))
        order << CadLayerGetName(h);
    // The check guards the index size - 2 below.
    ASSERT_GE(order.size(), 2);
    EXPECT_EQ(order.last(), "Point");
    EXPECT_EQ(order[order.size() - 2], "Reference Area");

    // Empty lists remove everything, the entities of the imported drawing included.
    reference.ApplySelection({}, {}, {});
    EXPECT_TRUE(reference.Drawings().empty());
    EXPECT_EQ(CadCountEntities(f.hDrawing), 0);
}
