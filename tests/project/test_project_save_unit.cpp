// The project file and the point files are saved as one unit: a kill at any moment of the save
// or a full disk leaves the previous project or the new one, never observations on another image.

#include "cad/cad.h"
#include "geometry/PQProjection.h"
#include "project/EntBundlePt.h"
#include "project/GroundPt.h"
#include "project/OverviewDrawing.h"
#include "project/PointFiles.h"
#include "project/ProjectState.h"
#include "project/TRImage.h"
#include "project/TRPoint.h"
#include "support/FileSizeLimit.h"
#include "support/TestData.h"
#include "ui/MessageBox.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace
{
QString Triplet(int i)
{
    return TestDataPath(QStringLiteral("pleiades-triplet/img_0%1.tif").arg(i));
}

void SetUtm31(CProjectState& state)
{
    state.m_nProjectionType = 1;
    state.SetDatum(CProjectState::FindDatumByName(QStringLiteral("World Geodetic System 1984")));
    state.m_nZone = 31;
    state.m_nUnits = 0;
    ASSERT_EQ(state.RebuildTransformations(), 1);
}

/// Observation position of point nId on triplet image i (1 .. 3), unique per point and image.
std::pair<double, double> Position(int nId, int i)
{
    return {nId * 0.001 + i, i * 1000.0 + nId % 997};
}

/// Every file of a folder with its bytes.
std::map<QString, QByteArray> Snapshot(const QString& sFolder)
{
    std::map<QString, QByteArray> files;
    QDirIterator it(sFolder, QDir::Files | QDir::Hidden);
    while (it.hasNext())
    {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            files[it.fileName()] = file.readAll();
    }
    return files;
}

void Restore(const QString& sFolder, const std::map<QString, QByteArray>& files)
{
    QDir(sFolder).removeRecursively();
    QDir().mkpath(sFolder);
    for (const auto& [sName, bytes] : files)
    {
        QFile file(sFolder + "/" + sName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
}

class ProjectSaveUnitTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        CPQProjection::FillDatumTable();
    }

    /// A project of the triplet with nTiePoints automatic tie points on all three images, one GCP
    /// on all three, saved; then opened in m_state with the second image removed (not saved).
    void MakeProjectWithImageRemoved(int nTiePoints)
    {
        {
            CProjectState state;
            ASSERT_EQ(state.NewProject(m_dir.path(), "block"), 1);
            for (int i = 1; i <= 3; ++i)
                state.AddImage(CTRImage::Create(&state, Triplet(i)));
            SetUtm31(state);
            ASSERT_EQ(state.m_settings.Save(state.m_strProjectFolder + "settings.ini"), 1);
            std::vector<CTRPoint*> points;
            for (int nId = 0; nId < nTiePoints; ++nId)
            {
                auto* p = new CTRPoint;
                p->m_nId = nId;
                p->SetName(QByteArray::number(nId).constData());
                p->m_pos = {5.5, 43.3, 200.0};
                for (int i = 1; i <= 3; ++i)
                {
                    CTRColl c;
                    c.m_nImage = i - 1;
                    c.m_pt = {Position(nId, i).first, Position(nId, i).second};
                    p->m_vecColl.push_back(c);
                }
                points.push_back(p);
            }
            ASSERT_EQ(WriteTiePointsFile(&points, state.m_strProjectFolder + PointFiles::AutomaticTiePointsFile,
                                         nullptr),
                      1);
            for (CTRPoint* p : points)
                delete p;
            auto* pGcp = new CGroundPt;
            pGcp->m_point.m_nId = 1;
            pGcp->m_point.SetName("G1");
            for (int i = 1; i <= 3; ++i)
            {
                CTRColl c;
                c.m_nImage = i - 1;
                c.m_pt = {Position(-1, i).first, Position(-1, i).second};
                pGcp->m_point.m_vecColl.push_back(c);
            }
            state.m_mapGcp["G1"] = pGcp;
            ASSERT_EQ(SaveGroundPoints(state.m_strProjectFolder + PointFiles::GcpFile, &state.m_mapGcp), 1);
            ASSERT_EQ(state.OnSaveProject(), 1);
        }
        m_sFolder = m_dir.path() + "/block";
        m_sProject = m_sFolder + "/block.orvex";
        m_old = Snapshot(m_sFolder);
        ASSERT_EQ(m_state.OpenProject(m_sProject), 1);
        ASSERT_EQ(m_state.m_tiePoints.size(), static_cast<std::size_t>(nTiePoints));
        m_state.RemoveImage(1);
    }

    /// Opens the project and checks that it is the old one (three images) or the new one (the
    /// second removed) with every observation on the image it was measured on. Returns the
    /// number of images, 0 when the project did not open.
    int OpenAndCheck(int nTiePoints)
    {
        CProjectState state;
        if (!state.OpenProject(m_sProject))
            return 0;
        std::vector<int> triplet; // triplet number of each project image
        for (const CTRImage* pImage : state.m_images)
            for (int i = 1; i <= 3; ++i)
                if (pImage->GetPath() == Triplet(i))
                    triplet.push_back(i);
        const bool bOld = triplet == std::vector<int>{1, 2, 3};
        EXPECT_TRUE(bOld || triplet == (std::vector<int>{1, 3}));
        EXPECT_EQ(state.m_tiePoints.size(), static_cast<std::size_t>(nTiePoints));
        const auto check = [&](const CTRPoint& point, int nId) {
            EXPECT_EQ(point.m_vecColl.size(), triplet.size()) << "point " << nId;
            for (const CTRColl& c : point.m_vecColl)
            {
                if (c.m_nImage < 0 || c.m_nImage >= static_cast<int>(triplet.size()))
                    return false;
                const auto [dX, dY] = Position(nId, triplet[static_cast<std::size_t>(c.m_nImage)]);
                if (c.m_pt.X() != dX || c.m_pt.Y() != dY)
                    return false;
            }
            return true;
        };
        int nWrong = 0;
        for (const CTRPoint* p : state.m_tiePoints)
            nWrong += check(*p, p->m_nId) ? 0 : 1;
        EXPECT_EQ(nWrong, 0) << "tie points with an observation on another image";
        EXPECT_EQ(state.m_mapGcp.size(), 1u);
        if (!state.m_mapGcp.empty()) {
            EXPECT_TRUE(check(state.m_mapGcp.begin()->second->m_point, -1));
        }
        EXPECT_FALSE(QFileInfo::exists(m_sProject + ".journal"));
        return static_cast<int>(triplet.size());
    }

    QTemporaryDir m_dir;
    CScriptedMessageBoxService m_boxes;
    CMessageBoxServiceGuard m_boxGuard{m_boxes};
    CProjectState m_state;
    QString m_sFolder, m_sProject;
    std::map<QString, QByteArray> m_old;
};
} // namespace

