// Point import: the model's parse, assignments, edits, conversion and records, the dialog driven
// offscreen with scripted file dialogs, menus and prompts, and the records added to a project.
#include "measurement/GroundPointImport.h"
#include "measurement/InputValueDlg.h"
#include "measurement/PointsImportModel.h"
#include "measurement/QenPointsImportDlg.h"
#include "project/EntBundlePt.h"
#include "project/GroundPt.h"

#include "project/LogMessage.h"
#include "project/PointFiles.h"
#include "project/ProjectState.h"
#include "project/ProjectUi.h"
#include "project/TRImage.h"
#include "support/TestData.h"
#include "ui/BCMenu.h"
#include "ui/DialogService.h"
#include "ui/MessageBox.h"
#include "ui/ReportCtrl.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace
{
// CR LF lines, a comment line, a line starting with a blank and '#', an empty line, ", "
// separators, lines of different lengths, a last line without its end.
const QByteArray kFixture = "#id x y z\r\n"
                            "P1, 10.5, 20.25, 3\r\n"
                            " #x 1 2 3\r\n"
                            "\r\n"
                            "Q2;11;21;31;0.5;-2\r\n"
                            "%skipped\r\n"
                            "r3 12 22 32 x\r\n"
                            "bad 1 2\r\n"
                            ";13;23;33";

// Every call writes points.txt in the given directory, so a second call in one test replaces the
// first file and returns the same path. The file is closed when f goes out of scope, before the
// caller parses it.
QString WriteFixture(const QTemporaryDir& dir, const QByteArray& bytes = kFixture)
{
    const QString sPath = dir.filePath("points.txt");
    QFile f(sPath);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return sPath;
}

/// A model over the fixture with the default comment characters and separators.
std::unique_ptr<CPointsImportModel> ParsedModel(const QTemporaryDir& dir, int nMode = 0,
                                                const std::map<QString, CGroundPt*>* pExisting = nullptr)
{
    // Comment characters and separators are set before ParseFile because the parse splits and
    // filters lines with them. Changing them later needs another ParseFile, as the first test does
    // with SetComments.
    auto pModel = std::make_unique<CPointsImportModel>(nMode, pExisting);
    pModel->SetComments("#%@+");
    pModel->SetSeparators(", ;");
    pModel->SetFilePath(WriteFixture(dir));
    EXPECT_TRUE(pModel->ParseFile());
    return pModel;
}

// Gives the indexes 0 to n-1 into PointRows. These are row numbers, not file lines: comment and
// empty lines have no row.
std::vector<int> AllRows(const CPointsImportModel& model)
{
    std::vector<int> rows(model.PointRows().size());
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = static_cast<int>(i);
    return rows;
}

// Collects log rows for as long as the object lives. It registers in the constructor and
// unregisters in the destructor, so the log keeps no pointer to a dead recorder and rows written
// before its construction are absent.
class CLogRecorder : public CLogListener
{
public:
    CLogRecorder() { AddLogListener(this); }
    ~CLogRecorder() override { RemoveLogListener(this); }
    void OnLogRow(const QString& sRow) override { rows << sRow; }
    // The text must follow a blank and run up to " - physical RAM", so a message cut short at its
    // end does not match. One cut at its start can: "control points imported" would match a row
    // that reads "20 control points imported".
    bool Logged(const QString& sText) const
    {
        for (const QString& s : rows)
        {
            if (s.contains(" " + sText + " - physical RAM"))
                return true;
        }
        return false;
    }
    QStringList rows;
};

/// The coordinate conversion dialog as the main window runs it, here fixed to WGS84 -> UTM 31N.
class CUtm31Ui : public CProjectUi
{
public:
    // Converts in place and flags each point. The caller must pass adY and abConverted at least as
    // long as adX, since both are indexed by its size. The return value true stands for a
    // confirmed dialog, even if single points fail.
    bool ConvertGeographicPoints(double dLat, double dLon, std::vector<double>& adX, std::vector<double>& adY,
                                 std::vector<char>& abConverted) override
    {
        // Kept so that a test can check which position the model hands over as the centre of the
        // points.
        dLatitude = dLat;
        dLongitude = dLon;
        OGRSpatialReference wgs84, utm;
        wgs84.importFromEPSG(4326);
        utm.importFromEPSG(32631);
        // EPSG:4326 is defined with latitude first. Without the traditional order GDAL would read
        // the longitudes in adX as latitudes and the results would be wrong.
        wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        utm.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        std::unique_ptr<OGRCoordinateTransformation> pCt(OGRCreateCoordinateTransformation(&wgs84, &utm));
        // One point per call, so a failing point clears its own flag and leaves the others
        // converted.
        for (size_t i = 0; i < adX.size(); ++i)
            abConverted[i] = pCt->Transform(1, &adX[i], &adY[i]) ? 1 : 0;
        return true;
    }
    double dLatitude = 0, dLongitude = 0;
};

/// Scripted answers of every service the dialog uses.
struct CScriptedServices
{
    // The services are declared before their guards. Members are destroyed in reverse order, so
    // the guards go first and the services still exist while the guards let go of them.
    CScriptedDialogService dialogs;
    CScriptedMessageBoxService boxes;
    CScriptedPopupMenuService menus;
    CDialogServiceGuard dialogGuard{dialogs};
    CMessageBoxServiceGuard boxGuard{boxes};
    CPopupMenuServiceGuard menuGuard{menus};
    QStringList prompts;     // titles of the value prompts shown
    QStringList answers;     // their answers; an exhausted list cancels
    CScriptedServices()
    {
        // The runner is static and captures this, so it must not outlive the object; the
        // destructor resets it to nullptr for that reason.
        CInputValueDlg::SetRunner([this](CInputValueDlg& prompt) {
            // Recorded before the answer is looked up, so a prompt that ends up cancelled is
            // listed too. The entry is the title, a bar and the text the prompt opened with.
            prompts << prompt.windowTitle() + "|" + prompt.Edit()->text();
            if (answers.isEmpty())
                return int(QDialog::Rejected);
            prompt.m_strValue = answers.takeFirst();
            return int(QDialog::Accepted);
        });
    }
    ~CScriptedServices() { CInputValueDlg::SetRunner(nullptr); }
};
} // namespace

