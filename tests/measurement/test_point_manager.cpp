// Ground-point managers: rows and colours, points added by hand and from a file, edits in place,
// removals with their entities, the used flag and the variances, each saved to the point file;
// the dialogs driven offscreen.
#include "measurement/AddGCPDlg.h"
#include "measurement/InputValueDlg.h"
#include "measurement/PointManagerDlg.h"
#include "measurement/PointManagerModel.h"
#include "measurement/QenPointsImportDlg.h"

#include "project/EntBundlePt.h"
#include "project/GroundPt.h"
#include "project/MakerInfo.h"
#include "project/OverviewDrawing.h"
#include "project/PointFiles.h"
#include "project/ProjectState.h"
#include "project/ProjectUi.h"
#include "ui/BCMenu.h"
#include "ui/MessageBox.h"
#include "ui/ReportCtrl.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <functional>

namespace
{
// Builds a point directly in a state's map, bypassing the model, so nothing is saved and no entity
// is drawn. The map holds the new pointer. The name must be new to the map, since the assignment
// replaces an existing pointer without freeing its point.
CGroundPt* AddPoint(std::map<QString, CGroundPt*>& map, const char* pszName, int nId, int nObservations = 0,
                    int bUsed = 0, double dStatus = 0.0)
{
    auto* p = new CGroundPt;
    p->m_point.m_nId = nId;
    p->m_point.SetName(pszName);
    p->m_point.m_vecColl.resize(nObservations);
    p->m_point.m_dStatus = dStatus;
    p->m_bUsed = bUsed;
    // X is taken from the id, so points with different ids lie at different positions.
    p->m_dX = nId;
    map[pszName] = p;
    return p;
}

/// The point file of the mode as it was saved last.
std::map<QString, std::pair<int, double>> Saved(const QTemporaryDir& dir, const QString& sFile)
{
    // LoadGroundPoints fills this map with heap points that belong to this function, so the loop
    // copies the two values the tests compare and deletes each point.
    std::map<QString, CGroundPt*> points;
    std::map<QString, std::pair<int, double>> saved;
    // A file that fails to load gives an empty map, the same result as a file that holds no
    // points.
    if (!LoadGroundPoints(dir.filePath(sFile), &points))
        return saved;
    for (auto& [sName, p] : points)
    {
        saved[sName] = {p->m_bUsed, p->m_point.m_dVarXY};
        delete p;
    }
    return saved;
}

class CCountingUi : public CProjectUi
{
public:
    void UpdateControls() override { ++nUpdates; }
    int nUpdates = 0;
};

// Members are destroyed in reverse order, so the state goes first while its temporary folder still
// exists. The folder path ends in a slash.
struct CProject
{
    QTemporaryDir dir;
    CProjectState state;
    CProject() { state.m_strProjectFolder = dir.path() + "/"; }
};
} // namespace

