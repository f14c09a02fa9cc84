#pragma once

// The point import dialog: a delimited text file shown as "Parsed Data", its columns assigned
// to the point's values in "Points to Import", whose selected rows become the records the
// ground-point managers import. The work is CPointsImportModel's; this window shows it.

#include "measurement/PointsImportModel.h"

#include <QDialog>

#include <vector>

class CBarProgress;
class CProjectState;
class CReportCtrl;
class QLineEdit;
class QProgressBar;
class QPushButton;

class CQenPointsImportDlg : public QDialog
{
    Q_OBJECT

public:
    /// nMode 0 control points, 1 check points; the two unused arguments are always 0. pProject
    /// (not owned; may be null) gives the mode's points and the coordinate conversion dialog.
    CQenPointsImportDlg(int nMode, int nUnused1, int nUnused2, CProjectState* pProject,
                        QWidget* pParent = nullptr);
    ~CQenPointsImportDlg() override;

    int DoModal() { return exec(); }

    /// The records of the last Import, valid after the dialog closed with Accepted.
    std::vector<PQIO_ControlPoint> m_controlPoints;

    CPointsImportModel& Model() { return m_model; }
    // The controls, for the tests that drive the window.
    CReportCtrl* ParsedList() const { return m_pParsed; }
    CReportCtrl* PointsList() const { return m_pPoints; }
    QLineEdit* CommentsEdit() const { return m_pComments; }
    QLineEdit* SeparatorsEdit() const { return m_pSeparators; }
    QLineEdit* OutputSeparatorEdit() const { return m_pOutputSeparator; }
    QLineEdit* PathEdit() const { return m_pPath; }
    QPushButton* Button(const QString& sText) const;

    void OnBrowse();
    void OnResetAssignments();
    void OnSelectAll(bool bSelect);
    void OnSaveAs();
    void OnCoordinateConversion();
    void OnImport();
    void OnParsedHeaderClick(int nColumn);
    void OnPointsHeaderClick(int nColumn);

protected:
    void showEvent(QShowEvent* pEvent) override;

private:
    /// Every column of the list gets an equal share of its client width.
    static void SpreadColumns(CReportCtrl* pList);
    void OnCommentsChanged(const QString& sText);
    void OnSeparatorsChanged(const QString& sText);
    void OnOutputSeparatorChanged(const QString& sText);
    void ParseFile();
    void FillParsedList();
    void FillPointsList();
    void UpdatePointCells();
    void UpdateControls();
    bool HasSelection();
    void AskVarianceForAll(int nColumn);

    CProjectState* m_pProject = nullptr;
    CPointsImportModel m_model;
    bool m_bBusy = false;
    int m_nClickedColumn = -1;

    QLineEdit* m_pPath = nullptr;
    QLineEdit* m_pComments = nullptr;
    QLineEdit* m_pSeparators = nullptr;
    QLineEdit* m_pOutputSeparator = nullptr;
    CReportCtrl* m_pParsed = nullptr;
    CReportCtrl* m_pPoints = nullptr;
    QProgressBar* m_pProgress = nullptr;
    std::unique_ptr<CBarProgress> m_pProgressSink;
    std::vector<QPushButton*> m_buttons;
};
