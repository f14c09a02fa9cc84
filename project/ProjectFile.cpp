// The project file `<name>.orvex` and the operations on the open project: create, open, save,
// reset, the image list, the Settings and Project Info commands.

#include "project/ProjectState.h"

#include "cad/cad.h"
#include "geometry/PQProjection.h"
#include "geometry/Pgon.h"
#include "nertools/Files.h"
#include "nertools/ReplaceSet.h"
#include "nertools/SystemInfo.h"
#include "project/Archive.h"
#include "project/BandComposition.h"
#include "project/EntBundlePt.h"
#include "project/GroundPt.h"
#include "project/LogMessage.h"
#include "project/OverviewDrawing.h"
#include "project/PointFiles.h"
#include "project/TRImage.h"
#include "project/TRPoint.h"
#include "project/TiePointFilter.h"
#include "ui/DialogService.h"
#include "ui/FileFilter.h"
#include "ui/MessageBox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <ogr_spatialref.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace
{
/// Smallest image record: path length byte, five int32, composition length byte, GSD, flag.
constexpr std::int64_t kMinImageRecordBytes = 1 + 5 * 4 + 1 + 8 + 4;

/// Sets a flag for the lifetime of the guard.
class CFlagGuard
{
public:
    // Sets the flag at once and clears it on any exit from the scope, early returns included. It
    // clears the flag without restoring an earlier value, so a guard may be made only where the
    // flag was just seen to be false; a nested guard would clear it too early.
    explicit CFlagGuard(bool& bFlag) : m_bFlag(bFlag) { m_bFlag = true; }
    ~CFlagGuard() { m_bFlag = false; }
    CFlagGuard(const CFlagGuard&) = delete;
    CFlagGuard& operator=(const CFlagGuard&) = delete;

private:
    // Held by reference, so the flag must outlive the guard.
    bool& m_bFlag;
};

void Warn(const QString& sText)
{
    UiMessageBox(sText, EMsgButtons::Ok, EMsgIcon::Exclamation);
}
}

// Returns null for an index outside the list, including the -1 that marks a removed image. The
// list keeps ownership of the returned image.
CTRImage* CProjectState::GetImage(int i) const
{
    return i >= 0 && i < static_cast<int>(m_images.size()) ? m_images[static_cast<std::size_t>(i)] : nullptr;
}

// The list takes ownership: images in it are later destroyed through DeleteImage.
void CProjectState::AddImage(CTRImage* pImage)
{
    m_images.push_back(pImage);
    m_bImagesChanged = 1;
}

// Forgets the band layout shared by the project's images. The images themselves are untouched, so
// this can run both before a load and while a project is being emptied.
void CProjectState::ClearImageFormat()
{
    m_nBandCount = 0;
    m_nScalarType = 0;
    m_strBandComposition.clear();
    m_strMultiBandList.clear();
    m_vecBandNames.clear();
    m_vecDisplayBands.clear();
    m_vecSelectedBands.clear();
}

// Erases the image's drawing entities, drops the thumbnail entries that point to it and frees it.
// The pointer stays in m_images, so the caller must erase or clear that slot before anything reads
// the list again.
void CProjectState::DeleteImage(CTRImage* pImage)
{
    if (pImage->m_hFootprint)
        CadEntityErase(pImage->m_hFootprint, 1);
    if (pImage->m_hThumbnail)
        CadEntityErase(pImage->m_hThumbnail, 1);
    std::erase_if(m_mapThumbnailImages, [pImage](const auto& entry) { return entry.second == pImage; });
    delete pImage;
}

// Removes one image and shifts every stored image index to match the shorter list. An index
// outside the list does nothing.
void CProjectState::RemoveImage(int i)
{
    CTRImage* pImage = GetImage(i);
    if (!pImage)
        return;
    // Runs while the list still has its old length, because the first call builds its table from
    // the current image count. With i = 1, the indexes 0, 1, 2 become 0, -1, 1.
    RecordImageMoves([i](int nImage) { return nImage == i ? -1 : nImage > i ? nImage - 1 : nImage; });
    DeleteImage(pImage);
    m_images.erase(m_images.begin() + i);
    if (m_images.empty())
    {
        // With the last image gone there is nothing left to renumber; ClearAllImages also drops
        // the tie points, the image format and the transformations.
        ClearAllImages();
        return;
    }
    // Observations follow their images: those of the removed image go, later images move down.
    // The adjustment, the measuring and the entity refresh read the image of every observation.
    auto renumber = [i](CTRPoint& point) {
        // The erase must come before the shift. With i = 1, an observation on image 2 becomes 1;
        // shifted first, it would be mistaken for one on the removed image and lost.
        std::erase_if(point.m_vecColl, [i](const CTRColl& c) { return c.m_nImage == i; });
        for (CTRColl& c : point.m_vecColl)
            if (c.m_nImage > i)
                --c.m_nImage;
    };
    for (CTRPoint* pPoint : m_tiePoints)
        renumber(*pPoint);
    // Ground and check points are renumbered too, but they stay even when no observation is left,
    // unlike tie points.
    for (auto* pMap : {&m_mapGcp, &m_mapCheckPoints})
        for (auto& [name, pGp] : *pMap)
            renumber(pGp->m_point);
    // Has to follow the renumbering, since that is what can leave a tie point with fewer than two
    // observations.
    DropUnderObservedTiePoints();
    m_bImagesChanged = 1;
}

