#include "SearchFixture.h"
#include "TiledBlock.h"

#include "adjustment/SearchTiePoints.h"
#include "adjustment/TrovikSolver.h"
#include "project/LogMessage.h"
#include "geometry/Pgon.h"
#include "project/PointFiles.h"
#include "project/TRPoint.h"

#include "ui/MessageBox.h"
#include "ui/UrlOpener.h"

#include <ossim/elevation/ossimElevManager.h>
#include <ossim/init/ossimInit.h>

#include <gdal_priv.h>
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <opencv2/imgproc.hpp>

#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <new>
#include <sstream>

namespace
{
struct CRecord
{
    int nId = -1;
    std::vector<CTRColl> obs;
};

/// The records of RawTiePoints.dat (with its count line) or MatchedTiePoints.dat, by id.
std::map<int, CRecord> ReadDat(const QByteArray& text, bool bCountLine)
{
    std::istringstream in(text.toStdString());
    std::map<int, CRecord> out;
    int n = -1;
    if (bCountLine)
        in >> n;
    for (int i = 0; bCountLine ? i < n : true; ++i)
    {
        CRecord r;
        double lon = 0.0, lat = 0.0, h = 0.0;
        int k = 0;
        if (!(in >> r.nId >> lon >> lat >> h >> k))
            break;
        r.obs.resize(static_cast<size_t>(k));
        for (CTRColl& c : r.obs)
        {
            double x = 0.0, y = 0.0;
            in >> c.m_nImage >> x >> y;
            c.m_pt = Wml::Point2<double>(x, y);
        }
        out[r.nId] = r;
    }
    return out;
}

/// Template matching done again with GDAL's own window reads and resampling, cv::matchTemplate
/// and a least-squares quadric fitted by cv::solve.
class CIndependentMatch
{
public:
    explicit CIndependentMatch(const CProjectState& st) : m_st(st)
    {
        for (const CTRImage* pImage : st.m_images)
        {
            m_ds.emplace_back(GDALDataset::Open(pImage->GetPath().toUtf8().constData(), GDAL_OF_RASTER));
            double dMin = 0.0, dMax = 0.0, dMean = 0.0, dSd = 0.0;
            m_ds.back()->GetRasterBand(1)->GetStatistics(TRUE, TRUE, &dMin, &dMax, &dMean, &dSd);
            int nBits = 1;
            while (std::ldexp(1.0, nBits) <= dMax)
                ++nBits;
            m_factor.push_back(256.0 / std::ldexp(1.0, nBits));
        }
    }
    /// False when a window is not inside its image, or the correlation has no summit within a
    /// cell of its maximum (nothing to compare).
    bool Match(int nRef, int rx, int ry, int nImage, int qx, int qy, Wml::Point2<double>& pos, double& dPeak)
    {
        const int T = m_st.m_settings.m_nTemplateSize, S = m_st.m_settings.m_nSearchAreaSize;
        cv::Mat templ, search;
        if (!Read(nRef, cv::Rect(rx - T / 2, ry - T / 2, T, T), cv::Size(T, T), templ))
            return false;
        const double gRef = m_st.m_images[static_cast<size_t>(nRef)]->m_dGsd;
        const double g = m_st.m_images[static_cast<size_t>(nImage)]->m_dGsd;
        const int w = static_cast<int>(std::nearbyint(S * gRef / g));
        const int x0 = qx - w / 2, y0 = qy - w / 2;
        if (!Read(nImage, cv::Rect(x0, y0, w, w), cv::Size(S, S), search))
            return false;
        cv::Mat corr;
        cv::matchTemplate(search, templ, corr, cv::TM_CCOEFF_NORMED);
        cv::Point hi;
        cv::minMaxLoc(corr, nullptr, &dPeak, nullptr, &hi);
        if (hi.x < 1 || hi.y < 1 || hi.x + 1 >= corr.cols || hi.y + 1 >= corr.rows)
            return false;
        cv::Mat a(9, 6, CV_64F), b(9, 1, CV_64F), q;
        for (int j = -1, k = 0; j <= 1; ++j)
            for (int i = -1; i <= 1; ++i, ++k)
            {
                const double row[6] = {1.0, double(i), double(j), double(i * i), double(i * j), double(j * j)};
                for (int c = 0; c < 6; ++c)
                    a.at<double>(k, c) = row[c];
                b.at<double>(k) = corr.at<float>(hi.y + j, hi.x + i);
            }
        cv::solve(a, b, q, cv::DECOMP_SVD);
        // Summit: grad = 0 of q1 x + q2 y + q3 x² + q4 x y + q5 y².
        cv::Matx22d h(2 * q.at<double>(3), q.at<double>(4), q.at<double>(4), 2 * q.at<double>(5));
        const cv::Vec2d d = h.inv() * cv::Vec2d(-q.at<double>(1), -q.at<double>(2));
        const double s = static_cast<double>(w) / S;
        // Cells along a ridge have no summit nearby; the search then takes another estimate.
        if (!(h(0, 0) < 0.0 && cv::determinant(h) > 0.0) || std::abs(d[0]) > 1.0 || std::abs(d[1]) > 1.0)
            return false;
        pos = Wml::Point2<double>(x0 + (T / 2 + hi.x + d[0] + 0.5) * s - 0.5, y0 + (T / 2 + hi.y + d[1] + 0.5) * s - 0.5);
        return true;
    }

private:
    bool Read(int nImage, const cv::Rect& r, const cv::Size& size, cv::Mat& out)
    {
        GDALDataset* ds = m_ds[static_cast<size_t>(nImage)].get();
        if (r.x < 0 || r.y < 0 || r.x + r.width > ds->GetRasterXSize() || r.y + r.height > ds->GetRasterYSize())
            return false;
        cv::Mat raw(size, CV_16UC1);
        if (ds->GetRasterBand(1)->RasterIO(GF_Read, r.x, r.y, r.width, r.height, raw.data, size.width, size.height,
                                           GDT_UInt16, 0, 0, nullptr) != CE_None)
            return false;
        raw.convertTo(out, CV_8U, m_factor[static_cast<size_t>(nImage)]);
        return true;
    }
    const CProjectState& m_st;
    std::vector<GDALDatasetUniquePtr> m_ds;
    std::vector<double> m_factor;
};

class CLogRecorder : public CLogListener
{
public:
    CLogRecorder() { AddLogListener(this); }
    ~CLogRecorder() override { RemoveLogListener(this); }
    void OnLogRow(const QString& sRow) override { m_rows << sRow; }
    bool Logged(const QString& sText) const
    {
        return std::any_of(m_rows.begin(), m_rows.end(), [&](const QString& r) { return r.contains(sText); });
    }
    QStringList m_rows;
};

/// Two made-up tie points as a project's earlier search result, loaded as its tie points.
void SeedEarlierTiePoints(CTripletProject& p)
{
    std::vector<std::unique_ptr<CTRPoint>> owned;
    std::vector<CTRPoint*> points;
    for (int id : {7, 8})
    {
        owned.push_back(std::make_unique<CTRPoint>());
        CTRPoint& t = *owned.back();
        t.m_nId = id;
        t.SetName(QByteArray::number(id).constData());
        t.m_pos = Wml::Point3<double>(5.37, 43.27, 300.0);
        for (int j = 0; j < 2; ++j)
        {
            CTRColl c;
            c.m_nImage = j;
            c.m_pt = Wml::Point2<double>(100.0 + id, 200.0 + j);
            t.m_vecColl.push_back(c);
        }
        points.push_back(&t);
    }
    ASSERT_TRUE(WriteTiePointsFile(&points, p.Folder() + PointFiles::AutomaticTiePointsFile, nullptr));
    ASSERT_EQ(2, p.m_state.LoadTiePointFiles(1, nullptr));
}

std::vector<int> TiePointIds(const CProjectState& st)
{
    std::vector<int> ids;
    for (const CTRPoint* t : st.m_tiePoints)
        ids.push_back(t->m_nId);
    return ids;
}
} // namespace