TEST(PointsImportModel, ParsesLinesIntoColumnsAndAssignsThemInLowerCase)
{
    QTemporaryDir dir;
    auto pModel = ParsedModel(dir);
    // In "P1, 10.5" the comma and the blank are two separators with nothing between them, hence
    // the empty field. " #x" survives because its first character is a blank, not '#', and that
    // blank makes no empty field. The ';' that starts the last line does make one.
    const std::vector<QStringList> expected = {
        {"P1", "", "10.5", "", "20.25", "", "3"},
        {"#x", "1", "2", "3"},
        {"Q2", "11", "21", "31", "0.5", "-2"},
        {"r3", "12", "22", "32", "x"},
        {"bad", "1", "2"},
        {"", "13", "23", "33"},
    };
    EXPECT_EQ(pModel->ParsedRows(), expected);
    // The widest row decides: P1 has four values and three empty fields between them, which makes
    // 7.
    EXPECT_EQ(pModel->ParsedColumnCount(), 7);
    // Rows to import have six columns, whatever the width of the parsed row. By default column n
    // takes parsed column n, so the seventh field of P1, its "3", is dropped and the three fields
    // of "bad" are filled up with empty ones.
    EXPECT_EQ(pModel->PointRows()[0], QStringList({"p1", "", "10.5", "", "20.25", ""}));
    EXPECT_EQ(pModel->PointRows()[2], QStringList({"q2", "11", "21", "31", "0.5", "-2"}));
    EXPECT_EQ(pModel->PointRows()[4], QStringList({"bad", "1", "2", "", "", ""}));

    // The comma and blank make empty columns, which the assignment skips.
    pModel->Assign(CPointsImportModel::TargetX, 2);
    pModel->Assign(CPointsImportModel::TargetY, 4);
    pModel->Assign(CPointsImportModel::TargetZ, 6);
    // Parsed column 0 now feeds both the ID and Var Z, so one source may serve two targets. Var XY
    // was not touched and still reads column 4, which is why 20.25 appears twice in row 0.
    pModel->Assign(CPointsImportModel::TargetVarZ, 0);
    EXPECT_EQ(pModel->PointRows()[0], QStringList({"p1", "10.5", "20.25", "3", "20.25", "p1"}));
    pModel->ResetAssignments();   // the variance assignments stay
    // X, Y and Z read columns 1, 2 and 3 again and give 11, 21 and 31. Var Z still reads column 0,
    // so it shows "q2" where the default assignment gave "-2".
    EXPECT_EQ(pModel->PointRows()[2], QStringList({"q2", "11", "21", "31", "0.5", "q2"}));
    EXPECT_EQ(pModel->Assignment(CPointsImportModel::TargetX), 1);

    // Comments are tested on the first character only; without them every line is listed.
    pModel->SetComments("");
    ASSERT_TRUE(pModel->ParseFile());
    // The six rows from before plus "#id" and "%skipped". The fixture has nine lines; the empty
    // one makes no row even without comment characters.
    EXPECT_EQ(pModel->ParsedRows().size(), 8u);
    EXPECT_EQ(pModel->ParsedRows()[0], QStringList({"#id", "x", "y", "z"}));

    // A failed parse must also drop the rows of the previous file, or the old points could be
    // imported under the new path.
    pModel->SetFilePath(dir.filePath("missing.txt"));
    EXPECT_FALSE(pModel->ParseFile());
    EXPECT_TRUE(pModel->ParsedRows().empty());
    EXPECT_TRUE(pModel->PointRows().empty());
    // An existing file without any content counts as a failure, like a missing one.
    pModel->SetFilePath(WriteFixture(dir, ""));
    EXPECT_FALSE(pModel->ParseFile());
}

