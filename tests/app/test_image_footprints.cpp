// Footprints and thumbnails of the triplet in UTM 31 N: border samples in their order, one
// footprint and one thumbnail per image after repeated calls, toggles, unused images, images
// without RPC model, layer order, the log line.

#include "TripletOverview.h"

#include "app/ImageFootprints.h"
#include "project/LogMessage.h"
#include "project/LayerLevels.h"
#include "project/OverviewDrawing.h"

#include <ossim/base/ossimGpt.h>
#include <ossim/projection/ossimRpcModel.h>

#include <ogr_spatialref.h>

#include <QLineF>
#include <QStringList>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace
{
// Collects the log rows written during its lifetime; it deregisters in the destructor, so the log
// keeps no pointer to a dead listener.
struct RowRecorder : CLogListener
{
    RowRecorder() { AddLogListener(this); }
    ~RowRecorder() override { RemoveLogListener(this); }
    void OnLogRow(const QString& sRow) override { rows << sRow; }
    QStringList rows;
};

// Members are destroyed in reverse order: the drawing goes before the state it was created from,
// and the state before the folder. The drawing starts without footprints; each test makes them
// with UpdateImageFootprints.
struct ImageFootprints : ::testing::Test
{
    QTemporaryDir dir;
    CProjectState state;
    COverviewDrawing ov;

    void SetUp() override
    {
        LoadTriplet(state, dir);
        ASSERT_EQ(ov.CreateDrawing(&state), 1);
    }
    QStringList LayerOrder() const
    {
        QStringList names;
        // Walks from the lowest layer to the topmost; a zero handle ends the list.
        for (VHANDLE h = CadGetFirstLayer(ov.m_hDrawing); h; h = CadGetNextLayer(ov.m_hDrawing, h))
            names << CadLayerGetName(h);
        return names;
    }
};
} // namespace

TEST_F(ImageFootprints, TwelveBorderSamplesPerImageInTheirOrderOnTheGround)
{
    RowRecorder log;
    // The two flags show the footprints and the thumbnails, in that order.
    UpdateImageFootprints(state, nullptr, 1, 1);
    ASSERT_EQ(log.rows.size(), 1);
    EXPECT_TRUE(log.rows[0].contains(") 3 image bounds updated - physical RAM")) << log.rows[0].toStdString();

    // Fractions of the width and height along the border, clockwise from the upper left.
    const double f[12][2] = {{0, 0},     {1. / 3, 0}, {2. / 3, 0}, {1, 0},     {1, 1. / 3}, {1, 2. / 3},
                             {1, 1},     {2. / 3, 1}, {1. / 3, 1}, {0, 1},     {0, 2. / 3}, {0, 1. / 3}};
    for (CTRImage* pImage : state.m_images)
    {
        SCOPED_TRACE(pImage->m_strName.toStdString());
        ASSERT_EQ(CadEntityGetType(pImage->m_hFootprint), CAD_ENT_POLYLINE);
        ASSERT_EQ(CadPlineGetNumVers(pImage->m_hFootprint), 12);
        EXPECT_EQ(CadPlineGetClosed(pImage->m_hFootprint), 1);
        EXPECT_EQ(CadEntityGetUserData(pImage->m_hFootprint), 10000);
        EXPECT_EQ(CadEntityGetFilled(pImage->m_hFootprint), 1);
        const ossimIrect rect = pImage->GetImageRect();
        for (int k = 0; k < 12; ++k)
        {
            // For k = 4 the fractions are 1 and 1/3, a point on the right border a third of the
            // way down. Since width counts pixels, fraction 1 lies one past the last column.
            const ossimDpt ls(rect.ul().x + f[k][0] * rect.width(), rect.ul().y + f[k][1] * rect.height());
            ossimGpt g;
            pImage->GetRpcModel()->lineSampleToWorld(ls, g);
            // A NaN height means no ground height was found for the point, so it is computed again
            // at height 0. The expected vertex must follow the same fallback or it would not
            // match.
            if (std::isnan(g.height()))
                pImage->GetRpcModel()->lineSampleHeightToWorld(ls, 0.0, g);
            double x = g.lond(), y = g.latd(), vx = 0, vy = 0, vz = 0;
            state.m_pWgs84ToProject->Transform(1, &x, &y);
            CadPlineGetVer(pImage->m_hFootprint, k, &vx, &vy, &vz);
            // Both sides come from the same model and transformation, so the tolerance only allows
            // for rounding. The index k in the message names the failing sample.
            EXPECT_NEAR(vx, x, 1e-6) << k;
            EXPECT_NEAR(vy, y, 1e-6) << k;
            // UTM 31 N around 5.4 E, 43.3 N (the triplet's place).
            EXPECT_GT(vx, 600000.0);
            EXPECT_LT(vx, 800000.0);
            EXPECT_GT(vy, 4700000.0);
            EXPECT_LT(vy, 4900000.0);
        }
        EXPECT_EQ(CadLayerGetName(pImage->m_hLayer), pImage->m_strName);
        EXPECT_EQ(CadLayerGetLock(pImage->m_hLayer), 1);
        // Footprint and thumbnail belong to the image's own layer, which is locked and carries the
        // image's name.
        EXPECT_EQ(CadEntityGetLayerID(pImage->m_hThumbnail), CadLayerGetID(pImage->m_hLayer));
    }
    // Image layers below every fixed layer, the fixed ones in their order.
    const QStringList order = LayerOrder();
    // The image layers come straight after layer 0, in image order, so the point layers are drawn
    // over them.
    EXPECT_EQ(order.mid(0, 4), QStringList({"0", "img_01", "img_02", "img_03"}));
    EXPECT_EQ(order.mid(4, 5), QStringList({"CP_Images", "GCP_Images", "TP", "CP", "GCP"}));
    EXPECT_EQ(order.last(), "GCPResZVector");
}

