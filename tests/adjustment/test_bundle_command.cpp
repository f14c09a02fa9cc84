/*
 * Runs the bundle command on a small synthetic block and checks what it leaves behind: its calls
 * on the window, message boxes, log rows, files, opened reports, e-mails and the flight plan. The
 * fixture builds a block for each test and puts recorders in place of the window, the message
 * boxes and the URL opener. A test changes settings or flags in the project state, calls
 * RunBundle, then compares the returned 0 or 1 and the recorded calls with what it expects. Runs
 * that must fail get no iterations, an abort, or a progress sink that throws.
 */
#include "SyntheticBlock.h"
#include "support/LoopbackSmtpServer.h"

#include "adjustment/BundleCommand.h"
#include "project/EntBundlePt.h"
#include "project/LogMessage.h"
#include "project/PointFiles.h"
#include "project/TRImage.h"
#include "project/TRPoint.h"
#include "ui/MessageBox.h"
#include "ui/UrlOpener.h"

#include <gtest/gtest.h>

#include <ossim/base/ossimKeywordlist.h>
#include <ossim/projection/ossimRpcModel.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <array>
#include <cmath>
#include <map>
#include <new>
#include <set>

namespace
{
/// The window's hooks as a list of calls.
struct SRecordingUi : CProjectUi
{
    void DisableControlsForJob() override { calls.push_back("disable"); }
    void RestoreControlsAfterJob() override { calls.push_back("restore"); }
    // The argument becomes part of the text, so one comparison of lists checks both the order of
    // the calls and the value passed.
    void SetViewReportEnabled(bool b) override { calls.push_back(b ? "report on" : "report off"); }
    // Grows over the whole test: a test that checks a later run clears it first.
    std::vector<std::string> calls;
};

struct SLog : CLogListener
{
    // Only rows logged after this point are collected, so a test creates the object just before
    // the run it wants to read. The listener is held by address, hence the removal in the
    // destructor.
    SLog() { AddLogListener(this); }
    ~SLog() override { RemoveLogListener(this); }
    void OnLogRow(const QString& s) override { text += s + "\n"; }
    QString text;
};

class BundleCommandTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        synth::SOptions o;
        o.nTiePoints = 30;
        o.nCheckPoints = 5;
        m_block = std::make_unique<synth::CBlock>(o);
        ASSERT_TRUE(m_block->Build());
        State().SetUi(&m_ui);
        // Tests that abort or throw at progress position 1, 2 or 3 count on this limit being above
        // those positions.
        State().m_settings.m_nMaxIterations = 4;
        // Returning true tells the caller that the report was opened. The function captures this,
        // so TearDown has to replace it before the fixture goes.
        m_previousOpener = UiSetUrlOpener([this](const QUrl& url) {
            m_opened.push_back(url.toLocalFile());
            return true;
        });
    }
    void TearDown() override
    {
        UiSetUrlOpener(m_previousOpener);
        // The state must let go of m_ui here: members are destroyed in reverse order, so m_ui goes
        // before the block that owns the state.
        State().SetUi(nullptr);
    }
    CProjectState& State() { return m_block->State(); }
    // Takes the server as "host:port"; an empty string leaves the alert switched on but without a
    // server to send it to.
    void ConfigureEmail(const QString& sServer)
    {
        State().m_settings.m_bSendEmail = 1;
        State().m_settings.m_strSmtpServer = sServer;
        State().m_settings.m_strRecipients = "operator@example.org";
        State().m_settings.m_strEmailSubject = "Block done";
    }

    std::unique_ptr<synth::CBlock> m_block;
    SRecordingUi m_ui;
    CScriptedMessageBoxService m_boxes;
    // Has to stand after m_boxes, which it refers to: it is then built later and destroyed
    // earlier.
    CMessageBoxServiceGuard m_guard{m_boxes};
    UiUrlOpener m_previousOpener;
    std::vector<QString> m_opened;
};
} // namespace