TEST(PointsImportModel, EditsOfTheRowsToImport)
{
    QTemporaryDir dir;
    auto pModel = ParsedModel(dir);

    // Overwrites the IDs that are there, p1 included, with "ptc_" and the row index in three
    // digits, starting at 0.
    pModel->AssignProgressiveIds();
    EXPECT_EQ(pModel->PointRows()[0][0], "ptc_000");
    EXPECT_EQ(pModel->PointRows()[5][0], "ptc_005");

    // The sign change keeps every digit; a text that is no number gives "-0.000".
    pModel->SetColumnText(1, "12.345678901234567");
    // The value has 17 significant digits, so a sign change that went through a six-decimal format
    // would lose most of them. Changing the sign twice must give back the same text, without a
    // leading plus.
    pModel->ChangeSign(1);
    EXPECT_EQ(pModel->PointRows()[0][1], "-12.345678901234567");
    EXPECT_EQ(pModel->PointRows()[0][1].toDouble(), -12.345678901234567);
    pModel->ChangeSign(1);
    EXPECT_EQ(pModel->PointRows()[0][1], "12.345678901234567");
    // The leading number of a text is used and the rest is dropped: "4.25abc" becomes "-4.25".
    pModel->SetColumnText(2, "4.25abc");
    pModel->ChangeSign(2);
    EXPECT_EQ(pModel->PointRows()[3][2], "-4.25");
    pModel->SetColumnText(3, "z");
    pModel->ChangeSign(3);
    EXPECT_EQ(pModel->PointRows()[1][3], "-0.000");
    pModel->ChangeSign(0);   // not a coordinate column
    EXPECT_EQ(pModel->PointRows()[1][0], "ptc_001");

    const struct
    {
        QString sAnswer;
        bool bAccepted;
        QString sKept;
    } answers[] = {{"", true, "-"}, {"-", true, "-"}, {"0", true, "0"}, {"2.5", true, "2.5"},
                   {"-1", false, "-1"}, {"abc", false, "abc"}};
    // The answer is passed by reference and may be rewritten: an empty one is accepted and becomes
    // "-", the mark for an undefined variance. Refused answers keep their text. The copy leaves
    // the table entry as it was.
    for (const auto& a : answers)
    {
        SCOPED_TRACE(a.sAnswer.toStdString());
        QString sAnswer = a.sAnswer;
        EXPECT_EQ(CPointsImportModel::AcceptVarianceAnswer(sAnswer), a.bAccepted);
        EXPECT_EQ(sAnswer, a.sKept);
    }

    // Rows come out in the order asked for, 3 before 0, not sorted. Fields are joined without a
    // closing separator; the ';' at the end of both lines comes from the empty Var Z. The values
    // are those left by the edits above.
    EXPECT_EQ(pModel->FormatRows({3, 0}, ';'),
              "ptc_003;12.345678901234567;-4.25;-0.000;x;\nptc_000;12.345678901234567;-4.25;-0.000;20.25;\n");
}

TEST(PointsImportModel, RecordsOfRowsWithCoordinatesAndAutomaticNames)
{
    QTemporaryDir dir;
    CGroundPt existing;
    // Automatic names continue after the highest number in use. "PTC_004" counts despite its
    // capitals, so the next one is ptc_005; "ptc_x" has no number and "b7" lacks the prefix, so
    // neither raises the counter.
    std::map<QString, CGroundPt*> points = {{"PTC_004", &existing}, {"ptc_x", &existing}, {"b7", &existing}};
    auto pModel = ParsedModel(dir, 0, &points);
    pModel->SetColumnText(0, "");   // every row without an ID
    pModel->SetColumnText(5, "");
    pModel->SetColumnText(4, "-");
    // Names are given in the order of this list, not by row index: rows 5, 2, 4 and 3 get ptc_005,
    // ptc_006, ptc_007 and ptc_008.
    const int nRecords = pModel->Import({5, 2, 4, 3});
    // "bad" has no Z and r3's Z is fine; row 3 has "x" as Var XY.
    ASSERT_EQ(nRecords, 3);
    const std::vector<PQIO_ControlPoint>& records = pModel->ControlPoints();
    EXPECT_EQ(records[0].szName, "ptc_005");
    EXPECT_EQ(records[0].dX, 13.0);
    EXPECT_EQ(records[0].dZ, 33.0);
    EXPECT_EQ(records[1].szName, "ptc_006");
    EXPECT_EQ(records[1].dVarXY, 0.0);
    EXPECT_EQ(records[1].dVarZ, 0.0);
    EXPECT_EQ(records[2].szName, "ptc_008");   // "bad" took ptc_007 and was left out
    for (const PQIO_ControlPoint& r : records)
    {
        EXPECT_EQ(r.nKind, 1);
        EXPECT_EQ(r.nState, 3);
    }
    // The new names are also written back to the rows, including row 4, which produced no record.
    EXPECT_EQ(pModel->PointRows()[5][0], "ptc_005");
    EXPECT_EQ(pModel->PointRows()[4][0], "ptc_007");

    // A second import of the dialog counts on; names already given stay.
    pModel->SetColumnText(0, "");
    // With the default assignment X reads parsed column 1, which is the empty field after "P1,".
    // The row is therefore left out, yet it is named before its numbers are checked and uses up
    // ptc_009.
    EXPECT_EQ(pModel->Import({0}), 0);   // p1 has no number in column 1
    EXPECT_EQ(pModel->PointRows()[0][0], "ptc_009");

    // Variances: "-" and empty give 0, numbers are taken, negative ones and texts give 0.
    auto pVariances = ParsedModel(dir);
    pVariances->Assign(CPointsImportModel::TargetVarXY, 4);
    pVariances->Assign(CPointsImportModel::TargetVarZ, 5);
    ASSERT_EQ(pVariances->Import({2}), 1);
    EXPECT_EQ(pVariances->ControlPoints()[0].dVarXY, 0.5);
    // Parsed column 5 of Q2 holds "-2". A negative variance does not reject the row; the record
    // gets 0.
    EXPECT_EQ(pVariances->ControlPoints()[0].dVarZ, 0.0);
    EXPECT_EQ(pVariances->ControlPoints()[0].szName, "q2");

    // Check points have no variances.
    auto pCheck = ParsedModel(dir, 1);
    EXPECT_EQ(pCheck->TargetTitles(), QStringList({"ID", "X", "Y", "Z"}));
    EXPECT_EQ(pCheck->PointRows()[2].size(), 4);
    ASSERT_EQ(pCheck->Import(AllRows(*pCheck)), 4);   // p1 (no X) and bad (no Z) left out
    // The nameless last row is the fourth record. No existing points were passed and no other row
    // lacks an ID, so its number starts at 0.
    EXPECT_EQ(pCheck->ControlPoints()[3].szName, "ptc_000");
}

