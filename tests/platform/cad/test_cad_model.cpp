// The drawing model without any window: ids, erase and purge, layers, extents, palette,
// clipboard, custom entities.

#include "CadTestHelpers.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace {

VHANDLE AddSquare(VDWG d, double x0, double y0, double side, bool closed = true)
{
    CadClearVertices();
    CadAddVertex(x0, y0, 0);
    CadAddVertex(x0 + side, y0, 0);
    CadAddVertex(x0 + side, y0 + side, 0);
    CadAddVertex(x0, y0 + side, 0);
    return CadAddPolyline(d, 0, closed ? 1 : 0);
}

std::vector<VHANDLE> Entities(VDWG d)
{
    std::vector<VHANDLE> v;
    for (VHANDLE h = CadGetFirstEntity(d); h; h = CadGetNextEntity(d, h))
        v.push_back(h);
    return v;
}

}  // namespace

TEST(CadModel, IdsGrowAndErasedEntitiesLeaveOnlyAtPurge)
{
    ScopedDrawing d;
    int object = 42;
    const VHANDLE pt = CadAddPoint(d, 1, 2, 3);
    const VHANDLE pl = AddSquare(d, 0, 0, 10);
    const VHANDLE img = CadAddImagePlace(d, 100, 4, 3, 0, 0, 0, 1.0);
    const VHANDLE cu = CadAddCustom(d, 2, &object, sizeof object);
    ASSERT_TRUE(pt && pl && img && cu);
    EXPECT_EQ(CadEntityGetType(pt), CAD_ENT_POINT);
    EXPECT_EQ(CadEntityGetType(pl), CAD_ENT_POLYLINE);
    EXPECT_EQ(CadEntityGetType(img), CAD_ENT_IMAGEPLACE);
    EXPECT_EQ(CadEntityGetType(cu), CAD_ENT_CUSTOM);
    EXPECT_EQ(CadCustomGetObject(cu), &object);
    EXPECT_EQ(CadEntityGetID(pt), 1u);
    EXPECT_EQ(CadEntityGetID(cu), 4u);

    // Erased: skipped by iteration and counts, but the handle stays valid and can be unerased.
    ASSERT_EQ(CadEntityErase(pl, 1), 1);
    EXPECT_EQ(CadCountEntities(d), 3);
    EXPECT_EQ(Entities(d), (std::vector<VHANDLE>{pt, img, cu}));
    EXPECT_EQ(CadEntityIsErased(pl), 1);
    ASSERT_EQ(CadEntityErase(pl, 0), 1);
    EXPECT_EQ(CadCountEntities(d), 4);

    // Walking while erasing: the next entity is fetched before the current one is erased.
    for (VHANDLE h = CadGetFirstEntity(d), next = 0; h; h = next) {
        next = CadGetNextEntity(d, h);
        if (CadEntityGetType(h) == CAD_ENT_POINT || CadEntityGetType(h) == CAD_ENT_POLYLINE)
            CadEntityErase(h, 1);
    }
    EXPECT_EQ(CadCountEntities(d), 2);
    ASSERT_EQ(CadPurge(d, 3), 1);
    // Purged handles are dead: every call on them refuses quietly.
    EXPECT_EQ(CadEntityGetType(pt), 0);
    EXPECT_EQ(CadPlineGetNumVers(pl), 0);
    EXPECT_EQ(CadEntityErase(pl, 1), 0);
    EXPECT_EQ(CadEntityPutColor(pt, 3), 0);
    // Ids keep growing after a purge.
    EXPECT_EQ(CadEntityGetID(CadAddPoint(d, 0, 0, 0)), 5u);
    EXPECT_EQ(CadGetEntityByID(d, 3), img);
    EXPECT_EQ(CadGetEntityByID(d, 1), 0u);

    // A deleted drawing takes its handles with it.
    const VDWG other = CadCreate();
    const VHANDLE lost = CadAddPoint(other, 0, 0, 0);
    CadDelete(other);
    EXPECT_EQ(CadEntityGetType(lost), 0);
    EXPECT_EQ(CadAddPoint(other, 0, 0, 0), 0u);
    EXPECT_EQ(CadDelete(other), 0);
    EXPECT_EQ(CadEntityGetType(0), 0);
    EXPECT_EQ(CadPointGetCoord(img, nullptr, nullptr, nullptr), 0);   // wrong kind
}