// A tie point links images, so one seen in fewer than two of them is dropped. Its entity is
// removed by id before the point is deleted, while the id can still be read.
void CProjectState::DropUnderObservedTiePoints()
{
    std::erase_if(m_tiePoints, [this](CTRPoint* pPoint) {
        if (pPoint->m_vecColl.size() >= 2)
            return false;
        RemoveTiePointEntity(pPoint->m_nId);
        delete pPoint;
        return true;
    });
}

// Keeps a table from the image numbers used in the point files on disk to the current indexes, -1
// for an image that is gone. Removing image 1 of three gives [0, -1, 1]; removing the new image 0
// after that gives [-1, -1, 0]. An empty table means that the files still match the list.
// StagePointFilesOfImageList applies it at the next save.
void CProjectState::RecordImageMoves(const std::function<int(int)>& move)
{
    // The first move since the last save starts from the identity table, so this must be called
    // before m_images changes.
    if (m_pointFileImages.empty())
        for (int i = 0; i < static_cast<int>(m_images.size()); ++i)
            m_pointFileImages.push_back(i);
    // An entry already at -1 is skipped: that image cannot come back, and the move functions
    // expect a valid index.
    for (int& nImage : m_pointFileImages)
        if (nImage >= 0)
            nImage = move(nImage);
}

// Empties the image list but keeps the project open, with its name, folder, coordinate system and
// ground points. ResetProject is the one that closes the project.
void CProjectState::ClearAllImages()
{
    // Marks every file image as gone before the list is emptied, so that the next save also takes
    // the old observations out of the point files.
    RecordImageMoves([](int) { return -1; });
    ClearImageFormat();
    for (CTRImage* pImage : m_images)
        DeleteImage(pImage);
    m_images.clear();
    ClearTiePoints();
    // The ground points stay, without observations on images that are gone.
    for (auto* pMap : {&m_mapGcp, &m_mapCheckPoints})
        for (auto& [name, pGp] : *pMap)
            pGp->m_point.m_vecColl.clear();
    DeleteTransformations();
    if (m_pOverview && m_pOverview->m_hDrawing)
        CadPurge(m_pOverview->m_hDrawing, 3);
    m_bImagesChanged = 1;
}

// Returns the state to that of no open project. Nothing is written, and unsaved changes are lost.
// Here the ground points are deleted as well, and the record of image moves is discarded so that
// it cannot be applied to the next project's files.
void CProjectState::ResetProject()
{
    for (CTRImage* pImage : m_images)
        DeleteImage(pImage);
    m_images.clear();
    m_strProjectFolder.clear();
    m_strProjectName.clear();
    m_strProjectFile.clear();
    DeleteTransformations();
    ClearTiePoints();
    // The entities go before their points: erased from the drawing, out of the handle maps.
    DeletePointEntities();
    for (auto* pMap : {&m_mapGcp, &m_mapCheckPoints})
    {
        for (auto& [name, pGp] : *pMap)
            delete pGp;
        pMap->clear();
    }
    ClearImageFormat();
    m_pointFileImages.clear();
    m_bTiePointFilesLoaded = false;
    m_bGroundPointFilesPending = false;
    m_bTiePointFilesUnread = false;
    m_strExternalDemFolder.clear();
    // LoadProject relies on this reset: a file older than version 104 holds neither the user WKT
    // nor the EPSG number, so both keep the values set here.
    SetUserWkt(QString());
    m_nUserEpsg = 0;
    m_nUnits = 0;
    m_nProjectionType = -1;
    m_datum = CPQProjection::UndefinedDatum();
    m_nZone = 0;
}

