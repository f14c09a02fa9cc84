// Public calls on drawings, layers, point styles, entities, the selection and the clipboard.

#include "CadCommands.h"
#include "CadModel.h"

#include <algorithm>
#include <cmath>

using namespace cad;

namespace
{

// One buffer serves all drawings. CadAddVertex appends to it and CadAddPolyline copies it without
// emptying it, so callers need CadClearVertices before they start the next outline.
std::vector<Vec3>& VertexBuffer()
{
    static std::vector<Vec3> v;
    return v;
}

// Type 0 accepts an entity of any type. The erased flag is not tested here, so callers that must
// skip erased entities check it themselves, as CadSelectEntity does.
Entity* Ent(VHANDLE h, int type = 0)
{
    Entity* e = FindEntity(h);
    if (!e || (type && e->type != type))
        return nullptr;
    return e;
}

/// Runs a setter on a live entity and repaints; 0 for a bad handle.
template <typename F>
int Put(VHANDLE h, int type, F f)
{
    Entity* e = Ent(h, type);
    if (!e)
        return 0;
    f(*e);
    // Comes after the setter, so whatever reacts to the change finds the new value in place.
    e->owner->Changed();
    return 1;
}

/// Whether a drawing setter changes what the views show.
enum ERepaint
{
    NoRepaint,
    Repaint
};

/// Runs a setter on a live drawing, repainting its views when it changes what they show; 0 for
/// a bad handle.
template <typename F>
int PutDrawing(VDWG h, ERepaint repaint, F f)
{
    Drawing* d = FindDrawing(h);
    if (!d)
        return 0;
    f(*d);
    if (repaint == Repaint)
        d->Changed();
    return 1;
}

// The layer counterpart of Put. The setter has no way to refuse a value, so range checks belong
// before the call, as in CadLayerPutColor.
template <typename F>
int PutLayer(VHANDLE h, F f)
{
    Layer* l = FindLayer(h);
    if (!l)
        return 0;
    f(*l);
    l->owner->Changed();
    return 1;
}

// Keeps NaN and infinity out of stored coordinates, where a single one would spoil the sums in
// CadPlineGetArea.
bool Finite(double a, double b, double c)
{
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c);
}

// Clipboard: copies of entities with the names and properties of their layers.
struct ClipItem
{
    Entity e;
    // Held by value, so a paste still has the name and properties after the source layer or its
    // drawing has gone.
    Layer layer;
};
// Shared by all drawings, which is what lets entities copied in one be pasted into another.
std::vector<ClipItem>& Clipboard()
{
    static std::vector<ClipItem> v;
    return v;
}

} // namespace

// Drawings ------------------------------------------------------------------------------------

VDWG CadCreate()
{
    auto* d = new Drawing;
    RegisterDrawing(d);
    return d->h;
}

int CadDelete(VDWG hDrawing)
{
    if (!FindDrawing(hDrawing))
        return 0;
    // Has to come before the drawing is destroyed: procedures waiting for input get their loops
    // ended and their later waits return at once. They unwind after this call, so they must look
    // the drawing up again by handle.
    CancelCommands(hDrawing);
    DestroyDrawing(hDrawing);
    return 1;
}

int CadPutPointMode(VDWG hDrawing, int nMode)
{
    return PutDrawing(hDrawing, Repaint, [&](Drawing& d) { d.c.pointMode = nMode; });
}

int CadGetPointMode(VDWG hDrawing)
{
    Drawing* d = FindDrawing(hDrawing);
    return d ? d->c.pointMode : 0;
}

int CadPutPointSize(VDWG hDrawing, double dSize)
{
    // Only NaN and infinity are refused; zero and negative sizes are stored as given.
    if (!std::isfinite(dSize))
        return 0;
    return PutDrawing(hDrawing, Repaint, [&](Drawing& d) { d.c.pointSize = dSize; });
}

double CadGetPointSize(VDWG hDrawing)
{
    Drawing* d = FindDrawing(hDrawing);
    return d ? d->c.pointSize : 0.0;
}

int CadPutReadOnly(VDWG hDrawing, int bReadOnly)
{
    // CadCbPaste tests this flag before it changes anything in the drawing.
    return PutDrawing(hDrawing, NoRepaint, [&](Drawing& d) { d.readOnly = bReadOnly != 0; });
}

int CadPutLwDisplay(VDWG hDrawing, int bOn)
{
    return PutDrawing(hDrawing, Repaint, [&](Drawing& d) { d.lwDisplay = bOn != 0; });
}

