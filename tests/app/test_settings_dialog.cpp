/*
 * Drives the process settings dialog without a user: a settings store is filled, handed to the
 * dialog, edited through the property grid and the dialog's own buttons, then read back.
 * SetSettings has to come before OnInitDialog or exec, since the grid is filled from that store.
 * Edits live in the grid until OK writes them to the store; Cancel drops them. Message boxes go to
 * a scripted service, so a rejected value can be checked by its text without blocking the run.
 */
#include "app/ProcessSettingsDlg.h"

#include "project/ZelTrovikSettings.h"
#include "ui/MessageBox.h"
#include "ui/PropertyGrid.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFontMetrics>
#include <QTreeWidget>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

namespace N = ZtSettingNames;

namespace
{
// Property ids run from 0 to the count less one across the groups, so a single scan covers the
// whole grid; the first exact match wins, and -1 means no such name.
int FindProperty(const CPropertyGrid& grid, const QString& sName)
{
    for (int nId = 0; nId < grid.GetPropertyCount(); ++nId)
        if (grid.GetName(nId) == sName)
            return nId;
    return -1;
}

class SettingsDialogTest : public ::testing::Test
{
protected:
    CScriptedMessageBoxService m_boxes;
    // Built from m_boxes, so it must stay declared after it; destruction then runs in reverse and
    // the guard goes first.
    CMessageBoxServiceGuard m_guard{m_boxes};
    CZelTrovikSettings m_settings;
};
} // namespace

