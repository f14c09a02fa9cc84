// The overview drawing without its window: layers and their order, quality settings from the
// profile, user commands, what a click does (and does not do while a job runs), the cursor text.

#include "OverviewFixture.h"

#include "nertools/nertools.h"
#include "project/LayerLevels.h"

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>

namespace
{
/// Layer names from the bottom of the drawing order to the top.
QStringList LayerOrder(VDWG hDrawing)
{
    QStringList names;
    // The walk ends at the zero handle, so a drawing without layers gives an empty list.
    for (VHANDLE h = CadGetFirstLayer(hDrawing); h; h = CadGetNextLayer(hDrawing, h))
        names << CadLayerGetName(h);
    return names;
}

// Turns a measuring request into a line of text, so a test can compare what was opened, with which
// id, and in what sequence, as one string such as "tp 7 1".
struct RecordingActions : COverviewActions
{
    void CollimateGcp(CEntGCP* p) override { calls << QString("gcp %1").arg(p->m_nId); }
    void CollimateCp(CEntCP* p) override { calls << QString("cp %1").arg(p->m_nId); }
    // The entity comes through a pointer to a pointer. Its id is copied into the text at once, so
    // the record does not depend on the entity staying alive.
    void CollimateTp(CEntTP** pp, int bSave) override { calls << QString("tp %1 %2").arg((*pp)->m_nId).arg(bSave); }
    QStringList calls;
};

// A command procedure receives nothing but the drawing handle, so the count has to live outside
// the test. The test using it sets it to 0 before the first run.
int g_nCommandRuns = 0;
void CountingCommand(VDWG) { ++g_nCommandRuns; }
} // namespace

TEST(OverviewDrawing, CreateDrawingBuildsLayersInOrderAndRefusesASecondCall)
{
    CProjectState state;
    COverviewDrawing ov;
    // A null state is refused without using up the object: the same overview must still accept a
    // real state on the next call.
    EXPECT_EQ(ov.CreateDrawing(nullptr), 0);
    ASSERT_EQ(ov.CreateDrawing(&state), 1);
    EXPECT_EQ(state.m_pOverview, &ov);
    EXPECT_EQ(COverviewDrawing::FromDrawing(ov.m_hDrawing), &ov);
    // Kept apart from the member for two checks: the refused second call must leave the handle as
    // it was, and after the destruction, when the member is 0, the old handle is still needed to
    // count layers.
    const VDWG hDrawing = ov.m_hDrawing;
    EXPECT_EQ(ov.CreateDrawing(&state), 0);
    EXPECT_EQ(ov.m_hDrawing, hDrawing);

    // Picture layers at the bottom, then layer 0 and the point layers, residual layers last.
    EXPECT_EQ(LayerOrder(hDrawing),
              QStringList({"CP_Images", "GCP_Images", "0", "TP", "CP", "GCP", "TPResXYEllipse", "TPResXYVector",
                           "CPResXYEllipse", "CPResZCircle", "CPResXYVector", "CPResZVector", "GCPResXYEllipse",
                           "GCPResZCircle", "GCPResXYVector", "GCPResZVector"}));
    EXPECT_EQ(CadLayerGetName(ov.m_hLayerTp), "TP");
    EXPECT_EQ(CadLayerGetLineWeight(ov.m_hLayerTp), CAD_LWEIGHT_DEFAULT);
    EXPECT_EQ(CadLayerGetLineWeight(ov.m_hLayerGcp), 30);
    EXPECT_EQ(CadLayerGetLineWeight(ov.m_hLayerCpImages), 30);
    EXPECT_EQ(CadLayerGetLineType(ov.m_hLayerGcpImages), 0xEE6BA7FDu);
    // The residual layers are addressed by index, so handle i must belong to name i. A swapped
    // pair would put residuals on the wrong layer although the order checked above is right.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(CadLayerGetName(ov.m_hResidualLayers[i]), COverviewDrawing::ResidualLayerNames[i]);
    EXPECT_EQ(CadGetParam(12), 0);
    EXPECT_EQ(CadGetParam(13), 1);

    // Destroying must undo both directions of the link: the state's pointer and the current
    // overview become null, the layer handles become 0, and the old drawing handle no longer has
    // layers.
    ov.DestroyDrawing();
    EXPECT_EQ(ov.m_hDrawing, 0u);
    EXPECT_EQ(ov.m_hLayerTp, 0u);
    EXPECT_EQ(state.m_pOverview, nullptr);
    EXPECT_EQ(COverviewDrawing::Current(), nullptr);
    EXPECT_EQ(CadCountLayers(hDrawing), 0);
}

