/*
 * Checks what the search command does around the search itself, with a fake window in place of the
 * dialog, so no images are matched. The project fixture starts with flags set and residuals
 * filled, so that whatever the command clears shows up as a change. The fake logs the window calls
 * and notes the abort flag as it stood when the dialog opened. One test follows the command in an
 * empty project folder, the other puts an earlier result file there and answers the question that
 * follows.
 */
#include "adjustment/SearchTiePoints.h"
#include "adjustment/SearchTiePointsCommand.h"
#include "project/GroundPt.h"
#include "project/ProjectState.h"

#include "ui/MessageBox.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <string>
#include <vector>

namespace
{
/// Records the window calls in order and answers the dialog as told.
class CFakeWindow : public CSearchCommandWindow
{
public:
    void DisableControlsForJob() override { m_calls.push_back("disable"); }
    void RestoreControlsAfterJob() override { m_calls.push_back("restore"); }
    int RunSearchDialog(int& nFound) override
    {
        m_calls.push_back("dialog");
        // Read before the next line overwrites it, so it holds what the command left for the
        // dialog.
        m_nAbortSeen = m_pState->m_bAbort;
        m_pState->m_bAbort = 1; // as an Abort during the search leaves it
        nFound = m_nFound;
        return m_nResult;
    }
    // Must be set before the dialog runs, since RunSearchDialog dereferences it; CProject does so
    // in its constructor.
    CProjectState* m_pState = nullptr;
    int m_nResult = 1;
    int m_nFound = 5;
    // -1 means the dialog was never reached, which keeps that case apart from a cleared flag.
    int m_nAbortSeen = -1;
    std::vector<std::string> m_calls;
};

struct CProject
{
    CProject()
    {
        // The trailing slash is needed because file names are appended directly to the folder.
        state.m_strProjectFolder = dir.path() + "/";
        auto* pGcp = new CGroundPt;
        pGcp->m_dResX = 1.0;
        pGcp->m_dResY = 2.0;
        pGcp->m_dResZ = 3.0;
        state.m_mapGcp["g1"] = pGcp;
        // Both flags start at 1, so a 0 after the command proves that it cleared them.
        state.m_bAbort = 1;
        state.m_bImagesChanged = 1;
        window.m_pState = &state;
    }
    QTemporaryDir dir;
    CProjectState state;
    CFakeWindow window;
};
} // namespace

// The first search asks nothing; the job bracket surrounds the dialog; residuals are cleared;
// the abort flag is cleared before and after, the images-changed flag after every search.
TEST(SearchTiePointsCommand, BracketAndFlags)
{
    const struct
    {
        const char* pszName;
        int nResult;
        int nFound;
    } cases[] = {
        {"success with tie points", 1, 5},
        {"success without tie points", 1, 0},
        {"failed search", 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        // A new project for each case brings back the flags, the residuals and an empty folder.
        CProject p;
        p.window.m_nResult = c.nResult;
        p.window.m_nFound = c.nFound;
        CScriptedMessageBoxService boxes;
        CMessageBoxServiceGuard guard(boxes);
        EXPECT_EQ(c.nResult, SearchTiePointsCommand(p.state, p.window));
        EXPECT_TRUE(boxes.Shown().empty());
        EXPECT_EQ(p.window.m_calls, (std::vector<std::string>{"disable", "dialog", "restore"}));
        EXPECT_EQ(p.window.m_nAbortSeen, 0);
        // The fake dialog set the flag to 1 again, so a 0 here proves a second clearing after the
        // search.
        EXPECT_EQ(p.state.m_bAbort, 0);
        EXPECT_EQ(p.state.m_bImagesChanged, 0);
        const CGroundPt* pGcp = p.state.m_mapGcp["g1"];
        EXPECT_EQ(pGcp->m_dResX + pGcp->m_dResY + pGcp->m_dResZ, 0.0);
    }
}

// Once a search left its files, the command asks first; No changes nothing.
TEST(SearchTiePointsCommand, EarlierResultsAskBeforeTheyAreReplaced)
{
    // Each file is tried alone, so either one must be enough to bring up the question.
    for (const QString& name : {CSearchTiePoints::MatchedTiePointsFile, CSearchTiePoints::RawTiePointsFile})
    {
        for (EMsgResult answer : {EMsgResult::No, EMsgResult::Yes})
        {
            SCOPED_TRACE(name.toStdString() + (answer == EMsgResult::Yes ? " Yes" : " No"));
            CProject p;
            QFile f(p.state.m_strProjectFolder + name);
            // Opening for writing creates an empty file: its presence alone must trigger the
            // question, whatever it contains.
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.close();
            CScriptedMessageBoxService boxes;
            CMessageBoxServiceGuard guard(boxes);
            // The answer has to be queued before the command runs, because the box is answered
            // during the call.
            boxes.QueueAnswer(answer);
            const int nResult = SearchTiePointsCommand(p.state, p.window);
            // Stops the test here if no box was shown, since the next lines index the first one.
            ASSERT_EQ(boxes.Shown().size(), 1u);
            EXPECT_EQ(boxes.Shown()[0].sText, "If you proceed previous results will be deleted.\nDo you want continue?");
            EXPECT_EQ(boxes.Shown()[0].eIcon, EMsgIcon::Information);
            if (answer == EMsgResult::No)
            {
                // -1 marks a refusal and differs from the 0 of a failed search. The empty call
                // list shows that the controls were not even disabled.
                EXPECT_EQ(nResult, -1);
                EXPECT_TRUE(p.window.m_calls.empty());
                EXPECT_EQ(p.state.m_mapGcp["g1"]->m_dResX, 1.0);
                EXPECT_EQ(p.state.m_bImagesChanged, 1);
            }
            else
                EXPECT_EQ(nResult, 1);
        }
    }
}
