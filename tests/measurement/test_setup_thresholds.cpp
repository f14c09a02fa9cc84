// The quality thresholds dialog and the Thresholds command: initial texts, validation messages,
// values and profile keys written only on OK, colours kept, entities recoloured.

#include "measurement/SetupThresholdsDlg.h"

#include "nertools/nertools.h"
#include "project/EntBundlePt.h"
#include "project/OverviewDrawing.h"
#include "project/ProjectState.h"
#include "project/TRPoint.h"
#include "ui/ColorButton.h"
#include "ui/MessageBox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTimer>

namespace
{
QString Profile(const char* szKey)
{
    QString s;
    NVT_GetUserProfileString("BundleQuality", szKey, "<none>", s, 64);
    return s;
}

// Runs f on the dialog once its modal loop runs.
template <class F>
void WhenDialogOpens(F f)
{
    // The zero timer fires once an event loop runs, so this must be called before the command that
    // blocks in the dialog. The lambda copies f because this function has returned by then.
    QTimer::singleShot(0, [f] {
        auto* pDlg = qobject_cast<CSetupThresholdsDlg*>(QApplication::activeModalWidget());
        // A failed ASSERT returns from the lambda alone: f is skipped, but the test body goes on.
        ASSERT_NE(pDlg, nullptr);
        f(*pDlg);
    });
}
} // namespace

TEST(SetupThresholds, InitialTextsShowTheSmallerGoodValueAndTheDefaultsWithoutPointers)
{
    QString a, b, c, d;
    const double g = 5.0, m = 3.0, gg = 0.25, gm = 0.125;
    // The good text is the smaller of the two values, so good 5 and middle 3 both show 3.0000. The
    // first pair has four decimals, the GCP pair six.
    CThresholdTexts::Initial(&g, &m, &gg, &gm, a, b, c, d);
    EXPECT_EQ(QStringList({a, b, c, d}), QStringList({"3.0000", "3.0000", "0.125000", "0.125000"}));
    CThresholdTexts::Initial(nullptr, nullptr, nullptr, nullptr, a, b, c, d);
    EXPECT_EQ(QStringList({a, b, c, d}), QStringList({"1.0000", "1.5000", "1.000000", "1.500000"}));
}

TEST(SetupThresholds, ValidationMessagesComeInTheirOrder)
{
    const QString bad = "The value of good quality is not valid!";
    const QString badMiddle = "The value of middle quality is not valid!";
    const QString order = "Middle quality value must be greater than good quality value!";
    // Good is checked before middle and the order last, so "x" with "y" reports good alone. A
    // decimal comma fails, outer spaces and exponents pass, equal values fail, and negative values
    // are allowed.
    const struct
    {
        const char *good, *middle;
        QString message;
    } cases[] = {{"x", "y", bad},       {"", "2", bad},     {"1", "2,5", badMiddle}, {"3", "2", order},
                 {"2", "2", order},     {"1,5", "1", bad},  {" 1.5 ", "1e1", ""},   {"-1", "0", ""}};
    for (const auto& c : cases)
    {
        // No case parses to -7, so finding it afterwards shows that a failed validation left the
        // good value alone.
        double g = -7, m = -7;
        EXPECT_EQ(CThresholdTexts::Validate(c.good, c.middle, g, m), c.message) << c.good << " " << c.middle;
        if (c.message.isEmpty())
            EXPECT_LT(g, m);
        else
            EXPECT_EQ(g, -7);
    }
}

