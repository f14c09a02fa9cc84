// The measurement without its dialog: chip geometry, stretch and the <image>.ini file, display
// of every sample type, navigation, keys on an offscreen CAD view, transfer, pictures, Apply.

#include "CollimationFixture.h"

#include "nertools/IniFile.h"
#include "project/LogMessage.h"
#include "project/ProjectState.h"
#include "ui/MessageBox.h"

#include <ossim/base/ossimConstants.h>

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QPainter>
#include <QWidget>

#include <cmath>
#include <random>

namespace
{
const Wml::Point2<double> kNone(NOT_MEASURED, NOT_MEASURED);

/// Column index as the pixel value (plus one, so the reader's zero fill stands apart).
double ColumnValue(int c, int) { return c + 1; }

struct CollimationModelTest : ::testing::Test
{
    QTemporaryDir dir;
    CScriptedMessageBoxService boxes;
    CMessageBoxServiceGuard guard{boxes};
    CCollimationSet set;

    QString Path(const QString& sName) const { return dir.filePath(sName); }
    /// Image 0 on an offscreen view of 600 x 400 pixels in host.
    static bool ShowOnView(CCollimationModel& model, QWidget& host)
    {
        host.resize(600, 400);
        return model.View().AttachWindow(&host, 0, 0, 600, 400) && model.ShowImageChip(0);
    }
    QString Image(const QString& sName, int w, int h, GDALDataType t, const std::function<double(int, int)>& f)
    {
        const QString s = Path(sName);
        EXPECT_TRUE(WriteTestImage(s, w, h, t, f));
        return s;
    }
};

/// Smooth random texture (the same for a seed), for matching.
cv::Mat Texture(int w, int h, unsigned seed)
{
    cv::Mat noise(h, w, CV_32F);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.f, 1.f);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            noise.at<float>(r, c) = u(rng);
    // Raw noise has no likeness between neighbours; the blur spreads each value over a few pixels,
    // so the correlation changes gradually with the shift.
    cv::GaussianBlur(noise, noise, cv::Size(0, 0), 2.0);
    // The lowest value is 20, which keeps real texture apart from the zero fill outside an image.
    cv::normalize(noise, noise, 20, 235, cv::NORM_MINMAX);
    return noise;
}
}

