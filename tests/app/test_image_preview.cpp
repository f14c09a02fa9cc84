// The image preview offscreen: fitting, the two-click zoom with its label, the rubber band,
// right clicks, clearing, and its input while a measurement dialog is modal.

#include "app/ImagePreviewDlg.h"
#include "measurement/MonoCollimationDlgEx.h"
#include "project/ProjectState.h"
#include "project/TRImage.h"

#include <ossim/base/ossimConstants.h>

#include <gdal_priv.h>

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace
{
// The window is shown before each test because the tests send it real mouse events and read back
// its painted pixels. If it is not exposed in time, the ASSERT in SetUp ends the test before its
// body runs.
struct ImagePreviewTest : ::testing::Test
{
    QTemporaryDir dir;
    CPreviewWnd wnd;

    void SetUp() override
    {
        wnd.resize(305, 205);  // canvas 300 x 200
        wnd.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&wnd));
    }
    /// A 400 x 400 picture: red left half, blue right half.
    QString Picture()
    {
        // OpenCV orders channels blue, green, red, so Scalar(0, 0, 255) is red. PNG is lossless,
        // which lets the tests compare pixels for exact colours.
        cv::Mat m(400, 400, CV_8UC3, cv::Scalar(0, 0, 255));
        m(cv::Rect(200, 0, 200, 400)).setTo(cv::Scalar(255, 0, 0));
        const QString s = dir.filePath("p.png");
        // EXPECT rather than ASSERT, since a fatal assertion returns void and cannot stand in a
        // function that returns a QString.
        EXPECT_TRUE(cv::imwrite(s.toStdString(), m));
        return s;
    }
    // Renders the widget at the moment of the call. RGB32 makes each pixel opaque, so it compares
    // equal to a qRgb() value.
    QImage Grab() { return wnd.grab().toImage().convertToFormat(QImage::Format_RGB32); }
};
}