TEST_F(ImageFootprints, ThumbnailCornersLandOnTheFootprintCorners)
{
    UpdateImageFootprints(state, nullptr, 1, 1);
    for (CTRImage* pImage : state.m_images)
    {
        SCOPED_TRACE(pImage->m_strName.toStdString());
        const VHANDLE hThumb = pImage->m_hThumbnail;
        ASSERT_NE(hThumb, 0u);
        // The placement's window at 0.25 pixel a metre, as the view would draw it.
        const double s = 0.25, dLeft = CadEntityGetLeft(hThumb), dTop = CadEntityGetTop(hThumb);
        const QRectF place(0.0, 0.0, (CadEntityGetRight(hThumb) - dLeft) * s, (dTop - CadEntityGetBottom(hThumb)) * s);
        const QTransform t = pImage->ThumbnailTransform(place);
        const QPointF placed[4] = {t.map(place.topLeft()), t.map(place.topRight()), t.map(place.bottomRight()),
                                   t.map(place.bottomLeft())};
        const QPointF upright[4] = {place.topLeft(), place.topRight(), place.bottomRight(), place.bottomLeft()};
        double dWorstUpright = 0.0;
        for (int i = 0; i < 4; ++i)
        {
            double x = 0, y = 0, z = 0;
            CadPlineGetVer(pImage->m_hFootprint, 3 * i, &x, &y, &z);
            const QPointF corner((x - dLeft) * s, (dTop - y) * s);
            // Within a metre: the overview's corners are the outer pixels' origins, the footprint's
            // the image's outer edge, a pixel (0.5 m) further at the far side.
            EXPECT_LT(QLineF(placed[i], corner).length() / s, 1.0) << i;
            dWorstUpright = std::max(dWorstUpright, QLineF(upright[i], corner).length() / s);
        }
        // The images are rotated on the ground: drawn upright, a corner is a hundred metres off.
        EXPECT_GT(dWorstUpright, 100.0);
    }
}