// Rows left out of an import are logged with their line in the file (CR LF and LF lines,
// comments and empty lines counted) and what is wrong with them.
TEST(PointsImportModel, SkippedRowsAreLoggedWithTheirLineAndReason)
{
    QTemporaryDir dir;
    CPointsImportModel model(0);
    model.SetComments("#");
    model.SetSeparators(" ");
    // The lines are 1 the comment, 2 G1, 3 empty, 4 G4, 5 G5 and 6 G6. Counting rows instead would
    // report G4 as 2, and mixed line ends must not shift the count.
    model.SetFilePath(
        WriteFixture(dir, "# id x y z\r\nG1 1 2 3\r\n\nG4 123.4 notanumber\nG5 1 2\r\nG6 4 5 6"));
    ASSERT_TRUE(model.ParseFile());
    // Created after the parse, so the two rows expected below come from Import alone.
    CLogRecorder log;
    ASSERT_EQ(model.Import(AllRows(model)), 2);
    EXPECT_EQ(log.rows.size(), 2) << log.rows.join('\n').toStdString();
    // All faults of a row go into one message, separated by "; ". G4 has a text as Y and ends
    // before Z, so both are named; the text is quoted as it stands in the file.
    EXPECT_TRUE(log.Logged(R"(Line 4 skipped: Y "notanumber" is not a number; no Z value)"));
    EXPECT_TRUE(log.Logged("Line 5 skipped: no Z value"));
}

TEST(PointsImportModel, CoordinateConversionOfLongitudesAndLatitudes)
{
    QTemporaryDir dir;
    CPointsImportModel model(0);
    model.SetComments("#");
    model.SetSeparators(" ");
    // X holds the longitude and Y the latitude. Row "c" has no number as X and must be passed over
    // without shifting the results of the row after it.
    model.SetFilePath(WriteFixture(dir, "a 2.1 43.27 100\nb 2.3 43.31 50\nc x 1 1\nd 1.95 43.2 0\n"));
    ASSERT_TRUE(model.ParseFile());
    CUtm31Ui ui;
    auto convert = [&ui](double dLat, double dLon, std::vector<double>& adX, std::vector<double>& adY,
                         std::vector<char>& abOk) { return ui.ConvertGeographicPoints(dLat, dLon, adX, adY, abOk); };
    EXPECT_EQ(model.ConvertRows({0, 1, 2, 3}, convert), 3);
    // The position passed on is the mean of the three usable rows: 6.35 / 3 for the longitude and
    // 129.78 / 3 = 43.26 for the latitude. Row "c" must not enter the sum or the divisor.
    EXPECT_NEAR(ui.dLongitude, (2.1 + 2.3 + 1.95) / 3, 1e-12);
    EXPECT_NEAR(ui.dLatitude, (43.27 + 43.31 + 43.2) / 3, 1e-12);
    // gdaltransform -s_srs EPSG:4326 -t_srs EPSG:32631 (GDAL 3.6.2)
    const double expected[3][2] = {{426964.317422188, 4791191.74476624},
                                   {443231.741820141, 4795478.58144414},
                                   {414694.028626371, 4783559.95746929}};
    // Result i belongs to row rows[i]. The third converted point is row 3, so writing results back
    // by their position would put the values of "d" into "c".
    const int rows[3] = {0, 1, 3};
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_NEAR(model.PointRows()[rows[i]][1].toDouble(), expected[i][0], 1e-3);
        EXPECT_NEAR(model.PointRows()[rows[i]][2].toDouble(), expected[i][1], 1e-3);
        // Converted coordinates are stored as text with six decimals, which is finer than the
        // tolerance of 1e-3 used above.
        EXPECT_EQ(model.PointRows()[rows[i]][1].split('.').value(1).size(), 6);   // "%lf"
    }
    EXPECT_EQ(model.PointRows()[2][1], "x");

    // Cancelled: nothing changes; no row with numbers: 0.
    const QStringList before = model.PointRows()[0];
    // The return value counts the rows handed to the conversion, not those changed. It is 1 for a
    // cancelled conversion, so 0 is left to mean that no row had usable numbers.
    EXPECT_EQ(model.ConvertRows({0}, [](double, double, auto&, auto&, auto&) { return false; }), 1);
    EXPECT_EQ(model.PointRows()[0], before);
    EXPECT_EQ(model.ConvertRows({2}, convert), 0);
}

