/*
 * Checks the reading and writing of tie-point and ground-point files against byte sequences built
 * by hand. Written files are compared with these bytes, and the same bytes are put into a
 * temporary folder and read back, so an error shared by reader and writer cannot cancel itself
 * out. Further tests cover older versions, names that are empty, too long or repeated, and null or
 * missing input. Tie points are read into owning pointers, whereas ground points come back as raw
 * pointers in a map, which the tests delete.
 */
#include "LeBytes.h"

#include "project/GroundPt.h"
#include "project/PointFiles.h"
#include "project/TRPoint.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
// Builds a point with its observations in the given order. The residual and weight of an
// observation get values unlike those of a new one, so a file that carried them would fail the
// byte comparison. It also serves as the point inside a ground point.
CTRPoint MakeTiePoint(int nId, const char* szName, double dLon, double dLat, double dH,
                      std::vector<std::tuple<int, double, double>> colls, double dStatus)
{
    CTRPoint p;
    p.m_nId = nId;
    p.SetName(szName);
    p.m_pos = {dLon, dLat, dH};
    for (auto [nImage, dCol, dRow] : colls)
    {
        CTRColl c;
        c.m_nImage = nImage;
        c.m_pt = {dCol, dRow};
        c.m_residual = {1.0, 2.0, 3.0}; // not stored
        c.m_dWeight = 4.0;              // not stored
        p.m_vecColl.push_back(c);
    }
    p.m_dStatus = dStatus;
    return p;
}

// Compares with exact equality, which is right because the doubles are stored bit for bit.
void ExpectObservations(const CTRPoint& p, std::vector<std::tuple<int, double, double>> colls)
{
    // A wrong count leaves this helper at once, before the loop can index past the end.
    ASSERT_EQ(p.m_vecColl.size(), colls.size());
    for (std::size_t i = 0; i < colls.size(); ++i)
    {
        const auto [nImage, dCol, dRow] = colls[i];
        EXPECT_EQ(p.m_vecColl[i].m_nImage, nImage);
        EXPECT_EQ(p.m_vecColl[i].m_pt.X(), dCol);
        EXPECT_EQ(p.m_vecColl[i].m_pt.Y(), dRow);
        EXPECT_EQ(p.m_vecColl[i].m_residual.Z(), 0.0) << "a loaded observation is new";
        EXPECT_EQ(p.m_vecColl[i].m_dWeight, 1.0);
    }
}

// Gives each test a temporary folder of its own, which goes away with its files when the test
// ends, so tests may reuse file names.
class PointFilesTest : public ::testing::Test
{
protected:
    QString Path(const QString& sName) const { return m_dir.filePath(sName); }
    QTemporaryDir m_dir;
};
}

TEST_F(PointFilesTest, TiePointFileMatchesItsLayoutBothWays)
{
    // The layout is version and point count, then for each point its id, name length, name bytes
    // without a terminator, three coordinates, observation count, observations of an index and two
    // doubles, and last the status.
    const QByteArray fixture = CLeBytes()
                                   .I32(101)
                                   .I32(2)
                                   // point 7 "TP7"
                                   .I32(7).I32(3).Raw("TP7")
                                   .F64(11.5).F64(43.25).F64(120.75)
                                   .I32(2).I32(0).F64(10.5).F64(20.25).I32(2).F64(30.0).F64(40.5)
                                   .F64(0.5)
                                   // point 9 named "9": a name equal to the id is written as it stands
                                   .I32(9).I32(1).Raw("9")
                                   .F64(-1.0).F64(-2.0).F64(-3.0)
                                   .I32(3).I32(1).F64(1.0).F64(2.0).I32(0).F64(3.0).F64(4.0).I32(2).F64(5.0).F64(6.0)
                                   .F64(-1.0)
                                   .Bytes();
    CTRPoint a = MakeTiePoint(7, "TP7", 11.5, 43.25, 120.75, {{0, 10.5, 20.25}, {2, 30.0, 40.5}}, 0.5);
    CTRPoint b = MakeTiePoint(9, "9", -1.0, -2.0, -3.0, {{1, 1.0, 2.0}, {0, 3.0, 4.0}, {2, 5.0, 6.0}}, -1.0);
    std::vector<CTRPoint*> points{&a, &b};
    ASSERT_EQ(WriteTiePointsFile(&points, Path("w.tps"), nullptr), 1);
    // Compared as hex so that a failure shows readable bytes.
    EXPECT_EQ(ReadFileBytes(Path("w.tps")).toHex(), fixture.toHex());

    // The reader gets the hand-made bytes, not the file just written.
    ASSERT_TRUE(WriteFileBytes(Path("r.tps"), fixture));
    std::vector<std::unique_ptr<CTRPoint>> read;
    QString sError;
    ASSERT_EQ(ReadTiePointsFile(Path("r.tps"), read, nullptr, sError), 1) << sError.toStdString();
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0]->m_nId, 7);
    EXPECT_STREQ(read[0]->m_szName, "TP7");
    EXPECT_EQ(read[0]->m_pos.X(), 11.5);
    EXPECT_EQ(read[0]->m_pos.Y(), 43.25);
    EXPECT_EQ(read[0]->m_pos.Z(), 120.75);
    ExpectObservations(*read[0], {{0, 10.5, 20.25}, {2, 30.0, 40.5}});
    EXPECT_EQ(read[0]->m_dStatus, 0.5);
    EXPECT_STREQ(read[1]->m_szName, "9");
    // The observations keep the file's order 1, 0, 2; they are not sorted by image.
    ExpectObservations(*read[1], {{1, 1.0, 2.0}, {0, 3.0, 4.0}, {2, 5.0, 6.0}});
    EXPECT_EQ(read[1]->m_dStatus, -1.0);

    // No point list and a folder that does not exist both give 0.
    EXPECT_EQ(WriteTiePointsFile(nullptr, Path("n.tps"), nullptr), 0);
    EXPECT_EQ(WriteTiePointsFile(&points, Path("no/such/folder.tps"), nullptr), 0);
}

