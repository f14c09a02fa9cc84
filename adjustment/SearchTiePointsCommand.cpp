#include "adjustment/SearchTiePointsCommand.h"

#include "adjustment/SearchTiePoints.h"
#include "project/GroundPt.h"
#include "project/LogMessage.h"
#include "project/OverviewDrawing.h"
#include "project/ProjectState.h"

#include "cad/cad.h"
#include "nertools/Desktop.h"
#include "ui/MessageBox.h"

#include <QFileInfo>

int SearchTiePointsCommand(CProjectState& st, CSearchCommandWindow& window)
{
    st.m_bAbort = 0;
    const QString& sFolder = st.m_strProjectFolder;
    if (QFileInfo::exists(sFolder + CSearchTiePoints::MatchedTiePointsFile) ||
        QFileInfo::exists(sFolder + CSearchTiePoints::RawTiePointsFile))
    {
        if (UiMessageBox(QStringLiteral("If you proceed previous results will be deleted.\nDo you want continue?"),
                         EMsgButtons::YesNo, EMsgIcon::Information) != EMsgResult::Yes)
            return -1;
    }
    // The tie-point entities stay: a search that fails or is aborted leaves the project's tie
    // points as they were, and a successful one replaces them with their entities.
    for (auto* pMap : {&st.m_mapGcp, &st.m_mapCheckPoints})
        for (auto& [name, pPoint] : *pMap)
        {
            pPoint->m_dResX = 0.0;
            pPoint->m_dResY = 0.0;
            pPoint->m_dResZ = 0.0;
        }
    st.RefreshGcpEntities(0);
    st.RefreshCheckPointEntities(0);

    window.RepaintProgress();
    if (st.m_pOverview && st.m_pOverview->m_hDrawing)
        CadPurge(st.m_pOverview->m_hDrawing, 3);
    window.DisableControlsForJob();
    ResetLogClock();

    int nFound = 0;
    const int nResult = window.RunSearchDialog(nFound);

    NVT_PumpMessages();
    window.RestoreControlsAfterJob();
    st.Ui()->UpdateControls();
    // Whatever the search gave, Run Bundle is allowed after it (a block without tie points
    // still adjusts on its ground control points).
    st.m_bAbort = 0;
    st.m_bImagesChanged = 0;
    window.RepaintProgress();
    if (nResult == 1)
        st.Ui()->UpdateControls();
    return nResult;
}