TEST(PointsImportDialog, ImportsControlPointsOffscreen)
{
    QTemporaryDir dir;
    CScriptedServices services;
    CLogRecorder log;
    CQenPointsImportDlg dialog(0, 0, 0, nullptr);
    EXPECT_EQ(dialog.windowTitle(), "Import GCPs");
    EXPECT_EQ(dialog.CommentsEdit()->text(), "#%@+");
    EXPECT_EQ(dialog.SeparatorsEdit()->text(), ", ;");
    // The model gets the separators of the edit field plus a tab, which the field does not show.
    EXPECT_EQ(dialog.Model().ValueSeparators(), ", ;\t");
    EXPECT_FALSE(dialog.Button("Import")->isEnabled());
    EXPECT_FALSE(dialog.Button("Select All")->isEnabled());
    EXPECT_TRUE(dialog.Button("Insert")->isHidden());
    ASSERT_EQ(dialog.PointsList()->GetColumnCount(), 6);
    EXPECT_EQ(dialog.PointsList()->horizontalHeaderItem(4)->text(), "Var XY");

    // Calling the slot directly bypasses the disabled button, so the slot has to check the
    // selection itself.
    dialog.OnImport();   // nothing selected
    ASSERT_EQ(services.boxes.Shown().size(), 1u);
    EXPECT_EQ(services.boxes.Shown()[0].sText, "Make a selection");

    // Scripted answers are queued before the call that asks for them, because the dialog calls run
    // to their end without waiting for input.
    services.dialogs.QueuePath(WriteFixture(dir));
    dialog.OnBrowse();
    EXPECT_EQ(dialog.PathEdit()->text(), dir.filePath("points.txt"));
    ASSERT_EQ(dialog.ParsedList()->GetColumnCount(), 7);
    EXPECT_EQ(dialog.ParsedList()->horizontalHeaderItem(6)->text(), "Click..");
    EXPECT_EQ(dialog.ParsedList()->GetItemCount(), 6);
    EXPECT_EQ(dialog.PointsList()->GetItemText(2, 0), "q2");
    EXPECT_TRUE(dialog.Button("Select All")->isEnabled());

    // Header menus: column 2 of the parsed data becomes X.
    services.menus.QueueText("-> X");
    dialog.OnParsedHeaderClick(2);
    ASSERT_EQ(services.menus.Shown().size(), 1u);
    EXPECT_EQ(services.menus.Shown()[0].entries.size(), 8u);   // six targets, two separators
    // This cell was empty before, since X read parsed column 1, the gap after "P1,". Column 2
    // holds 10.5.
    EXPECT_EQ(dialog.PointsList()->GetItemText(0, 1), "10.5");
    services.menus.QueueText("Change sign to column");
    dialog.OnPointsHeaderClick(1);
    EXPECT_EQ(dialog.PointsList()->GetItemText(0, 1), "-10.5");
    // The rows are built anew from the parsed data, so the changed sign is lost along with the
    // assignment of column 2 to X.
    dialog.OnResetAssignments();
    EXPECT_EQ(dialog.PointsList()->GetItemText(0, 1), "");

    // "Set value to all" asks again after a negative answer.
    services.answers = QStringList{"-1", "0.75"};
    services.menus.QueueText("Set value to all");
    dialog.OnPointsHeaderClick(4);
    // The second prompt opens with "-" again, not with the refused "-1".
    EXPECT_EQ(services.prompts, QStringList({"Type new Var XY (\"-\" for undef value)|-",
                                             "Type new Var XY (\"-\" for undef value)|-"}));
    EXPECT_EQ(services.boxes.Shown().back().sText, "Invalid value!");
    EXPECT_EQ(services.boxes.Shown().back().eIcon, EMsgIcon::Information);
    // Row 5 shows that the value goes to the whole column; no row has been selected yet.
    EXPECT_EQ(dialog.PointsList()->GetItemText(5, 4), "0.75");
    services.menus.QueueText("Clear all");
    dialog.OnPointsHeaderClick(4);
    EXPECT_EQ(dialog.PointsList()->GetItemText(5, 4), "");

    dialog.OnSelectAll(true);
    EXPECT_EQ(dialog.PointsList()->GetSelectedCount(), 6);
    EXPECT_TRUE(dialog.Button("Import")->isEnabled());

    // Save As: the rows joined by the output separator, one character, lines ended by LF.
    dialog.OutputSeparatorEdit()->setText(";;");
    // The field cuts its text to one character, which the output relies on as FormatRows takes a
    // single separator character.
    EXPECT_EQ(dialog.OutputSeparatorEdit()->text(), ";");
    const QString sSaved = dir.filePath("saved.txt");
    services.dialogs.QueuePath(sSaved);
    dialog.OnSaveAs();
    QFile saved(sSaved);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    // The fifth field is empty in all three rows because "Clear all" emptied Var XY above; q2
    // would otherwise show 0.5. The sixth field keeps its "-2" as text, since variances are judged
    // at the import and not when saving.
    EXPECT_TRUE(bytes.startsWith("p1;;10.5;;;\n#x;1;2;3;;\nq2;11;21;31;;-2\n"));
    EXPECT_FALSE(bytes.contains('\r'));
    EXPECT_EQ(bytes.count('\n'), 6);

    services.boxes.Clear();
    dialog.OnCoordinateConversion();   // no project: the conversion is cancelled
    EXPECT_TRUE(services.boxes.Shown().empty());

    // p1 lacks X and "bad" lacks Z, so both are left out although selected. One usable row is
    // enough for the dialog to close as accepted.
    dialog.OnImport();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    ASSERT_EQ(dialog.m_controlPoints.size(), 4u);   // #x, q2, r3 and the nameless one
    EXPECT_EQ(dialog.m_controlPoints[3].szName, "ptc_000");
    EXPECT_EQ(dialog.PointsList()->GetItemText(5, 0), "ptc_000");
    EXPECT_TRUE(log.Logged("4 control points selected"));
}

