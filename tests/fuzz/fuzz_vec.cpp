// `.vec` drawings through CadFileOpen. A drawing that opens is given one point more, saved and
// opened again: that must succeed with every entity kept (a drawing that opened is never lost).
#include "FuzzSupport.h"

#include "cad/cad.h"
#include "tests/platform/cad/CadSampleDrawing.h"

namespace
{

CCadSample g_sample;

void WriteSeeds(const QString& sFolder)
{
    const VDWG empty = CadCreate();
    CadFileSaveAs(empty, 0, sFolder + "/empty.vec");
    CadDelete(empty);

    const VDWG d = CadCreate();
    FillSampleDrawing(d, g_sample);
    CadFileSaveAs(d, 0, sFolder + "/every-kind.vec");
    CadDelete(d);
}

} // namespace

ZT_FUZZ_INITIALIZE(WriteSeeds)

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
