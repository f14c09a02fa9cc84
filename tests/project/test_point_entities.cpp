// Point entities: colours at and around the thresholds, rejected points, the highlight circle,
// the refresh of GCP and check-point entities with their pictures, removal, and the project
// state without an overview.

#include "OverviewFixture.h"

#include "support/TestData.h"

#include <opencv2/imgcodecs.hpp>

#include <QDir>
#include <QTemporaryDir>

TEST(PointEntities, QualityColourComparesStrictlyAgainstBothThresholds)
{
    CEntTP ent;
    ent.SetThresholds(2.0, 4.0);
    ent.SetColors(30, 20, 10);
    // Below 2.0 gives the first colour, below 4.0 the second, otherwise the third, so a residual
    // exactly at a threshold falls into the worse class. A negative residual counts as small here:
    // QualityColor gives -1.0 the best colour and does not treat it as rejected.
    const struct
    {
        double r;
        int nColor;
    } cases[] = {{-1.0, 30}, {0.0, 30}, {1.999, 30}, {2.0, 20}, {3.999, 20}, {4.0, 10}, {100.0, 10}};
    for (const auto& c : cases)
        EXPECT_EQ(ent.QualityColor(c.r), c.nColor) << "residual " << c.r;
    ent.SetColorMode(1);
    EXPECT_EQ(ent.GetColorMode(), 1);

    // Source and target are of different entity classes; the shared part, here the handle and the
    // colours, must still carry over.
    CEntGCP copy;
    copy.m_hEnt = 99;
    copy.m_nColors[2] = 7;
    CEntCP other;
    other.CopyBase(copy);
    EXPECT_EQ(other.m_hEnt, 99u);
    EXPECT_EQ(other.m_nColors[2], 7);
}

TEST_F(OverviewFixture, GroundPointsTakeTheirDrawnColourFromTheResidualOnlyInColourMode1)
{
    state.m_images.push_back(new CTRImage(&state));
    state.m_images[0]->m_dGsd = 0.002;
    const double residuals[] = {1.0, 2.0, 3.0, 4.0, 5.0};
    // Five points in a row, 15 units apart, with residuals 1.0 to 5.0 under the ids 0 to 4, so two
    // of them sit exactly on the thresholds 2.0 and 4.0.
    for (int i = 0; i < 5; ++i)
        AddGroundPoint(false, i, qPrintable(QString("G%1").arg(i)), 10 + 15 * i, 50, residuals[i]);
    // Its residual of 1.0 would earn the high class; the last argument marks it as not used, and
    // that must win.
    AddGroundPoint(false, 9, "unused", 10, 10, 1.0, 1, 0);
    state.RefreshGcpEntities(0);
    // Converted with CadSeekColor because the entity's colour is read back as an index, not as the
    // colour value held by the overview.
    const int high = CadSeekColor(ov.m_crGcpColors[0]), middle = CadSeekColor(ov.m_crGcpColors[1]),
              low = CadSeekColor(ov.m_crGcpColors[2]), none = CadSeekColor(ov.m_crNoQuality);

    // The refresh's initial colour compares with > (a residual at a threshold is the better
    // class); no quality without use.
    const int initial[] = {high, high, middle, middle, low};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(CadEntityGetColor(state.m_mapGcpEnts[i]->m_hEnt), initial[i]) << i;
    EXPECT_EQ(CadEntityGetColor(state.m_mapGcpEnts[9]->m_hEnt), none);

    // Drawing overwrites the entities' colours, so the initial ones had to be read before this
    // call.
    CadRegen(ov.m_hDrawing);  // colour mode 0: index 3 whatever the residual
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(CadEntityGetColor(state.m_mapGcpEnts[i]->m_hEnt), 3) << i;

    ov.ApplyColorMode(1);  // Draw compares strictly: at a threshold the worse class
    // The same residuals give other classes than in the initial table: 2.0 is not less than 2.0
    // and becomes middle, 4.0 becomes low. The two tables must not be merged.
    const int drawn[] = {high, middle, middle, low, low};
    for (int i = 0; i < 5; ++i)
    {
        CEntGCP* pEnt = state.m_mapGcpEnts[i];
        EXPECT_EQ(CadEntityGetColor(pEnt->m_hEnt), drawn[i]) << i;
        // The picture's frame follows its point, so both entities must change together.
        EXPECT_EQ(CadEntityGetColor(pEnt->m_hPictureEnt), drawn[i]) << i;
    }
}