TEST_F(ImageFootprints, RepeatedCallsKeepOneFootprintAndThumbnailPerImageWithGrowingIds)
{
    UpdateImageFootprints(state, nullptr, 1, 1);
    UpdateImageFootprints(state, nullptr, 1, 1);
    // One footprint and one thumbnail. If the second call added without replacing, there would be
    // 4.
    for (CTRImage* pImage : state.m_images)
        EXPECT_EQ(CadLayerCountEntities(pImage->m_hLayer), 2) << pImage->m_strName.toStdString();
    // Two runs over three images use six ids, 90000000 to 90000005. Entries of the first run stay
    // in the map, and the third image now has the last id.
    ASSERT_EQ(state.m_mapThumbnailImages.size(), 6u);
    EXPECT_EQ(state.m_mapThumbnailImages.begin()->first, 90000000);
    EXPECT_EQ(state.m_mapThumbnailImages.rbegin()->first, 90000005);
    EXPECT_EQ(CadImagePlaceGetID(state.m_images[2]->m_hThumbnail), 90000005);
    // The thumbnail covers the overview raster at its geotransform.
    const CTRImage& img = *state.m_images[0];
    int w = 0, h = 0;
    CadImagePlaceGetSize(img.m_hThumbnail, &w, &h);
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 256);
    // The geotransform's element 1 is the pixel width and element 0 the left edge, so pixels per
    // unit is the inverse: a width of 2 m would give 0.5.
    EXPECT_DOUBLE_EQ(CadImagePlaceGetPixelsPerUnit(img.m_hThumbnail), 1.0 / img.m_adOverviewTransform[1]);
    EXPECT_NEAR(CadEntityGetLeft(img.m_hThumbnail), img.m_adOverviewTransform[0], 1e-6);
    // The second run made no layer: the order is that of the first.
    const QStringList before = LayerOrder();
    // Puts the layer at the end of the order, on top. The next update must leave it there, since
    // it only places layers it creates.
    MoveLayerToFirstLevel(ov.m_hDrawing, state.m_images[0]->m_hLayer);
    UpdateImageFootprints(state, nullptr, 1, 1);
    EXPECT_EQ(LayerOrder().last(), "img_01");
    EXPECT_NE(LayerOrder(), before);
}

TEST_F(ImageFootprints, TogglesUnusedImagesAndImagesWithoutModel)
{
    // The second image is switched off before the first update, so its entities are made in the
    // unused state.
    state.m_images[1]->m_bUse = 0;
    state.m_images.push_back(new CTRImage(&state));  // no geometry
    state.m_images.back()->m_strName = "broken";
    UpdateImageFootprints(state, nullptr, 0, 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(CadEntityGetVisible(state.m_images[i]->m_hFootprint), 0) << i;
    EXPECT_EQ(CadEntityGetVisible(state.m_images[0]->m_hThumbnail), 1);
    // An unused image keeps its thumbnail hidden although thumbnails are on, and its footprint is
    // left unfilled.
    EXPECT_EQ(CadEntityGetVisible(state.m_images[1]->m_hThumbnail), 0);
    EXPECT_EQ(CadEntityGetFilled(state.m_images[1]->m_hFootprint), 0);
    // Without a model there is no footprint, and no layer is made for the name either.
    EXPECT_EQ(state.m_images[3]->m_hFootprint, 0u);
    EXPECT_EQ(CadGetLayerByName(ov.m_hDrawing, "broken"), 0u);

    UpdateImageFootprints(state, nullptr, 1, 0);
    EXPECT_EQ(CadEntityGetVisible(state.m_images[0]->m_hFootprint), 1);
    EXPECT_EQ(CadEntityGetVisible(state.m_images[0]->m_hThumbnail), 0);
    // The drawing's own switches change visibility without another update, and they too leave the
    // unused image's thumbnail hidden.
    ov.ShowImagePreviews(1);
    EXPECT_EQ(CadEntityGetVisible(state.m_images[0]->m_hThumbnail), 1);
    EXPECT_EQ(CadEntityGetVisible(state.m_images[1]->m_hThumbnail), 0);
    ov.ShowFootprints(0);
    EXPECT_EQ(CadEntityGetVisible(state.m_images[2]->m_hFootprint), 0);
}

TEST_F(ImageFootprints, NothingWithoutACoordinateSystem)
{
    RowRecorder log;
    // Footprints need the transformation to project coordinates. Without it the call does nothing:
    // no log row, no handle and no entity.
    state.DeleteTransformations();
    UpdateImageFootprints(state, nullptr, 1, 1);
    EXPECT_TRUE(log.rows.isEmpty());
    EXPECT_EQ(state.m_images[0]->m_hFootprint, 0u);
    EXPECT_EQ(CadCountEntities(ov.m_hDrawing), 0);
}
