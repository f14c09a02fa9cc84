/*
 * Turns the multi-tile TIL of an image product into one that describes a single mosaic file, and
 * puts copies of the product's RPB and IMD files beside it. MergeTilCommand asks for the three
 * paths; WriteSingleTileTil then takes the corner coordinates from the image's RPC model and the
 * merged pixel offsets from ReadMultiTileTil, and writes the text that FormatSingleTileTil builds.
 * Reading goes by line position, so reader and formatter rely on the same order of lines. A failed
 * step passes a reason text up to MergeTilCommand, which logs and shows it.
 */
#include "project/MergeTil.h"

#include "nertools/nertools.h"
#include "project/LogMessage.h"
#include "ui/DialogService.h"
#include "ui/MessageBox.h"

#include <ossim/base/ossimGpt.h>
#include <ossim/base/ossimRefPtr.h>
#include <ossim/imaging/ossimImageGeometry.h>
#include <ossim/imaging/ossimImageHandler.h>
#include <ossim/projection/ossimRpcModel.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <ogr_spatialref.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace
{
constexpr qint64 kMaxTilBytes = 16 * 1024 * 1024;   // a TIL of a few thousand tiles is far smaller
// A longer band id is cut to this length, not rejected.
constexpr int kMaxBandIdChars = 127;
// CopyOver holds a whole companion in memory, so a larger file is refused before it is read.
constexpr qint64 kMaxCompanionBytes = 64 * 1024 * 1024;   // RPB and IMD files are a few kB

/// The TIL's lines in order, without their line ends.
class CLineReader
{
public:
    explicit CLineReader(const QByteArray& text)
    {
        for (QByteArray line : text.split('\n'))
        {
            if (line.endsWith('\r'))
                line.chop(1);
            m_lines.push_back(line);
        }
        // Text that ends with a line feed splits into one extra empty piece, which is not a line
        // of the file.
        if (text.endsWith('\n'))
            m_lines.pop_back();
    }
    bool Next(QByteArray& line)
    {
        if (m_nNext >= m_lines.size())
            return false;
        line = m_lines[m_nNext++];
        return true;
    }
    // May step past the last line; the following Next then returns false, so callers need no check
    // of their own here.
    void Skip(int nLines) { m_nNext += nLines; }

private:
    std::vector<QByteArray> m_lines;
    size_t m_nNext = 0;
};

/// The number after "<key> =" of a line "<blanks><key> = <number>;" (blanks around '=' optional).
template <typename T>
bool ScanValue(const QByteArray& line, const char* pszKey, T& value)
{
    const QByteArray trimmed = line.trimmed();
    if (!trimmed.startsWith(pszKey))
        return false;
    // Since '=' must follow the key directly or after blanks, a longer key that merely begins with
    // pszKey is refused.
    QByteArray rest = trimmed.mid(qsizetype(qstrlen(pszKey))).trimmed();
    if (!rest.startsWith('='))
        return false;
    rest = rest.mid(1).trimmed();
    const char* pBegin = rest.constData();
    // std::from_chars takes a minus sign but no plus sign, so a plus is stepped over first.
    if (*pBegin == '+')
        ++pBegin;
    // Parsing stops at the first character that cannot belong to the number, so "ULColOffset =
    // 1024;" gives 1024 and the semicolon is not required. A number too large for T sets ec and
    // counts as a failure.
    const auto [pEnd, ec] = std::from_chars(pBegin, rest.constData() + rest.size(), value);
    return ec == std::errc() && pEnd != pBegin;
}

/// The text after sKey up to the next ';'; false when the line has no sKey or no ';' after it.
bool ScanText(const QByteArray& line, const char* pszKey, QByteArray& text)
{
    const qsizetype nKey = line.indexOf(pszKey);
    if (nKey < 0)
        return false;
    const qsizetype nStart = nKey + qsizetype(qstrlen(pszKey));
    const qsizetype nEnd = line.indexOf(';', nStart);
    if (nEnd < 0)
        return false;
    // Everything up to the semicolon is kept, including quotation marks around the value.
    text = line.mid(nStart, nEnd - nStart);
    return true;
}

// Always returns false, so that a caller can store the reason and leave in one return statement.
bool Fail(QString& sReason, const QString& sWhy)
{
    sReason = sWhy;
    return false;
}

// The spatial references are reference counted, so the owner gives up its reference with Release
// instead of deleting the object.
struct CSpatialReferenceDeleter
{
    void operator()(OGRSpatialReference* p) const { p->Release(); }
};
struct CTransformationDeleter
{
    void operator()(OGRCoordinateTransformation* p) const { OGRCoordinateTransformation::DestroyCT(p); }
};


/// Copies sFrom over sTo, replacing an existing file only once the copy is complete.
bool CopyOver(const QString& sFrom, const QString& sTo)
{
    QFile source(sFrom);
    if (!source.open(QIODevice::ReadOnly) || source.size() > kMaxCompanionBytes)
        return false;
    const QByteArray content = source.readAll();
    // A short read shows up as a size difference and fails the copy before the target is touched.
    return content.size() == source.size() && NvtWriteFileReplacing(sTo, content);
}
} // namespace

