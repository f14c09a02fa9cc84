// Damaged project and point files: every file cut at every length, and with bytes flipped at
// every place, either fails cleanly or loads a consistent project; nothing crashes.

#include "LeBytes.h"

#include "geometry/PQProjection.h"
#include "project/GroundPt.h"
#include "project/PointFiles.h"
#include "project/ProjectState.h"
#include "project/TRImage.h"
#include "project/TRPoint.h"
#include "support/TestData.h"
#include "ui/MessageBox.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace
{
/// What every load must leave: no project at all, or one whose points all name its images.
void ExpectConsistent(const CProjectState& state)
{
    // Taken once, as each image index below is checked against this count.
    const int nImages = static_cast<int>(state.m_images.size());
    if (state.m_strProjectFolder.isEmpty())
    {
        // An empty project folder marks that no project is open, and then nothing of an earlier or
        // half-read one may remain.
        EXPECT_EQ(nImages, 0);
        EXPECT_TRUE(state.m_tiePoints.empty());
        EXPECT_TRUE(state.m_mapGcp.empty());
        EXPECT_TRUE(state.m_mapCheckPoints.empty());
        EXPECT_EQ(state.m_pWgs84ToProject, nullptr);
        return;
    }
    for (const CTRImage* pImage : state.m_images)
        EXPECT_NE(pImage, nullptr);
    auto expectImages = [nImages](const CTRPoint& point) {
        // A length below NameSize means that the terminating zero still lies inside the array.
        EXPECT_LT(std::strlen(point.m_szName), std::size_t(CTRPoint::NameSize));
        for (const CTRColl& c : point.m_vecColl)
        {
            // Indexes into m_images, so with three images only 0, 1 and 2 are valid.
            EXPECT_GE(c.m_nImage, 0);
            EXPECT_LT(c.m_nImage, nImages);
        }
    };
    for (const CTRPoint* pPoint : state.m_tiePoints)
    {
        // A tie point links images and needs measurements in at least two. Ground points are not
        // held to this.
        EXPECT_GE(pPoint->m_vecColl.size(), 2u);
        expectImages(*pPoint);
    }
    for (const auto* pMap : {&state.m_mapGcp, &state.m_mapCheckPoints})
        for (const auto& [name, pGp] : *pMap)
        {
            // The key repeats the name stored in the point, and a damaged name must not let the
            // two drift apart.
            EXPECT_EQ(name, pGp->m_point.NameText());
            expectImages(pGp->m_point);
        }
}

/// Every cut of `bytes` (the whole file excluded), then every byte flipped in turn.
template <class FLoad> void CutAndFlip(const QByteArray& bytes, FLoad load)
{
    // Starts at 0, so the empty file is one of the cuts; a file of 100 bytes gives cuts of 0 to 99
    // bytes.
    for (qsizetype n = 0; n < bytes.size(); ++n)
    {
        SCOPED_TRACE(testing::Message() << "cut at " << n);
        load(bytes.left(n), true);
    }
    for (qsizetype i = 0; i < bytes.size(); ++i)
    {
        SCOPED_TRACE(testing::Message() << "byte " << i << " flipped");
        QByteArray flipped = bytes;
        // XOR with a non-zero value changes the byte whatever it holds: 0x00 becomes 0xA5 and 0x01
        // becomes 0xA4. The fresh copy in each round keeps the damage to a single byte.
        flipped[i] = static_cast<char>(flipped[i] ^ 0xA5);
        load(flipped, false);
    }
}

class FileRobustnessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        CPQProjection::FillDatumTable();
        m_sFolder = m_dir.path() + "/p/";
        ASSERT_TRUE(QDir().mkpath(m_sFolder));
        m_sFile = m_sFolder + "p.orvex";

        // A valid project: the triplet in UTM 31N, two tie points, one GCP.
        CProjectState state;
        state.m_strProjectFile = m_sFile;
        for (int i = 1; i <= 3; ++i)
            state.AddImage(CTRImage::Create(&state, TestDataPath(QStringLiteral("pleiades-triplet/img_0%1.tif").arg(i))));
        state.m_nProjectionType = 1;
        state.SetDatum(CProjectState::FindDatumByName("World Geodetic System 1984"));
        state.m_nZone = 31;
        state.m_nBandCount = 1;
        state.m_vecBandNames = state.m_vecDisplayBands = state.m_vecSelectedBands = {"P"};
        ASSERT_EQ(state.SaveProject(m_sFile, 105), 1);
        // The tests damage copies of these bytes, so the intact file stays available after m_sFile
        // has been overwritten.
        m_project = ReadFileBytes(m_sFile);

        CTRPoint a, b;
        a.m_nId = 1;
        a.SetName("first");
        b.m_nId = 2;
        for (CTRPoint* p : {&a, &b})
            for (int i = 0; i < 3; ++i)
            {
                CTRColl c;
                c.m_nImage = i;
                // Image 0 gets (0, 0), image 1 (10, 20) and image 2 (20, 40).
                c.m_pt = {10.0 * i, 20.0 * i};
                p->m_vecColl.push_back(c);
            }
        std::vector<CTRPoint*> points{&a, &b};
        ASSERT_EQ(WriteTiePointsFile(&points, m_sFolder + "t.tps", nullptr), 1);
        m_tiePoints = ReadFileBytes(m_sFolder + "t.tps");
        // Only the bytes are needed. Removing the file leaves the project folder without point
        // files until a test writes one.
        QFile::remove(m_sFolder + "t.tps");

        CGroundPt gp;
        gp.m_point = a;
        // The key equals the name set on the point, as ExpectConsistent demands. The map holds the
        // address of a local object and does not own it.
        std::map<QString, CGroundPt*> map{{"first", &gp}};
        ASSERT_EQ(SaveGroundPoints(m_sFolder + "g.col", &map), 1);
        m_groundPoints = ReadFileBytes(m_sFolder + "g.col");
        QFile::remove(m_sFolder + "g.col");
    }

    QTemporaryDir m_dir;
    QString m_sFolder, m_sFile;
    QByteArray m_project, m_tiePoints, m_groundPoints;
    CScriptedMessageBoxService m_boxes;
    // Members are built in order of declaration and destroyed in reverse, so the guard has to stay
    // below the service it refers to.
    CMessageBoxServiceGuard m_guard{m_boxes};
};
}

