/*
 * Adds images to the project, removes them, switches their use and moves the overview drawing to
 * one of them. Both ways of adding meet in AddInOrder: AddFiles sorts the paths first, and
 * AddFolder scans, groups files by band composition and passes on one group. There the first image
 * gives the project its format, and while no WGS84-to-project transformation exists a coordinate
 * system is proposed from the image. Files left out are gathered with their reasons and reported
 * together at the end. The class works directly on the project state, and new images become the
 * project's only through AddImage.
 */
#include "app/ImagesManagerModel.h"

#include "project/BandComposition.h"
#include "project/LogMessage.h"
#include "project/OverviewDrawing.h"
#include "project/ProgressSink.h"
#include "project/ProjectState.h"
#include "project/TRImage.h"

#include "cad/cad.h"
#include "ui/MessageBox.h"

#include <ossim/base/ossimGpt.h>
#include <ossim/imaging/ossimImageGeometry.h>

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

// AddFolder groups files under these names. A file with another composition is never added by the
// scan, only reported.
const QStringList CImagesManagerModel::ScannedCompositions = {"PAN", "RGB", "BGR", "RGBN", "BGRN", "MULTI", "UNDEF"};

namespace
{
/// GDAL writes "<image>.aux.xml" beside an image it opened; the scan's "xml" must not take it.
bool IsGdalSideFile(const QFileInfo& f)
{
    // The whole ending is compared because QFileInfo::suffix() of "a.tif.aux.xml" is just "xml",
    // the same as for a real XML image.
    return f.fileName().endsWith(QLatin1String(".aux.xml"), Qt::CaseInsensitive);
}

/// A box lists this many skipped files; the log holds them all.
constexpr size_t kMaxFilesInBox = 15;
} // namespace

// Looks in the folder and its direct subfolders, not deeper. Paths come out folder by folder and,
// within a folder, by type in the order til, xml, tif, img.
QStringList CImagesManagerModel::ScanFolder(const QString& sFolder)
{
    QStringList folders{sFolder};
    for (const QString& sSub : QDir(sFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted))
        folders << QDir(sFolder).filePath(sSub);
    QStringList paths;
    for (const QString& sDir : folders)
    {
        const QFileInfoList files = QDir(sDir).entryInfoList(QDir::Files, QDir::Unsorted);
        for (const char* pszExt : {"til", "xml", "tif", "img"})
        {
            int nFound = 0;
            for (const QFileInfo& f : files)
                if (f.suffix().compare(QLatin1String(pszExt), Qt::CaseInsensitive) == 0 && !IsGdalSideFile(f))
                {
                    paths << f.filePath();
                    ++nFound;
                }
            // A folder with TIL files gives only these; its XML, TIF and IMG files are not taken.
            // The rule holds for each folder separately, so a subfolder with TIF files alone still
            // gives them.
            if (nFound > 0 && QLatin1String(pszExt) == QLatin1String("til"))
                break;
        }
    }
    return paths;
}

bool CImagesManagerModel::HasImageNamed(const QString& sTitle) const
{
    return std::any_of(m_st.m_images.begin(), m_st.m_images.end(), [&](const CTRImage* p) {
        return p && p->GetName().compare(sTitle, Qt::CaseInsensitive) == 0;
    });
}

void CImagesManagerModel::TakeFormat(const CTRImage& image)
{
    // The format is taken from the first image, or again while the band count is still 0.
    // AddInOrder has to call this before AddImage, or the list would no longer be empty for the
    // first image.
    if (!m_st.m_images.empty() && m_st.m_nBandCount != 0)
        return;
    m_st.m_nBandCount = image.m_nBandCount;
    m_st.m_nScalarType = image.m_nScalarType;
    m_st.m_strBandComposition = image.GetBandComposition();
    m_st.m_strMultiBandList = image.GetMultiBandList();
    m_st.m_vecBandNames = image.GetBandNames();
    m_st.m_vecDisplayBands = image.GetDisplayBands();
    m_st.m_vecSelectedBands = image.GetMatchingBands();
}