// Reads the TIL strictly by position: band id line, tile count, four skipped lines, then 27 lines
// per tile (group start, file name, 8 offsets, 16 corner values, group end). A missing or
// reordered line fails with a reason. sBandId and merged are assigned only after everything has
// been read, so a failure leaves them as they were.
bool ReadMultiTileTil(const QString& sPath, QString& sBandId, CTilOffsets& merged, QString& sReason)
{
    QFile file(sPath);
    if (!file.open(QIODevice::ReadOnly))
        return Fail(sReason, file.errorString());
    if (file.size() > kMaxTilBytes)
        return Fail(sReason, QStringLiteral("file too large for a TIL"));
    CLineReader reader(file.readAll());

    QByteArray line;
    if (!reader.Next(line))
        return Fail(sReason, QStringLiteral("empty file"));
    QString sBand;
    // The first line is used up even when it holds no band id; the id then stays empty and
    // numTiles is still expected on the second line.
    if (line.contains("bandId = "))
    {
        QByteArray band;
        if (!ScanText(line, "bandId = ", band))
            return Fail(sReason, QStringLiteral("bandId without ';'"));
        sBand = QString::fromLatin1(band.left(kMaxBandIdChars));
    }
    int nTiles = 0;
    if (!reader.Next(line) || !ScanValue(line, "numTiles", nTiles))
        return Fail(sReason, QStringLiteral("no numTiles value"));
    if (nTiles < 1)
        return Fail(sReason, QStringLiteral("numTiles is %1").arg(nTiles));
    reader.Skip(4);   // tile size, units and overlap

    static const char* const kOffsetKeys[8] = {"ULColOffset", "ULRowOffset", "URColOffset", "URRowOffset",
                                               "LRColOffset", "LRRowOffset", "LLColOffset", "LLRowOffset"};
    static const char* const kCornerKeys[16] = {"ULLon", "ULLat", "URLon", "URLat", "LRLon", "LRLat",
                                                "LLLon", "LLLat", "ULX",   "ULY",   "URX",   "URY",
                                                "LRX",   "LRY",   "LLX",   "LLY"};
    constexpr int kLow = std::numeric_limits<int>::max();
    constexpr int kHigh = -std::numeric_limits<int>::max();
    // Each field starts at the extreme that the first tile's value replaces: the largest int where
    // the minimum is wanted, its negative where the maximum is wanted. The order must match the
    // field order of CTilOffsets.
    CTilOffsets result{kLow, kLow, kHigh, kLow, kHigh, kHigh, kLow, kHigh};
    // A tile count larger than the file really holds ends at the first missing line, because Next
    // then fails.
    for (int t = 1; t <= nTiles; ++t)
    {
        QByteArray name;
        // Two lines are read: the start of the tile's group, then the file name, which only has to
        // be present.
        if (!reader.Next(line) || !reader.Next(line) || !ScanText(line, "filename = ", name))
            return Fail(sReason, QStringLiteral("tile %1: no filename ending with ';'").arg(t));
        int an[8] = {};
        for (int k = 0; k < 8; ++k)
        {
            if (!reader.Next(line) || !ScanValue(line, kOffsetKeys[k], an[k]))
                return Fail(sReason, QStringLiteral("tile %1: no %2 value").arg(t).arg(kOffsetKeys[k]));
        }
        // The tiles' corner values are parsed only to confirm that the lines are there; the
        // corners written later come from the RPC model.
        for (const char* pszKey : kCornerKeys)
        {
            double d = 0.0;
            if (!reader.Next(line) || !ScanValue(line, pszKey, d))
                return Fail(sReason, QStringLiteral("tile %1: no %2 value").arg(t).arg(pszKey));
        }
        reader.Skip(1);   // end of the tile's group
        // The outer rectangle of all tiles. Two tiles side by side with columns 0 to 1023 and 1024
        // to 2047, both with rows 0 to 1023, give UL (0, 0), UR (2047, 0), LR (2047, 1023) and LL
        // (0, 1023).
        result.nULCol = std::min(result.nULCol, an[0]);
        result.nULRow = std::min(result.nULRow, an[1]);
        result.nURCol = std::max(result.nURCol, an[2]);
        result.nURRow = std::min(result.nURRow, an[3]);
        result.nLRCol = std::max(result.nLRCol, an[4]);
        result.nLRRow = std::max(result.nLRRow, an[5]);
        result.nLLCol = std::min(result.nLLCol, an[6]);
        result.nLLRow = std::max(result.nLLRow, an[7]);
    }
    // Offsets are inclusive, hence the + 1: columns 0 to 2047 make 2048. The 64-bit arithmetic
    // keeps extreme offsets from overflowing, and the limit checked below lets FormatSingleTileTil
    // compute the same sizes in int.
    const qint64 nSizeX = qint64(result.nLRCol) - result.nULCol + 1;
    const qint64 nSizeY = qint64(result.nLRRow) - result.nULRow + 1;
    if (nSizeX < 1 || nSizeY < 1 || nSizeX > std::numeric_limits<int>::max()
        || nSizeY > std::numeric_limits<int>::max())
        return Fail(sReason, QStringLiteral("tile offsets enclose no rectangle"));
    sBandId = sBand;
    merged = result;
    return true;
}