TEST(PointManagerModel, RowsInIdOrderWithTheirColours)
{
    CProject project;
    // The ids run against the names on purpose: the map iterates a, b, c, d, e, while ascending
    // ids give c (100001), a (100002), b (100003), d, e. Rows in map order would fail the order
    // check below.
    CGroundPt* pUsed = AddPoint(project.state.m_mapGcp, "b", 100003, 2, 1, 5.0);
    AddPoint(project.state.m_mapGcp, "a", 100002, 2, 0);
    AddPoint(project.state.m_mapGcp, "c", 100001, 0, 1);
    CGroundPt* pShown = AddPoint(project.state.m_mapGcp, "d", 100004, 3, 1, 3.0);
    CGroundPt* pGood = AddPoint(project.state.m_mapGcp, "e", 100005, 3, 1, 1.0);
    pShown->m_dResX = 0.25;
    pShown->m_point.m_dVarXY = 1.5;
    // Entities of b, d and e show their points; b has none... only d and e.
    CEntGCP entD, entE;
    entD.m_pGroundPt = pShown;
    entE.m_pGroundPt = pGood;
    project.state.m_mapGcpEnts[100004] = &entD;
    project.state.m_mapGcpEnts[100005] = &entE;

    CPointManagerModel model(project.state, 0);
    EXPECT_EQ(model.Title(), "GCPs Manager");
    EXPECT_EQ(model.ColumnTitles(),
              QStringList({"ID", "Measuremets", "ResX", "ResY", "ResZ", "XY var", "Z var"}));
    const std::vector<CPointManagerModel::CRow> rows = model.Rows();
    ASSERT_EQ(rows.size(), 5u);
    const char* order[5] = {"c", "a", "b", "d", "e"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(rows[i].cells[0], order[i]);
    // Measurements print as a whole number, and residuals and variances with six decimals: 0.25
    // becomes 0.250000.
    EXPECT_EQ(rows[3].cells, QStringList({"d", "3", "0.250000", "0.000000", "0.000000", "1.500000", "0.000000"}));
    EXPECT_TRUE(rows[2].bChecked);
    EXPECT_FALSE(rows[1].bChecked);
    EXPECT_EQ(rows[0].crBackground, 0x808080u);   // used, no observation
    EXPECT_EQ(rows[1].crBackground, 0x808080u);   // not used
    EXPECT_EQ(rows[2].crBackground, 0xFFFFFFu);   // no entity shows it
    EXPECT_EQ(rows[3].crBackground, 0x00DCDCu);   // 3.0 between the thresholds 2 and 4
    EXPECT_EQ(rows[4].crBackground, 0x00BE00u);
    // 4.5 lies above the upper threshold of 4, so the third status colour applies. RowColor reads
    // the point at the time of the call, so the rows need not be rebuilt.
    pShown->m_point.m_dStatus = 4.5;
    EXPECT_EQ(model.RowColor(*pShown), 0x0000BEu);
    (void)pUsed;
    // The map points at entD and entE, which are declared after the project and so destroyed
    // before it. Emptying it here keeps the state from holding dangling pointers when it is torn
    // down.
    project.state.m_mapGcpEnts.clear();

    CPointManagerModel check(project.state, 1);
    EXPECT_EQ(check.Title(), "Check-Points Manager");
    EXPECT_EQ(check.ColumnTitles().size(), 5);
    EXPECT_EQ(CPointManagerModel::CountText(3), "3 points added");
}

TEST(PointManagerModel, AddEditRemoveAndTheUsedFlagSaveTheFile)
{
    CProject project;
    CPointManagerModel gcps(project.state, 0);
    CPointManagerModel checks(project.state, 1);
    QString sMessage;
    ASSERT_TRUE(gcps.AddPoint("K1", 1.123456789, 2, 3, sMessage));
    // Both managers draw ids from one sequence: K1 takes 100001, the check point C1 takes 100002
    // and K2 takes 100003, so an id never repeats across the two maps.
    EXPECT_EQ(project.state.m_mapGcp.at("K1")->m_point.m_nId, 100001);
    ASSERT_TRUE(checks.AddPoint("C1", 0, 0, 0, sMessage));
    EXPECT_EQ(project.state.m_mapCheckPoints.at("C1")->m_point.m_nId, 100002);
    ASSERT_TRUE(gcps.AddPoint("K2", 0, 0, 0, sMessage));
    EXPECT_EQ(project.state.m_mapGcp.at("K2")->m_point.m_nId, 100003);   // above the check point
    // Names are compared without regard to case, so k1 collides with K1. The refused add leaves
    // the saved file at two points.
    EXPECT_FALSE(gcps.AddPoint("k1", 0, 0, 0, sMessage));
    EXPECT_EQ(sMessage, "No valid point to import or points already imported!");
    EXPECT_EQ(Saved(project.dir, "GCP.col").size(), 2u);

    // An edit keeps id, observations, variances and the used flag.
    CGroundPt* pK1 = project.state.m_mapGcp.at("K1");
    // These values are not arguments of EditPoint, so an edit that built a fresh point instead of
    // changing this one would lose them and fail the checks below.
    pK1->m_point.m_vecColl.resize(2);
    pK1->m_point.m_dVarXY = 0.5;
    pK1->m_bUsed = 1;
    sMessage.clear();
    // Passing the same name twice is a plain coordinate edit; a point does not count as a
    // duplicate of its own unchanged name.
    ASSERT_TRUE(gcps.EditPoint("K1", "K1", 1.123456789, 2, 3, sMessage));
    EXPECT_EQ(project.state.m_mapGcp.at("K1"), pK1);
    EXPECT_EQ(pK1->m_point.m_nId, 100001);
    EXPECT_EQ(pK1->m_point.m_vecColl.size(), 2u);
    EXPECT_EQ(pK1->m_dX, 1.123456789);
    // A rename moves the same pointer from key K1 to key K9 and also rewrites the name stored in
    // the point, so key and name stay equal.
    ASSERT_TRUE(gcps.EditPoint("K1", "K9", 7, 8, 9, sMessage));
    EXPECT_EQ(project.state.m_mapGcp.count("K1"), 0u);
    EXPECT_EQ(project.state.m_mapGcp.at("K9"), pK1);
    EXPECT_STREQ(pK1->m_point.m_szName, "K9");
    EXPECT_EQ(pK1->m_point.m_dVarXY, 0.5);
    EXPECT_EQ(pK1->m_bUsed, 1);
    EXPECT_EQ(Saved(project.dir, "GCP.col").at("K9"), std::make_pair(1, 0.5));
    // A rename in letter case only meets its own row.
    EXPECT_FALSE(gcps.EditPoint("K9", "k9", 7, 8, 9, sMessage));
    EXPECT_EQ(sMessage, "Point ID already present!");
    EXPECT_FALSE(gcps.EditPoint("missing", "x", 0, 0, 0, sMessage));

    // SetUsed returns true only when the flag really changes; the repeated call finds it already
    // set and returns false.
    EXPECT_TRUE(gcps.SetUsed("K2", true));
    EXPECT_FALSE(gcps.SetUsed("K2", true));
    EXPECT_EQ(Saved(project.dir, "GCP.col").at("K2").first, 1);

    // Removal frees the point and the entity the add drew for it, and saves the file.
    ASSERT_EQ(project.state.m_mapGcpEnts.count(100001), 1u);
    // The result counts the points actually removed, so the unknown name is skipped and the answer
    // is 1. pK1 dangles from here on and must not be read again.
    EXPECT_EQ(gcps.RemovePoints({"K9", "unknown"}), 1);
    EXPECT_EQ(project.state.m_mapGcp.count("K9"), 0u);
    EXPECT_EQ(project.state.m_mapGcpEnts.count(100001), 0u);
    EXPECT_EQ(Saved(project.dir, "GCP.col").size(), 1u);
    EXPECT_EQ(checks.RemovePoints({"C1"}), 1);
    EXPECT_TRUE(project.state.m_mapCheckPoints.empty());
    EXPECT_TRUE(Saved(project.dir, "CP.col").empty());
}

TEST(PointManagerModel, InputChecksAndVariances)
{
    // Y and Z are fixed at valid numbers in the call below, so the ID and X alone decide each
    // case. An ID made only of spaces counts as empty.
    const struct
    {
        const char* pszId;
        const char* pszX;
        bool bOk;
        const char* pszMessage;
    } inputs[] = {{"A", "1.5", true, ""}, {"", "1", false, "Type the point ID!"},
                  {"  ", "1", false, "Type the point ID!"}, {"A", "abc", false, "X, Y and Z must be numbers!"},
                  {"A", "", false, "X, Y and Z must be numbers!"}};
    for (const auto& c : inputs)
    {
        SCOPED_TRACE(c.pszId);
        double dX = -1, dY = -1, dZ = -1;
        QString sMessage;
        EXPECT_EQ(CPointManagerModel::CheckPointInput(c.pszId, c.pszX, "2", "3", dX, dY, dZ, sMessage), c.bOk);
        EXPECT_EQ(sMessage, c.pszMessage);
        // The parsed value is checked only after success; what the outputs hold after a refusal is
        // not part of this test.
        if (c.bOk)
        {
            EXPECT_EQ(dX, 1.5);
        }
    }
    // The text keeps all 15 significant digits, about as many as a double can carry, and drops
    // trailing zeros, so zero is shown as 0 and not 0.000000.
    EXPECT_EQ(CPointManagerModel::CoordinateText(698123.123456789), "698123.123456789");
    EXPECT_EQ(CPointManagerModel::CoordinateText(0.0), "0");

    CProject project;
    AddPoint(project.state.m_mapGcp, "a", 100001)->m_point.m_dVarXY = 2.0;
    AddPoint(project.state.m_mapGcp, "b", 100002);
    CPointManagerModel model(project.state, 0);
    model.SetVarianceOfAll(CPointManagerModel::kVarXYColumn, "0.25");
    // Point b started at variance 0, so finding 0.25 for it in the file shows that the value
    // reached every row and was saved.
    EXPECT_EQ(Saved(project.dir, "GCP.col").at("b").second, 0.25);
    // A dash means no variance and is stored as 0.
    model.SetVarianceOfAll(CPointManagerModel::kVarXYColumn, "-");
    EXPECT_EQ(project.state.m_mapGcp.at("a")->m_point.m_dVarXY, 0.0);
    model.SetVarianceOfAll(CPointManagerModel::kVarZColumn, "3");
    EXPECT_EQ(model.ClearVariances(CPointManagerModel::kVarZColumn), "0.0");
    EXPECT_EQ(project.state.m_mapGcp.at("b")->m_point.m_dVarZ, 0.0);

    // An in-place edit is saved at once.
    EXPECT_EQ(model.EditVariance("a", CPointManagerModel::kVarXYColumn, "1.5"), "1.500000");
    EXPECT_EQ(Saved(project.dir, "GCP.col").at("a").second, 1.5);
    // EditVariance returns the text the cell should show afterwards. A negative or non-numeric
    // entry is refused and gives back the stored 1.5 as 1.500000, a dash stores 0, and an unknown
    // point gives an empty string.
    EXPECT_EQ(model.EditVariance("a", CPointManagerModel::kVarXYColumn, "-2"), "1.500000");
    EXPECT_EQ(model.EditVariance("a", CPointManagerModel::kVarXYColumn, "x"), "1.500000");
    EXPECT_EQ(model.EditVariance("a", CPointManagerModel::kVarXYColumn, "-"), "0.000000");
    EXPECT_EQ(model.EditVariance("none", CPointManagerModel::kVarXYColumn, "1"), "");
}

TEST(PointManagerModel, APointFileThatCannotBeWrittenIsReported)
{
    CProject project;
    project.state.m_strProjectFolder = project.dir.filePath("gone") + "/";   // no such folder
    CScriptedMessageBoxService boxes;
    CMessageBoxServiceGuard guard(boxes);
    // The message shows the path with the platform's separators, so the expected path is converted
    // the same way.
    const QString sGcp = QDir::toNativeSeparators(project.dir.filePath("gone/GCP.col"));
    const QString sCp = QDir::toNativeSeparators(project.dir.filePath("gone/CP.col"));
    CPointManagerModel gcps(project.state, 0), checks(project.state, 1);
    QString sMessage;
    // The steps depend on their order: the failed save in the first one still leaves K1 in memory,
    // and the next three need that point to have something to change and save.
    const struct
    {
        const char* pszStep;
        std::function<void()> step;
        QString sPath;
    } steps[] = {
        {"add", [&] { gcps.AddPoint("K1", 1, 2, 3, sMessage); }, sGcp},
        {"used flag", [&] { gcps.SetUsed("K1", true); }, sGcp},
        {"variances", [&] { gcps.SetVarianceOfAll(CPointManagerModel::kVarXYColumn, "0.5"); }, sGcp},
        {"variance edit", [&] { gcps.EditVariance("K1", CPointManagerModel::kVarZColumn, "1"); }, sGcp},
        {"check point", [&] { checks.AddPoint("C1", 0, 0, 0, sMessage); }, sCp},
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.pszStep);
        // Clearing before each step means the single box counted below belongs to that step alone.
        boxes.Clear();
        s.step();
        ASSERT_EQ(boxes.Shown().size(), 1u);
        EXPECT_EQ(boxes.Shown()[0].sText, "Unable to save " + s.sPath + "!\nNo such file or directory");
        EXPECT_EQ(boxes.Shown()[0].eIcon, EMsgIcon::Error);
    }
}

