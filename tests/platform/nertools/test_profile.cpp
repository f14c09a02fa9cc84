/*
 * Checks the INI file class and the user profile functions. The IniFile tests mostly put known
 * bytes on disk, load them, and compare values or the exact bytes saved. The Profile tests either
 * start a helper program with its own configuration folder, or call the NVT functions in this
 * process, where they share the one file at NVT_GetUserProfilePath. For that reason they use
 * separate sections, and the test that spoils the file writes the earlier content back.
 */
#include "nertools/IniFile.h"
#include "nertools/Profile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace
{
// Opened without text conversion, so CR LF can be compared byte for byte. A file that cannot be
// opened looks the same as an empty one.
QByteArray ReadAll(const QString& sPath)
{
    QFile file(sPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteAll(const QString& sPath, const QByteArray& bytes)
{
    // The folder may not exist yet, and QFile would not create it.
    QDir().mkpath(QFileInfo(sPath).absolutePath());
    QFile file(sPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Runs the profile tool as a separate program start with its own configuration folder.
QString RunTool(const QString& sConfigHome, const QStringList& args, int* pExitCode = nullptr)
{
    QProcess process;
    // The environment set on a QProcess replaces the inherited one completely, so it starts as a
    // copy and only the configuration folder is changed.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), sConfigHome);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(ZT_PROFILE_TOOL), args);
    // Exit code and output are complete only once the process has ended.
    EXPECT_TRUE(process.waitForFinished(30000));
    if (pExitCode)
        *pExitCode = process.exitCode();
    return QString::fromUtf8(process.readAllStandardOutput());
}
} // namespace

TEST(IniFile, ReadsWithWindowsProfileRules)
{
    QTemporaryDir dir;
    const QString sPath = dir.filePath(QStringLiteral("image.ini"));
    // Mixes CR LF with bare LF, blanks around names and values, both kinds of quotes, a repeated
    // key and a repeated section.
    WriteAll(sPath, "orphan=before any section\r\n"
                    "; a comment=not a key\r\n"
                    "[Display]\r\n"
                    "  Min = 12.5  \r\n"
                    "Max=\"  4095 \"\n"
                    "Name='quoted'\r\n"
                    "Empty=\r\n"
                    "min=second one is ignored\r\n"
                    "no equal sign\r\n"
                    "[ display ]\r\n"
                    "Extra=in the repeated section\r\n"
                    "[Other]\n"
                    "Min=7\n");
    CIniFile ini(sPath);
    ASSERT_TRUE(ini.Load());

    struct SCase { const char* section; const char* key; const char* expected; };
    // Section and key names match in any case. Blanks around a value go first and then one pair of
    // quotes, so Max keeps the blanks inside its quotes. The first of equal keys counts, which
    // gives 12.5 for MIN. A key that is present but empty gives an empty value, not the default.
    const SCase cases[] = {
        {"display", "MIN", "12.5"},
        {"Display", "Max", "  4095 "},
        {"Display", "name", "quoted"},
        {"Display", "Empty", ""},
        {"Other", "min", "7"},
        {"Display", "Extra", "<default>"},  // the first of equal sections is the one read
        {"Display", "orphan", "<default>"},
        {"Display", "; a comment", "<default>"},
        {"Missing", "Min", "<default>"},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(ini.Value(QString::fromUtf8(c.section), QString::fromUtf8(c.key), QStringLiteral("<default>")),
                  QString::fromUtf8(c.expected));
    }
    // The repeated section is listed once, in its first spelling.
    EXPECT_EQ(ini.Sections(), (QStringList{QStringLiteral("Display"), QStringLiteral("Other")}));
    // Repeated keys, comments and lines without an equal sign do not appear.
    EXPECT_EQ(ini.Keys(QStringLiteral("DISPLAY")),
              (QStringList{QStringLiteral("Min"), QStringLiteral("Max"), QStringLiteral("Name"), QStringLiteral("Empty")}));
}

TEST(IniFile, WriteKeepsOtherContentAndWritesCrLf)
{
    QTemporaryDir dir;
    const QString sPath = dir.filePath(QStringLiteral("sub/image.ini"));
    WriteAll(sPath, "; stretch of the image\n"
                    "[Display]\n"
                    "Min=1\n"
                    "Max=2\n"
                    "\n"
                    "[Other]\n"
                    "Keep=me\n");
    CIniFile ini(sPath);
    ASSERT_TRUE(ini.Load());
    // An existing key is changed in place and keeps the spelling of the file, Min.
    EXPECT_TRUE(ini.SetValue(QStringLiteral("DISPLAY"), QStringLiteral("min"), QStringLiteral("10")));
    // A new key goes after the last entry of its section, before the blank line that separates it
    // from [Other].
    EXPECT_TRUE(ini.SetValue(QStringLiteral("display"), QStringLiteral("Gamma"), QStringLiteral("1.5")));
    // A missing section is added at the end of the file.
    EXPECT_TRUE(ini.SetValue(QStringLiteral("New"), QStringLiteral("Key"), QStringLiteral("v")));
    // Changes can be read back before anything is saved.
    EXPECT_EQ(ini.Value(QStringLiteral("Display"), QStringLiteral("MIN")), QStringLiteral("10"));
    ASSERT_TRUE(ini.Save());

    // All lines get CR LF, including the untouched ones that were read with a bare LF.
    EXPECT_EQ(ReadAll(sPath), QByteArray("; stretch of the image\r\n"
                                         "[Display]\r\n"
                                         "Min=10\r\n"
                                         "Max=2\r\n"
                                         "Gamma=1.5\r\n"
                                         "\r\n"
                                         "[Other]\r\n"
                                         "Keep=me\r\n"
                                         "[New]\r\n"
                                         "Key=v\r\n"));
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("sub"))).entryList(QDir::Files),
              QStringList{QStringLiteral("image.ini")}); // no temporary left behind
}

TEST(IniFile, RefusesWhatCannotBeStoredInOneLine)
{
    struct SCase { const char* section; const char* key; const char* value; };
    // Each of these would read back as something else. The key K=1 with value v would be the line
    // K=1=v, read as key K with value 1=v. A bracket would end the section name early or make the
    // key look like a section, and a semicolon would turn the line into a comment.
    const SCase cases[] = {
        {"S", "", "v"},          {"S", "   ", "v"},       {"S", "K", "two\nlines"},
        {"S", "K", "cr\r"},      {"S", "K=1", "v"},       {"S\n[X]", "K", "v"},
        {"S]", "K", "v"},        {"S", "[K", "v"},        {"S", ";K", "v"},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key + "/" + c.value);
        CIniFile ini;
        EXPECT_FALSE(ini.SetValue(QString::fromUtf8(c.section), QString::fromUtf8(c.key), QString::fromUtf8(c.value)));
        // A refused call must not leave the section S behind either.
        EXPECT_TRUE(ini.Sections().isEmpty());
    }
}