int CadPutSnapMode(VDWG hDrawing, int nMode)
{
    return PutDrawing(hDrawing, NoRepaint, [&](Drawing& d) { d.snapMode = nMode; });
}

int CadPutSnap(VDWG hDrawing, int bOn)
{
    return PutDrawing(hDrawing, NoRepaint, [&](Drawing& d) { d.snapOn = bOn != 0; });
}

int CadRegen(VDWG hDrawing)
{
    Drawing* d = FindDrawing(hDrawing);
    if (!d)
        return 0;
    // Records the figures of live custom entities again, which CadUpdate does not do. Erased ones
    // are skipped, so nothing is recorded for an object that no longer shows.
    for (auto& e : d->c.entities)
        if (e->type == CAD_ENT_CUSTOM && !e->erased)
            RecordCustom(*e);
    if (FindDrawing(hDrawing)) // a display callback may have deleted it
        d->Changed();
    return 1;
}

int CadUpdate(VDWG hDrawing)
{
    Drawing* d = FindDrawing(hDrawing);
    if (!d)
        return 0;
    d->Changed();
    return 1;
}

// Refused while Walking() reports true. Either of the two lowest bits of nWhat starts the same
// purge: 1, 2 and 3 act alike, while 4 purges nothing but still signals a change and returns 1.
int CadPurge(VDWG hDrawing, int nWhat)
{
    Drawing* d = FindDrawing(hDrawing);
    if (!d || Walking())
        return 0;
    if (nWhat & 3)
        d->Purge();
    d->Changed();
    return 1;
}

// Each output pointer may be null. When the result is 0, for a bad handle or a drawing without
// valid extents, none of the outputs is written.
int CadGetExtents(VDWG hDrawing, double* pLeft, double* pBottom, double* pRight, double* pTop)
{
    Drawing* d = FindDrawing(hDrawing);
    if (!d)
        return 0;
    const Rect r = d->Extents();
    if (!r.valid)
        return 0;
    if (pLeft)
        *pLeft = r.left;
    if (pBottom)
        *pBottom = r.bottom;
    if (pRight)
        *pRight = r.right;
    if (pTop)
        *pTop = r.top;
    return 1;
}

// Layers --------------------------------------------------------------------------------------

VHANDLE CadAddLayer(VDWG hDrawing, const QString& sName, int nColor, unsigned int nLineType, int nLineWeight)
{
    Drawing* d = FindDrawing(hDrawing);
    if (!d)
        return 0;
    Layer* l = d->NewLayer(sName);
    if (!l)
        return 0;
    // An out-of-range colour falls back to 7 here, so the layer is still created: 255 is kept, 256
    // becomes 7. CadLayerPutColor refuses such a value instead.
    l->color = (nColor >= 1 && nColor <= 255) ? nColor : 7;
    l->lineType = nLineType;
    l->lineWeight = nLineWeight;
    return l->h;
}

VHANDLE CadGetLayerByName(VDWG hDrawing, const QString& sName)
{
    Drawing* d = FindDrawing(hDrawing);
    Layer* l = d ? d->c.LayerByName(sName) : nullptr;
    return l ? l->h : 0;
}

VHANDLE CadGetLayerByID(VDWG hDrawing, int nId)
{
    Drawing* d = FindDrawing(hDrawing);
    Layer* l = d ? d->c.LayerById(nId) : nullptr;
    return l ? l->h : 0;
}

int CadCountLayers(VDWG hDrawing)
{
    Drawing* d = FindDrawing(hDrawing);
    return d ? int(d->c.layers.size()) : 0;
}

VHANDLE CadGetFirstLayer(VDWG hDrawing)
{
    Drawing* d = FindDrawing(hDrawing);
    return (d && !d->c.layers.empty()) ? d->c.layers.front()->h : 0;
}

// Follows the order of the layer list, which CadSortLayers may change. The last layer and an
// unknown handle both give 0, so a caller walking the layers stops at either.
VHANDLE CadGetNextLayer(VDWG hDrawing, VHANDLE hLayer)
{
    Drawing* d = FindDrawing(hDrawing);
    if (!d)
        return 0;
    auto& v = d->c.layers;
    // Comparing i + 1 with the size keeps v[i + 1] in range and avoids the unsigned wrap that
    // size() - 1 would give on an empty list.
    for (size_t i = 0; i + 1 < v.size(); ++i)
        if (v[i]->h == hLayer)
            return v[i + 1]->h;
    return 0;
}

