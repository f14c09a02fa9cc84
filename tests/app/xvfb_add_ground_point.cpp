// Add Ground Point from the main window on a real X server (run under xvfb-run by ctest, part of
// the xvfb_main_window executable): on the triplet with ten GCPs imported, the first click in
// the overview, right on a GCP, opens the Add Ground Point dialog and no measurement of that
// GCP. The screen with the dialog over the window is kept as a test artefact.
#include "app/ZelTrovikDlg.h"

#include "XServerTest.h"

#include "cad/cad.h"
#include "measurement/AddGPDlg.h"
#include "measurement/GroundPointImport.h"
#include "measurement/MonoCollimationDlgEx.h"
#include "measurement/PointsImportModel.h"
#include "project/GroundPt.h"
#include "project/OverviewDrawing.h"
#include "project/TRImage.h"
#include "support/TestData.h"
#include "ui/ButtonST.h"
#include "ui/MessageBox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <numeric>

namespace
{
/// Ten GCPs 50 m apart on a line across the middle of the triplet, as a point file lists them.
QByteArray TenGcps(double dX, double dY)
{
    QByteArray text("# id x y z\n");
    for (int i = 0; i < 10; ++i)
        text += QStringLiteral("g%1 %2 %3 %4\n")
                    .arg(i + 1, 2, 10, QChar(u'0'))
                    .arg(dX + 50.0 * (i - 5), 0, 'f', 3)
                    .arg(dY + 30.0 * (i - 5), 0, 'f', 3)
                    .arg(250.0, 0, 'f', 3)
                    .toUtf8();
    return text;
}

/// The dialogs the operator meets while the command runs: the first modal one is answered
/// (Cancel) once painted and settled, after the screenshot; then Escape ends the command.
class CCommandWatch
{
public:
    CCommandWatch(QWidget* pOverview, const QString& sArtefact)
        : m_pOverview(pOverview), m_sArtefact(sArtefact)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
        m_timer.start(100);
    }
    QStringList Dialogs() const { return m_dialogs; }
    bool MeasurementShown() const { return m_bMeasurement; }

private:
    void Poll()
    {
        for (QWidget* pWidget : QApplication::topLevelWidgets())
            if (qobject_cast<CMonoCollimationDlgEx*>(pWidget) && pWidget->isVisible())
                m_bMeasurement = true;
        auto* pDialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (pDialog && pDialog->isVisible())
        {
            if (++m_nTicks < 8) // painted, chips loaded, settled
                return;
            const char* pszKind = dynamic_cast<CAddGPDlg*>(pDialog)               ? "add ground point"
                                  : qobject_cast<CMonoCollimationDlgEx*>(pDialog) ? "measurement"
                                                                                  : "other";
            m_dialogs << QString::fromLatin1(pszKind) + QStringLiteral(": ") + pDialog->windowTitle();
            if (m_dialogs.size() == 1)
                GrabScreen(ArtefactPath(m_sArtefact));
            m_nTicks = 0;
            pDialog->reject();
            return;
        }
        // Back in the overview's input wait after the first dialog, or nothing came: end the command.
        if (!m_dialogs.isEmpty() || ++m_nIdle > 100)
        {
            m_timer.stop();
            QTest::keyClick(m_pOverview, Qt::Key_Escape);
        }
    }

    QWidget* m_pOverview;
    QString m_sArtefact;
    QTimer m_timer;
    QStringList m_dialogs;
    bool m_bMeasurement = false;
    int m_nTicks = 0;
    int m_nIdle = 0;
};
} // namespace

