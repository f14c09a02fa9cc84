// Ground-point files (.col) through LoadGroundPoints. A file that loads is saved again, and the
// saved file loads and saves back to the same bytes.
#include "FuzzSupport.h"

#include "project/GroundPt.h"
#include "project/PointFiles.h"

#include <map>

namespace
{

// Seeds and checks a save and load round trip of ground points. An input that does not load ends
// the run quietly; once one has loaded, a later failure to save, load or match is a finding. The
// first save puts the points into the writer's own form, so the two saved files are compared with
// each other and not with the input. CPointMap owns the raw pointers in its map and frees them on
// each return.
struct CPointMap
{
    std::map<QString, CGroundPt*> map;
    ~CPointMap()
    {
        for (auto& [sName, pPoint] : map)
            delete pPoint;
    }
};

void WriteSeeds(const QString& sFolder)
{
    CPointMap points;
    for (int i = 0; i < 3; ++i)
    {
        auto* pPoint = new CGroundPt;
        pPoint->m_point.m_nId = 100001 + i;
        pPoint->m_point.SetName(i == 2 ? "" : (i == 0 ? "B12" : "gcp two"));
        pPoint->m_dX = 431000.25 + i;
        pPoint->m_dY = 4790000.5 - i;
        pPoint->m_dZ = 112.75;
        pPoint->m_bUsed = i % 2;
        CTRColl coll;
        coll.m_nImage = i;
        coll.m_pt = Wml::Point2<double>(512.5, 300.25);
        pPoint->m_point.m_vecColl.push_back(coll);
        // The names must give different keys: a second point under the same key would replace the
        // pointer, and the first would no longer be freed.
        points.map[pPoint->m_point.NameText()] = pPoint;
    }
    const QString sPath = FuzzPath("seed.col");
    if (SaveGroundPoints(sPath, &points.map))
        FuzzSeed(sFolder, "three.col", FuzzRead(sPath));
}

} // namespace

ZT_FUZZ_INITIALIZE(WriteSeeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    CPointMap points;
    if (!LoadGroundPoints(FuzzWrite("in.col", pData, nSize), &points.map))
        return 0;
    const QString sFirst = FuzzPath("first.col");
    if (!SaveGroundPoints(sFirst, &points.map))
        FuzzFinding("ground points that load cannot be saved");
    CPointMap back;
    QString sDamage;
    // A load that returns true but fills sDamage counts as a finding too.
    if (!LoadGroundPoints(sFirst, &back.map, &sDamage) || !sDamage.isEmpty())
        FuzzFinding("saved ground points do not load");
    const QString sSecond = FuzzPath("second.col");
    if (!SaveGroundPoints(sSecond, &back.map) || FuzzRead(sFirst) != FuzzRead(sSecond))
        FuzzFinding("ground points change through a save and a load");
    return 0;
}
