#pragma once

// What the point import dialog does, without its widgets: a delimited text file split into a
// grid of values, grid columns assigned to the point's ID, X, Y, Z (and variances for control
// points), the rows to import edited, converted and turned into records.

#include "project/GroundPt.h"
#include "project/ProgressSink.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <vector>

/// One imported point, as the ground-point managers receive it.
struct PQIO_ControlPoint
{
    QString szName;        ///< at most 1023 characters
    double dX = 0.0;       ///< in the units of the file (after any conversion in the dialog)
    double dY = 0.0;
    double dZ = 0.0;
    double dVarXY = 0.0;   ///< variances; 0 means undefined
    double dVarZ = 0.0;
    int nKind = 0;         ///< 1 for every record the dialog produces
    int nState = 0;        ///< 3 for every record the dialog produces
    qint64 nReserved = 0;
};

class CPointsImportModel
{
public:
    /// Targets of the "Parsed Data" columns, in the order of the "Points to Import" columns.
    enum ETarget
    {
        TargetId,
        TargetX,
        TargetY,
        TargetZ,
        TargetVarXY,   ///< control points only
        TargetVarZ,
    };

    /// nMode 0 control points (with variances), 1 check points. pExisting: the project's points
    /// of that mode (not owned; may be null), whose "ptc_NNN" names the automatic names follow.
    explicit CPointsImportModel(int nMode, const std::map<QString, CGroundPt*>* pExisting = nullptr);

    int Mode() const { return m_nMode; }
    /// Columns of "Points to Import": 6 for control points, 4 for check points.
    int TargetCount() const { return m_nMode == 0 ? 6 : 4; }
    /// "ID", "X", "Y", "Z" and, for control points, "Var XY", "Var Z".
    QStringList TargetTitles() const;

    /// The profile's comment characters and separators ("PointFile": "Comments", default
    /// "#%@+"; "Separators", default ", ;").
    static QString ProfileComments();
    static QString ProfileSeparators();

    /// The comment characters: stored and written to the profile. The file is not parsed here.
    void SetComments(const QString& sComments);
    /// The separators typed (a tab is always one more): stored and written to the profile.
    void SetSeparators(const QString& sSeparators);
    QString Comments() const { return m_strComments; }
    /// The separator set used for the values: the typed text followed by a tab.
    QString ValueSeparators() const { return m_strSeparators; }

    void SetFilePath(const QString& sPath) { m_strFilePath = sPath; }
    QString FilePath() const { return m_strFilePath; }

    /// Splits the file into "Parsed Data": lines that are empty or start with a comment
    /// character are left out; every other line becomes a row of its values (a column for each
    /// value position any line has). Then rebuilds "Points to Import". Without a path the grid
    /// is just emptied. False when the file cannot be read or is empty ("Unable to open the
    /// selected file!"), the grids empty. pProgress (may be null) runs over the lines.
    bool ParseFile(CProgressSink* pProgress = nullptr);
    const std::vector<QStringList>& ParsedRows() const { return m_parsed; }
    int ParsedColumnCount() const { return m_nParsedColumns; }

    int Assignment(ETarget eTarget) const { return m_anAssignment[eTarget]; }
    /// The "Parsed Data" column that feeds eTarget; rebuilds "Points to Import".
    void Assign(ETarget eTarget, int nColumn);
    /// ID 0, X 1, Y 2, Z 3 (the variance assignments stay); rebuilds "Points to Import".
    void ResetAssignments();

    /// One row per "Parsed Data" row: the assigned columns' texts in lower case (empty for a
    /// column the grid does not have).
    void RebuildPoints();
    const std::vector<QStringList>& PointRows() const { return m_points; }

    /// "Assign progressive ID": every ID becomes "ptc_%03d" of its row index.
    void AssignProgressiveIds();
    /// "Change sign to column" on X, Y or Z (1 to 3): every cell becomes its negated value,
    /// written with the digits it needs to read back exactly; a cell that is not a number
    /// (or zero) becomes "-0.000".
    void ChangeSign(int nColumn);
    /// Writes sText into column nColumn of every row ("Set value to all", "Clear all").
    void SetColumnText(int nColumn, const QString& sText);
    /// A "Set value to all" answer for a variance: an empty answer becomes "-"; "-" and numbers
    /// of 0 or more are accepted. False for a negative number or a text that is not one
    /// ("Invalid value!": the prompt opens again).
    static bool AcceptVarianceAnswer(QString& sAnswer);

    /// "Save As": the cells of the rows (in the given order) joined with cSeparator, each row
    /// ended by a line feed.
    QByteArray FormatRows(const std::vector<int>& rows, QChar cSeparator) const;

    /// "Coordinate Conversion" of the rows whose X and Y are numbers: the mean latitude (Y) and
    /// longitude (X) passed to convert, which transforms the points in place (x longitude, y
    /// latitude in; the chosen system's X, Y out), clears the flag of a point it cannot
    /// transform and returns false on cancel. Converted cells are written with "%lf". Returns
    /// the rows that had numbers (none: "No valid points found!").
    using CConversion = std::function<bool(double dLatitude, double dLongitude, std::vector<double>& adX,
                                           std::vector<double>& adY, std::vector<char>& abConverted)>;
    int ConvertRows(const std::vector<int>& rows, const CConversion& convert);

    /// "Import" of the rows, in order: a record per row whose X, Y and Z are numbers; every other
    /// row is logged ("Line %d skipped: " with its file line and what is wrong). A row
    /// without an ID gets the next automatic name "ptc_%03d", which its ID cell then shows.
    /// Automatic names count on across imports of one dialog, starting after the largest
    /// "ptc_NNN" among the project's points of the mode. Variances (control points): empty or
    /// "-" is 0, other texts as numbers, negative ones 0. Returns the records made.
    int Import(const std::vector<int>& rows, CProgressSink* pProgress = nullptr);
    const std::vector<PQIO_ControlPoint>& ControlPoints() const { return m_controlPoints; }

private:
    int FirstAutomaticNumber() const;

    int m_nMode = 0;
    const std::map<QString, CGroundPt*>* m_pExisting = nullptr;
    QString m_strFilePath;
    QString m_strComments;
    QString m_strSeparators;
    int m_anAssignment[6] = {0, 1, 2, 3, 4, 5};
    int m_nNextAutoId = -1;
    std::vector<QStringList> m_parsed;
    std::vector<int> m_parsedLines; ///< the file line (from 1) of each parsed row
    int m_nParsedColumns = 0;
    std::vector<QStringList> m_points;
    std::vector<PQIO_ControlPoint> m_controlPoints;
};