TEST_F(OverviewFixture, RejectedTiePointsAreNotDrawnAndTheHighlightCircleDrawsItself)
{
    CEntTP* pKept = AddTiePoint(1, 30, 30, 1.0);
    CEntTP* pRejected = AddTiePoint(2, 70, 70, -1.0);
    // The centre is set before the regeneration, which draws the circle from this object.
    state.m_highlightCircle.m_ptCenter = Wml::Point3<double>(50, 20, 0);
    state.m_highlightCircle.m_hHighlightEnt =
        CadAddCustom(ov.m_hDrawing, ENT_TYPE_HIGHLIGHT, &state.m_highlightCircle, sizeof(CEntPointHightlightCircle));
    CadRegen(ov.m_hDrawing);
    EXPECT_EQ(CadPickEntity(ov.m_hDrawing, Win(30, 30).x(), Win(30, 30).y()), pKept->m_hEnt);
    // The rejected point's entity exists, as its handle shows below, but it was not drawn and so
    // cannot be picked. Rejection suppresses the drawing, not the entity.
    EXPECT_EQ(CadPickEntity(ov.m_hDrawing, Win(70, 70).x(), Win(70, 70).y()), 0u);
    EXPECT_NE(pRejected->m_hEnt, 0u);
    // The circle is drawn at its centre (a symbol's extents are its point).
    const VHANDLE hCircle = state.m_highlightCircle.m_hHighlightEnt;
    EXPECT_DOUBLE_EQ(CadEntityGetLeft(hCircle), 50.0);
    EXPECT_DOUBLE_EQ(CadEntityGetBottom(hCircle), 20.0);
    EXPECT_EQ(CadPickEntity(ov.m_hDrawing, Win(50, 20).x(), Win(50, 20).y()), hCircle);
    EXPECT_EQ(CadEntityGetLayerID(pKept->m_hEnt), CadLayerGetID(ov.m_hLayerTp));
    EXPECT_EQ(CadEntityGetColor(pKept->m_hEnt), CadSeekColor(ov.m_crTpColors[0]));
    // This map leads from a picked handle back to the entity object, so it has to be kept in step
    // with the entities.
    EXPECT_EQ(ov.m_mapTpByHandle.at(pKept->m_hEnt), pKept);
}

TEST_F(OverviewFixture, RefreshTwiceLeavesOneEntityAndOnePictureAndSkipsStaleImageIndexes)
{
    QTemporaryDir dir;
    // The folder is empty, so no picture file is found for the points. The path is given with its
    // closing slash.
    state.m_strProjectFolder = dir.path() + "/";
    state.m_images.push_back(new CTRImage(&state));
    state.m_images[0]->m_dGsd = 0.01;
    CGroundPt* pStale = AddGroundPoint(false, 1, "stale", 20, 20);
    // The point keeps two observations, the first naming image 5 of a project with one image. The
    // refresh must pass over it and take the scale from the second.
    pStale->m_point.m_vecColl.front().m_nImage = 5;  // no such image
    CTRColl good;
    good.m_nImage = 0;
    pStale->m_point.m_vecColl.push_back(good);
    CGroundPt* pOnlyStale = AddGroundPoint(false, 2, "only-stale", 60, 20);
    // An index below zero must be passed over as well. No other observation is left, so this point
    // gets no scale from an image.
    pOnlyStale->m_point.m_vecColl.front().m_nImage = -3;
    AddGroundPoint(true, 3, "check", 50, 50);

    // The second run must replace what the first one made. If old entities stayed, the layer
    // counts and the handle map below would double.
    for (int run = 0; run < 2; ++run)
    {
        state.RefreshGcpEntities(1);
        state.RefreshCheckPointEntities(1);
    }
    EXPECT_EQ(state.m_mapGcpEnts.size(), 2u);
    EXPECT_EQ(CadLayerCountEntities(ov.m_hLayerGcp), 2);
    EXPECT_EQ(CadLayerCountEntities(ov.m_hLayerGcpImages), 2);
    EXPECT_EQ(CadLayerCountEntities(ov.m_hLayerCp), 1);
    EXPECT_EQ(CadLayerCountEntities(ov.m_hLayerCpImages), 1);
    EXPECT_EQ(ov.m_mapGcpByHandle.size(), 2u);

    // Scale from the first observation that names a project image: 5 x 0.01 map units a pixel.
    const VHANDLE hPlace = state.m_mapGcpEnts[1]->m_hPictureEnt;
    // 0.05 units a pixel is 20 pixels a unit.
    EXPECT_DOUBLE_EQ(CadImagePlaceGetPixelsPerUnit(hPlace), 20.0);
    EXPECT_EQ(CadImagePlaceGetID(hPlace), 1);
    // Without a usable observation the scale falls back to one pixel a unit.
    EXPECT_DOUBLE_EQ(CadImagePlaceGetPixelsPerUnit(state.m_mapGcpEnts[2]->m_hPictureEnt), 1.0);
    // Check points' placements take the id -1 - point id; 400 x 400 without a picture.
    const VHANDLE hCpPlace = state.m_mapCheckPointEnts[3]->m_hPictureEnt;
    int w = 0, h = 0;
    CadImagePlaceGetSize(hCpPlace, &w, &h);
    // For point 3 this is -1 - 3 = -4. Control points use their plain id, as checked above, so
    // with ids from 0 upwards the two ranges cannot meet and FindPictureOwner can tell the kinds
    // apart.
    EXPECT_EQ(CadImagePlaceGetID(hCpPlace), -4);
    EXPECT_EQ(w, 400);
    EXPECT_EQ(h, 400);
    // The picture is centred on its point: half of 400 pixels at 0.05 units puts the left edge at
    // 50 - 10 = 40.
    EXPECT_NEAR(CadEntityGetLeft(hCpPlace), 50 - 200 * 0.05, 1e-9);
    EXPECT_EQ(ov.FindPictureOwner(-4), state.m_mapCheckPointEnts[3]);
    EXPECT_EQ(ov.FindPictureOwner(1), state.m_mapGcpEnts[1]);
    EXPECT_EQ(ov.FindPictureOwner(7), nullptr);
}

