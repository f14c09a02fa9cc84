#pragma once

// "Coordinate System": the project's projection, datum, fuse (zone) and units, or a system
// imported from a WKT file or an EPSG code.

#include <QDialog>
#include <QString>

class CProjectState;
class QComboBox;

/// Modal over the project state (not owned). Accepted once the choice was applied to the
/// project with both transformations; a choice whose system or transformations cannot be built
/// is refused and the project keeps its previous system.
class CGeoProjectionDlg : public QDialog
{
    Q_OBJECT

public:
    CGeoProjectionDlg(CProjectState* pOwner, QWidget* pParent = nullptr);

    /// The datum and zone lists and the units for the selected projection (see the selection
    /// rules of each type); types 10 and 11 without a system import one first.
    void OnProjectionChanged();
    /// The zone list of the selected datum: "W", "E" for Monte Mario, else "60 S" .. "60 N".
    void OnDatumChanged();
    /// Import From WKT: a .prj file read whole and made the project's system at once.
    void OnImportWkt();
    /// Import From EPSG: a code typed in the value prompt made the project's system at once.
    void OnImportEpsg();
    /// The WKT of the current selections in a plain box (empty when it cannot be built).
    void OnShowWkt();
    /// The WKT OnShowWkt shows.
    QString SelectionWkt() const;

    /// Applies a choice to the project: type, datum (by name; empty: none selected), zone text
    /// (empty: none) and units text (empty: none). Returns 1 when the project now has the system
    /// with both transformations and its points follow it (FollowCoordinateSystemChange, which
    /// may ask to convert the ground points); otherwise 0 with the message to show in sMessage,
    /// and the project as it was. The two imports do the same.
    static int ApplySelection(CProjectState& st, int nType, const QString& sDatum, const QString& sZone,
                              const QString& sUnits, QString& sMessage);

    QComboBox* m_comboProjection = nullptr;
    QComboBox* m_comboUnits = nullptr;
    QComboBox* m_comboDatum = nullptr;
    QComboBox* m_comboZone = nullptr;
    QString m_strUserWkt; ///< the WKT chosen in the dialog
    int m_nUserEpsg = 0;  ///< the EPSG code chosen in the dialog

    void accept() override;

private:
    int SelectedType() const;
    void SelectText(QComboBox* pCombo, const QString& sText);
    void ImportResult(int bOk, const QString& sMessage, const QString& sSelect);

    CProjectState* m_pOwner;
};
