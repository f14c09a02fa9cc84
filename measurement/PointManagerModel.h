#pragma once

// What the ground control point and check-point managers do, without their window: the rows of
// the mode's points, points added from a file or by hand, edited, removed, switched on and off,
// and the control points' variances, each change saved to the mode's point file at once.

#include "measurement/PointsImportModel.h"
#include "ui/ColorRef.h"

#include <QString>
#include <QStringList>

#include <map>
#include <vector>

class CGroundPt;
class CProgressSink;
class CProjectState;

class CPointManagerModel
{
public:
    /// Columns of the variances (control points only).
    static constexpr int kVarXYColumn = 5;
    static constexpr int kVarZColumn = 6;

    /// nMode 0 control points, 1 check points.
    CPointManagerModel(CProjectState& state, int nMode);

    int Mode() const { return m_nMode; }
    CProjectState& State() { return m_state; }
    std::map<QString, CGroundPt*>& Points();
    /// "GCPs Manager" or "Check-Points Manager".
    QString Title() const;
    QStringList ColumnTitles() const;

    struct CRow
    {
        CGroundPt* pPoint = nullptr;   ///< not owned
        QStringList cells;
        bool bChecked = false;
        UiColorRef crBackground = 0;
    };
    /// One row per point in ascending order of id: "ID" the name, "Measuremets" the observation
    /// count, residuals and (control points) variances with "%lf".
    std::vector<CRow> Rows() const;
    /// The row colour: no quality when the point is not used or has no observation; white when
    /// no entity shows it; else by its residual length against the ground-point thresholds.
    UiColorRef RowColor(const CGroundPt& point) const;
    /// "%d points added".
    static QString CountText(int nRows);

    /// "Add from file" after the import dialog: see AddImportedGroundPoints.
    int AddFromFile(const std::vector<PQIO_ControlPoint>& records, CProgressSink* pProgress);

    /// The Add GCP dialog's check of its fields before it closes: an ID and three numbers. False
    /// with the message to show (the dialog stays open).
    static bool CheckPointInput(const QString& sId, const QString& sX, const QString& sY, const QString& sZ,
                                double& dX, double& dY, double& dZ, QString& sMessage);
    /// A coordinate as the Add GCP dialog shows it: every digit needed to read it back.
    static QString CoordinateText(double dValue);

    /// Adds a point by hand: refused with "No valid point to import or points already imported!"
    /// when a listed name equals sName ignoring case. Otherwise the point gets the next id, no
    /// observations, variances 0, not used; the file is saved, the entities refreshed and
    /// "Point imported" logged. False, with sMessage, when refused.
    bool AddPoint(const QString& sName, double dX, double dY, double dZ, QString& sMessage);
    /// Edits the point listed as sOldName in place: its name (refused with "Point ID already
    /// present!" when changed and a listed name equals it ignoring case) and X, Y, Z; id,
    /// observations, variances and used flag stay. False, with sMessage when refused, or when
    /// the point is not found (no message).
    bool EditPoint(const QString& sOldName, const QString& sName, double dX, double dY, double dZ,
                   QString& sMessage);
    /// Removes the listed points with their entities and pictures, frees them, saves the file
    /// and refreshes the entities. Names not in the map are skipped. Returns the count removed.
    int RemovePoints(const QStringList& names);
    /// The check box of a row: the used flag, saved when it changed. True when it changed.
    bool SetUsed(const QString& sName, bool bUsed);

    /// "Set value to all" with an accepted answer ("-" is 0): the variance of every control
    /// point, GCP.col saved.
    void SetVarianceOfAll(int nColumn, const QString& sAnswer);
    /// "Clear all": every variance of the column 0, GCP.col saved. Returns the cell text "0.0".
    QString ClearVariances(int nColumn);
    /// An in-place edit of a variance cell of the point sName: empty or "-" is 0, other texts
    /// numbers, a negative number or a text that is none keeps the old value. The value is
    /// saved to GCP.col; returns the cell's new text ("%lf"), empty when the point is unknown.
    QString EditVariance(const QString& sName, int nColumn, const QString& sText);

private:
    bool IsListedIgnoringCase(const QString& sName) const;
    /// Writes the point file of the mode and refreshes its entities; a failed write is reported.
    void SaveAndRefresh();
    /// Writes GCP.col (the variances); a failed write is reported.
    void SaveGcpFile();

    CProjectState& m_state;
    int m_nMode = 0;
};

/// Erases and frees the overview entity of the ground point with that id (nMode 0 control
/// points, 1 check points) and its picture placement, and unregisters it from both maps.
/// Returns 0 when there is none.
int RemoveGroundPointEntity(CProjectState& state, int nMode, int nPointId);
