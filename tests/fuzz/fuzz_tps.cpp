// Tie-point files (.tps) through ReadTiePointsFile. A file that reads is written again, and the
// written file reads and writes back to the same bytes.
#include "FuzzSupport.h"

#include "project/PointFiles.h"
#include "project/TRPoint.h"

#include <memory>
#include <vector>

namespace
{

// Seeds and checks a write and read round trip of tie points. The reader fills a vector of
// unique_ptr, while the writer takes raw pointers, so Pointers makes a borrowed list in the same
// order; it is usable only while the owning vector lives and keeps its points. An input that does
// not read ends the run quietly. The two written files are compared with each other, since the
// input may be laid out differently from what the writer produces.
std::vector<CTRPoint*> Pointers(const std::vector<std::unique_ptr<CTRPoint>>& points)
{
    std::vector<CTRPoint*> pointers;
    for (const auto& pPoint : points)
        pointers.push_back(pPoint.get());
    return pointers;
}

void WriteSeeds(const QString& sFolder)
{
    std::vector<std::unique_ptr<CTRPoint>> points;
    for (int i = 0; i < 3; ++i)
    {
        auto pPoint = std::make_unique<CTRPoint>();
        pPoint->m_nId = 100 + i;
        // The middle point has no name and the other two share one; points are kept in a vector,
        // so equal names do not collide here.
        pPoint->SetName(i == 1 ? "" : "tp_named");
        pPoint->m_pos = Wml::Point3<double>(2.1 + i * 0.01, 43.2, 120.5);
        // Point i gets i + 1 measurements: the last has images 0, 1 and 2 at (10.5, 20.25), (21,
        // 40.5) and (31.5, 60.75).
        for (int j = 0; j <= i; ++j)
        {
            CTRColl coll;
            coll.m_nImage = j;
            coll.m_pt = Wml::Point2<double>(10.5 * (j + 1), 20.25 * (j + 1));
            pPoint->m_vecColl.push_back(coll);
        }
        points.push_back(std::move(pPoint));
    }
    const std::vector<CTRPoint*> pointers = Pointers(points);
    const QString sPath = FuzzPath("seed.tps");
    if (WriteTiePointsFile(&pointers, sPath, nullptr))
        FuzzSeed(sFolder, "three.tps", FuzzRead(sPath));
}

} // namespace

ZT_FUZZ_INITIALIZE(WriteSeeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    std::vector<std::unique_ptr<CTRPoint>> points;
    QString sError;
    if (!ReadTiePointsFile(FuzzWrite("in.tps", pData, nSize), points, nullptr, sError))
        return 0;
    const std::vector<CTRPoint*> pointers = Pointers(points);
    const QString sFirst = FuzzPath("first.tps");
    if (!WriteTiePointsFile(&pointers, sFirst, nullptr))
        FuzzFinding("tie points that read cannot be written");
    std::vector<std::unique_ptr<CTRPoint>> back;
    // A true return is not enough: text in sError is a finding too.
    if (!ReadTiePointsFile(sFirst, back, nullptr, sError) || !sError.isEmpty())
        FuzzFinding("written tie points do not read");
    const std::vector<CTRPoint*> backPointers = Pointers(back);
    const QString sSecond = FuzzPath("second.tps");
    // The write runs first, so second.tps is from this run when it is compared.
    if (!WriteTiePointsFile(&backPointers, sSecond, nullptr) || FuzzRead(sFirst) != FuzzRead(sSecond))
        FuzzFinding("tie points change through a write and a read");
    return 0;
}