TEST(OverviewDrawing, QualitySettingsComeFromTheProfileAndBadValuesKeepTheDefaults)
{
    const char* sec = "BundleQuality";
    // The profile is filled before the overview is constructed, because the resulting members are
    // checked right after CreateDrawing.
    NVT_WriteUserProfileString(sec, "TiePointsHighQualityThreshold", "1.5");
    NVT_WriteUserProfileString(sec, "TiePointsMiddleQualityThreshold", "abc");
    NVT_WriteUserProfileString(sec, "TiePointsLowQualityColor", "255");
    NVT_WriteUserProfileString(sec, "GCPsMiddleQualityThreshold", "0.25");
    NVT_WriteUserProfileString(sec, "GCPsHighQualityColor", "12.5");
    CProjectState state;
    COverviewDrawing ov;
    ASSERT_EQ(ov.CreateDrawing(&state), 1);
    // A valid number replaces its default and a bad one leaves it alone: "1.5" is taken, while
    // "abc" keeps 4.0. Index 0 of the colours is the high class, 1 the middle and 2 the low one,
    // so "255" lands in index 2.
    EXPECT_DOUBLE_EQ(ov.m_dTpHighThreshold, 1.5);
    EXPECT_DOUBLE_EQ(ov.m_dTpMiddleThreshold, 4.0);
    EXPECT_EQ(ov.m_crTpColors[0], 48640u);
    EXPECT_EQ(ov.m_crTpColors[1], 56540u);
    EXPECT_EQ(ov.m_crTpColors[2], 255u);
    // This key was not written, so it shows the default, and that the tie points' 1.5 does not
    // spill over to the ground control points.
    EXPECT_DOUBLE_EQ(ov.m_dGcpHighThreshold, 2.0);
    EXPECT_DOUBLE_EQ(ov.m_dGcpMiddleThreshold, 0.25);
    // "12.5" is a number but not a whole one, so it is refused as a colour and the default stays.
    EXPECT_EQ(ov.m_crGcpColors[0], 48640u);
    EXPECT_EQ(ov.m_crNoQuality, 0x808080u);
    // The profile outlives this test's objects, so the keys written above are blanked again to
    // keep them from influencing tests that run later.
    for (const char* key : {"TiePointsHighQualityThreshold", "TiePointsMiddleQualityThreshold",
                            "TiePointsLowQualityColor", "GCPsMiddleQualityThreshold", "GCPsHighQualityColor"})
        NVT_WriteUserProfileString(sec, key, "");
}

TEST(OverviewDrawing, CommandsRunTheirInstalledProceduresAndCollimateCpDoesNothing)
{
    CProjectState state;
    COverviewDrawing ov;
    // Installed before the drawing exists; the procedure must still be found once CreateDrawing
    // has run.
    ov.SetCommand(COverviewDrawing::CMD_ADDTP, &CountingCommand);
    ov.SetCommand(COverviewDrawing::CMD_COLLIMATECP, &CountingCommand);  // stays empty
    ASSERT_EQ(ov.CreateDrawing(&state), 1);
    g_nCommandRuns = 0;
    EXPECT_EQ(CadExecute(ov.m_hDrawing, nullptr, COverviewDrawing::CMD_ADDTP), 1);
    // The result 1 says that the command could be executed, not that the installed procedure ran.
    // The counter tells the two apart: after three executions it stands at 1.
    EXPECT_EQ(CadExecute(ov.m_hDrawing, nullptr, COverviewDrawing::CMD_COLLIMATECP), 1);
    EXPECT_EQ(CadExecute(ov.m_hDrawing, nullptr, COverviewDrawing::CMD_REMOVETP), 1);  // not installed: empty
    EXPECT_EQ(g_nCommandRuns, 1);
    // A procedure installed after CreateDrawing takes effect at the next execution, and the
    // counter goes from 1 to 2.
    ov.SetCommand(COverviewDrawing::CMD_REMOVETP, &CountingCommand);
    EXPECT_EQ(CadExecute(ov.m_hDrawing, nullptr, COverviewDrawing::CMD_REMOVETP), 1);
    EXPECT_EQ(g_nCommandRuns, 2);
}