TEST(IniFile, FailedReadOrWriteLeavesFilesAlone)
{
    QTemporaryDir dir;
    // A folder where the file's folder should be: the write fails and reports it.
    WriteAll(dir.filePath(QStringLiteral("blocker")), "x");
    // blocker is a plain file, so no folder of that name can be created for image.ini.
    CIniFile blocked(dir.filePath(QStringLiteral("blocker/image.ini")));
    // A file that does not exist loads as an empty one, so the trouble only shows when saving.
    EXPECT_TRUE(blocked.Load());
    blocked.SetValue(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("v"));
    QString sError;
    EXPECT_FALSE(blocked.Save(&sError));
    EXPECT_FALSE(sError.isEmpty());

    // A file that is not valid UTF-8 is read as Latin-1, as the Windows build wrote it.
    const QString sLatin = dir.filePath(QStringLiteral("latin.ini"));
    // The byte FC cannot occur in UTF-8. In Latin-1 it is the u with two dots, which UTF-8 writes
    // as C3 BC, as expected below.
    WriteAll(sLatin, "[S]\r\nName=Z\xfcrich\r\n");
    CIniFile latin(sLatin);
    ASSERT_TRUE(latin.Load());
    EXPECT_EQ(latin.Value(QStringLiteral("s"), QStringLiteral("name")), QString::fromUtf8("Z\xc3\xbcrich"));
}