TEST_F(CollimationModelTest, RefusesBadArraysBeforeReadingThem)
{
    const QString s = Image("a.tif", 64, 64, GDT_Byte, ColumnValue);
    set.Add(s, 1.0, OSSIM_UINT8);
    struct Case
    {
        const char* what;
        // Changes the copy of the arrays made for one case, so the set stays intact. The
        // replacement vectors are static because the model reads through the pointers after the
        // lambda has returned.
        std::function<void(SCollimationArrays&)> spoil;
    } cases[] = {
        {"no images", [](SCollimationArrays& a) { a.pImages = nullptr; }},
        {"no results", [](SCollimationArrays& a) { a.pResult = nullptr; }},
        {"no spare datasets", [](SCollimationArrays& a) { a.pSpareDatasets = nullptr; }},
        {"short initial array", [&](SCollimationArrays& a) { static std::vector<Wml::Point2<double>> e; a.pInitial = &e; }},
        {"null image", [&](SCollimationArrays& a) { static std::vector<CTRImage*> v{nullptr}; a.pImages = &v; }},
        {"no reader", [&](SCollimationArrays& a) { static std::vector<GDALDataset*> v{nullptr}; a.pDatasets = &v; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SCollimationArrays a = set.Arrays();
        c.spoil(a);
        CCollimationModel model(nullptr, QString(), "P", a);
        EXPECT_FALSE(model.Validate());
        EXPECT_EQ(model.ImageCount(), 0);
    }
    // The same set without a change passes, so each refusal above comes from its own spoiled
    // member.
    CCollimationModel good(nullptr, QString(), "P", set.Arrays());
    EXPECT_TRUE(good.Validate());
    EXPECT_EQ(good.ImageCount(), 1);
}

TEST_F(CollimationModelTest, ChipGeometryFollowsTheGsdAndThePointPriority)
{
    const QString s = Image("cols.tif", 4000, 40, GDT_UInt16, ColumnValue);
    set.Add(s, 0.5, OSSIM_UINT16, {1000.4, 20.0}, {2000.6, 10.0});  // result first
    set.Add(s, 2.0, OSSIM_UINT16, {1500.0, 20.0});                     // initial when no result
    set.Add(s, 2.0, OSSIM_UINT16);                                     // centre (2000, 20)
    CCollimationModel model(nullptr, QString(), "P", set.Arrays());
    ASSERT_TRUE(model.Validate());
    EXPECT_DOUBLE_EQ(model.FinestGsd(), 0.5);
    struct Expect
    {
        // The sizes follow 3000 x finest GSD / own GSD - 1: 3000 x 0.5 / 0.5 - 1 = 2999, and 3000
        // x 0.5 / 2.0 - 1 = 749. rx is the rounded column of the point: 2000.6 gives 2001, and
        // with no point the centre is 4000 / 2 = 2000.
        int size;
        int rx;
    } expect[] = {{2999, 2001}, {749, 1500}, {749, 2000}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(model.LoadChip(i));
        const cv::Mat& chip = model.Chip(i).chip;
        // The chip index of the point: (2999 + 1) / 2 = 1500. With rx 2001 the chip runs from
        // column 501 to 3499, whose stored values are one higher, 502 and 3500.
        const int h = (expect[i].size + 1) / 2;
        EXPECT_EQ(chip.cols, expect[i].size);
        EXPECT_EQ(chip.rows, expect[i].size);
        EXPECT_EQ(chip.type(), CV_16UC1);   // the image's one display band
        // Columns rx - h ... rx + h - 2.
        EXPECT_EQ(chip.at<ushort>(h, 0), expect[i].rx - h + 1);
        EXPECT_EQ(chip.at<ushort>(h, chip.cols - 1), expect[i].rx + h - 2 + 1);
        // Rows beyond the 40-row image hold the reader's fill.
        EXPECT_EQ(chip.at<ushort>(0, 10), 0);
        // The image position maps to the chip and back.
        const cv::Point2f uv = model.ImageToChip(i, {double(expect[i].rx), 20.0});
        // Only x is compared, because the first image is centred on row 10 and not on row 20.
        EXPECT_FLOAT_EQ(uv.x, float(h));
        const cv::Point2f back = model.ChipToImage(i, uv);
        EXPECT_FLOAT_EQ(back.x, float(expect[i].rx));
    }
}

TEST_F(CollimationModelTest, ChipKeepsTheImagesOwnBands)
{
    // Band b holds 1000 x b + column.
    const QString s = Path("rgb.tif");
    {
        // The enclosing block closes the dataset, which flushes the pixels to disk, before a model
        // reads the file.
        GDALAllRegister();
        GDALDatasetUniquePtr ds(GetGDALDriverManager()->GetDriverByName("GTiff")->Create(
            s.toUtf8().constData(), 64, 64, 3, GDT_UInt16, nullptr));
        ASSERT_TRUE(ds);
        std::vector<ushort> v(64 * 64);
        for (int b = 1; b <= 3; ++b)
        {
            for (int k = 0; k < 64 * 64; ++k)
                v[size_t(k)] = ushort(1000 * b + k % 64);
            ASSERT_EQ(ds->GetRasterBand(b)->RasterIO(GF_Write, 0, 0, 64, 64, v.data(), 64, 64, GDT_UInt16, 0, 0),
                      CE_None);
        }
    }
    const struct
    {
        // Three different bands give three channels in the order listed, so the first one holds
        // B3. The same band three times gives a single channel.
        std::vector<QString> display;
        int nType;
        int nFirst;   ///< the first channel at column 32
    } cases[] = {{{"B3", "B2", "B1"}, CV_16UC3, 3032}, {{"B2", "B2", "B2"}, CV_16UC1, 2032}, {{"B1"}, CV_16UC1, 1032}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.display.size());
        CCollimationSet one;
        CTRImage* pImage = one.Add(s, 1.0, OSSIM_UINT16, {32, 32});
        pImage->m_vecBandNames = {"B1", "B2", "B3"};
        pImage->m_vecDisplayBands = c.display;
        one.Add(s, 0.05, OSSIM_UINT16, {32, 32});   // the finest: chip 0 is 59 pixels, inside the image
        CCollimationModel model(nullptr, QString(), "P", one.Arrays());
        ASSERT_TRUE(model.Validate());
        ASSERT_TRUE(model.ShowImageChip(0));
        const cv::Mat& chip = model.Chip(0).chip;
        ASSERT_EQ(chip.type(), c.nType);
        // The model is asked where the position landed, so the check does not depend on where the
        // chip starts. Channels are interleaved, hence the column times the channel count.
        const cv::Point2f uv = model.ImageToChip(0, {32.0, 32.0});
        EXPECT_EQ(chip.ptr<ushort>(int(uv.y))[int(uv.x) * chip.channels()], c.nFirst);
        EXPECT_EQ(model.Chip(0).display.channels(), chip.channels());
    }
}

// An image without a finite positive GSD is left out alone: the finest GSD is taken over the
// others, whose chips keep their sizes.
TEST_F(CollimationModelTest, ImageWithoutGsdIsLeftOutAlone)
{
    const QString s = Image("cols.tif", 4000, 40, GDT_UInt16, ColumnValue);
    // NaN fails every comparison and INFINITY is greater than zero, so a check of the form GSD <=
    // 0 would catch neither.
    const double bad[] = {0.0, -1.0, std::nan(""), INFINITY};
    for (double dBad : bad)
    {
        SCOPED_TRACE(dBad);
        CCollimationSet images;
        images.Add(s, dBad, OSSIM_UINT16);
        images.Add(s, 0.5, OSSIM_UINT16);
        images.Add(s, 2.0, OSSIM_UINT16);
        CCollimationModel model(nullptr, QString(), "P", images.Arrays());
        ASSERT_TRUE(model.Validate());
        EXPECT_DOUBLE_EQ(model.FinestGsd(), 0.5);
        // The image without a chip keeps its index, so the other two are still 1 and 2.
        EXPECT_FALSE(model.LoadChip(0));
        ASSERT_TRUE(model.LoadChip(1));
        EXPECT_EQ(model.Chip(1).chip.cols, 2999);
        ASSERT_TRUE(model.LoadChip(2));
        EXPECT_EQ(model.Chip(2).chip.cols, 749);
    }
}

TEST_F(CollimationModelTest, StretchComesFromTheFileTheDefaultOrTheStatistics)
{
    // mean 300, deviation 50: half the pixels 250, half 350
    const auto halves = [](double a, double b) { return [a, b](int c, int) { return c % 2 ? b : a; }; };
    struct Case
    {
        const char* what;
        GDALDataType type;
        int scalar;
        std::function<double(int, int)> value;
        int iniMin, iniMax;  // -1: no file
        // The second row has the same pixels as the "16-bit statistics" row and expects the same
        // 72 and 88: a file with minimum 0 gives way to the statistics. In the last row low ends
        // above high, so code that reads the pair must not count on their order.
        int low, high, sliderMax;
    } cases[] = {
        {"file taken", GDT_UInt16, OSSIM_UINT16, halves(250, 350), 72, 88, 72, 88, 160},
        {"file with min 0 ignored", GDT_UInt16, OSSIM_UINT16, halves(250, 350), 0, 120, 72, 88, 160},
        {"8-bit default", GDT_Byte, OSSIM_UINT8, halves(10, 20), -1, -1, 0, 80, 80},
        {"16-bit statistics", GDT_UInt16, OSSIM_UINT16, halves(250, 350), -1, -1, 72, 88, 160},
        {"16-bit saturation", GDT_UInt16, OSSIM_UINT16, halves(60000, 65535), -1, -1, 157, 160, 160},
        {"11-bit saturation", GDT_UInt16, OSSIM_USHORT11, halves(3000, 3000), -1, -1, 115, 110, 160},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The stretch file belongs to the image path, so each case gets its own name; otherwise a
        // case without a file would find the one written before.
        const QString s = Image(QString("s%1.tif").arg(n++), 64, 64, c.type, c.value);
        if (c.iniMin >= 0) {
            ASSERT_TRUE(CCollimationModel::WriteStretchFile(s, c.iniMin, c.iniMax));
        }
        CCollimationSet one;
        one.Add(s, 1.0, c.scalar, {32, 32});
        // 3000 x 0.02 / 1.0 - 1 = 59. Around column 32 that covers columns 2 to 60, so no fill
        // from beyond the 64 x 64 image enters the statistics.
        one.Add(s, 0.02, c.scalar, {32, 32});  // the finest image makes chip 0 59 px, inside the image
        CCollimationModel model(nullptr, QString(), "P", one.Arrays());
        ASSERT_TRUE(model.Validate());
        ASSERT_TRUE(model.ShowImageChip(0));
        EXPECT_EQ(model.Chip(0).nLow, c.low);
        EXPECT_EQ(model.Chip(0).nHigh, c.high);
        EXPECT_EQ(model.SliderMax(), c.sliderMax);
        ASSERT_EQ(model.Chip(0).display.type(), CV_8UC1);
    }
}

TEST_F(CollimationModelTest, StretchOfABorderedChipIsThatOfTheImageAreaAlone)
{
    // A 16-bit image of 200 x 150 under a chip of 2999 x 2999: nearly all of the chip is fill.
    const cv::Mat tex = Texture(200, 150, 5);
    const auto value = [&](int c, int r) { return 200.0 + 12.0 * tex.at<float>(r, c); };
    const QString s = Image("border.tif", 200, 150, GDT_UInt16, value);
    cv::Mat area(150, 200, CV_16UC1);
    for (int r = 0; r < 150; ++r)
        for (int c = 0; c < 200; ++c)
            area.at<ushort>(r, c) = ushort(value(c, r));
    int nLow = 0, nHigh = 0;
    CCollimationModel::StretchFromStatistics(area, cv::Mat(), OSSIM_UINT16, nLow, nHigh);
    for (const Wml::Point2<double> at : {Wml::Point2<double>(5, 5), Wml::Point2<double>(190, 100)}) {
        SCOPED_TRACE(at.X());
        CCollimationSet one;
        one.Add(s, 1.0, OSSIM_UINT16, at);
        CCollimationModel model(nullptr, QString(), "P", one.Arrays());
        ASSERT_TRUE(model.Validate());
        ASSERT_TRUE(model.ShowImageChip(0));
        ASSERT_EQ(model.Chip(0).chip.cols, 2999);
        EXPECT_EQ(model.Chip(0).nLow, nLow);
        EXPECT_EQ(model.Chip(0).nHigh, nHigh);
        EXPECT_EQ(cv::countNonZero(model.Chip(0).imageMask), 200 * 150);
    }
}

TEST_F(CollimationModelTest, SecondShowReusesStretchAndDisplayWithoutReadingTheFile)
{
    const QString a = Image("a.tif", 64, 64, GDT_UInt16, [](int c, int) { return 250 + 100 * (c % 2); });
    const QString b = Image("b.tif", 64, 64, GDT_UInt16, ColumnValue);
    set.Add(a, 1.0, OSSIM_UINT16, {32, 32});
    set.Add(b, 1.0, OSSIM_UINT16, {32, 32});
    CCollimationModel model(nullptr, QString(), "P", set.Arrays());
    ASSERT_TRUE(model.Validate());
    ASSERT_TRUE(model.ShowImageChip(0));
    const uchar* pDisplay = model.Chip(0).display.data;
    const int nLow = model.Chip(0).nLow, nHigh = model.Chip(0).nHigh;
    ASSERT_NE(nHigh, 0);
    // Written after the first show and with other values: reading the file again would bring in 10
    // and 20. The unchanged buffer address below shows that the display was kept as well.
    ASSERT_TRUE(CCollimationModel::WriteStretchFile(a, 10, 20));
    model.ShowNextImage();
    model.ShowPreviousImage();
    EXPECT_EQ(model.Current(), 0);
    EXPECT_EQ(model.Chip(0).nLow, nLow);
    EXPECT_EQ(model.Chip(0).nHigh, nHigh);
    EXPECT_EQ(model.Chip(0).display.data, pDisplay);
}

TEST_F(CollimationModelTest, EverySampleTypeLoadsAndShows)
{
    struct Case
    {
        int scalar;
        GDALDataType type;
        // The depth the chip is read into. Unsigned 32-bit goes to CV_32F, as the classic cv::Mat
        // depths have no such integer type; whole numbers above 16777216 may then be rounded.
        int depth;
    } cases[] = {
        {OSSIM_UINT8, GDT_Byte, CV_8U},          {OSSIM_SINT8, GDT_Byte, CV_8U},
        {OSSIM_UINT16, GDT_UInt16, CV_16U},      {OSSIM_USHORT11, GDT_UInt16, CV_16U},
        {OSSIM_SINT16, GDT_Int16, CV_16S},       {OSSIM_UINT32, GDT_UInt32, CV_32F},
        {OSSIM_SINT32, GDT_Int32, CV_32S},       {OSSIM_FLOAT32, GDT_Float32, CV_32F},
        {OSSIM_NORMALIZED_FLOAT, GDT_Float32, CV_32F}, {OSSIM_FLOAT64, GDT_Float64, CV_64F},
        {OSSIM_NORMALIZED_DOUBLE, GDT_Float64, CV_64F},
    };
    int n = 0;
    for (const Case& c : cases) {
        // OpenCV routines differ in the depths they accept, so each type is shown both with and
        // without an angle on image 0.
        for (double dAngle : {0.0, 0.3}) {
            SCOPED_TRACE(testing::Message() << "type " << c.scalar << " angle " << dAngle);
            // Values below 100 fit every type in the table, signed 8-bit included.
            const QString s = Image(QString("t%1.tif").arg(n++), 48, 48, c.type, [](int col, int row) { return (col * row) % 100; });
            CCollimationSet one;
            one.Add(s, 1.0, c.scalar, {24, 24});
            one.angles[0] = dAngle;
            // A flat chip as well: its stretch maps without dividing by zero.
            const QString flat = Image(QString("f%1.tif").arg(n++), 48, 48, c.type, [](int, int) { return 0.0; });
            one.Add(flat, 1.0, c.scalar, {24, 24});
            // 3000 x 0.01 / 1.0 - 1 = 29. Around column 24 that covers columns 9 to 37, inside the
            // 48-pixel images.
            one.Add(flat, 0.01, c.scalar);  // the finest: the chips above are 29 px
            CCollimationModel model(nullptr, QString(), "P", one.Arrays());
            ASSERT_TRUE(model.Validate());
            EXPECT_EQ(CCollimationModel::ScalarTypeToIplDepth(c.scalar), c.depth);
            // OpenCV reports an unsupported type by throwing, so a depth that some step cannot
            // handle shows up here.
            ASSERT_NO_THROW({
                EXPECT_TRUE(model.ShowImageChip(0));
                EXPECT_TRUE(model.ShowImageChip(1));
            });
            EXPECT_EQ(model.Chip(0).chip.depth(), c.depth);
            EXPECT_EQ(model.Chip(1).display.type(), CV_8UC1);
            EXPECT_EQ(cv::countNonZero(model.Chip(1).display.reshape(1)), 0);
        }
    }
    // -1 is no depth, so a caller has to test for it before building a matrix type from the
    // result.
    for (int t : {0, 7, 8, 11, 12, 13, 14, 18})
        EXPECT_EQ(CCollimationModel::ScalarTypeToIplDepth(t), -1) << t;
}

TEST_F(CollimationModelTest, NavigationSkipsHiddenImagesAndSaysWhenNoneIsLeft)
{
    const QString s = Image("n.tif", 32, 32, GDT_Byte, ColumnValue);
    for (int i = 0; i < 3; ++i)
        set.Add(s, 1.0, OSSIM_UINT8);
    CCollimationModel model(nullptr, QString(), "P", set.Arrays());
    ASSERT_TRUE(model.Validate());
    model.ShowImageChip(0);
    model.HandleKey(0x20);  // Space
    EXPECT_EQ(model.Current(), 1);
    model.HandleKey(0x22);  // Page Down
    EXPECT_EQ(model.Current(), 2);
    // Past the last image Page Down wraps round to 0, and Page Up then wraps back from 0 to 2.
    model.HandleKey(0x22);
    EXPECT_EQ(model.Current(), 0);
    model.HandleKey(0x21);  // Page Up
    EXPECT_EQ(model.Current(), 2);
    model.HideImage();      // hides 2, shows 0
    EXPECT_EQ(model.Current(), 0);
    // The image before 0 is 2, which is now hidden, so the step goes on to 1.
    model.HandleKey(0x21);
    EXPECT_EQ(model.Current(), 1);
    model.HideImage();
    // The call before hid 1 and went to 0, the last one left. Hiding that finds no successor: the
    // message appears and the current index stays 0.
    model.HideImage();
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].sText, "No more image to display");
    EXPECT_EQ(model.Current(), 0);
}