TEST_F(FileRobustnessTest, DamagedProjectFileFailsOrLoadsConsistently)
{
    CProjectState state;
    ASSERT_EQ(state.OpenProject(m_sFile), 1);
    EXPECT_EQ(state.m_images.size(), 3u);
    int nLoaded = 0;
    // The same state takes each damaged file in turn, so leftovers of the load before are checked
    // as well.
    CutAndFlip(m_project, [&](const QByteArray& bytes, bool bCut) {
        // A fatal assertion inside a lambda leaves only the lambda; CutAndFlip goes on with the
        // next variant.
        ASSERT_TRUE(WriteFileBytes(m_sFile, bytes));
        const int bOpened = state.OpenProject(m_sFile);
        if (bCut)
        {
            EXPECT_EQ(bOpened, 0) << "a truncated project file never opens";
        }
        nLoaded += bOpened;
        ExpectConsistent(state);
    });
    // Without this the test would also pass if the reader refused every damaged file.
    EXPECT_GT(nLoaded, 0) << "flips inside texts and numbers still load";
}

TEST_F(FileRobustnessTest, DamagedPointFilesLoadTheirCompleteRecordsOrAConsistentSet)
{
    ASSERT_TRUE(WriteFileBytes(m_sFile, m_project));
    CProjectState state;
    ASSERT_EQ(state.OpenProject(m_sFile), 1);
    const QString sTps = m_sFolder + PointFiles::AutomaticTiePointsFile;
    CutAndFlip(m_tiePoints, [&](const QByteArray& bytes, bool bCut) {
        ASSERT_TRUE(WriteFileBytes(sTps, bytes));
        std::vector<std::unique_ptr<CTRPoint>> read;
        QString sError;
        // Damage is not reported by the return value, which stays 1, but by the error text, while
        // the records read so far are still handed over.
        EXPECT_EQ(ReadTiePointsFile(sTps, read, nullptr, sError), 1);
        const int n = state.LoadTiePointFiles(0, nullptr);
        if (bCut)
        {
            // The complete records before the cut, as they were written.
            EXPECT_FALSE(sError.isEmpty()) << "a cut file is damaged";
            // Two points were written with the ids 1 and 2, so record k must carry id k + 1, and a
            // cut can only drop records from the end.
            ASSERT_LE(read.size(), 2u);
            for (std::size_t k = 0; k < read.size(); ++k)
                EXPECT_EQ(read[k]->m_nId, static_cast<int>(k) + 1);
            EXPECT_EQ(n, static_cast<int>(read.size()));
        }
        ExpectConsistent(state);
    });
    // Removed so that the openings below meet only one damaged file, the one with ground points.
    QFile::remove(sTps);

    const QString sCol = m_sFolder + PointFiles::GcpFile;
    CutAndFlip(m_groundPoints, [&](const QByteArray& bytes, bool bCut) {
        ASSERT_TRUE(WriteFileBytes(sCol, bytes));
        // The ground points are read as part of opening the project, so it is opened anew for each
        // variant.
        const int bOpened = state.OpenProject(m_sFile);
        EXPECT_EQ(bOpened, 1) << "a damaged point file does not stop the project";
        if (bCut)
        {
            EXPECT_TRUE(state.m_mapGcp.empty()) << "the file's one point is cut";
        }
        ExpectConsistent(state);
    });
}
