// The measurement on the real triplet: a GCP on the surface model seen by all three images is
// offered on each at its RPC projection, its mark where GDAL's RPC transformer puts it; a click on
// image 0 at its projection transfers the point to images 1 and 2 near their projections, where
// SIFT matches (no code shared with the program's matching) put them; OK writes GCP.col and both
// pictures.

#include "TripletProject.h"
#include "../platform/ossim/OssimTestUtil.h"

#include "geometry/GeometryDefs.h"
#include "measurement/CollimationLaunchers.h"
#include "project/EntBundlePt.h"
#include "project/GroundPt.h"
#include "project/PointFiles.h"
#include "support/IndependentMatches.h"
#include "support/TestData.h"
#include "ui/MessageBox.h"

#include <gtest/gtest.h>

#include <QDialog>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace
{
/// Where one point went on one of the other images.
struct STransfer
{
    bool bTaken = false;
    double dFromPrediction = 0.0; ///< px
    double dFromSift = -1.0;      ///< px; -1 without SIFT matches within 25 px of the point
};

/// The triplet as a project with ground points added at image 0 positions and measured as the
/// dialog would: its chips loaded, a click on image 0 at the point's projection, OK or Cancel.
class CTripletTransfers
{
public:
    explicit CTripletTransfers(bool bOk) : m_bOk(bOk)
    {
        m_bOpen = OpenTripletProject(state, dir);
        for (int k = 0; k < 3; ++k) {
            TripletRpc rpc;
            m_bOpen = m_bOpen && LoadTripletRpc(k + 1, rpc);
            m_gdal[k] = std::make_unique<GdalRpcTransformer>(rpc.info);
        }
        for (int k = 1; k < 3; ++k)
            m_matches[k] = MatchIndependently(TestDataPathStd("pleiades-triplet/img_01.tif"),
                                              TestDataPathStd(QString("pleiades-triplet/img_0%1.tif").arg(k + 1)));
        SetCollimationDialogRunner([this](CProjectState* pState, SCollimationRequest& r) { return Run(pState, r); });
    }
    ~CTripletTransfers() { SetCollimationDialogRunner(nullptr); }
    bool IsOpen() const { return m_bOpen; }
    /// The largest distance between a mark and GDAL's position of its ground point, px.
    double WorstMark() const { return m_dWorstMark; }

    /// Measures a GCP seen at (col, row) of image 0 on the surface model; false when the
    /// surface model has no height there. transfers[0..1]: images 1 and 2.
    bool Measure(const std::string& name, double dCol, double dRow, STransfer transfers[2])
    {
        const ossimGpt g = GroundOfImage0(state, dCol, dRow);
        if (!std::isfinite(g.hgt))
            return false;
        auto* gp = new CGroundPt;
        gp->m_point.SetName(name.c_str());
        gp->m_point.m_nId = int(state.m_mapGcp.size());
        gp->m_dX = g.lon;  // no coordinate system: X and Y are longitude and latitude
        gp->m_dY = g.lat;
        gp->m_dZ = g.hgt;
        state.m_mapGcp[QString::fromStdString(name)] = gp;
        CEntGCP ent;
        ent.m_pGroundPt = gp;
        m_pOut = transfers;
        CollimateGCP(&state, &ent);
        m_pOut = nullptr;
        std::printf("%s (%.0f, %.0f):", name.c_str(), dCol, dRow);
        for (int k = 0; k < 2; ++k) {
            if (!transfers[k].bTaken)
                std::printf("  image %d refused", k + 1);
            else
                std::printf("  image %d %.2f px from the prediction, %.2f from SIFT", k + 1,
                            transfers[k].dFromPrediction, transfers[k].dFromSift);
        }
        std::printf("\n");
        return true;
    }

    QTemporaryDir dir;
    CProjectState state;

private:
    int Run(CProjectState* pState, SCollimationRequest& r)
    {
        CCollimationModel model(pState, r.sFolder, r.sName, r.arrays);
        EXPECT_TRUE(model.Validate());
        EXPECT_EQ(model.ImageCount(), 3);
        model.LoadChips();
        const std::vector<Wml::Point2<double>> predicted = *r.arrays.pInitial;
        // The mark of the ground point on each chip, from the chip's corner plus the chip's first
        // image pixel, is where GDAL's RPC transformer (pixel corners at whole numbers) sees it.
        const CGroundPt* pGround = pState->m_mapGcp.at(r.sName);
        for (int k = 0; k < 3; ++k) {
            EXPECT_TRUE(model.ShowImageChip(k));
            double dMarkX = 0, dMarkY = 0, dPixel = 0, dLine = 0;
            EXPECT_TRUE(model.View().GetPoint(dMarkX, dMarkY));
            const double dGsd = model.View().Gsd();
            const cv::Point2f first = model.ChipToImage(k, cv::Point2f(0.f, 0.f));
            EXPECT_TRUE(m_gdal[k]->groundToImage(pGround->m_dX, pGround->m_dY, pGround->m_dZ, dPixel, dLine));
            m_dWorstMark = std::max(m_dWorstMark, std::hypot(first.x + dMarkX / dGsd - dPixel,
                                                             first.y + (model.Chip(k).chip.rows * dGsd - dMarkY) / dGsd - dLine));
        }
        model.ShowImageChip(0);
        const cv::Point2f uv = model.ImageToChip(0, predicted[0]);
        double dX = 0, dY = 0;
        model.View().ChipToDrawing(uv.x, uv.y, dX, dY);
        model.MouseDown(CAD_MOUSE_LEFT, dX, dY);
        for (int k = 1; k < 3 && m_pOut; ++k) {
            STransfer& t = m_pOut[k - 1];
            const Wml::Point2<double>& res = (*r.arrays.pResult)[size_t(k)];
            t = STransfer();
            if (res.X() == NOT_MEASURED)
                continue;
            t.bTaken = true;
            EXPECT_TRUE(model.IsInsideImage(k, res));
            t.dFromPrediction = std::hypot(res.X() - predicted[size_t(k)].X(), res.Y() - predicted[size_t(k)].Y());
            std::vector<double> ox, oy;
            for (const SPlainMatch& m : m_matches[k])
                if (std::hypot(m.ax - predicted[0].X(), m.ay - predicted[0].Y()) < 25.0) {
                    ox.push_back(m.bx - m.ax);
                    oy.push_back(m.by - m.ay);
                }
            if (ox.empty())
                continue;
            std::nth_element(ox.begin(), ox.begin() + ox.size() / 2, ox.end());
            std::nth_element(oy.begin(), oy.begin() + oy.size() / 2, oy.end());
            t.dFromSift = std::hypot(res.X() - predicted[0].X() - ox[ox.size() / 2],
                                     res.Y() - predicted[0].Y() - oy[oy.size() / 2]);
        }
        if (!m_bOk)
            return int(QDialog::Rejected);
        model.Ok();
        return int(QDialog::Accepted);
    }

    bool m_bOk;
    bool m_bOpen = false;
    std::vector<SPlainMatch> m_matches[3];
    STransfer* m_pOut = nullptr;
    std::unique_ptr<GdalRpcTransformer> m_gdal[3];
    double m_dWorstMark = 0.0;
};
}