TEST_F(CollimationModelTest, KeysMeasureOnTheOffscreenView)
{
    const QString s = Image("k.tif", 200, 200, GDT_Byte, [](int c, int r) { return (c + r) % 200 + 1; });
    set.Add(s, 1.0, OSSIM_UINT8, {100.0, 100.0});
    set.Add(s, 1.0, OSSIM_UINT8, {50.0, 50.0});
    CCollimationModel model(nullptr, QString(), "P", set.Arrays());
    ASSERT_TRUE(model.Validate());
    QWidget host;
    ASSERT_TRUE(ShowOnView(model, host));
    const VDWG d = model.View().Drawing();

    // Zoom 4: four screen pixels per image pixel (GSD 1 m, one drawing unit a metre).
    double x = 0, y = 0;
    ASSERT_TRUE(model.View().GetPoint(x, y));
    CadViewRect(d, model.View().Window(), x - 75, y + 50, x + 75, y - 50);
    model.HandleKey(0x66);  // Numpad 6 lands the point on a screen pixel
    ASSERT_TRUE(model.IsMeasured(0));
    const Wml::Point2<double> p0 = set.result_[0];
    model.HandleKey(0x66);
    EXPECT_NEAR(set.result_[0].X() - p0.X(), 0.25, 1e-4);
    EXPECT_NEAR(set.result_[0].Y() - p0.Y(), 0.0, 1e-4);
    struct Move
    {
        int key;
        double dx, dy;
    } moves[] = {{0x64, -0.25, 0}, {0x68, 0, -0.25}, {0x62, 0, 0.25}, {0x67, -0.25, -0.25},
                 {0x69, 0.25, -0.25}, {0x61, -0.25, 0.25}, {0x63, 0.25, 0.25}};
    for (const Move& m : moves) {
        SCOPED_TRACE(m.key);
        const Wml::Point2<double> before = set.result_[0];
        model.HandleKey(m.key);
        EXPECT_NEAR(set.result_[0].X() - before.X(), m.dx, 1e-4);
        EXPECT_NEAR(set.result_[0].Y() - before.Y(), m.dy, 1e-4);
        EXPECT_EQ(set.initial_[0].X(), set.result_[0].X());
    }
    const Wml::Point2<double> kept = set.result_[0];
    model.HandleKey(0x65);  // Numpad 5: nothing
    model.HandleKey(0x41);  // 'A': nothing
    EXPECT_EQ(set.result_[0].X(), kept.X());
    EXPECT_EQ(model.LastMeasured(), 0);

    model.HandleKey(0x2E);  // Delete
    EXPECT_FALSE(model.IsMeasured(0));
    EXPECT_EQ(CadEntityGetColor(model.View().PointEntity()), 2);
    EXPECT_EQ(set.initial_[0].X(), kept.X());
    model.HandleKey(0x2D);  // Insert
    EXPECT_TRUE(model.IsMeasured(0));
    EXPECT_EQ(CadEntityGetColor(model.View().PointEntity()), 3);

    double l = 0, t = 0, r = 0, b = 0, l2 = 0, t2 = 0, r2 = 0, b2 = 0;
    CadGetWinRect(d, &l, &t, &r, &b);
    model.HandleKey(0x6B);  // Numpad +
    CadGetWinRect(d, &l2, &t2, &r2, &b2);
    EXPECT_LT(r2 - l2, r - l);
    model.HandleKey(0x6D);  // Numpad -
    CadGetWinRect(d, &l2, &t2, &r2, &b2);
    EXPECT_NEAR(r2 - l2, r - l, 1e-6);

    // The next image keeps the scale and centres its point.
    model.HandleKey(0x20);
    EXPECT_EQ(model.Current(), 1);
    ASSERT_TRUE(model.View().GetPoint(x, y));
    CadGetWinRect(d, &l2, &t2, &r2, &b2);
    EXPECT_NEAR(r2 - l2, r - l, 1e-6);
    EXPECT_NEAR((l2 + r2) / 2, x, 1.0);

    // Mouse: a click outside the image un-measures but moves the initial position; right click
    // un-measures and keeps it.
    model.MouseDown(CAD_MOUSE_LEFT, x + 10, y);
    EXPECT_TRUE(model.IsMeasured(1));
    EXPECT_NEAR(set.result_[1].X(), 60.0, 1e-3);
    model.MouseDown(CAD_MOUSE_RIGHT, 0, 0);
    EXPECT_FALSE(model.IsMeasured(1));
    EXPECT_NEAR(set.initial_[1].X(), 60.0, 1e-3);
    model.MouseDown(CAD_MOUSE_LEFT, x - 500, y);
    EXPECT_FALSE(model.IsMeasured(1));
    EXPECT_NEAR(set.initial_[1].X(), -450.0, 1e-3);
    EXPECT_EQ(model.LastMeasured(), 1);
}