TEST(OverviewDrawing, MovingLayersToTheTopInTheFixedOrderKeepsTheOtherLayersInTheirOrder)
{
    CProjectState state;
    COverviewDrawing ov;
    ASSERT_EQ(ov.CreateDrawing(&state), 1);
    for (const char* name : {"img_01", "img_02", "img_03"})
        CadAddLayer(ov.m_hDrawing, name, 7, 0xEE6BA7FD, CAD_LWEIGHT_DEFAULT);
    const QStringList fixed = {"CP_Images", "GCP_Images", "TP", "CP", "GCP", "TPResXYEllipse", "TPResXYVector",
                               "CPResXYEllipse", "CPResZCircle", "CPResXYVector", "CPResZVector",
                               "GCPResXYEllipse", "GCPResZCircle", "GCPResXYVector", "GCPResZVector"};
    // A move puts the layer on top of everything, including layers moved before it. Walking the
    // list from bottom to top therefore rebuilds its order above the rest; walking it backwards
    // would reverse the block.
    for (const QString& name : fixed)
        MoveLayerToFirstLevel(ov.m_hDrawing, CadGetLayerByName(ov.m_hDrawing, name));
    EXPECT_EQ(LayerOrder(ov.m_hDrawing), QStringList({"0", "img_01", "img_02", "img_03"}) + fixed);

    // The last level is the bottom, which comes first in LayerOrder, so img_02 passes below layer
    // 0 while the other layers keep their relative order.
    MoveLayerToLastLevel(ov.m_hDrawing, CadGetLayerByName(ov.m_hDrawing, "img_02"));
    EXPECT_EQ(LayerOrder(ov.m_hDrawing).mid(0, 4), QStringList({"img_02", "0", "img_01", "img_03"}));
    const QStringList before = LayerOrder(ov.m_hDrawing);
    // A zero drawing or a zero layer handle must be ignored without disturbing the order.
    MoveLayerToFirstLevel(0, ov.m_hLayerTp);
    MoveLayerToFirstLevel(ov.m_hDrawing, 0);
    EXPECT_EQ(LayerOrder(ov.m_hDrawing), before);
}