// OpenProject builds the same path from the file it is given, before m_strProjectFile is set. The
// two must stay equal, or an interrupted save would not be found at the next opening.
QString CProjectState::SaveJournalPath() const
{
    return m_strProjectFile + QStringLiteral(".journal");
}

// OpenProject spells this file name out as well; change both together.
QString CProjectState::RefinedModelsJournalPath() const
{
    return m_strProjectFolder + QStringLiteral("RefinedModels.journal");
}

// Keeps the path and reason for SaveFailureText and returns 0, so that a failing save can return
// this call directly.
int CProjectState::SaveFailed(const QString& sPath, const QString& sReason)
{
    m_saveFailure = {sPath, sReason};
    m_bLastSaveFailed = true;
    return 0;
}

// Both texts go into one arg call, which replaces them together; a "%2" inside the path is
// therefore not taken for a placeholder.
QString CProjectState::SaveFailureText() const
{
    return QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(m_saveFailure.first), m_saveFailure.second);
}

// Builds the whole project file in memory, then commits it together with the point files that
// depend on the image numbering. The version number decides which fields are written, and
// LoadProject must read the same fields in the same order. Fails at once when no project is open.
int CProjectState::SaveProject(const QString& sPath, int nVersion)
{
    if (m_strProjectFile.isEmpty())
        return 0;
    // The project file and the point files it numbers are replaced as one: a kill or a failure
    // at any moment leaves the previous set or the new one.
    QString sError;
    // A set left over from an interrupted save uses this same journal, so it is completed before a
    // new set is started.
    if (!NvtCompleteReplaceSet(SaveJournalPath(), &sError))
        return SaveFailed(SaveJournalPath(), sError);
    QByteArray bytes;
    CArchive ar(&bytes);
    ar << std::int32_t(nVersion);
    if (nVersion >= 100)
    {
        ar << ProjectionTypeToName(m_nProjectionType) << DatumToString(m_datum) << ZoneToString(m_nZone)
           << UnitsToString(m_nUnits);
        // The version tests must match those in LoadProject. A version 103 file, for example,
        // holds the names of the coordinate system and the band lists, but neither WKT nor EPSG
        // number.
        if (nVersion >= 104)
            ar << m_strUserWkt << std::int32_t(m_nUserEpsg);
        ar << static_cast<std::int32_t>(m_images.size());
        for (CTRImage* pImage : m_images)
            pImage->Serialize(ar, nVersion);
        if (nVersion >= 102)
        {
            ar << std::int32_t(m_nBandCount) << std::int32_t(m_nScalarType) << m_strBandComposition
               << m_strMultiBandList;
            ar.WriteList(m_vecBandNames);
            ar.WriteList(m_vecDisplayBands);
            ar.WriteList(m_vecSelectedBands);
        }
    }
    // Checked before anything is staged, so an image record that does not fit the requested
    // version leaves the files on disk as they were.
    if (ar.IsFailed())
        return SaveFailed(sPath, QStringLiteral("an image record cannot be stored in version %1").arg(nVersion));
    CNvtReplaceSet files(SaveJournalPath());
    // The steps run in this order and stop at the first failure; the replace set then supplies the
    // path and reason.
    if (!files.Add(sPath, bytes) || !StagePointFilesOfImageList(files) || !files.Commit())
        return SaveFailed(files.FailedPath(), files.Reason());
    // From here the files on disk use the current image numbers, so the table of moves starts
    // again from empty. It must not be cleared before the commit: a failed save still needs it for
    // the next attempt.
    m_pointFileImages.clear();
    m_bGroundPointFilesPending = false;
    m_bLastSaveFailed = false;
    return 1;
}