TEST(CollimationTriplet, FirstClickTransfersTenPointsToTheOtherImages)
{
    CTripletTransfers run(true);
    ASSERT_TRUE(run.IsOpen());
    CScriptedMessageBoxService boxes;
    CMessageBoxServiceGuard guard(boxes);
    int nPoints = 0, nNearSift = 0, nWithSift = 0;
    // Ten points on a diagonal of image 0 where its line of sight meets the surface model.
    for (int k = 0; nPoints < 10 && k < 40; ++k) {
        const double dCol = 200 + 17 * k, dRow = 250 + 13 * k;
        const std::string name = "T" + std::to_string(nPoints);
        STransfer t[2];
        if (!run.Measure(name, dCol, dRow, t))
            continue;
        SCOPED_TRACE(name);
        ++nPoints;
        CGroundPt* gp = run.state.m_mapGcp[QString::fromStdString(name)];
        // Offered on all three at their projections (image 0: where the ground point came from).
        ASSERT_EQ(gp->m_point.m_vecColl.size(), 3u);
        EXPECT_NEAR(gp->m_point.m_vecColl[0].m_pt.X(), dCol, 0.01);
        EXPECT_NEAR(gp->m_point.m_vecColl[0].m_pt.Y(), dRow, 0.01);
        EXPECT_EQ(gp->m_bUsed, 1);
        EXPECT_TRUE(QFile::exists(run.dir.filePath(QString("GCP/%1.jpg").arg(name.c_str()))));
        EXPECT_TRUE(QFile::exists(run.dir.filePath(QString("GCP/%1.bmp").arg(name.c_str()))));
        for (const STransfer& one : t) {
            EXPECT_TRUE(one.bTaken);
            // The delivered models disagree by about a pixel (the adjustment's work), and where
            // the surface model differs from the surface the images see the rows part further.
            EXPECT_LT(one.dFromPrediction, 10.0);
            if (one.dFromSift >= 0.0) {
                ++nWithSift;
                nNearSift += one.dFromSift < 1.5 ? 1 : 0;
            }
        }
    }
    std::printf("within 1.5 px of the SIFT matches: %d of %d; marks at most %.4f px from GDAL's RPC positions\n",
                nNearSift, nWithSift, run.WorstMark());
    EXPECT_LT(run.WorstMark(), 0.05);
    EXPECT_EQ(nPoints, 10);
    // Where the benches repeat along the rows, the correlation of the images themselves (the
    // stretch changes nothing there) and the SIFT matches nearby part by up to 7 px.
    EXPECT_GE(nNearSift, nWithSift * 6 / 10);
    std::map<QString, CGroundPt*> back;
    ASSERT_EQ(LoadGroundPoints(run.dir.filePath("GCP.col"), &back), 1);
    EXPECT_EQ(back.size(), 10u);
    for (auto& kv : back)
        delete kv.second;
    EXPECT_TRUE(boxes.Shown().empty());
}

