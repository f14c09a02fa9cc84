#include "adjustment/SearchFixture.h"

#include "app/ProgressTimeToComplete.h"
#include "app/SearchTiePointDlg.h"

#include "ui/ButtonST.h"
#include "ui/MessageBox.h"

#include <gtest/gtest.h>

#include <QTimer>

// The dialog runs the search from its timer once shown and closes itself with its result; an
// Abort answered No changes nothing, answered Yes stops the search and resets the main bar.
TEST(CSearchTiePointDlg, RunsOnShowAndAbortsOnYes)
{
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
        // Clicked while the search pumps events, after the grid has begun.
        bool bClicked = false;
        QObject::connect(dlg.m_progress, &QProgressBar::valueChanged, &dlg, [&](int) {
            if (!bClicked && p.m_state.m_bAbort == 0 && dlg.isVisible())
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
        if (answer == EMsgResult::Yes)
        {
            EXPECT_EQ(nResult, QDialog::Rejected);
            EXPECT_EQ(nMainPos, 0);
            EXPECT_EQ(dlg.FoundCount(), 0);
        }
        else
        {
            EXPECT_EQ(nResult, QDialog::Accepted);
            EXPECT_GT(dlg.FoundCount(), 0);
            EXPECT_EQ(nMainPos, -1);
        }
    }
}
