// The measurement dialog offscreen: refused arrays, loading, the controls, the preview hook,
// OK and Cancel.

#include "CollimationFixture.h"

#include "measurement/MonoCollimationDlgEx.h"
#include "measurement/SliderBoth.h"
#include "project/ProjectState.h"
#include "ui/ButtonST.h"
#include "ui/MessageBox.h"
#include "ui/SpinButtonCtrl.h"

#include <ossim/base/ossimConstants.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace
{
// Keeps the paths in call order, so a test can compare the whole list. An extra or missing preview
// call then fails as surely as a wrong path.
struct CPreviewRecorder : CProjectUi
{
    QStringList shown;
    void ShowImagePreview(const QString& sPath) override { shown << sPath; }
};

// Member order matters: guard is built on boxes, so boxes comes first and outlives it when the
// members are destroyed in reverse.
struct CollimationDialogTest : ::testing::Test
{
    QTemporaryDir dir;
    CScriptedMessageBoxService boxes;
    CMessageBoxServiceGuard guard{boxes};
    CProjectState state;
    CPreviewRecorder ui;
    CCollimationSet set;

    void SetUp() override { state.SetUi(&ui); }
    QString Image(const QString& sName)
    {
        const QString s = dir.filePath(sName);
        // Pixel values repeat between 200 and 399, so there is contrast to stretch: column 10, row
        // 20 gives 200 + (70 + 60) % 200 = 330. EXPECT is needed here because a gtest ASSERT
        // cannot be used in a function that returns a value.
        EXPECT_TRUE(WriteTestImage(s, 300, 300, GDT_UInt16, [](int c, int r) { return 200 + (c * 7 + r * 3) % 200; }));
        return s;
    }
};
}

TEST_F(CollimationDialogTest, RefusedArraysEndAtOnceWithCancel)
{
    set.Add(Image("a.tif"), 1.0, OSSIM_UINT16);
    set.datasets[0] = nullptr;  // no reader
    CMonoCollimationDlgEx dlg(&state, dir.path(), "P1", "T", set.Arrays());
    // No timer is queued to close the dialog, so DoModal must return by itself; if it waited for
    // the user, the test would hang.
    EXPECT_EQ(dlg.DoModal(), QDialog::Rejected);
    EXPECT_FALSE(dlg.isVisible());
}

TEST_F(CollimationDialogTest, LoadsShowsMeasuresAndEndsWithOk)
{
    set.Add(Image("first.tif"), 1.0, OSSIM_UINT16, {150, 150});
    set.Add(Image("second.tif"), 1.0, OSSIM_UINT16, {100, 120});
    // An empty file is enough, since the test only checks that its path reaches the preview.
    QFile source(dir.filePath("P1_SOURCE.jpg"));
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    source.close();
    CMonoCollimationDlgEx dlg(&state, dir.path(), "P1", "Nerivo Software - x - GCP - P1", set.Arrays());
    bool bChecked = false;
    // DoModal blocks, so the checks are queued beforehand and run once its event loop starts.
    QTimer::singleShot(0, &dlg, [&] {
        // Before the chips are loaded the commands wait.
        EXPECT_FALSE(dlg.OkButton()->isEnabled());
        EXPECT_FALSE(dlg.TrackPointButton()->isEnabled());
        dlg.LoadChips();
        EXPECT_TRUE(dlg.OkButton()->isEnabled());
        EXPECT_TRUE(dlg.SpinImage()->isEnabled());
        EXPECT_EQ(dlg.windowTitle(), "Nerivo Software - x - GCP - P1");
        EXPECT_EQ(dlg.ImageLabel()->text(), "Image 1/2 - first");
        // The slider counts in tenths of a bit: 16 bits give 160, and a value of 120 is shown as
        // "12.0".
        EXPECT_EQ(dlg.Slider()->m_nMax, 160);
        EXPECT_EQ(dlg.Slider()->m_nLow, dlg.Model().Chip(0).nLow);
        EXPECT_EQ(dlg.Slider()->m_nHigh, dlg.Model().Chip(0).nHigh);
        EXPECT_EQ(dlg.HighLabel()->text(), QString::asprintf("%.1f", dlg.Model().Chip(0).nHigh / 10.0));
        EXPECT_EQ(ui.shown, QStringList{dir.filePath("P1_SOURCE.jpg")});
        // The upper arrow shows the next image.
        QTest::mouseClick(dlg.SpinImage()->UpButton(), Qt::LeftButton);
        EXPECT_EQ(dlg.ImageLabel()->text(), "Image 2/2 - second");
        // Moving a thumb stretches the shown image and writes its stretch file.
        const int nHighBefore = dlg.Model().Chip(1).nHigh;
        // With false the upper thumb is the one that moves; a negative offset lowers its value.
        dlg.Slider()->OnThumbDrag(-30, false);
        dlg.Slider()->OnThumbRelease(false);
        const int nHigh = dlg.Slider()->m_nHigh;
        EXPECT_LT(nHigh, nHighBefore);
        EXPECT_EQ(dlg.Model().Chip(1).nHigh, nHigh);
        EXPECT_EQ(dlg.HighLabel()->text(), QString::asprintf("%.1f", nHigh / 10.0));
        EXPECT_TRUE(QFile::exists(dir.filePath("second.ini")));
        // A click measures; OK writes the pictures.
        double x = 0, y = 0;
        dlg.Model().View().GetPoint(x, y);
        dlg.Model().MouseDown(CAD_MOUSE_LEFT, x, y);
        EXPECT_TRUE(dlg.Model().IsMeasured(1));
        // Set before OK ends the dialog, so the check after DoModal proves that the callback ran
        // this far.
        bChecked = true;
        dlg.OkButton()->click();
    });
    EXPECT_EQ(dlg.DoModal(), QDialog::Accepted);
    EXPECT_TRUE(bChecked);
    EXPECT_TRUE(QFile::exists(dir.filePath("P1.jpg")));
    EXPECT_TRUE(QFile::exists(dir.filePath("P1.bmp")));
    EXPECT_EQ(ui.shown.last(), QString());  // the preview is cleared and hidden at the end
    // The dialog object still exists here, so the drawing must have been detached from its window
    // when the modal run ended, not by the destructor.
    EXPECT_EQ(CadGetWindow(dlg.Model().View().Drawing()), nullptr);
}

