// A block adjusted on control points that an operator measured on the chips: each control point
// is a bright pixel of its image, clicked at the centre where the chip view draws it, and the
// check points, observed exactly, must come out as exact as the models.

#include "../adjustment/SyntheticBlock.h"
#include "CollimationFixture.h"

#include "adjustment/TrovikSolver.h"
#include "ui/MessageBox.h"

#include <ossim/base/ossimConstants.h>

#include <gtest/gtest.h>

#include <QWidget>

#include <cmath>

namespace
{
/// A control point measured on one image: the pixel the operator is to click, and its ground.
struct SControl
{
    int nImage = 0;
    ossimDpt pixel;
    double x = 0.0, y = 0.0, z = 0.0;
};

/// The UTM ground on the DEM plane that image i's true model sees at pixel p.
bool GroundOfPixel(synth::CBlock& block, int i, const ossimDpt& p, SControl& control)
{
    double z = synth::PlaneHeight(synth::kX0, synth::kY0);
    for (int k = 0; k < 20; ++k) {
        ossimGpt g;
        block.Truth(i).lineSampleHeightToWorld(p, z, g);
        double x = g.lon, y = g.lat;
        if (!block.State().m_pWgs84ToProject->Transform(1, &x, &y))
            return false;
        control.x = x;
        control.y = y;
        control.z = z;
        z = synth::PlaneHeight(x, y);
    }
    ossimDpt back;
    block.Truth(i).worldToLineSample(block.Ground(control.x, control.y), back);
    control.nImage = i;
    control.pixel = p;
    return std::hypot(back.x - p.x, back.y - p.y) < 1e-6;
}

/// Where an operator clicks on image sPath: the centre of the bright pixel as the chip view
/// draws it at 20 screen pixels per image pixel, the point offered a few pixels away.
bool MeasureOnTheChip(const QString& sPath, const ossimDpt& near, Wml::Point2<double>& measured)
{
    CCollimationSet set;
    set.Add(sPath, 1.0, OSSIM_UINT8, {near.x - 4.0, near.y - 3.0});
    CCollimationModel model(nullptr, QString(), QString(), set.Arrays());
    QWidget host;
    host.resize(600, 400);
    if (!model.Validate() || !model.View().AttachWindow(&host, 0, 0, 600, 400) || !model.ShowImageChip(0))
        return false;
    double x = 0, y = 0;
    if (!model.View().GetPoint(x, y))
        return false;
    constexpr double kZoom = 20.0;
    QWidget* pView = model.View().Window();
    CadViewRect(model.View().Drawing(), pView, x - 300 / kZoom, y + 200 / kZoom, x + 300 / kZoom, y - 200 / kZoom);
    const QRect box = BrightBoxOnScreen(pView);
    if (box.isEmpty())
        return false;
    ClickOnView(pView, QPointF((box.left() + box.right() + 1) / 2, (box.top() + box.bottom() + 1) / 2));
    if (!model.IsMeasured(0))
        return false;
    measured = set.result_[0];
    return true;
}
} // namespace

TEST(CollimationBlock, ControlClickedOnTheDrawnPixelsGivesExactCheckPoints)
{
    CScriptedMessageBoxService boxes;
    CMessageBoxServiceGuard guard(boxes);
    synth::SOptions o;
    o.dNoise = 0.0;
    o.nControlPoints = 0;
    o.nCheckPoints = 20;
    synth::CBlock block(o);
    ASSERT_TRUE(block.Build());
    CProjectState& state = block.State();

    // Three control points on each image, each at a whole pixel of that image alone, so that a
    // click on the pixel is the exact observation.
    const ossimDpt pixels[] = {{300, 310}, {700, 330}, {480, 690}};
    std::vector<SControl> controls;
    for (int i = 0; i < int(state.m_images.size()); ++i)
        for (const ossimDpt& p : pixels) {
            SControl c;
            ASSERT_TRUE(GroundOfPixel(block, i, ossimDpt(p.x + 11 * i, p.y - 7 * i), c));
            controls.push_back(c);
        }
    for (int i = 0; i < int(state.m_images.size()); ++i)
        ASSERT_TRUE(WriteTestImage(state.m_images[size_t(i)]->m_strPath, synth::kSize, synth::kSize, GDT_Byte,
                                   [&](int col, int row) {
                                       for (const SControl& c : controls)
                                           if (c.nImage == i && col == int(c.pixel.x) && row == int(c.pixel.y))
                                               return 255.0;
                                       return 20.0;
                                   }));

    int nId = 1000;
    for (const SControl& c : controls) {
        CTRColl coll;
        coll.m_nImage = c.nImage;
        ASSERT_TRUE(MeasureOnTheChip(state.m_images[size_t(c.nImage)]->m_strPath, c.pixel, coll.m_pt));
        auto* p = new CGroundPt();
        p->m_dX = c.x;
        p->m_dY = c.y;
        p->m_dZ = c.z;
        p->m_bUsed = 1;
        p->m_point.m_nId = nId;
        const QString sName = QString("gcp%1").arg(++nId - 1000);
        p->m_point.SetName(sName.toUtf8().constData());
        p->m_point.m_vecColl.push_back(coll);
        state.m_mapGcp[sName] = p;
    }

    CTrovikSolver solver(&state);
    ASSERT_EQ(solver.Run(nullptr), 1);
    double dSum = 0.0, dWorst = 0.0;
    int n = 0;
    for (const auto& [sName, pCheck] : state.m_mapCheckPoints)
        for (const CTRColl& coll : pCheck->m_point.m_vecColl) {
            ossimDpt q;
            state.m_images[size_t(coll.m_nImage)]->m_pRefinedModel->worldToLineSample(
                block.Ground(pCheck->m_dX, pCheck->m_dY), q);
            const double d = std::hypot(q.x - coll.m_pt.X(), q.y - coll.m_pt.Y());
            dSum += d * d;
            dWorst = std::max(dWorst, d);
            ++n;
        }
    ASSERT_GT(n, 0);
    std::printf("check points: RMS %.4f px, worst %.4f px\n", std::sqrt(dSum / n), dWorst);
    EXPECT_LT(dWorst, 0.005);
}