TEST(PointsImportDialog, CheckPointsHaveNoVariancesAndAFailedImportSaysNothing)
{
    QTemporaryDir dir;
    CScriptedServices services;
    CLogRecorder log;
    // Declared before the state that keeps a pointer to it, so it is destroyed after the state.
    CUtm31Ui ui;
    CProjectState state;
    state.SetUi(&ui);
    CQenPointsImportDlg dialog(1, 0, 0, &state);
    EXPECT_EQ(dialog.windowTitle(), "Import Check Points");
    EXPECT_EQ(dialog.PointsList()->GetColumnCount(), 4);

    services.dialogs.QueuePath(WriteFixture(dir, "a 2.1 43.27 100\nb x y z\n"));
    // Set before browsing, because OnBrowse parses the file at once with the separators then in
    // the field.
    dialog.SeparatorsEdit()->setText(" ");
    dialog.OnBrowse();
    services.menus.QueueText("-> Var XY");   // not offered
    dialog.OnParsedHeaderClick(1);
    EXPECT_EQ(services.menus.Shown()[0].entries.size(), 5u);
    // A scripted text that the menu does not offer selects nothing, so X keeps its default column
    // 1.
    EXPECT_EQ(dialog.Model().Assignment(CPointsImportModel::TargetX), 1);
    dialog.OnPointsHeaderClick(3);   // Z: "Change sign to column"; nothing chosen
    EXPECT_EQ(services.menus.Shown().size(), 2u);

    // Just row 0 is selected here, so the conversion has one point, and its centre is the point
    // itself.
    dialog.PointsList()->SelectItem(0, true);
    dialog.OnCoordinateConversion();
    EXPECT_NEAR(dialog.PointsList()->GetItemText(0, 1).toDouble(), 426964.317422188, 1e-3);

    dialog.PointsList()->SelectItem(0, false);
    dialog.PointsList()->SelectItem(1, true);
    services.boxes.Clear();
    dialog.OnCoordinateConversion();
    ASSERT_EQ(services.boxes.Shown().size(), 1u);
    EXPECT_EQ(services.boxes.Shown()[0].sText, "No valid points found!");
    services.boxes.Clear();
    dialog.OnImport();
    // When no record results, the dialog is not accepted and shows no box; the reason is found in
    // the log. The single row there also shows that neither the parse nor the conversions before
    // it logged anything.
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(services.boxes.Shown().empty());
    ASSERT_EQ(log.rows.size(), 1) << "only the skipped line";
    EXPECT_TRUE(log.rows[0].contains(" skipped: ")) << log.rows[0].toStdString();

    // An unreadable file.
    services.dialogs.QueuePath(dir.filePath("missing.txt"));
    dialog.OnBrowse();
    ASSERT_EQ(services.boxes.Shown().size(), 1u);
    EXPECT_EQ(services.boxes.Shown()[0].sText, "Unable to open the selected file!");
    // The rows of the earlier file are removed, so the list does not show data that no longer
    // belongs to the chosen path.
    EXPECT_EQ(dialog.ParsedList()->GetItemCount(), 0);
}