// Both images start with the same minimum, 60, so dragging the upper thumb alone can bring the
// second to the exact pair last reported for the first. Dropping that pair as unchanged, without
// regard to the switch of image, would leave the second chip at 140.
TEST_F(CollimationDialogTest, ADragOnTheNextImageEndingOnThePairLastReportedForAnotherIsApplied)
{
    // Stretch files: the first image starts at 6.0..12.0 bits, the second at 6.0..14.0.
    for (const auto& [sName, nHigh] : {std::pair<QString, int>{"first", 120}, {"second", 140}})
    {
        set.Add(Image(sName + ".tif"), 1.0, OSSIM_UINT16, {150, 150});
        QFile ini(dir.filePath(sName + ".ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // The stretch files must be on disk before LoadChips runs, as the starting slider values
        // come from them.
        ini.write(QByteArray("[HistogramMinMax]\nmin=60\nmax=") + QByteArray::number(nHigh) + "\n");
    }
    CMonoCollimationDlgEx dlg(&state, dir.path(), "P3", "T", set.Arrays());
    QTimer::singleShot(0, &dlg, [&] {
        dlg.LoadChips();
        SliderBoth& slider = *dlg.Slider();
        ASSERT_EQ(slider.m_nHigh, 120);
        slider.OnThumbDrag(-20, false);
        slider.OnThumbRelease(false);
        const int nReported = slider.m_nHigh;
        ASSERT_LT(nReported, 120);
        ASSERT_EQ(dlg.Model().Chip(0).nHigh, nReported);

        QTest::mouseClick(dlg.SpinImage()->UpButton(), Qt::LeftButton);
        ASSERT_EQ(slider.m_nHigh, 140);
        // Offsets from -1 to -399 are tried until the value matches, so the test needs no
        // knowledge of the pixel scale. The assertion after the loop catches a search that ran
        // out.
        for (int nPixels = -1; nPixels > -400 && slider.m_nHigh != nReported; --nPixels)
            slider.OnThumbDrag(nPixels, false);
        ASSERT_EQ(slider.m_nHigh, nReported);
        slider.OnThumbRelease(false);
        EXPECT_EQ(dlg.Model().Chip(1).nHigh, nReported);
        EXPECT_EQ(dlg.HighLabel()->text(), QString::asprintf("%.1f", nReported / 10.0));
        dlg.CancelButton()->click();
    });
    EXPECT_EQ(dlg.DoModal(), QDialog::Rejected);
}

TEST_F(CollimationDialogTest, ClosedWhileItsChipsLoadItReadsNoMoreAndKeepsThePreviewHidden)
{
    for (const char* pszName : {"a.tif", "b.tif", "c.tif"})
        set.Add(Image(pszName), 1.0, OSSIM_UINT16, {150, 150});
    QFile source(dir.filePath("P4_SOURCE.jpg"));
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    source.close();
    CMonoCollimationDlgEx dlg(&state, dir.path(), "P4", "T", set.Arrays());
    QTimer::singleShot(0, &dlg, [&] {
        // The close box while the first chip is read: Cancel is disabled then, the box is not.
        QTimer::singleShot(0, &dlg, [&] { dlg.close(); });
        dlg.LoadChips();
    });
    EXPECT_EQ(dlg.DoModal(), QDialog::Rejected);
    // The single empty entry shows that the source picture was never previewed, although
    // P4_SOURCE.jpg exists.
    EXPECT_EQ(ui.shown, QStringList{QString()});
    // Starts at 1 because the first chip was already being read when the close arrived, so its
    // state is left open.
    for (int i = 1; i < 3; ++i)
        EXPECT_TRUE(dlg.Model().Chip(i).chip.empty()) << i;
}

TEST_F(CollimationDialogTest, CancelKeepsTheArraysAsMeasuredAndWritesNoPicture)
{
    set.Add(Image("only.tif"), 1.0, OSSIM_UINT16, {150, 150});
    CMonoCollimationDlgEx dlg(&state, dir.path(), "P2", "T", set.Arrays());
    QTimer::singleShot(0, &dlg, [&] {
        dlg.LoadChips();
        EXPECT_TRUE(dlg.SpinImage()->isHidden());  // one image
        double x = 0, y = 0;
        dlg.Model().View().GetPoint(x, y);
        // The view starts at the point given to Add, so the click lands at column 150 + 3 = 153.
        dlg.Model().MouseDown(CAD_MOUSE_LEFT, x + 3, y);
        dlg.CancelButton()->click();
    });
    EXPECT_EQ(dlg.DoModal(), QDialog::Rejected);
    // The measurement is read from the caller's own set: Cancel does not put back 150, it only
    // skips the pictures.
    EXPECT_NEAR(set.result_[0].X(), 153.0, 1e-3);
    EXPECT_FALSE(QFile::exists(dir.filePath("P2.jpg")));
}