// Adds to the replace set those point files whose image numbers no longer match the list. Returns
// true when there is nothing to add, and false only when the set refuses a file.
bool CProjectState::StagePointFilesOfImageList(CNvtReplaceSet& files)
{
    if (m_pointFileImages.empty() && !m_bGroundPointFilesPending)
        return true;
    // The points in memory have followed the image list; the files are written from them. The
    // ground points are always held; files that do not exist and would be empty are not made.
    for (auto [pMap, pszFile] :
         {std::pair{&m_mapGcp, &PointFiles::GcpFile}, {&m_mapCheckPoints, &PointFiles::CheckPointFile}})
    {
        const QString sFile = m_strProjectFolder + *pszFile;
        if ((QFileInfo::exists(sFile) || !pMap->empty()) && !files.Add(sFile, GroundPointsFileBytes(*pMap)))
            return false;
    }
    for (int bManual : {0, 1})
    {
        if (m_pointFileImages.empty())
            break; // only the ground points were converted
        const QString sFile =
            m_strProjectFolder
            + (bManual ? PointFiles::ManualTiePointsFile : PointFiles::AutomaticTiePointsFile);
        // Once loaded, the points in memory are already renumbered, so the file is written from
        // them and the table must not be applied a second time.
        if (m_bTiePointFilesLoaded)
        {
            if ((QFileInfo::exists(sFile) || !m_tiePoints.empty()) && !files.Add(sFile, TiePointFileBytes(bManual)))
                return false;
            continue;
        }
        // Not loaded (no coordinate system): the file itself follows the image list.
        std::vector<std::unique_ptr<CTRPoint>> read;
        QString sError;
        if (!ReadTiePointsFile(sFile, read, nullptr, sError))
            continue; // missing, or unreadable and left as it is
        // A damaged file is renumbered with the points read before the damage; the rest stays
        // in its kept copy.
        if (!sError.isEmpty())
            KeepDamagedPointFile(sFile, sError, read.size());
        std::vector<CTRPoint*> kept;
        for (auto& pPoint : read)
        {
            // Translates the file's image number through the table: with [0, -1, 1], an
            // observation on image 2 moves to 1 and one on image 1 becomes -1. A number beyond the
            // table also becomes -1, which the range check below then rejects.
            for (CTRColl& c : pPoint->m_vecColl)
                c.m_nImage = c.m_nImage >= 0 && c.m_nImage < static_cast<int>(m_pointFileImages.size())
                                 ? m_pointFileImages[static_cast<std::size_t>(c.m_nImage)]
                                 : -1;
            pPoint->DropObservationsOutside(static_cast<int>(m_images.size()));
            // The kept pointers are borrowed from the list that was read, which must live until
            // the bytes have been made.
            if (pPoint->m_vecColl.size() >= 2)
                kept.push_back(pPoint.get());
        }
        if (!files.Add(sFile, TiePointsFileBytes(kept, nullptr)))
            return false;
    }
    return true;
}

