/*
 * Tests the file helpers against real files in temporary folders: path and extension handling,
 * size and date, special folders, replacing a file and capped reading. The replace tests run the
 * write under a file size limit to imitate a full disk, then check that the old content survived
 * and no extra file was left behind. The special folder test takes its expected path from
 * XDG_DATA_HOME, so that variable must be set for the run.
 */
#include "nertools/Files.h"
#include "support/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

TEST(Files, TranslatePathChangesOnlyTheExtension)
{
    struct SCase { const char* path; const char* ext; const char* expected; };
    // The cases fix what counts as an extension: only the part after the last dot of the file
    // name, never a dot in a folder name, with backslashes also separating folders. A leading dot
    // belongs to the name, so ".hidden" gains ".ini" instead of being replaced. The new extension
    // may come with or without its dot, and an empty one removes the old one together with the
    // dot.
    const SCase cases[] = {
        {"/data/block/img_01.tif", "ini", "/data/block/img_01.ini"},
        {"/data/block/img_01.tif", ".geom", "/data/block/img_01.geom"},
        {"/data/v1.2/img", "ini", "/data/v1.2/img.ini"},
        {"/data/scene.tar.gz", "geom", "/data/scene.tar.geom"},
        {"D:\\Work.1\\img.TIF", "ini", "D:\\Work.1\\img.ini"},
        {"/data/.hidden", "ini", "/data/.hidden.ini"},
        {"/data/img.tif", "", "/data/img"},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(NVT_TranslatePath(QString::fromUtf8(c.path), QString::fromUtf8(c.ext), QString(), QString()),
                  QString::fromUtf8(c.expected));
    }
}

TEST(Files, SizeAndDate)
{
    QTemporaryDir dir;
    const QString sEmpty = dir.filePath(QStringLiteral("empty.til"));
    const QString sFull = dir.filePath(QStringLiteral("scene.orvex"));
    QFile(sEmpty).open(QIODevice::WriteOnly);
    {
        QFile file(sFull);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("12345");
        file.flush(); // or closing would stamp the time of the write
        ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2021, 3, 4), QTime(23, 59, 0)), QFileDevice::FileModificationTime));
    }
    EXPECT_EQ(NVT_GetFileSize(sFull), 5);
    EXPECT_EQ(NVT_GetFileSize(sEmpty), 0);
    // Both 0 and a negative result are accepted for a missing file or a folder, so callers can
    // only rely on "less than 1".
    EXPECT_LT(NVT_GetFileSize(dir.filePath(QStringLiteral("missing"))), 1);
    EXPECT_LT(NVT_GetFileSize(dir.path()), 1);

    // One minute before midnight local time, so a date taken in UTC would be wrong west of
    // Greenwich: at UTC-5 it would already be 5 March.
    EXPECT_EQ(NVT_GetFileDate(sFull, 2), QStringLiteral("20210304"));
    EXPECT_TRUE(NVT_GetFileDate(dir.filePath(QStringLiteral("missing")), 2).isEmpty());
}