TEST_F(SettingsDialogTest, OptionListsAreLockedDropDownsOtherValuesAreFreeText)
{
    // A description with ':' read from a file of an earlier build shows its text before the ':'.
    QTemporaryDir dir;
    const QString sPath = dir.filePath("settings.ini");
    {
        // The inner block ends the life of f, which flushes and closes the file before Load opens
        // the same path.
        QFile f(sPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // One group with one property: of the 16 properties expected in the grid, 15 must
        // therefore come from the defaults.
        f.write("[Settings]\r\nnGroup=1\r\nSoftwareVer=" + CProcessSettings::CurrentVersion().toUtf8() +
                "\r\n[grp0]\r\ngroupName=Search Tie Points Paramenters\r\nnProp=1\r\nprop0name=Template size\r\n"
                "prop0value=32\r\nprop0desc=Pixels: half of the search area at most\r\n");
    }
    // The properties the file lacks come back with their defaults, in their own groups.
    ASSERT_TRUE(m_settings.Load(sPath));

    CProcessSettingsDlg dlg;
    dlg.SetSettings(&m_settings);
    ASSERT_TRUE(dlg.OnInitDialog());
    EXPECT_EQ(dlg.windowTitle(), "Process settings");
    EXPECT_FALSE(dlg.SortAlphabeticalBox()->isChecked());

    const CPropertyGrid& grid = *dlg.Grid();
    ASSERT_EQ(grid.GetGroupCount(), 3);
    EXPECT_EQ(grid.GetGroupName(0), "Search Tie Points Paramenters");
    EXPECT_EQ(grid.GetGroupName(1), "Bundle adjustment parameters");
    EXPECT_EQ(grid.GetGroupName(2), "Email parameters");
    EXPECT_EQ(grid.GetPropertyCount(), 16);

    const int nTemplate = FindProperty(grid, N::TemplateSize);
    // An untouched store holds 64 here, so 32 proves that the file's value was taken.
    EXPECT_EQ(grid.GetValue(nTemplate), "32");
    EXPECT_TRUE(grid.IsEditAllowed(nTemplate));
    EXPECT_TRUE(grid.GetOptions(nTemplate).isEmpty());
    EXPECT_EQ(grid.GetDescription(nTemplate), "Pixels");
    // The grid takes any text for a free-text property; the range is checked only on OK.
    EXPECT_TRUE(dlg.Grid()->SetValue(nTemplate, "48 typed"));

    const int nSend = FindProperty(grid, N::SendEmail);
    EXPECT_EQ(grid.GetValue(nSend), "no");
    EXPECT_EQ(grid.GetOptions(nSend), (QStringList{"no", "yes"}));
    EXPECT_FALSE(grid.IsEditAllowed(nSend));
    EXPECT_FALSE(dlg.Grid()->SetValue(nSend, "maybe"));
    EXPECT_TRUE(dlg.Grid()->SetValue(nSend, "yes"));

    dlg.SortAlphabeticalBox()->setChecked(true);
    EXPECT_TRUE(grid.IsAlphabeticMode());
    dlg.SortAlphabeticalBox()->setChecked(false);
    EXPECT_FALSE(grid.IsAlphabeticMode());
}

TEST_F(SettingsDialogTest, RestoreBringsBackTheOpenedValuesNotTheDefaults)
{
    m_settings.SetValues(N::TemplateSize, {"32"});
    // The first entry is the current value and the rest are the choices: here "yes", out of "no"
    // and "yes".
    m_settings.SetValues(N::ShowReport, {"yes", "no", "yes"});
    CProcessSettingsDlg dlg;
    dlg.SetSettings(&m_settings);
    ASSERT_TRUE(dlg.OnInitDialog());
    CPropertyGrid& grid = *dlg.Grid();
    const int nTemplate = FindProperty(grid, N::TemplateSize);
    const int nReport = FindProperty(grid, N::ShowReport);
    ASSERT_TRUE(grid.SetValue(nTemplate, "100"));
    ASSERT_TRUE(grid.SetValue(nReport, "no"));
    EXPECT_TRUE(grid.IsModified(nTemplate));

    // 32 is neither the default 64 nor the edited 100, so the three possible sources can be told
    // apart.
    dlg.RestoreButton()->click();
    EXPECT_EQ(grid.GetValue(nTemplate), "32");
    EXPECT_EQ(grid.GetValue(nReport), "yes");
    EXPECT_FALSE(grid.IsModified(nTemplate));
}

TEST_F(SettingsDialogTest, RejectedValueKeepsTheDialogOpenAndAcceptedValuesReachTheStore)
{
    CProcessSettingsDlg dlg;
    dlg.SetSettings(&m_settings);
    ASSERT_TRUE(dlg.OnInitDialog());
    // Shown without exec, so the test keeps control after each click and visibility tells whether
    // OK closed the dialog.
    dlg.show();
    CPropertyGrid& grid = *dlg.Grid();
    ASSERT_TRUE(grid.SetValue(FindProperty(grid, N::TemplateSize), "0"));
    ASSERT_TRUE(grid.SetValue(FindProperty(grid, N::ShowReport), "yes"));

    dlg.OkButton()->click();
    ASSERT_EQ(m_boxes.Shown().size(), 1u);
    EXPECT_EQ(m_boxes.Shown()[0].sText, "Template size value must be between 1 and half of search area size");
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(m_settings.Values(N::TemplateSize), QStringList{"0"}) << "the store holds the edited values";

    ASSERT_TRUE(grid.SetValue(FindProperty(grid, N::TemplateSize), "64"));
    ASSERT_TRUE(grid.SetValue(FindProperty(grid, N::SmtpServer), "smtp.example.org:587"));
    dlg.OkButton()->click();
    // Still the one box from the first attempt: the accepted values raised no further message.
    EXPECT_EQ(m_boxes.Shown().size(), 1u);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    // Only the leading current value changes on OK; the choices behind it stay in place.
    EXPECT_EQ(m_settings.Values(N::ShowReport), (QStringList{"yes", "no", "yes"}));
    EXPECT_EQ(m_settings.Values(N::SmtpServer), QStringList{"smtp.example.org:587"});
    EXPECT_EQ(m_settings.Description(N::TemplateSize), CZelTrovikSettings().Description(N::TemplateSize));
}

TEST_F(SettingsDialogTest, ModalRunEndsWithCancelWithoutTouchingTheStoreAndNeedsAStore)
{
    CProcessSettingsDlg dlg;
    EXPECT_EQ(dlg.exec(), QDialog::Rejected) << "no store: ends at once";

    dlg.SetSettings(&m_settings);
    // exec blocks, so the edit and the Cancel click are queued beforehand and run once its event
    // loop starts.
    QTimer::singleShot(0, &dlg, [&dlg] {
        dlg.Grid()->SetValue(FindProperty(*dlg.Grid(), N::TemplateSize), "0");
        dlg.CancelButton()->click();
    });
    EXPECT_EQ(dlg.exec(), QDialog::Rejected);
    EXPECT_EQ(m_settings.Value(N::TemplateSize), "64");
    // The pending "0" would be refused by OK, but Cancel does not check values.
    EXPECT_TRUE(m_boxes.Shown().empty());
}

TEST_F(SettingsDialogTest, NameColumnShowsTheLongestNameWhole)
{
    CProcessSettingsDlg dlg;
    dlg.SetSettings(&m_settings);
    ASSERT_TRUE(dlg.OnInitDialog());
    const CPropertyGrid& grid = *dlg.Grid();
    QFont bold = grid.Tree()->font();
    bold.setBold(true);
    int nLongest = 0;
    QString sLongest;
    for (int nId = 0; nId < grid.GetPropertyCount(); ++nId)
    {
        const int nWidth = QFontMetrics(bold).horizontalAdvance(grid.GetName(nId));
        if (nWidth > nLongest)
            nLongest = nWidth, sLongest = grid.GetName(nId);
    }
    // With an empty grid nLongest would stay 0 and the width check would prove nothing.
    ASSERT_GT(grid.GetPropertyCount(), 10);
    // Property rows are indented inside column 0, so the name's width alone would not be enough.
    EXPECT_GE(grid.Tree()->columnWidth(0), nLongest + grid.Tree()->indentation());
}