TEST_F(PointFilesTest, TiePointNameLengthsZeroAndBeyondTheField)
{
    // Length 0: no name bytes, read back as the id. Written so too.
    CTRPoint unnamed = MakeTiePoint(42, "", 1.0, 2.0, 3.0, {{0, 1.0, 1.0}, {1, 2.0, 2.0}}, 0.0);
    std::vector<CTRPoint*> points{&unnamed};
    ASSERT_EQ(WriteTiePointsFile(&points, Path("zero.tps"), nullptr), 1);
    const QByteArray zero = ReadFileBytes(Path("zero.tps"));
    // The name length stands at offset 12, behind three integers of 4 bytes each.
    EXPECT_EQ(zero.mid(12, 4), CLeBytes().I32(0).Bytes()) << "name length after version, count and id";
    // Four integers make 16 bytes, the position 24, the observation count 4, two observations of 4
    // + 8 + 8 bytes 40, and the status 8: 92 bytes, with none for a name.
    EXPECT_EQ(zero.size(), 4 + 4 + 4 + 4 + 24 + 4 + 2 * 20 + 8);

    // Length 300: the first 255 bytes are kept and the fields after the name still line up.
    QByteArray longName(300, 'x');
    // Changing letters show which characters were kept; a run of one letter would only show how
    // many.
    for (int i = 0; i < 300; ++i)
        longName[i] = static_cast<char>('a' + i % 26);
    // The reader must still step over all 300 name bytes. If it stopped after the 255 it keeps,
    // the remaining 45 would be taken for coordinates.
    const QByteArray file = CLeBytes()
                                .I32(101).I32(1)
                                .I32(5).I32(300).Raw(longName)
                                .F64(7.0).F64(8.0).F64(9.0)
                                .I32(2).I32(0).F64(0.25).F64(0.5).I32(1).F64(0.75).F64(1.0)
                                .F64(2.5)
                                .Bytes();
    ASSERT_TRUE(WriteFileBytes(Path("long.tps"), file));
    std::vector<std::unique_ptr<CTRPoint>> read;
    QString sError;
    ASSERT_EQ(ReadTiePointsFile(Path("zero.tps"), read, nullptr, sError), 1);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_STREQ(read[0]->m_szName, "42");
    // The vector still holds the point of the previous file; the size of 1 below shows that
    // reading replaces the contents instead of adding to them.
    ASSERT_EQ(ReadTiePointsFile(Path("long.tps"), read, nullptr, sError), 1);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(QByteArray(read[0]->m_szName), longName.left(255));
    EXPECT_EQ(read[0]->m_pos.Z(), 9.0);
    ExpectObservations(*read[0], {{0, 0.25, 0.5}, {1, 0.75, 1.0}});
    EXPECT_EQ(read[0]->m_dStatus, 2.5);

    // The 255 kept characters are written back as a length of 255.
    std::vector<CTRPoint*> again{read[0].get()};
    ASSERT_EQ(WriteTiePointsFile(&again, Path("again.tps"), nullptr), 1);
    EXPECT_EQ(ReadFileBytes(Path("again.tps")).mid(12, 4 + 255), CLeBytes().I32(255).Raw(longName.left(255)).Bytes());
}