TEST(SetupThresholds, AnInvalidGcpValueKeepsTheDialogOpenAndCancelWritesNothing)
{
    CScriptedMessageBoxService script;
    CMessageBoxServiceGuard guard(script);
    double tpGood = 2.0, tpMiddle = 4.0, gcpGood = 2.0, gcpMiddle = 4.0;
    UiColorRef tp[3] = {1, 2, 3}, gcp[3] = {4, 5, 6};
    CSetupThresholdsDlg dlg(&tpGood, &tpMiddle, &tp[0], &tp[1], &tp[2], &gcpGood, &gcpMiddle, &gcp[0], &gcp[1],
                            &gcp[2]);
    EXPECT_EQ(dlg.m_btnTpColors[2]->GetColor(), 3u);
    dlg.m_editTpGood->setText("1.0");
    dlg.m_editTpMiddle->setText("3.0");
    // The tie-point values typed above are valid; the GCP error must still keep them from being
    // written.
    dlg.m_editGcpGood->setText("abc");
    dlg.accept();
    ASSERT_EQ(script.Shown().size(), 1u);
    EXPECT_EQ(script.Shown()[0].sText, "The value of good quality is not valid!");
    EXPECT_EQ(script.Shown()[0].eIcon, EMsgIcon::Warning);
    // QDialog::Rejected is 0 too, so this shows that accept() did not finish, not that the dialog
    // was cancelled.
    EXPECT_EQ(dlg.result(), 0);
    dlg.reject();
    EXPECT_DOUBLE_EQ(tpGood, 2.0);
    EXPECT_DOUBLE_EQ(tpMiddle, 4.0);
    EXPECT_EQ(dlg.result(), int(QDialog::Rejected));
}

TEST(SetupThresholds, TheCommandWritesTheProfileOnlyOnOkAndRecoloursEveryEntity)
{
    CScriptedMessageBoxService script;
    CMessageBoxServiceGuard guard(script);
    CProjectState state;
    COverviewDrawing ov;
    ASSERT_EQ(ov.CreateDrawing(&state), 1);
    auto* pPoint = new CTRPoint;
    pPoint->m_nId = 1;
    state.m_tiePoints.push_back(pPoint);
    CEntTP* pTp = state.AddTiePointEntity(pPoint, 0);

    WhenDialogOpens([](CSetupThresholdsDlg& dlg) { dlg.reject(); });
    EXPECT_EQ(OnThresholds(ov, nullptr), 0);
    // Holds only if the profile starts without this key, so the cancelled run has to come before
    // the accepted one.
    EXPECT_EQ(Profile("TiePointsHighQualityThreshold"), "<none>");

    WhenDialogOpens([](CSetupThresholdsDlg& dlg) {
        dlg.m_editTpGood->setText("0.5");
        dlg.m_editTpMiddle->setText("1.25");
        dlg.m_editGcpGood->setText("0.1");
        dlg.m_editGcpMiddle->setText("0.3");
        dlg.m_btnTpColors[0]->SetColor(0x0000FF);
        dlg.accept();
    });
    EXPECT_EQ(OnThresholds(ov, nullptr), 1);
    EXPECT_TRUE(script.Shown().empty());
    EXPECT_DOUBLE_EQ(ov.m_dTpHighThreshold, 0.5);
    EXPECT_DOUBLE_EQ(ov.m_dGcpMiddleThreshold, 0.3);
    EXPECT_EQ(ov.m_crTpColors[0], 0x0000FFu);
    EXPECT_EQ(ov.m_crTpColors[1], 56540u);  // kept
    EXPECT_EQ(Profile("TiePointsHighQualityThreshold"), "0.500000");
    EXPECT_EQ(Profile("TiePointsMiddleQualityThreshold"), "1.250000");
    EXPECT_EQ(Profile("TiePointsHighQualityColor"), "255");
    // Colours left alone are written as well, as decimal numbers: 190 is 0x0000BE, and 56540 below
    // is 0x00DCDC.
    EXPECT_EQ(Profile("TiePointsLowQualityColor"), "190");
    EXPECT_EQ(Profile("GCPsHighQualityThreshold"), "0.100000");
    EXPECT_EQ(Profile("GCPsMiddleQualityColor"), "56540");
    EXPECT_DOUBLE_EQ(pTp->m_dHighThreshold, 0.5);
    // The entity was created before the command, so it must be updated in place; it holds the
    // CadSeekColor result, not the colour value.
    EXPECT_EQ(pTp->m_nColors[0], CadSeekColor(0x0000FF));

    // A new overview reads what the command wrote.
    COverviewDrawing again;
    // A separate project shares no state with the first, so the values can come only from the
    // profile.
    CProjectState other;
    ASSERT_EQ(again.CreateDrawing(&other), 1);
    EXPECT_DOUBLE_EQ(again.m_dTpMiddleThreshold, 1.25);
    EXPECT_EQ(again.m_crTpColors[0], 0x0000FFu);
}