// Fills the state from the project file, then reads the settings and the ground points. The caller
// must have reset the project and set its folder first, because images are appended to the list
// and the other files are found through the folder. Tie points are left to OpenProject.
int CProjectState::LoadProject(const QString& sPath)
{
    QFile file(sPath);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    ClearImageFormat();
    CArchive ar(&file, CArchive::load);
    std::int32_t nVersion = 0;
    ar >> nVersion;
    // Kept for OpenProject, which uses it to decide whether the tie points must be migrated.
    m_nLoadedVersion = nVersion;
    // A version this program does not know is not guessed at.
    bool bFailed = ar.IsFailed() || nVersion > ProjectVersion;

    if (!bFailed && nVersion >= 100)
    {
        QString sType, sDatum, sZone, sUnits;
        ar >> sType >> sDatum >> sZone >> sUnits;
        m_nProjectionType = ProjectionTypeFromName(sType);
        m_datum = FindDatumByName(sDatum);
        m_nZone = ZoneFromString(sZone);
        m_nUnits = UnitsFromString(sUnits);
        if (nVersion >= 104)
        {
            std::int32_t nEpsg = 0;
            ar >> m_strUserWkt >> nEpsg;
            m_nUserEpsg = nEpsg;
        }
        RebuildTransformations();

        std::int32_t nImages = 0;
        // The smallest record size is passed along so that the count can be checked against the
        // size of the file.
        ar.ReadCount(nImages, kMinImageRecordBytes);
        Progress()->SetRange(0, nImages);
        for (std::int32_t i = 0; i < nImages && ar.Ok(); ++i)
        {
            // Step may let pending events run, so other commands can arrive in the middle of a
            // load; the running flag set by OpenProject turns away a second open or new.
            Progress()->Step(i);
            // Owned here until it joins the list, so a record that breaks off is freed when the
            // loop is left.
            auto image = std::make_unique<CTRImage>(this);
            image->Serialize(ar, nVersion);
            if (ar.IsFailed())
                break;
            // From version 102 on, an image that cannot be opened still joins the list: the band
            // format comes from the project file, and dropping the image would shift the numbers
            // used by the point files.
            if (image->Open() != CTRImage::OpenOk)
            {
                // Early projects have no image format of their own: every image must open.
                if (nVersion < 102)
                {
                    bFailed = true;
                    break;
                }
            }
            else if (nVersion < 102)
            {
                // Each image overwrites the values of the one before, so the format of the last
                // image stands for the project.
                m_nBandCount = image->m_nBandCount;
                m_nScalarType = image->m_nScalarType;
                m_strBandComposition = image->m_strBandComposition;
                m_strMultiBandList = image->m_strMultiBandList;
                m_vecBandNames = image->m_vecBandNames;
                m_vecDisplayBands = StoredDisplayBands(m_vecBandNames);
                m_vecSelectedBands = m_vecDisplayBands;
            }
            m_images.push_back(image.release());
        }
        Progress()->SetPos(0);
        Progress()->SetOperationText(QString());

        if (!bFailed && nVersion >= 102)
        {
            std::int32_t nBands = 0, nScalar = 0;
            ar >> nBands >> nScalar >> m_strBandComposition >> m_strMultiBandList;
            m_nBandCount = nBands;
            m_nScalarType = nScalar;
            ar.ReadList(m_vecBandNames);
            ar.ReadList(m_vecDisplayBands);
            ar.ReadList(m_vecSelectedBands);
        }
    }
    bFailed = bFailed || ar.IsFailed();
    file.close();

    // A missing settings file does not fail the load, but answering No to the question about
    // another version does, and then the project is not opened.
    if (!bFailed && !m_settings.Load(m_strProjectFolder + "settings.ini"))
        bFailed = true;
    if (bFailed)
    {
        Progress()->SetPos(0);
        Progress()->SetOperationText(QString());
        // Also removes the images read before the failure, so no half-loaded project remains.
        ResetProject();
        return 0;
    }

    const int nImages = static_cast<int>(m_images.size());
    for (auto [pMap, pszFile] : {std::pair{&m_mapGcp, &PointFiles::GcpFile}, {&m_mapCheckPoints, &PointFiles::CheckPointFile}})
    {
        const QString sFile = m_strProjectFolder + *pszFile;
        if (!QFileInfo::exists(sFile))
            continue;
        QString sDamage;
        // A ground-point file that cannot be read costs only its points: the operator is told and
        // the project still opens.
        if (!LoadGroundPoints(sFile, pMap, &sDamage))
        {
            const QString sText = QStringLiteral("The ground-point file '%1' %2.\nIts points are not loaded.")
                                      .arg(QDir::toNativeSeparators(sFile),
                                           QFileInfo(sFile).isDir() ? QStringLiteral("is a folder, not a file")
                                                                    : QStringLiteral("cannot be opened"));
            // The replacement changes its string in place, so it works on a copy; the log gets one
            // line and the message box keeps its line breaks.
            LogMessage(QString(sText).replace('\n', ' '));
            Warn(sText);
        }
        else if (!sDamage.isEmpty())
            KeepDamagedPointFile(sFile, sDamage, pMap->size());
        // Observations on images that the project does not have are dropped here, because later
        // code uses the number to look up the image.
        for (auto& [name, pGp] : *pMap)
            pGp->m_point.DropObservationsOutside(nImages);
    }
    RefreshGcpEntities(0);
    RefreshCheckPointEntities(1);
    Progress()->SetPos(0);
    Progress()->SetOperationText(QString());
    return 1;
}

// The whole name is compared with the dot names, so "a..b" is accepted and ".." is not.
bool CProjectState::IsValidProjectName(const QString& sName)
{
    // The name becomes one folder below the parent; it must not lead anywhere else.
    return !sName.isEmpty() && !sName.contains(u'/') && !sName.contains(u'\\') && sName != QStringLiteral(".") &&
           sName != QStringLiteral("..");
}