// Layer 0 cannot be deleted; CadCbPaste relies on it as the home of entities that come without a
// layer. Entities on a deleted layer are only marked erased, so they keep their places in the list
// and their indexes stay right.
int CadLayerDelete(VHANDLE hLayer)
{
    Layer* l = FindLayer(hLayer);
    if (!l || l->id == 0 || Walking())
        return 0;
    Drawing* d = l->owner;
    // A copy of the id, so the removal below never reads through l while the list is letting go of
    // that layer.
    const int id = l->id;
    for (auto& e : d->c.entities)
        if (e->layerId == id)
        {
            e->erased = true;
            // Cleared along with erasing, as in CadEntityErase, so that an erased entity does not
            // stay selected.
            e->selected = false;
        }
    // The handle goes first, so FindLayer cannot hand out the layer once the list has dropped it.
    Unregister(hLayer);
    auto& v = d->c.layers;
    v.erase(std::remove_if(v.begin(), v.end(), [id](const auto& p) { return p->id == id; }), v.end());
    d->Changed();
    return 1;
}

// A bad handle gives -1 because 0 is a valid layer id.
int CadLayerGetID(VHANDLE hLayer)
{
    Layer* l = FindLayer(hLayer);
    return l ? l->id : -1;
}

QString CadLayerGetName(VHANDLE hLayer)
{
    Layer* l = FindLayer(hLayer);
    return l ? l->name : QString();
}

int CadLayerPutColor(VHANDLE hLayer, int nColor)
{
    if (nColor < 1 || nColor > 255)
        return 0;
    return PutLayer(hLayer, [&](Layer& l) { l.color = nColor; });
}

int CadLayerGetColor(VHANDLE hLayer)
{
    Layer* l = FindLayer(hLayer);
    return l ? l->color : 0;
}

int CadLayerPutLineType(VHANDLE hLayer, unsigned int nLineType)
{
    return PutLayer(hLayer, [&](Layer& l) { l.lineType = nLineType; });
}

unsigned int CadLayerGetLineType(VHANDLE hLayer)
{
    Layer* l = FindLayer(hLayer);
    return l ? l->lineType : 0;
}

int CadLayerPutLineWeight(VHANDLE hLayer, int nLineWeight)
{
    return PutLayer(hLayer, [&](Layer& l) { l.lineWeight = nLineWeight; });
}

int CadLayerGetLineWeight(VHANDLE hLayer)
{
    Layer* l = FindLayer(hLayer);
    return l ? l->lineWeight : 0;
}

int CadLayerPutLock(VHANDLE hLayer, int bLock)
{
    return PutLayer(hLayer, [&](Layer& l) { l.locked = bLock != 0; });
}

int CadLayerGetLock(VHANDLE hLayer)
{
    Layer* l = FindLayer(hLayer);
    return l ? int(l->locked) : 0;
}

int CadLayerPutVisible(VHANDLE hLayer, int bVisible)
{
    return PutLayer(hLayer, [&](Layer& l) { l.visible = bVisible != 0; });
}

int CadLayerGetVisible(VHANDLE hLayer)
{
    Layer* l = FindLayer(hLayer);
    return l ? int(l->visible) : 0;
}

int CadLayerPutLevel(VHANDLE hLayer, int nLevel)
{
    return PutLayer(hLayer, [&](Layer& l) { l.level = nLevel; });
}

int CadLayerGetLevel(VHANDLE hLayer)
{
    Layer* l = FindLayer(hLayer);
    return l ? l->level : 0;
}

// Puts higher levels first. The sort is stable, so layers of equal level keep their order: A(0),
// B(2), C(2) becomes B, C, A. CadGetFirstLayer and CadGetNextLayer then follow the new order.
int CadSortLayers(VDWG hDrawing)
{
    Drawing* d = FindDrawing(hDrawing);
    if (!d)
        return 0;
    std::stable_sort(d->c.layers.begin(), d->c.layers.end(),
                     [](const auto& a, const auto& b) { return a->level > b->level; });
    d->Changed();
    return 1;
}

int CadLayerCountEntities(VHANDLE hLayer)
{
    Layer* l = FindLayer(hLayer);
    if (!l)
        return 0;
    return int(std::count_if(l->owner->c.entities.begin(), l->owner->c.entities.end(),
                             [&](const auto& e) { return !e->erased && e->layerId == l->id; }));
}

// Point styles --------------------------------------------------------------------------------