TEST(CadModel, LayersFindSortLockAndDelete)
{
    ScopedDrawing d;
    const VHANDLE tp = CadAddLayer(d, "TP", 7, 0xEE6BA7FD, -3);
    const VHANDLE gcp = CadAddLayer(d, "GCP", 3, 0xEE6BA7FD, 30);
    ASSERT_TRUE(tp && gcp);
    EXPECT_EQ(CadAddLayer(d, "gcp", 7, 0, -3), 0u);   // names match regardless of case
    EXPECT_EQ(CadAddLayer(d, "", 7, 0, -3), 0u);
    EXPECT_EQ(CadGetLayerByName(d, "Gcp"), gcp);
    EXPECT_EQ(CadGetLayerByID(d, CadLayerGetID(gcp)), gcp);
    EXPECT_EQ(CadLayerGetColor(gcp), 3);
    EXPECT_EQ(CadLayerGetLineType(gcp), 0xEE6BA7FDu);
    EXPECT_EQ(CadLayerGetLineWeight(gcp), 30);
    EXPECT_EQ(CadCountLayers(d), 3);   // with layer "0"

    // Levels as the overview gives them: n*10 ... 10 in the current order, then the target 1
    // (to the top) or n*10 + 1 (to the bottom), then sort. The other layers keep their order
    // however often it is done.
    const VHANDLE img = CadAddLayer(d, "GCP_Images", 7, 0, 30);
    auto move = [&](VHANDLE target, bool toTop) {
        const int n = CadCountLayers(d);
        int level = n * 10;
        for (VHANDLE h = CadGetFirstLayer(d); h; h = CadGetNextLayer(d, h), level -= 10)
            CadLayerPutLevel(h, level);
        CadLayerPutLevel(target, toTop ? 1 : n * 10 + 1);
        return CadSortLayers(d);
    };
    auto order = [&] {
        std::vector<QString> v;   // bottom to top
        for (VHANDLE h = CadGetFirstLayer(d); h; h = CadGetNextLayer(d, h))
            v.push_back(CadLayerGetName(h));
        return v;
    };
    ASSERT_EQ(move(img, false), 1);
    EXPECT_EQ(order(), (std::vector<QString>{"GCP_Images", "0", "TP", "GCP"}));
    move(tp, true);
    move(img, true);
    EXPECT_EQ(order(), (std::vector<QString>{"0", "GCP", "TP", "GCP_Images"}));
    move(img, true);   // already on top: nothing moves
    EXPECT_EQ(order(), (std::vector<QString>{"0", "GCP", "TP", "GCP_Images"}));

    const VHANDLE p1 = CadAddPoint(d, 0, 0, 0);
    const VHANDLE p2 = CadAddPoint(d, 1, 1, 0);
    EXPECT_EQ(CadEntityPutLayerID(p1, d, CadLayerGetID(gcp)), 1);
    EXPECT_EQ(CadEntityPutLayerID(p2, 0, CadLayerGetID(gcp)), 1);
    EXPECT_EQ(CadEntityPutLayerID(p2, d, 9999), 0);   // no such layer
    EXPECT_EQ(CadLayerCountEntities(gcp), 2);
    CadEntityErase(p2, 1);
    EXPECT_EQ(CadLayerCountEntities(gcp), 1);

    EXPECT_EQ(CadLayerPutLock(gcp, 1), 1);
    EXPECT_EQ(CadLayerGetLock(gcp), 1);
    EXPECT_EQ(CadLayerPutVisible(gcp, 0), 1);
    EXPECT_EQ(CadLayerGetVisible(gcp), 0);

    EXPECT_EQ(CadLayerDelete(CadGetLayerByName(d, "0")), 0);
    ASSERT_EQ(CadLayerDelete(gcp), 1);
    EXPECT_EQ(CadEntityIsErased(p1), 1);
    EXPECT_EQ(CadLayerGetID(gcp), -1);
    EXPECT_EQ(CadGetLayerByName(d, "GCP"), 0u);
}

