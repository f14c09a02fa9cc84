// `.vec` drawings through CadFileOpen. A drawing that opens is given one point more, saved and
// opened again: that must succeed with every entity kept (a drawing that opened is never lost).
#include "FuzzSupport.h"

#include "cad/cad.h"

namespace
{

int g_custom[3] = {7, 8, 9};

void WriteSeeds(const QString& sFolder)
{
    const VDWG empty = CadCreate();
    CadFileSaveAs(empty, 0, sFolder + "/empty.vec");
    CadDelete(empty);

    const VDWG d = CadCreate();
    CadPutPointMode(d, 3);
    CadPutPointSize(d, -2.5);
    const VHANDLE roads = CadAddLayer(d, "Roads", 3, 0xEE6BA7FD, 30);
    CadLayerPutLock(roads, 1);
    CadLayerPutLevel(roads, 20);
    const VHANDLE hidden = CadAddLayer(d, "Hidden", 5, 1, -3);
    CadLayerPutVisible(hidden, 0);
    const VHANDLE style = CadAddPntStyle(d, "PT", 0, 1.0, "Courier New", 50.0, 1.0);
    const VHANDLE pt = CadAddPoint(d, 700000.125, 4790000.5, 312.25);
    CadPointPutStyleID(pt, CadPntStyleGetID(style));
    CadPointPutText(pt, "GCP 12");
    CadEntityPutLayerID(pt, d, CadLayerGetID(roads));
    CadClearVertices();
    CadAddVertex(0, 0, 1);
    CadAddVertex(10, 0, 2);
    CadAddVertex(10, 10, 3);
    const VHANDLE pl = CadAddPolyline(d, 0, 1);
    CadEntityPutFilled(pl, 1);
    CadEntityPutLayerID(pl, d, CadLayerGetID(hidden));
    CadAddImagePlace(d, 90000001, 640, 480, -5.0, -6.0, 0.0, 0.5);
    CadAddCustom(d, 2, g_custom, sizeof g_custom);
    CadFileSaveAs(d, 0, sFolder + "/every-kind.vec");
    CadDelete(d);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzInitialize(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    const QString sIn = FuzzWrite("in.vec", pData, nSize);
    const VDWG d = CadCreate();
    if (CadFileOpen(d, 0, sIn))
    {
        const int nBefore = CadCountEntities(d);
        const int nAdded = CadAddPoint(d, 1, 2, 3) ? 1 : 0;
        const QString sOut = FuzzPath("out.vec");
        if (!CadFileSaveAs(d, 0, sOut))
            FuzzFinding("a drawing that opened cannot be saved");
        const VDWG again = CadCreate();
        if (!CadFileOpen(again, 0, sOut))
            FuzzFinding("a drawing that opened does not reopen after a save");
        if (CadCountEntities(again) != nBefore + nAdded)
            FuzzFinding("entities lost through a save");
        CadDelete(again);
    }
    CadDelete(d);
    return 0;
}