VHANDLE CadAddPntStyle(VDWG hDrawing, const QString& sName, int nMode, double dSize, const QString& sFont,
                       double dTextHeight, double dTextWidth)
{
    Drawing* d = FindDrawing(hDrawing);
    // Names must be non-empty and unique within the drawing, because CadGetPntStyleByName finds a
    // style by name alone. The id limit is tested before an id is taken, so a refused call uses
    // none up.
    if (!d || sName.isEmpty() || d->c.StyleByName(sName) || d->c.nextStyleId > kMaxLayerOrStyleId)
        return 0;
    auto s = std::make_unique<PntStyle>();
    s->owner = d;
    s->h = NewHandle();
    s->id = d->c.nextStyleId++;
    s->name = sName;
    s->mode = nMode;
    // A non-finite measure is replaced by a default, 0 for size and height and 1 for width, rather
    // than failing the call.
    s->size = std::isfinite(dSize) ? dSize : 0.0;
    s->font = sFont;
    s->textHeight = std::isfinite(dTextHeight) ? dTextHeight : 0.0;
    s->textWidth = std::isfinite(dTextWidth) ? dTextWidth : 1.0;
    // Registered while s still owns the style. The move below leaves s null but the style at the
    // same address, so the registered pointer stays good and the handle is then read through the
    // list.
    Register(s.get());
    d->c.styles.push_back(std::move(s));
    return d->c.styles.back()->h;
}

VHANDLE CadGetPntStyleByName(VDWG hDrawing, const QString& sName)
{
    Drawing* d = FindDrawing(hDrawing);
    PntStyle* s = d ? d->c.StyleByName(sName) : nullptr;
    return s ? s->h : 0;
}

int CadPntStyleGetID(VHANDLE hStyle)
{
    PntStyle* s = FindStyle(hStyle);
    return s ? s->id : -1;
}

// Entities ------------------------------------------------------------------------------------

VHANDLE CadAddPoint(VDWG hDrawing, double dX, double dY, double dZ)
{
    Drawing* d = FindDrawing(hDrawing);
    // The checks come before NewEntity, so a refused call leaves no entity without coordinates in
    // the list.
    if (!d || !Finite(dX, dY, dZ))
        return 0;
    Entity* e = d->NewEntity(CAD_ENT_POINT);
    if (!e)
        return 0;
    // CadPointGetCoord and CadPointPutCoord use pts[0] without checking the size, so a point must
    // have this vertex from the start.
    e->pts.push_back({dX, dY, dZ});
    d->Changed();
    return e->h;
}

void CadClearVertices()
{
    VertexBuffer().clear();
}

// A vertex with a non-finite coordinate is dropped without a report, and the outline simply gets
// one vertex fewer.
void CadAddVertex(double dX, double dY, double dZ)
{
    if (Finite(dX, dY, dZ))
        VertexBuffer().push_back({dX, dY, dZ});
}

// The unnamed parameter is ignored. One buffered vertex is enough to create a polyline; an empty
// buffer gives 0.
VHANDLE CadAddPolyline(VDWG hDrawing, int, int bClosed)
{
    Drawing* d = FindDrawing(hDrawing);
    if (!d || VertexBuffer().empty())
        return 0;
    Entity* e = d->NewEntity(CAD_ENT_POLYLINE);
    if (!e)
        return 0;
    e->pts = VertexBuffer();
    e->closed = bClosed != 0;
    d->Changed();
    return e->h;
}

VHANDLE CadAddImagePlace(VDWG hDrawing, int nImageId, int nWidth, int nHeight, double dX, double dY,
                         double dZ, double dPixelsPerUnit)
{
    Drawing* d = FindDrawing(hDrawing);
    // Written as !(x > 0.0) because a comparison with NaN is false, so this form refuses NaN as
    // well as zero and negatives. The isfinite test then has infinity left to catch.
    if (!d || nWidth <= 0 || nHeight <= 0 || !(dPixelsPerUnit > 0.0) || !std::isfinite(dPixelsPerUnit)
        || !Finite(dX, dY, dZ))
        return 0;
    Entity* e = d->NewEntity(CAD_ENT_IMAGEPLACE);
    if (!e)
        return 0;
    e->imageId = nImageId;
    e->width = nWidth;
    e->height = nHeight;
    e->pixelsPerUnit = dPixelsPerUnit;
    e->pts.push_back({dX, dY, dZ});
    d->Changed();
    return e->h;
}