QString CImagesManagerModel::ProposedZone(const std::vector<std::pair<double, double>>& lonLatCorners)
{
    double dLon = 0.0, dLat = 0.0;
    int n = 0;
    for (const auto& [lon, lat] : lonLatCorners)
        if (std::isfinite(lon) && std::isfinite(lat))
        {
            dLon += lon;
            dLat += lat;
            ++n;
        }
    if (n == 0)
        return QString();
    dLon /= n;
    dLat /= n;
    // UTM zones are 6 degrees wide and zone 31 starts at longitude 0: 13.4 gives floor(2.23) + 31
    // = 33. Rounding down matters in the west, where -0.5 must give 30; cutting off the fraction
    // would give 31.
    const int nZone = static_cast<int>(std::floor(dLon / 6.0)) + 31;
    return QStringLiteral("%1 %2").arg(nZone).arg(dLat >= 0.0 ? QLatin1Char('N') : QLatin1Char('S'));
}

// Derives a zone from the image corners, builds the system and its transformations, then has the
// operator confirm it. Returns 1 with a usable transformation, or 0 with the transformations
// deleted, and AddInOrder then stops.
int CImagesManagerModel::ProposeCoordinateSystem(CTRImage& image)
{
    m_st.DeleteTransformations();
    // Each exit with 0 goes through here, so no half-built transformation stays for the next image
    // to use. A null message means the operator declined, which needs no box.
    const auto fail = [&](const char* pszMessage) {
        m_st.DeleteTransformations();
        if (pszMessage)
        {
            SinkOrNone(m_pProgress).SetPos(0);
            UiMessageBox(QString::fromLatin1(pszMessage), EMsgButtons::Ok, EMsgIcon::Exclamation);
        }
        return 0;
    };
    ossimGpt corners[4];
    if (image.m_pGeometry)
        image.m_pGeometry->getCornerGpts(corners[0], corners[1], corners[2], corners[3]);
    std::vector<std::pair<double, double>> lonLat;
    for (const ossimGpt& g : corners)
        lonLat.emplace_back(g.lon, g.lat);
    // A corner without a ground position (NaN) is left out of the mean; with none the zone
    // cannot be proposed.
    const QString sZone = image.m_pGeometry ? ProposedZone(lonLat) : QString();
    if (sZone.isEmpty())
        return fail("Unable to set coordinate system");
    m_st.m_nProjectionType = 1;
    // Datum, zone and units have to be set before the WKT is built from them, and the
    // transformations come after it.
    m_st.SetDatum(CProjectState::FindDatumByName(QStringLiteral("World Geodetic System 1984")));
    m_st.m_nZone = CProjectState::ZoneFromString(sZone);
    m_st.m_nUnits = 0;
    if (m_st.BuildProjectionWkt().isEmpty())
        return fail("Unable to set coordinate system");
    if (!m_st.RebuildTransformations() || !m_st.m_pWgs84ToProject)
        return fail("Unable to set coordinate conversion");
    // Without a callback the proposal stands as accepted.
    if (m_confirmSystem && !m_confirmSystem())
        return fail(nullptr);
    // Tested again because the confirmation can change the system, and with it the transformation
    // built above.
    if (!m_st.m_pWgs84ToProject)
        return fail("Unable to set coordinate conversion");
    // The project had no system: nothing to convert, but tie-point files left unread load now.
    QString sMessage;
    m_st.FollowCoordinateSystemChange(QString(), sMessage);
    // The image was created before the project had a transformation; it is opened now that there
    // is one.
    image.Open();
    return 1;
}

// Writes each skipped file to the log and gathers both lists into one message box. When both are
// empty nothing is logged and no box appears.
void CImagesManagerModel::ReportSkipped(const std::vector<SSkippedFile>& addSkipped,
                                        const std::vector<SSkippedFile>& scanSkipped)
{
    QStringList box;
    const auto report = [&box](const QString& sHeadline, const std::vector<SSkippedFile>& files) {
        if (files.empty())
            return;
        LogMessage(sHeadline);
        // An empty line separates the two lists when both have entries.
        if (!box.isEmpty())
            box << QString();
        box << sHeadline;
        for (size_t i = 0; i < files.size(); ++i)
        {
            LogMessage(QStringLiteral("Skipped %1: %2").arg(files[i].sPath, files[i].sReason));
            if (i < kMaxFilesInBox)
                box << QStringLiteral("%1: %2").arg(QFileInfo(files[i].sPath).fileName(), files[i].sReason);
        }
        // With 40 skipped files the box names 15 and adds "... and 25 more"; the log has all 40.
        if (files.size() > kMaxFilesInBox)
            box << QStringLiteral("... and %1 more (see the log)").arg(files.size() - kMaxFilesInBox);
    };
    report(QStringLiteral("%1 images skipped: invalid or already imported").arg(addSkipped.size()),
           addSkipped);
    report(QStringLiteral(
               "%1 files skipped by the folder scan: it adds only the files of the project's band "
               "composition, known from a tag in the file name (_pan_, _rgb_, _bgr_, _rgbn_, _bgrn_) or "
               "the bandId of a TIL or IMD file; Add takes any image")
               .arg(scanSkipped.size()),
           scanSkipped);
    if (!box.isEmpty())
        UiMessageBox(box.join(QLatin1Char('\n')));
}