TEST(Files, SpecialFolderAndRandomPath)
{
    QString sFolder;
    ASSERT_GT(NVT_GetSpecialFolder(sFolder, 4096, NVT_FOLDER_COMMON_APPDATA, 1, 1), 0);
    EXPECT_EQ(sFolder, qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/ZelTrovik/"));
    EXPECT_TRUE(QFileInfo(sFolder).isDir());
    EXPECT_EQ(NVT_GetSpecialFolder(sFolder, 4096, 5, 1, 1), 0);

    QTemporaryDir dir;
    // Only a name is produced, no file is created, and the extension is accepted with or without
    // its dot.
    const QString sFirst = NVT_GetRandomFilePath(dir.path(), QStringLiteral("vec"));
    const QString sSecond = NVT_GetRandomFilePath(dir.path(), QStringLiteral(".vec"));
    for (const QString& s : {sFirst, sSecond})
    {
        SCOPED_TRACE(s.toStdString());
        EXPECT_EQ(QFileInfo(s).absolutePath(), QDir(dir.path()).absolutePath());
        EXPECT_EQ(QFileInfo(s).suffix(), QStringLiteral("vec"));
        EXPECT_FALSE(QFileInfo::exists(s));
    }
    EXPECT_NE(sFirst, sSecond);
    EXPECT_TRUE(NVT_GetRandomFilePath(QString(), QStringLiteral("vec")).isEmpty());
}

TEST(Files, WriteFileReplacingLeavesTheOldFileWhenItCannotWrite)
{
    QTemporaryDir dir;
    const QString sPath = dir.filePath("a.txt");
    ASSERT_TRUE(NvtWriteFileReplacing(sPath, "first\r\n"));
    ASSERT_TRUE(NvtWriteFileReplacing(sPath, "second"));
    QFile file(sPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "second");
    QString sReason;
    EXPECT_FALSE(NvtWriteFileReplacing(dir.filePath("no folder/a.txt"), "x", &sReason));
    EXPECT_EQ(sReason, "No such file or directory");
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.txt"));
    EXPECT_FALSE(NvtWriteFileReplacing(dir.filePath("folder.txt"), "x", &sReason));
    EXPECT_EQ(sReason, "Is a directory");
    // Hidden files are listed too, so a temporary file left by either failed write would show up
    // here.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"a.txt"});
}

TEST(Files, WriteFileReplacingOnAFullDiskKeepsThePreviousFileAndSaysWhy)
{
    // Qt's own save file lost data here: a failed flush of its buffer was not counted.
    QTemporaryDir dir;
    const QString sPath = dir.filePath("a.txt");
    const QByteArray previous(20000, 'p');
    ASSERT_TRUE(NvtWriteFileReplacing(sPath, previous));
    // Set to something recognisable, because the last check expects the replacement file to take
    // over these permissions.
    ASSERT_TRUE(QFile::setPermissions(sPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
    // Small files stay in a write buffer until the commit; large ones are written at once.
    const struct
    {
        // Each limit is below the size, so each write must fail: at the first byte, part way, or
        // at the very last one, as with 29999 of 30000.
        int nSize;
        long long nLimit;
    } cases[] = {{100, 0}, {100, 99}, {30000, 0}, {30000, 1}, {30000, 16384}, {30000, 29999}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.nSize << " bytes, limit " << c.nLimit);
        const QByteArray next(c.nSize, 'n');
        // The result separates the outcomes: 0 for a failure with the right reason, 1 for a write
        // that claimed success, 2 for a failure with another reason.
        const int nResult = RunWithFileSizeLimit(c.nLimit, [&] {
            QString sReason;
            if (NvtWriteFileReplacing(sPath, next, &sReason))
                return 1;
            return sReason == "File too large" ? 0 : 2;
        });
        EXPECT_EQ(nResult, 0);
        QFile file(sPath);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), previous);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"a.txt"});
    }
    // A limit of exactly the file size must be enough, which shows that the failures above came
    // from the limit.
    const QByteArray next(30000, 'n');
    EXPECT_EQ(RunWithFileSizeLimit(30000, [&] { return NvtWriteFileReplacing(sPath, next) ? 0 : 1; }), 0);
    QFile file(sPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), next);
    // The mask leaves out Qt's user bits (0x0700), which describe the current user's access and
    // are not part of the expected value.
    EXPECT_EQ(QFile::permissions(sPath) & 0x7077, // owner, group, other
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
}

TEST(Files, ReadUpToTakesWhatTheDeviceHoldsAndStopsAtTheCap)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("small.ini");
    const QByteArray text = "[Settings]\r\nkey=\"value\"\r\n";
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    constexpr qint64 kCap = 32 * 1024 * 1024;
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = NvtReadUpTo(f, kCap);
    EXPECT_EQ(bytes, text);
    // What a small file holds, not the cap, is allocated.
    EXPECT_LT(bytes.capacity(), 128 * 1024);

    // A longer device is cut at the cap, across chunk boundaries too.
    QByteArray big(200 * 1024 + 7, 'x');
    // The device holds 204807 bytes. The first read takes 153603, and the next continues from that
    // position and gets the remaining 51204, which is 50 * 1024 + 4. At the end of the device the
    // result is empty.
    QBuffer buffer(&big);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    EXPECT_EQ(NvtReadUpTo(buffer, 150 * 1024 + 3).size(), 150 * 1024 + 3);
    EXPECT_EQ(NvtReadUpTo(buffer, kCap).size(), 50 * 1024 + 4); // the rest
    EXPECT_TRUE(NvtReadUpTo(buffer, kCap).isEmpty());
}