TEST_F(BundleCommandTest, RefusedWhileImagesChanged)
{
    State().m_bImagesChanged = 1;
    SLog log;
    EXPECT_EQ(RunBundle(State(), nullptr), 0);
    ASSERT_EQ(m_boxes.Shown().size(), 1u);
    EXPECT_EQ(m_boxes.Shown()[0].sText, "Run tie points searching or add GCPs before!");
    EXPECT_EQ(m_boxes.Shown()[0].eIcon, EMsgIcon::Exclamation);
    // The refusal comes before the command touches the window: no control is disabled, so there is
    // none to restore.
    EXPECT_TRUE(m_ui.calls.empty());
    EXPECT_FALSE(log.text.contains("Bundle process"));
}

TEST_F(BundleCommandTest, SuccessSavesTiePointsOpensTheReportAndSendsTheAlert)
{
    // Must exist before the settings are made, because the port in the server address is asked
    // from it.
    CLoopbackSmtpServer smtp;
    ConfigureEmail(QStringLiteral("127.0.0.1:%1").arg(smtp.Port()));
    State().m_settings.m_bShowReport = 1;
    State().m_bAbort = 1; // pressed before: cleared by the command
    const QString sReport = BundleReportPath(State());
    EXPECT_EQ(ViewBundleReport(State()), 0); // nothing to view before a run
    EXPECT_TRUE(m_opened.empty());

    // An abort raised as late as position 3 of a run limited to 4 iterations no longer stops it:
    // the run still returns 1, and the flag is expected to be 0 afterwards.
    synth::CAbortAt abortDuringLastIteration(State(), 3);
    ASSERT_EQ(RunBundle(State(), &abortDuringLastIteration), 1);
    // After a success the report is enabled before the controls are restored; after a failure the
    // two come the other way round.
    EXPECT_EQ((std::vector<std::string>{"report off", "disable", "report on", "restore"}), m_ui.calls);
    EXPECT_EQ(State().m_bAbort, 0);
    EXPECT_TRUE(QFileInfo::exists(sReport));
    EXPECT_TRUE(QFileInfo::exists(State().GetProjectFolder() + PointFiles::AutomaticTiePointsFile));
    EXPECT_TRUE(QFileInfo::exists(State().GetProjectFolder() + PointFiles::ManualTiePointsFile));
    ASSERT_EQ(m_opened.size(), 1u);
    EXPECT_EQ(m_opened[0], sReport);
    // Read straight after RunBundle returns, so the e-mail has to be delivered within the call and
    // not later in the background.
    const auto messages = smtp.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].sData.find("Subject: Block done"), std::string::npos);
    EXPECT_NE(messages[0].sData.find("ZelTrovik process done!"), std::string::npos);
    EXPECT_TRUE(m_boxes.Shown().empty());
    EXPECT_EQ(ViewBundleReport(State()), 1);
    // One opening by the run itself and one by ViewBundleReport.
    EXPECT_EQ(m_opened.size(), 2u);
}

// Without a program for the report, View Report and the report opened after a run both say
// where the report is; the run's box waits for nothing it would hold back, such as its e-mail.
TEST_F(BundleCommandTest, ReportWithoutAHandlerGivesThePath)
{
    CLoopbackSmtpServer smtp;
    ConfigureEmail(QStringLiteral("127.0.0.1:%1").arg(smtp.Port()));
    // Notes with each box how many e-mails the server already had, which shows the order of box
    // and e-mail; the fixture's scripted service records the boxes alone.
    struct SBoxes : IMessageBoxService
    {
        explicit SBoxes(CLoopbackSmtpServer& server) : smtp(server) {}
        EMsgResult Show(QWidget*, const SMessageBoxRequest& box) override
        {
            shown.push_back({box.sText, smtp.Messages().size()});
            return EMsgResult::Ok;
        }
        CLoopbackSmtpServer& smtp;
        std::vector<std::pair<QString, size_t>> shown; ///< text, e-mails sent before it
    } boxes(smtp);
    CMessageBoxServiceGuard guard(boxes);
    // False stands for a system without a program for the report. TearDown puts back the opener
    // saved in SetUp, so nothing has to be restored here.
    UiSetUrlOpener([](const QUrl&) { return false; });
    State().m_settings.m_bShowReport = 1;
    ASSERT_EQ(RunBundle(State(), nullptr), 1);
    EXPECT_EQ(ViewBundleReport(State()), 0);
    ASSERT_EQ(boxes.shown.size(), 2u);
    const QString sReport = BundleReportPath(State());
    EXPECT_TRUE(boxes.shown[0].first.endsWith("\n" + sReport)) << boxes.shown[0].first.toStdString();
    EXPECT_EQ(boxes.shown[1].first, boxes.shown[0].first);
    // One e-mail had arrived when the first box came up, so the alert goes out before the box that
    // could keep the operator waiting.
    EXPECT_EQ(boxes.shown[0].second, 1u);
}

