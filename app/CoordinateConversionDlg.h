#pragma once

// "Coordinate Conversion": a transformation from a geographic system to a projected one (UTM,
// the two Monte Mario fuses of Transverse Mercator, or State Plane), for the point import.

#include "project/OwnedPtr.h"
#include "project/ProjectState.h"

#include <QDialog>
#include <QString>

class QComboBox;

/// Modal. After Accepted the caller transforms its points with GetTransformation() (x
/// longitude, y latitude in; the target's X, Y out) before the dialog goes; the dialog owns it.
class CCoordinateConversionDlg : public QDialog
{
    Q_OBJECT

public:
    /// Target projections, by their list index (item data).
    enum
    {
        TargetUtm = 0,
        TargetTransverseMercator = 1,
        TargetStatePlane = 2
    };

    /// The proposed fuse is the UTM zone of (dLatitude, dLongitude).
    CCoordinateConversionDlg(double dLatitude, double dLongitude, QWidget* pParent = nullptr);
    ~CCoordinateConversionDlg() override;

    /// Null until OK succeeded.
    OGRCoordinateTransformation* GetTransformation() const { return m_pTransformation.get(); }

    /// Selects the fuse "%d North" or "%d South" of the given position's UTM zone.
    void OnEstimateAutomatically();
    /// Refills the target datum and fuse lists for the selected projection.
    void OnProjectionChanged();

    /// The fuse text of the UTM zone at a position: "%d North" at a latitude of 0 or more, else
    /// "%d South", zone floor(longitude / 6) + 31.
    static QString EstimateFuse(double dLatitude, double dLongitude);
    /// The transformation from the source datum's geographic system to the target system
    /// (datum codes of the table, projection TargetUtm .. TargetStatePlane, the fuse text of
    /// the lists); null with the system's message in sMessage when a step fails.
    static CTransformationPtr BuildTransformation(int nSourceDatumCode, int nProjection, int nTargetDatumCode,
                                                  const QString& sFuse, QString& sMessage);

    QComboBox* m_comboSourceDatum = nullptr;
    QComboBox* m_comboProjection = nullptr;
    QComboBox* m_comboTargetDatum = nullptr;
    QComboBox* m_comboFuse = nullptr;

    void accept() override;

private:
    /// All datums, or only those named "Monte Mario".
    void FillDatums(QComboBox* pCombo, bool bMonteMarioOnly);
    /// "60 South" .. "1 South", "1 North" .. "60 North" (item data the signed zone).
    void FillUtmFuses();

    double m_dLatitude;
    double m_dLongitude;
    CTransformationPtr m_pTransformation;
};
