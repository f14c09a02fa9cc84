/*
 * Edits two pairs of quality thresholds and six colours through pointers lent by the caller. The
 * constructor turns the current values into texts with CThresholdTexts::Initial; accept() checks
 * them with Validate and writes back only when both pairs pass, so a cancel or a wrong entry
 * leaves the caller's values alone. OnThresholds binds the dialog to an overview's members, then
 * stores accepted values in the user profile and applies them.
 */
#include "measurement/SetupThresholdsDlg.h"

#include "nertools/nertools.h"
#include "project/OverviewDrawing.h"
#include "ui/ColorButton.h"
#include "ui/MessageBox.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace
{
// In the order high, middle, low, like the colour pointer arrays; an entry is shown where its
// pointer is null.
constexpr UiColorRef kDefaultColors[3] = {48640, 56540, 190};
constexpr int kEditLength = 63;

QString Decimals(double d, int n)
{
    QString s;
    NVT_DoubleToString(d, n, s, 64);
    return s;
}

// Fills the caller's pointers through the reference and array parameters. Labels and buttons take
// grid columns 0, 2 and 4 and the edits 1 and 3, so each limit sits between the two classes it
// separates. The group has no parent until the caller adds it to a layout.
QGroupBox* MakeGroup(const QString& sTitle, QLineEdit*& pGood, QLineEdit*& pMiddle, CColorButton* buttons[3])
{
    auto* pGroup = new QGroupBox(sTitle);
    auto* pGrid = new QGridLayout(pGroup);
    const char* const labels[3] = {"High Quality", "Medium Quality", "Low Quality"};
    for (int i = 0; i < 3; ++i)
    {
        pGrid->addWidget(new QLabel(QString::fromLatin1(labels[i])), 0, 2 * i, Qt::AlignHCenter);
        buttons[i] = new CColorButton;
        buttons[i]->setFixedSize(72, 24);
        pGrid->addWidget(buttons[i], 1, 2 * i, Qt::AlignHCenter);
    }
    pGood = new QLineEdit;
    pMiddle = new QLineEdit;
    pGood->setMaxLength(kEditLength);
    pMiddle->setMaxLength(kEditLength);
    pGood->setMinimumWidth(100);
    pMiddle->setMinimumWidth(100);
    pGrid->addWidget(pGood, 2, 1);
    pGrid->addWidget(new QLabel(QStringLiteral("<")), 2, 2, Qt::AlignHCenter);
    pGrid->addWidget(pMiddle, 2, 3);
    return pGroup;
}
} // namespace

// Missing tie point values become 1.0 and 1.5, missing GCP values follow the tie point ones, and a
// good value above its middle is lowered to it. Example: tie points 2.0 and 1.5 without GCP values
// give 1.5 four times; Validate refuses equal values, so OK then needs an edit first.
void CThresholdTexts::Initial(const double* pTpGood, const double* pTpMiddle, const double* pGcpGood,
                              const double* pGcpMiddle, QString& sTpGood, QString& sTpMiddle, QString& sGcpGood,
                              QString& sGcpMiddle)
{
    const double g = pTpGood ? *pTpGood : 1.0;
    const double m = pTpMiddle ? *pTpMiddle : 1.5;
    const double dTpShown = std::min(g, m);
    sTpGood = Decimals(dTpShown, 4);
    sTpMiddle = Decimals(m, 4);
    const double good = pGcpGood ? *pGcpGood : dTpShown;
    const double middle = pGcpMiddle ? *pGcpMiddle : m;
    sGcpGood = Decimals(std::min(good, middle), 6);
    sGcpMiddle = Decimals(middle, 6);
}

// Returns an empty string on success, otherwise the message to show. The outputs are written after
// the last check, so a failed call leaves them unchanged.
QString CThresholdTexts::Validate(const QString& sGood, const QString& sMiddle, double& dGood, double& dMiddle)
{
    double g = 0.0, m = 0.0;
    if (!NVT_StringToDouble(sGood.left(kEditLength), g))
        return QStringLiteral("The value of good quality is not valid!");
    if (!NVT_StringToDouble(sMiddle.left(kEditLength), m))
        return QStringLiteral("The value of middle quality is not valid!");
    // Equal values fail too: 1.0 and 1.5 pass, 1.5 and 1.5 do not.
    if (g >= m)
        return QStringLiteral("Middle quality value must be greater than good quality value!");
    dGood = g;
    dMiddle = m;
    return {};
}