// The search over the real triplet with dem_msl.tif as external DEM at 25 m: points on all three
// images, and every matched position as an independent matching of the same windows gives it.
TEST(CSearchTiePoints, TripletMatchesAgreeWithIndependentTemplateMatching)
{
    CTripletProject p(25.0);
    ASSERT_TRUE(p.ok());
    CSearchTiePoints search(&p.m_state, 0, nullptr);
    ASSERT_EQ(1, search.GenerateGrid(p.FootprintUnion(), 25.0));
    ASSERT_TRUE(search.Match());
    const auto raw = ReadDat(p.ReadFile(CSearchTiePoints::RawTiePointsFile), true);
    const auto matched = ReadDat(p.ReadFile(CSearchTiePoints::MatchedTiePointsFile), false);
    ASSERT_GT(raw.size(), 100u);
    ASSERT_EQ(raw.size(), matched.size() + (matched.count(-1) ? raw.size() - matched.size() : 0));

    CIndependentMatch independent(p.m_state);
    int nPoints = 0, nCompared = 0;
    int perImage[3] = {};
    double dSumPeak = 0.0, dWorst = 0.0;
    for (const auto& [id, rec] : matched)
    {
        if (id < 0 || rec.obs.size() < 2)
            continue;
        ++nPoints;
        const CTRColl& ref = rec.obs[0];
        ++perImage[ref.m_nImage];
        for (size_t k = 1; k < rec.obs.size(); ++k)
        {
            const CTRColl& obs = rec.obs[k];
            ++perImage[obs.m_nImage];
            const CRecord& r = raw.at(id);
            const auto it = std::find_if(r.obs.begin(), r.obs.end(), [&](const CTRColl& c) { return c.m_nImage == obs.m_nImage; });
            ASSERT_NE(it, r.obs.end());
            Wml::Point2<double> pos;
            double dPeak = 0.0;
            if (!independent.Match(ref.m_nImage, int(ref.m_pt.X()), int(ref.m_pt.Y()), obs.m_nImage,
                                   int(std::nearbyint(it->m_pt.X())), int(std::nearbyint(it->m_pt.Y())), pos, dPeak))
                continue;
            ++nCompared;
            dSumPeak += dPeak;
            EXPECT_GE(dPeak, p.m_state.m_settings.m_dCorrelationThreshold);
            dWorst = std::max({dWorst, std::abs(pos.X() - obs.m_pt.X()), std::abs(pos.Y() - obs.m_pt.Y())});
        }
    }
    std::printf("triplet at 25 m: %zu grid points, %d tie points (observations per image %d, %d, %d), "
                "%d observations compared, mean correlation %.3f, worst difference %.4f px\n",
                raw.size(), nPoints, perImage[0], perImage[1], perImage[2], nCompared,
                nCompared ? dSumPeak / nCompared : 0.0, dWorst);
    EXPECT_GT(nPoints, 50);
    for (int n : perImage)
        EXPECT_GT(n, 0);
    EXPECT_GT(nCompared, 100);
    EXPECT_LT(dWorst, 0.1);
}

