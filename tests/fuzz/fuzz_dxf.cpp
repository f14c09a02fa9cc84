// DXF drawings through CadFileOpen, which reads them with OGR in a child process within a time
// bound. The reader's own coverage inside the child is not seen by the fuzzer: the target checks
// that every file gives an answer (no crash of the child, no hang past the bound) and that a
// drawing that opened is saved as `.vec` and reopens. Files on which GDAL's DXF reader loops for
// ever fail at the bound (one second here), as intended.
#include "FuzzSupport.h"

#include "cad/cad.h"

namespace
{

void WriteSeeds(const QString& sFolder)
{
    const VDWG d = CadCreate();
    CadAddPoint(d, 1, 2, 0);
    const VHANDLE roads = CadAddLayer(d, "Roads", 3, 0, 0);
    CadClearVertices();
    CadAddVertex(0, 0, 0);
    CadAddVertex(10, 0, 0);
    CadAddVertex(10, 10, 0);
    CadEntityPutLayerID(CadAddPolyline(d, 0, 1), d, CadLayerGetID(roads));
    CadClearVertices();
    CadAddVertex(-5, 3, 1);
    CadAddVertex(7, 8, 2);
    const VHANDLE line = CadAddPolyline(d, 0, 0);
    CadEntityPutColor(line, 5);
    CadFileSaveAs(d, 0, sFolder + "/points-lines.dxf");
    CadDelete(d);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    CadSetParam(CAD_PARAM_READ_SECONDS, 1);
    FuzzInitialize(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    const QString sIn = FuzzWrite("in.dxf", pData, nSize);
    const VDWG d = CadCreate();
    if (CadFileOpen(d, 0, sIn))
    {
        const QString sOut = FuzzPath("out.vec");
        const VDWG again = CadCreate();
        if (!CadFileSaveAs(d, 0, sOut) || !CadFileOpen(again, 0, sOut))
            FuzzFinding("a DXF drawing that opened is not saved and reopened");
        if (CadCountEntities(again) != CadCountEntities(d))
            FuzzFinding("entities lost through a save");
        CadDelete(again);
    }
    else if (CadGetLastError().contains("crashed"))
        FuzzFinding(qPrintable(CadGetLastError()));
    CadDelete(d);
    return 0;
}