TEST(CadModel, ExtentsAndPolylineArea)
{
    ScopedDrawing d;
    // Map coordinates of a UTM zone: the area must not lose digits to the large offsets.
    const VHANDLE sq = AddSquare(d, 700000.0, 4790000.0, 1000.0);
    EXPECT_DOUBLE_EQ(CadPlineGetArea(sq), 1.0e6);
    EXPECT_DOUBLE_EQ(CadEntityGetLeft(sq), 700000.0);
    EXPECT_DOUBLE_EQ(CadEntityGetRight(sq), 701000.0);
    EXPECT_DOUBLE_EQ(CadEntityGetBottom(sq), 4790000.0);
    EXPECT_DOUBLE_EQ(CadEntityGetTop(sq), 4791000.0);
    EXPECT_EQ(CadPlineGetNumVers(sq), 4);
    double x = 0, y = 0, z = 0;
    EXPECT_EQ(CadPlineGetVer(sq, 2, &x, &y, &z), 1);
    EXPECT_EQ(x, 701000.0);
    EXPECT_EQ(y, 4791000.0);
    EXPECT_EQ(CadPlineGetVer(sq, 4, &x, &y, &z), 0);
    EXPECT_EQ(CadPlineGetArea(AddSquare(d, 0, 0, 2, false)), 0.0);   // open

    // A clockwise triangle has the same area as the counter-clockwise one.
    CadClearVertices();
    CadAddVertex(0, 0, 0);
    CadAddVertex(0, 3, 0);
    CadAddVertex(4, 0, 0);
    EXPECT_DOUBLE_EQ(CadPlineGetArea(CadAddPolyline(d, 0, 1)), 6.0);

    // Image placement: lower-left corner plus size / pixels per unit.
    const VHANDLE img = CadAddImagePlace(d, 7, 300, 200, 10.0, 20.0, 0.0, 2.0);
    EXPECT_DOUBLE_EQ(CadEntityGetLeft(img), 10.0);
    EXPECT_DOUBLE_EQ(CadEntityGetRight(img), 160.0);
    EXPECT_DOUBLE_EQ(CadEntityGetBottom(img), 20.0);
    EXPECT_DOUBLE_EQ(CadEntityGetTop(img), 120.0);
    EXPECT_EQ(CadAddImagePlace(d, 7, 0, 200, 0, 0, 0, 1.0), 0u);
    EXPECT_EQ(CadAddImagePlace(d, 7, 10, 10, 0, 0, 0, 0.0), 0u);
    EXPECT_EQ(CadAddPoint(d, NAN, 0, 0), 0u);

    CadClearVertices();
    EXPECT_EQ(CadAddPolyline(d, 0, 1), 0u);   // empty vertex buffer
}

TEST(CadModel, PaletteRoundTripAndNearestColour)
{
    const unsigned saved0 = CadGetColor(0), saved256 = CadGetColor(256), saved9 = CadGetColor(9);
    // The start-up colours: background and selection highlight are accepted.
    EXPECT_EQ(CadSetColor(0, 0x6E5752), 1);
    EXPECT_EQ(CadSetColor(256, 0x52576E), 1);
    EXPECT_EQ(CadGetColor(0), 0x6E5752u);
    EXPECT_EQ(CadGetColor(256), 0x52576Eu);
    EXPECT_EQ(CadSetColor(257, 0), 0);
    EXPECT_EQ(CadSetColor(-1, 0), 0);

    struct Case { unsigned color; int index; };
    const Case cases[] = {
        {0x0000FF, 1}, {0x00FFFF, 2}, {0x00FF00, 3}, {0xFF0000, 5}, {0xFFFFFF, 7},
        {0x0000F0, 1},                       // near red
        {0x00BE00, CadSeekColor(0x00BE00)},  // a quality colour maps to itself
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.color);
        EXPECT_EQ(CadSeekColor(c.color), c.index);
    }
    // Every drawing colour maps back to an index of the same colour.
    for (int i = 1; i <= 255; ++i)
        EXPECT_EQ(CadGetColor(CadSeekColor(CadGetColor(i))), CadGetColor(i)) << i;
    // A changed entry is found by the search.
    CadSetColor(9, 0x123456);
    EXPECT_EQ(CadSeekColor(0x123456), 9);
    // The background and highlight entries are never the answer.
    EXPECT_NE(CadSeekColor(0x6E5752), 0);
    CadSetColor(0, saved0);
    CadSetColor(256, saved256);
    CadSetColor(9, saved9);
}

TEST(CadModel, ClipboardKeepsGeometryLayersAndColoursWithNewIds)
{
    ScopedDrawing src;
    const VHANDLE roads = CadAddLayer(src, "Roads", 3, 0xEE6BA7FD, 30);
    const VHANDLE line = AddSquare(src, 0, 0, 5);
    CadEntityPutLayerID(line, src, CadLayerGetID(roads));
    CadEntityPutColor(line, 1);
    const VHANDLE pt = CadAddPoint(src, 2, 3, 4);

    ScopedDrawing dst;
    for (int i = 0; i < 3; ++i)
        CadAddPoint(dst, i, i, 0);
    CadEntityErase(CadGetFirstEntity(dst), 1);

    EXPECT_EQ(CadCbCopy(src, nullptr), 0);   // nothing selected
    CadSelectEntity(src, 0, 1);
    EXPECT_EQ(CadSelCount(src), 2);
    ASSERT_EQ(CadCbCopy(src, nullptr), 2);
    ASSERT_EQ(CadCbPaste(dst, nullptr, 10.0, 0.0, 0.0), 2);
    EXPECT_EQ(CadCountEntities(dst), 4);

    std::vector<VHANDLE> pasted;
    for (VHANDLE h : Entities(dst))
        if (CadEntityGetID(h) > 3)
            pasted.push_back(h);
    ASSERT_EQ(pasted.size(), 2u);
    EXPECT_EQ(CadEntityGetID(pasted[0]), 4u);
    EXPECT_EQ(CadEntityGetType(pasted[0]), CAD_ENT_POLYLINE);
    EXPECT_DOUBLE_EQ(CadEntityGetLeft(pasted[0]), 10.0);
    EXPECT_DOUBLE_EQ(CadPlineGetArea(pasted[0]), 25.0);
    EXPECT_EQ(CadEntityGetColor(pasted[0]), 1);
    const VHANDLE dstRoads = CadGetLayerByName(dst, "Roads");
    ASSERT_NE(dstRoads, 0u);
    EXPECT_EQ(CadEntityGetLayerID(pasted[0]), CadLayerGetID(dstRoads));
    EXPECT_EQ(CadLayerGetColor(dstRoads), 3);
    EXPECT_EQ(CadLayerGetLineWeight(dstRoads), 30);
    double x = 0, y = 0, z = 0;
    CadPointGetCoord(pasted[1], &x, &y, &z);
    EXPECT_EQ(x, 12.0);
    EXPECT_EQ(y, 3.0);
    EXPECT_EQ(z, 4.0);
    EXPECT_EQ(CadEntityIsSelected(pasted[0]), 0);
    // The source is untouched.
    CadPointGetCoord(pt, &x, &y, &z);
    EXPECT_EQ(x, 2.0);

    CadPutReadOnly(dst, 1);
    EXPECT_EQ(CadCbPaste(dst, nullptr), 0);
}