// Takes the zone from the mean longitude, in degrees, of the corners that have both coordinates.
// Returns false, with nZone unchanged, when no corner is usable or the zone falls outside 1 to 60.
bool UtmZoneOfCorners(const double adLon[4], const double adLat[4], int& nZone)
{
    double dSum = 0.0;
    int nUsed = 0;
    for (int i = 0; i < 4; ++i)
    {
        if (std::isnan(adLon[i]) || std::isnan(adLat[i]))
            continue;
        dSum += adLon[i];
        ++nUsed;
    }
    if (nUsed == 0)
        return false;
    // Zones are 6 degrees wide and zone 31 starts at longitude 0: 13.4 gives floor(2.23) + 31 =
    // 33, and -75 gives floor(-12.5) + 31 = 18. Floor, not truncation, is needed west of
    // Greenwich.
    const double dZone = std::floor(dSum / nUsed / 6.0) + 31.0;
    // Written as a negated range test so that a NaN fails too. A mean of exactly 180 gives 61 and
    // is refused.
    if (!(dZone >= 1.0 && dZone <= 60.0))
        return false;
    nZone = static_cast<int>(dZone);
    return true;
}

// Produces the lines in the order that ReadMultiTileTil expects, with CR LF line ends; a change to
// the sequence here has to be matched there.
QByteArray FormatSingleTileTil(const CSingleTileTil& til)
{
    const CTilOffsets& o = til.offsets;
    QByteArray text;
    auto line = [&text](const QString& s) { text += s.toUtf8() + "\r\n"; };
    // The band id is written in the Latin-1 it was read in, so it stays byte for byte.
    text += "bandId = " + til.sBandId.toLatin1() + ";\r\n";
    line(QStringLiteral("numTiles = 1;"));
    line(QString::asprintf("tileSizeX = %d;", o.nLRCol - o.nULCol + 1));
    line(QString::asprintf("tileSizeY = %d;", o.nLRRow - o.nULRow + 1));
    line(QStringLiteral("tileUnits = \"Pixels\";"));
    line(QStringLiteral("tileOverlap = 0;"));
    line(QStringLiteral("BEGIN_GROUP = TILE_1"));
    line(QStringLiteral("\tfilename = \"%1\";").arg(til.sMosaicName));
    const std::pair<const char*, int> offsets[] = {
        {"ULColOffset", o.nULCol}, {"ULRowOffset", o.nULRow}, {"URColOffset", o.nURCol},
        {"URRowOffset", o.nURRow}, {"LRColOffset", o.nLRCol}, {"LRRowOffset", o.nLRRow},
        {"LLColOffset", o.nLLCol}, {"LLRowOffset", o.nLLRow}};
    for (const auto& [pszKey, nValue] : offsets)
        line(QString::asprintf("\t%s = %d;", pszKey, nValue));
    // The same corner order as in til.corners, which WriteSingleTileTil fills from getCornerGpts.
    static const char* const kCorners[4] = {"UL", "UR", "LR", "LL"};
    for (int i = 0; i < 4; ++i)
    {
        line(QString::asprintf("\t%sLon = %.8lf;", kCorners[i], til.corners[i].dLon));
        line(QString::asprintf("\t%sLat = %.8lf;", kCorners[i], til.corners[i].dLat));
    }
    for (int i = 0; i < 4; ++i)
    {
        line(QString::asprintf("\t%sX = %.8lf;", kCorners[i], til.corners[i].dX));
        line(QString::asprintf("\t%sY = %.8lf;", kCorners[i], til.corners[i].dY));
    }
    line(QStringLiteral("END_GROUP = TILE_1"));
    line(QStringLiteral("END;"));
    return text;
}