TEST_F(OverviewFixture, PicturesAreFoundByTheirPointNameWithForbiddenCharactersReplaced)
{
    QTemporaryDir dir;
    state.m_strProjectFolder = dir.path() + "/";
    // The folders have to exist first, because imwrite does not create them.
    ASSERT_TRUE(QDir(dir.path()).mkpath("GCP"));
    ASSERT_TRUE(QDir(dir.path()).mkpath("CP"));
    // cv::Mat takes rows before columns, so the picture is 30 wide and 20 high. The unequal sides
    // reveal swapped dimensions, and neither is the default of 400.
    const cv::Mat pic(20, 30, CV_8UC3, cv::Scalar(0, 0, 255));
    for (const char* file : {"GCP/a_b_c_d.jpg", "GCP/unused.jpg", "CP/cp_unused.jpg", "CP/cp_used.jpg",
                             "GCP/unobserved.jpg"})
        ASSERT_TRUE(cv::imwrite((dir.path() + "/" + file).toStdString(), pic));

    // The slash, colon and asterisk each become an underscore, which leads to a_b_c_d.jpg.
    AddGroundPoint(false, 1, "a/b:c*d", 10, 10);
    AddGroundPoint(false, 2, "unused", 20, 20, 0.0, 1, 0);
    AddGroundPoint(false, 3, "unobserved", 30, 30, 0.0, 0);
    AddGroundPoint(false, 4, "missing", 40, 40);
    AddGroundPoint(true, 5, "cp_unused", 50, 50, 0.0, 1, 0);
    AddGroundPoint(true, 6, "cp_used", 60, 60);
    state.RefreshGcpEntities(0);
    state.RefreshCheckPointEntities(0);

    // A missing file is one reason for having no picture, not the only one. The unobserved control
    // point and the unused check point have files that must not be loaded, while an unused control
    // point still shows its picture.
    const struct
    {
        CEntGroundPt* pEnt;
        bool bPicture;
    } cases[] = {{state.m_mapGcpEnts[1], true},        {state.m_mapGcpEnts[2], true},
                 {state.m_mapGcpEnts[3], false},       {state.m_mapGcpEnts[4], false},
                 {state.m_mapCheckPointEnts[5], false}, {state.m_mapCheckPointEnts[6], true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(COverviewDrawing::PictureLabel(c.pEnt).toStdString());
        EXPECT_EQ(!c.pEnt->m_pPicture.empty(), c.bPicture);
        int w = 0, h = 0;
        CadImagePlaceGetSize(c.pEnt->m_hPictureEnt, &w, &h);
        EXPECT_EQ(w, c.bPicture ? 30 : 400);
        EXPECT_EQ(h, c.bPicture ? 20 : 400);
    }
    // The label shows the name as entered; the replacement is for the file name alone.
    EXPECT_EQ(COverviewDrawing::PictureLabel(state.m_mapGcpEnts[1]), "a/b:c*d");
}

TEST_F(OverviewFixture, RemovingAndDeletingEntitiesErasesTheirCadEntitiesAndEmptiesBothMaps)
{
    AddTiePoint(1, 10, 10);
    AddTiePoint(2, 20, 20);
    CEntTP* pReplaced = state.m_mapTiePointEnts[2];
    // The handle is copied now because the next call replaces the entity; the old object is not
    // touched after that.
    const VHANDLE hOld = pReplaced->m_hEnt;
    AddTiePoint(2, 25, 25);  // the same id again replaces the old entity
    EXPECT_EQ(CadEntityIsErased(hOld), 1);
    EXPECT_EQ(state.m_mapTiePointEnts.size(), 2u);
    // The old handle must leave this map too, otherwise it would hold three entries for two
    // points.
    EXPECT_EQ(ov.m_mapTpByHandle.size(), 2u);

    EXPECT_EQ(state.RemoveTiePointEntity(1), 1);
    // A second removal finds nothing under the id and reports that with 0.
    EXPECT_EQ(state.RemoveTiePointEntity(1), 0);
    EXPECT_EQ(ov.m_mapTpByHandle.size(), 1u);

    AddGroundPoint(false, 1, "g", 50, 50);
    AddGroundPoint(true, 2, "c", 60, 60);
    state.RefreshGcpEntities(0);
    state.RefreshCheckPointEntities(0);
    // Deleting empties the maps, so the handles are saved first to ask the drawing about them
    // afterwards.
    const VHANDLE hGcp = state.m_mapGcpEnts[1]->m_hEnt, hPicture = state.m_mapGcpEnts[1]->m_hPictureEnt;
    state.DeletePointEntities();
    EXPECT_TRUE(state.m_mapTiePointEnts.empty() && state.m_mapGcpEnts.empty() && state.m_mapCheckPointEnts.empty());
    EXPECT_TRUE(ov.m_mapTpByHandle.empty() && ov.m_mapGcpByHandle.empty() && ov.m_mapCpByHandle.empty());
    EXPECT_EQ(CadEntityIsErased(hGcp), 1);
    EXPECT_EQ(CadEntityIsErased(hPicture), 1);
    EXPECT_EQ(CadLayerCountEntities(ov.m_hLayerTp), 0);
}

TEST(PointEntities, WithoutAnOverviewTheObjectsExistWithoutCadEntities)
{
    CProjectState state;
    auto* pPoint = new CTRPoint;
    pPoint->m_nId = 4;
    // Longitude, latitude and height. The two angles are projected into map coordinates below,
    // while the height passes through unchanged.
    pPoint->m_pos = Wml::Point3<double>(2.35, 48.85, 120.0);
    state.m_tiePoints.push_back(pPoint);
    QString sMessage;
    // The coordinate system must be known before the entity is made, since its map position is
    // computed from the point's geographic one.
    ASSERT_EQ(state.ImportUserEpsg(32631, sMessage), 1) << sMessage.toStdString();
    CEntTP* pEnt = state.AddTiePointEntity(pPoint, 1);
    ASSERT_NE(pEnt, nullptr);
    EXPECT_EQ(pEnt->m_hEnt, 0u);
    EXPECT_EQ(pEnt->m_bManual, 1);
    EXPECT_EQ(pEnt->m_pPoint, pPoint);
    EXPECT_NEAR(pEnt->m_dX, 452314.891233666, 1e-6);  // gdaltransform EPSG:4326 -> EPSG:32631
    EXPECT_NEAR(pEnt->m_dY, 5410984.88760444, 1e-6);
    EXPECT_DOUBLE_EQ(pEnt->m_dZ, 120.0);

    auto* pGcp = new CGroundPt;
    pGcp->m_point.m_nId = 8;
    state.m_mapGcp["g"] = pGcp;
    state.RefreshGcpEntities(1);
    // The points are keyed by name but the entities by point id, so "g" is found again under 8.
    ASSERT_EQ(state.m_mapGcpEnts.size(), 1u);
    EXPECT_EQ(state.m_mapGcpEnts[8]->m_pGroundPt, pGcp);
    EXPECT_EQ(state.m_mapGcpEnts[8]->m_hPictureEnt, 0u);
    state.SetJobRunning(1);  // nothing to cancel
    EXPECT_EQ(state.m_bJobRunning, 1);
}