TEST_F(OverviewFixture, ClicksMeasureOnlyWithTheLeftButtonAndAlwaysFlashASelection)
{
    RecordingActions actions;
    ov.SetActions(&actions);
    CEntTP* pTp = AddTiePoint(7, 30, 30);
    AddGroundPoint(false, 3, "G3", 70, 70);
    AddGroundPoint(true, 4, "C4", 70, 30);
    state.m_images.push_back(new CTRImage(&state));
    // A picture pixel spans 5 x 0.002 = 0.01 units, so a placement is 4 units wide and reaches 2
    // units from its point. The points lie 40 apart, so no placement covers another point or the
    // empty spot at 10, 90.
    state.m_images[0]->m_dGsd = 0.002;  // pictures of 400 px x 0.01 units
    state.RefreshGcpEntities(1);
    state.RefreshCheckPointEntities(1);
    CadRegen(ov.m_hDrawing);
    const VDWG d = ov.m_hDrawing;

    // One click and its full outcome. An empty call text means that nothing may be opened, which
    // matters for the right button: it hits the same points but merely flashes.
    struct Case
    {
        QPoint pos;
        int nButton;
        COverviewClick::Action expected;
        const char* szCall;
    } const cases[] = {
        {Win(30, 30), CAD_MOUSE_LEFT, COverviewClick::CollimateTp, "tp 7 1"},
        {Win(70, 70), CAD_MOUSE_LEFT, COverviewClick::CollimateGcp, "gcp 3"},
        {Win(70, 30), CAD_MOUSE_LEFT, COverviewClick::CollimateCp, "cp 4"},
        {Win(30, 30), CAD_MOUSE_RIGHT, COverviewClick::Flash, ""},
        {Win(70, 70), CAD_MOUSE_RIGHT, COverviewClick::Flash, ""},
        {Win(30, 30), CAD_MOUSE_MIDDLE, COverviewClick::None, ""},
        {Win(10, 90), CAD_MOUSE_LEFT, COverviewClick::None, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.pos.x() << "," << c.pos.y() << " button " << c.nButton);
        // Cleared for each case, so the joined text holds the calls of this click alone and an
        // extra call shows up as well as a missing one.
        actions.calls.clear();
        const COverviewClick click = ov.OnMouseDown(d, c.nButton, c.pos.x(), c.pos.y());
        EXPECT_EQ(click.m_action, c.expected);
        // The flash is tied to hitting something, not to measuring, so a measuring click arms it
        // too.
        EXPECT_EQ(click.ArmsFlash(), c.expected != COverviewClick::None);
        EXPECT_EQ(actions.calls.join(";"), QString(c.szCall));
    }
    // The position is on the tie point, but the drawing handle is a foreign one, so the click must
    // be ignored.
    EXPECT_EQ(ov.OnMouseDown(d + 12345, CAD_MOUSE_LEFT, Win(30, 30).x(), Win(30, 30).y()).m_action,
              COverviewClick::None);
    // The decision carries the entity that was hit, not just the kind of action, and it must be
    // the very object AddTiePoint returned.
    EXPECT_EQ(ov.DecideMouseDown(d, CAD_MOUSE_LEFT, Win(30, 30).x(), Win(30, 30).y()).m_pTp, pTp);

    // A picture placement measures its point too; a thumbnail id does not.
    state.m_images[0]->m_dGsd = 0.2;  // pictures of 400 px x 1 unit: they cover the view
    state.RefreshGcpEntities(1);
    actions.calls.clear();
    // No point symbol lies at 20, 80; what is hit is the enlarged picture of G3, which at 1 unit a
    // pixel reaches 200 units from 70, 70. The check point's picture was not refreshed and is
    // still small, so it cannot be the one hit.
    EXPECT_EQ(ov.OnMouseDown(d, CAD_MOUSE_LEFT, Win(20, 80).x(), Win(20, 80).y()).m_action,
              COverviewClick::CollimateGcp);
    EXPECT_EQ(actions.calls.join(";"), "gcp 3");
}

TEST_F(OverviewFixture, WhileAJobRunsAClickOnAPointOpensNothingAndChangesNothing)
{
    RecordingActions actions;
    ov.SetActions(&actions);
    AddTiePoint(7, 30, 30);
    CadRegen(ov.m_hDrawing);
    const QPoint at = Win(30, 30);
    // Set before the click, since the click looks at the state of the job at that moment. The
    // point is still hit, but the action drops from measuring to a flash, and both the entity and
    // the point survive.
    state.SetJobRunning(1);
    const COverviewClick click = ov.OnMouseDown(ov.m_hDrawing, CAD_MOUSE_LEFT, at.x(), at.y());
    EXPECT_EQ(click.m_action, COverviewClick::Flash);
    EXPECT_TRUE(actions.calls.isEmpty());
    EXPECT_EQ(state.m_mapTiePointEnts.size(), 1u);
    EXPECT_EQ(state.m_tiePoints.size(), 1u);
    state.SetJobRunning(0);
    // The same click measures once the job has ended, which shows that the running job alone held
    // it back.
    EXPECT_EQ(ov.OnMouseDown(ov.m_hDrawing, CAD_MOUSE_LEFT, at.x(), at.y()).m_action, COverviewClick::CollimateTp);
    EXPECT_EQ(actions.calls.join(";"), "tp 7 1");
}

namespace
{
// What the input wait returned. It and the state pointer are globals because the command procedure
// gets just the drawing handle.
int g_nLoopEnd = 0;
CProjectState* g_pJobState = nullptr;
// A command that waits for input; a job starting meanwhile cancels it.
void WaitingCommand(VDWG)
{
    // Queued before the wait begins. A timer of 0 ms fires when an event loop next runs, so the
    // job starts while CadCmdUserInput is waiting and not before it.
    QTimer::singleShot(0, [] { g_pJobState->SetJobRunning(1); });
    g_nLoopEnd = CadCmdUserInput();
}
} // namespace