// Copies the damaged file beside itself, then logs and shows the outcome. A failed copy is
// reported but does not stop the caller.
void CProjectState::KeepDamagedPointFile(const QString& sFile, const QString& sReason, std::size_t nRead)
{
    // The next save of the points replaces the file: its unreadable rest stays in the copy. An
    // earlier copy is never replaced; a copy that holds these very bytes is not made twice.
    QByteArray bytes;
    QString sCopyError;
    {
        QFile damaged(sFile);
        if (damaged.open(QIODevice::ReadOnly))
            bytes = damaged.readAll();
        else
            sCopyError = damaged.errorString();
    }
    QString sKept = sFile + QStringLiteral(".damaged");
    bool bKept = false;
    // Looks for a free name or an identical copy. If ".damaged" exists with other bytes,
    // ".damaged.2" is tried, then ".damaged.3". When the source could not be read, no copy counts
    // as identical, and the name found serves only for the message.
    for (int n = 2; QFileInfo::exists(sKept) && !bKept; ++n)
    {
        QFile earlier(sKept);
        // The sizes are compared first, so an earlier copy of another length is not read.
        bKept = sCopyError.isEmpty() && earlier.size() == bytes.size() && earlier.open(QIODevice::ReadOnly) &&
                earlier.readAll() == bytes;
        if (!bKept)
            sKept = sFile + QStringLiteral(".damaged.%1").arg(n);
    }
    if (!bKept && sCopyError.isEmpty())
        bKept = NvtWriteFileReplacing(sKept, bytes, &sCopyError);
    QString sText = QStringLiteral("The point file '%1' is damaged: %2.\n%3 points were read.")
                        .arg(sFile, sReason)
                        .arg(nRead);
    sText += bKept ? QStringLiteral("\nThe damaged file is kept as '%1'.").arg(sKept)
                   : QStringLiteral("\nUnable to keep a copy of it as '%1': %2!").arg(sKept, sCopyError);
    LogMessage(QString(sText).replace('\n', ' '));
    Warn(sText);
}

// Creates the project folder and saves a first project file in it. Returns 0 while another open or
// new is running, and after any failure.
int CProjectState::NewProject(const QString& sParentFolder, const QString& sName)
{
    if (m_bProjectCommandRunning)
        return 0;
    CFlagGuard guard(m_bProjectCommandRunning);
    if (!IsValidProjectName(sName))
    {
        Warn(QStringLiteral("Invalid project name '%1'!\nThe name must not contain '/' or '\\' nor be '.' or '..'.")
                 .arg(sName));
        return 0;
    }
    // The trailing slash matters: file paths are made by appending a name directly to
    // m_strProjectFolder.
    const QString sFolder = QDir::cleanPath(sParentFolder + '/' + sName) + '/';

    CadSetParam(1, 0);
    CadSetParam(3, 1);
    CadSetParam(2, 5);
    CadSetParam(13, 1);
    CadSetParam(12, 0);
    CadMenuClear(3);

    // mkdir fails when the folder already exists, so an existing project is not overwritten.
    if (!QDir().mkdir(sFolder))
    {
        Warn(QStringLiteral("Unable to create '%1' folder!\nDirectory already exists or no privilege to write it.")
                 .arg(sFolder));
        return 0;
    }
    m_strProjectFolder = sFolder;
    m_strProjectName = sName;
    m_strProjectFile = sFolder + sName + ".orvex";
    if (!SaveProject(m_strProjectFile, m_nProjectVersion))
    {
        const QString sFailure = SaveFailureText();
        ResetProject();
        Warn(QStringLiteral("Unable to save project!\n%1").arg(sFailure));
        return 0;
    }
    Ui()->ProjectOpened(sFolder + sName);
    Ui()->UpdateControls();
    return 1;
}

int CProjectState::OnOpenProject()
{
    const QString sPath = UiOpenFile(nullptr, QStringLiteral("Open"), QString(),
                                     UiFilterFromWindows(QStringLiteral("ZelTrovik Project (*.orvex;)|*.orvex||")));
    return sPath.isEmpty() ? 0 : OpenProject(sPath);
}

// Opens a project in place of the current one. The checks and the journals come first, so a wrong
// path or a journal that cannot be completed leaves the current project open; once it has been
// reset, a failed load leaves none.
int CProjectState::OpenProject(const QString& sPath)
{
    if (m_bProjectCommandRunning)
        return 0;
    CFlagGuard guard(m_bProjectCommandRunning);
    const QFileInfo info(sPath);
    if (info.isDir())
    {
        Warn(QStringLiteral("Unable to open project!\n%1 is a folder, not a project file.")
                 .arg(QDir::toNativeSeparators(sPath)));
        return 0;
    }
    if (!info.isFile())
    {
        Warn(QStringLiteral("Unable to find project!"));
        return 0;
    }
    // A save or a run's models that were interrupted are completed before anything is read.
    QString sJournalError;
    // Both journals must be handled before LoadProject, which would otherwise read a mixture of
    // old and new files.
    for (const QString& sJournal : {info.absoluteFilePath() + QStringLiteral(".journal"),
                                    info.absolutePath() + QStringLiteral("/RefinedModels.journal")})
        if (!NvtCompleteReplaceSet(sJournal, &sJournalError))
        {
            Warn(QStringLiteral("Unable to open project!\nIts last save cannot be completed: %1").arg(sJournalError));
            return 0;
        }
    ResetProject();
    m_strProjectFolder = info.absolutePath() + '/';
    // Only the last suffix is removed: "a.b.orvex" gives the name "a.b".
    m_strProjectName = info.completeBaseName();
    m_strProjectFile = info.absoluteFilePath();
    m_bLastSaveFailed = false;
    if (!LoadProject(m_strProjectFile))
    {
        ResetProject();
        Warn(QStringLiteral("Unable to open project!"));
        return 0;
    }
    Ui()->UpdateImageFootprints();
    // Follows LoadProject, which supplies the images and the coordinate system.
    LoadTiePointFiles(1, Progress());
    if (m_nLoadedVersion < 101)
        MigrateTiePoints();
    Ui()->ProjectOpened(m_strProjectFolder + m_strProjectName);
    Ui()->UpdateControls();
    return 1;
}