TEST(GroundPointImport, TwentyDsmPointsBecomeControlPointsThenCheckPoints)
{
    QTemporaryDir dir;
    CProjectState state;
    QString sMessage;
    ASSERT_EQ(state.ImportUserEpsg(32631, sMessage), 1) << sMessage.toStdString();
    // The folder ends with a slash, and the files are later looked up as GCP.col and CP.col
    // directly in the temporary directory.
    state.m_strProjectFolder = dir.path() + "/";
    for (const char* szName : {"img_01", "img_02", "img_03"})
    {
        CTRImage* pImage = CTRImage::Create(&state, TestDataPath(QString("pleiades-triplet/%1.tif").arg(szName)));
        ASSERT_NE(pImage, nullptr);
        state.m_images.push_back(pImage);
    }

    // 20 points of the surface model, as a text file.
    GDALAllRegister();
    GDALDatasetUniquePtr pDsm(GDALDataset::Open(TestDataPathStd("pleiades-triplet/dsm.tif").c_str()));
    ASSERT_TRUE(pDsm);
    double adGt[6];
    pDsm->GetGeoTransform(adGt);
    QByteArray text = "# id x y z\n";
    int nPoints = 0;
    double dFirstX = 0;
    // Samples a grid from pixel 20 on, 53 columns and 37 rows apart, and stops at 20 finite
    // heights. Both loops test nPoints, so the outer one ends as well.
    for (int nRow = 20; nRow < pDsm->GetRasterYSize() && nPoints < 20; nRow += 37)
    {
        for (int nCol = 20; nCol < pDsm->GetRasterXSize() && nPoints < 20; nCol += 53)
        {
            float fZ = 0;
            ASSERT_EQ(pDsm->GetRasterBand(1)->RasterIO(GF_Read, nCol, nRow, 1, 1, &fZ, 1, 1, GDT_Float32, 0, 0),
                      CE_None);
            if (!std::isfinite(fZ))
                continue;   // holes of the surface model
            // The half pixel moves the position from the corner to the centre of the pixel: column
            // 20 gives origin + 20.5 pixel widths. The formula leaves out the rotation terms
            // adGt[2] and adGt[4].
            const double dX = adGt[0] + (nCol + 0.5) * adGt[1];
            if (nPoints == 0)
                dFirstX = dX;
            text += QString::asprintf("G%02d %.3f %.3f %.3f\n", ++nPoints, dX, adGt[3] + (nRow + 0.5) * adGt[5], fZ)
                        .toUtf8();
        }
    }
    // The counts and ids below assume 20 points, so a surface model with too few finite samples
    // must stop the test here.
    ASSERT_EQ(nPoints, 20);

    CScriptedServices services;
    CLogRecorder log;
    // One complete import with a dialog of its own. The dialog only collects the records;
    // AddImportedGroundPoints puts them into the project and returns how many it added.
    auto importFile = [&](int nMode) {
        CQenPointsImportDlg dialog(nMode, 0, 0, &state);
        services.dialogs.QueuePath(WriteFixture(dir, text));
        dialog.OnBrowse();
        dialog.OnSelectAll(true);
        dialog.OnImport();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        return AddImportedGroundPoints(state, nMode, dialog.m_controlPoints, nullptr);
    };

    ASSERT_EQ(importFile(0), 20);
    ASSERT_EQ(state.m_mapGcp.size(), 20u);
    EXPECT_TRUE(log.Logged("20 control points imported"));
    std::vector<int> ids;
    for (const auto& [sName, pPoint] : state.m_mapGcp)
    {
        ids.push_back(pPoint->m_point.m_nId);
        EXPECT_EQ(pPoint->m_bUsed, 0);
        EXPECT_TRUE(pPoint->m_point.m_vecColl.empty());
    }
    // The map is ordered by name, so the ids are sorted to check their range independently of that
    // order.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids.front(), 100001);
    EXPECT_EQ(ids.back(), 100020);
    // The file says G01, but names are stored in lower case, so lookups need "g01".
    const CGroundPt* pFirst = state.m_mapGcp.at("g01");
    EXPECT_EQ(pFirst->m_point.m_nId, 100001);
    EXPECT_NEAR(pFirst->m_dX, dFirstX, 1e-3);
    // The import has already written GCP.col without a separate save. Loading fills this map with
    // new points that the test owns and deletes below.
    std::map<QString, CGroundPt*> saved;
    ASSERT_EQ(LoadGroundPoints(dir.filePath("GCP.col"), &saved), 1);
    EXPECT_EQ(saved.size(), 20u);
    for (auto& [sName, pPoint] : saved)
        delete pPoint;

    // Again: every name is already listed.
    services.boxes.Clear();
    EXPECT_EQ(importFile(0), 0);
    ASSERT_EQ(services.boxes.Shown().size(), 1u);
    EXPECT_EQ(services.boxes.Shown()[0].sText, "No valid point to import or points already imported!");
    EXPECT_EQ(services.boxes.Shown()[0].eIcon, EMsgIcon::Exclamation);
    EXPECT_TRUE(log.Logged("No valid point to import or points already imported!"));
    EXPECT_EQ(state.m_mapGcp.size(), 20u);

    // As check points they take the ids after the control points'.
    ASSERT_EQ(importFile(1), 20);
    // Both kinds share one id sequence, so the first check point follows 100020. The same names
    // are allowed, since control and check points are kept in separate maps.
    EXPECT_EQ(state.m_mapCheckPoints.at("g01")->m_point.m_nId, 100021);
    EXPECT_EQ(state.m_mapCheckPoints.at("g20")->m_point.m_nId, 100040);
    EXPECT_TRUE(QFile::exists(dir.filePath("CP.col")));
    EXPECT_EQ(NextGroundPointId(state), 100041);
}