// The two tie-point files are written each on its own: one that cannot be written costs the
// other nothing, and its failure is told.
TEST_F(BundleCommandTest, ManualTiePointsAreSavedWhenTheAutomaticFileCannotBe)
{
    const QString sFolder = State().GetProjectFolder();
    // A folder with the file's name makes the write fail without any change of permissions.
    ASSERT_TRUE(QDir().mkpath(sFolder + PointFiles::AutomaticTiePointsFile)); // a folder in its place
    std::set<int> manual;
    // Marks the first three points in the map's order as manual and remembers their ids; once the
    // set holds three, the rest of the loop changes nothing.
    for (auto& [nId, pEnt] : State().m_mapTiePointEnts)
        if (manual.size() < 3)
        {
            pEnt->m_bManual = 1;
            manual.insert(nId);
        }
    SLog log;
    ASSERT_EQ(RunBundle(State(), nullptr), 1);
    EXPECT_TRUE(log.text.contains("Unable to save " + sFolder + PointFiles::AutomaticTiePointsFile))
        << log.text.toStdString();
    // The row about the failed file must not name the other one, which was written.
    EXPECT_FALSE(log.text.contains(PointFiles::ManualTiePointsFile));
    ASSERT_EQ(m_boxes.Shown().size(), 1u);
    EXPECT_TRUE(m_boxes.Shown()[0].sText.contains(PointFiles::AutomaticTiePointsFile));
    std::vector<std::unique_ptr<CTRPoint>> read;
    QString sError;
    ASSERT_EQ(ReadTiePointsFile(sFolder + PointFiles::ManualTiePointsFile, read, nullptr, sError), 1);
    std::set<int> saved;
    for (const auto& p : read)
        saved.insert(p->m_nId);
    // Compared as sets, so the order of the points in the file does not matter. The file has to
    // hold the marked points and none of the automatic ones.
    EXPECT_EQ(saved, manual);
}

TEST_F(BundleCommandTest, FailureSendsTheErrorOrAbortAlertAndKeepsTheLastGoodReport)
{
    CLoopbackSmtpServer smtp;
    ConfigureEmail(QStringLiteral("127.0.0.1:%1").arg(smtp.Port()));
    // No run has made this folder yet, and the old report is written into it before the first one.
    QDir().mkpath(State().GetProjectFolder() + "Bundle");
    // The first round fails with an error, the second by an abort; both must leave the same traces
    // except for the alert's text and the abort flag.
    for (bool bAbort : {false, true})
    {
        SCOPED_TRACE(bAbort);
        QFile old(BundleReportPath(State()));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("report of an earlier run");
        old.close();
        // With 0 iterations the run cannot succeed; with 4 it gets far enough for the abort at
        // position 1.
        State().m_settings.m_nMaxIterations = bAbort ? 4 : 0;
        synth::CAbortAt abort(State(), 1);
        m_ui.calls.clear();
        EXPECT_EQ(RunBundle(State(), bAbort ? &abort : nullptr), 0);
        // The report is enabled again at the end because the earlier one is still there to be
        // viewed.
        EXPECT_EQ((std::vector<std::string>{"report off", "disable", "restore", "report on"}), m_ui.calls);
        QFile kept(BundleReportPath(State()));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), "report of an earlier run");
        EXPECT_EQ(State().m_bAbort, bAbort ? 1 : 0); // kept after a failure
        const auto messages = smtp.Messages();
        ASSERT_FALSE(messages.empty());
        // The server keeps the message of the first round too, so the one of this round is the
        // last.
        EXPECT_NE(messages.back().sData.find(bAbort ? "ZelTrovik process aborted!" : "ZelTrovik process error!"),
                  std::string::npos);
        m_boxes.Clear();
    }
    EXPECT_TRUE(m_opened.empty());
}