// The output is written as the very last step, so any earlier failure leaves an existing file at
// sOutput alone.
bool WriteSingleTileTil(QString sInput, QString sOutput, QString sMosaicName, QString& sReason)
{
    CSingleTileTil til;
    til.sMosaicName = sMosaicName;
    {
        ossimRefPtr<ossimImageHandler> pImage = new ossimImageHandler;
        if (!pImage->open(sInput.toStdString()))
            return Fail(sReason, QStringLiteral("Unable to read source imagery (%1)")
                                     .arg(QString::fromStdString(pImage->getErrorMessage())));
        ossimRefPtr<ossimImageGeometry> pGeometry = pImage->getImageGeometry();
        // The corners are only taken from an RPC model; a geometry without a projection gives a
        // null cast and is refused here as well.
        if (!pGeometry.valid() || !dynamic_cast<const ossimRpcModel*>(pGeometry->getProjection()))
            return Fail(sReason, QStringLiteral("Not valid source imagery (%1 has no RPC model)").arg(sInput));
        ossimGpt corners[4];
        pGeometry->getCornerGpts(corners[0], corners[1], corners[2], corners[3]);
        for (int i = 0; i < 4; ++i)
        {
            til.corners[i].dLon = corners[i].lond();
            til.corners[i].dLat = corners[i].latd();
        }
    }

    double adLon[4], adLat[4];
    for (int i = 0; i < 4; ++i)
    {
        adLon[i] = til.corners[i].dLon;
        adLat[i] = til.corners[i].dLat;
    }
    int nZone = 0;
    std::unique_ptr<OGRSpatialReference, CSpatialReferenceDeleter> pWgs84(new OGRSpatialReference);
    std::unique_ptr<OGRSpatialReference, CSpatialReferenceDeleter> pUtm(new OGRSpatialReference);
    if (!UtmZoneOfCorners(adLon, adLat, nZone) || pWgs84->SetWellKnownGeogCS("WGS84") != OGRERR_NONE
        || pUtm->SetWellKnownGeogCS("WGS84") != OGRERR_NONE || pUtm->SetUTM(nZone, TRUE) != OGRERR_NONE
        || pUtm->SetLinearUnits(SRS_UL_METER, 1.0) != OGRERR_NONE)
        return Fail(sReason, QStringLiteral("Unable to set coordinate system"));
    // Makes Transform take longitude as x and latitude as y; by default GDAL 3 follows the
    // latitude-first order of WGS84. It has to be set before the transformation is created from
    // the two references.
    pWgs84->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    pUtm->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    std::unique_ptr<OGRCoordinateTransformation, CTransformationDeleter> pToUtm(
        OGRCreateCoordinateTransformation(pWgs84.get(), pUtm.get()));
    if (!pToUtm)
        return Fail(sReason, QStringLiteral("Unable to set coordinate transformation"));

    QString sTilReason;
    if (!ReadMultiTileTil(sInput, til.sBandId, til.offsets, sTilReason))
        return Fail(sReason, QStringLiteral("Unable to read %1: %2").arg(sInput, sTilReason));
    for (CTilCorner& corner : til.corners)
    {
        // Transform works in place, so the degrees are copied into dX and dY first and overwritten
        // with metres. A corner with a NaN coordinate is not transformed and keeps its copied
        // values.
        corner.dX = corner.dLon;
        corner.dY = corner.dLat;
        if (!std::isnan(corner.dX) && !std::isnan(corner.dY) && !pToUtm->Transform(1, &corner.dX, &corner.dY))
            return Fail(sReason, QStringLiteral("Unable to transform the corners to UTM zone %1").arg(nZone));
    }
    if (!NvtWriteFileReplacing(sOutput, FormatSingleTileTil(til)))
        return Fail(sReason, QStringLiteral("Unable to write %1").arg(sOutput));
    return true;
}