TEST_F(ProjectSaveUnitTest, AKillAtAnyMomentOfTheSaveLeavesTheOldProjectOrTheNewOneWhole)
{
    constexpr int kTiePoints = 100000;
    MakeProjectWithImageRemoved(kTiePoints);
    // A child saves; it is killed at moments spread over the length of a whole save.
    const auto saveInChild = [this](long nDelayMicros) {
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0)
            ::_exit(m_state.SaveProject(m_sProject, m_state.m_nProjectVersion) ? 0 : 1);
        if (nDelayMicros >= 0)
        {
            std::this_thread::sleep_for(std::chrono::microseconds(nDelayMicros));
            ::kill(pid, SIGKILL);
        }
        int nStatus = 0;
        ::waitpid(pid, &nStatus, 0);
        return nStatus;
    };
    QElapsedTimer timer;
    timer.start();
    ASSERT_EQ(saveInChild(-1), 0);
    const long nSaveMicros = static_cast<long>(timer.nsecsElapsed() / 1000);
    ASSERT_EQ(OpenAndCheck(kTiePoints), 2);

    constexpr int kKills = 24;
    int nOld = 0, nNew = 0;
    for (int k = 0; k < kKills; ++k)
    {
        SCOPED_TRACE(k);
        Restore(m_sFolder, m_old);
        saveInChild(nSaveMicros * k / (kKills - 4)); // the last kills come after the end
        const int nImages = OpenAndCheck(kTiePoints);
        ASSERT_NE(nImages, 0) << "the project does not open";
        (nImages == 3 ? nOld : nNew)++;
    }
    std::printf("kills: %d left the old project, %d the new one (a save takes %ld us)\n", nOld, nNew, nSaveMicros);
}