// Keeps the caller's pointer, not a copy of the object, so the object must outlive its use by this
// entity. Types 1 to 4 are accepted.
VHANDLE CadAddCustom(VDWG hDrawing, int nType, void* pObject, int nSize)
{
    Drawing* d = FindDrawing(hDrawing);
    if (!d || nType < 1 || nType > 4 || nSize < 0)
        return 0;
    Entity* e = d->NewEntity(CAD_ENT_CUSTOM);
    if (!e)
        return 0;
    e->customType = nType;
    e->object = pObject;
    // A null object always gets size 0, so CadCbCopy never reads bytes through it.
    e->objectSize = pObject ? nSize : 0;
    // Saved now because the display callback run by RecordCustom may delete the drawing, after
    // which e must not be touched.
    const VHANDLE h = e->h;
    RecordCustom(*e);
    if (FindDrawing(hDrawing))
        d->Changed();
    return h;
}

// Erased entities stay in the list, so its size alone would count too many.
int CadCountEntities(VDWG hDrawing)
{
    Drawing* d = FindDrawing(hDrawing);
    if (!d)
        return 0;
    return int(
        std::count_if(d->c.entities.begin(), d->c.entities.end(), [](const auto& e) { return !e->erased; }));
}

namespace
{
/// The first entity not erased (and selected, when asked) after hAfter, or from the start
/// when hAfter is 0; 0 at the end or for a bad handle.
VHANDLE Walk(VDWG hDrawing, VHANDLE hAfter, bool selectedOnly)
{
    Drawing* d = FindDrawing(hDrawing);
    if (!d)
        return 0;
    size_t i = 0;
    if (hAfter)
    {
        Entity* e = Ent(hAfter);
        if (!e || e->owner != d)
            return 0;
        // The stored index lets each step start right behind the last entity without a search. It
        // works from an erased entity too, so a caller may erase the current one and carry on from
        // its handle.
        i = e->index + 1;
    }
    for (; i < d->c.entities.size(); ++i)
    {
        const Entity& e = *d->c.entities[i];
        if (!e.erased && (!selectedOnly || e.selected))
            return e.h;
    }
    return 0;
}
} // namespace

VHANDLE CadGetFirstEntity(VDWG hDrawing)
{
    return Walk(hDrawing, 0, false);
}

VHANDLE CadGetNextEntity(VDWG hDrawing, VHANDLE hEntity)
{
    // Walk takes 0 as a request to start over, so without this test a caller passing on the 0 from
    // the end of a walk would begin again at the first entity.
    return hEntity ? Walk(hDrawing, hEntity, false) : 0;
}

VHANDLE CadGetEntityByID(VDWG hDrawing, unsigned int nId)
{
    Drawing* d = FindDrawing(hDrawing);
    if (!d)
        return 0;
    // Ids grow with the position, so a binary search finds it.
    auto& v = d->c.entities;
    // lower_bound stops at the first id not below nId, which need not be equal: with ids 1, 2, 5 a
    // search for 3 lands on 5. Hence the comparison below before the handle is returned.
    auto it =
        std::lower_bound(v.begin(), v.end(), nId, [](const auto& e, unsigned int id) { return e->id < id; });
    return (it != v.end() && (*it)->id == nId && !(*it)->erased) ? (*it)->h : 0;
}

int CadEntityGetType(VHANDLE hEntity)
{
    Entity* e = Ent(hEntity);
    return e ? e->type : 0;
}

unsigned int CadEntityGetID(VHANDLE hEntity)
{
    Entity* e = Ent(hEntity);
    return e ? e->id : 0;
}

// Only sets a flag, so a later call with bErase 0 brings the entity back. It comes back
// unselected, since erasing clears the selection.
int CadEntityErase(VHANDLE hEntity, int bErase)
{
    return Put(hEntity, 0, [&](Entity& e) {
        e.erased = bErase != 0;
        if (e.erased)
            e.selected = false;
    });
}

int CadEntityIsErased(VHANDLE hEntity)
{
    Entity* e = Ent(hEntity);
    return e ? int(e->erased) : 0;
}

// An hDrawing of 0 skips the ownership test; otherwise it must be the entity's own drawing. The
// layer is always looked up in that drawing, so an entity cannot be given an id that has no layer
// there.
int CadEntityPutLayerID(VHANDLE hEntity, VDWG hDrawing, int nLayerId)
{
    Entity* e = Ent(hEntity);
    if (!e || (hDrawing && e->owner->h != hDrawing) || !e->owner->c.LayerById(nLayerId))
        return 0;
    e->layerId = nLayerId;
    e->owner->Changed();
    return 1;
}

int CadEntityGetLayerID(VHANDLE hEntity)
{
    Entity* e = Ent(hEntity);
    return e ? e->layerId : -1;
}

int CadEntityPutColor(VHANDLE hEntity, int nColor)
{
    // Accepts 0 and 256 besides the 1 to 255 allowed for layers.
    if (nColor < 0 || nColor > 256)
        return 0;
    return Put(hEntity, 0, [&](Entity& e) { e.color = nColor; });
}