TEST_F(CollimationModelTest, ClickOnTheCentreOfADrawnPixelMeasuresThatPixel)
{
    // One bright pixel at (100, 120); the point is offered a few pixels away so that its mark does
    // not cover it.
    const QString s = Image("one.tif", 240, 240, GDT_Byte, [](int c, int r) { return c == 100 && r == 120 ? 255 : 20; });
    set.Add(s, 1.0, OSSIM_UINT8, {96.0, 117.0});
    CCollimationModel model(nullptr, QString(), QString(), set.Arrays());
    ASSERT_TRUE(model.Validate());
    QWidget host;
    ASSERT_TRUE(ShowOnView(model, host));
    const VDWG d = model.View().Drawing();
    QWidget* pView = model.View().Window();
    double x = 0, y = 0;
    ASSERT_TRUE(model.View().GetPoint(x, y));
    for (const double dZoom : {4.0, 7.5, 20.0, 40.0}) {
        SCOPED_TRACE(dZoom);
        CadViewRect(d, pView, x - 300 / dZoom, y + 200 / dZoom, x + 300 / dZoom, y - 200 / dZoom);
        // Where the view paints the pixel: the bounding box of the bright screen pixels.
        const QRect box = BrightBoxOnScreen(pView);
        const int x0 = box.left(), y0 = box.top(), x1 = box.right(), y1 = box.bottom();
        ASSERT_GE(x1, x0);
        EXPECT_LE(x1 - x0 + 1, dZoom + 2.0);  // one image pixel
        // The mark of image position (100, 120) sits on the drawn pixel's centre.
        const cv::Point2f uv = model.ImageToChip(0, {100.0, 120.0});
        double mx = 0, my = 0;
        int nx = 0, ny = 0;
        model.View().ChipToDrawing(uv.x, uv.y, mx, my);
        ASSERT_TRUE(CadCoordModelToWin(d, mx, my, &nx, &ny));
        EXPECT_NEAR(nx, (x0 + x1 + 1) / 2.0, 1.0);
        EXPECT_NEAR(ny, (y0 + y1 + 1) / 2.0, 1.0);
        // A click there (through the view's own mouse handling) measures the pixel's index.
        const QPointF at((x0 + x1 + 1) / 2, (y0 + y1 + 1) / 2);
        ClickOnView(pView, at);
        ASSERT_TRUE(model.IsMeasured(0));
        // Within the screen pixel's own size.
        EXPECT_NEAR(set.result_[0].X(), 100.0, 1.0 / dZoom + 1e-3);
        EXPECT_NEAR(set.result_[0].Y(), 120.0, 1.0 / dZoom + 1e-3);
        set.result_[0] = kNone;
        model.View().PutPoint(x, y);  // the mark off the pixel again
    }
}

