/*
 * Turns the two kinds of binary point file into point objects and back. A reader checks the
 * version and the count, then pulls records one by one through a CArchive whose failure state ends
 * the loop; a record counts only once its last field has arrived. A writer builds the whole file
 * as a byte array in memory before NvtWriteFileReplacing puts it on disk. Tie points and ground
 * points share the observation block and the naming of nameless points, so a change to either
 * helper affects both formats. Reader and writer must keep the same field order.
 */
#include "project/PointFiles.h"

#include "nertools/Desktop.h"
#include "nertools/Files.h"
#include "project/Archive.h"
#include "project/GroundPt.h"
#include "project/LogMessage.h"
#include "project/ProgressSink.h"
#include "project/TRPoint.h"
#include "ui/MessageBox.h"

#include <QDir>

#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <cstring>

namespace
{
// One observation on disk: a 4-byte image index and two 8-byte coordinates, 20 bytes. It bounds
// the count in ReadObservations, so it must change together with the fields WriteObservations puts
// out.
constexpr std::int64_t kObservationBytes = 4 + 8 + 8;
/// Smallest tie-point record: id, name length (from 101), position, observation count, status.
constexpr std::int64_t kTiePointBytes100 = 4 + 24 + 4 + 8;
// 44 bytes against 40: the name itself may be empty, so only its 4-byte length adds to the
// minimum.
constexpr std::int64_t kTiePointBytes101 = kTiePointBytes100 + 4;

// The count is tested against 20 bytes per observation before the resize: 60 bytes left can hold 3
// observations, not 4. There is no return value; callers look at the archive's state afterwards.
void ReadObservations(CArchive& ar, CTRPoint& point)
{
    std::int32_t nColl = 0;
    if (!ar.ReadCount(nColl, kObservationBytes))
        return;
    point.m_vecColl.resize(static_cast<std::size_t>(nColl));
    for (CTRColl& coll : point.m_vecColl)
    {
        // A local of exactly 4 bytes keeps the file layout independent of the type of m_nImage.
        std::int32_t nImage = 0;
        ar >> nImage >> coll.m_pt.X() >> coll.m_pt.Y();
        coll.m_nImage = nImage;
    }
}

void WriteObservations(CArchive& ar, const CTRPoint& point)
{
    ar << static_cast<std::int32_t>(point.m_vecColl.size());
    for (const CTRColl& coll : point.m_vecColl)
        ar << std::int32_t(coll.m_nImage) << coll.m_pt.X() << coll.m_pt.Y();
}

// Must run after the id and name are read: id 17 without a name becomes "17". Ground points are
// keyed by name, so without this the nameless ones would share one key and replace each other.
void NameFromIdWhenEmpty(CTRPoint& point)
{
    if (point.m_szName[0] == '\0')
        point.SetName(QByteArray::number(point.m_nId).constData());
}

}

