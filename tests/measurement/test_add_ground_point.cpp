// Adding a ground point on reference data: overview levels, the remembered selection, the
// placement of orthophotos, candidates, chip stretch, the pick and its height, the checks of OK,
// the source picture, and the ADDGP pass over the real triplet.

#include "measurement/AddGPDlg.h"
#include "measurement/AddGPModel.h"
#include "measurement/AddGroundPoint.h"
#include "measurement/EditSelectionDlg.h"

#include "cad/cad.h"
#include "nertools/Profile.h"
#include "project/GroundPt.h"
#include "project/LayerLevels.h"
#include "project/LogMessage.h"
#include "project/OverviewDrawing.h"
#include "project/PointFiles.h"
#include "project/ProjectState.h"
#include "project/TRImage.h"
#include "support/TestData.h"
#include "ui/Beep.h"
#include "ui/MessageBox.h"

#include <ossim/base/ossimConstants.h>

#include <gdal_priv.h>
#include <gdal_utils.h>
#include <ogrsf_frmts.h>
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <functional>

namespace
{
// Stands in for the real beep so that a test stays silent and can compare what would have sounded.
// Calls are kept in order as frequency and duration pairs, and nothing clears the list between
// steps, so a comparison with the whole list also proves that no other beep came earlier in the
// test.
class CBeepRecorder : public IBeepService
{
public:
    void Beep(unsigned int nFrequency, unsigned int nMilliseconds) override { beeps.push_back({nFrequency, nMilliseconds}); }
    std::vector<std::pair<unsigned, unsigned>> beeps;
};

/// A north-up GeoTIFF in UTM 31 N: nWidth x nHeight pixels of dPixel metres from (dLeft, dTop).
bool WriteGeoTiff(const QString& sPath, int nWidth, int nHeight, double dLeft, double dTop, double dPixel,
                  const std::function<double(int, int)>& value, GDALDataType eType = GDT_Byte)
{
    GDALAllRegister();
    GDALDriver* pDriver = GetGDALDriverManager()->GetDriverByName("GTiff");
    // The smart pointer closes the dataset when the function returns, and closing is what
    // completes the file on disk. Callers therefore can open the path as soon as they have the
    // result.
    GDALDatasetUniquePtr ds(pDriver->Create(sPath.toUtf8().constData(), nWidth, nHeight, 1, eType, nullptr));
    if (!ds)
        return false;
    // GDAL's order is left edge, pixel width, row rotation, top edge, column rotation, pixel
    // height; the height is negative because rows run south. With left 1000, top 2000, 50 x 50
    // pixels of 10 m, the image covers X 1000 to 1500 and Y 1500 to 2000, and the point (1250,
    // 1750) falls at column 25, row 25.
    double gt[6] = {dLeft, dPixel, 0.0, dTop, 0.0, -dPixel};
    ds->SetGeoTransform(gt);
    OGRSpatialReference srs;
    srs.importFromEPSG(32631);
    ds->SetSpatialRef(&srs);
    // Values are gathered as doubles whatever the band type, and RasterIO converts them to eType
    // on writing. The caller picks values that fit the type, as with the modulo 256 pattern for
    // byte images.
    std::vector<double> v(size_t(nWidth) * size_t(nHeight));
    for (int r = 0; r < nHeight; ++r)
        for (int c = 0; c < nWidth; ++c)
            v[size_t(r) * size_t(nWidth) + size_t(c)] = value(c, r);
    return ds->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, nWidth, nHeight, v.data(), nWidth, nHeight, GDT_Float64,
                                          0, 0) == CE_None;
}

// Each test gets a fresh folder, scripted message boxes and recorded beeps. The guards are
// declared after the services they are given, so they are destroyed first and do not outlive them;
// keep that order when adding members.
struct AddGpTest : ::testing::Test
{
    QTemporaryDir dir;
    CScriptedMessageBoxService boxes;
    CMessageBoxServiceGuard boxGuard{boxes};
    CBeepRecorder beeps;
    CBeepServiceGuard beepGuard{beeps};

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The remembered paths are stored outside any model, so a list left by an earlier test
        // would be picked up by the next LoadSelection. Emptying the three keys makes the tests
        // independent of their order.
        for (const char* key : {CAddGPReference::kDemKey, CAddGPReference::kOrthoKey, CAddGPReference::kDrawingKey})
            CAddGPReference::WritePaths(key, {});
    }
    QString Path(const QString& sName) const { return dir.filePath(sName); }
    // The texts of the boxes shown since the last Clear, in the order they appeared. Comparing the
    // whole list checks the order and also that no further box came up.
    QStringList Texts() const
    {
        QStringList texts;
        for (const auto& r : boxes.Shown())
            texts << r.sText;
        return texts;
    }
};
} // namespace

TEST(AddGpRules, CandidatesUpToFiveHundredPixelsOutside)
{
    const ossimIrect rect(0, 0, 1023, 1023);
    // For the rectangle 0 to 1023 the accepted range is -500 to 1523 on both axes, limits
    // included. The half-pixel cases 1523.5 and -500.5 must fail, so a position may not be rounded
    // or truncated before it is compared.
    const struct
    {
        double x, y;
        bool in;
    } cases[] = {{512, 512, true}, {-400, 512, true}, {-500, 512, true}, {-501, 512, false},
                 {1523, 512, true}, {1524, 512, false}, {512, 1523.5, false}, {512, -500.5, false}};
    for (const auto& c : cases)
        EXPECT_EQ(CAddGPModel::IsCandidatePosition(rect, c.x, c.y, nullptr), c.in) << c.x << ", " << c.y;
    // The distance is measured from the middle of the rectangle, (0 + 1023) / 2 = 511.5. Offsets
    // of 30 and 40 give the hypotenuse 50. The argument is optional: the cases above pass null.
    double d = 0.0;
    CAddGPModel::IsCandidatePosition(rect, 511.5 + 30, 511.5 + 40, &d);
    EXPECT_DOUBLE_EQ(d, 50.0);

    GPImageCandidate a, b;
    a.distance = 3.0;
    b.distance = 7.0;
    EXPECT_EQ(CompareCandidateDistance(&a, &b), -1);
    EXPECT_EQ(CompareCandidateDistance(&b, &a), 1);
}

TEST(AddGpRules, NextIdIsAboveTheLargestOfTheMap)
{
    std::map<QString, CGroundPt*> map;
    // An empty map starts the numbering at 100001. Otherwise the result is the largest id plus
    // one, here 100009 + 1, and neither the order of the names nor the small id 7 has an
    // influence. The map only points to the local objects and does not own them.
    EXPECT_EQ(CAddGPModel::NextPointId(map), 100001);
    CGroundPt a, b, c;
    a.m_point.m_nId = 100005;
    b.m_point.m_nId = 100009;
    c.m_point.m_nId = 7;
    map = {{"a", &a}, {"b", &b}, {"c", &c}};
    EXPECT_EQ(CAddGPModel::NextPointId(map), 100010);
}