TEST_F(ProjectSaveUnitTest, AFullDiskKeepsEveryFileByteForByteAndTellsTheOperator)
{
    MakeProjectWithImageRemoved(2000);
    const qint64 nTiePointBytes = m_old.at(PointFiles::AutomaticTiePointsFile).size();
    const qint64 nProjectBytes = m_old.at("block.orvex").size();
    // Without the second image each point has one observation less: the new file is smaller.
    // Each kind of file written by a save, with the limits at which its writes fail.
    const struct
    {
        const char* name;
        std::function<int()> save;
        QString sFile;
        std::vector<long long> limits;
    } cases[] = {
        {"project with its point files",
         [&] { return m_state.OnSaveProject(); },
         "block.orvex",
         {0, 1, nProjectBytes - 1, nTiePointBytes / 2, nTiePointBytes * 3 / 4}},
        {"tie points, as a command saves them",
         [&] { return m_state.SaveAutomaticTiePoints() || (m_state.ReportSaveFailure(), 0); },
         PointFiles::AutomaticTiePointsFile,
         {0, 4095, nTiePointBytes * 3 / 4}},
        {"ground points, as a command saves them",
         [&] { return m_state.SaveGroundPointFile(0) || (m_state.ReportSaveFailure(), 0); },
         PointFiles::GcpFile,
         {0, 50}},
        {"settings", [&] { return m_state.m_settings.Save(m_sFolder + "/settings.ini"); }, "settings.ini", {0, 100}},
    };
    for (const auto& c : cases)
        for (long long nLimit : c.limits)
        {
            SCOPED_TRACE(testing::Message() << c.name << ", limit " << nLimit);
            m_boxes.Clear();
            const int nResult = RunWithFileSizeLimit(nLimit, [&] {
                if (c.save())
                    return 1;
                // Settings > OK shows the store's reason under "Unable to save settings!".
                const bool bTold = c.sFile == "settings.ini"
                                       ? m_state.m_settings.SaveError() == m_sFolder + "/settings.ini: File too large"
                                       : m_boxes.Shown().size() == 1 &&
                                             m_boxes.Shown()[0].sText.contains("File too large") &&
                                             m_boxes.Shown()[0].sText.contains(m_sFolder);
                return bTold ? 0 : 2;
            });
            EXPECT_EQ(nResult, 0) << "1: reported as saved, 2: the operator was not told why";
            EXPECT_TRUE(Snapshot(m_sFolder) == m_old) << "a file changed or a temporary stayed";
        }
    // With room enough, the save goes through and the project opens as the new one.
    m_boxes.Clear();
    ASSERT_EQ(m_state.OnSaveProject(), 1);
    EXPECT_EQ(OpenAndCheck(2000), 2);
}

TEST_F(ProjectSaveUnitTest, OpenSaysWhatIsWrongWithAFolderInPlaceOfAFile)
{
    MakeProjectWithImageRemoved(10);
    const QString sFolderProject = m_dir.filePath("folder.orvex");
    ASSERT_TRUE(QDir().mkpath(sFolderProject));
    m_boxes.Clear();
    CProjectState state;
    EXPECT_EQ(state.OpenProject(sFolderProject), 0);
    ASSERT_EQ(m_boxes.Shown().size(), 1u);
    EXPECT_EQ(m_boxes.Shown()[0].sText, "Unable to open project!\n" + sFolderProject + " is a folder, not a project file.");

    // A folder in place of a point file: the project opens without its points, and says why.
    for (const QString& sFile : {PointFiles::AutomaticTiePointsFile, PointFiles::GcpFile})
    {
        SCOPED_TRACE(sFile.toStdString());
        Restore(m_sFolder, m_old);
        ASSERT_TRUE(QFile::remove(m_sFolder + "/" + sFile));
        ASSERT_TRUE(QDir().mkpath(m_sFolder + "/" + sFile));
        m_boxes.Clear();
        CProjectState opened;
        ASSERT_EQ(opened.OpenProject(m_sProject), 1);
        ASSERT_EQ(m_boxes.Shown().size(), 1u);
        EXPECT_TRUE(m_boxes.Shown()[0].sText.startsWith("The "));
        EXPECT_TRUE(m_boxes.Shown()[0].sText.contains("'" + m_sFolder + "/" + sFile + "' is a folder, not a file."))
            << m_boxes.Shown()[0].sText.toStdString();
        // Nor does a save pretend to have written it.
        opened.RemoveImage(1);
        m_boxes.Clear();
        EXPECT_EQ(opened.OnSaveProject(), 0);
        ASSERT_EQ(m_boxes.Shown().size(), 1u);
        EXPECT_EQ(m_boxes.Shown()[0].sText, "Unable to save project!\n" + m_sFolder + "/" + sFile + ": Is a directory");
        EXPECT_TRUE(opened.m_bLastSaveFailed);
    }
}
