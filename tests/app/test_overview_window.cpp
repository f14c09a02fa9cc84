// The overview window rendered offscreen over the triplet in UTM 31 N: thumbnails under the
// footprints, tie points and control points coloured by the residual thresholds above them.

#include "TripletOverview.h"

#include "app/ImageFootprints.h"
#include "app/QenVeltPreviewDWGWnd.h"
#include "project/EntBundlePt.h"
#include "project/GroundPt.h"
#include "project/TRPoint.h"

#include <ogr_spatialref.h>

#include <QDir>
#include <QImage>

#include <opencv2/imgcodecs.hpp>

namespace
{
struct OverviewWindow : ::testing::Test
{
    QTemporaryDir dir;
    CProjectState state;
    std::unique_ptr<CQenVeltPreviewDWGWnd> wnd = std::make_unique<CQenVeltPreviewDWGWnd>();
    double cx = 0, cy = 0;  // centre of the first image's footprint, map units

    void SetUp() override
    {
        wnd->resize(800, 600);
        ASSERT_EQ(wnd->CreateDrawing(&state), 1);
        ASSERT_EQ(g_pOverview, wnd.get());
        LoadTriplet(state, dir);
        UpdateImageFootprints(state, nullptr, 1, 1);
        const VHANDLE hFoot = state.m_images[0]->m_hFootprint;
        cx = (CadEntityGetLeft(hFoot) + CadEntityGetRight(hFoot)) / 2;
        cy = (CadEntityGetTop(hFoot) + CadEntityGetBottom(hFoot)) / 2;
    }
    void TearDown() override
    {
        wnd.reset();
        EXPECT_EQ(g_pOverview, nullptr);
        EXPECT_EQ(state.m_pOverview, nullptr);
    }
    CEntTP* AddTiePoint(int nId, double dX, double dY, double dStatus)
    {
        auto* p = new CTRPoint;
        p->m_nId = nId;
        double lon = dX, lat = dY;
        state.m_pProjectToWgs84->Transform(1, &lon, &lat);
        p->m_pos = Wml::Point3<double>(lon, lat, 0.0);
        p->m_dStatus = dStatus;
        state.m_tiePoints.push_back(p);
        return state.AddTiePointEntity(p, 1);
    }
    QImage Render()
    {
        CadRegen(wnd->m_hDrawing);
        return wnd->m_hCadWnd->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    QPoint Win(double dX, double dY) const
    {
        int x = 0, y = 0;
        CadCoordModelToWin(wnd->m_hDrawing, dX, dY, &x, &y);
        return {x, y};
    }
    // Pixels of the colour within r pixels of p.
    static int CountColour(const QImage& img, QPoint p, int r, UiColorRef cr)
    {
        const QRgb want = UiColorFromRef(cr).rgb();
        int n = 0;
        for (int y = p.y() - r; y <= p.y() + r; ++y)
            for (int x = p.x() - r; x <= p.x() + r; ++x)
                if (img.valid(x, y) && img.pixel(x, y) == want)
                    ++n;
        return n;
    }
};
} // namespace

TEST_F(OverviewWindow, RendersThumbnailsUnderFootprintsAndPointsInTheirQualityColours)
{
    // Residuals below, between and above the tie-point thresholds 2 and 4 (pixels).
    const double statuses[3] = {1.0, 3.0, 5.0};
    for (int i = 0; i < 3; ++i)
        AddTiePoint(i, cx - 150 + 150 * i, cy, statuses[i]);
    auto* pGcp = new CGroundPt;
    pGcp->m_dX = cx;
    pGcp->m_dY = cy + 150;
    pGcp->m_point.m_nId = 0;
    pGcp->m_point.SetName("G0");
    pGcp->m_point.m_dStatus = 4.5;
    pGcp->m_point.m_vecColl.resize(1);
    pGcp->m_point.m_vecColl[0].m_nImage = 0;
    pGcp->m_bUsed = 1;
    state.m_mapGcp["G0"] = pGcp;
    state.RefreshGcpEntities(0);
    wnd->ApplyColorMode(1);
    wnd->ZoomExtents();

    // Drawing model: layers, levels, colours, counts.
    EXPECT_EQ(CadLayerCountEntities(wnd->m_hLayerTp), 3);
    EXPECT_EQ(CadLayerCountEntities(wnd->m_hLayerGcp), 1);
    EXPECT_EQ(CadLayerCountEntities(wnd->m_hLayerGcpImages), 1);
    for (CTRImage* pImage : state.m_images)
    {
        EXPECT_EQ(CadLayerCountEntities(pImage->m_hLayer), 2);
        EXPECT_GT(CadLayerGetLevel(pImage->m_hLayer), CadLayerGetLevel(wnd->m_hLayerTp));
        EXPECT_GT(CadLayerGetLevel(pImage->m_hLayer), CadLayerGetLevel(wnd->m_hLayerGcpImages));
    }
    EXPECT_GT(CadLayerGetLevel(wnd->m_hLayerGcpImages), CadLayerGetLevel(wnd->m_hLayerGcp));

    const QImage img = Render();
    img.save(QDir::temp().filePath("zt_overview_render.png"));

    // The thumbnail: grey picture pixels where no point is; the background outside.
    const QPoint inThumb = Win(cx + 60, cy - 120);
    const QRgb thumb = img.pixel(inThumb);
    EXPECT_LE(std::abs(qRed(thumb) - qGreen(thumb)), 12);
    EXPECT_LE(std::abs(qGreen(thumb) - qBlue(thumb)), 12);
    EXPECT_NE(thumb, UiColorFromRef(CadGetColor(CAD_COLOR_BACKGROUND)).rgb());
    EXPECT_EQ(img.pixel(2, 2), UiColorFromRef(CadGetColor(CAD_COLOR_BACKGROUND)).rgb());

    // Tie points in their palette colours (manual points: circles of 1 % of the view height).
    const UiColorRef tpColours[3] = {wnd->m_crTpColors[0], wnd->m_crTpColors[1], wnd->m_crTpColors[2]};
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        const QPoint at = Win(cx - 150 + 150 * i, cy);
        EXPECT_GT(CountColour(img, at, 5, CadGetColor(CadSeekColor(tpColours[i]))), 3);
        for (int j = 0; j < 3; ++j)
        {
            if (CadSeekColor(tpColours[j]) != CadSeekColor(tpColours[i]))
            {
                EXPECT_EQ(CountColour(img, at, 5, CadGetColor(CadSeekColor(tpColours[j]))), 0) << j;
            }
        }
    }
    // The GCP (residual 4.5 above its middle threshold 4): a low-quality square with a plus.
    const int nLow = CadSeekColor(wnd->m_crGcpColors[2]);
    EXPECT_GT(CountColour(img, Win(cx, cy + 150), 10, CadGetColor(nLow)), 20);
    EXPECT_EQ(CadEntityGetColor(state.m_mapGcpEnts[0]->m_hEnt), nLow);