TEST_F(BundleCommandTest, AlertOnlyWhenConfiguredAndARefusalIsShown)
{
    State().m_settings.m_bShowReport = 0;
    ConfigureEmail(QString()); // no server: nothing sent, nothing shown
    ASSERT_EQ(RunBundle(State(), nullptr), 1);
    EXPECT_TRUE(m_boxes.Shown().empty());
    EXPECT_TRUE(m_opened.empty());

    ConfigureEmail("127.0.0.1:1"); // nobody listens
    // The run still returns 1: an alert that cannot be sent is told in a box but does not turn a
    // good run into a failed one.
    ASSERT_EQ(RunBundle(State(), nullptr), 1);
    ASSERT_EQ(m_boxes.Shown().size(), 1u);
    EXPECT_EQ(m_boxes.Shown()[0].sText, "Unable to send the email.\nIs the bmail executable present?");
    EXPECT_EQ(m_boxes.Shown()[0].eIcon, EMsgIcon::Information);
}

// The flight plan after a run: one layer and polyline per refined image, a triangle per used,
// observed GCP sized from the mean footprint area; written as DXF, the format the CAD layer writes.
TEST_F(BundleCommandTest, FlightPlanHoldsFootprintsAndControlTriangles)
{
    State().m_settings.m_bShowReport = 0;
    State().RefreshGcpEntities(0);
    // Makes sure that the first entity's point is one that would get a triangle, so that clearing
    // its flag further down really takes one away.
    ASSERT_EQ(FirstObservedUsedGcp(State()), State().m_mapGcpEnts.begin()->second->m_pGroundPt);
    EXPECT_TRUE(FlightPlanPath(State()).endsWith("Bundle/FlightPlan.dxf"));
    WriteFlightPlan(State(), FlightPlanPath(State()));
    EXPECT_FALSE(QFileInfo::exists(FlightPlanPath(State()))) << "no refined model yet: nothing written";

    ASSERT_EQ(RunBundle(State(), nullptr), 1);
    State().m_images[2]->SetRefinedModel(nullptr); // an image that took no part
    State().m_mapGcpEnts.begin()->second->m_pGroundPt->m_bUsed = 0;
    // Written again because the image and the control point were changed after the run.
    WriteFlightPlan(State(), FlightPlanPath(State()));
    const VDWG h = CadCreate();
    ASSERT_EQ(CadFileOpen(h, 0, FlightPlanPath(State())), 1);
    double dArea = 0.0;
    int nFootprints = 0;
    std::vector<std::vector<std::array<double, 3>>> triangles;
    // The entities are told apart by their vertices: four make a footprint, three a control
    // triangle, and others are passed over.
    for (VHANDLE e = CadGetFirstEntity(h); e; e = CadGetNextEntity(h, e))
    {
        const int n = CadPlineGetNumVers(e);
        if (n == 4)
        {
            dArea += CadPlineGetArea(e);
            ++nFootprints;
        }
        else if (n == 3)
        {
            triangles.emplace_back();
            for (int i = 0; i < 3; ++i)
            {
                std::array<double, 3> v{};
                CadPlineGetVer(e, i, &v[0], &v[1], &v[2]);
                triangles.back().push_back(v);
            }
        }
    }
    CadDelete(h);
    EXPECT_EQ(nFootprints, 2);
    ASSERT_EQ(triangles.size(), State().m_mapGcp.size() - 1);
    // Half the triangle's size is a twentieth of the side of a square with the mean footprint
    // area. For a mean of 4,000,000 the side is 2000 and s is 100, so the vertices lie 100 above,
    // left of and below the point's coordinates.
    const double s = std::sqrt(dArea / nFootprints) / 20.0;
    // The first point is no longer used, so the first triangle in the file belongs to the second
    // entity.
    const CGroundPt* p = std::next(State().m_mapGcpEnts.begin())->second->m_pGroundPt;
    EXPECT_NEAR(triangles[0][0][0], p->m_dX, 1e-6);
    EXPECT_NEAR(triangles[0][0][1], p->m_dY + s, 1e-6);
    EXPECT_NEAR(triangles[0][1][0], p->m_dX - s, 1e-6);
    EXPECT_NEAR(triangles[0][2][1], p->m_dY - s, 1e-6);

    // The writer neither creates a missing folder nor lets the failure out as an exception.
    WriteFlightPlan(State(), State().GetProjectFolder() + "no-such-folder/FlightPlan.dxf");
    EXPECT_FALSE(QFileInfo::exists(State().GetProjectFolder() + "no-such-folder"));
}

