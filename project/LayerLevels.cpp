/*
 * Moves a layer to either end of a drawing's order by spacing all levels ten apart, giving the
 * target one beyond the rest and sorting.
 */
#include "project/LayerLevels.h"

namespace
{
void RenumberAndMove(VDWG hDrawing, VHANDLE hLayer, bool bFirst)
{
    if (!hDrawing || !hLayer)
        return;
    const int nLayers = CadCountLayers(hDrawing);
    int nLevel = nLayers * 10;
    for (VHANDLE h = CadGetFirstLayer(hDrawing); h; h = CadGetNextLayer(hDrawing, h))
    {
        CadLayerPutLevel(h, nLevel);
        nLevel -= 10;
    }
    // Must follow the loop, which renumbers the target too.
    CadLayerPutLevel(hLayer, bFirst ? 1 : nLayers * 10 + 1);
    CadSortLayers(hDrawing);
}
} // namespace

void MoveLayerToFirstLevel(VDWG hDrawing, VHANDLE hLayer)
{
    RenumberAndMove(hDrawing, hLayer, true);
}

void MoveLayerToLastLevel(VDWG hDrawing, VHANDLE hLayer)
{
    RenumberAndMove(hDrawing, hLayer, false);
}