TEST_F(ImagePreviewTest, FitsCentredAndZoomsIntoTwoClicks)
{
    ASSERT_EQ(wnd.LoadImage(Picture()), 1);
    // The 200-pixel canvas height limits the fit: 200 / 400 gives the scale 0.5 and a 200 x 200
    // picture, and (300 - 200) / 2 leaves 50 pixels on either side.
    EXPECT_EQ(wnd.Fitted(), QSize(200, 200));
    EXPECT_EQ(wnd.Offset(), QPoint(50, 0));
    EXPECT_DOUBLE_EQ(wnd.Scale(), 0.5);
    // The display buffer spans the whole canvas width, margins included, not just the fitted 200
    // pixels.
    EXPECT_EQ(wnd.Display().cols, 300);
    QImage shot = Grab();
    EXPECT_EQ(shot.pixel(20, 100), qRgb(0, 0, 0));      // background beside the picture
    EXPECT_EQ(shot.pixel(100, 100), qRgb(255, 0, 0));   // red half
    // x = 220 is source column (220 - 50) / 0.5 = 340, past the colour change at 200.
    EXPECT_EQ(shot.pixel(220, 100), qRgb(0, 0, 255));   // blue half

    QTest::mouseClick(&wnd, Qt::LeftButton, {}, QPoint(60, 10));
    EXPECT_TRUE(wnd.HasPendingSelection());
    QTest::mouseMove(&wnd, QPoint(111, 61));
    shot = Grab();
    // Counts green in a small area around the mouse instead of testing one pixel, so the exact
    // position of the line does not matter.
    int nGreen = 0;
    for (int x = 100; x < 120; ++x)
        for (int y = 55; y < 66; ++y)
            nGreen += shot.pixel(x, y) == qRgb(0, 255, 0) ? 1 : 0;
    EXPECT_GT(nGreen, 0);  // the band's corner at the mouse
    // The band now ends near (81, 41), so the former corner at (110, 60) lies outside it and must
    // have been repainted.
    QTest::mouseMove(&wnd, QPoint(81, 41));
    shot = Grab();
    EXPECT_NE(shot.pixel(110, 60), qRgb(0, 255, 0));  // the old band is gone

    QTest::mouseClick(&wnd, Qt::LeftButton, {}, QPoint(110, 60));
    EXPECT_FALSE(wnd.HasPendingSelection());
    // Clicks are turned into source pixels by taking off the offset and dividing by the scale: (60
    // - 50) / 0.5 = 20 and 10 / 0.5 = 20, then (110 - 50) / 0.5 = 120 and 60 / 0.5 = 120.
    EXPECT_EQ(wnd.Selection(), QRect(QPoint(20, 20), QPoint(120, 120)));
    // The 100-pixel cut-out is a quarter of the 400-pixel picture, hence 4.
    EXPECT_EQ(wnd.Zoom(), 4);
    EXPECT_EQ(wnd.Working().cols, 100);
    EXPECT_EQ(wnd.LabelFade(), 250);
    EXPECT_EQ(wnd.ZoomOffset(), QPoint(20, 20));
    shot = Grab();
    // The selection lies wholly in the red half, whose qGray is 87, and the background is black,
    // so values above 200 here can only come from the label.
    int nLabel = 0;
    for (int x = 20; x < 80; ++x)
        for (int y = 20; y < 40; ++y)
            nLabel += qGray(shot.pixel(x, y)) > 200 ? 1 : 0;
    EXPECT_GT(nLabel, 10);  // "Zoom 4x" in light grey
    // qWait keeps the event loop running, so the fade can go on during the wait.
    QTest::qWait(1200);
    EXPECT_LE(wnd.LabelFade(), 0);

    // A right click while a selection is pending drops only the band; the next one resets.
    QTest::mouseClick(&wnd, Qt::LeftButton, {}, QPoint(70, 20));
    QTest::mouseClick(&wnd, Qt::RightButton, {}, QPoint(70, 20));
    EXPECT_FALSE(wnd.HasPendingSelection());
    EXPECT_EQ(wnd.Working().cols, 100);
    QTest::mouseClick(&wnd, Qt::RightButton, {}, QPoint(70, 20));
    EXPECT_EQ(wnd.Working().cols, 400);
    // QRect built from two points includes both corners, so the full 400-pixel picture ends at
    // 399.
    EXPECT_EQ(wnd.Selection(), QRect(QPoint(0, 0), QPoint(399, 399)));
    EXPECT_DOUBLE_EQ(wnd.Scale(), 0.5);

    // A selection of zero width resets instead of zooming.
    QTest::mouseClick(&wnd, Qt::LeftButton, {}, QPoint(60, 10));
    // Both clicks have x = 60, so the selection is 140 source pixels high but has no width.
    QTest::mouseClick(&wnd, Qt::LeftButton, {}, QPoint(60, 80));
    EXPECT_EQ(wnd.Working().cols, 400);
}

TEST_F(ImagePreviewTest, MissingFileOrEmptyPathClearsToTheBackground)
{
    const QString s = Picture();
    ASSERT_EQ(wnd.LoadImage(s), 1);
    EXPECT_EQ(wnd.LoadImage(dir.filePath("missing.jpg")), 0);
    // A failed load drops the picture but keeps the path of the last one that loaded.
    EXPECT_EQ(wnd.Path(), s);
    EXPECT_TRUE(wnd.Picture().empty());
    const QImage shot = Grab();
    for (QPoint p : {QPoint(100, 100), QPoint(220, 100), QPoint(2, 2)})
        EXPECT_EQ(shot.pixel(p), qRgb(0, 0, 0));
    QTest::mouseClick(&wnd, Qt::LeftButton, {}, QPoint(60, 10));  // no picture: no selection
    EXPECT_FALSE(wnd.HasPendingSelection());
    EXPECT_EQ(wnd.LoadImage(QString()), 0);
}