TEST_F(CollimationModelTest, FirstClickTransfersToImagesNeverShown)
{
    CProjectState state;
    const cv::Mat tex = Texture(1400, 1400, 7);
    // Image k is the texture shifted by (k * 7.3, -k * 4.6): truth of the point at (600, 650) of image 0.
    const double dx[] = {0.0, 7.3, -12.6}, dy[] = {0.0, -4.6, 9.2};
    for (int k = 0; k < 3; ++k) {
        cv::Mat shifted;
        const cv::Mat m = (cv::Mat_<double>(2, 3) << 1, 0, dx[k] - 100, 0, 1, dy[k] - 100);
        cv::warpAffine(tex, shifted, m, cv::Size(1200, 1200), cv::INTER_LINEAR);
        const QString s = Image(QString("m%1.tif").arg(k), 1200, 1200, GDT_Byte,
                                [&](int c, int r) { return shifted.at<float>(r, c); });
        // Predictions a few pixels off the truth.
        set.Add(s, 1.0, OSSIM_UINT8, {600 + dx[k] + 3, 650 + dy[k] - 2});
    }
    CCollimationModel model(&state, QString(), "P", set.Arrays());
    ASSERT_TRUE(model.Validate());
    model.LoadChips();
    ASSERT_TRUE(model.Chip(1).display.empty());  // only image 0 was shown
    double x = 0, y = 0;
    model.View().ChipToDrawing(model.ImageToChip(0, {600, 650}).x, model.ImageToChip(0, {600, 650}).y, x, y);
    model.MouseDown(CAD_MOUSE_LEFT, x, y);
    for (int k = 1; k < 3; ++k) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(model.IsMeasured(k));
        // Below the pixel (whole pixels would leave 0.3 and 0.4 here).
        EXPECT_NEAR(set.result_[size_t(k)].X(), 600 + dx[k], 0.1);
        EXPECT_NEAR(set.result_[size_t(k)].Y(), 650 + dy[k], 0.1);
    }
    // A click while another image is measured transfers nothing.
    set.result_[2] = kNone;
    model.MouseDown(CAD_MOUSE_LEFT, x, y);
    EXPECT_FALSE(model.IsMeasured(2));
    // Track Point does, whatever is measured.
    model.OnTrackPoint();
    EXPECT_TRUE(model.IsMeasured(2));
}