int ReadTiePointsFile(const QString& sPath, std::vector<std::unique_ptr<CTRPoint>>& points,
                      CProgressSink* pProgress, QString& sError)
{
    points.clear();
    sError.clear();
    QFile file(sPath);
    // A missing file returns 0 with sError still empty, which is how a caller tells it from a file
    // that exists but cannot be read.
    if (!file.exists())
        return 0;
    if (QFileInfo(sPath).isDir())
    {
        sError = QStringLiteral("is a folder, not a file");
        return 0;
    }
    if (!file.open(QIODevice::ReadOnly))
    {
        sError = QStringLiteral("cannot be opened: %1").arg(file.errorString());
        return 0;
    }
    CArchive ar(&file, CArchive::load);
    std::int32_t nVersion = 0;
    if (!ar.Read(nVersion))
    {
        sError = QStringLiteral("it holds no version");
        return 1;
    }
    if (nVersion < 100)
        return 1;
    std::int32_t nCount = 0;
    if (!ar.Read(nCount) || nCount < 0)
    {
        sError = QStringLiteral("its point count is missing or negative");
        return 1;
    }
    if (pProgress)
    {
        pProgress->SetRange(0, nCount);
        pProgress->SetPos(0);
        pProgress->ResetTimer();
    }
    NVT_PumpMessages();

    // Memory grows with the records read, never with a count the file cannot hold.
    const std::int64_t nMinRecord = nVersion >= 101 ? kTiePointBytes101 : kTiePointBytes100;
    // A count of 1,000,000 with 4,400 bytes left in a version 101 file reserves 100 entries (4,400
    // / 44), not a million.
    points.reserve(static_cast<std::size_t>(std::min<std::int64_t>(nCount, ar.BytesLeft() / nMinRecord)));
    CProgressSink& progress = SinkOrNone(pProgress);
    for (std::int32_t i = 0; i < nCount && ar.Ok(); ++i)
    {
        progress.Step(i);
        auto point = std::make_unique<CTRPoint>();
        std::int32_t nId = 0;
        ar >> nId;
        point->m_nId = nId;
        if (nVersion >= 101)
        {
            std::int32_t nLength = 0;
            ar >> nLength;
            // The length is tested before it sizes the buffer for the surplus bytes, so a damaged
            // length cannot cause a huge allocation.
            if (nLength < 0 || nLength > ar.BytesLeft())
            {
                ar.SetFailed();
                break;
            }
            const std::int32_t nKept = std::min<std::int32_t>(nLength, CTRPoint::NameSize - 1);
            ar.ReadBytes(point->m_szName, nKept);
            point->m_szName[CTRPoint::NameSize - 1] = '\0';
            // The surplus of a long name is read and dropped so that the archive stands at the
            // longitude next. A length of 300 keeps 255 bytes and skips 45.
            QByteArray rest(nLength - nKept, Qt::Uninitialized);
            ar.ReadBytes(rest.data(), rest.size());
        }
        NameFromIdWhenEmpty(*point);
        ar >> point->m_pos.X() >> point->m_pos.Y() >> point->m_pos.Z();
        ReadObservations(ar, *point);
        ar >> point->m_dStatus;
        // The status is the record's last field, so a point cut off anywhere before its end is
        // dropped here.
        if (ar.Ok())
            points.push_back(std::move(point));
    }
    if (pProgress)
        pProgress->SetPos(0); // also when damaged: no caller is left with a part-filled bar
    // Only complete points are in the vector, so the next number is the damaged one: 3 points
    // stored of 10 gives "point 4 of 10".
    if (ar.IsFailed())
        sError = QStringLiteral("it ends inside point %1 of %2").arg(points.size() + 1).arg(nCount);
    return 1;
}

QByteArray TiePointsFileBytes(const std::vector<CTRPoint*>& points, CProgressSink* pProgress)
{
    QByteArray bytes;
    CArchive ar(&bytes);
    if (pProgress)
    {
        pProgress->SetRange(0, static_cast<int>(points.size()));
        pProgress->SetPos(0);
        pProgress->ResetTimer();
    }
    ar << std::int32_t(PointFiles::TiePointVersion) << static_cast<std::int32_t>(points.size());
    CProgressSink& progress = SinkOrNone(pProgress);
    for (std::size_t i = 0; i < points.size(); ++i)
    {
        // Step runs for indices 0, 10, 20 and so on, which keeps progress handling from dominating
        // a large export.
        if (i % 10 == 0)
            progress.Step(static_cast<int>(i));
        const CTRPoint& point = *points[i];
        // The bounded length search stops at 255 even when no terminator is found, and the same
        // number is written as the length and used for the bytes, so the two cannot disagree.
        const auto nLength = static_cast<std::int32_t>(strnlen(point.m_szName, CTRPoint::NameSize - 1));
        ar << std::int32_t(point.m_nId) << nLength;
        ar.WriteBytes(point.m_szName, nLength);
        ar << point.m_pos.X() << point.m_pos.Y() << point.m_pos.Z();
        WriteObservations(ar, point);
        ar << point.m_dStatus;
    }
    if (pProgress)
        pProgress->SetPos(0);
    return bytes;
}

int WriteTiePointsFile(const std::vector<CTRPoint*>* pPoints, const QString& sPath, CProgressSink* pProgress,
                       QString* psError)
{
    if (!pPoints)
        return 0;
    return NvtWriteFileReplacing(sPath, TiePointsFileBytes(*pPoints, pProgress), psError);
}