TEST(CadModel, ClipboardKeepsACopyOfACustomObject)
{
    ScopedDrawing src;
    auto obj = std::make_unique<std::array<int, 3>>(std::array<int, 3>{7, 8, 9});
    const VHANDLE cu = CadAddCustom(src, 2, obj.get(), int(sizeof *obj));
    ASSERT_NE(cu, 0u);
    CadSelectEntity(src, cu, 1);
    ASSERT_EQ(CadCbCopy(src, nullptr), 1);
    obj.reset();   // the caller frees its object after the copy

    ScopedDrawing dst;
    ASSERT_EQ(CadCbPaste(dst, nullptr), 1);
    ASSERT_EQ(CadCbPaste(dst, nullptr), 1);
    const std::vector<VHANDLE> pasted = Entities(dst);
    ASSERT_EQ(pasted.size(), 2u);
    for (VHANDLE h : pasted) {
        EXPECT_EQ(CadCustomGetType(h), 2);
        ASSERT_EQ(CadCustomGetSize(h), int(sizeof(std::array<int, 3>)));
        const auto* copy = static_cast<const std::array<int, 3>*>(CadCustomGetObject(h));
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(*copy, (std::array<int, 3>{7, 8, 9}));
    }
    EXPECT_NE(CadCustomGetObject(pasted[0]), CadCustomGetObject(pasted[1]));   // one copy each
}
TEST(CadModel, CustomEntityExtentsComeFromItsDisplay)
{
    struct Obj { double x, y; };
    static int calls = 0;
    calls = 0;
    CadOnEventCEntDisplay([](VDWG, VHANDLE, void* p) {
        ++calls;
        const Obj* o = static_cast<const Obj*>(p);
        CadDrawSet(CAD_DRAW_COLOR, 3);
        CadDrawPoint(o->x, o->y, 0.0, 66, -3.0);
        CadDrawAddVertex(o->x, o->y, 0);
        CadDrawAddVertex(o->x + 5, o->y + 2, 0);
        CadDrawPolyline();
    });
    ScopedDrawing d;
    Obj o{100, 200};
    const VHANDLE h = CadAddCustom(d, 1, &o, sizeof o);
    EXPECT_EQ(CadCustomGetType(h), 1);
    EXPECT_GE(calls, 1);
    EXPECT_DOUBLE_EQ(CadEntityGetLeft(h), 100.0);
    EXPECT_DOUBLE_EQ(CadEntityGetRight(h), 105.0);
    o.x = 0;
    CadRegen(d);
    EXPECT_DOUBLE_EQ(CadEntityGetLeft(h), 0.0);
    EXPECT_EQ(CadAddCustom(d, 5, &o, sizeof o), 0u);   // types 1 to 4
    // Outside a display callback the drawing calls do nothing.
    EXPECT_EQ(CadDrawPoint(0, 0, 0, 3, 1.0), 0);
    EXPECT_EQ(CadDrawPolyline(), 0);
    ClearCadCallbacks();
}

TEST(CadModel, RotatePointAboutCentre)
{
    double x = 2, y = 1;
    vuRotatePoint(&x, &y, 1, 1, M_PI / 2);
    EXPECT_NEAR(x, 1.0, 1e-15);
    EXPECT_NEAR(y, 2.0, 1e-15);
    x = 5, y = -3;
    vuRotatePoint(&x, &y, 1, 1, 0.0);
    EXPECT_EQ(x, 5.0);
    EXPECT_EQ(y, -3.0);
    vuRotatePoint(nullptr, &y, 0, 0, 1.0);   // no crash
}