int CadEntityGetColor(VHANDLE hEntity)
{
    Entity* e = Ent(hEntity);
    return e ? e->color : 0;
}

int CadEntityPutFilled(VHANDLE hEntity, int bFilled)
{
    return Put(hEntity, 0, [&](Entity& e) { e.filled = bFilled != 0; });
}

int CadEntityGetFilled(VHANDLE hEntity)
{
    Entity* e = Ent(hEntity);
    return e ? int(e->filled) : 0;
}

int CadEntityPutVisible(VHANDLE hEntity, int bVisible)
{
    return Put(hEntity, 0, [&](Entity& e) { e.visible = bVisible != 0; });
}

int CadEntityGetVisible(VHANDLE hEntity)
{
    Entity* e = Ent(hEntity);
    return e ? int(e->visible) : 0;
}

int CadEntityPutUserData(VHANDLE hEntity, qint64 nData)
{
    return Put(hEntity, 0, [&](Entity& e) { e.userData = nData; });
}

qint64 CadEntityGetUserData(VHANDLE hEntity)
{
    Entity* e = Ent(hEntity);
    return e ? e->userData : 0;
}

namespace
{
// A bad handle yields a default Rect, whose edges the four getters below then return.
Rect Ext(VHANDLE h)
{
    Entity* e = Ent(h);
    return e ? e->Extents() : Rect();
}
} // namespace

double CadEntityGetLeft(VHANDLE hEntity)
{
    return Ext(hEntity).left;
}
double CadEntityGetRight(VHANDLE hEntity)
{
    return Ext(hEntity).right;
}
double CadEntityGetTop(VHANDLE hEntity)
{
    return Ext(hEntity).top;
}
double CadEntityGetBottom(VHANDLE hEntity)
{
    return Ext(hEntity).bottom;
}

int CadPointGetCoord(VHANDLE hPoint, double* pX, double* pY, double* pZ)
{
    // The type test is what makes pts[0] valid below: CadAddPoint gives each point its vertex.
    Entity* e = Ent(hPoint, CAD_ENT_POINT);
    if (!e)
        return 0;
    if (pX)
        *pX = e->pts[0].x;
    if (pY)
        *pY = e->pts[0].y;
    if (pZ)
        *pZ = e->pts[0].z;
    return 1;
}

int CadPointPutCoord(VHANDLE hPoint, double dX, double dY, double dZ)
{
    if (!Finite(dX, dY, dZ))
        return 0;
    return Put(hPoint, CAD_ENT_POINT, [&](Entity& e) { e.pts[0] = {dX, dY, dZ}; });
}

// -1 takes the style off the point. Any other id must exist in the point's own drawing, since ids
// are numbered per drawing.
int CadPointPutStyleID(VHANDLE hPoint, int nStyleId)
{
    Entity* e = Ent(hPoint, CAD_ENT_POINT);
    if (!e || (nStyleId != -1 && !e->owner->c.StyleById(nStyleId)))
        return 0;
    e->styleId = nStyleId;
    e->owner->Changed();
    return 1;
}

int CadPointGetStyleID(VHANDLE hPoint)
{
    Entity* e = Ent(hPoint, CAD_ENT_POINT);
    return e ? e->styleId : -1;
}

int CadPointPutText(VHANDLE hPoint, const QString& sText)
{
    return Put(hPoint, CAD_ENT_POINT, [&](Entity& e) { e.text = sText; });
}

QString CadPointGetText(VHANDLE hPoint)
{
    Entity* e = Ent(hPoint, CAD_ENT_POINT);
    return e ? e->text : QString();
}

int CadPlineGetNumVers(VHANDLE hPolyline)
{
    Entity* e = Ent(hPolyline, CAD_ENT_POLYLINE);
    return e ? int(e->pts.size()) : 0;
}

int CadPlineGetVer(VHANDLE hPolyline, int nIndex, double* pX, double* pY, double* pZ)
{
    Entity* e = Ent(hPolyline, CAD_ENT_POLYLINE);
    // For n vertices the valid indexes are 0 to n - 1. Negatives are ruled out before the cast to
    // size_t, which would turn them into huge values.
    if (!e || nIndex < 0 || size_t(nIndex) >= e->pts.size())
        return 0;
    const Vec3& v = e->pts[size_t(nIndex)];
    if (pX)
        *pX = v.x;
    if (pY)
        *pY = v.y;
    if (pZ)
        *pZ = v.z;
    return 1;
}