// Grid nodes and points are computed on worker threads and taken over in order: one thread and
// every core write the same files.
TEST(CSearchTiePoints, OneThreadWritesTheFilesOfAllCores)
{
    CTripletProject p(60.0);
    ASSERT_TRUE(p.ok());
    std::map<int, std::vector<QByteArray>> files;
    for (int nThreads : {1, 0})
    {
        CSearchTiePoints search(&p.m_state, 0, nullptr);
        search.SetThreadCount(nThreads);
        ASSERT_EQ(1, search.GenerateGrid(p.FootprintUnion(), 60.0));
        ASSERT_TRUE(search.Match());
        for (const QString& name : {CSearchTiePoints::RawTiePointsFile, CSearchTiePoints::MatchedTiePointsFile,
                                    PointFiles::AutomaticTiePointsFile})
            files[nThreads].push_back(p.ReadFile(name));
    }
    EXPECT_GT(files[1][1].count('\n'), 20);
    EXPECT_EQ(files[1], files[0]);
}

// On a block of the extent of full scenes, tiled smaller here: fifteen workers write one
// thread's files, and read each block of the images about once together, as one thread does,
// though the windows of neighbouring points overlap and neighbours go to different workers.
TEST(CSearchTiePoints, FifteenWorkersOnATiledBlockWriteOneThreadsFilesAndReadItsBlocksOnce)
{
    CTiledBlock block(3, 150.0);
    ASSERT_TRUE(block.ok());
    CTripletProject& p = block.Project();
    ASSERT_EQ(1, CSearchTiePoints(&p.m_state, 0, nullptr).GenerateGrid(p.FootprintUnion(), 150.0));
    std::map<int, std::vector<QByteArray>> files;
    for (int nThreads : {1, 15})
    {
        CSearchTiePoints search(&p.m_state, 0, nullptr);
        search.SetThreadCount(nThreads);
        const double dBefore = ProcessBytesRead();
        ASSERT_TRUE(search.Match());
        const double dRead = ProcessBytesRead() - dBefore;
        std::printf("%d workers read %.2f times the block\n", nThreads, dRead / block.BlockBytes());
        EXPECT_LT(dRead, 1.3 * block.BlockBytes()) << nThreads << " workers";
        for (const QString& name : {CSearchTiePoints::MatchedTiePointsFile, PointFiles::AutomaticTiePointsFile})
            files[nThreads].push_back(p.ReadFile(name));
    }
    EXPECT_GT(ReadDat(files[1][0], false).size(), 50u);
    EXPECT_EQ(files[1], files[15]);
}