// Filters the automatic tie-point file of a project older than version 101, loads the tie points
// again and saves the project in the current format.
void CProjectState::MigrateTiePoints()
{
    // The automatic tie points of early projects were not filtered. Only the automatic file is
    // filtered and rewritten: the manual points stay in their own file (filtering the loaded
    // points would copy them into the automatic file, loading them twice), and the file is read
    // as it stands, so an undefined coordinate system does not empty it.
    const QString sAutomatic = m_strProjectFolder + PointFiles::AutomaticTiePointsFile;
    std::vector<std::unique_ptr<CTRPoint>> read;
    QString sError;
    // A damaged file is left as it stands: rewriting it would drop what follows the damage.
    ReadTiePointsFile(sAutomatic, read, Progress(), sError);
    if (!sError.isEmpty())
    {
        LogMessage(QStringLiteral("Tie-point file %1: %2; not filtered").arg(sAutomatic, sError));
        return;
    }
    std::vector<CTRPoint*> copies;
    const int nImages = static_cast<int>(m_images.size());
    for (auto& point : read)
    {
        point->DropObservationsOutside(nImages);
        // Points with two or more observations pass to the raw list and are deleted further down;
        // the rest stay with the list that was read and are freed with it.
        if (point->m_vecColl.size() >= 2)
            copies.push_back(point.release());
    }
    // The index lists describe the points as they are now, so they are built after the
    // observations have been dropped and before the outliers are removed.
    CImageIndexLists pointLists, collLists;
    BuildImagePointLists(copies, nImages, pointLists, collLists);
    RemoveTiePointOutliers(&copies, &pointLists, &collLists);
    const int bWritten = WriteTiePointsFile(&copies, sAutomatic);
    for (CTRPoint* pPoint : copies)
        delete pPoint;
    if (!bWritten)
    {
        LogMessage(QStringLiteral("Unable to write %1").arg(sAutomatic));
        return;
    }
    // The points in memory date from before the filtering, so they are read again from the new
    // file.
    LoadTiePointFiles(1, Progress());
    QFile::remove(m_strProjectFolder + "RawTiePoints.dat");
    // Stores the new version number, which keeps a later opening from filtering again. If the save
    // fails, the old number stays in the file and the migration runs once more next time.
    if (!SaveProject(m_strProjectFile, m_nProjectVersion))
        TellProjectNotSaved();
}

int CProjectState::OnSaveProject()
{
    if (SaveProject(m_strProjectFile, m_nProjectVersion))
        return 1;
    TellProjectNotSaved();
    return 0;
}

void CProjectState::TellProjectNotSaved() const
{
    const QString sText = QStringLiteral("Unable to save project!\n%1").arg(SaveFailureText());
    LogMessage(QString(sText).replace('\n', ' '));
    Warn(sText);
}

// Reads the settings from disk before the editor opens, so the operator edits what the file holds.
// Does nothing when no project is open.
void CProjectState::OnSettings()
{
    if (m_strProjectFolder.isEmpty())
        return;
    const QString sFile = m_strProjectFolder + "settings.ini";
    if (!m_settings.Load(sFile) || !Ui()->RunSettingsEditor(m_settings))
        return;
    if (!m_settings.Save(sFile))
        Warn(QStringLiteral("Unable to save settings!\n%1").arg(m_settings.SaveError()));
    // Brings the store back in line with the file, also after a failed save, when the edits are
    // not in it.
    m_settings.Load(sFile);
}

