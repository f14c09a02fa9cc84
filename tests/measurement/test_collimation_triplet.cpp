// The measurement on the real triplet: a GCP on the surface model seen by all three images is
// offered on each at its RPC projection; a click on image 0 at its projection transfers the
// point to images 1 and 2 near their projections; OK writes GCP.col and both pictures.

#include "TripletProject.h"

#include "geometry/GeometryDefs.h"
#include "measurement/CollimationLaunchers.h"
#include "project/EntBundlePt.h"
#include "project/GroundPt.h"
#include "project/PointFiles.h"
#include "ui/MessageBox.h"

#include <gtest/gtest.h>

#include <QDialog>

#include <cmath>
#include <cstdio>

TEST(CollimationTriplet, FirstClickTransfersTenPointsToTheOtherImages)
{
    QTemporaryDir dir;
    CProjectState state;
    ASSERT_TRUE(OpenTripletProject(state, dir));
    CScriptedMessageBoxService boxes;
    CMessageBoxServiceGuard guard(boxes);

    int nWithin = 0, nPoints = 0;
    SetCollimationDialogRunner([&](CProjectState* pState, SCollimationRequest& r) {
        // The dialog's work without its window: load, click on image 0 at its projection, OK.
        CCollimationModel model(pState, r.sFolder, r.sName, r.arrays);
        EXPECT_TRUE(model.Validate());
        EXPECT_EQ(model.ImageCount(), 3);
        model.LoadChips();
        const std::vector<Wml::Point2<double>> predicted = *r.arrays.pInitial;
        const cv::Point2f uv = model.ImageToChip(0, predicted[0]);
        double dX = 0, dY = 0;
        model.View().ChipToDrawing(uv.x, uv.y, dX, dY);
        model.MouseDown(CAD_MOUSE_LEFT, dX, dY);
        bool bBoth = true;
        std::printf("%s:", r.sName.toUtf8().constData());
        for (int k = 1; k < 3; ++k) {
            const Wml::Point2<double>& res = (*r.arrays.pResult)[size_t(k)];
            if (res.X() == NOT_MEASURED) {
                std::printf("  image %d not transferred", k);
                bBoth = false;
                continue;
            }
            const double dx = res.X() - predicted[size_t(k)].X(), dy = res.Y() - predicted[size_t(k)].Y();
            std::printf("  image %d offset (%+.2f, %+.2f) px", k, dx, dy);
            bBoth = bBoth && std::hypot(dx, dy) <= 2.0;
        }
        std::printf("\n");
        nWithin += bBoth ? 1 : 0;
        ++nPoints;
        model.Ok();
        return int(QDialog::Accepted);
    });

    // Ten points on a diagonal of image 0 where its line of sight meets the surface model.
    for (int i = 0, k = 0; i < 10 && k < 40; ++k) {
        const double dCol = 200 + 17 * k, dRow = 250 + 13 * k;
        const ossimGpt g = GroundOfImage0(state, dCol, dRow);
        if (!std::isfinite(g.hgt))
            continue;
        auto* gp = new CGroundPt;
        const std::string name = "T" + std::to_string(i);
        gp->m_point.SetName(name.c_str());
        gp->m_point.m_nId = i;
        gp->m_dX = g.lon;  // no coordinate system: X and Y are longitude and latitude
        gp->m_dY = g.lat;
        gp->m_dZ = g.hgt;
        state.m_mapGcp[QString::fromStdString(name)] = gp;
        CEntGCP ent;
        ent.m_pGroundPt = gp;
        CollimateGCP(&state, &ent);
        SCOPED_TRACE(name);
        // Offered on all three at their projections (image 0: where the ground point came from).
        ASSERT_EQ(gp->m_point.m_vecColl.size(), 3u);
        EXPECT_NEAR(gp->m_point.m_vecColl[0].m_pt.X(), dCol, 0.01);
        EXPECT_NEAR(gp->m_point.m_vecColl[0].m_pt.Y(), dRow, 0.01);
        EXPECT_EQ(gp->m_bUsed, 1);
        EXPECT_TRUE(QFile::exists(dir.filePath(QString("GCP/%1.jpg").arg(name.c_str()))));
        EXPECT_TRUE(QFile::exists(dir.filePath(QString("GCP/%1.bmp").arg(name.c_str()))));
        ++i;
    }
    SetCollimationDialogRunner(nullptr);
    std::printf("transferred within 2 px to both other images: %d of %d\n", nWithin, nPoints);
    EXPECT_EQ(nPoints, 10);
    // The delivered models disagree by about a pixel (the adjustment's work), and where the
    // surface model differs from the surface the images see the rows part further (parallax):
    // 7 of these 10 lie within 2 px on both images, the others within 8 px.
    EXPECT_GE(nWithin, 7);
    std::map<QString, CGroundPt*> back;
    ASSERT_EQ(LoadGroundPoints(dir.filePath("GCP.col"), &back), 1);
    EXPECT_EQ(back.size(), 10u);
    for (auto& kv : back)
        delete kv.second;
    EXPECT_TRUE(boxes.Shown().empty());
}