TEST(AddGroundPointOnXServer, FirstClickOnAGcpOpensTheAddGroundPointDialog)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    CScriptedMessageBoxService boxes;
    CMessageBoxServiceGuard boxGuard(boxes);
    QTemporaryDir work;
    const QString sParent = QDir(work.path()).canonicalPath();

    CZelTrovikDlg dlg;
    dlg.OnInitDialog();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg, 10000));
    ASSERT_EQ(dlg.NewProject(sParent, QStringLiteral("addgp")), 1);
    dlg.SetUserEpsg(32631);
    ASSERT_EQ(dlg.RebuildTransformations(), 1);
    for (int i = 1; i <= 3; ++i)
    {
        const QString sCopy = sParent + QStringLiteral("/img_0%1.tif").arg(i);
        ASSERT_TRUE(QFile::copy(TestDataPath(QStringLiteral("pleiades-triplet/img_0%1.tif").arg(i)), sCopy));
        CTRImage* pImage = CTRImage::Create(&dlg, sCopy);
        ASSERT_NE(pImage, nullptr);
        dlg.AddImage(pImage);
    }
    dlg.UpdateImageFootprints();
    // Heights from the triplet's DEM, as "Use External DEM" sets it: the click has a ground position.
    QDir().mkpath(sParent + QStringLiteral("/dem"));
    ASSERT_TRUE(QFile::copy(TestDataPath(QStringLiteral("pleiades-triplet/dem_msl.tif")),
                            sParent + QStringLiteral("/dem/dem_msl.tif")));
    dlg.m_strExternalDemFolder = sParent + QStringLiteral("/dem");
    dlg.ReinitElevation();

    // The ten GCPs through the point import, as the GCP manager's "Add from file" brings them.
    const double dX = 698269.281, dY = 4792770.319;
    QFile file(sParent + QStringLiteral("/gcp.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(TenGcps(dX, dY));
    file.close();
    CPointsImportModel import(0, &dlg.m_mapGcp);
    import.SetComments(CPointsImportModel::ProfileComments());
    import.SetSeparators(CPointsImportModel::ProfileSeparators());
    import.SetFilePath(file.fileName());
    ASSERT_TRUE(import.ParseFile());
    std::vector<int> rows(import.PointRows().size());
    std::iota(rows.begin(), rows.end(), 0);
    ASSERT_EQ(import.Import(rows), 10);
    ASSERT_EQ(AddImportedGroundPoints(dlg, 0, import.ControlPoints(), nullptr), 10);
    dlg.UpdateControls();
    QTest::mouseClick(dlg.m_btnResetView, Qt::LeftButton);
    QTest::qWait(300);

    // The click: on g06, which the overview would measure on a click outside the command.
    const CGroundPt* pTarget = dlg.m_mapGcp.at(QStringLiteral("g06"));
    const VDWG hDrawing = dlg.m_pOverview->m_hDrawing;
    QWidget* pOverview = CadGetWindow(hDrawing);
    ASSERT_NE(pOverview, nullptr);
    int nX = 0, nY = 0;
    ASSERT_EQ(CadCoordModelToWin(hDrawing, pTarget->m_dX, pTarget->m_dY, &nX, &nY), 1);
    ASSERT_TRUE(pOverview->rect().contains(nX, nY)) << nX << ", " << nY;

    GrabScreen(ArtefactPath(QStringLiteral("add_ground_point_ten_gcps.png")));

    ASSERT_TRUE(dlg.m_btnAddGroundPoint->isEnabled());
    CCommandWatch watch(pOverview, QStringLiteral("add_ground_point_first_click.png"));
    QTimer::singleShot(500, pOverview,
                       [&] { QTest::mouseClick(pOverview, Qt::LeftButton, {}, QPoint(nX, nY)); });
    QTest::mouseClick(dlg.m_btnAddGroundPoint, Qt::LeftButton); // returns once the command ended
    ASSERT_EQ(watch.Dialogs().size(), 1) << watch.Dialogs().join(u'\n').toStdString();
    EXPECT_TRUE(watch.Dialogs()[0].startsWith(QStringLiteral("add ground point: ")))
        << watch.Dialogs()[0].toStdString();
    EXPECT_TRUE(watch.Dialogs()[0].endsWith(QStringLiteral(" - Add Ground Point")));
    EXPECT_FALSE(watch.MeasurementShown());
    EXPECT_EQ(dlg.m_pOverview->m_bAddGpActive, 0);
    EXPECT_EQ(dlg.m_mapGcp.size(), 10u);
    for (const SMessageBoxRequest& box : boxes.Shown())
        ADD_FAILURE() << box.sText.toStdString();

    CScriptedMessageBoxService endBoxes;
    CMessageBoxServiceGuard endGuard(endBoxes);
    endBoxes.QueueAnswer(EMsgResult::Yes);
    dlg.close();
}