// Merges the footprints before measuring, so overlapping ground counts once: two footprints of 10
// km² that share 4 km² give 16, not 20.
QString CProjectState::ProjectAreaText() const
{
    CPgon area;
    for (CTRImage* pImage : m_images)
    {
        // An image without a footprint, or with fewer than three vertices, encloses no area and is
        // left out.
        const int nVertices = pImage->m_hFootprint ? CadPlineGetNumVers(pImage->m_hFootprint) : 0;
        if (nVertices < 3)
            continue;
        std::vector<CPgon::Point2> vertices(static_cast<std::size_t>(nVertices));
        for (int v = 0; v < nVertices; ++v)
        {
            double dZ = 0.0;
            CadPlineGetVer(pImage->m_hFootprint, v, &vertices[v].X(), &vertices[v].Y(), &dZ);
        }
        CPgon footprint;
        footprint.AddContour(vertices.data(), nVertices);
        area = area | footprint;
    }
    double dArea = 0.0;
    for (int i = 0; i < area.GetContourCount(); ++i)
        dArea += std::abs(area.GetArea(i));

    // The footprints are in project units: km² for metric systems, else the system's own unit.
    OGRSpatialReference srs;
    // When there is no coordinate system, or its WKT cannot be parsed, the conversion is skipped
    // and the footprints are taken to be in metres.
    const QByteArray wkt = BuildProjectionWkt().toUtf8();
    if (!wkt.isEmpty() && srs.importFromWkt(wkt.constData()) == OGRERR_NONE)
    {
        if (srs.IsGeographic())
            return QString::asprintf("Total area: %.3lf deg^2", dArea);
        const char* pszUnit = nullptr;
        const double dToMetres = srs.GetLinearUnits(&pszUnit);
        const QString sUnit = QString::fromUtf8(pszUnit ? pszUnit : "").toLower();
        // Matches by part of the name, so "US survey foot" is found too. The area is returned in
        // square feet without conversion.
        if (sUnit.contains("foot") || sUnit.contains("feet"))
            return QString::asprintf("Total area: %.3lf ft^2", dArea);
        // The factor is a length, so it is squared for an area: with kilometre units it is 1000,
        // and an area of 2 becomes 2,000,000 m², shown as 2.000 km².
        dArea *= dToMetres * dToMetres;
    }
    return QString::asprintf("Total area: %.3lf km^2", dArea / 1000000.0);
}

QString CProjectState::ProjectInfoText() const
{
    const QString sDate = NVT_GetFileDate(m_strProjectFile, 2);
    // The date text is cut as year, month and day: "20240315" is shown as 15-03-2024.
    QString text = QStringLiteral("Last save date: %1-%2-%3").arg(sDate.mid(6, 2), sDate.mid(4, 2), sDate.left(4));
    const auto nDisabled = std::count_if(m_images.begin(), m_images.end(), [](const CTRImage* p) { return !p->m_bUse; });
    text += QStringLiteral("\n\nProject images: %1").arg(m_images.size());
    text += QStringLiteral("\nDisabled images: %1").arg(nDisabled);
    text += "\n\n" + ProjectAreaText();
    if (!m_mapTiePointEnts.empty())
    {
        // Point totals come from the entity maps, so they count points that have an entry there,
        // not everything in the point files. An entry without an entity counts in the total but
        // not as manual.
        const auto nManual = std::count_if(m_mapTiePointEnts.begin(), m_mapTiePointEnts.end(),
                                           [](const auto& e) { return e.second && e.second->m_bManual; });
        text += QStringLiteral("\n\nTotal Tie Points: %1").arg(m_mapTiePointEnts.size());
        text += QStringLiteral("\nManual Tie Points: %1").arg(nManual);
    }
    // Shared by both ground-point maps; an entry lacking its entity or its point counts as not
    // used.
    auto used = [](const auto& ents) {
        return std::count_if(ents.begin(), ents.end(), [](const auto& e) {
            return e.second && e.second->m_pGroundPt && e.second->m_pGroundPt->m_bUsed;
        });
    };
    if (!m_mapGcpEnts.empty())
        text += QStringLiteral("\n\nUsed GCPs: %1/%2").arg(used(m_mapGcpEnts)).arg(m_mapGcpEnts.size());
    if (!m_mapCheckPointEnts.empty())
        text += QStringLiteral("\n\nUsed Check Points: %1/%2").arg(used(m_mapCheckPointEnts)).arg(m_mapCheckPointEnts.size());
    return text;
}

void CProjectState::OnProjectInfo()
{
    if (m_strProjectFile.isEmpty())
        return;
    UiMessageBox(ProjectInfoText(), EMsgButtons::Ok, EMsgIcon::Information);
}