TEST(AddGpRules, ChipStretchByType)
{
    // 8 bits: the window itself, whatever the check box says.
    cv::Mat w8(4, 4, CV_8UC3);
    // The upper bound of randu is exclusive, so the window holds values 0 to 255. A maximum norm
    // of 0 means that every channel of every pixel came through unchanged.
    cv::randu(w8, 0, 256);
    for (int bAuto : {0, 1})
        EXPECT_EQ(cv::norm(CAddGPModel::StretchChip(w8, OSSIM_UINT8, bAuto), w8, cv::NORM_INF), 0.0);

    // 11 bits without the automatic contrast: 0..2047 onto 0..255.
    cv::Mat w11(1, 3, CV_16UC3);
    w11.at<cv::Vec3w>(0, 0) = {0, 0, 0};
    w11.at<cv::Vec3w>(0, 1) = {1024, 1024, 1024};
    w11.at<cv::Vec3w>(0, 2) = {2047, 2047, 2047};
    const cv::Mat c11 = CAddGPModel::StretchChip(w11, OSSIM_USHORT11, 0);
    EXPECT_EQ(c11.at<cv::Vec3b>(0, 0)[0], 0);
    // 1024 / 2047 x 255 is 127.56, so one grey level of tolerance lets the code round or truncate.
    EXPECT_NEAR(c11.at<cv::Vec3b>(0, 1)[0], 128, 1);
    EXPECT_EQ(c11.at<cv::Vec3b>(0, 2)[0], 255);
    // 11 bits with values above 2047 and the automatic contrast: the clamped high end lies
    // below the low one, and the two are swapped: 2047..3000 is shown, 3000 at the top.
    const cv::Mat c11High = CAddGPModel::StretchChip(cv::Mat(4, 4, CV_16UC3, cv::Scalar::all(3000)), OSSIM_USHORT11, 1);
    EXPECT_EQ(c11High.at<cv::Vec3b>(2, 2)[0], 255);

    // Flat chips (low == high) and types without a bit depth give a chip, never a division by
    // zero or a throw.
    const struct
    {
        cv::Mat window;
        int type;
    } flat[] = {{cv::Mat(8, 8, CV_16UC3, cv::Scalar::all(300)), OSSIM_UINT16},
                {cv::Mat(8, 8, CV_16SC3, cv::Scalar::all(-20)), OSSIM_SINT16},
                {cv::Mat(8, 8, CV_32SC3, cv::Scalar::all(5)), OSSIM_SINT32},
                {cv::Mat(8, 8, CV_64FC3, cv::Scalar::all(0.5)), OSSIM_FLOAT64}};
    // Every window here holds a single value, so the span between low and high is zero. Only the
    // type and the size of the result are checked; which grey level a flat chip gets is left open.
    for (const auto& f : flat)
    {
        cv::Mat chip;
        ASSERT_NO_THROW(chip = CAddGPModel::StretchChip(f.window, f.type, 1)) << f.type;
        EXPECT_EQ(chip.type(), CV_8UC3);
        EXPECT_EQ(chip.size(), f.window.size());
    }
    // An Int16 chip with a spread is stretched over its values.
    cv::Mat w16s(1, 2, CV_16SC3);
    // The negative value checks that the data are read as signed. Taken as unsigned 16-bit, -100
    // would become 65436, lie above 1000 and turn the order of the two greys round.
    w16s.at<cv::Vec3s>(0, 0) = {-100, -100, -100};
    w16s.at<cv::Vec3s>(0, 1) = {1000, 1000, 1000};
    const cv::Mat c16s = CAddGPModel::StretchChip(w16s, OSSIM_SINT16, 1);
    EXPECT_LT(c16s.at<cv::Vec3b>(0, 0)[0], c16s.at<cv::Vec3b>(0, 1)[0]);
}

TEST_F(AddGpTest, AutomaticChipStretchCountsOnlyTheImage)
{
    // A bright 16-bit image much smaller than the chip: nearly all of the window is fill, which
    // pulled the automatic stretch down so that most of the image showed white.
    const int W = 300, H = 200;
    // The product of sine and cosine stays within -1 to 1, so the values lie between 1000 and
    // 3000. They fit UInt16 and are far from a fill value of 0, which makes any influence of the
    // fill on the stretch visible.
    const auto value = [](int c, int r) { return 2000.0 + 1000.0 * std::sin(c * 0.07) * std::cos(r * 0.05); };
    ASSERT_TRUE(WriteGeoTiff(Path("bright.tif"), W, H, 1000, 5000, 0.5, value, GDT_UInt16));
    cv::Mat alone(H, W, CV_16UC1);
    for (int r = 0; r < H; ++r)
        for (int c = 0; c < W; ++c)
            alone.at<ushort>(r, c) = cv::saturate_cast<ushort>(value(c, r));
    // A chip has three channels, so the single band is repeated to get the same layout. The image
    // without any fill around it, stretched by itself, is then the reference for the part of the
    // chip that it covers.
    cv::Mat alone3;
    cv::merge(std::vector<cv::Mat>(3, alone), alone3);
    const cv::Mat expected = CAddGPModel::StretchChip(alone3, OSSIM_UINT16, 1);

    CAddGPModel model;
    GPImageCandidate candidate;
    candidate.path = Path("bright.tif");
    candidate.imagePoint = {10.0, 10.0};
    candidate.scalarType = OSSIM_UINT16;
    model.m_candidates = {candidate};
    model.LoadCurrentImage(1);
    ASSERT_EQ(model.Chips().size(), 1u);
    const cv::Mat& chip = model.Chips()[0];
    ASSERT_EQ(chip.size(), cv::Size(CAddGPModel::ChipSize, CAddGPModel::ChipSize));
    // The chip is centred on the image point, so (x0, y0) is the image position of its top left
    // pixel, negative here. Image pixel (0, 0) therefore sits at chip column -x0 = ChipSize / 2 -
    // 10, and the rectangle below cuts out exactly the image.
    const int x0 = 10 - CAddGPModel::ChipSize / 2, y0 = 10 - CAddGPModel::ChipSize / 2;
    EXPECT_EQ(cv::norm(chip(cv::Rect(-x0, -y0, W, H)), expected, cv::NORM_INF), 0.0);
    // reshape(1) spreads the three channels out, giving 180000 values, while total() counts the
    // 60000 pixels. The check thus asks that less than a third of the image is at full white. It
    // guards the comparison above, which two equally saturated pictures would pass as well.
    EXPECT_LT(cv::countNonZero(expected.reshape(1) == 255), int(expected.total()));
}