    // The Quality Colors toggle off: fixed colours (manual tie points blue, index 5).
    wnd->ApplyColorMode(0);
    const QImage fixed = Render();
    for (int i = 0; i < 3; ++i)
        EXPECT_GT(CountColour(fixed, Win(cx - 150 + 150 * i, cy), 5, CadGetColor(5)), 3) << i;
}

TEST_F(OverviewWindow, PicturesBesidePointsAndThumbnailsWithoutTheirPicture)
{
    ASSERT_TRUE(QDir(dir.path()).mkpath("GCP"));
    ASSERT_TRUE(cv::imwrite((dir.path() + "/GCP/G1.jpg").toStdString(), cv::Mat(20, 30, CV_8UC3, cv::Scalar(255, 0, 0))));
    auto* pGcp = new CGroundPt;
    pGcp->m_dX = cx;
    pGcp->m_dY = cy;
    pGcp->m_point.m_nId = 1;
    pGcp->m_point.SetName("G1");
    pGcp->m_point.m_vecColl.resize(1);
    pGcp->m_point.m_vecColl[0].m_nImage = 0;
    state.m_mapGcp["G1"] = pGcp;
    state.RefreshGcpEntities(0);
    CEntGCP* pEnt = state.m_mapGcpEnts.at(1);
    ASSERT_FALSE(pEnt->m_pPicture.empty());
    // Thumbnails and footprints of images 2 and 3 hidden; image 1's picture closed.
    for (int i = 1; i < 3; ++i)
    {
        CadEntityPutVisible(state.m_images[i]->m_hThumbnail, 0);
        CadEntityPutVisible(state.m_images[i]->m_hFootprint, 0);
    }
    CadEntityPutVisible(state.m_images[0]->m_hFootprint, 0);
    state.m_images[0]->m_pOverview.reset();
    wnd->ZoomExtents();
    const QImage img = Render();
    img.save(QDir::temp().filePath("zt_overview_picture.png"));

    // The picture (blue, 30 x 20 px of 5 GSD each) around the point, beside the GCP's square.
    const double dHalf = 15 * 5 * state.m_images[0]->m_dGsd;
    const QPoint inPicture = Win(cx + 0.8 * dHalf, cy - 0.5 * dHalf);
    const QRgb pic = img.pixel(inPicture);
    EXPECT_GT(qBlue(pic), 200);
    EXPECT_LT(qRed(pic), 60);
    // The name in the point's colour 20 px right and 13 px up of the point, bold.
    const QPoint p = Win(cx, cy);
    EXPECT_GT(CountColour(img, p + QPoint(20, -20), 12, CadGetColor(CadEntityGetColor(pEnt->m_hEnt))), 10);
    // Image 1's thumbnail has no picture now: the callback leaves it to the engine's frame,
    // so its inside shows the background.
    const VHANDLE hThumb = state.m_images[0]->m_hThumbnail;
    const QPoint inThumb = Win(CadEntityGetLeft(hThumb) + 10, CadEntityGetBottom(hThumb) + 10);
    EXPECT_EQ(img.pixel(inThumb + QPoint(5, -5)), UiColorFromRef(CadGetColor(CAD_COLOR_BACKGROUND)).rgb());
}

TEST_F(OverviewWindow, ResizingTheWindowResizesTheViewAndASecondCreateIsRefused)
{
    wnd->show();  // a hidden widget gets its resize event only when shown
    wnd->resize(640, 480);
    EXPECT_EQ(wnd->m_hCadWnd->size(), QSize(640, 480));
    EXPECT_EQ(wnd->CreateDrawing(&state), 0);
    wnd->DestroyDrawing();
    EXPECT_EQ(wnd->m_hCadWnd, nullptr);
    EXPECT_EQ(wnd->m_hDrawing, 0u);
}
