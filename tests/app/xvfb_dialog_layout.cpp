// Dialog layouts on a real X server (run under xvfb-run by ctest, part of the xvfb_main_window
// executable): texts that must be read whole, with a screenshot of each dialog kept as a test
// artefact.
#include "app/ProcessSettingsDlg.h"
#include "app/ProgressTimeToComplete.h"
#include "app/SearchTiePointDlg.h"
#include "app/SelectImageBandCompositionType.h"

#include "XServerTest.h"
#include "project/ZelTrovikSettings.h"
#include "ui/ReportCtrl.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLabel>
#include <QTest>
#include <QTreeWidget>

// The description pane shows a description of two lines and more whole.
TEST(DialogLayoutOnXServer, SettingsDescriptionIsNotCut)
{
    CZelTrovikSettings settings;
    CProcessSettingsDlg dlg;
    dlg.SetSettings(&settings);
    ASSERT_TRUE(dlg.OnInitDialog());
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg, 10000));
    auto* pTree = dlg.findChild<QTreeWidget*>();
    ASSERT_NE(pTree, nullptr);
    const QList<QTreeWidgetItem*> rows =
        pTree->findItems(QStringLiteral("Show bundle report"), Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(rows.size(), 1);
    pTree->setCurrentItem(rows[0]);
    QTest::qWait(300);
    GrabScreen(ArtefactPath(QStringLiteral("settings_editor_description.png")));
    const QLabel* pText = nullptr;
    for (const QLabel* pLabel : dlg.findChildren<QLabel*>())
        if (pLabel->wordWrap()
            && pLabel->text().startsWith(QStringLiteral("Show report after bundle process.")))
            pText = pLabel;
    ASSERT_NE(pText, nullptr);
    const int nLines = pText->heightForWidth(pText->width()) / pText->fontMetrics().lineSpacing();
    ASSERT_GE(nLines, 2) << "the test needs a description that wraps";
    EXPECT_GE(pText->height(), pText->heightForWidth(pText->width()));
}

// The band-composition choice shows its column titles whole.
TEST(DialogLayoutOnXServer, BandCompositionTitlesAreNotCut)
{
    const std::map<QString, int> counts{{"RGB", 3}, {"PAN", 2}, {"MULTI", 1}};
    CSelectImageBandCompositionType dlg;
    dlg.m_pCounts = &counts;
    ASSERT_TRUE(dlg.Fill());
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg, 10000));
    QTest::qWait(300);
    GrabScreen(ArtefactPath(QStringLiteral("band_composition_choice.png")));
    const QHeaderView* pHeader = dlg.m_list->horizontalHeader();
    for (int i = 0; i < 2; ++i)
    {
        const QString sTitle = dlg.m_list->horizontalHeaderItem(i)->text();
        EXPECT_GT(pHeader->sectionSize(i), pHeader->fontMetrics().horizontalAdvance(sTitle))
            << sTitle.toStdString();
    }
}

// Over the gaps between the bar's blocks the time text keeps the window-text colour: no pixel
// there is lighter than the bar's background (the highlight-text colour is).
TEST(DialogLayoutOnXServer, SearchBarTextIsReadableOverTheGaps)
{
    CSearchTiePointDlg dlg(nullptr, nullptr, nullptr);
    TProgressTimeToComplete& bar = *dlg.m_progress;
    bar.SetRange(0, 100);
    bar.SetPos(47);
    bar.m_nStartTime -= 20000;
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg, 10000));
    QTest::qWait(50); // the dialog's search starts after 200 ms and ends at once without a project
    GrabScreen(ArtefactPath(QStringLiteral("search_dialog_bar.png")));
    const QImage picture = bar.grab().toImage();
    const CProgressBarLayout layout =
        LayoutProgressBar(bar.rect(), bar.CurrentFraction(), false, bar.IsSmooth());
    ASSERT_GE(layout.blocks.size(), 2u);
    const int nBackground = picture.pixelColor(layout.blocks[0].right() + 1, 0).lightness();
    int nGapColumns = 0, nLighter = 0;
    for (size_t i = 0; i + 1 < layout.blocks.size(); ++i)
        for (int x = layout.blocks[i].right() + 1; x < layout.blocks[i + 1].left(); ++x, ++nGapColumns)
            for (int y = 0; y < picture.height(); ++y)
                nLighter += picture.pixelColor(x, y).lightness() > nBackground ? 1 : 0;
    EXPECT_GT(nGapColumns, 0);
    EXPECT_EQ(nLighter, 0);
}