// Keeps the pointers themselves, so their targets must live until the dialog has closed. A null
// one is allowed: a fallback is shown and accept() skips it.
CSetupThresholdsDlg::CSetupThresholdsDlg(double* pTpGood, double* pTpMiddle, UiColorRef* pTpHigh,
                                         UiColorRef* pTpMiddleColor, UiColorRef* pTpLow, double* pGcpGood,
                                         double* pGcpMiddle, UiColorRef* pGcpHigh, UiColorRef* pGcpMiddleColor,
                                         UiColorRef* pGcpLow, QWidget* pParent)
    : QDialog(pParent), m_pTpGood(pTpGood), m_pTpMiddle(pTpMiddle), m_pTpColors{pTpHigh, pTpMiddleColor, pTpLow},
      m_pGcpGood(pGcpGood), m_pGcpMiddle(pGcpMiddle), m_pGcpColors{pGcpHigh, pGcpMiddleColor, pGcpLow}
{
    setWindowTitle(QStringLiteral("Quality Thresholds Values"));
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(MakeGroup(QStringLiteral("Tie Points (pixels)"), m_editTpGood, m_editTpMiddle, m_btnTpColors));
    pLayout->addWidget(
        MakeGroup(QStringLiteral("GCPs / Check Points (drawing units)"), m_editGcpGood, m_editGcpMiddle, m_btnGcpColors));
    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(pButtons, &QDialogButtonBox::accepted, this, &CSetupThresholdsDlg::accept);
    connect(pButtons, &QDialogButtonBox::rejected, this, &CSetupThresholdsDlg::reject);
    pLayout->addWidget(pButtons);

    QString sTpGood, sTpMiddle, sGcpGood, sGcpMiddle;
    CThresholdTexts::Initial(pTpGood, pTpMiddle, pGcpGood, pGcpMiddle, sTpGood, sTpMiddle, sGcpGood, sGcpMiddle);
    m_editTpGood->setText(sTpGood);
    m_editTpMiddle->setText(sTpMiddle);
    m_editGcpGood->setText(sGcpGood);
    m_editGcpMiddle->setText(sGcpMiddle);
    for (int i = 0; i < 3; ++i)
    {
        m_btnTpColors[i]->SetColor(m_pTpColors[i] ? *m_pTpColors[i] : kDefaultColors[i]);
        m_btnGcpColors[i]->SetColor(m_pGcpColors[i] ? *m_pGcpColors[i] : kDefaultColors[i]);
    }
}

void CSetupThresholdsDlg::accept()
{
    double tpGood = 0, tpMiddle = 0, gcpGood = 0, gcpMiddle = 0;
    // The second pair is checked only if the first passed, so one message appears at a time.
    // Returning without QDialog::accept() keeps the dialog open with the typed texts.
    QString sMessage = CThresholdTexts::Validate(m_editTpGood->text(), m_editTpMiddle->text(), tpGood, tpMiddle);
    if (sMessage.isEmpty())
        sMessage = CThresholdTexts::Validate(m_editGcpGood->text(), m_editGcpMiddle->text(), gcpGood, gcpMiddle);
    if (!sMessage.isEmpty())
    {
        UiMessageBox(this, sMessage, EMsgButtons::Ok, EMsgIcon::Warning);
        return;
    }
    auto put = [](double* p, double d) {
        if (p)
            *p = d;
    };
    put(m_pTpGood, tpGood);
    put(m_pTpMiddle, tpMiddle);
    put(m_pGcpGood, gcpGood);
    put(m_pGcpMiddle, gcpMiddle);
    for (int i = 0; i < 3; ++i)
    {
        if (m_pTpColors[i])
            *m_pTpColors[i] = m_btnTpColors[i]->GetColor();
        if (m_pGcpColors[i])
            *m_pGcpColors[i] = m_btnGcpColors[i]->GetColor();
    }
    QDialog::accept();
}

// Returns 1 after OK and 0 after a cancel, when neither ov nor the profile changes.
int OnThresholds(COverviewDrawing& ov, QWidget* pParent)
{
    CSetupThresholdsDlg dlg(&ov.m_dTpHighThreshold, &ov.m_dTpMiddleThreshold, &ov.m_crTpColors[0],
                            &ov.m_crTpColors[1], &ov.m_crTpColors[2], &ov.m_dGcpHighThreshold,
                            &ov.m_dGcpMiddleThreshold, &ov.m_crGcpColors[0], &ov.m_crGcpColors[1],
                            &ov.m_crGcpColors[2], pParent);
    if (dlg.exec() != QDialog::Accepted)
        return 0;
    // accept() has already written into ov by now, so the new values are read from there.
    const char* const section = "BundleQuality";
    // "%lf" writes six decimals: 1.23456789 goes to the profile as 1.234568, while ov keeps the
    // unrounded value.
    auto writeDouble = [&](const char* szKey, double d) {
        NVT_WriteUserProfileString(section, szKey, QString::asprintf("%lf", d));
    };
    auto writeColor = [&](const char* szKey, UiColorRef cr) {
        NVT_WriteUserProfileString(section, szKey, QString::asprintf("%d", int(cr)));
    };
    writeDouble("TiePointsHighQualityThreshold", ov.m_dTpHighThreshold);
    writeDouble("TiePointsMiddleQualityThreshold", ov.m_dTpMiddleThreshold);
    writeColor("TiePointsHighQualityColor", ov.m_crTpColors[0]);
    writeColor("TiePointsMiddleQualityColor", ov.m_crTpColors[1]);
    writeColor("TiePointsLowQualityColor", ov.m_crTpColors[2]);
    writeDouble("GCPsHighQualityThreshold", ov.m_dGcpHighThreshold);
    writeDouble("GCPsMiddleQualityThreshold", ov.m_dGcpMiddleThreshold);
    writeColor("GCPsHighQualityColor", ov.m_crGcpColors[0]);
    writeColor("GCPsMiddleQualityColor", ov.m_crGcpColors[1]);
    writeColor("GCPsLowQualityColor", ov.m_crGcpColors[2]);
    ov.ApplyQualitySettings();
    return 1;
}