int CadPlineGetClosed(VHANDLE hPolyline)
{
    Entity* e = Ent(hPolyline, CAD_ENT_POLYLINE);
    return e ? int(e->closed) : 0;
}

// The area of the outline seen from above, as z is ignored. Open polylines and those with fewer
// than three vertices give 0.
double CadPlineGetArea(VHANDLE hPolyline)
{
    Entity* e = Ent(hPolyline, CAD_ENT_POLYLINE);
    if (!e || !e->closed || e->pts.size() < 3)
        return 0.0;
    // Shoelace about the first vertex, which keeps large map coordinates precise.
    const Vec3& o = e->pts[0];
    double a = 0.0;
    for (size_t i = 1; i + 1 < e->pts.size(); ++i)
    {
        const Vec3& p = e->pts[i];
        const Vec3& q = e->pts[i + 1];
        // Adds twice the signed area of the triangle o, p, q. For (10,10), (14,10), (14,13),
        // (10,13) the two triangles give 4*3 - 4*0 = 12 and 4*3 - 0*3 = 12, so a is 24 and the
        // area 12. The edges that meet at o add nothing, so the loop needs no closing step.
        a += (p.x - o.x) * (q.y - o.y) - (q.x - o.x) * (p.y - o.y);
    }
    // Clockwise outlines give a negative sum; the absolute value makes the direction irrelevant.
    return std::fabs(a) * 0.5;
}

int CadImagePlaceGetID(VHANDLE hPlace)
{
    Entity* e = Ent(hPlace, CAD_ENT_IMAGEPLACE);
    return e ? e->imageId : 0;
}

int CadImagePlaceGetSize(VHANDLE hPlace, int* pWidth, int* pHeight)
{
    Entity* e = Ent(hPlace, CAD_ENT_IMAGEPLACE);
    if (!e)
        return 0;
    if (pWidth)
        *pWidth = e->width;
    if (pHeight)
        *pHeight = e->height;
    return 1;
}

double CadImagePlaceGetPixelsPerUnit(VHANDLE hPlace)
{
    Entity* e = Ent(hPlace, CAD_ENT_IMAGEPLACE);
    return e ? e->pixelsPerUnit : 0.0;
}

int CadCustomGetType(VHANDLE hCustom)
{
    Entity* e = Ent(hCustom, CAD_ENT_CUSTOM);
    return e ? e->customType : 0;
}

// For a pasted entity with bytes of its own this points into those bytes rather than to the object
// first passed to CadAddCustom, so it must not be used after the entity is gone.
void* CadCustomGetObject(VHANDLE hCustom)
{
    Entity* e = Ent(hCustom, CAD_ENT_CUSTOM);
    return e ? e->object : nullptr;
}

int CadCustomGetSize(VHANDLE hCustom)
{
    Entity* e = Ent(hCustom, CAD_ENT_CUSTOM);
    return e ? e->objectSize : 0;
}

// Selection -----------------------------------------------------------------------------------

int CadSelectEntity(VDWG hDrawing, VHANDLE hEntity, int bSelect)
{
    Drawing* d = FindDrawing(hDrawing);
    if (!d)
        return 0;
    if (!hEntity)
    {
        // Handle 0 means the whole drawing. Erased entities come out unselected even when
        // everything is being selected; CadExecute uses this branch to clear the selection.
        for (auto& e : d->c.entities)
            e->selected = bSelect && !e->erased;
    }
    else
    {
        Entity* e = Ent(hEntity);
        // Unlike the whole-drawing branch, a single erased entity is a failure, as is one from
        // another drawing.
        if (!e || e->owner != d || e->erased)
            return 0;
        e->selected = bSelect != 0;
    }
    d->Changed();
    return 1;
}

int CadEntityIsSelected(VHANDLE hEntity)
{
    Entity* e = Ent(hEntity);
    return e ? int(e->selected) : 0;
}

int CadSelCount(VDWG hDrawing)
{
    Drawing* d = FindDrawing(hDrawing);
    if (!d)
        return 0;
    return int(std::count_if(d->c.entities.begin(), d->c.entities.end(),
                             [](const auto& e) { return e->selected && !e->erased; }));
}

// The value returned is an entity handle, not an address, so it also works with the calls that
// take a VHANDLE.
quint64 CadSelGetFirstPtr(VDWG hDrawing)
{
    return Walk(hDrawing, 0, true);
}

quint64 CadSelGetNextPtr(VDWG hDrawing, quint64 nPtr)
{
    // Stops at 0 for the same reason as CadGetNextEntity: Walk would start again.
    return nPtr ? Walk(hDrawing, nPtr, true) : 0;
}