// An empty path stays empty, which MergeTilCommand relies on to recognise a cancelled dialog.
QString LocalFilePath(const QString& sPath)
{
    // Qt reads a leading ':' as a path into the program's resources.
    return sPath.startsWith(u':') ? QStringLiteral("./") + sPath : sPath;
}

// Finds the file with the TIL's base name and the given extension in any letter case, so an
// existing "scene.rpb" is found for "RPB" and, as a copy target, replaced under its own name.
// Without a match the result is a path with the extension in capitals, which need not exist.
QString TilCompanionPath(const QString& sPath, const QString& sExtension)
{
    const QFileInfo info(LocalFilePath(sPath));
    const QString sName = info.completeBaseName() + QLatin1Char('.') + sExtension;
    const QDir folder = info.absoluteDir();
    // Joined by hand: QDir::filePath keeps a name with a leading ':' as it is.
    const auto inFolder = [&](const QString& sEntry) { return folder.absolutePath() + QLatin1Char('/') + sEntry; };
    for (const QString& sEntry : folder.entryList(QDir::Files | QDir::Hidden))
    {
        if (sEntry.compare(sName, Qt::CaseInsensitive) == 0)
            return inFolder(sEntry);
    }
    return inFolder(info.completeBaseName() + QLatin1Char('.') + sExtension.toUpper());
}

void MergeTilCommand(QWidget* pOwner)
{
    IDialogService& dialogs = UiDialogService();
    const QString sInput =
        LocalFilePath(dialogs.OpenFile(pOwner, QString(), QString(), QStringLiteral("TIL (*.TIL)")));
    if (sInput.isEmpty())
        return;
    const QString sMosaic = LocalFilePath(dialogs.OpenFile(
        pOwner, QString(), QString(),
        QStringLiteral("Imagery (*.tif *.img);;TIFF Images (*.tif);;IMG Images (*.img)")));
    if (sMosaic.isEmpty())
        return;
    const QString sOutput = LocalFilePath(dialogs.SaveFile(pOwner, QString(), QString(),
                                                           QStringLiteral("TIL (*.TIL)"), QStringLiteral("TIL")));
    if (sOutput.isEmpty())
        return;

    // Nothing is written unless the whole merge succeeds: the companions follow a written TIL,
    // and a companion that cannot be copied takes the TIL and the copies made before it away.
    QString sReason;
    // Only the mosaic's file name goes into the TIL, without its folder; the mosaic itself is not
    // opened.
    bool bDone = WriteSingleTileTil(sInput, sOutput, QFileInfo(sMosaic).fileName(), sReason);
    QStringList written;
    if (bDone)
        written << sOutput;
    for (const char* pszExt : {"RPB", "IMD"})
    {
        if (!bDone)
            break;
        const QString sExt = QString::fromLatin1(pszExt);
        const QString sFrom = TilCompanionPath(sInput, sExt);
        const QString sTo = TilCompanionPath(sOutput, sExt);
        // canonicalFilePath is empty for a missing file, so two missing companions would compare
        // equal; the exists test sends that case on to CopyOver, which fails. A companion skipped
        // here is not added to the written list, so the clean-up below cannot delete the product's
        // own file.
        if (QFileInfo(sFrom).canonicalFilePath() == QFileInfo(sTo).canonicalFilePath() && QFileInfo::exists(sFrom))
            continue;   // writing the TIL beside its own product: the companion is already there
        if (CopyOver(sFrom, sTo))
            written << sTo;
        else
        {
            bDone = false;
            sReason = QStringLiteral("Unable to copy %1 to %2").arg(sFrom, sTo);
            for (const QString& sPath : written)
                QFile::remove(sPath);
        }
    }
    if (bDone)
        UiMessageBox(pOwner, QStringLiteral("Process done"), EMsgButtons::Ok, EMsgIcon::Information);
    else
    {
        LogMessage(QStringLiteral("Merge TIL: %1").arg(sReason));
        UiMessageBox(pOwner, QStringLiteral("Process error\n\n%1").arg(sReason), EMsgButtons::Ok,
                     EMsgIcon::Exclamation);
    }
}