// The map owns its points. They are deleted before the file is opened, so pointers to them held
// elsewhere are dangling after this call, even when it returns 0.
int LoadGroundPoints(const QString& sPath, std::map<QString, CGroundPt*>* pMap, QString* psDamage)
{
    if (psDamage)
        psDamage->clear();
    if (!pMap)
        return 0;
    for (auto& [name, pPoint] : *pMap)
        delete pPoint;
    pMap->clear();
    QFile file(sPath);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // Damage still returns 1, because the points stored so far remain usable; only the text in
    // psDamage distinguishes it from a complete load.
    const auto damaged = [psDamage](const QString& sReason) {
        if (psDamage)
            *psDamage = sReason;
        return 1;
    };
    CArchive ar(&file, CArchive::load);
    std::int32_t nVersion = 0;
    if (!ar.Read(nVersion))
        return damaged(QStringLiteral("it holds no version"));
    if (nVersion < 100)
        return 1;
    std::int32_t nCount = 0;
    if (!ar.Read(nCount) || nCount < 0)
        return damaged(QStringLiteral("its point count is missing or negative"));

    // Counted apart from the map, whose size falls behind when names repeat: two records named "A"
    // leave one entry, yet a break in the next record must be reported as point 3.
    int nRead = 0;
    for (std::int32_t i = 0; i < nCount && ar.Ok(); ++i)
    {
        auto gp = std::make_unique<CGroundPt>();
        CTRPoint& point = gp->m_point;
        std::int32_t bUsed = 0, nId = 0;
        ar >> gp->m_dX >> gp->m_dY >> gp->m_dZ >> gp->m_dResX >> gp->m_dResY >> gp->m_dResZ >> bUsed >> nId;
        gp->m_bUsed = bUsed;
        point.m_nId = nId;
        if (nVersion >= 102)
        {
            ar.ReadBytes(point.m_szName, CTRPoint::NameSize);
            point.m_szName[CTRPoint::NameSize - 1] = '\0';
        }
        NameFromIdWhenEmpty(point);
        ar >> point.m_pos.X() >> point.m_pos.Y() >> point.m_pos.Z() >> point.m_dVarXY >> point.m_dVarZ;
        // Older files lack the stored length, so it is computed: residuals 3, 4 and 12 give 13.
        if (nVersion >= 101)
            ar >> point.m_dStatus;
        else
            point.m_dStatus = std::sqrt(gp->m_dResX * gp->m_dResX + gp->m_dResY * gp->m_dResY + gp->m_dResZ * gp->m_dResZ);
        ReadObservations(ar, point);
        // Leaving before the map is touched lets the unique_ptr free the partial point, and an
        // earlier point of the same name survives.
        if (ar.IsFailed())
            break;
        ++nRead;
        // operator[] creates a null entry for a new name, and deleting null does nothing, so new
        // and repeated names take the same path.
        CGroundPt*& pStored = (*pMap)[point.NameText()];
        delete pStored; // a later point with the same name replaces the earlier one
        pStored = gp.release();
    }
    if (ar.IsFailed())
        return damaged(QStringLiteral("it ends inside point %1 of %2").arg(nRead + 1).arg(nCount));
    return 1;
}

QByteArray GroundPointsFileBytes(const std::map<QString, CGroundPt*>& points)
{
    QByteArray bytes;
    CArchive ar(&bytes);
    ar << std::int32_t(PointFiles::GroundPointVersion) << static_cast<std::int32_t>(points.size());
    for (const auto& [name, gp] : points)
    {
        const CTRPoint& point = gp->m_point;
        ar << gp->m_dX << gp->m_dY << gp->m_dZ << gp->m_dResX << gp->m_dResY << gp->m_dResZ
           << std::int32_t(gp->m_bUsed) << std::int32_t(point.m_nId);
        // The name field has a fixed width. Copying into a zeroed buffer keeps whatever follows
        // the terminator in memory out of the file.
        char szName[CTRPoint::NameSize] = {};
        std::memcpy(szName, point.m_szName, strnlen(point.m_szName, CTRPoint::NameSize - 1));
        ar.WriteBytes(szName, CTRPoint::NameSize);
        ar << point.m_pos.X() << point.m_pos.Y() << point.m_pos.Z() << point.m_dVarXY << point.m_dVarZ
           << point.m_dStatus;
        WriteObservations(ar, point);
    }
    return bytes;
}

int SaveGroundPoints(const QString& sPath, const std::map<QString, CGroundPt*>* pMap, QString* psError)
{
    if (!pMap)
        return 0;
    return NvtWriteFileReplacing(sPath, GroundPointsFileBytes(*pMap), psError);
}

void ReportPointFileNotSaved(const QString& sPath, const QString& sReason)
{
    QString sText = QString("Unable to save %1!").arg(QDir::toNativeSeparators(sPath));
    if (!sReason.isEmpty())
        sText += QStringLiteral("\n") + sReason;
    LogMessage(sText);
    UiMessageBox(sText, EMsgButtons::Ok, EMsgIcon::Error);
}