TEST_F(PointFilesTest, TiePointFileVersion100HasNoNamesAndEarlierVersionsNoPoints)
{
    // In this version the coordinates follow the id directly, with neither a name length nor name
    // bytes. The name is then made from the id.
    const QByteArray v100 = CLeBytes()
                                .I32(100).I32(1)
                                .I32(3).F64(1.0).F64(2.0).F64(3.0)
                                .I32(2).I32(0).F64(1.0).F64(1.0).I32(1).F64(2.0).F64(2.0)
                                .F64(0.0)
                                .Bytes();
    ASSERT_TRUE(WriteFileBytes(Path("v100.tps"), v100));
    // The header announces five points and nothing follows. The file must still be read
    // successfully, with the count ignored and the earlier contents of the vector cleared.
    ASSERT_TRUE(WriteFileBytes(Path("v99.tps"), CLeBytes().I32(99).I32(5).Bytes()));
    std::vector<std::unique_ptr<CTRPoint>> read;
    QString sError;
    ASSERT_EQ(ReadTiePointsFile(Path("v100.tps"), read, nullptr, sError), 1);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_STREQ(read[0]->m_szName, "3");
    ASSERT_EQ(ReadTiePointsFile(Path("v99.tps"), read, nullptr, sError), 1);
    EXPECT_TRUE(read.empty());
    EXPECT_EQ(ReadTiePointsFile(Path("missing.tps"), read, nullptr, sError), 0);
    EXPECT_TRUE(sError.isEmpty()) << "a missing file is no error";
}

TEST_F(PointFilesTest, GroundPointFileMatchesItsLayoutBothWays)
{
    // Unlike in the tie-point file, the name fills a fixed field of 256 bytes. Before it stand the
    // map position, the residuals, the used flag and the id; after it the geographic position, two
    // variances, the status and the observations.
    const QByteArray fixture = CLeBytes()
                                   .I32(102).I32(1)
                                   .F64(500100.5).F64(4800200.25).F64(310.0)
                                   .F64(0.1).F64(-0.2).F64(0.0)
                                   .I32(1).I32(12)
                                   .Padded("GCP_12", 256)
                                   .F64(11.9).F64(43.5).F64(357.5)
                                   .F64(0.04).F64(0.09)
                                   .F64(0.75)
                                   .I32(2).I32(0).F64(100.5).F64(200.5).I32(1).F64(300.5).F64(400.5)
                                   .Bytes();
    // The Z residual is not set here, so the 0.0 in the expected bytes also checks its initial
    // value.
    CGroundPt gp;
    gp.m_dX = 500100.5;
    gp.m_dY = 4800200.25;
    gp.m_dZ = 310.0;
    gp.m_dResX = 0.1;
    gp.m_dResY = -0.2;
    gp.m_bUsed = 1;
    gp.m_point = MakeTiePoint(12, "GCP_12", 11.9, 43.5, 357.5, {{0, 100.5, 200.5}, {1, 300.5, 400.5}}, 0.75);
    gp.m_point.m_dVarXY = 0.04;
    gp.m_point.m_dVarZ = 0.09;
    std::map<QString, CGroundPt*> map{{"GCP_12", &gp}};
    ASSERT_EQ(SaveGroundPoints(Path("w.col"), &map), 1);
    EXPECT_EQ(ReadFileBytes(Path("w.col")).toHex(), fixture.toHex());

    ASSERT_TRUE(WriteFileBytes(Path("r.col"), fixture));
    // This point must come from new, because loading deletes what the map already holds.
    std::map<QString, CGroundPt*> read{{"stale", new CGroundPt}};
    ASSERT_EQ(LoadGroundPoints(Path("r.col"), &read), 1);
    ASSERT_EQ(read.size(), 1u) << "the map's earlier points are deleted";
    const CGroundPt& r = *read.at("GCP_12");
    EXPECT_EQ(r.m_dX, 500100.5);
    EXPECT_EQ(r.m_dResY, -0.2);
    EXPECT_EQ(r.m_bUsed, 1);
    EXPECT_EQ(r.m_point.m_nId, 12);
    EXPECT_EQ(r.m_point.m_pos.Z(), 357.5);
    EXPECT_EQ(r.m_point.m_dVarZ, 0.09);
    EXPECT_EQ(r.m_point.m_dStatus, 0.75);
    ExpectObservations(r.m_point, {{0, 100.5, 200.5}, {1, 300.5, 400.5}});
    // After loading, the caller owns the points and has to delete them.
    for (auto& [name, p] : read)
        delete p;

    EXPECT_EQ(SaveGroundPoints(Path("n.col"), nullptr), 0);
    EXPECT_EQ(LoadGroundPoints(Path("r.col"), nullptr), 0);
}