// Run: footprints drawn in the search's drawing, tie points reloaded into the project, the grid
// file deleted and the matching file kept; lines end with CR LF.
TEST(CSearchTiePoints, RunReloadsTheProjectsTiePoints)
{
    CTripletProject p(60.0);
    ASSERT_TRUE(p.ok());
    SeedEarlierTiePoints(p);
    const VDWG hDrawing = CadCreate();
    CRecordingBar bar;
    CSearchTiePoints search(&p.m_state, hDrawing, &bar);
    ASSERT_EQ(1, search.Run());
    std::printf("search at 60 m: %lld grid points matched, %zu tie points after the filter\n",
                static_cast<long long>(p.ReadFile(CSearchTiePoints::MatchedTiePointsFile).count('\n')),
                p.m_state.m_tiePoints.size());
    EXPECT_FALSE(QFile::exists(p.Folder() + CSearchTiePoints::RawTiePointsFile));
    const QByteArray matched = p.ReadFile(CSearchTiePoints::MatchedTiePointsFile);
    EXPECT_TRUE(matched.endsWith(" \r\n"));
    EXPECT_EQ(matched.count('\n'), matched.count("\r\n"));
    ASSERT_GT(p.m_state.m_tiePoints.size(), 2u);
    EXPECT_NE(TiePointIds(p.m_state), (std::vector<int>{7, 8}));
    for (const CTRPoint* t : p.m_state.m_tiePoints)
        EXPECT_GE(t->m_vecColl.size(), 2u);
    int nFootprints = 0, nPoints = 0;
    for (VHANDLE h = CadGetFirstEntity(hDrawing); h; h = CadGetNextEntity(hDrawing, h))
    {
        if (CadEntityGetType(h) == CAD_ENT_POLYLINE && CadEntityGetUserData(h) == 10000)
            ++nFootprints;
        if (CadEntityGetType(h) == CAD_ENT_POINT)
            ++nPoints;
    }
    EXPECT_EQ(nFootprints, 3);
    EXPECT_GT(nPoints, 10);
    CadDelete(hDrawing);
}