TEST(PointManagerDialog, AddsEditsRemovesAndSetsVariancesOffscreen)
{
    CProject project;
    CScriptedMessageBoxService boxes;
    CMessageBoxServiceGuard boxGuard(boxes);
    CScriptedPopupMenuService menus;
    CPopupMenuServiceGuard menuGuard(menus);
    QStringList answers;
    int nPrompts = 0;
    CInputValueDlg::SetRunner([&](CInputValueDlg& prompt) {
        ++nPrompts;
        EXPECT_EQ(prompt.Edit()->text(), "-");
        // With no answers left the prompt is cancelled, which ends the dialog's loop of asking
        // again after an invalid value.
        if (answers.isEmpty())
            return int(QDialog::Rejected);
        prompt.m_strValue = answers.takeFirst();
        return int(QDialog::Accepted);
    });

    CPointManagerDlg dialog(&project.state, 0);
    EXPECT_EQ(dialog.windowTitle(), "GCPs Manager");
    EXPECT_EQ(dialog.CountLabel()->text(), "0 points added");
    EXPECT_FALSE(dialog.Button("Remove")->isEnabled());

    // Add through the Add GCP dialog: its OK refuses an empty ID and stays open.
    QStringList shownCoordinates;
    QString sAddTitle;
    dialog.m_runAddGcp = [&](CAddGCPDlg& add) {
        sAddTitle = add.windowTitle();
        add.ShowValues();
        for (int i = 0; i < 3; ++i)
            shownCoordinates << add.CoordinateEdit(i)->text();
        add.accept();
        if (add.result() == QDialog::Accepted)
            return int(QDialog::Accepted);
        add.IdEdit()->setText(add.m_strId.isEmpty() ? "P7" : add.m_strId);
        add.CoordinateEdit(0)->setText("698100.123456");
        add.accept();
        return add.result();
    };
    // A row of -1 means add; a row index, as in the later call with 0, means edit that row.
    dialog.AddOrEditPoint(-1);
    EXPECT_EQ(sAddTitle, "Add GCP - " + MakerCaption());
    EXPECT_TRUE(sAddTitle.startsWith("Add GCP - Nerivo Software - "));
    ASSERT_FALSE(boxes.Shown().empty());
    EXPECT_EQ(boxes.Shown()[0].sText, "Type the point ID!");
    ASSERT_EQ(dialog.List()->GetItemCount(), 1);
    EXPECT_EQ(dialog.List()->GetItemText(0, 0), "P7");
    EXPECT_EQ(dialog.CountLabel()->text(), "1 points added");
    EXPECT_TRUE(dialog.Button("Remove All")->isEnabled());

    // Editing shows every digit and keeps the point.
    CGroundPt* pPoint = project.state.m_mapGcp.at("P7");
    pPoint->m_point.m_vecColl.resize(1);
    // The runner appends to this list, so it is emptied to make entry 0 the X text of the coming
    // edit.
    shownCoordinates.clear();
    dialog.AddOrEditPoint(0);
    EXPECT_EQ(shownCoordinates.value(0), "698100.123456");
    EXPECT_EQ(project.state.m_mapGcp.at("P7"), pPoint);
    EXPECT_EQ(pPoint->m_point.m_vecColl.size(), 1u);

    // The check box saves.
    dialog.List()->SetCheck(0, true);
    EXPECT_EQ(pPoint->m_bUsed, 1);
    EXPECT_EQ(Saved(project.dir, "GCP.col").at("P7").first, 1);

    // "Set value to all" with a negative answer asks again; "-" shows "-" while the point holds 0.
    pPoint->m_point.m_dVarXY = 9;
    answers = QStringList{"-4", "-"};
    // Menu choices and box answers are queued before the call that needs them, because the menu or
    // box is answered while that call is still running.
    menus.QueueText("Set value to all");
    dialog.OnHeaderClick(CPointManagerModel::kVarXYColumn);
    EXPECT_EQ(nPrompts, 2);
    EXPECT_EQ(boxes.Shown().back().sText, "Invalid value!");
    EXPECT_EQ(dialog.List()->GetItemText(0, 5), "-");
    EXPECT_EQ(pPoint->m_point.m_dVarXY, 0.0);
    menus.QueueText("Clear all");
    dialog.OnHeaderClick(CPointManagerModel::kVarZColumn);
    EXPECT_EQ(dialog.List()->GetItemText(0, 6), "0.0");
    dialog.OnHeaderClick(2);   // no menu on other columns
    EXPECT_EQ(menus.Shown().size(), 2u);
    dialog.OnEditEnded(0, 6, "0.75");
    EXPECT_EQ(dialog.List()->GetItemText(0, 6), "0.750000");
    EXPECT_EQ(pPoint->m_point.m_dVarZ, 0.75);

    // Remove All asks first; No keeps the points.
    boxes.QueueAnswer(EMsgResult::No);
    dialog.OnRemove(true);
    EXPECT_EQ(dialog.List()->GetItemCount(), 1);
    boxes.QueueAnswer(EMsgResult::Yes);
    dialog.OnRemove(true);
    EXPECT_EQ(boxes.Shown().back().sText, "Remove all points?");
    EXPECT_EQ(dialog.List()->GetItemCount(), 0);
    EXPECT_TRUE(project.state.m_mapGcp.empty());
    EXPECT_FALSE(dialog.Button("Remove")->isEnabled());
    // The runner is static and its lambda refers to local variables of this test, so it is reset
    // before they go out of scope.
    CInputValueDlg::SetRunner(nullptr);
}