TEST_F(PointFilesTest, GroundPointFileEarlyVersionsAndNames)
{
    // Appends one record as the given version stores it: the name field from 102 on, the stored
    // residual length from 101 on, and no observations. The residual is (dResX, 4, 0).
    auto record = [](CLeBytes& b, int nVersion, int nId, const QByteArray& name, double dResX) {
        b.F64(1.0).F64(2.0).F64(3.0).F64(dResX).F64(4.0).F64(0.0).I32(0).I32(nId);
        if (nVersion >= 102)
            b.Padded(name, 256);
        b.F64(0.0).F64(0.0).F64(0.0).F64(0.0).F64(0.0);
        if (nVersion >= 101)
            b.F64(9.5);
        b.I32(0);
    };
    // The stored name goes into both records of a file, so a name that is not empty makes them
    // collide on one key, while an empty one keeps them apart as "7" and "8".
    struct SCase
    {
        int nVersion;
        const char* pszName; ///< stored name of the second point (version 102 only)
        QString sKey;        ///< name it is kept under
        double dStatus;      ///< residual length read back
    } cases[] = {
        {100, "", "8", 5.0},       // no name, length of (3, 4, 0)
        {101, "", "8", 9.5},       // no name, stored residual length
        {102, "", "8", 9.5},       // empty name: the id
        {102, "P", "P", 9.5},      // both points named "P": the later one replaces the earlier
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.nVersion);
        CLeBytes b;
        b.I32(c.nVersion).I32(2);
        record(b, c.nVersion, 7, c.pszName, 0.0);
        // With an X residual of 3 the computed length is 5.0, while the first record's would be
        // 4.0, so taking the status from the wrong point would be noticed.
        record(b, c.nVersion, 8, c.pszName, 3.0);
        ASSERT_TRUE(WriteFileBytes(Path("e.col"), b.Bytes()));
        std::map<QString, CGroundPt*> read;
        ASSERT_EQ(LoadGroundPoints(Path("e.col"), &read), 1);
        // Checked first, since at() would throw on a missing key.
        ASSERT_TRUE(read.count(c.sKey));
        EXPECT_EQ(read.size(), QByteArray(c.pszName).isEmpty() ? 2u : 1u);
        EXPECT_EQ(read.at(c.sKey)->m_point.m_nId, 8);
        EXPECT_DOUBLE_EQ(read.at(c.sKey)->m_point.m_dStatus, c.dStatus);
        for (auto& [name, p] : read)
            delete p;
    }

    // A name field without a terminator keeps 255 characters.
    CLeBytes b;
    b.I32(102).I32(1);
    // All 256 bytes are letters, so the field holds no zero byte. One place goes to the
    // terminator, which leaves 255.
    record(b, 102, 1, QByteArray(256, 'n'), 0.0);
    ASSERT_TRUE(WriteFileBytes(Path("full.col"), b.Bytes()));
    std::map<QString, CGroundPt*> read;
    ASSERT_EQ(LoadGroundPoints(Path("full.col"), &read), 1);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(std::strlen(read.begin()->second->m_point.m_szName), 255u);
    delete read.begin()->second;

    // Before version 100 the file holds no points.
    ASSERT_TRUE(WriteFileBytes(Path("v99.col"), CLeBytes().I32(99).I32(3).Bytes()));
    // The map still holds the pointer deleted above. Loading deletes the map's earlier points, so
    // without this it would be deleted twice.
    read.clear();
    EXPECT_EQ(LoadGroundPoints(Path("v99.col"), &read), 1);
    EXPECT_TRUE(read.empty());
    // A missing file gives 0, unlike a file from before version 100, which loads successfully with
    // no points.
    EXPECT_EQ(LoadGroundPoints(Path("missing.col"), &read), 0);
}