// An abort during the grid, a grid without elevation data or whose DEM file cannot be opened, a
// search that fails on an image it needs, one whose template does not fit in its search area and
// one that runs out of memory while it matches leave the project's tie points and AutomaticTiePoints.tps as they were, and
// no empty grid file.
TEST(CSearchTiePoints, FailedOrAbortedSearchKeepsTheEarlierTiePoints)
{
    const struct
    {
        const char* pszName;
        bool bAbortInGrid;
        bool bNoElevation;
        bool bUnreadable; ///< image 2's file removed
        int nTemplateSize;
        const char* pszMessage;
        const char* pszLogged;
        bool bOutOfMemory = false; ///< an allocation fails while the third match is taken over
        bool bDemGone = false;     ///< the DEM file removed after the elevation sources were read
    } cases[] = {
        {"abort during the grid", true, false, false, 64, nullptr,
         "Search aborted during the grid: the project's tie points are kept as they were"},
        {"no elevation data", false, true, false, 64, "Unable to find reference elevation model!\n",
         "None of the "},
        {"an image that cannot be read", false, false, true, 64, "Unable to read one or more images!", nullptr},
        {"a template larger than the search area", false, false, false, 700,
         "Unable to match tie points with template size 700 and search area size 640!", nullptr},
        {"out of memory while matching", false, false, false, 64, "Unable to search tie points: not enough memory",
         "Unable to search tie points: not enough memory", true},
        {"a DEM file that cannot be opened", false, false, false, 64,
         "Unable to open the elevation files that cover the tie-point grid!",
         " give no tie point: a DEM file that covers them could not be opened", false, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        CTripletProject p(100.0);
        ASSERT_TRUE(p.ok());
        SeedEarlierTiePoints(p);
        p.m_state.m_settings.m_nTemplateSize = c.nTemplateSize;
        const QByteArray before = p.ReadFile(PointFiles::AutomaticTiePointsFile);
        if (c.bUnreadable)
        {
            ASSERT_TRUE(QFile::remove(p.m_state.m_images[1]->GetPath()));
        }
        CRecordingBar bar;
        int nLastPos = -1;
        bar.m_onPos = [&](int nRanges, int, int nPos) {
            if (c.bAbortInGrid && nRanges == 1)
            {
                nLastPos = nPos;
                if (nPos == 5)
                    p.m_state.m_bAbort = 1;
            }
            // The fourth range is the matching's, stepped as the matches are taken over.
            if (c.bOutOfMemory && nRanges == 4 && nPos == 3)
                throw std::bad_alloc();
        };
        if (c.bNoElevation)
            ossimElevManager::instance()->clear();
        if (c.bDemGone)
        {
            // The sources read again, so that no reader holds the file open, then the file goes.
            ossimElevManager::instance()->loadState(ossimInit::instance()->getPreferences());
            ASSERT_TRUE(QFile::remove(p.m_state.m_strExternalDemFolder + "/dem_msl.tif"));
        }
        CScriptedMessageBoxService boxes;
        CMessageBoxServiceGuard guard(boxes);
        boxes.QueueAnswer(EMsgResult::No);
        CLogRecorder log;
        CSearchTiePoints search(&p.m_state, 0, &bar);
        EXPECT_EQ(0, search.Run());
        EXPECT_EQ(p.ReadFile(PointFiles::AutomaticTiePointsFile), before);
        EXPECT_EQ(TiePointIds(p.m_state), (std::vector<int>{7, 8}));
        EXPECT_EQ(p.m_state.m_mapTiePointEnts.size(), 2u);
        if (c.pszMessage)
        {
            ASSERT_EQ(boxes.Shown().size(), 1u);
            EXPECT_TRUE(boxes.Shown()[0].sText.startsWith(c.pszMessage)) << boxes.Shown()[0].sText.toStdString();
        }
        else
            EXPECT_TRUE(boxes.Shown().empty());
        if (c.pszLogged)
        {
            EXPECT_TRUE(log.Logged(c.pszLogged)) << log.m_rows.join(u'\n').toStdString();
        }
        if (c.bAbortInGrid)
        {
            EXPECT_EQ(nLastPos, 5) << "the grid stops at the node it polled";
        }
        if (c.bAbortInGrid || c.bNoElevation || c.bOutOfMemory || c.bDemGone)
        {
            EXPECT_FALSE(QFile::exists(p.Folder() + CSearchTiePoints::RawTiePointsFile));
            EXPECT_FALSE(QFile::exists(p.Folder() + CSearchTiePoints::MatchedTiePointsFile));
        }
    }
}

// An abort during the matching ends the search with success: the points matched before it are
// filtered, written and become the project's tie points, and the grid file goes.
TEST(CSearchTiePoints, AbortDuringTheMatchingKeepsFiltersAndSavesThePointsMatchedSoFar)
{
    CTripletProject p(60.0);
    ASSERT_TRUE(p.ok());
    SeedEarlierTiePoints(p);
    CRecordingBar bar;
    bar.m_onPos = [&](int nRanges, int, int nPos) {
        if (nRanges == 4 && nPos == 40)
            p.m_state.m_bAbort = 1;
    };
    CScriptedMessageBoxService boxes;
    CMessageBoxServiceGuard guard(boxes);
    CLogRecorder log;
    CSearchTiePoints search(&p.m_state, 0, &bar);
    ASSERT_EQ(1, search.Run());
    EXPECT_TRUE(boxes.Shown().empty());
    EXPECT_FALSE(QFile::exists(p.Folder() + CSearchTiePoints::RawTiePointsFile));
    const auto matched = ReadDat(p.ReadFile(CSearchTiePoints::MatchedTiePointsFile), false);
    EXPECT_EQ(matched.size(), 40u);
    EXPECT_TRUE(log.Logged(QStringLiteral("Search aborted after 40 of %1 grid points").arg(bar.m_nUpper)))
        << log.m_rows.join(u'\n').toStdString();
    EXPECT_TRUE(log.Logged(QStringLiteral("Tie points kept by the search: %1").arg(search.GetFoundCount())));
    size_t nMatched = 0;
    for (const auto& [id, rec] : matched)
        nMatched += rec.obs.size() >= 2 ? 1 : 0;
    std::vector<std::unique_ptr<CTRPoint>> tps;
    QString sError;
    ASSERT_TRUE(ReadTiePointsFile(p.Folder() + PointFiles::AutomaticTiePointsFile, tps, nullptr, sError));
    ASSERT_GT(tps.size(), 0u);
    EXPECT_LE(tps.size(), nMatched);
    EXPECT_EQ(search.GetFoundCount(), static_cast<int>(tps.size()));
    for (const auto& t : tps)
    {
        ASSERT_TRUE(matched.count(t->m_nId)) << t->m_nId;
        EXPECT_GE(matched.at(t->m_nId).obs.size(), t->m_vecColl.size());
    }
    std::vector<int> expectedIds;
    for (const auto& t : tps)
        expectedIds.push_back(t->m_nId);
    EXPECT_EQ(TiePointIds(p.m_state), expectedIds) << "the project holds the automatic points of this search";
}

// Matching alone keeps the points matched before an abort: they are its tie-point file.
TEST(CSearchTiePoints, MatchingAbortedKeepsThePointsMatchedSoFar)
{
    CTripletProject p(60.0);
    ASSERT_TRUE(p.ok());
    CRecordingBar bar;
    CSearchTiePoints search(&p.m_state, 0, &bar);
    ASSERT_EQ(1, search.GenerateGrid(p.FootprintUnion(), 60.0));
    bar.m_onPos = [&](int nRanges, int, int nPos) {
        if (nRanges == 4 && nPos == 12)
            p.m_state.m_bAbort = 1;
    };
    ASSERT_TRUE(search.Match());
    const auto matched = ReadDat(p.ReadFile(CSearchTiePoints::MatchedTiePointsFile), false);
    size_t nWithObservations = 0;
    const QByteArray lines = p.ReadFile(CSearchTiePoints::MatchedTiePointsFile);
    EXPECT_EQ(lines.count('\n'), 12);
    for (const auto& [id, rec] : matched)
        nWithObservations += rec.obs.size() >= 2 ? 1 : 0;
    std::vector<std::unique_ptr<CTRPoint>> tps;
    QString sError;
    ASSERT_TRUE(ReadTiePointsFile(p.Folder() + PointFiles::AutomaticTiePointsFile, tps, nullptr, sError));
    EXPECT_EQ(tps.size(), nWithObservations);
}

// Without elevation data no node gets a height: no grid file, and the question names the SRTM
// folder, and the external DEM folder when it is gone; Yes opens the download page, whose
// address is shown when no program opens it.
TEST(CSearchTiePoints, GridWithoutHeightsAsksForElevationData)
{
    const QString sDownload = QStringLiteral("Do you want to download it?\n\n(Once you have downloaded the files, "
                                             "you must extract them to \"/data/srtm_tif\" folder and restart ZelTrovik)");
    const struct
    {
        const char* pszName;
        bool bExternalGone;
        EMsgResult answer;
        bool bOpens;
    } cases[] = {
        {"answered No", false, EMsgResult::No, true},
        {"external folder gone, page opened", true, EMsgResult::Yes, true},
        {"no program for the page", false, EMsgResult::Yes, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        CTripletProject p(100.0);
        ASSERT_TRUE(p.ok());
        p.m_state.m_strSrtmTifFolder = "/data/srtm_tif";
        ossimElevManager::instance()->clear();
        if (c.bExternalGone)
        {
            ASSERT_TRUE(QDir(p.m_state.m_strExternalDemFolder).removeRecursively());
        }
        std::vector<QUrl> opened;
        const UiUrlOpener previous = UiSetUrlOpener([&](const QUrl& url) {
            opened.push_back(url);
            return c.bOpens;
        });
        CScriptedMessageBoxService boxes;
        CMessageBoxServiceGuard guard(boxes);
        boxes.QueueAnswer(c.answer);
        CSearchTiePoints search(&p.m_state, 0, nullptr);
        EXPECT_EQ(0, search.GenerateGrid(p.FootprintUnion(), 100.0));
        UiSetUrlOpener(previous);
        EXPECT_FALSE(QFile::exists(p.Folder() + CSearchTiePoints::RawTiePointsFile));
        ASSERT_GE(boxes.Shown().size(), 1u);
        const QString sGone = c.bExternalGone
                                  ? QStringLiteral("The DEM folder \"%1\" does not exist.\n").arg(p.m_state.m_strExternalDemFolder)
                                  : QString();
        EXPECT_EQ(boxes.Shown()[0].sText, "Unable to find reference elevation model!\n" + sGone + sDownload);
        EXPECT_EQ(boxes.Shown()[0].eButtons, EMsgButtons::YesNo);
        EXPECT_EQ(boxes.Shown()[0].eIcon, EMsgIcon::Question);
        EXPECT_EQ(opened.size(), c.answer == EMsgResult::Yes ? 1u : 0u);
        if (c.answer == EMsgResult::Yes && !c.bOpens)
        {
            ASSERT_EQ(boxes.Shown().size(), 2u);
            EXPECT_TRUE(boxes.Shown()[1].sText.endsWith(CSearchTiePoints::ElevationDownloadAddress));
        }
        else
            EXPECT_EQ(boxes.Shown().size(), 1u);
    }
}

// The checks before the search: every image, used or not, must have an RPC geometry and a
// footprint; one used image ends the grid silently; an image that is not used and cannot be read
// does not stop the search.
TEST(CSearchTiePoints, ImageChecksAndUnusedImages)
{
    {
        CTripletProject p(100.0);
        ASSERT_TRUE(p.ok());
        p.m_state.m_images[2]->m_bUse = 0;
        p.m_state.m_images[2]->m_hFootprint = 0;
        CScriptedMessageBoxService boxes;
        CMessageBoxServiceGuard guard(boxes);
        EXPECT_EQ(0, CSearchTiePoints(&p.m_state, 0, nullptr).Run());
        ASSERT_EQ(boxes.Shown().size(), 1u);
        EXPECT_EQ(boxes.Shown()[0].sText, "Image img_03 is not valid");
    }
    {
        CTripletProject p(100.0);
        ASSERT_TRUE(p.ok());
        p.m_state.m_images[1]->m_bUse = 0;
        p.m_state.m_images[2]->m_bUse = 0;
        CScriptedMessageBoxService boxes;
        CMessageBoxServiceGuard guard(boxes);
        EXPECT_EQ(0, CSearchTiePoints(&p.m_state, 0, nullptr).Run());
        EXPECT_TRUE(boxes.Shown().empty());
    }
    {
        CTripletProject p(100.0);
        ASSERT_TRUE(p.ok());
        p.m_state.m_images[2]->m_bUse = 0;
        ASSERT_TRUE(QFile::remove(p.m_state.m_images[2]->GetPath()));
        CScriptedMessageBoxService boxes;
        CMessageBoxServiceGuard guard(boxes);
        EXPECT_EQ(1, CSearchTiePoints(&p.m_state, 0, nullptr).Run());
        EXPECT_TRUE(boxes.Shown().empty());
        EXPECT_FALSE(p.m_state.m_tiePoints.empty());
    }
}

// The search logs how many tie points it kept and how much of each image they cover; the block
// adjusted on them: the mean tie residual of the first iteration (the delivered models) falls by
// the last.
TEST(CSearchTiePoints, AdjustmentOnTheFoundTiePointsLowersTheMeanResidual)
{
    CTripletProject p(25.0);
    ASSERT_TRUE(p.ok());
    CLogRecorder searchLog;
    ASSERT_EQ(1, CSearchTiePoints(&p.m_state, 0, nullptr).Run());
    ASSERT_GT(p.m_state.m_tiePoints.size(), 12u);
    const QString sLog = searchLog.m_rows.join('\n');
    EXPECT_TRUE(sLog.contains(QRegularExpression(
        QString("Tie points kept by the search: %1\\b").arg(p.m_state.m_tiePoints.size()))));
    for (int i = 0; i < 3; ++i)
    {
        int nSeen = 0;
        for (const CTRPoint* pPoint : p.m_state.m_tiePoints)
            for (const CTRColl& c : pPoint->m_vecColl)
                nSeen += c.m_nImage == i ? 1 : 0;
        const QRegularExpressionMatch m =
            QRegularExpression(QString("%1: %2 tie points in (\\d+) of 16 cells of the image")
                                   .arg(p.m_state.m_images[i]->GetName())
                                   .arg(nSeen))
                .match(sLog);
        ASSERT_TRUE(m.hasMatch()) << sLog.toStdString();
        EXPECT_GE(m.captured(1).toInt(), 12); // at 25 m the points spread over the images
    }
    CLogRecorder log;
    CScriptedMessageBoxService boxes;
    CMessageBoxServiceGuard guard(boxes);
    CTrovikSolver solver(&p.m_state);
    ASSERT_EQ(1, solver.Run(nullptr));
    double dFirst = -1.0;
    for (const QString& sRow : log.m_rows)
    {
        const int k = sRow.indexOf("Iteration nr. 0 - Average RMS: ");
        if (k >= 0)
            dFirst = sRow.mid(k + 31).section(QLatin1Char(' '), 0, 0).toDouble();
    }
    std::printf("adjustment on %zu tie points: mean tie residual %.3f px at the first iteration, %.3f px after "
                "%d iterations\n",
                p.m_state.m_tiePoints.size(), dFirst, solver.GetFinalAverage(), solver.GetIterationCount());
    ASSERT_GT(dFirst, 0.0);
    EXPECT_LT(solver.GetFinalAverage(), dFirst);
}

// A grid of more than a million nodes asks first, with its size and the time it will take; No
// writes nothing and keeps the project's tie points.
TEST(CSearchTiePoints, LargeGridAsksBeforeItRuns)
{
    CTripletProject p(0.4);
    ASSERT_TRUE(p.ok());
    SeedEarlierTiePoints(p);
    const QByteArray before = p.ReadFile(PointFiles::AutomaticTiePointsFile);
    CScriptedMessageBoxService boxes;
    CMessageBoxServiceGuard guard(boxes);
    boxes.QueueAnswer(EMsgResult::No);
    CSearchTiePoints search(&p.m_state, 0, nullptr);
    EXPECT_EQ(0, search.Run());
    ASSERT_EQ(boxes.Shown().size(), 1u);
    const QString sText = boxes.Shown()[0].sText;
    static const QRegularExpression question(QStringLiteral(
        "^The tie-point grid at this spacing has ([0-9,]+) nodes: the search will take (about [0-9]+ (h [0-9]+ )?min|less "
        "than a minute)\\.\nDo you want to run it\\?$"));
    const QRegularExpressionMatch m = question.match(sText);
    ASSERT_TRUE(m.hasMatch()) << sText.toStdString();
    EXPECT_GT(m.captured(1).remove(u',').toLongLong(), 1000000);
    EXPECT_EQ(boxes.Shown()[0].eButtons, EMsgButtons::YesNo);
    EXPECT_FALSE(QFile::exists(p.Folder() + CSearchTiePoints::RawTiePointsFile));
    EXPECT_EQ(p.ReadFile(PointFiles::AutomaticTiePointsFile), before);
    EXPECT_EQ(TiePointIds(p.m_state), (std::vector<int>{7, 8}));
    std::printf("%s\n", qPrintable(sText));
}

// A geographic system is geographic however it is given: EPSG:4326 by code searches the same grid
// as the geographic type on WGS84, and the adjustment gives the same figures. The spacing in
// degrees is converted per axis, so the grid holds about as many nodes as the one in metres.
TEST(CSearchTiePoints, GeographicSystemByCodeSearchesAndAdjustsAsTheGeographicType)
{
    const auto byType = [](CProjectState& st) {
        st.m_nProjectionType = 5;
        st.SetDatum(CProjectState::FindDatumByName(QStringLiteral("World Geodetic System 1984")));
        st.m_nZone = 0;
        return st.RebuildTransformations() == 1;
    };
    const auto byCode = [](CProjectState& st) {
        QString sMessage;
        return st.ImportUserEpsg(4326, sMessage) == 1;
    };
    CTripletProject utm(40.0);
    CTripletProject type(40.0, QString(), QStringList(), byType);
    CTripletProject code(40.0, QString(), QStringList(), byCode);
    ASSERT_TRUE(utm.ok() && type.ok() && code.ok());
    CScriptedMessageBoxService boxes;
    CMessageBoxServiceGuard guard(boxes);
    qsizetype nodes[3] = {};
    CTripletProject* projects[3] = {&utm, &type, &code};
    for (int k = 0; k < 3; ++k)
    {
        ASSERT_EQ(1, CSearchTiePoints(&projects[k]->m_state, 0, nullptr).Run()) << k;
        nodes[k] = projects[k]->ReadFile(CSearchTiePoints::MatchedTiePointsFile).count('\n');
    }
    std::printf("at 40 m: UTM %lld nodes, %zu tie points; geographic type %lld, %zu; EPSG:4326 %lld, %zu\n",
                static_cast<long long>(nodes[0]), utm.m_state.m_tiePoints.size(), static_cast<long long>(nodes[1]),
                type.m_state.m_tiePoints.size(), static_cast<long long>(nodes[2]), code.m_state.m_tiePoints.size());
    EXPECT_TRUE(boxes.Shown().empty());
    EXPECT_NEAR(double(nodes[1]) / double(nodes[0]), 1.0, 0.1);
    EXPECT_EQ(nodes[2], nodes[1]);
    ASSERT_GT(code.m_state.m_tiePoints.size(), 20u);
    ASSERT_EQ(code.m_state.m_tiePoints.size(), type.m_state.m_tiePoints.size());
    double dWorst = 0.0;
    for (size_t i = 0; i < code.m_state.m_tiePoints.size(); ++i)
    {
        const CTRPoint& a = *code.m_state.m_tiePoints[i];
        const CTRPoint& b = *type.m_state.m_tiePoints[i];
        ASSERT_EQ(a.m_vecColl.size(), b.m_vecColl.size());
        for (size_t j = 0; j < a.m_vecColl.size(); ++j)
        {
            EXPECT_EQ(a.m_vecColl[j].m_nImage, b.m_vecColl[j].m_nImage);
            dWorst = std::max(dWorst, std::hypot(a.m_vecColl[j].m_pt.X() - b.m_vecColl[j].m_pt.X(),
                                                 a.m_vecColl[j].m_pt.Y() - b.m_vecColl[j].m_pt.Y()));
        }
    }
    EXPECT_LT(dWorst, 0.01);
    CTrovikSolver byTypeSolver(&type.m_state), byCodeSolver(&code.m_state);
    ASSERT_EQ(1, byTypeSolver.Run(nullptr));
    ASSERT_EQ(1, byCodeSolver.Run(nullptr));
    std::printf("Run Bundle: geographic type %.4f px in %d iterations, EPSG:4326 %.4f px in %d\n",
                byTypeSolver.GetFinalAverage(), byTypeSolver.GetIterationCount(), byCodeSolver.GetFinalAverage(),
                byCodeSolver.GetIterationCount());
    EXPECT_NEAR(byCodeSolver.GetFinalAverage(), byTypeSolver.GetFinalAverage(), 1e-6);
    EXPECT_EQ(byCodeSolver.GetIterationCount(), byTypeSolver.GetIterationCount());
}
