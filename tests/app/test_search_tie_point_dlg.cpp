#include "adjustment/SearchFixture.h"

#include "app/ProgressTimeToComplete.h"
#include "app/SearchTiePointDlg.h"

#include "ui/ButtonST.h"
#include "ui/MessageBox.h"

#include <gtest/gtest.h>

#include <QTimer>

// The dialog runs the search from its timer once shown and closes itself with its result; an
// Abort answered No changes nothing, answered Yes during the matching stops it there, resets the
// main bar and ends with OK on the points matched until then.
TEST(CSearchTiePointDlg, RunsOnShowAndAbortsOnYes)
{
    int nFoundWhole = 0;
    for (EMsgResult answer : {EMsgResult::No, EMsgResult::Yes})
    {
        SCOPED_TRACE(answer == EMsgResult::Yes ? "Yes" : "No");
        CTripletProject p(60.0);
        ASSERT_TRUE(p.ok());
        CRecordingBar mainBar;
        int nMainPos = -1;
        mainBar.m_onPos = [&](int, int, int nPos) { nMainPos = nPos; };
        CSearchTiePointDlg dlg(&p.m_state, &mainBar);
        EXPECT_EQ(dlg.windowTitle(), "Tracking Tie Points...");
        CScriptedMessageBoxService boxes;
        CMessageBoxServiceGuard guard(boxes);
        boxes.QueueAnswer(answer);
        // The matching's range is the bar's third (after the grid's and the images'); clicked
        // while the search pumps events, once the matching has begun.
        int nRanges = 0, nLastMaximum = -1;
        bool bClicked = false;
        QObject::connect(dlg.m_progress, &QProgressBar::valueChanged, &dlg, [&](int nValue) {
            if (dlg.m_progress->maximum() != nLastMaximum)
            {
                nLastMaximum = dlg.m_progress->maximum();
                ++nRanges;
            }
            if (!bClicked && nRanges >= 3 && nValue > 10 && dlg.isVisible())
            {
                bClicked = true;
                QTimer::singleShot(0, &dlg, [&] { dlg.m_btnAbort->click(); });
            }
        });
        const int nResult = dlg.exec();
        EXPECT_TRUE(bClicked);
        ASSERT_EQ(boxes.Shown().size(), 1u);
        EXPECT_EQ(boxes.Shown()[0].sText, "Abort Process?");
        EXPECT_EQ(boxes.Shown()[0].eIcon, EMsgIcon::Stop);
        EXPECT_EQ(nResult, QDialog::Accepted);
        EXPECT_GT(dlg.FoundCount(), 0);
        if (answer == EMsgResult::Yes)
        {
            EXPECT_EQ(nMainPos, 0);
            EXPECT_LT(dlg.FoundCount(), nFoundWhole);
        }
        else
        {
            EXPECT_EQ(nMainPos, -1);
            nFoundWhole = dlg.FoundCount();
        }
    }
}