// An allocation that fails during a run (here in its progress report, between iterations) ends
// it with the error box, and the project keeps the tie points, refined models and report of the
// run before.
TEST_F(BundleCommandTest, OutOfMemoryEndsTheRunAndKeepsThePreviousResult)
{
    struct SFailingSink : CProgressSink
    {
        void SetRange(int, int) override {}
        void SetPos(int nPos) override
        {
            if (nPos == 2)
                throw std::bad_alloc();
        }
        void ResetTimer() override {}
        void SetOperationText(const QString&) override {}
    } failing;
    State().m_settings.m_bShowReport = 0;
    ASSERT_EQ(RunBundle(State(), nullptr), 1);
    // Copies the values instead of keeping pointers, so the state before the failed run can be
    // compared with the one after it. A point without observations gives 0.0 as its residual.
    const auto result = [&] {
        std::vector<std::array<double, 5>> points;
        for (const CTRPoint* p : State().m_tiePoints)
            points.push_back({p->m_pos.X(), p->m_pos.Y(), p->m_pos.Z(), p->m_dStatus,
                              p->m_vecColl.empty() ? 0.0 : p->m_vecColl[0].m_residual.Z()});
        std::vector<std::map<std::string, std::string>> models;
        for (const CTRImage* pImage : State().m_images)
        {
            // Models are compared by the keywords they save, so it does not matter whether the
            // object itself was replaced. The check for null comes first and keeps saveState from
            // being called on a missing model.
            ossimKeywordlist kwl(':');
            EXPECT_TRUE(pImage->m_pRefinedModel && pImage->m_pRefinedModel->saveState(kwl));
            models.push_back(kwl.getMap());
        }
        return std::make_pair(points, models);
    };
    const auto before = result();
    SLog log;
    m_ui.calls.clear();
    // The exception has to be caught inside the command; if it came out here, the test would fail
    // at this call.
    EXPECT_EQ(RunBundle(State(), &failing), 0);
    // The report of the run before stays the project's, as after any failed run.
    EXPECT_EQ((std::vector<std::string>{"report off", "disable", "restore", "report on"}), m_ui.calls);
    ASSERT_EQ(m_boxes.Shown().size(), 1u);
    EXPECT_EQ(m_boxes.Shown()[0].sText, "Bundle process error!\n\nnot enough memory");
    EXPECT_TRUE(log.text.contains("not enough memory"));
    // Exact equality, without a tolerance: the old values must be kept or put back, not computed
    // again to nearly the same numbers.
    EXPECT_EQ(result(), before);
}
