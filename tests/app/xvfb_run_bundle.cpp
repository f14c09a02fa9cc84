// Run Bundle from the main window on a real X server (run under xvfb-run by ctest), on a saved
// project of the real triplet with matched tie points: the log rows, the report opened by the
// desktop's handler, the GCP manager shown once, View Report, the flight plan, and Abort
// stopping a second run between iterations with the first run's models kept. Part of the
// xvfb_main_window executable.
#include "app/ZelTrovikDlg.h"

#include "SavedTriplet.h"
#include "XServerTest.h"

#include "adjustment/BundleCommand.h"
#include "app/ProgressTimeToComplete.h"
#include "measurement/PointManagerDlg.h"
#include "project/GroundPt.h"
#include "project/LogMessage.h"
#include "project/PointFiles.h"
#include "project/TRImage.h"
#include "project/TRPoint.h"
#include "support/TestData.h"
#include "ui/AppInit.h"
#include "ui/ButtonST.h"
#include "ui/DialogService.h"
#include "ui/MessageBox.h"
#include "ui/UrlOpener.h"

#include <ossim/projection/ossimRpcModel.h>

#include <gtest/gtest.h>
#include <ogr_spatialref.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QTimer>

namespace
{
/// Presses Abort as the operator would once the log shows iteration 1.
class CAbortOnIteration : public CLogListener
{
public:
    explicit CAbortOnIteration(CZelTrovikDlg& dlg) : m_dlg(dlg) { AddLogListener(this); }
    ~CAbortOnIteration() override { RemoveLogListener(this); }
    void OnLogRow(const QString& sRow) override
    {
        if (sRow.contains(QStringLiteral("Iteration nr. 1 ")) && m_dlg.m_btnAbort->isEnabled())
            QTest::mouseClick(m_dlg.m_btnAbort, Qt::LeftButton);
    }

private:
    CZelTrovikDlg& m_dlg;
};

QString MakeSavedProject(const QString& sParent)
{
    return MakeSavedTripletProject(sParent, [](CZelTrovikDlg& dlg) {
        dlg.m_settings.SetValues(QStringLiteral("Show bundle report"), {QStringLiteral("yes")});
        dlg.m_settings.SetValues(QStringLiteral("Min number of iterations"), {QStringLiteral("4")});
        dlg.m_settings.SetValues(QStringLiteral("Max number of iterations"), {QStringLiteral("8")});
    });
}
} // namespace

