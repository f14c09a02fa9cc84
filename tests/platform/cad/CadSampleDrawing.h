#pragma once

// A drawing with every entity kind, layers and a point style: the sample of the file tests and
// a seed of the drawing fuzz target.

#include "cad/cad.h"

struct CCadSample
{
    int custom[3] = {7, 8, 9};
};

/// A drawing with every entity kind, layers and a point style.
inline void FillSampleDrawing(VDWG d, CCadSample& s)
{
    CadPutPointMode(d, 3);
    CadPutPointSize(d, -2.5);
    const VHANDLE roads = CadAddLayer(d, "Roads", 3, 0xEE6BA7FD, 30);
    CadLayerPutLock(roads, 1);
    CadLayerPutLevel(roads, 20);
    const VHANDLE hidden = CadAddLayer(d, "Hidden ä", 5, 1, -3);
    CadLayerPutVisible(hidden, 0);
    const VHANDLE style = CadAddPntStyle(d, "PT", 0, 1.0, "Courier New", 50.0, 1.0);

    const VHANDLE pt = CadAddPoint(d, 700000.125, 4790000.5, 312.25);
    CadPointPutStyleID(pt, CadPntStyleGetID(style));
    CadPointPutText(pt, "GCP 12");
    CadEntityPutColor(pt, 2);
    CadEntityPutLayerID(pt, d, CadLayerGetID(roads));

    CadClearVertices();
    CadAddVertex(0, 0, 1);
    CadAddVertex(10, 0, 2);
    CadAddVertex(10, 10, 3);
    const VHANDLE pl = CadAddPolyline(d, 0, 1);
    CadEntityPutFilled(pl, 1);
    CadEntityPutUserData(pl, 10000);
    CadEntityPutLayerID(pl, d, CadLayerGetID(hidden));

    const VHANDLE gone = CadAddPoint(d, 5, 5, 5);
    CadEntityErase(gone, 1);   // not written

    const VHANDLE img = CadAddImagePlace(d, 90000001, 640, 480, -5.0, -6.0, 0.0, 0.5);
    CadEntityPutVisible(img, 0);
    CadAddCustom(d, 2, s.custom, sizeof s.custom);
}