TEST(Profile, ValueReadBackAtLaterProgramStarts)
{
    QTemporaryDir config;
    int nExit = -1;
    // Each run is a process of its own, so a value can only come back through the file in the
    // configuration folder, not from memory.
    RunTool(config.path(), {QStringLiteral("write"), QStringLiteral("BundleQuality"), QStringLiteral("GoodTP"),
                            QStringLiteral("0.75")}, &nExit);
    ASSERT_EQ(nExit, 0);
    RunTool(config.path(), {QStringLiteral("write"), QStringLiteral("NewProject"), QStringLiteral("CurrentFolder"),
                            QStringLiteral("/data/blocks")}, &nExit);
    ASSERT_EQ(nExit, 0);

    // Later starts, with the names written in another case.
    EXPECT_EQ(RunTool(config.path(), {QStringLiteral("read"), QStringLiteral("bundlequality"), QStringLiteral("GOODTP"),
                                      QStringLiteral("dflt")}),
              QStringLiteral("0.75"));
    EXPECT_EQ(RunTool(config.path(), {QStringLiteral("read"), QStringLiteral("NEWPROJECT"), QStringLiteral("currentfolder"),
                                      QStringLiteral("dflt")}),
              QStringLiteral("/data/blocks"));
    EXPECT_EQ(RunTool(config.path(), {QStringLiteral("read"), QStringLiteral("BundleQuality"), QStringLiteral("Missing"),
                                      QStringLiteral("dflt")}),
              QStringLiteral("dflt"));

    // Reading, even of a key that is missing, has added nothing to the file.
    EXPECT_EQ(ReadAll(config.filePath(QStringLiteral("ZelTrovik/ZelTrovik.ini"))),
              QByteArray("[BundleQuality]\r\nGoodTP=0.75\r\n[NewProject]\r\nCurrentFolder=/data/blocks\r\n"));
}

// Values the reading rules would change (blanks at either end, one pair of outer quotes), such
// as a separator set of one blank, read back as they were written; plain values are stored bare.
TEST(Profile, WrittenValuesReadBackUnchanged)
{
    // Stored bare, 'a' would read back as a, and a lone blank as nothing. A single quote mark and
    // the unequal pair in 'x" are no outer pair and must survive as well. The empty value must
    // come back empty, not as the default.
    const char* const values[] = {" ", " ;,", "\t", "a ", " a", "'a'", "\"a b\"", "\"", "'x\"", "a b", ""};
    for (const char* v : values)
    {
        // The brackets make blanks at either end visible in a failure message.
        SCOPED_TRACE(std::string("[") + v + "]");
        ASSERT_TRUE(NVT_WriteUserProfileString(QStringLiteral("PointFile"), QStringLiteral("Separators"),
                                               QString::fromUtf8(v)));
        QString sRead;
        NVT_GetUserProfileString(QStringLiteral("PointFile"), QStringLiteral("Separators"), QStringLiteral("<default>"),
                                 sRead, 128);
        EXPECT_EQ(sRead, QString::fromUtf8(v));
    }
    // The blank here is inside the value, so no quotes are needed around it.
    ASSERT_TRUE(NVT_WriteUserProfileString(QStringLiteral("PointFile"), QStringLiteral("Separators"), QStringLiteral(", ;")));
    EXPECT_TRUE(ReadAll(NVT_GetUserProfilePath()).contains("Separators=, ;\r\n"));
}

