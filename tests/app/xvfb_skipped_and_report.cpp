// Messages the operator meets on a real X server (run under xvfb-run by ctest, part of the
// xvfb_main_window executable): the box of a folder scan that skipped plain GeoTIFFs, and the
// box of View Report when no program opens the report. Each box is the real one, shown over
// the main window, with a screenshot kept as a test artefact.
#include "app/ImagesManagerDlg.h"
#include "app/ZelTrovikDlg.h"

#include "XServerTest.h"
#include "adjustment/BundleCommand.h"
#include "project/TRImage.h"
#include "support/TestData.h"
#include "ui/ButtonST.h"
#include "ui/DialogService.h"
#include "ui/UrlOpener.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace
{
/// Waits for the next message box, lets it show for a moment, takes the screenshot, keeps its
/// text and presses OK.
class CBoxShot
{
public:
    explicit CBoxShot(const QString& sArtefact) : m_sArtefact(sArtefact)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
        m_timer.start(100);
    }
    QString Text() const { return m_sText; }

private:
    void Poll()
    {
        auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!pBox || !pBox->isVisible())
            return;
        if (++m_nTicks < 4) // painted and settled
            return;
        m_timer.stop();
        m_sText = pBox->text();
        GrabScreen(ArtefactPath(m_sArtefact));
        pBox->accept();
    }

    QString m_sArtefact;
    QTimer m_timer;
    QString m_sText;
    int m_nTicks = 0;
};
} // namespace

TEST(MessagesOnXServer, AddByFolderOfPlainGeoTiffsSaysWhatItSkipped)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QTemporaryDir work;
    const QString sParent = QDir(work.path()).canonicalPath();
    const QString sImages = sParent + QStringLiteral("/images");
    QDir().mkpath(sImages);
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(QFile::copy(TestDataPath(QStringLiteral("pleiades-triplet/img_0%1.tif").arg(i)),
                                sImages + QStringLiteral("/img_0%1.tif").arg(i)));

    CZelTrovikDlg dlg;
    dlg.OnInitDialog();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg, 10000));
    ASSERT_EQ(dlg.NewProject(sParent, QStringLiteral("plain")), 1);
    dlg.UpdateControls();
    QTest::mouseClick(dlg.m_btnImagesManager, Qt::LeftButton);
    CImagesManagerDlg* pManager = dlg.m_pImagesManagerDlg;
    ASSERT_NE(pManager, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pManager, 10000));
    CScriptedDialogService dialogs;
    CDialogServiceGuard dialogGuard(dialogs);
    dialogs.QueuePath(sImages);
    CBoxShot shot(QStringLiteral("images_manager_folder_skipped.png"));
    QTest::mouseClick(pManager->m_btnAddByFolder, Qt::LeftButton);
    const QString sText = shot.Text();
    EXPECT_TRUE(sText.startsWith(QStringLiteral("3 files skipped by the folder scan: ")))
        << sText.toStdString();
    for (int i = 1; i <= 3; ++i)
        EXPECT_TRUE(sText.contains(QStringLiteral("\nimg_0%1.tif: band composition Gray").arg(i)))
            << sText.toStdString();
    EXPECT_TRUE(dlg.m_images.empty());
}

TEST(MessagesOnXServer, ViewReportWithoutAProgramShowsThePath)
{
    QTemporaryDir work;
    const QString sParent = QDir(work.path()).canonicalPath();
    CZelTrovikDlg dlg;
    dlg.OnInitDialog();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg, 10000));
    ASSERT_EQ(dlg.NewProject(sParent, QStringLiteral("report")), 1);
    dlg.SetUserEpsg(32631);
    ASSERT_EQ(dlg.RebuildTransformations(), 1);
    CTRImage* pImage = CTRImage::Create(&dlg, TestDataPath(QStringLiteral("pleiades-triplet/img_01.tif")));
    ASSERT_NE(pImage, nullptr);
    dlg.AddImage(pImage);
    const QString sReport = BundleReportPath(dlg);
    QDir().mkpath(QFileInfo(sReport).path());
    QFile report(sReport);
    ASSERT_TRUE(report.open(QIODevice::WriteOnly));
    report.write("report\r\n");
    report.close();
    dlg.UpdateControls();
    ASSERT_TRUE(dlg.m_btnViewReport->isEnabled());
    const UiUrlOpener previous = UiSetUrlOpener([](const QUrl&) { return false; });
    CBoxShot shot(QStringLiteral("view_report_without_program.png"));
    QTest::mouseClick(dlg.m_btnViewReport, Qt::LeftButton);
    UiSetUrlOpener(previous);
    EXPECT_TRUE(shot.Text().endsWith(QStringLiteral("\n") + sReport)) << shot.Text().toStdString();
}
