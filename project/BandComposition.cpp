#include "project/BandComposition.h"

#include "nertools/nertools.h"

#include <gdal_priv.h>
#include <ossim/imaging/ossimImageHandler.h>
#include <ossim/imaging/ossimImageHandlerRegistry.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>

namespace
{

/// Companion metadata is a few kilobytes; a larger file is read only this far.
constexpr qint64 kMaxMetadataBytes = 16 * 1024 * 1024;

/// The text of a metadata file with CR removed (files come from Windows); false when it cannot
/// be opened.
bool ReadMetadataText(const QString& sPath, QByteArray& text)
{
    QFile file(sPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    text = NvtReadUpTo(file, kMaxMetadataBytes);
    text.replace('\r', QByteArray());
    return true;
}

/// The bandId value: at most 5 characters after `bandid = "` (key matched in any case), lower
/// case, cut at the first double quote. Empty when the key is missing.
QByteArray FindBandId(const QByteArray& text)
{
    static const QByteArray kKey = "bandid = \"";
    const qsizetype nPos = text.toLower().indexOf(kKey);
    if (nPos < 0)
        return {};
    QByteArray value = text.mid(nPos + kKey.size(), 5).toLower();
    const qsizetype nQuote = value.indexOf('"');
    if (nQuote >= 0)
        value.truncate(nQuote);
    return value;
}

void SetLayout(const char* pszLayout, const QStringList& names, std::vector<QString>& bandNames,
               QString& sComposition)
{
    sComposition = pszLayout;
    bandNames.assign(names.begin(), names.end());
}

/// Names and composition of a bandId value; other values change nothing.
void ApplyBandId(const QByteArray& value, std::vector<QString>& bandNames, QString& sComposition)
{
    if (value == "pan")
        SetLayout("PAN", {"PAN"}, bandNames, sComposition);
    else if (value == "p")
        SetLayout("PAN", {"P"}, bandNames, sComposition);
    else if (value == "rgb")
        SetLayout("RGB", {"R", "G", "B"}, bandNames, sComposition);
    else if (value == "bgr")
        SetLayout("BGR", {"B", "G", "R"}, bandNames, sComposition);
    else if (value == "rgbn")
        SetLayout("RGBN", {"R", "G", "B", "N"}, bandNames, sComposition);
    else if (value == "bgrn")
        SetLayout("BGRN", {"B", "G", "R", "N"}, bandNames, sComposition);
    else if (value == "multi")
        SetLayout("MULTI", {}, bandNames, sComposition);
}

/// The first tag of the file name (lower case, without folder and extension) that is known.
void ApplyFileNameTag(const QString& sTitle, std::vector<QString>& bandNames, QString& sComposition)
{
    struct CTag
    {
        const char* pszTag;
        const char* pszComposition;
        QStringList names;
    };
    static const CTag kTags[] = {
        {"_pan_", "PAN", {"PAN"}},
        {"_rgb_", "RGB", {"R", "G", "B"}},
        {"_bgr_", "BGR", {"B", "G", "R"}},
        {"_rgbn_", "RGBN", {"R", "G", "B", "N"}},
        {"_bgrn_", "BGRN", {"B", "G", "R", "N"}},
        {"_psh_", "NRGB", {"N", "R", "G", "B"}},
    };
    for (const CTag& tag : kTags)
        if (sTitle.contains(QLatin1String(tag.pszTag)))
        {
            SetLayout(tag.pszComposition, tag.names, bandNames, sComposition);
            return;
        }
}

/// The file beside sPath with the same title and the extension sExtension, whatever the case
/// of its name; the exact spelling first. Empty when there is none.
QString FindCompanion(const QFileInfo& image, const QString& sExtension)
{
    const QString sName = image.completeBaseName() + '.' + sExtension;
    const QDir folder = image.absoluteDir();
    if (QFileInfo::exists(folder.filePath(sName)))
        return folder.filePath(sName);
    const QStringList entries = folder.entryList(QDir::Files | QDir::Hidden);
    for (const QString& sEntry : entries)
        if (sEntry.compare(sName, Qt::CaseInsensitive) == 0)
            return folder.filePath(sEntry);
    return {};
}

/// Band names of the IMD's band groups ("BEGIN_GROUP = BAND_<name>" lines) in file order.
QStringList ImdBandGroups(const QByteArray& text)
{
    static const QByteArray kGroup = "BEGIN_GROUP = BAND_";
    QStringList names;
    for (qsizetype nPos = text.indexOf(kGroup); nPos >= 0; nPos = text.indexOf(kGroup, nPos))
    {
        nPos += kGroup.size();
        qsizetype nEnd = text.indexOf('\n', nPos);
        if (nEnd < 0)
            nEnd = text.size();
        const QString sName = QString::fromLatin1(text.mid(nPos, nEnd - nPos)).trimmed();
        if (!sName.isEmpty())
            names.append(sName);
        nPos = nEnd;
    }
    return names;
}

QString ColourName(GDALColorInterp eInterp, int nBand)
{
    static const char* const kNames[] = {nullptr,      "Gray",    "PaletteIndex", "Red",
                                         "Green",      "Blue",    "Alpha",        "Hue",
                                         "Saturation", "Lightness", "Cyan",       "Magenta",
                                         "Yellow",     "Black",   "Y",            "Cb",
                                         "Cr"};
    const int n = static_cast<int>(eInterp);
    if (n >= 1 && n <= 16)
        return kNames[n];
    return QString::asprintf("Band_%d", nBand);
}

/// Steps of a TIL image: bandId of the TIL, else of the IMD, and the IMD's band groups.
void TilLayout(const QFileInfo& til, std::vector<QString>& bandNames, QString& sComposition,
               QString& sMultiBands)
{
    if (NVT_GetFileSize(til.filePath()) < 1)
        return;
    QByteArray text;
    if (ReadMetadataText(til.filePath(), text))
        ApplyBandId(FindBandId(text), bandNames, sComposition);
    if (sComposition != "UNDEF" && sComposition != "MULTI")
        return;

    bandNames.clear();
    const QString sImd = FindCompanion(til, "imd");
    if (sImd.isEmpty() || NVT_GetFileSize(sImd) < 1 || !ReadMetadataText(sImd, text))
        return;
    if (sComposition == "UNDEF")
        ApplyBandId(FindBandId(text), bandNames, sComposition);
    if (sComposition == "MULTI")
    {
        const QStringList names = ImdBandGroups(text);
        bandNames.assign(names.begin(), names.end());
        sComposition = names.isEmpty() ? "UNDEF" : "MULTI";
        if (!names.isEmpty())
            sMultiBands = names.join('-');
    }
}

} // namespace

void GetImageBandComposition(QString sPath, std::vector<QString>& bandNames, QString& sComposition,
                             QString& sMultiBands)
{
    bandNames.clear();
    sComposition = "UNDEF";
    sMultiBands.clear();

    GDALDatasetUniquePtr pDataset;
    ossimRefPtr<ossimImageHandler> pHandler;
    {
        CPLErrorHandlerPusher quiet(CPLQuietErrorHandler);
        pDataset.reset(GDALDataset::Open(sPath.toUtf8().constData(), GDAL_OF_RASTER | GDAL_OF_READONLY));
        if (!pDataset)
            pHandler = ossimImageHandlerRegistry::instance()->open(ossimFilename(sPath.toUtf8().constData()));
    }
    if (!pDataset && !pHandler)
        return;
    const int nBands = pDataset ? pDataset->GetRasterCount()
                                : static_cast<int>(pHandler->getNumberOfInputBands());
    if (nBands < 1)
        return;

    // The path keeps its case for every file it names; only the tests below ignore case.
    const QFileInfo image(sPath);
    if (image.suffix().compare("til", Qt::CaseInsensitive) == 0)
        TilLayout(image, bandNames, sComposition, sMultiBands);
    else
        ApplyFileNameTag(image.completeBaseName().toLower(), bandNames, sComposition);

    if (bandNames.size() != static_cast<size_t>(nBands))
    {
        sComposition = "UNDEF";
        sMultiBands.clear();
    }
    if (sComposition == "UNDEF")
    {
        bandNames.clear();
        for (int k = 1; k <= nBands; ++k)
            bandNames.push_back(pDataset ? ColourName(pDataset->GetRasterBand(k)->GetColorInterpretation(), k)
                                         : QString::asprintf("Band_%d", k));
        sComposition = QStringList(bandNames.begin(), bandNames.end()).join('-');
    }
}

int ChooseDisplayBands(std::vector<QString> bandNames, std::vector<QString>& displayBands)
{
    displayBands.clear();
    const auto has = [&bandNames](const char* pszName)
    { return std::find(bandNames.begin(), bandNames.end(), QLatin1String(pszName)) != bandNames.end(); };

    if (has("R") && has("G") && has("B"))
        displayBands = {"R", "G", "B"};
    else if (has("Red") && has("Green") && has("Blue"))
        displayBands = {"Red", "Green", "Blue"};
    else if (has("PAN"))
        displayBands = {"PAN"};
    else if (has("P"))
        displayBands = {"P"};
    else if (has("Gray"))
        displayBands = {"Gray"};
    else if (!bandNames.empty())
    {
        displayBands.push_back(bandNames[0]);
        if (bandNames.size() >= 3)
        {
            displayBands.push_back(bandNames[1]);
            displayBands.push_back(bandNames[2]);
        }
    }
    return displayBands.empty() ? 0 : 1;
}

std::vector<QString> StoredDisplayBands(const std::vector<QString>& bandNames)
{
    std::vector<QString> chosen;
    ChooseDisplayBands(bandNames, chosen);
    if (chosen.size() == 3)
        std::reverse(chosen.begin(), chosen.end());
    return chosen;
}