TEST(Profile, ValueIsTruncatedToTheCallersSize)
{
    ASSERT_TRUE(NVT_WriteUserProfileString(QStringLiteral("Truncation"), QStringLiteral("Key"), QStringLiteral("abcdef")));
    struct SCase { int nSize; const char* expected; };
    // The size counts a terminating null as in a C buffer: 4 leaves room for abc, 7 for all six
    // characters, and 0 or 1 for none.
    const SCase cases[] = {{0, ""}, {1, ""}, {4, "abc"}, {7, "abcdef"}, {4096, "abcdef"}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.nSize);
        // Shows that the output is replaced even when nothing fits.
        QString sValue = QStringLiteral("stale");
        EXPECT_EQ(NVT_GetUserProfileString(QStringLiteral("truncation"), QStringLiteral("key"), QString(), sValue, c.nSize),
                  int(qstrlen(c.expected)));
        EXPECT_EQ(sValue, QString::fromUtf8(c.expected));
    }
    QString sDefault;
    // The default is cut by the same rule: size 3 leaves two of its four characters.
    EXPECT_EQ(NVT_GetUserProfileString(QStringLiteral("Truncation"), QStringLiteral("None"), QStringLiteral("#%@+"),
                                       sDefault, 3), 2);
    EXPECT_EQ(sDefault, QStringLiteral("#%"));
}

TEST(Profile, UnreadableProfileIsNeverOverwritten)
{
    const QString sPath = NVT_GetUserProfilePath();
    // Kept so that the shared profile can be written back at the end.
    const QByteArray saved = ReadAll(sPath);
    {
        QFile file(sPath);
        QDir().mkpath(QFileInfo(sPath).absolutePath());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // One byte more than CIniFile accepts, so loading it must fail.
        ASSERT_TRUE(file.resize(CIniFile::MaxFileBytes + 1)); // sparse, too big to be a profile
    }
    // Storing one value means rewriting the whole file. If the failed load were taken for an empty
    // profile, all the other settings would be lost, so the write has to give 0 and leave the size
    // as it was.
    EXPECT_EQ(NVT_WriteUserProfileString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("v")), 0);
    EXPECT_EQ(QFileInfo(sPath).size(), CIniFile::MaxFileBytes + 1);
    QString sValue;
    NVT_GetUserProfileString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("dflt"), sValue, 64);
    EXPECT_EQ(sValue, QStringLiteral("dflt"));
    WriteAll(sPath, saved);
}

TEST(IniFile, LoneCarriageReturnEndsALineSoWhatLoadsCanBeSaved)
{
    // Found by fuzzing the settings file: a value with a lone CR loaded, and then no save of it
    // could be written (SetValue refuses line breaks).
    QTemporaryDir dir;
    const QString sPath = dir.filePath(QStringLiteral("settings.ini"));
    // The CR after Grid ends that line, the first CR after Step ends the next, and the CR LF that
    // follows is an empty line.
    WriteAll(sPath, "[grp0]\r\nprop0name=Grid\rStep\r\r\nprop0value=100\n");
    CIniFile ini(sPath);
    ASSERT_TRUE(ini.Load());
    EXPECT_EQ(ini.Value(QStringLiteral("grp0"), QStringLiteral("prop0name")), QStringLiteral("Grid"));
    EXPECT_EQ(ini.Value(QStringLiteral("grp0"), QStringLiteral("prop0value")), QStringLiteral("100"));
    // Setting a value to what was just read must be accepted, which a CR inside the value would
    // prevent.
    EXPECT_TRUE(ini.SetValue(QStringLiteral("grp0"), QStringLiteral("prop0name"),
                             ini.Value(QStringLiteral("grp0"), QStringLiteral("prop0name"))));
    ASSERT_TRUE(ini.Save());
    // Step and the empty line stay as lines of their own, now ended by CR LF.
    EXPECT_EQ(ReadAll(sPath), QByteArray("[grp0]\r\nprop0name=Grid\r\nStep\r\n\r\nprop0value=100\r\n"));
}