TEST(ImagePreviewDialog, TakesClicksWhileTheMeasurementDialogIsModal)
{
    QTemporaryDir dir;
    const QString sImage = dir.filePath("i.tif");
    {
        // The inner block destroys the dataset handle, which closes the file and writes it out
        // before it is opened again below.
        GDALAllRegister();
        GDALDatasetUniquePtr ds(GetGDALDriverManager()->GetDriverByName("GTiff")->Create(
            sImage.toUtf8().constData(), 64, 64, 1, GDT_Byte, nullptr));
    }
    cv::Mat pic(100, 100, CV_8UC3, cv::Scalar(0, 200, 0));
    ASSERT_TRUE(cv::imwrite(dir.filePath("P_SOURCE.jpg").toStdString(), pic));

    // Stands in for the application's side of the project: a preview request made through the
    // state ends up in the preview dialog of this test.
    struct CUi : CProjectUi
    {
        CImagePreviewDlg* pPreview = nullptr;
        void ShowImagePreview(const QString& sPath) override { pPreview->ShowPicture(sPath); }
    } ui;
    CImagePreviewDlg preview;
    ui.pPreview = &preview;
    QWidget mainWindow;
    mainWindow.show();
    // Qt sends WindowBlocked to a window when a modal dialog shuts off its input. The filter
    // counts these events and returns false, so they still reach the window.
    struct CBlocked : QObject
    {
        int n = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            n += e->type() == QEvent::WindowBlocked ? 1 : 0;
            return false;
        }
    } mainBlocked, previewBlocked;
    mainWindow.installEventFilter(&mainBlocked);
    preview.installEventFilter(&previewBlocked);
    CProjectState state;
    state.SetUi(&ui);

    CTRImage image(nullptr);
    image.m_strPath = sImage;
    image.m_dGsd = 1.0;
    image.m_nScalarType = OSSIM_UINT8;
    image.m_vecBandNames = image.m_vecDisplayBands = {"B1"};
    std::vector<CTRImage*> images{&image};
    std::vector<GDALDataset*> datasets{GDALDataset::Open(sImage.toUtf8().constData(), GDAL_OF_RASTER)};
    std::vector<GDALDataset*> spare{nullptr};
    std::vector<ossimRefPtr<ossimImageHandler>> handlers(1);
    std::vector<double> angles{0.0};
    std::vector<Wml::Point2<double>> initial{{32, 32}}, result{{-1234567890.0, -1234567890.0}};
    CMonoCollimationDlgEx dlg(&state, dir.path(), "P", "T",
                              {&images, &datasets, &spare, &handlers, &angles, &initial, &result}, &mainWindow);
    bool bChecked = false;
    // DoModal does not return until the dialog closes, so the checks are queued first and run
    // inside its event loop. The reject() at their end lets DoModal return.
    QTimer::singleShot(0, &dlg, [&] {
        dlg.LoadChips();
        EXPECT_TRUE(preview.isVisible());
        EXPECT_EQ(preview.PreviewWnd()->Path(), dir.filePath("P_SOURCE.jpg"));
        // Input is blocked for the main window only, not for the preview.
        EXPECT_EQ(mainBlocked.n, 1);
        EXPECT_EQ(previewBlocked.n, 0);
        bChecked = true;
        dlg.reject();
    });
    EXPECT_EQ(dlg.DoModal(), QDialog::Rejected);
    // Without this flag the test could pass even if the queued checks had never run.
    EXPECT_TRUE(bChecked);
    // Closing the measurement dialog must also hide the preview and drop its picture.
    EXPECT_FALSE(preview.isVisible());
    EXPECT_TRUE(preview.PreviewWnd()->Picture().empty());
    GDALClose(datasets[0]);
}

// The preview goes beside the dialog that shows it, not over the chips: to its right, else to
// its left, else below it, always on the screen.
TEST(ImagePreviewDialog, IsPlacedBesideTheDialogOnTheScreen)
{
    CImagePreviewDlg preview;
    preview.resize(200, 150);
    QWidget owner;
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    const QRect area = owner.screen()->availableGeometry();
    const struct
    {
        const char* pszName;
        QRect owner;
    } cases[] = {
        {"room on the right", QRect(area.left() + 10, area.top() + 10, 300, 200)},
        {"only on the left", QRect(area.right() - 300, area.top() + 10, 300, 200)},
        {"screen wide", QRect(area.left(), area.top(), area.width(), 200)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        owner.setGeometry(c.owner);
        // Gives the window system time to apply the new geometry before the placement reads it.
        QTest::qWait(20);
        preview.PlaceBeside(&owner);
        const QRect placed(preview.pos(), preview.size());
        // frameGeometry() includes the title bar and borders, so the preview may not cover those
        // either.
        EXPECT_FALSE(placed.intersects(owner.frameGeometry()));
        EXPECT_TRUE(area.contains(placed));
    }
}
