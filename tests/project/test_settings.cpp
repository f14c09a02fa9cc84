/*
 * Exercises the settings store through its INI file: named groups list properties, and each
 * property carries a list of values and a list of descriptions. Most tests fill or damage a store
 * or a file, load it, and compare both the stored texts and the typed fields that Load derives
 * from them. Validate is checked separately, by the message box it shows or by its silence. The
 * fixture gives each test its own temporary folder and a scripted message box service, so answers
 * must be queued before the call that asks, and boxes add up until Clear.
 */
#include "project/ZelTrovikSettings.h"

#include "project/LogMessage.h"

#include "ui/MessageBox.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <utility>
#include <vector>

namespace N = ZtSettingNames;

namespace
{
// A file that cannot be opened gives an empty array, just like an empty file, so callers compare
// the result with bytes they expect to be there.
QByteArray ReadAll(const QString& sPath)
{
    QFile f(sPath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces what the file held. An ASSERT that fails here ends this helper only; the calling test
// is marked failed but goes on with whatever is on disk.
void WriteAll(const QString& sPath, const QByteArray& bytes)
{
    QFile f(sPath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Groups, property lists, values and descriptions of two stores are the same.
void ExpectSameStore(const CProcessSettings& a, const CProcessSettings& b)
{
    // The lists are compared with ASSERT because the loops walk the names of the first store only.
    // Once group names and property lists are known to be equal, in order too, this covers the
    // second store as well, and an extra group or property there cannot go unnoticed.
    ASSERT_EQ(a.GroupNames(), b.GroupNames());
    for (const QString& sGroup : a.GroupNames())
    {
        ASSERT_EQ(a.GroupProperties(sGroup), b.GroupProperties(sGroup)) << sGroup.toStdString();
        for (const QString& sName : a.GroupProperties(sGroup))
        {
            EXPECT_EQ(a.Values(sName), b.Values(sName)) << sName.toStdString();
            EXPECT_EQ(a.Description(sName), b.Description(sName)) << sName.toStdString();
        }
    }
}

class SettingsTest : public ::testing::Test
{
protected:
    QString Path(const QString& sName = QStringLiteral("settings.ini")) const { return m_dir.filePath(sName); }

    QTemporaryDir m_dir;
    CScriptedMessageBoxService m_boxes;
    // Declared after m_boxes, which it refers to: members are destroyed in reverse order, so the
    // guard goes first and the service outlives it.
    CMessageBoxServiceGuard m_guard{m_boxes};
};
} // namespace

TEST_F(SettingsTest, ConstructorDeclaresTheSixteenPropertiesWithTheirDefaults)
{
    const CZelTrovikSettings s;
    EXPECT_EQ(s.GroupNames(), (QStringList{"Search Tie Points Paramenters", "Bundle adjustment parameters",
                                           "Email parameters"}));
    EXPECT_EQ(s.GroupProperties("Search Tie Points Paramenters"),
              (QStringList{N::TemplateSize, N::SearchAreaSize, N::TiePointSpacing, N::CorrelationThreshold,
                           N::InlierThreshold}));
    EXPECT_EQ(s.GroupProperties("Bundle adjustment parameters"),
              (QStringList{N::MinIterations, N::MaxIterations, N::ConvergenceThreshold, N::Sigma0,
                           N::ManualTiePointWeight, N::GcpWeight, N::ShowReport}));
    EXPECT_EQ(s.GroupProperties("Email parameters"),
              (QStringList{N::SendEmail, N::Recipients, N::SmtpServer, N::EmailSubject}));

    // In a property with a choice, element 0 is the current value and the others are the allowed
    // ones, so {"no", "no", "yes"} means "no", chosen from "no" and "yes".
    const std::pair<QString, QStringList> values[] = {
        {N::TemplateSize, {"64"}}, {N::SearchAreaSize, {"640"}}, {N::TiePointSpacing, {"250.0"}},
        {N::CorrelationThreshold, {"0.45"}}, {N::InlierThreshold, {"3.0"}}, {N::MinIterations, {"10"}},
        {N::MaxIterations, {"300"}}, {N::ConvergenceThreshold, {"1e-3"}}, {N::Sigma0, {"5.0"}},
        {N::ManualTiePointWeight, {"1.25"}}, {N::GcpWeight, {"1.5"}}, {N::ShowReport, {"no", "no", "yes"}},
        {N::SendEmail, {"no", "no", "yes"}}, {N::Recipients, {"<insert recipient email address>"}},
        {N::SmtpServer, {"<insert SMTP server address>"}}, {N::EmailSubject, {"<insert subject>"}}};
    for (const auto& [sName, expected] : values)
        EXPECT_EQ(s.Values(sName), expected) << sName.toStdString();
    EXPECT_EQ(s.Description(N::CorrelationThreshold), QStringList{"Default value 0.45 - Included between 0.3 and 0.95"});

    // Before any Load the typed fields hold initial values of their own rather than parsed texts.
    // Two places show it: m_bShowReport is 1 while the stored value is "no", and the three e-mail
    // strings are empty while the store holds placeholder texts. After a Load the fields follow
    // the store.
    EXPECT_EQ(s.m_nTemplateSize, 64);
    EXPECT_EQ(s.m_nSearchAreaSize, 640);
    EXPECT_EQ(s.m_dCorrelationThreshold, 0.45);
    EXPECT_EQ(s.m_dTiePointSpacing, 250.0);
    EXPECT_EQ(s.m_dInlierThreshold, 3.0);
    EXPECT_EQ(s.m_nMinIterations, 10);
    EXPECT_EQ(s.m_nMaxIterations, 300);
    EXPECT_EQ(s.m_dConvergenceThreshold, 0.001);
    EXPECT_EQ(s.m_dSigma0, 5.0);
    EXPECT_EQ(s.m_dManualTiePointWeight, 1.25);
    EXPECT_EQ(s.m_dGcpWeight, 1.5);
    EXPECT_EQ(s.m_bShowReport, 1);
    EXPECT_EQ(s.m_bSendEmail, 0);
    EXPECT_TRUE(s.m_strRecipients.isEmpty() && s.m_strSmtpServer.isEmpty() && s.m_strEmailSubject.isEmpty());
    EXPECT_TRUE(s.Validate());
    EXPECT_TRUE(m_boxes.Shown().empty());
}

TEST_F(SettingsTest, SavedFileHasCrLfAndStampAndReadsBackByteForByte)
{
    const CZelTrovikSettings saved;
    ASSERT_TRUE(saved.Save(Path()));
    const QByteArray bytes = ReadAll(Path());
    // Pins the layout at byte level: the [Settings] section comes first with group count and
    // stamp, then grp0 with its name, its property count and three lines per property, numbered
    // from 0.
    const QByteArray head = "[Settings]\r\nnGroup=3\r\nSoftwareVer=" + CProcessSettings::CurrentVersion().toUtf8() +
                            "\r\n[grp0]\r\ngroupName=Search Tie Points Paramenters\r\nnProp=5\r\n"
                            "prop0name=Template size\r\nprop0value=64\r\n"
                            "prop0desc=Should be less or equal than the half of search area size. Default value 64\r\n";
    EXPECT_TRUE(bytes.startsWith(head)) << bytes.left(400).toStdString();
    // Show report is the seventh property of the second group, hence index 6, and its three values
    // are joined with ':' on one line.
    EXPECT_TRUE(bytes.contains("prop6value=no:no:yes\r\n"));
    // Equal counts mean that no line feed stands without its carriage return.
    EXPECT_EQ(bytes.count("\r\n"), bytes.count('\n'));
    EXPECT_TRUE(bytes.endsWith("\r\n"));

    CZelTrovikSettings loaded;
    // The constructor has already declared all groups with the same defaults that were saved.
    // Without emptying the store, the comparison could pass on those instead of on what Load read.
    loaded.ClearGroups();
    loaded.ClearValues();
    loaded.ClearDescriptions();
    ASSERT_TRUE(loaded.Load(Path()));
    ExpectSameStore(saved, loaded);
    ASSERT_TRUE(loaded.Save(Path("again.ini")));
    // Saving what was loaded must give identical bytes, which also fixes the order of groups and
    // properties and the way texts are escaped.
    EXPECT_EQ(ReadAll(Path("again.ini")), bytes);
    EXPECT_TRUE(m_boxes.Shown().empty());
}

TEST_F(SettingsTest, EveryValueSurvivesSaveAndLoad)
{
    // Texts that the ':'-joined format and the INI reader would otherwise cut or change.
    const QStringList texts{"host:587", "Run: done", "C:\\temp\\", "a\\:b", "\\n literal", " padded ",
                            "\"quoted\"", "'single'", "two\nlines", "", ":", "x=y;z"};
    CProcessSettings saved;
    // Each text is used as value and as description, so both are taken through the file. The
    // running number keeps the twelve property names distinct.
    for (qsizetype i = 0; i < texts.size(); ++i)
        saved.AddProperty("Texts", QStringLiteral("free %1").arg(i), {texts[i]}, texts[i]);
    // The current value is repeated among the options and each element contains the separator.
    // Load must return three elements in this order, neither merging the two "b:2" nor splitting
    // at the inner colons.
    saved.AddProperty("Texts", "choice", {"b:2", "a:1", "b:2"}, "options with ':'");
    ASSERT_TRUE(saved.Save(Path()));

    CProcessSettings loaded;
    ASSERT_TRUE(loaded.Load(Path()));
    ExpectSameStore(saved, loaded);
    // Compares with the source texts and not with the saved store, so a text already changed by
    // AddProperty would show up here. "host:587" has to come back as one element, not two.
    for (qsizetype i = 0; i < texts.size(); ++i)
        EXPECT_EQ(loaded.Values(QStringLiteral("free %1").arg(i)), QStringList{texts[i]}) << i;
}

TEST_F(SettingsTest, FileOfEarlierBuildSplitsAtColonAndKeepsGroupNumbersOfTheFile)
{
    const QString sStamp = CProcessSettings::CurrentVersion();
    // The sections stand in reverse order with [Settings] last, line ends are mixed, one key is in
    // capitals and the stamp is in upper case. The groups must still come out by their number,
    // First (grp0) before Second (grp1). Colons split here, so "Speed: fast or slow" becomes
    // "Speed" and " fast or slow" with its leading space, while the backslashes in the path stay
    // as they are.
    WriteAll(Path(), "[grp1]\r\ngroupName=Second\r\nnProp=1\r\nprop0name=Mode\r\nprop0value=fast:slow:fast\r\n"
                     "prop0desc=Speed: fast or slow\r\n"
                     "[grp0]\nGROUPNAME=First\nnProp=1\nprop0name=Path\nprop0value=C\\dir\\x\nprop0desc=d\n"
                     "[Settings]\r\nnGroup=2\r\nSoftwareVer=" +
                         sStamp.toUpper().toUtf8() + "\r\n");
    CProcessSettings s;
    ASSERT_TRUE(s.Load(Path()));
    EXPECT_TRUE(m_boxes.Shown().empty()) << "the stamp compares without case";
    EXPECT_EQ(s.GroupNames(), (QStringList{"First", "Second"}));
    EXPECT_EQ(s.Values("Mode"), (QStringList{"fast", "slow", "fast"}));
    EXPECT_EQ(s.Description("Mode"), (QStringList{"Speed", " fast or slow"}));
    EXPECT_EQ(s.Values("Path"), QStringList{"C\\dir\\x"});
}

TEST_F(SettingsTest, OtherVersionAsksAndNoKeepsTheStore)
{
    CZelTrovikSettings other;
    // A value other than the default 64 shows later whether the file reached the store.
    other.SetValues(N::TemplateSize, {"32"});
    ASSERT_TRUE(other.Save(Path()));
    QByteArray bytes = ReadAll(Path());
    const QByteArray stamp = "SoftwareVer=" + CProcessSettings::CurrentVersion().toUtf8() + "\r\n";
    // With the stamp line gone the saved version is unknown, which the question reports as "<not
    // defined>".
    bytes.replace(stamp, "");
    WriteAll(Path(), bytes);

    CZelTrovikSettings s;
    // The answer No makes Load return 0 and leaves both sides alone: the store keeps 64 and the
    // file keeps its bytes, still without a stamp.
    m_boxes.QueueAnswer(EMsgResult::No);
    EXPECT_FALSE(s.Load(Path()));
    ASSERT_EQ(m_boxes.Shown().size(), 1u);
    const SMessageBoxRequest& box = m_boxes.Shown()[0];
    EXPECT_EQ(box.sText, QStringLiteral("Settings loaded were generated by a different software version "
                                        "(saved <not defined> - current %1)\nThe data may be inconsistent.\n"
                                        "Do you want to proceed anyway?")
                             .arg(CProcessSettings::CurrentVersion()));
    EXPECT_EQ(box.eButtons, EMsgButtons::YesNo);
    EXPECT_EQ(box.eIcon, EMsgIcon::Exclamation);
    EXPECT_EQ(s.Value(N::TemplateSize), "64");
    EXPECT_EQ(ReadAll(Path()), bytes);

    // The file is unchanged, so the same question comes again. After Yes the value 32 is loaded
    // and the file is rewritten with the current stamp, which is why the third Load asks nothing
    // and the total stays at two boxes: one for No, one for Yes.
    m_boxes.QueueAnswer(EMsgResult::Yes);
    EXPECT_TRUE(s.Load(Path()));
    EXPECT_EQ(s.m_nTemplateSize, 32);
    EXPECT_TRUE(ReadAll(Path()).contains(stamp)) << "saved again with the current stamp";
    EXPECT_TRUE(s.Load(Path()));
    EXPECT_EQ(m_boxes.Shown().size(), 2u);
}

TEST_F(SettingsTest, MissingFileGivesTheDefaultsNotThoseOfTheProjectBefore)
{
    CZelTrovikSettings previous;
    previous.SetValues(N::TemplateSize, {"16"});
    // "yes" is not the default, so the switch has to go from 1 to 0 when the defaults come back.
    previous.SetValues(N::ShowReport, {"yes", "no", "yes"});
    ASSERT_TRUE(previous.Save(Path()));

    CZelTrovikSettings s;
    ASSERT_TRUE(s.Load(Path()));
    ASSERT_EQ(s.m_nTemplateSize, 16);
    ASSERT_EQ(s.m_bShowReport, 1);
    // Neither the folder nor the file exists. Load still succeeds, but must first drop the 16 and
    // the "yes" read from the previous file.
    ASSERT_TRUE(s.Load(Path("other-project/settings.ini")));
    ExpectSameStore(s, CZelTrovikSettings());
    EXPECT_EQ(s.m_nTemplateSize, 64);
    EXPECT_EQ(s.m_bShowReport, 0) << "the switch follows the default value \"no\"";
    // An empty path is an error, unlike a path to a file that does not exist.
    EXPECT_FALSE(s.Load(QString()));
}

TEST_F(SettingsTest, TypedFieldsParseLikeTheCLibrary)
{
    CZelTrovikSettings s;
    // Leading blanks and trailing text are skipped as atoi and atof do: " 48px" gives 48 and
    // "0.6abc" gives 0.6.
    s.SetValues(N::TemplateSize, {" 48px"});
    s.SetValues(N::CorrelationThreshold, {"0.6abc"});
    s.SetValues(N::ConvergenceThreshold, {"+2.5e-4"});
    // Parsed as 96, which stays above the template's 48. A search area below the template would be
    // replaced by its default during Load and the parsing would not be seen.
    s.SetValues(N::SearchAreaSize, {"96 pixels"});
    s.SetValues(N::SmtpServer, {"smtp.example.org:587"});
    ASSERT_TRUE(s.Save(Path()));
    ASSERT_TRUE(s.Load(Path()));
    EXPECT_EQ(s.m_nTemplateSize, 48);
    EXPECT_EQ(s.m_dCorrelationThreshold, 0.6);
    EXPECT_EQ(s.m_dConvergenceThreshold, 2.5e-4);
    EXPECT_EQ(s.m_nSearchAreaSize, 96);
    EXPECT_EQ(s.m_strSmtpServer, "smtp.example.org:587");

    // Of these values just "No" and "no" switch the report off; other texts, the empty one
    // included, count as on.
    const std::pair<QString, int> switches[] = {{"No", 0}, {"no", 0}, {"yes", 1}, {"true", 1}, {"", 1}};
    for (const auto& [sValue, nExpected] : switches)
    {
        // SetValues replaces the whole list, so the two allowed values are passed again after the
        // current one.
        s.SetValues(N::ShowReport, {sValue, "no", "yes"});
        ASSERT_TRUE(s.Save(Path()));
        ASSERT_TRUE(s.Load(Path()));
        EXPECT_EQ(s.m_bShowReport, nExpected) << sValue.toStdString();
    }
}

// A loaded file is held to the editor's rules: a value they refuse takes its default, logged,
// and of two values compared only the one at fault is replaced. Nothing is asked.
TEST_F(SettingsTest, LoadedValuesTheEditorWouldRefuseTakeTheirDefaults)
{
    struct SCase
    {
        const char* pszName;
        // Current values written over the defaults before saving; properties not named here keep
        // their defaults.
        std::vector<std::pair<QString, QString>> file;
        std::vector<std::pair<QString, QString>> loaded; ///< element 0 of the values after Load
        int nLogRows;
    };
    // Of a pair in conflict one value is replaced. In the first case 700 exceeds the search area's
    // 640, so the template returns to 64 and 640 stays; in the third 16 is below the template's
    // 32, so the search area returns to 640 and 32 stays. The e-mail case is refused because the
    // address fields still hold their placeholders. The last case sits on the limits: 33 is just
    // above 32, and a maximum of 10 equals the minimum of 10.
    const SCase cases[] = {
        {"template larger than the search area", {{N::TemplateSize, "700"}}, {{N::TemplateSize, "64"},
                                                                              {N::SearchAreaSize, "640"}}, 1},
        {"negative template", {{N::TemplateSize, "-8"}}, {{N::TemplateSize, "64"}}, 1},
        {"search area smaller than the template", {{N::TemplateSize, "32"}, {N::SearchAreaSize, "16"}},
         {{N::SearchAreaSize, "640"}, {N::TemplateSize, "32"}}, 1},
        {"no number", {{N::Sigma0, "nan"}, {N::CorrelationThreshold, "high"}},
         {{N::CorrelationThreshold, "0.45"}, {N::Sigma0, "5.0"}}, 2},
        {"minimum above maximum", {{N::MinIterations, "400"}}, {{N::MinIterations, "10"}, {N::MaxIterations, "300"}},
         1},
        {"an empty value", {{N::MaxIterations, ""}}, {{N::MaxIterations, "300"}}, 1},
        {"alert e-mail without its addresses", {{N::SendEmail, "yes"}}, {{N::SendEmail, "no"}}, 1},
        {"values the rules accept", {{N::TemplateSize, "32"}, {N::SearchAreaSize, "33"}, {N::MaxIterations, "10"}},
         {{N::TemplateSize, "32"}, {N::SearchAreaSize, "33"}, {N::MaxIterations, "10"}}, 0},
    };
    class CRows : public CLogListener
    {
    public:
        void OnLogRow(const QString& sRow) override { m_rows << sRow; }
        QStringList m_rows;
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        CZelTrovikSettings saved;
        for (const auto& [sName, sValue] : c.file)
        {
            // Changes element 0 only, so that the allowed values of a choice are saved along with
            // it.
            QStringList values = saved.Values(sName);
            values.first() = sValue;
            saved.SetValues(sName, values);
        }
        ASSERT_TRUE(saved.Save(Path()));
        CRows log;
        // The listener is registered for the Load alone and removed before the next ASSERT. A
        // failing ASSERT leaves the test at once, and the list of listeners would then keep a
        // pointer to the destroyed local object.
        AddLogListener(&log);
        CZelTrovikSettings s;
        m_boxes.Clear();
        const int nLoaded = s.Load(Path());
        RemoveLogListener(&log);
        ASSERT_TRUE(nLoaded);
        EXPECT_TRUE(m_boxes.Shown().empty());
        for (const auto& [sName, sValue] : c.loaded)
            EXPECT_EQ(s.Value(sName), sValue) << sName.toStdString();
        EXPECT_EQ(s.Values(N::SendEmail).size(), 3u) << "the allowed values stay";
        ASSERT_EQ(log.m_rows.size(), c.nLogRows) << log.m_rows.join('\n').toStdString();
        // The first row must name the first entry of the loaded list, so that list follows the
        // order of the log and not of the file: in the "no number" case the correlation threshold
        // comes before sigma 0.
        if (c.nLogRows > 0)
        {
            EXPECT_TRUE(log.m_rows[0].contains("settings.ini") && log.m_rows[0].contains(c.loaded[0].first) &&
                        log.m_rows[0].contains("refused"))
                << log.m_rows[0].toStdString();
        }
        EXPECT_TRUE(s.Validate()) << "the editor accepts what was loaded";
        // The typed fields must come from the replaced texts and not from the refused ones.
        EXPECT_EQ(s.m_nTemplateSize, SettingsAtoi(s.Value(N::TemplateSize)));
        EXPECT_LT(s.m_nTemplateSize, s.m_nSearchAreaSize);
        EXPECT_EQ(s.m_dSigma0, SettingsAtof(s.Value(N::Sigma0)));
        EXPECT_EQ(s.m_nMaxIterations, SettingsAtoi(s.Value(N::MaxIterations)));
    }
}

TEST_F(SettingsTest, ValidateStopsAtTheFirstFailureWithItsMessage)
{
    struct SCase
    {
        QString sName;
        QString sValue;
        const char* pMessage; // nullptr: passes
    };
    // Each case changes one property of a fresh default store, so limits that depend on another
    // property use its default. A search area of 64 fails because it equals the template's 64; a
    // maximum of 9 fails against the minimum of 10, while 10 passes. The correlation limit 0.3
    // itself is accepted, "abc" is refused as 0 would be, and "YES" turns the e-mail on in
    // capitals too, so the check for a recipient follows.
    const SCase cases[] = {
        {N::TemplateSize, "0", "Template size value must be between 1 and half of search area size"},
        {N::TemplateSize, "600", nullptr},
        {N::SearchAreaSize, "64", "Search area size value must be greater than template size"},
        {N::CorrelationThreshold, "0.29", "Cross correlation coefficient must be included between 0.3 and 0.95"},
        {N::CorrelationThreshold, "0.96", "Cross correlation coefficient must be included between 0.3 and 0.95"},
        {N::CorrelationThreshold, "0.3", nullptr},
        {N::TiePointSpacing, "0", "Tie Points spacing must be greater than 0"},
        {N::InlierThreshold, "-1", "Inlier threshold must be greater than 0"},
        {N::MinIterations, "0", "Min number of iterations must be greater than 0"},
        {N::MaxIterations, "9", "Max number of iterations must be greater than 'Min number of iterations'"},
        {N::MaxIterations, "10", nullptr},
        {N::ConvergenceThreshold, "0", "Convergence threshold must be greater than 0.0"},
        {N::Sigma0, "abc", "Std-dev of unit weight must be greater than 0.0"},
        {N::ManualTiePointWeight, "0.99", "Manual Tie Points weight must be equal or greater than 1.0"},
        {N::GcpWeight, "0.5", "Ground Control Points weight must be equal or greater than 1.0"},
        {N::SendEmail, "YES", "Insert at least a email recipient address!"},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.sName.toStdString() + " = " + c.sValue.toStdString());
        CZelTrovikSettings s;
        s.SetValues(c.sName, {c.sValue});
        m_boxes.Clear();
        EXPECT_EQ(s.Validate(), c.pMessage ? 0 : 1);
        if (!c.pMessage)
        {
            EXPECT_TRUE(m_boxes.Shown().empty());
            continue;
        }
        ASSERT_EQ(m_boxes.Shown().size(), 1u);
        EXPECT_EQ(m_boxes.Shown()[0].sText, QString::fromLatin1(c.pMessage));
        EXPECT_EQ(m_boxes.Shown()[0].eIcon, EMsgIcon::Information);
    }

    // Here the e-mail checks are passed one after another. The recipient is filled in, so the
    // first round stops at the server and the second at the subject; each round fills in the text
    // just asked for, and the order of the array must match the order of the checks.
    CZelTrovikSettings s;
    s.SetValues(N::TemplateSize, {"64"});
    s.SetValues(N::SearchAreaSize, {"65"});
    s.SetValues(N::SendEmail, {"yes", "no", "yes"});
    s.SetValues(N::Recipients, {"ops@example.org"});
    const std::pair<QString, const char*> email[] = {{N::SmtpServer, "Insert the SMTP server!"},
                                                     {N::EmailSubject, "Insert the email subject!"}};
    for (const auto& [sName, pMessage] : email)
    {
        m_boxes.Clear();
        EXPECT_FALSE(s.Validate());
        ASSERT_EQ(m_boxes.Shown().size(), 1u);
        EXPECT_EQ(m_boxes.Shown()[0].sText, QString::fromLatin1(pMessage));
        s.SetValues(sName, {"filled: in"});
    }
    m_boxes.Clear();
    EXPECT_TRUE(s.Validate());

    // Assign replaces the whole store, so the declared properties are gone and Validate fails
    // before it has a value to complain about.
    s.Assign(CProcessSettings());
    EXPECT_FALSE(s.Validate()) << "missing properties";
    EXPECT_TRUE(m_boxes.Shown().empty());
}

TEST_F(SettingsTest, AMissingPropertyFailsWithoutAMessageBeforeAnyCheck)
{
    // Template size 0 would fail the first check with its message; the missing GCP weight
    // (the eleventh check's property) makes the whole validation fail silently instead.
    const CZelTrovikSettings full;
    CProcessSettings partial;
    for (const QString& sGroup : full.GroupNames())
        for (const QString& sName : full.GroupProperties(sGroup))
            if (sName != N::GcpWeight)
                partial.SetValues(sName, full.Values(sName));
    // Set after the loop, which would otherwise overwrite it with the copied 64.
    partial.SetValues(N::TemplateSize, {"0"});
    CZelTrovikSettings s;
    s.Assign(partial);
    m_boxes.Clear();
    EXPECT_FALSE(s.Validate());
    EXPECT_TRUE(m_boxes.Shown().empty());
}

TEST_F(SettingsTest, DamagedCountsFailWithAMessageAndKeepTheStore)
{
    // The first file claims too many groups, the second too many properties in one group. Both
    // numbers fit a 32-bit int, so it is their size that is refused and not their parsing.
    const QByteArray files[] = {
        "[Settings]\r\nnGroup=2000000000\r\nSoftwareVer=" + CProcessSettings::CurrentVersion().toUtf8() + "\r\n",
        "[Settings]\r\nnGroup=1\r\nSoftwareVer=" + CProcessSettings::CurrentVersion().toUtf8() +
            "\r\n[grp0]\r\ngroupName=G\r\nnProp=99999\r\n",
    };
    for (const QByteArray& file : files)
    {
        WriteAll(Path(), file);
        CZelTrovikSettings s;
        // Marks the store: after the failed Load the 32 and the three declared groups must still
        // be there, so nothing may be cleared before the counts are accepted.
        s.SetValues(N::TemplateSize, {"32"});
        m_boxes.Clear();
        EXPECT_FALSE(s.Load(Path()));
        EXPECT_EQ(m_boxes.Shown().size(), 1u);
        EXPECT_EQ(s.Value(N::TemplateSize), "32");
        EXPECT_EQ(s.GroupNames().size(), 3);
    }
}

TEST_F(SettingsTest, EveryValueTheProgramUsesIsInOneGroupAndSaved)
{
    // Ends inside the [Settings] section on purpose: each body starts with the nGroup line that
    // belongs to it.
    const QByteArray head = "[Settings]\r\nSoftwareVer=" + CProcessSettings::CurrentVersion().toUtf8() + "\r\n";
    struct SCase
    {
        const char* pszWhat;
        QByteArray body;
        QStringList groups;
        QStringList groupOfThreshold; // the group holding the convergence threshold
    };
    // Groups of the same name are merged, so G holds both properties. A numbered section that is
    // absent adds no group, and an empty group name is kept as a name. A property listed twice
    // stays in the group that named it first but takes the later value: the threshold remains in A
    // with 0.5 instead of 0.1, and B is left with Sigma.
    const SCase cases[] = {
        {"a repeated group name",
         "nGroup=2\r\n[grp0]\r\ngroupName=G\r\nnProp=1\r\nprop0name=Convergence threshold\r\nprop0value=0.5\r\n"
         "prop0desc=d\r\n[grp1]\r\ngroupName=G\r\nnProp=1\r\nprop0name=Sigma\r\nprop0value=2\r\nprop0desc=s\r\n",
         {"G"}, {"Convergence threshold", "Sigma"}},
        {"a group section the count names but the file lacks",
         "nGroup=2\r\n[grp0]\r\ngroupName=\r\nnProp=1\r\nprop0name=Convergence threshold\r\nprop0value=0.5\r\n"
         "prop0desc=d\r\n",
         {""}, {"Convergence threshold"}},
        {"a property listed in two groups",
         "nGroup=2\r\n[grp0]\r\ngroupName=A\r\nnProp=1\r\nprop0name=Convergence threshold\r\nprop0value=0.1\r\n"
         "prop0desc=d\r\n[grp1]\r\ngroupName=B\r\nnProp=2\r\nprop0name=Convergence threshold\r\n"
         "prop0value=0.5\r\nprop0desc=d\r\nprop1name=Sigma\r\nprop1value=2\r\nprop1desc=s\r\n",
         {"A", "B"}, {"Convergence threshold"}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.pszWhat);
        WriteAll(Path(), head + c.body);
        CZelTrovikSettings s;
        ASSERT_TRUE(s.Load(Path()));
        EXPECT_DOUBLE_EQ(s.m_dConvergenceThreshold, 0.5) << "the value read last is used";
        const QStringList groups = s.GroupNames();
        // The groups of the file come first, and the declared groups it lacks follow them.
        EXPECT_EQ(groups.mid(0, c.groups.size()), c.groups);
        EXPECT_EQ(s.GroupProperties(c.groups.first()), c.groupOfThreshold);
        // Each value is shown once, and the declared properties the file lacks are added with
        // their defaults to their own groups.
        QStringList shown;
        for (const QString& sGroup : groups)
            shown += s.GroupProperties(sGroup);
        // removeDuplicates returns how many entries it removed, so 0 means that no property is
        // listed in two groups.
        EXPECT_EQ(shown.removeDuplicates(), 0);
        // Sixteen declared properties plus Sigma where the file has it: 17 in the first and third
        // case, 16 in the second.
        EXPECT_EQ(shown.size(), 16 + shown.count("Sigma"));
        EXPECT_EQ(s.Values(N::MinIterations), QStringList{"10"});
        EXPECT_TRUE(s.GroupProperties("Bundle adjustment parameters").contains(N::MinIterations));

        // Once merged, the store must survive a further save and load unchanged, with 0.5 still
        // the value in use.
        ASSERT_TRUE(s.Save(Path()));
        CZelTrovikSettings reloaded;
        ASSERT_TRUE(reloaded.Load(Path()));
        EXPECT_DOUBLE_EQ(reloaded.m_dConvergenceThreshold, 0.5);
        ExpectSameStore(s, reloaded);
    }
    // The boxes are not cleared between the cases, so this covers all three: such files are
    // repaired without a message.
    EXPECT_TRUE(m_boxes.Shown().empty());
}
