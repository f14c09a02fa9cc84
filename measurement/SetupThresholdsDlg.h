#pragma once

// The quality thresholds dialog: the residual limits and colours with which the overview colours
// its points, and the main window's Thresholds command that runs it on the overview's settings.

#include "ui/ColorRef.h"

#include <QDialog>
#include <QString>

class CColorButton;
class COverviewDrawing;
class QLineEdit;

/// Texts the dialog starts with and the check of one group's two edits, without a window.
struct CThresholdTexts
{
    /// Tie-point edits: good g (1.0 without a pointer) shows min(g, m), middle m (1.5) shows m,
    /// with 4 decimals. GCP edits: good (the tie-point good text's value without a pointer) shows
    /// min(good, middle), middle (the tie-point m) shows middle, with 6 decimals.
    static void Initial(const double* pTpGood, const double* pTpMiddle, const double* pGcpGood,
                        const double* pGcpMiddle, QString& sTpGood, QString& sTpMiddle, QString& sGcpGood,
                        QString& sGcpMiddle);
    /// Parses a group's two texts. Returns the empty text and sets both values when they are
    /// valid, else the message the dialog shows (good first, then middle, then their order).
    static QString Validate(const QString& sGood, const QString& sMiddle, double& dGood, double& dMiddle);
};

/// Dialog "Quality Thresholds Values". Each pointer may be null; on OK the non-null ones get the
/// dialog's values, and only then (both groups valid).
class CSetupThresholdsDlg : public QDialog
{
    Q_OBJECT
public:
    CSetupThresholdsDlg(double* pTpGood, double* pTpMiddle, UiColorRef* pTpHigh, UiColorRef* pTpMiddleColor,
                        UiColorRef* pTpLow, double* pGcpGood, double* pGcpMiddle, UiColorRef* pGcpHigh,
                        UiColorRef* pGcpMiddleColor, UiColorRef* pGcpLow, QWidget* pParent = nullptr);

    /// OK: validates the tie-point group, then the GCP group; an invalid value shows its message
    /// with a warning icon and the dialog stays open.
    void accept() override;

    QLineEdit* m_editTpGood;
    QLineEdit* m_editTpMiddle;
    CColorButton* m_btnTpColors[3];   ///< high, middle, low
    QLineEdit* m_editGcpGood;
    QLineEdit* m_editGcpMiddle;
    CColorButton* m_btnGcpColors[3];

private:
    double* m_pTpGood;
    double* m_pTpMiddle;
    UiColorRef* m_pTpColors[3];
    double* m_pGcpGood;
    double* m_pGcpMiddle;
    UiColorRef* m_pGcpColors[3];
};

/// The Thresholds command on the overview's own settings: runs the dialog (in its own
/// modal loop); on OK writes the ten values to the profile section
/// "BundleQuality" and recolours every point entity. Returns 1 after OK, 0 otherwise.
int OnThresholds(COverviewDrawing& overview, QWidget* pParent);