int CImagesManagerModel::AddFiles(QStringList paths, bool bCountDuplicates,
                                  const std::vector<SSkippedFile>& scanSkipped)
{
    // Sorts its own copy of the list, ignoring case, so the images are added by path whatever
    // order the file dialog gave.
    std::sort(paths.begin(), paths.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return AddInOrder(paths, bCountDuplicates, scanSkipped);
}

int CImagesManagerModel::AddInOrder(const QStringList& paths, bool bCountDuplicates,
                                    const std::vector<SSkippedFile>& scanSkipped)
{
    CProgressSink& bar = SinkOrNone(m_pProgress);
    // Cleared at the start, so an Abort from before this run does not stop it at the first file.
    m_bAbort = 0;
    bar.SetRange(0, static_cast<int>(paths.size()));
    bar.SetPos(0);
    int nAdded = 0;
    std::vector<SSkippedFile> skipped;
    bool bStopped = false;
    for (int i = 0; i < paths.size(); ++i)
    {
        bar.Step(i);
        // Tested once per file, so an abort takes effect between images. Those already added stay,
        // and the summary is still written.
        if (m_bAbort)
            break;
        // The name without its last extension decides, not the path: "a.til" and "a.tif", or files
        // of the same name in two folders, count as one image. Since images are added as the loop
        // runs, a repeat within the list is caught too.
        if (HasImageNamed(QFileInfo(paths[i]).completeBaseName()))
        {
            if (bCountDuplicates)
                skipped.push_back({paths[i], QStringLiteral("already imported")});
            continue;
        }
        CTRImage* pImage = CTRImage::Create(&m_st, paths[i]);
        if (!pImage)
        {
            skipped.push_back({paths[i], QStringLiteral("cannot be opened or has no RPC model")});
            continue;
        }
        TakeFormat(*pImage);
        if (!m_st.m_pWgs84ToProject && !ProposeCoordinateSystem(*pImage))
        {
            // AddImage has not been called yet, so the project does not own the image and it must
            // be deleted here.
            delete pImage;
            bStopped = true;
            break;
        }
        m_st.AddImage(pImage);
        ++nAdded;
    }
    bar.SetPos(0);
    m_bAbort = 0;
    // A failed or declined coordinate system ends without the summary and skip report; any failure
    // has already been shown in its own box.
    if (bStopped)
        return nAdded;
    ResetLogClock();
    LogMessage(QStringLiteral("%1 images added").arg(nAdded));
    ReportSkipped(skipped, scanSkipped);
    return nAdded;
}

// Returns the number of images added, or -1 when no add was started: no suitable files, or no
// composition or band list chosen.
int CImagesManagerModel::AddFolder(const QString& sFolder)
{
    std::map<QString, QStringList> byComposition;
    std::map<QString, int> counts, multiCounts;
    std::vector<std::pair<QString, QString>> others; // path, composition: never added by the scan
    for (const QString& sPath : ScanFolder(sFolder))
    {
        std::vector<QString> names;
        QString sComposition, sMulti;
        GetImageBandComposition(sPath, names, sComposition, sMulti);
        if (!ScannedCompositions.contains(sComposition))
        {
            others.emplace_back(sPath, sComposition);
            continue;
        }
        byComposition[sComposition] << sPath;
        ++counts[sComposition];
        if (sComposition == QLatin1String("MULTI"))
            ++multiCounts[sMulti];
    }
    // What the scan leaves out is said once the project's composition is known: the files of
    // the other compositions it groups, and those it never adds (no band tag, no bandId).
    const auto leftOut = [&] {
        // Reads the project's composition when called, so it belongs after the choice. If no file
        // could be grouped there is no choice to wait for, and only the other files are listed.
        std::vector<SSkippedFile> files;
        for (const auto& [sComposition, paths] : byComposition)
            if (sComposition != m_st.m_strBandComposition)
                for (const QString& sPath : paths)
                    files.push_back({sPath, QStringLiteral("band composition %1, the project's is %2")
                                                .arg(sComposition, m_st.m_strBandComposition)});
        for (const auto& [sPath, sComposition] : others)
            files.push_back({sPath, QStringLiteral("band composition %1").arg(sComposition)});
        return files;
    };
    const auto choose = [&](const std::map<QString, int>& options) {
        // A single option is taken without asking. Several need the callback, and an empty answer
        // means cancelled or no callback set.
        if (options.size() == 1)
            return options.begin()->first;
        return m_chooseComposition ? m_chooseComposition(options) : QString();
    };
    if (m_st.m_strBandComposition.isEmpty())
    {
        if (counts.empty())
        {
            ReportSkipped({}, leftOut());
            return -1;
        }
        const QString sChoice = choose(counts);
        if (sChoice.isEmpty())
            return -1;
        m_st.m_strBandComposition = sChoice;
    }
    // MULTI alone does not say which bands are meant, so the band list has to be known as well
    // before images are added.
    if (m_st.m_strBandComposition == QLatin1String("MULTI") && m_st.m_strMultiBandList.isEmpty())
    {
        if (!multiCounts.empty())
            m_st.m_strMultiBandList = choose(multiCounts);
        if (m_st.m_strMultiBandList.isEmpty())
            return -1;
    }
    const auto it = byComposition.find(m_st.m_strBandComposition);
    // The project's composition was settled earlier and this folder has no file of it; the report
    // says what was found instead.
    if (it == byComposition.end() || it->second.isEmpty())
    {
        ReportSkipped({}, leftOut());
        return -1;
    }
    // False: scanning a folder again is normal, so files already in the project are passed over
    // without a report. The left-out list is built before the add starts, because TakeFormat may
    // set the project's composition anew from the first image.
    return AddInOrder(it->second, false, leftOut());
}

void CImagesManagerModel::Remove(std::vector<int> indexes)
{
    // Highest index first, so a removal does not shift those still to come, and each index once,
    // or a neighbour would be removed as well: {1, 3, 3} becomes 3, 1.
    std::sort(indexes.begin(), indexes.end(), std::greater<int>());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    for (int i : indexes)
        m_st.RemoveImage(i);
    if (m_st.m_pOverview && m_st.m_pOverview->m_hDrawing)
        CadPurge(m_st.m_pOverview->m_hDrawing, 3);
}

void CImagesManagerModel::SetUse(const std::vector<int>& indexes, int bUse, bool bPreview)
{
    for (int i : indexes)
    {
        CTRImage* pImage = m_st.GetImage(i);
        // An index without an image is passed over; the remaining ones are still handled.
        if (!pImage)
            continue;
        pImage->m_bUse = bUse ? 1 : 0;
        if (pImage->m_hFootprint)
            CadEntityPutFilled(pImage->m_hFootprint, pImage->m_bUse);
        // The thumbnail shows only when the image is used and previews are on, whereas the
        // footprint stays visible and merely loses its fill.
        if (pImage->m_hThumbnail)
            CadEntityPutVisible(pImage->m_hThumbnail, pImage->m_bUse && bPreview ? 1 : 0);
    }
    // The drawing is refreshed once after the loop, not for each image.
    if (m_st.m_pOverview && m_st.m_pOverview->m_hDrawing)
        CadUpdate(m_st.m_pOverview->m_hDrawing);
}

// Moves the view to the middle of the image's footprint and keeps its size. Returns false without
// an image, footprint or drawing, or when the view cannot be read or set.
bool CImagesManagerModel::CentreOn(int nImage) const
{
    const CTRImage* pImage = m_st.GetImage(nImage);
    if (!pImage || !pImage->m_hFootprint || !m_st.m_pOverview || !m_st.m_pOverview->m_hDrawing)
        return false;
    const VDWG hDrawing = m_st.m_pOverview->m_hDrawing;
    const double cx = (CadEntityGetLeft(pImage->m_hFootprint) + CadEntityGetRight(pImage->m_hFootprint)) * 0.5;
    const double cy = (CadEntityGetTop(pImage->m_hFootprint) + CadEntityGetBottom(pImage->m_hFootprint)) * 0.5;
    double l = 0.0, t = 0.0, r = 0.0, b = 0.0;
    if (!CadGetWinRect(hDrawing, &l, &t, &r, &b))
        return false;
    // Half the present view size, whichever way the edges run. A view 100 wide and 80 high,
    // centred on (500, 300), becomes left 450, top 340, right 550, bottom 260.
    const double hw = std::abs(r - l) * 0.5, hh = std::abs(t - b) * 0.5;
    return CadViewRect(hDrawing, CadGetWindow(hDrawing), cx - hw, cy + hh, cx + hw, cy - hh) != 0;
}