TEST_F(OverviewFixture, AJobStartingCancelsARunningOverviewCommand)
{
    g_pJobState = &state;
    ov.SetCommand(COverviewDrawing::CMD_ADDTP, &WaitingCommand);
    g_nLoopEnd = 0;
    // CadExecute comes back after the procedure has returned, so the loop result can be checked at
    // once. Without the cancelling, the wait would have no input to end it.
    EXPECT_EQ(CadExecute(ov.m_hDrawing, hWnd, COverviewDrawing::CMD_ADDTP), 1);
    EXPECT_EQ(g_nLoopEnd, CAD_INPUT_ESCAPE);
    EXPECT_EQ(state.m_bJobRunning, 1);
}

TEST_F(OverviewFixture, TheSelectionFlashDeselectsEverythingAndTheCursorTextIsInMapUnits)
{
    CEntTP* pTp = AddTiePoint(1, 50, 50);
    CadSelectEntity(ov.m_hDrawing, pTp->m_hEnt, 1);
    ov.ArmFlash();
    EXPECT_TRUE(ov.IsFlashArmed());
    QElapsedTimer t;
    t.start();
    // The flash ends through a timer, which needs the event loop to run. The limit of 2000 ms
    // turns a flash that does not end into a failed check instead of an endless loop.
    while (ov.IsFlashArmed() && t.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_GE(t.elapsed(), 200);  // coarse timers may fire up to 5 % early
    EXPECT_EQ(CadSelCount(ov.m_hDrawing), 0);

    EXPECT_EQ(COverviewDrawing::CursorPositionText(431234.56789, 4812345.0004), "431234.568, 4812345.000");
    // The value rounds to zero but keeps its sign, as printf-style formatting does.
    EXPECT_EQ(COverviewDrawing::CursorPositionText(-0.0004, 2.5), "-0.000, 2.500");
}

TEST(OverviewDrawing, AFootprintOfSeveralPolygonsFillsEachWithItsOwnVertexCount)
{
    QImage img(40, 20, QImage::Format_RGB32);
    // On black, the red channel shows directly how strongly the fill was blended in.
    img.fill(Qt::black);
    {
        // The painter lives in its own block, so it has finished with the image before the pixels
        // are read.
        QPainter p(&img);
        p.setPen(QPen(Qt::white, 1));
        // A triangle (3 points) and a square (4 points), in one run of points.
        const double xy[] = {2, 2, 16, 2, 2, 16, /**/ 22, 2, 36, 2, 36, 16, 22, 16};
        // The second polygon starts where the first one ends: after 3 points, at index 6 of the
        // coordinates. The colour passed below has red in its low byte.
        const int counts[] = {3, 4};
        COverviewDrawing::PaintFootprint(&p, xy, counts, 2, 0x0000FF);
    }
    const QRgb red40 = img.pixel(5, 5);
    EXPECT_GT(qRed(red40), 30);
    EXPECT_LT(qRed(red40), 50);
    EXPECT_EQ(qGreen(red40), 0);
    // With three points, the square's outline would close from 36, 16 to 22, 2, right through 33,
    // 13, and leave a white pixel here.
    EXPECT_EQ(img.pixel(33, 13), red40);     // inside the square: its four points were used
    EXPECT_EQ(img.pixel(14, 14), qRgb(0, 0, 0));  // beyond the triangle's hypotenuse
    EXPECT_EQ(img.pixel(29, 16), qRgb(255, 255, 255));  // the square's closing edge
}

namespace
{
struct CursorUi : CProjectUi
{
    void ShowCursorPosition(const QString& s) override { sText = s; }
    QString sText;
};
} // namespace

TEST_F(OverviewFixture, MovingTheMouseShowsTheModelPositionInTheMainWindow)
{
    CursorUi ui;
    // The state belongs to the fixture and outlives this local object, so the pointer has to be
    // taken back at the end of the test.
    state.SetUi(&ui);
    const QPointF at(50, 150);
    QMouseEvent ev(QEvent::MouseMove, at, hWnd->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    // sendEvent delivers the event before it returns, so the text can be checked without running
    // an event loop.
    QApplication::sendEvent(hWnd, &ev);
    double x = 0, y = 0;
    // The expected text is computed through the view's own transformation, so the test does not
    // depend on the zoom the fixture sets.
    ASSERT_EQ(CadCoordWinToModel(ov.m_hDrawing, 50, 150, &x, &y), 1);
    EXPECT_EQ(ui.sText, QString::asprintf("%.3f, %.3f", x, y));
    EXPECT_FALSE(ui.sText.isEmpty());
    state.SetUi(nullptr);
}