TEST_F(CollimationModelTest, TransferRefusesPositionsOutsideTheImageOrFarFromThePrediction)
{
    // A world of a dark flat left part (columns below 700) and a textured right part; every image
    // is a window of it. The point lies on the dark side 10 px from the edge, at (390, 400) of
    // image 0.
    CProjectState state;
    state.m_settings.m_nSearchAreaSize = 320;  // half size 160; the search reaches 128 px per axis
    const cv::Mat tex = Texture(1400, 1400, 11);
    const auto window = [&](const QString& sName, int x0, int y0, int w, int h) {
        return Image(sName, w, h, GDT_Byte,
                     [&, x0, y0](int c, int r) { return c + x0 < 700 ? 20.0 : tex.at<float>(r + y0, c + x0); });
    };
    set.Add(window("src.tif", 300, 300, 800, 800), 1.0, OSSIM_UINT8, {390, 400});
    // Truth at (440, 400): predicted 20 px away, taken.
    set.Add(window("near.tif", 250, 300, 800, 800), 1.0, OSSIM_UINT8, {460.4, 400.3});
    // Only the textured part: the truth lies at (-10, 400), on the fill left of the image, whose
    // edge with the image looks like the dark edge.
    set.Add(window("outside.tif", 700, 300, 500, 800), 1.0, OSSIM_UINT8, {10, 400});
    // Truth 120 px right and down of the prediction: 170 px off.
    set.Add(window("far.tif", 300, 300, 800, 800), 1.0, OSSIM_UINT8, {270, 280});
    struct CLog : CLogListener
    {
        QStringList rows;
        void OnLogRow(const QString& sRow) override { rows << sRow; }
    } log;
    AddLogListener(&log);
    CCollimationModel model(&state, QString(), "P7", set.Arrays());
    ASSERT_TRUE(model.Validate());
    model.LoadChips();
    model.TrackPoint(0, {390, 400});
    RemoveLogListener(&log);
    EXPECT_TRUE(model.IsMeasured(1));
    EXPECT_NEAR(set.result_[1].X(), 440.0, 0.1);
    EXPECT_NEAR(set.result_[1].Y(), 400.0, 0.1);
    EXPECT_FALSE(model.IsMeasured(2));
    EXPECT_FALSE(model.IsMeasured(3));
    // One row per target: its correlation, its distance from the prediction, and why it was refused.
    ASSERT_EQ(log.rows.size(), 3);
    EXPECT_TRUE(log.rows[0].contains(QRegularExpression("Transfer of P7 to near: correlation (0\\.9\\d\\d|1\\.000), 20\\.\\d px "
                                                        "from the predicted position -")))
        << log.rows[0].toStdString();
    EXPECT_TRUE(log.rows[1].contains("outside the image: not taken")) << log.rows[1].toStdString();
    EXPECT_TRUE(log.rows[2].contains(QRegularExpression(", 169\\.\\d px from the predicted position, farther than 160 px: not taken")))
        << log.rows[2].toStdString();
}