// Gives the same value back when it still names an entity, and 0 otherwise.
VHANDLE CadGetEntityByPtr(quint64 nPtr)
{
    return Ent(nPtr) ? nPtr : 0;
}

// Clipboard -----------------------------------------------------------------------------------

int CadCbCopy(VDWG hDrawing, VHWND)
{
    Drawing* d = FindDrawing(hDrawing);
    if (!d)
        return 0;
    // Built apart from the clipboard, so copying with nothing selected returns 0 and leaves the
    // earlier contents alone.
    std::vector<ClipItem> items;
    for (const auto& e : d->c.entities)
    {
        if (!e->selected || e->erased)
            continue;
        // Copies the whole entity, including its handle, index and owner, which mean nothing in
        // the target; CadCbPaste replaces them.
        ClipItem it{*e, Layer()};
        if (const Layer* l = d->c.LayerById(e->layerId))
            it.layer = *l;
        if (e->type == CAD_ENT_POINT && e->styleId >= 0)
            it.e.styleId = -1; // styles belong to their drawing
        // An entity that was itself pasted may already own its bytes, and those came along in the
        // copy above, so they are not read again.
        if (e->type == CAD_ENT_CUSTOM && it.e.ownedBytes.empty() && e->object && e->objectSize > 0)
        {
            // The caller's object may be gone by the time of the paste: keep its bytes.
            const char* p = static_cast<const char*>(e->object);
            it.e.ownedBytes.assign(p, p + e->objectSize);
        }
        if (!it.e.ownedBytes.empty())
            it.e.object = nullptr; // pointed into the source; set again on paste
        items.push_back(std::move(it));
    }
    if (items.empty())
        return 0;
    Clipboard() = std::move(items);
    return int(Clipboard().size());
}

// Adds copies of the clipboard entities, shifted by dX, dY, dZ. These are offsets, not a target
// position: with dX 10 a point at x 100 lands at 110. The clipboard is left as it was, so the same
// contents can be pasted again.
int CadCbPaste(VDWG hDrawing, VHWND, double dX, double dY, double dZ)
{
    Drawing* d = FindDrawing(hDrawing);
    if (!d || d->readOnly || Clipboard().empty() || !Finite(dX, dY, dZ))
        return 0;
    // Raises the next id above each one in the list, erased entities included, because the binary
    // search in CadGetEntityByID needs ids that grow with position.
    for (const auto& e : d->c.entities)
        d->c.nextEntityId = std::max(d->c.nextEntityId, e->id + 1);
    int pasted = 0;
    for (const ClipItem& it : Clipboard())
    {
        // Layers are matched by name, as ids differ between drawings. A layer already there keeps
        // its own properties; a missing one is created with the copied ones, and later items with
        // that name then find it.
        Layer* l = d->c.LayerByName(it.layer.name);
        if (!l && !it.layer.name.isEmpty())
        {
            l = d->NewLayer(it.layer.name);
            if (!l)
                break; // no layer id left
            l->color = it.layer.color;
            l->lineType = it.layer.lineType;
            l->lineWeight = it.layer.lineWeight;
            l->locked = it.layer.locked;
            l->visible = it.layer.visible;
            l->level = it.layer.level;
        }
        Entity* e = d->NewEntity(it.e.type);
        if (!e)
            break; // no entity id left
        // The assignment below overwrites every field, so the identity NewEntity gave is saved
        // first and put back after. Otherwise the entity would carry the handle, index and owner
        // of its source.
        const quint32 id = e->id;
        const VHANDLE h = e->h;
        const size_t index = e->index;
        *e = it.e;
        e->id = id;
        e->h = h;
        e->index = index;
        e->owner = d;
        e->selected = false;
        // An item without a layer name that matches nothing goes to layer 0.
        e->layerId = l ? l->id : 0;
        // The assignment gave this entity its own copy of the bytes, so the object pointer must be
        // aimed at that copy and not at the clipboard's.
        if (!e->ownedBytes.empty())
            e->object = e->ownedBytes.data();
        for (Vec3& p : e->pts)
        {
            p.x += dX;
            p.y += dY;
            p.z += dZ;
        }
        // Recorded figures have to be shifted as well, because the paste does not run the display
        // callback to record them anew.
        for (Figure& f : e->figures)
            for (Vec3& p : f.pts)
            {
                p.x += dX;
                p.y += dY;
            }
        ++pasted;
    }
    d->Changed();
    // When ids run out the loop ends early: what was pasted so far stays, and the count tells the
    // caller how many that is.
    return pasted;
}
