// Set Coordinate System under existing points, on the real triplet on an X server: the points go
// where the footprints go.

#include "app/ZelTrovikDlg.h"

#include "SavedTriplet.h"
#include "XServerTest.h"
#include "app/GeoProjectionDlg.h"
#include "cad/cad.h"
#include "measurement/InputValueDlg.h"
#include "project/EntBundlePt.h"
#include "project/GroundPt.h"
#include "project/TRImage.h"
#include "project/TRPoint.h"
#include "ui/ButtonST.h"
#include "ui/DialogService.h"
#include "ui/MessageBox.h"

#include <gtest/gtest.h>
#include <ogr_spatialref.h>
#include <ossim/projection/ossimRpcModel.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace
{
/// The bounding box of every image footprint as drawn.
struct SBox
{
    double x0 = std::numeric_limits<double>::max(), y0 = x0;
    double x1 = -x0, y1 = -x0;
    bool Holds(double x, double y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

SBox FootprintBox(const CZelTrovikDlg& dlg)
{
    SBox box;
    for (const CTRImage* pImage : dlg.m_images)
        for (int k = 0; pImage->m_hFootprint && k < CadPlineGetNumVers(pImage->m_hFootprint); ++k)
        {
            double x = 0.0, y = 0.0, z = 0.0;
            CadPlineGetVer(pImage->m_hFootprint, k, &x, &y, &z);
            box.x0 = std::min(box.x0, x);
            box.x1 = std::max(box.x1, x);
            box.y0 = std::min(box.y0, y);
            box.y1 = std::max(box.y1, y);
        }
    return box;
}
} // namespace

// UTM 31 N to Lambert 93 (Import From EPSG 2154) with a GCP and the tie points: the operator is
// asked, agrees, and the GCP's coordinates are those PROJ gives from UTM to Lambert directly;
// footprints, tie points and the GCP are all drawn in Lambert, the points inside the footprints.
TEST(CoordinateChangeOnXServer, PointsFollowTheFootprintsIntoTheNewSystem)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    CScriptedMessageBoxService boxes;
    CMessageBoxServiceGuard boxGuard(boxes);
    QTemporaryDir work;
    const QString sParent = QDir(work.path()).canonicalPath();
    const QString sProject = MakeSavedTripletProject(sParent);
    ASSERT_FALSE(sProject.isEmpty());

    CScriptedDialogService dialogs;
    CDialogServiceGuard dialogGuard(dialogs);
    CZelTrovikDlg dlg;
    ASSERT_NO_FATAL_FAILURE(OpenInShownWindow(dlg, dialogs, sProject));

    // The fixture's tie points carry only observations: each is placed where its first image
    // sees it, as a search places its points, and drawn there.
    for (CTRPoint* pPoint : dlg.m_tiePoints)
    {
        const CTRColl& c = pPoint->m_vecColl.front();
        ossimGpt g;
        dlg.m_images[static_cast<size_t>(c.m_nImage)]->GetRpcModel()->lineSampleToWorld(
            ossimDpt(c.m_pt.X(), c.m_pt.Y()), g);
        pPoint->m_pos = Wml::Point3<double>(g.lon, g.lat, g.hgt);
        dlg.AddTiePointEntity(pPoint, 0);
    }
    const CTRPoint& tie = *dlg.m_tiePoints[0];
    auto* pGcp = new CGroundPt;
    pGcp->m_point = tie;
    pGcp->m_point.m_nId = 500;
    pGcp->m_point.SetName("G500");
    pGcp->m_dX = tie.m_pos.X();
    pGcp->m_dY = tie.m_pos.Y();
    ASSERT_TRUE(dlg.m_pWgs84ToProject->Transform(1, &pGcp->m_dX, &pGcp->m_dY));
    pGcp->m_dZ = tie.m_pos.Z();
    pGcp->m_bUsed = 1;
    dlg.m_mapGcp[QStringLiteral("G500")] = pGcp;
    dlg.RefreshGcpEntities(1);
    const double dUtmX = pGcp->m_dX, dUtmY = pGcp->m_dY;
    QTest::qWait(200);
    GrabScreen(ArtefactPath(QStringLiteral("coordinate_change_utm.png")));

    CInputValueDlg::SetRunner([](CInputValueDlg& prompt) {
        prompt.m_strValue = QStringLiteral("2154");
        return static_cast<int>(QDialog::Accepted);
    });
    boxes.QueueAnswer(EMsgResult::Yes);
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&driver] {
        auto* pDlg = qobject_cast<CGeoProjectionDlg*>(QApplication::activeModalWidget());
        if (!pDlg)
            return;
        driver.stop();
        pDlg->OnImportEpsg();
        GrabScreen(ArtefactPath(QStringLiteral("coordinate_change_dialog.png")));
        pDlg->accept();
    });
    driver.start(50);
    dlg.OnSetCoordinateSystem();
    driver.stop();
    CInputValueDlg::SetRunner(nullptr);

    EXPECT_EQ(dlg.m_nUserEpsg, 2154);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_TRUE(boxes.Shown()[0].sText.startsWith(
        QStringLiteral("The project holds 1 ground control points and 0 check points")));
    OGRSpatialReference utm, lambert;
    ASSERT_EQ(utm.importFromEPSG(32631), OGRERR_NONE);
    ASSERT_EQ(lambert.importFromEPSG(2154), OGRERR_NONE);
    utm.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    lambert.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    OGRCoordinateTransformation* pDirect = OGRCreateCoordinateTransformation(&utm, &lambert);
    ASSERT_TRUE(pDirect);
    double x = dUtmX, y = dUtmY;
    ASSERT_TRUE(pDirect->Transform(1, &x, &y));
    OGRCoordinateTransformation::DestroyCT(pDirect);
    EXPECT_NEAR(pGcp->m_dX, x, 0.001);
    EXPECT_NEAR(pGcp->m_dY, y, 0.001);

    const SBox box = FootprintBox(dlg);
    ASSERT_TRUE(box.Holds(x, y)) << "the footprints are drawn in Lambert";
    const CEntGCP& gcpEnt = *dlg.m_mapGcpEnts.at(500);
    EXPECT_EQ(gcpEnt.m_dX, pGcp->m_dX);
    EXPECT_EQ(gcpEnt.m_dY, pGcp->m_dY);
    std::size_t nOutside = 0;
    for (const auto& [nId, pEnt] : dlg.m_mapTiePointEnts)
        nOutside += box.Holds(pEnt->m_dX, pEnt->m_dY) ? 0 : 1;
    EXPECT_EQ(nOutside, 0u) << "of " << dlg.m_mapTiePointEnts.size() << " tie points";
    QTest::qWait(200);
    GrabScreen(ArtefactPath(QStringLiteral("coordinate_change_lambert.png")));
}