TEST(RunBundleOnXServer, RunsReportsAndAbortsBetweenIterations)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    CScriptedMessageBoxService boxes;
    CMessageBoxServiceGuard boxGuard(boxes);
    std::vector<QString> opened;
    const UiUrlOpener previous = UiSetUrlOpener([&opened](const QUrl& url) {
        opened.push_back(url.toLocalFile());
        return true;
    });
    QTemporaryDir work;
    const QString sParent = QDir(work.path()).canonicalPath();
    const QString sProject = MakeSavedProject(sParent);
    ASSERT_FALSE(sProject.isEmpty());

    CScriptedDialogService dialogs;
    CDialogServiceGuard dialogGuard(dialogs);
    CZelTrovikDlg dlg;
    ASSERT_NO_FATAL_FAILURE(OpenInShownWindow(dlg, dialogs, sProject));
    UseTripletDem(dlg, sParent);
    // A used GCP measured where the first tie point is on img_01, on the DEM through the
    // supplied model, and where the other supplied models see that ground (a GCP measured on the
    // tie point's own matches would carry their errors, and the run would warn of them).
    const CTRPoint& tie = *dlg.m_tiePoints[0];
    ossimGpt g;
    dlg.m_images[0]->GetRpcModel()->lineSampleToWorld(ossimDpt(tie.m_vecColl[0].m_pt.X(), tie.m_vecColl[0].m_pt.Y()), g);
    auto* pGcp = new CGroundPt;
    pGcp->m_point = tie;
    for (CTRColl& c : pGcp->m_point.m_vecColl)
        if (c.m_nImage > 0)
        {
            ossimDpt p;
            dlg.m_images[static_cast<size_t>(c.m_nImage)]->GetRpcModel()->worldToLineSample(g, p);
            c.m_pt = Wml::Point2<double>(p.x, p.y);
        }
    pGcp->m_point.m_nId = 500;
    pGcp->m_point.SetName("G500");
    pGcp->m_dX = g.lon;
    pGcp->m_dY = g.lat;
    dlg.m_pWgs84ToProject->Transform(1, &pGcp->m_dX, &pGcp->m_dY);
    pGcp->m_dZ = g.hgt;
    pGcp->m_bUsed = 1;
    dlg.m_mapGcp[QStringLiteral("G500")] = pGcp;
    dlg.RefreshGcpEntities(1);
    ASSERT_TRUE(dlg.m_btnRunBundle->isEnabled());
    EXPECT_FALSE(dlg.m_btnViewReport->isEnabled());

    // An open Images Manager is closed by Run Bundle.
    QTest::mouseClick(dlg.m_btnImagesManager, Qt::LeftButton);
    ASSERT_NE(dlg.m_pImagesManagerDlg, nullptr);
    // The GCP manager shows once after the success; the operator closes it.
    int nManagers = 0;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&nManagers] {
        if (auto* pManager = qobject_cast<CPointManagerDlg*>(QApplication::activeModalWidget()))
        {
            ++nManagers;
            pManager->reject();
        }
    });
    closer.start(50);
    QTest::mouseClick(dlg.m_btnRunBundle, Qt::LeftButton);
    closer.stop();
    EXPECT_EQ(nManagers, 1);
    EXPECT_EQ(dlg.m_pImagesManagerDlg, nullptr);
    const QString sLog = LogText(dlg);
    EXPECT_TRUE(sLog.contains(QStringLiteral("FINAL Bundle process started")));
    EXPECT_TRUE(sLog.contains(QStringLiteral("Iteration nr. 0 - Average RMS: ")));
    EXPECT_TRUE(sLog.contains(QStringLiteral("Bundle process finished - Number of TiePoints: ")));
    for (const SMessageBoxRequest& box : boxes.Shown())
        ADD_FAILURE() << box.sText.toStdString();
    const QString sReport = BundleReportPath(dlg);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], sReport);
    EXPECT_TRUE(dlg.m_btnViewReport->isEnabled());
    EXPECT_TRUE(dlg.m_btnRunBundle->isEnabled());
    EXPECT_TRUE(dlg.m_btnQualityColors->isEnabled());
    EXPECT_TRUE(QFileInfo::exists(FlightPlanPath(dlg)));
    QTest::mouseClick(dlg.m_btnViewReport, Qt::LeftButton);
    EXPECT_EQ(opened.size(), 2u);
    QTest::qWait(200);
    GrabScreen(ArtefactPath(QStringLiteral("run_bundle_done.png")));

    // A second run aborted during iteration 1: it stops before iteration 2, the models and the
    // .geom files of the first run stay, so does its report (View Report still opens it), and
    // Quality Colors is off.
    std::vector<QByteArray> geoms;
    for (const CTRImage* pImage : dlg.m_images)
    {
        ASSERT_TRUE(pImage->m_pRefinedModel);
        geoms.push_back(ReadAll(pImage->GetRefinedModelPath()));
        ASSERT_FALSE(geoms.back().isEmpty());
    }
    const QByteArray report = ReadAll(sReport);
    ASSERT_FALSE(report.isEmpty());
    dlg.m_listLog->clear();
    {
        CAbortOnIteration abort(dlg);
        QTest::mouseClick(dlg.m_btnRunBundle, Qt::LeftButton);
    }
    const QString sAbortLog = LogText(dlg);
    EXPECT_TRUE(sAbortLog.contains(QStringLiteral("Iteration nr. 1 ")));
    EXPECT_FALSE(sAbortLog.contains(QStringLiteral("Iteration nr. 2 ")));
    EXPECT_TRUE(sAbortLog.contains(QStringLiteral("Bundle process aborted!")));
    EXPECT_FALSE(sAbortLog.contains(QStringLiteral("Bundle process finished")));
    for (size_t i = 0; i < dlg.m_images.size(); ++i)
    {
        EXPECT_TRUE(dlg.m_images[i]->m_pRefinedModel);
        EXPECT_EQ(ReadAll(dlg.m_images[i]->GetRefinedModelPath()), geoms[i]);
    }
    EXPECT_EQ(ReadAll(sReport), report);
    EXPECT_TRUE(dlg.m_btnViewReport->isEnabled());
    EXPECT_FALSE(dlg.m_btnQualityColors->isEnabled());
    EXPECT_TRUE(dlg.m_btnRunBundle->isEnabled());
    EXPECT_EQ(opened.size(), 2u);
    // The aborted run leaves the main bar empty, without a time left.
    EXPECT_EQ(dlg.m_progress->value(), 0);
    EXPECT_EQ(dlg.m_progress->text(), QString());
    GrabScreen(ArtefactPath(QStringLiteral("run_bundle_aborted.png")));

    UiSetUrlOpener(previous);
    boxes.QueueAnswer(EMsgResult::Yes);
    dlg.close();
}
