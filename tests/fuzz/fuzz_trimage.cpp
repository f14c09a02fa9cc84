// Image records of the project file (CTRImage::Serialize). Byte 0 picks the version,
// 100 + byte % 6; the rest is the record. A record that loads is written and read back
// unchanged.
#include "FuzzSupport.h"

#include "project/Archive.h"
#include "project/TRImage.h"

namespace
{

QByteArray Record(const CTRImage& image, int nVersion)
{
    // Serialize is a single non-const method for both directions, so writing a const image needs
    // the cast. The archive picks the direction: built on a pointer to bytes it stores, built on
    // bytes by value it loads.
    QByteArray bytes;
    CArchive out(&bytes);
    const_cast<CTRImage&>(image).Serialize(out, nVersion);
    return bytes;
}

void WriteSeeds(const QString& sFolder)
{
    CTRImage image(nullptr);
    image.m_strPath = "/data/Mixed Case/Scene_rgb_1.tif";
    image.m_nWidth = 300;
    image.m_nHeight = 200;
    image.m_nBandCount = 3;
    image.m_nScalarType = 3;
    image.m_strBandComposition = "RGB";
    image.m_dGsd = 0.7071067811865476;
    image.m_strMultiBandList = "x-y";
    image.m_vecBandNames = {"R", "G", "B"};
    image.m_rect = ossimIrect(10, 20, 309, 219);
    image.m_vecDisplayBands = {"B", "G", "R"};
    image.m_vecMatchingBands = {"R"};
    // The leading byte must select the version its record was written in: for v = 103 it is 3, and
    // 100 + 3 % 6 gives 103 again.
    for (int v = 100; v <= 105; ++v)
        FuzzSeed(sFolder, QString("record-%1").arg(v), QByteArray(1, char(v - 100)) + Record(image, v));
}

} // namespace

ZT_FUZZ_INITIALIZE(WriteSeeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    if (nSize < 1)
        return 0;
    const int nVersion = 100 + pData[0] % 6;
    CTRImage image(nullptr);
    CArchive in(QByteArray(reinterpret_cast<const char*>(pData) + 1, qsizetype(nSize - 1)));
    image.Serialize(in, nVersion);
    if (in.IsFailed())
        return 0;
    // The comparison uses the first save, not the input, because bytes left over after the first
    // load are accepted. The reload of that save must use up every byte.
    const QByteArray written = Record(image, nVersion);
    CTRImage back(nullptr);
    CArchive again(written);
    back.Serialize(again, nVersion);
    if (again.IsFailed() || again.BytesLeft() != 0)
        FuzzFinding("a record that loaded does not load after a save");
    if (Record(back, nVersion) != written)
        FuzzFinding("a record changes through a save");
    return 0;
}