TEST(PointManagerDialog, ClosingInAnyWayRefreshesTheMainWindow)
{
    CProject project;
    CCountingUi ui;
    project.state.SetUi(&ui);
    enum EClose { CloseBox, CloseButton, Escape };
    for (EClose eClose : {CloseBox, CloseButton, Escape})
    {
        SCOPED_TRACE(eClose);
        // RunPointManager blocks in its own event loop, so the closing action is queued first and
        // runs once that loop is turning. The lambda copies eClose because it runs later.
        QTimer::singleShot(0, [eClose] {
            auto* pDialog = qobject_cast<CPointManagerDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(pDialog, nullptr);
            if (eClose == CloseBox)
                pDialog->close();
            else if (eClose == CloseButton)
                pDialog->Button("Close")->click();
            else
            {
                QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QCoreApplication::sendEvent(pDialog, &escape);
            }
        });
        const int nBefore = ui.nUpdates;
        const int nResult = RunPointManager(project.state, 1);
        // Only the Close button accepts; the close box and Escape both reject. The main window is
        // updated exactly once in all three cases.
        EXPECT_EQ(nResult, eClose == CloseButton ? QDialog::Accepted : QDialog::Rejected);
        EXPECT_EQ(ui.nUpdates, nBefore + 1);
    }
    CPointManagerDlg none(nullptr, 0);
    // Without a project state DoModal returns at once; no timer is queued here to close a dialog
    // that did open.
    EXPECT_EQ(none.DoModal(), QDialog::Rejected);
}