TEST(CollimationTriplet, TransfersOverTheBrightQuarryLandNearThePredictionOrAreRefused)
{
    // The bright flat floor of the quarry (img_01 columns 580-860, rows 120-460): chips there are
    // mostly light grey with little texture, and most of each chip is the fill around the image.
    CTripletTransfers run(false);
    ASSERT_TRUE(run.IsOpen());
    CScriptedMessageBoxService boxes;
    CMessageBoxServiceGuard guard(boxes);
    int nPoints = 0, nTaken = 0, nFar = 0, nOffSift = 0;
    for (double dRow = 140; dRow <= 440; dRow += 60)
        for (double dCol = 600; dCol <= 840; dCol += 60) {
            STransfer t[2];
            if (!run.Measure("Q" + std::to_string(nPoints), dCol, dRow, t))
                continue;
            ++nPoints;
            for (const STransfer& one : t) {
                nTaken += one.bTaken ? 1 : 0;
                nFar += one.bTaken && one.dFromPrediction > 3.0 ? 1 : 0;
                nOffSift += one.bTaken && one.dFromSift > 1.5 ? 1 : 0;
            }
        }
    std::printf("taken %d of %d, farther than 3 px from the prediction %d, than 1.5 px from SIFT %d\n", nTaken,
                2 * nPoints, nFar, nOffSift);
    EXPECT_GE(nPoints, 15);
    EXPECT_EQ(nFar, 0);
    EXPECT_EQ(nOffSift, 0);
    EXPECT_GE(nTaken, 2 * nPoints * 8 / 10);
}