TEST_F(AddGpTest, AddButtonsTellTheOperatorAndRestartForOrthophotosAndDrawings)
{
    const auto grey = [](int c, int r) { return (c + r) % 256; };
    ASSERT_TRUE(WriteGeoTiff(Path("dem.tif"), 20, 20, 0, 200, 10, [](int, int) { return 1.0; }, GDT_Float32));
    ASSERT_TRUE(WriteGeoTiff(Path("Big.tif"), 3000, 2000, 1000, 5000, 0.5, grey));
    ASSERT_TRUE(WriteGeoTiff(Path("Wide.tif"), 1100, 100, 1000, 5000, 0.5, grey));
    // Only the folder is made; there is no dem.tif in it. The refusal further down therefore rests
    // on the semicolon in the path and not on reading the file.
    ASSERT_TRUE(QDir().mkpath(Path("a;b")));
    CAddGPModel model;
    // A cancelled file dialog: nothing.
    EXPECT_EQ(model.AddDems({}), 0);
    EXPECT_EQ(model.AddOrthophotos({}), 0);
    EXPECT_EQ(model.AddDrawings({}), 0);
    EXPECT_TRUE(boxes.Shown().empty());

    EXPECT_EQ(model.AddDems({Path("dem.tif")}), 0);
    EXPECT_TRUE(boxes.Shown().empty());
    // One call can be refused for two reasons. Each reason gets its own box listing its files, the
    // semicolon one first, although that file was given second. Adding DEMs returns 0 and, unlike
    // orthophotos and drawings, does not ask for a restart.
    EXPECT_EQ(model.AddDems({Path("dem.tif"), Path("a;b/dem.tif")}), 0);
    EXPECT_EQ(Texts(), QStringList({"Following files cannot be added, their paths hold ';':\n" + Path("a;b/dem.tif") + "\n",
                                    "Following DEMs are already imported:\n" + Path("dem.tif") + "\n"}));

    // The question names the file; Yes builds and places, No leaves the file out.
    boxes.Clear();
    // The answers are used in the order of the questions, one for each file without pyramid
    // levels: Yes for Big.tif, No for Wide.tif. The restart notice is still shown after the
    // refusal, because one file was added.
    boxes.QueueAnswer(EMsgResult::Yes);
    boxes.QueueAnswer(EMsgResult::No);
    EXPECT_EQ(model.AddOrthophotos({Path("Big.tif"), Path("Wide.tif")}), CAddGPModel::EndRestart);
    EXPECT_EQ(Texts(), QStringList({Path("Big.tif") + " has not pyramidal levels. Do you want to build it?",
                                    Path("Wide.tif") + " has not pyramidal levels. Do you want to build it?",
                                    "Add Ground Point UI will be restarted.."}));
    EXPECT_EQ(boxes.Shown()[0].eButtons, EMsgButtons::YesNo);
    EXPECT_EQ(model.Reference().OrthoPaths(), QStringList({Path("Big.tif")}));
    {
        GDALDatasetUniquePtr ds(GDALDataset::Open(Path("Big.tif").toUtf8().constData(), GDAL_OF_RASTER));
        // The 3000 pixel width is halved to 1500 and then 750, and no third level of 375 is made.
        // The file is opened a second time here to see what was written to disk, not what the
        // model holds in memory.
        ASSERT_EQ(ds->GetRasterBand(1)->GetOverviewCount(), 2);
        EXPECT_EQ(ds->GetRasterBand(1)->GetOverview(0)->GetXSize(), 1500);
        EXPECT_EQ(ds->GetRasterBand(1)->GetOverview(1)->GetXSize(), 750);
    }
    // The orthophotos are keyed by number, the first one at 200. A number that is not in use gives
    // null and does not throw.
    EXPECT_EQ(model.OrthoDataset(200), model.Reference().Orthophotos().at(200).pDataset.get());
    EXPECT_EQ(model.OrthoDataset(201), nullptr);
    boxes.Clear();
    EXPECT_EQ(model.AddOrthophotos({Path("Big.tif")}), CAddGPModel::EndRestart);
    EXPECT_EQ(Texts(), QStringList({"Following Orthophoto are already imported:\n" + Path("Big.tif") + "\n",
                                    "Add Ground Point UI will be restarted.."}));

    // Drawings are only listed here (with the case of their paths); a listed one that failed to
    // import is listed again, one imported is refused.
    boxes.Clear();
    // Roads.DXF was never created, and the call still succeeds: the path is stored without opening
    // the file. The failure comes up only at LoadSelection below, which also takes the path off
    // the remembered list, so the second load is silent.
    EXPECT_EQ(model.AddDrawings({Path("Roads.DXF")}), CAddGPModel::EndRestart);
    EXPECT_EQ(Texts(), QStringList({"Add Ground Point UI will be restarted.."}));
    EXPECT_EQ(CAddGPReference::ReadPaths(CAddGPReference::kDrawingKey), QStringList({Path("Roads.DXF")}));

    // The next opening imports it: a drawing that cannot be read is named with the reason and
    // left out, once.
    boxes.Clear();
    model.LoadSelection();
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].sText, "Following drawings could not be read and are left out:\n" + Path("Roads.DXF") +
                                          ": the file does not exist");
    EXPECT_EQ(boxes.Shown()[0].eIcon, EMsgIcon::Exclamation);
    boxes.Clear();
    model.LoadSelection();
    EXPECT_TRUE(boxes.Shown().empty());
    // A file that is there but holds no drawing.
    QFile bad(Path("bad.dxf"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a drawing\n");
    // Closing writes the buffered text out, so that the import finds a file with content and not
    // an empty one.
    bad.close();
    EXPECT_EQ(model.AddDrawings({Path("bad.dxf")}), CAddGPModel::EndRestart);
    boxes.Clear();
    model.LoadSelection();
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_TRUE(boxes.Shown()[0].sText.endsWith(Path("bad.dxf") + ": no drawing could be read from it (a DXF, DWG or SHP "
                                                                  "drawing with points or lines)"))
        << boxes.Shown()[0].sText.toStdString();
}

TEST_F(AddGpTest, AReferenceDrawingOutsideTheBlockIsLoggedByName)
{
    // The listener registers itself on construction and removes itself on destruction. Being
    // local, it would leave the log with a dangling pointer if the destructor did not take it out.
    struct RowRecorder : CLogListener
    {
        QStringList rows;
        RowRecorder() { AddLogListener(this); }
        ~RowRecorder() override { RemoveLogListener(this); }
        void OnLogRow(const QString& sRow) override { rows << sRow; }
    } log;
    // One point each: one in the block's metres, one at the same place in degrees.
    const auto writePoint = [this](const QString& sName, double dX, double dY) {
        GDALAllRegister();
        // The dataset owns the layer and is declared before the feature, so the feature is freed
        // first and the dataset then closes and completes the shapefile as the lambda returns. The
        // checks are EXPECT because the fatal ASSERT forms cannot be used in a function that
        // returns a value.
        GDALDatasetUniquePtr pDs(GetGDALDriverManager()->GetDriverByName("ESRI Shapefile")->Create(
            QFile::encodeName(Path(sName)).constData(), 0, 0, 0, GDT_Unknown, nullptr));
        OGRLayer* pLayer = pDs->CreateLayer("Marks", nullptr, wkbPoint, nullptr);
        OGRFeatureUniquePtr pFeature(OGRFeature::CreateFeature(pLayer->GetLayerDefn()));
        OGRPoint point(dX, dY);
        pFeature->SetGeometry(&point);
        EXPECT_EQ(pLayer->CreateFeature(pFeature.get()), OGRERR_NONE);
        return Path(sName);
    };
    const QString sInside = writePoint("Marks.shp", 698050.0, 4792950.0);
    const QString sDegrees = writePoint("Wgs84.shp", 2.6, 43.3);
    CAddGPReference::WritePaths(CAddGPReference::kDrawingKey, {sInside, sDegrees});

    CProjectState state;
    const VDWG hOverview = CadCreate();
    CadClearVertices();
    // The vertices are collected without naming a drawing, and CadAddPolyline then makes the
    // footprint from them; hence the clearing beforehand. The three corners span X 698000 to
    // 698100 and Y 4792900 to 4793000, the block quoted in the log row. Marks.shp at (698050,
    // 4792950) lies within it.
    for (const auto& v : {std::pair{698000.0, 4792900.0}, {698100.0, 4792900.0}, {698100.0, 4793000.0}})
        CadAddVertex(v.first, v.second, 0.0);
    auto* pImage = new CTRImage(&state);
    pImage->m_hFootprint = CadAddPolyline(hOverview, 0, 1);
    state.m_images.push_back(pImage);
    {
        CAddGPModel model;
        model.m_pState = &state;
        model.LoadSelection();
        ASSERT_EQ(model.Reference().Drawings().size(), 2u);
        const QStringList outside = log.rows.filter("Reference drawing outside the block");
        // The filter finds one row for two drawings, so the one inside the block is not reported.
        // The other holds a single point, and for this reason its range has equal ends, 2.600 ..
        // 2.600.
        ASSERT_EQ(outside.size(), 1) << log.rows.join('\n').toStdString();
        EXPECT_TRUE(outside[0].contains("(698000.000 .. 698100.000 x 4792900.000 .. 4793000.000), nothing of it "
                                        "shows there: " + sDegrees + ": 2.600 .. 2.600 x 43.300 .. 43.300"))
            << outside[0].toStdString();
        // Without footprints there is no block to compare with.
        log.rows.clear();
        // A handle of 0 means the image has no footprint. The rows are cleared first because the
        // recorder keeps adding to them, and the earlier report would otherwise be found again.
        pImage->m_hFootprint = 0;
        model.LoadSelection();
        EXPECT_TRUE(log.rows.filter("outside").isEmpty());
    }
    CadDelete(hOverview);
    EXPECT_TRUE(boxes.Shown().empty());
}

TEST_F(AddGpTest, PickHeightFromThePickOrTheDems)
{
    CAddGPModel model;
    // A snapped vertex with a height needs no DEM.
    EXPECT_TRUE(model.SetPickedPoint(10.0, 20.0, 312.25));
    EXPECT_EQ(CAddGPModel::FormatCoordinate(model.m_dZ), "312.250");
    EXPECT_EQ(model.m_bPicked, 1);
    ASSERT_NE(model.PointMarker(), 0u);
    double x = 0, y = 0, z = 0;
    CadPointGetCoord(model.PointMarker(), &x, &y, &z);
    EXPECT_EQ(x, 10.0);
    // The marker is drawn at height 0 although the pick has 312.25: the height is kept in m_dZ of
    // the model and cannot be read back from the drawing.
    EXPECT_EQ(z, 0.0);

    // Height 0 asks the DEMs: none.
    EXPECT_FALSE(model.SetPickedPoint(11.0, 21.0, 0.0));
    EXPECT_EQ(Texts(), QStringList({"Add a DEM to selection"}));

    // A DEM that does not cover the point: a beep and the earlier pick stays.
    ASSERT_TRUE(WriteGeoTiff(Path("dem.tif"), 50, 50, 1000, 2000, 10, [](int, int) { return 55.5; }, GDT_Float32));
    // This DEM covers X 1000 to 1500 and Y 1500 to 2000, so (11, 21) is outside and (1250, 1750)
    // inside. The beep list compared below has a single entry, which shows that the refusal for
    // want of any DEM made no sound.
    model.AddDems({Path("dem.tif")});
    boxes.Clear();
    EXPECT_FALSE(model.SetPickedPoint(11.0, 21.0, -9999.0));
    EXPECT_EQ(Texts(), QStringList({"Out of DEM area!"}));
    EXPECT_EQ(beeps.beeps, (std::vector<std::pair<unsigned, unsigned>>{{300, 50}}));
    EXPECT_EQ(model.m_dX, 10.0);
    // Inside it the DEM gives the height; the same marker moves.
    const VHANDLE hMarker = model.PointMarker();
    // 55.5 is exact in the Float32 raster, so the height can be compared as a double without a
    // tolerance.
    EXPECT_TRUE(model.SetPickedPoint(1250.0, 1750.0, -1234567890.0));
    EXPECT_DOUBLE_EQ(model.m_dZ, 55.5);
    EXPECT_EQ(model.PointMarker(), hMarker);
}

TEST_F(AddGpTest, OkChecksTheIdAndThePick)
{
    CAddGPModel model;
    model.m_gcpNames = {"G1"};
    model.m_cpNames = {"Cp7"};
    // The id is checked before the pick: with both missing, the first complaint is about the id.
    // Each refusal shows one box, and the five refusals up to the 256-character id give the count
    // below.
    EXPECT_EQ(model.Validate("", 0), "Please insert a Point ID");
    EXPECT_EQ(model.Validate("N1", 0), "Please click the point");
    model.SetPickedPoint(1, 2, 3);
    // Type 0 is a GCP and type 1 a check point. Names are compared without regard to case, but
    // only within the chosen type, so cp7 collides with Cp7 as a check point and is accepted
    // further down as a GCP.
    EXPECT_EQ(model.Validate("cp7", 1), "Selected ID is already present");
    EXPECT_EQ(model.Validate("g1", 0), "Selected ID is already present");
    EXPECT_FALSE(model.Validate(QString(256, 'x'), 0).isEmpty());
    EXPECT_EQ(boxes.Shown().size(), 5u);
    EXPECT_EQ(model.Validate("cp7", 0), "");
    EXPECT_EQ(model.m_strPointId, "cp7");
    EXPECT_EQ(model.m_nPointType, 0);
    // Slashes become underscores, so an id that looks like a path still gives a single file name
    // and cannot lead out of the picture folder.
    EXPECT_EQ(CAddGPModel::SourcePictureName("../a/b"), ".._a_b_SOURCE.jpg");
}

TEST_F(AddGpTest, SourcePictureFromTheTopOrthophoto)
{
    // Two orthophotos over one place: the one moved on top gives the picture.
    ASSERT_TRUE(WriteGeoTiff(Path("dark.tif"), 600, 600, 0, 600, 1, [](int, int) { return 10; }));
    ASSERT_TRUE(WriteGeoTiff(Path("light.tif"), 600, 600, 0, 600, 1, [](int, int) { return 200; }));
    CAddGPModel model;
    model.AddOrthophotos({Path("dark.tif"), Path("light.tif")});
    model.SetPickedPoint(300, 300, 5.0);
    ASSERT_TRUE(model.Validate("P/1", 1).isEmpty());
    ASSERT_NE(model.OrthoUnder(300, 300), nullptr);
    // Both orthophotos cover X and Y 0 to 600. The one added last lies on top and is found first;
    // a point at X 700 is under neither and gives null.
    EXPECT_EQ(model.OrthoUnder(300, 300)->sPath, Path("light.tif"));
    EXPECT_EQ(model.OrthoUnder(700, 300), nullptr);
    const QString sFolder = dir.path() + "/";
    const QString sPicture = model.WriteSourcePicture(sFolder);
    // A check point's picture goes to the CP folder and a GCP's to the GCP folder, with the slash
    // of the id replaced.
    EXPECT_EQ(sPicture, sFolder + "CP/P_1_SOURCE.jpg");
    cv::Mat image = cv::imread(sPicture.toStdString());
    ASSERT_EQ(image.size(), cv::Size(1024, 1024));
    // The picture is centred on the pick, so column 512 is X 300 and the orthophoto fills columns
    // 212 to 812, and the rows likewise. Pixel 300 is 88 pixels inside it, pixel 100 lies 112
    // pixels before its edge and stays black. The tolerance of 8 allows for JPEG loss.
    EXPECT_NEAR(image.at<cv::Vec3b>(300, 300)[1], 200, 8);     // inside the orthophoto
    EXPECT_NEAR(image.at<cv::Vec3b>(100, 100)[1], 0, 8);       // outside it
    // Cross-hair: arms 24 to 102 pixels left and above, 26 to 102 right and below, red on the
    // centre line; between the arms and the centre the orthophoto shows.
    for (const cv::Point p : {cv::Point(450, 512), cv::Point(576, 512), cv::Point(512, 450), cv::Point(512, 576)})
    {
        const cv::Vec3b v = image.at<cv::Vec3b>(p);
        EXPECT_TRUE(v[1] < 120 && v[2] > v[1] + 60) << p << " " << int(v[1]) << " " << int(v[2]);
    }
    // These points are 12 left and 18 right of the centre, within the gap, and 112 above and 108
    // to the right, just past the ends of the arms at 102. None of them may be coloured.
    for (const cv::Point p : {cv::Point(500, 512), cv::Point(530, 512), cv::Point(512, 400), cv::Point(620, 512)})
        EXPECT_NEAR(image.at<cv::Vec3b>(p)[1], 200, 20) << p;

    // The point under the other orthophoto only after it is moved on top.
    MoveLayerToFirstLevel(model.RightDrawing(), model.Reference().Orthophotos().at(200).hLayer);
    EXPECT_EQ(model.OrthoUnder(300, 300)->sPath, Path("dark.tif"));
}

TEST(EditSelectionDlg, RemoveSelectedAndResetAll)
{
    const QStringList dems{"/d/a.tif", "/d/b.tif"}, orthos{"/o/x.tif"}, drawings{"/w/r.dxf", "/w/s.shp"};
    // Without its three source lists the dialog returns 0 at once and never waits for input, so no
    // timer is needed to close it.
    CEditSelectionDlg missing;
    EXPECT_EQ(missing.exec(), 0);

    CEditSelectionDlg dlg;
    dlg.m_pDemPaths = &dems;
    dlg.m_pOrthoPaths = &orthos;
    dlg.m_pDrawingPaths = &drawings;
    // exec() blocks, so the operator's steps are queued and run from its event loop. The kept
    // lists are already filled at that point. Lists 0, 1 and 2 are the DEMs, orthophotos and
    // drawings, and removal changes only the kept copies, not the lists the pointers refer to.
    QTimer::singleShot(0, &dlg, [&] {
        EXPECT_EQ(dlg.m_keptDems, dems);
        dlg.List(0)->item(0)->setSelected(true);
        dlg.List(2)->item(1)->setSelected(true);
        dlg.OnRemoveSelected();
        dlg.accept();
    });
    EXPECT_EQ(dlg.exec(), QDialog::Accepted);
    EXPECT_EQ(dlg.m_keptDems, QStringList({"/d/b.tif"}));
    EXPECT_EQ(dlg.m_keptOrthos, orthos);
    EXPECT_EQ(dlg.m_keptDrawings, QStringList({"/w/r.dxf"}));
    EXPECT_EQ(dlg.m_bModified, 1);
    dlg.OnResetAll();
    EXPECT_TRUE(dlg.m_keptDems.isEmpty() && dlg.m_keptOrthos.isEmpty() && dlg.m_keptDrawings.isEmpty());
}

// ---- The triplet ---------------------------------------------------------------------------------

namespace
{
/// The three triplet images in UTM 31 N, dem_msl.tif as the elevation source, and an 8-bit
/// orthophoto made from dsm.tif.
struct TripletAddGp : AddGpTest
{
    // A member of the derived fixture, so it is destroyed before the temporary folder of the base
    // that holds its files.
    CProjectState state;

    void SetUp() override
    {
        // The base empties the remembered paths, so it has to run before the DEM and the
        // orthophoto are written to them at the end.
        AddGpTest::SetUp();
        state.m_strProjectFolder = dir.path() + "/project/";
        ASSERT_TRUE(QDir().mkpath(state.m_strProjectFolder));
        ASSERT_TRUE(QDir().mkpath(Path("dem")));
        ASSERT_TRUE(QFile::copy(TestDataPath("pleiades-triplet/dem_msl.tif"), Path("dem/dem_msl.tif")));
        QString sMessage;
        ASSERT_EQ(state.ImportUserEpsg(32631, sMessage), 1);
        // The order matters: the folder is set, the preferences are written to a file, and the
        // sensor-model library is started from that file. The images are created afterwards, when
        // projection and elevation source are in place.
        state.m_strExternalDemFolder = Path("dem");
        state.WriteOssimPreferences(Path("prefs.txt"));
        state.InitializeOssim(Path("prefs.txt"));
        for (int i = 1; i <= 3; ++i)
        {
            const QString sPath = Path(QString("img_0%1.tif").arg(i));
            ASSERT_TRUE(QFile::copy(TestDataPath(QString("pleiades-triplet/img_0%1.tif").arg(i)), sPath));
            CTRImage* pImage = CTRImage::Create(&state, sPath);
            ASSERT_NE(pImage, nullptr);
            state.m_images.push_back(pImage);
        }
        // With -scale and no range, GDAL maps the lowest to highest value of the source onto 0 to
        // 255. The result keeps the georeference of dsm.tif, so it lies where the triplet images
        // look. It must be closed before the tests open it, or its data may not be on disk.
        const char* args[] = {"-ot", "Byte", "-scale", nullptr};
        GDALDatasetH hSrc = GDALOpen(TestDataPathStd("pleiades-triplet/dsm.tif").c_str(), GA_ReadOnly);
        ASSERT_NE(hSrc, nullptr);
        GDALTranslateOptions* pOptions = GDALTranslateOptionsNew(const_cast<char**>(args), nullptr);
        GDALDatasetH hDst = GDALTranslate(Path("ortho.tif").toUtf8().constData(), hSrc, pOptions, nullptr);
        GDALTranslateOptionsFree(pOptions);
        GDALClose(hSrc);
        ASSERT_NE(hDst, nullptr);
        GDALClose(hDst);
        CAddGPReference::WritePaths(CAddGPReference::kDemKey, {Path("dem/dem_msl.tif")});
        CAddGPReference::WritePaths(CAddGPReference::kOrthoKey, {Path("ortho.tif")});
    }
    // The runner is kept globally, while the tests' lambdas hold references to their local
    // variables. It has to be reset before the next test could call it.
    void TearDown() override { SetAddGPDialogRunner(nullptr); }
};
} // namespace

TEST_F(TripletAddGp, PickAndOkAddAGcpWithItsSourcePicture)
{
    const double dX = 698269.281, dY = 4792770.319;
    const ossimGpt ground = OverviewGroundPosition(state, dX, dY);
    ASSERT_FALSE(ground.hasNans());

    std::vector<GPImageCandidate> seen;
    int nRuns = 0;
    // The runner takes the place of the dialog: the pass prepares the model, the lambda acts as
    // the operator, and its return value is the end code the pass goes on with. The candidates are
    // copied out so that they can be checked after the pass.
    SetAddGPDialogRunner([&](CAddGPModel& model) {
        ++nRuns;
        seen = model.m_candidates;
        model.LoadCurrentImage(1);
        // A chip per candidate, each placed 3000 pixels wide on a locked layer of its image.
        EXPECT_EQ(model.Chips().size(), 3u);
        for (size_t i = 0; i < model.Chips().size(); ++i)
        {
            EXPECT_EQ(model.Chips()[i].type(), CV_8UC3);
            const VHANDLE hLayer = CadGetLayerByName(model.LeftDrawing(), QFileInfo(model.m_candidates[i].path).completeBaseName());
            EXPECT_EQ(CadLayerGetLock(hLayer), 1);
            EXPECT_EQ(CadLayerCountEntities(hLayer), 1);
        }
        EXPECT_NE(model.ReferenceArea(), 0u);
        // The square of the chips' ground around the click.
        EXPECT_LT(CadEntityGetLeft(model.ReferenceArea()), dX);
        EXPECT_GT(CadEntityGetRight(model.ReferenceArea()), dX);
        model.LoadCurrentImage(0);   // the check box: the placements are replaced, not stacked
        EXPECT_EQ(CadCountEntities(model.LeftDrawing()), 3);
        model.LoadSelection();
        EXPECT_EQ(model.Reference().DemPaths().size(), 1u);
        EXPECT_EQ(model.Reference().Orthophotos().size(), 1u);
        // Height 0 sends the pick to the DEM loaded by LoadSelection just above; without that call
        // the pick would be refused. The small offsets show later that the stored point is the
        // pick and not the click that opened the dialog.
        EXPECT_TRUE(model.SetPickedPoint(dX + 3.0, dY - 2.0, 0.0));
        return model.Accept("B12", 0) ? CAddGPModel::EndOk : CAddGPModel::EndCancel;
    });
    EXPECT_EQ(RunAddGroundPointPass(state, dX, dY, 0.0, ground), CAddGPModel::EndOk);
    EXPECT_EQ(nRuns, 1);

    // Three candidates, nearest first, each seeing the point near its middle.
    ASSERT_EQ(seen.size(), 3u);
    for (size_t i = 0; i < seen.size(); ++i)
    {
        EXPECT_TRUE(seen[i].path.endsWith(".tif"));
        EXPECT_GE(seen[i].imagePoint.X(), -500.0);
        EXPECT_LE(seen[i].imagePoint.X(), 1523.0);
        if (i > 0)
        {
            EXPECT_LE(seen[i - 1].distance, seen[i].distance);
        }
    }

    ASSERT_EQ(state.m_mapGcp.count("B12"), 1u);
    const CGroundPt* pPoint = state.m_mapGcp.at("B12");
    EXPECT_EQ(pPoint->m_point.m_nId, 100001);
    EXPECT_DOUBLE_EQ(pPoint->m_dX, dX + 3.0);
    EXPECT_DOUBLE_EQ(pPoint->m_dY, dY - 2.0);
    EXPECT_GT(pPoint->m_dZ, 0.0);
    EXPECT_LT(pPoint->m_dZ, 1000.0);
    EXPECT_EQ(pPoint->m_bUsed, 0);

    // The file is read back to show that the pass saved the point and did not just add it to the
    // project's map. The loaded points belong to the caller and are deleted below.
    std::map<QString, CGroundPt*> loaded;
    ASSERT_EQ(LoadGroundPoints(state.m_strProjectFolder + "GCP.col", &loaded), 1);
    ASSERT_EQ(loaded.count("B12"), 1u);
    EXPECT_EQ(loaded.at("B12")->m_point.m_nId, 100001);
    for (auto& [s, p] : loaded)
        delete p;

    // The picture: cut around the pick from the orthophoto with the cross-hair at its centre.
    const cv::Mat picture = cv::imread((state.m_strProjectFolder + "GCP/B12_SOURCE.jpg").toStdString());
    ASSERT_EQ(picture.size(), cv::Size(1024, 1024));
    // These points lie 92 pixels before and 88 after the centre, well within the arms. OpenCV
    // gives the channels as blue, green, red; in the grey orthophoto they are about equal, so a
    // red 60 above green can only come from the cross-hair.
    for (const cv::Point p : {cv::Point(420, 512), cv::Point(600, 512), cv::Point(512, 420), cv::Point(512, 600)})
    {
        const cv::Vec3b v = picture.at<cv::Vec3b>(p);
        EXPECT_GT(v[2], v[1] + 60) << p << " " << int(v[1]) << " " << int(v[2]);
    }
}

// Images that share one geometry (a panchromatic image and its pan-sharpened copy) see the click
// at the same distance: they stay in the project's order, the nearest images first.
TEST_F(TripletAddGp, CandidatesAtOneDistanceKeepTheProjectOrder)
{
    // The copies are added as pms and then pan, the reverse of their alphabetical order. A sort
    // that falls back on the file name, or one that does not keep the order of equal distances,
    // would give another sequence than the one expected below.
    for (const char* pszCopy : {"img_03_pms.tif", "img_03_pan.tif"})
    {
        ASSERT_TRUE(QFile::copy(Path("img_03.tif"), Path(pszCopy)));
        CTRImage* pImage = CTRImage::Create(&state, Path(pszCopy));
        ASSERT_NE(pImage, nullptr);
        state.m_images.push_back(pImage);
    }
    const ossimGpt ground = OverviewGroundPosition(state, 698269.281, 4792770.319);
    const std::vector<GPImageCandidate> candidates = CAddGPModel::FindCandidates(state, ground);
    ASSERT_EQ(candidates.size(), 5u);
    QStringList sameGeometry;
    for (size_t i = 0; i < candidates.size(); ++i)
    {
        if (i > 0)
        {
            EXPECT_LE(candidates[i - 1].distance, candidates[i].distance);
        }
        if (candidates[i].path.contains("img_03"))
            sameGeometry << QFileInfo(candidates[i].path).fileName();
    }
    EXPECT_EQ(sameGeometry.join(", "), "img_03.tif, img_03_pms.tif, img_03_pan.tif");
}

TEST_F(TripletAddGp, OnlyOkMakesAPointAndARestartOpensAgain)
{
    const double dX = 698269.281, dY = 4792770.319;
    const ossimGpt ground = OverviewGroundPosition(state, dX, dY);
    // In each round the model holds a valid pick and a valid id, so the end code alone decides
    // that no point is made. The pick brings its own height of 10 and needs no DEM.
    for (int nEnd : {-1, 0, int(CAddGPModel::EndCancel)})
    {
        SetAddGPDialogRunner([&](CAddGPModel& model) {
            model.SetPickedPoint(dX, dY, 10.0);
            model.Validate("X1", 0);
            return nEnd;
        });
        EXPECT_EQ(RunAddGroundPointPass(state, dX, dY, 0.0, ground), nEnd);
        EXPECT_TRUE(state.m_mapGcp.empty()) << nEnd;
    }
    int nRuns = 0;
    SetAddGPDialogRunner([&](CAddGPModel& model) {
        // The first run asks for a restart, and the pass calls the runner again by itself; the
        // pick is made only in the second run. A single call of the pass thus leads to two
        // openings and one point.
        if (++nRuns == 1)
            return int(CAddGPModel::EndRestart);
        model.SetPickedPoint(dX, dY, 10.0);
        EXPECT_TRUE(model.Validate("C1", 1).isEmpty());
        return int(CAddGPModel::EndOk);
    });
    EXPECT_EQ(RunAddGroundPointPass(state, dX, dY, 0.0, ground), CAddGPModel::EndOk);
    EXPECT_EQ(nRuns, 2);
    ASSERT_EQ(state.m_mapCheckPoints.count("C1"), 1u);
    EXPECT_EQ(state.m_mapCheckPoints.at("C1")->m_point.m_nId, 100001);
    EXPECT_TRUE(QFile::exists(state.m_strProjectFolder + "CP.col"));

    // Far from every image: no dialog.
    nRuns = 0;
    // One degree of latitude is about 111 km, which the Y passed below follows. No image has the
    // place within its margin, so the pass ends before it reaches the runner.
    const ossimGpt far(ground.lat + 1.0, ground.lon, ground.hgt);
    EXPECT_EQ(RunAddGroundPointPass(state, dX, dY + 111000.0, 0.0, far), CAddGPModel::EndRefused);
    EXPECT_EQ(nRuns, 0);
}

namespace
{
void ClickAt(QWidget* w, QPoint pos)
{
    // The press reports the left button as held and the release reports none, as with a real
    // mouse. sendEvent delivers at once, so the handlers have finished when the function returns.
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
    {
        QMouseEvent ev(type, QPointF(pos), w->mapToGlobal(QPointF(pos)), Qt::LeftButton,
                       type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &ev);
    }
}
} // namespace

TEST_F(TripletAddGp, DialogPicksOnTheReferenceViewAndEndsWithOk)
{
    const double dX = 698269.281, dY = 4792770.319;
    // The model is filled by hand with what the dialog needs: project, clicked position, its
    // ground point and the candidates. Without candidates exec() refuses to start, as the end of
    // the test shows.
    CAddGPModel model;
    model.m_pState = &state;
    model.m_dX = dX;
    model.m_dY = dY;
    model.m_groundPos = OverviewGroundPosition(state, dX, dY);
    model.m_candidates = CAddGPModel::FindCandidates(state, model.m_groundPos);
    ASSERT_EQ(model.m_candidates.size(), 3u);

    CAddGPDlg dlg(model);
    EXPECT_TRUE(dlg.windowTitle().endsWith(" - Add Ground Point"));
    bool bPicked = false;
    QTimer::singleShot(0, &dlg, [&] {
        EXPECT_EQ(CAddGPDlg::Current(), &dlg);
        EXPECT_TRUE(dlg.AutoAdjustment()->isChecked());
        EXPECT_EQ(dlg.CoordinateEdit(0)->text(), CAddGPModel::FormatCoordinate(dX));
        // An optional screenshot: it is saved only when the environment variable names a file, and
        // has no part in the checks.
        if (const QByteArray shot = qgetenv("ZT_ADDGP_SHOT"); !shot.isEmpty())
            dlg.grab().save(QString::fromUtf8(shot));
        // The pick: a click in the middle of the reference view while PICKPOINT waits.
        QTimer::singleShot(20, &dlg, [&] {
            EXPECT_EQ(dlg.IsPickActive(), 1);
            int nX = 0, nY = 0;
            ASSERT_EQ(CadCoordModelToWin(model.RightDrawing(), dX + 5.0, dY, &nX, &nY), 1);
            ClickAt(CadGetWindow(model.RightDrawing()), QPoint(nX, nY));
        });
        dlg.OnPickPoint();
        bPicked = model.m_bPicked == 1;
        EXPECT_EQ(dlg.IsPickActive(), 0);
        dlg.IdEdit()->setText("B7");
        dlg.TypeCombo()->setCurrentIndex(1);
        dlg.OnClickedOk();
    });
    EXPECT_EQ(dlg.exec(), CAddGPModel::EndOk);
    EXPECT_TRUE(bPicked);
    EXPECT_EQ(CAddGPDlg::Current(), nullptr);
    EXPECT_EQ(model.m_strPointId, "B7");
    EXPECT_EQ(model.m_nPointType, 1);
    EXPECT_EQ(dlg.CoordinateEdit(2)->text(), CAddGPModel::FormatCoordinate(model.m_dZ));
    // The click hits a whole window pixel, so the position can be off by a fraction of what one
    // pixel covers; 2 m allows for it.
    EXPECT_NEAR(model.m_dX, dX + 5.0, 2.0);
    EXPECT_NE(model.m_dZ, 0.0);
    EXPECT_TRUE(QFile::exists(state.m_strProjectFolder + "CP/B7_SOURCE.jpg"));

    // No candidate: the dialog does not start.
    CAddGPModel empty;
    CAddGPDlg refused(empty);
    EXPECT_EQ(refused.exec(), CAddGPModel::EndRefused);
}

// In a geographic project X and Y are degrees: the edits show them to 1e-8 degree, so the point
// is stored where it was picked (to 0.001 degree it would move up to about 50 m).
TEST_F(TripletAddGp, GeographicPickIsStoredWhereItWasPicked)
{
    // The position is in UTM metres, so the ground point has to be found before the project is
    // switched to degrees.
    const ossimGpt ground = OverviewGroundPosition(state, 698269.281, 4792770.319);
    ASSERT_FALSE(ground.hasNans());
    QString sMessage;
    ASSERT_EQ(state.ImportUserEpsg(4326, sMessage), 1);
    CAddGPModel model;
    model.m_pState = &state;
    model.m_dX = ground.lond();
    model.m_dY = ground.latd();
    model.m_groundPos = ground;
    model.m_candidates = CAddGPModel::FindCandidates(state, ground);
    ASSERT_FALSE(model.m_candidates.empty());
    // The offsets have more than eight decimals, so the round trip through the edit fields does
    // round them. Eight decimals change a value by at most 0.000000005 degree, within the 1e-8
    // allowed below.
    const double dLon = ground.lond() + 0.000412345678, dLat = ground.latd() - 0.000298765432;
    CAddGPDlg dlg(model);
    QTimer::singleShot(0, &dlg, [&] {
        EXPECT_EQ(dlg.CoordinateEdit(0)->text(), QString::asprintf("%.8lf", ground.lond()));
        dlg.PickedAt(dLon, dLat, 312.25);
        EXPECT_EQ(dlg.CoordinateEdit(1)->text(), QString::asprintf("%.8lf", dLat));
        EXPECT_EQ(dlg.CoordinateEdit(2)->text(), "312.250");
        dlg.IdEdit()->setText("G9");
        dlg.TypeCombo()->setCurrentIndex(0);
        dlg.OnClickedOk();
    });
    EXPECT_EQ(dlg.exec(), CAddGPModel::EndOk);
    // What the dialog hands back is what the new point stores.
    EXPECT_EQ(model.m_strPointId, "G9");
    EXPECT_NEAR(model.m_dX, dLon, 1e-8);
    EXPECT_NEAR(model.m_dY, dLat, 1e-8);
    EXPECT_DOUBLE_EQ(model.m_dZ, 312.25);
}

namespace
{
/// Records every measurement the overview's clicks would start.
struct CActionsRecorder : COverviewActions
{
    int nCalls = 0;
    void CollimateGcp(CEntGCP*) override { ++nCalls; }
    void CollimateCp(CEntCP*) override { ++nCalls; }
    void CollimateTp(CEntTP**, int) override { ++nCalls; }
};
} // namespace

TEST_F(TripletAddGp, TheOverviewCommandOpensWhereImagesSeeTheClickAndEndsOnEscape)
{
    const double dX = 698269.281, dY = 4792770.319;
    COverviewDrawing overview;
    overview.SetCommand(COverviewDrawing::CMD_ADDGP, &OnCmdAddGroundPoint);
    ASSERT_EQ(overview.CreateDrawing(&state), 1);
    // Ten GCPs about the click, one right under it: the clicks belong to the command, not to the
    // overview's measurement of the point under them.
    for (int i = 0; i < 10; ++i)
    {
        // Point 0 lies exactly where the test clicks; the others run off to the south-east in
        // steps of 40 m and 25 m.
        auto* pGcp = new CGroundPt;
        const std::string sName = "G" + std::to_string(i);
        pGcp->m_point.SetName(sName.c_str());
        pGcp->m_point.m_nId = 100001 + i;
        pGcp->m_dX = dX + 40.0 * i;
        pGcp->m_dY = dY - 25.0 * i;
        pGcp->m_dZ = 100.0;
        state.m_mapGcp[QString::fromStdString(sName)] = pGcp;
    }
    state.RefreshGcpEntities(1);
    CActionsRecorder actions;
    overview.SetActions(&actions);
    COverviewDrawing::InstallCallbacks();   // as the main window has them
    QWidget host;
    host.resize(200, 200);
    const VHWND hWnd = CadWndCreate(overview.m_hDrawing, &host, 0, 0, 0, 200, 200);
    ASSERT_NE(hWnd, nullptr);
    // The view spans 20 km around the triplet: no image sees its corner.
    CadViewRect(overview.m_hDrawing, hWnd, dX - 10000.0, dY + 10000.0, dX + 10000.0, dY - 10000.0);

    std::vector<std::pair<double, double>> clicks;
    SetAddGPDialogRunner([&](CAddGPModel& model) {
        clicks.push_back({model.m_dX, model.m_dY});
        EXPECT_EQ(overview.m_bAddGpActive, 1);
        return int(CAddGPModel::EndCancel);
    });
    int nMidX = 0, nMidY = 0;
    CadCoordModelToWin(overview.m_hDrawing, dX, dY, &nMidX, &nMidY);
    // CadExecute blocks until the command ends, so the input is queued first. The delays put it in
    // order: the corner, which opens nothing, then the middle, which runs the dialog once, then
    // Escape. Without the Escape the command would go on waiting for clicks.
    QTimer::singleShot(10, [&] { ClickAt(hWnd, QPoint(2, 2)); });
    QTimer::singleShot(40, [&] { ClickAt(hWnd, QPoint(nMidX, nMidY)); });
    QTimer::singleShot(80, [&] {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(hWnd, &key);
    });
    ASSERT_EQ(CadExecute(overview.m_hDrawing, hWnd, COverviewDrawing::CMD_ADDGP), 1);
    EXPECT_EQ(overview.m_bAddGpActive, 0);
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_NEAR(clicks[0].first, dX, 200.0);
    EXPECT_NEAR(clicks[0].second, dY, 200.0);
    EXPECT_EQ(state.m_mapGcp.size(), 10u);
    // The middle click hit GCP 0 while the command was active, yet no measurement was started. The
    // same click after the command counts once, which shows that the recorder was connected and
    // the zero is a real result.
    EXPECT_EQ(actions.nCalls, 0);
    EXPECT_EQ(overview.GetActions(), &actions);
    // Once the command ended, a click on the GCP measures it again.
    ClickAt(hWnd, QPoint(nMidX, nMidY));
    EXPECT_EQ(actions.nCalls, 1);
    overview.DestroyDrawing();
}