TEST(PointManagerDialog, ColumnsShareTheListWidthOnceShown)
{
    CProject project;
    for (int nMode : {0, 1})
    {
        SCOPED_TRACE(nMode);
        CPointManagerDlg dialog(&project.state, nMode);
        // The widths are measured only after show, when the list has its real client width.
        dialog.show();
        const int nColumns = nMode == 0 ? 7 : 5;
        const int nWidth = static_cast<int>(std::lround(dialog.List()->GetClientWidth() / double(nColumns)));
        EXPECT_GT(nWidth, 60);
        EXPECT_EQ(dialog.List()->columnWidth(0), nWidth);
        // In mode 0 the last column is 18 pixels narrower than its share: a client width of 700
        // gives seven shares of 100, with 82 for the last.
        EXPECT_EQ(dialog.List()->columnWidth(nColumns - 1), nMode == 0 ? nWidth - 18 : nWidth);
    }
}

TEST(PointManagerDialog, EditsAndRemovalsKeepTheOverviewInStepInBothModes)
{
    for (int nMode : {0, 1})
    {
        SCOPED_TRACE(nMode);
        CProject project;
        CProjectState& state = project.state;
        COverviewDrawing overview;
        ASSERT_EQ(overview.CreateDrawing(&state), 1);
        auto& points = nMode == 0 ? state.m_mapGcp : state.m_mapCheckPoints;
        for (int i = 0; i < 3; ++i)
            AddPoint(points, qPrintable(QString("P%1").arg(i)), 100001 + i, 2, 1);
        const auto refresh = [&] { nMode == 0 ? state.RefreshGcpEntities(0) : state.RefreshCheckPointEntities(0); };
        // Looks up an entity by point id in the map of the current mode. The count test makes a
        // missing id give null, where at would throw, so the same helper can also confirm a
        // removal.
        const auto entity = [&](int nId) -> CEntGroundPt* {
            if (nMode == 0)
                return state.m_mapGcpEnts.count(nId) ? state.m_mapGcpEnts.at(nId) : nullptr;
            return state.m_mapCheckPointEnts.count(nId) ? state.m_mapCheckPointEnts.at(nId) : nullptr;
        };
        const auto handles = [&] {
            return nMode == 0 ? overview.m_mapGcpByHandle.size() : overview.m_mapCpByHandle.size();
        };
        // The points were put straight into the map, so their entities do not exist until this
        // refresh draws them.
        refresh();
        CEntGroundPt* pEdited = entity(100001);
        ASSERT_NE(pEdited, nullptr);
        const VHANDLE hEdited = pEdited->m_hEnt;

        CPointManagerDlg dialog(&state, nMode);
        // A rename and a move: the same point and entity, at the new position.
        dialog.m_runAddGcp = [](CAddGCPDlg& add) {
            // ShowValues loads the current values first, so only the ID and X differ when the
            // dialog is accepted.
            add.ShowValues();
            add.IdEdit()->setText("Q");
            add.CoordinateEdit(0)->setText("512.5");
            add.accept();
            return add.result();
        };
        dialog.AddOrEditPoint(0);
        ASSERT_EQ(points.count("Q"), 1u);
        EXPECT_EQ(points.at("Q")->m_point.m_nId, 100001);
        EXPECT_EQ(points.at("Q")->m_point.m_vecColl.size(), 2u);
        EXPECT_EQ(entity(100001), pEdited);
        EXPECT_EQ(pEdited->m_hEnt, hEdited);
        EXPECT_EQ(pEdited->m_dX, 512.5);
        EXPECT_EQ(CadEntityIsErased(hEdited), 0);
        EXPECT_EQ(handles(), 3u);

        // Removing a selected row erases its entity and picture and unregisters it everywhere.
        const VHANDLE hGone = entity(100002)->m_hEnt;
        const VHANDLE hPicture = entity(100002)->m_hPictureEnt;
        ASSERT_NE(hPicture, 0u);
        CScriptedMessageBoxService boxes;
        CMessageBoxServiceGuard boxGuard(boxes);
        boxes.QueueAnswer(EMsgResult::Yes);
        // Rows follow the ids, so after the rename Q (100001) is still row 0 and row 1 is P1 with
        // id 100002.
        dialog.List()->SelectItem(1, true);
        dialog.OnRemove(false);
        EXPECT_EQ(boxes.Shown().back().sText, "Remove selected points?");
        EXPECT_EQ(points.count("P1"), 0u);
        EXPECT_EQ(entity(100002), nullptr);
        EXPECT_EQ(handles(), 2u);
        EXPECT_EQ(CadEntityIsErased(hGone), 1);
        EXPECT_EQ(CadEntityIsErased(hPicture), 1);
        EXPECT_EQ(Saved(project.dir, nMode == 0 ? "GCP.col" : "CP.col").size(), 2u);
        overview.DestroyDrawing();
    }
}