TEST_F(CollimationModelTest, NoTransferFromNearTheBlackBorder)
{
    // Both images are the same file with the point at the same place, so the correlation finds
    // it wherever the template is cut: only the share of the image's fill in the 64 x 64
    // template (columns left of 0) stops the transfer, from more than 1/8 of it.
    CProjectState state;
    const cv::Mat tex = Texture(800, 800, 3);
    const QString s = Image("edge.tif", 800, 800, GDT_Byte, [&](int c, int r) { return tex.at<float>(r, c); });
    const struct
    {
        // The template reaches 32 columns to the left of the point, so 32 - dColumn of its 64
        // columns are fill. At 20 that is 12/64 = 0.19, above the limit of 0.125; at 28 it is 4/64
        // = 0.06, below it. At 2 nearly half is fill, at 400 none.
        double dColumn;
        bool bTransferred;
    } cases[] = {{2.0, false}, {20.0, false}, {28.0, true}, {400.0, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.dColumn);
        CCollimationSet pair;
        pair.Add(s, 1.0, OSSIM_UINT8, {c.dColumn, 400.0});
        pair.Add(s, 1.0, OSSIM_UINT8, {c.dColumn, 400.0});
        CCollimationModel model(&state, QString(), "P", pair.Arrays());
        ASSERT_TRUE(model.Validate());
        model.LoadChips();
        model.TrackPoint(0, {c.dColumn, 400.0});
        EXPECT_EQ(model.IsMeasured(1), c.bTransferred);
    }
}

TEST_F(CollimationModelTest, PicturesAreCentredBlackPastTheChipAndOnlyTheBmpHasTheCross)
{
    const QString s = Image("p.tif", 4000, 4000, GDT_Byte, [](int, int) { return 200.0; });
    set.Add(s, 1.0, OSSIM_UINT8, {2000.0, 2000.0});
    const QString folder = Path("GCP");
    // The folder has to exist beforehand: saving does not create it, as the end of this test
    // shows.
    QDir().mkpath(folder);
    // The slash in the name becomes an underscore in the file names; left alone it would point
    // into a subfolder.
    CCollimationModel model(nullptr, folder, "a/b", set.Arrays());
    ASSERT_TRUE(model.Validate());
    ASSERT_TRUE(model.ShowImageChip(0));
    // 100 px from the chip's left edge (the chip starts at column 2000 - 1500).
    ASSERT_TRUE(model.SaveSnapshots(0, {600.0, 2000.0}));
    // Each picture is 400 pixels wide and centred on column 600, so it starts at column 400. The
    // chip starts at 500, which leaves the first 100 picture columns black.
    const cv::Mat jpg = cv::imread((folder + "/a_b.jpg").toStdString());
    const cv::Mat bmp = cv::imread((folder + "/a_b.bmp").toStdString());
    ASSERT_EQ(jpg.size(), cv::Size(400, 400));
    ASSERT_EQ(bmp.size(), cv::Size(400, 400));
    // JPEG codes in blocks of 8 or 16 pixels, and the one holding the edge at column 100 starts at
    // 96. Stopping there keeps the ringing of that edge out of the check.
    EXPECT_EQ(cv::countNonZero(jpg(cv::Rect(0, 0, 96, 400)).reshape(1) > 30), 0);
    EXPECT_EQ(cv::countNonZero(bmp(cv::Rect(0, 0, 96, 400)).reshape(1)), 0);  // the cross begins at 98
    EXPECT_EQ(bmp.at<cv::Vec3b>(50, 100), cv::Vec3b(200, 200, 200));  // the chip as shown
    EXPECT_LT(cv::norm(jpg.at<cv::Vec3b>(50, 98)), 40.0);              // JPEG: near black
    // imread delivers blue, green, red, so this value is pure red.
    EXPECT_EQ(bmp.at<cv::Vec3b>(200, 150), cv::Vec3b(0, 0, 255));      // red arm
    EXPECT_EQ(bmp.at<cv::Vec3b>(200, 200), cv::Vec3b(0, 0, 255));      // red centre
    EXPECT_EQ(bmp.at<cv::Vec3b>(200, 190), cv::Vec3b(200, 200, 200));  // gap
    // The blue value decides: about 200 for the grey chip, but near 0 if the red arm were drawn
    // here.
    EXPECT_GT(jpg.at<cv::Vec3b>(200, 150)[0], 180);                    // no cross in the JPEG
    EXPECT_FALSE(QFile::exists(folder + "/a/b.jpg"));

    // OK with the folder gone: logged and shown, and still a normal end.
    QDir(folder).removeRecursively();
    double x = 0, y = 0;
    model.View().GetPoint(x, y);
    model.MouseDown(CAD_MOUSE_LEFT, x, y);
    model.Ok();
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_TRUE(boxes.Shown()[0].sText.contains("a_b.jpg"));
}