TEST(GroundPointImport, ARepeatedNameInOneImportReplacesTheEarlierPoint)
{
    QTemporaryDir dir;
    CProjectState state;
    state.m_strProjectFolder = dir.path() + "/";
    CScriptedServices services;
    std::vector<PQIO_ControlPoint> records(3);
    records[0].szName = "a";
    records[0].dX = 1;
    records[1].szName = "b";
    records[2].szName = "a";
    records[2].dX = 3;
    records[2].dVarXY = 0.5;
    // The result counts the points that remain, 2, not the 3 records. Repeats within one import
    // replace, while names already in the project are skipped.
    EXPECT_EQ(AddImportedGroundPoints(state, 0, records, nullptr), 2);
    ASSERT_EQ(state.m_mapGcp.size(), 2u);
    EXPECT_EQ(state.m_mapGcp.at("a")->m_dX, 3.0);
    // The third record got the third id; the id of the replaced point is not used again.
    EXPECT_EQ(state.m_mapGcp.at("a")->m_point.m_nId, 100003);
    EXPECT_EQ(state.m_mapGcp.at("a")->m_point.m_dVarXY, 0.5);

    // Names are cut to whole characters within the file's 255 bytes.
    std::vector<PQIO_ControlPoint> longName(1);
    // This character takes two bytes in UTF-8, so the name needs 400. Within 255 bytes 127 whole
    // characters fit, using 254; cutting at byte 255 would split the next one.
    longName[0].szName = QString(200, QChar(0x00e9));
    EXPECT_EQ(AddImportedGroundPoints(state, 1, longName, nullptr), 1);
    EXPECT_EQ(state.m_mapCheckPoints.begin()->first, QString(127, QChar(0x00e9)));
    EXPECT_EQ(state.m_mapCheckPoints.begin()->second->m_point.m_dVarXY, 0.0);
}

// A file imported again whose names are longer than the stored 255 bytes: the stored (cut) names
// are seen, so the points measured since, their ids and their overview entities stay.
TEST(GroundPointImport, ReimportedLongNamesKeepTheMeasuredPointsAndTheirEntities)
{
    QTemporaryDir dir;
    CProjectState state;
    state.m_strProjectFolder = dir.path() + "/";
    CScriptedServices services;
    for (int nMode : {0, 1})
    {
        SCOPED_TRACE(nMode);
        auto& points = nMode == 0 ? state.m_mapGcp : state.m_mapCheckPoints;
        std::vector<PQIO_ControlPoint> records(2);
        records[0].szName = QString(300, QLatin1Char(nMode == 0 ? 'g' : 'c'));
        records[1].szName = QStringLiteral("short%1").arg(nMode);
        ASSERT_EQ(AddImportedGroundPoints(state, nMode, records, nullptr), 2);
        // 300 one-byte characters are cut to 255, and the map key is the cut name. The pointer is
        // kept to tell later whether the same object is still listed.
        CGroundPt* pLong = points.at(QString(255, QLatin1Char(nMode == 0 ? 'g' : 'c')));
        const int nId = pLong->m_point.m_nId;
        CTRColl measured;
        measured.m_nImage = 0;
        // A measurement made after the import. It would be lost if the second import put a fresh
        // point in place of this one.
        pLong->m_point.m_vecColl.push_back(measured);
        // The ground point of each entity of the mode, by point id.
        auto entityPoints = [&] {
            // Built again on each call, so the checks after the second import see the entities of
            // that moment. The two modes have separate entity maps, hence the branches.
            std::map<int, const CGroundPt*> linked;
            if (nMode == 0)
                for (const auto& [nEntId, pEnt] : state.m_mapGcpEnts)
                    linked[nEntId] = pEnt->m_pGroundPt;
            else
                for (const auto& [nEntId, pEnt] : state.m_mapCheckPointEnts)
                    linked[nEntId] = pEnt->m_pGroundPt;
            return linked;
        };
        ASSERT_EQ(entityPoints().at(nId), pLong);

        services.boxes.Clear();
        // The full 300-character names are passed again. They must be cut before the comparison
        // with the map, or the long one would count as new and replace the measured point.
        EXPECT_EQ(AddImportedGroundPoints(state, nMode, records, nullptr), 0);
        ASSERT_EQ(points.size(), 2u);
        EXPECT_EQ(services.boxes.Shown().size(), 1u) << "nothing new to import";
        // The long name comes first in the map because 'g' and 'c' both sort before the 's' of
        // "short".
        EXPECT_EQ(points.begin()->second, pLong) << "the point is not replaced";
        EXPECT_EQ(pLong->m_point.m_nId, nId);
        EXPECT_EQ(pLong->m_point.m_vecColl.size(), 1u);
        EXPECT_EQ(entityPoints().at(nId), pLong);
        // Entities hold plain pointers to ground points. This checks that each one still refers to
        // a point in the map, not to one that was replaced.
        for (const auto& [nEntId, pLinked] : entityPoints())
            EXPECT_TRUE(std::any_of(points.begin(), points.end(),
                                    [&](const auto& entry) { return entry.second == pLinked; }))
                << "entity " << nEntId << " points at a point of the map";
    }
}