TEST_F(CollimationModelTest, SliderWritesTheIniAndApplyReachesTheWholeProject)
{
    CProjectState state;
    std::vector<QString> paths;
    for (int k = 0; k < 10; ++k) {
        paths.push_back(Image(QString("d%1.tif").arg(k), 32, 32, GDT_UInt16, [](int c, int) { return 250 + 100 * (c % 2); }));
        state.m_images.push_back(new CTRImage(&state));
        state.m_images.back()->m_strPath = paths.back();
    }
    // Model images 0, 1 and 2 are thus project images 2, 5 and 7, and the slider work on image 1
    // below concerns paths[5].
    for (int k : {2, 5, 7})
        set.Add(paths[size_t(k)], 1.0, OSSIM_UINT16, {16, 16}, kNone, state.m_images[size_t(k)]);
    CCollimationModel model(&state, QString(), "P", set.Arrays());
    ASSERT_TRUE(model.Validate());
    model.LoadChips();
    model.ShowImageChip(1);
    model.SetStretch(40, 100);
    CIniFile ini(CCollimationModel::StretchFilePath(paths[5]));
    ASSERT_TRUE(ini.Load());
    // Section and key are asked for in differing letter case on purpose: the lookup must ignore
    // it.
    EXPECT_EQ(ini.Value("histogramminmax", "MIN"), "40");
    EXPECT_EQ(ini.Value("HistogramMinMax", "max"), "100");
    // Passes the current stretch to the other images of this measurement in memory only. The
    // missing file for paths[2] shows that nothing is written for them.
    model.ApplyToCurrentSelection();
    EXPECT_EQ(model.Chip(0).nLow, 40);
    EXPECT_EQ(model.Chip(2).nHigh, 100);
    EXPECT_FALSE(QFile::exists(CCollimationModel::StretchFilePath(paths[2])));
    // New values, so the checks below cannot pass on what the former Apply left behind.
    model.SetStretch(30, 90);
    model.ApplyToEntireDataset();
    for (const QString& p : paths) {
        // Reset for each path, so that values read for the previous one cannot hide a file that
        // was not written.
        int lo = 0, hi = 0;
        CCollimationModel::ReadStretchFile(p, lo, hi);
        EXPECT_EQ(lo, 30) << p.toStdString();
        EXPECT_EQ(hi, 90);
    }
    EXPECT_EQ(model.Chip(2).nLow, 30);
}

TEST(ChipViewPaint, PartialRepaintCoversItsRectangleLikeAFullOne)
{
    cv::Mat picture(50, 80, CV_8UC3);
    cv::randu(picture, 0, 255);
    // Paints the same placement through a given clip. QRect's right and bottom are inclusive while
    // PaintChip takes edges one past the end, hence the + 1 on both.
    const auto paint = [&](QRect clip) {
        QImage out(400, 300, QImage::Format_RGB32);
        out.fill(Qt::black);
        QPainter p(&out);
        p.setClipRect(clip);
        // placement: left 10, bottom 260, 320 x 200 window pixels (zoom 4)
        const int r = CChipView::PaintChip(&p, picture, clip.left(), clip.top(), clip.right() + 1, clip.bottom() + 1,
                                           10, 260, 320, 200);
        // Painting has to be finished before the image is copied into the returned pair.
        p.end();
        return std::make_pair(r, out);
    };
    const auto full = paint(QRect(0, 0, 400, 300));
    ASSERT_EQ(full.first, 1);
    // Starts 190 window pixels into the placement, which is 47.5 picture pixels at zoom 4, so the
    // repaint begins and ends inside enlarged pixels. That is where a wrongly rounded source
    // rectangle would leave a gap or a shift.
    const QRect part(200, 120, 37, 29);
    const auto partial = paint(part);
    ASSERT_EQ(partial.first, 1);
    // Every pixel of the repainted part is painted, as the full repaint paints it (bilinear
    // rounding of the smaller enlargement may differ by a grey level or two).
    int nWorst = 0, nBlack = 0;
    for (int y = part.top(); y <= part.bottom(); ++y)
        for (int x = part.left(); x <= part.right(); ++x) {
            const QRgb a = partial.second.pixel(x, y), b = full.second.pixel(x, y);
            // The background is black, so a black pixel here means one that was not painted. The
            // mask drops the alpha byte.
            nBlack += (a & 0xFFFFFF) == 0 ? 1 : 0;
            nWorst = std::max({nWorst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                               std::abs(qBlue(a) - qBlue(b))});
        }
    EXPECT_EQ(nBlack, 0);
    EXPECT_LE(nWorst, 2);
    // The placement ends at column 329 and this clip starts at 340. The return value tells three
    // cases apart: 1 painted, -1 nothing to paint, 0 no painter.
    EXPECT_EQ(paint(QRect(340, 0, 50, 50)).first, -1);  // misses the placement
    EXPECT_EQ(CChipView::PaintChip(nullptr, picture, 10, 60, 12, 62, 10, 260, 320, 200), 0);
}

TEST(ChipViewPaint, OneChannelPictureIsPaintedGrey)
{
    const cv::Mat picture(50, 80, CV_8UC1, cv::Scalar(77));
    QImage out(400, 300, QImage::Format_RGB32);
    out.fill(Qt::black);
    QPainter p(&out);
    EXPECT_EQ(CChipView::PaintChip(&p, picture, 0, 0, 400, 300, 10, 260, 320, 200), 1);
    p.end();
    // The middle of the placement: 10 + 320 / 2 = 170, and 260 - 200 / 2 = 160. Equal red, green
    // and blue show that the single channel was spread over all three.
    EXPECT_EQ(out.pixel(170, 160) & 0xFFFFFF, qRgb(77, 77, 77) & 0xFFFFFF);
}
