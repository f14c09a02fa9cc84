/*
 * Keeps drawings and their content in memory and gives out numeric handles for them, along with
 * the palette, parameters and callbacks shared by all drawings. A Content stores layers, styles
 * and entities and assigns ids to new layers and entities; a Drawing wraps one, gives its objects
 * handles and enters them in a global table, through which handles become pointers again. That
 * table holds raw pointers, so an object's handle must be unregistered before the object is freed.
 * Paint and file scopes count the walks in progress, which holds back repaint requests and delays
 * freeing a drawing that is being written.
 */
#include "CadModel.h"

#include "CadDraw.h"
#include "CadView.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

namespace cad
{

// The first finite point sets all four sides and later ones only widen them. NaN or infinite
// coordinates are dropped, as one of them would spoil the rectangle for good.
void Rect::Add(double x, double y)
{
    if (!std::isfinite(x) || !std::isfinite(y))
        return;
    if (!valid)
    {
        left = right = x;
        bottom = top = y;
        valid = true;
        return;
    }
    left = std::min(left, x);
    right = std::max(right, x);
    bottom = std::min(bottom, y);
    top = std::max(top, y);
}

void Rect::Add(const Rect& r)
{
    // An empty rectangle has no meaningful corners; adding them would pull the result towards a
    // place where nothing lies.
    if (!r.valid)
        return;
    Add(r.left, r.bottom);
    Add(r.right, r.top);
}

Rect Entity::Extents() const
{
    Rect r;
    switch (type)
    {
    case CAD_ENT_POINT:
    case CAD_ENT_POLYLINE:
        for (const Vec3& p : pts)
            r.Add(p.x, p.y);
        break;
    case CAD_ENT_IMAGEPLACE:
        // A scale of zero or less would divide by zero or turn the rectangle over, so such an
        // image has no extent.
        if (!pts.empty() && pixelsPerUnit > 0.0)
        {
            r.Add(pts[0].x, pts[0].y);
            // The first point is the lower left corner: 200 pixels at 4 pixels per unit reach 50
            // units to the right of it.
            r.Add(pts[0].x + width / pixelsPerUnit, pts[0].y + height / pixelsPerUnit);
        }
        break;
    case CAD_ENT_CUSTOM:
        for (const Figure& f : figures)
        {
            // A symbol with a size in model units covers that much; sizes relative to the view
            // have no model extent.
            const double h = (f.isPoint && f.size > 0.0) ? f.size / 2.0 : 0.0;
            for (const Vec3& p : f.pts)
            {
                // A symbol of size 3 at x = 10 covers 8.5 to 11.5. With h = 0 both calls add the
                // same point, which does no harm.
                r.Add(p.x - h, p.y - h);
                r.Add(p.x + h, p.y + h);
            }
        }
        break;
    default: break;
    }
    return r;
}

// Content -------------------------------------------------------------------------------------

Content::Content()
{
    // Every fresh content starts with this layer, so entities with layer id 0 have one to refer
    // to.
    auto l0 = std::make_unique<Layer>();
    l0->id = 0;
    l0->name = QStringLiteral("0");
    layers.push_back(std::move(l0));
}

Layer* Content::LayerById(int id) const
{
    for (const auto& l : layers)
        if (l->id == id)
            return l.get();
    return nullptr;
}

Layer* Content::LayerByName(const QString& name) const
{
    for (const auto& l : layers)
        if (l->name.compare(name, Qt::CaseInsensitive) == 0)
            return l.get();
    return nullptr;
}

PntStyle* Content::StyleById(int id) const
{
    for (const auto& s : styles)
        if (s->id == id)
            return s.get();
    return nullptr;
}

PntStyle* Content::StyleByName(const QString& name) const
{
    for (const auto& s : styles)
        if (s->name.compare(name, Qt::CaseInsensitive) == 0)
            return s.get();
    return nullptr;
}

Layer* Content::AddLayer(const QString& name)
{
    // Names are compared without case, so "WALLS" is refused when "Walls" exists. Null also
    // reports an empty name or used-up ids.
    if (name.isEmpty() || LayerByName(name) || nextLayerId > kMaxLayerOrStyleId)
        return nullptr;
    auto l = std::make_unique<Layer>();
    l->id = nextLayerId++;
    l->name = name;
    layers.push_back(std::move(l));
    // The layer lives in its own allocation, so the pointer stays valid when the vector grows.
    return layers.back().get();
}

Entity* Content::AddEntity(int type)
{
    if (nextEntityId > kMaxEntityId)
        return nullptr;
    auto e = std::make_unique<Entity>();
    e->type = type;
    e->id = nextEntityId++;
    // Taken before the push, so the index equals the position the entity is about to get.
    e->index = entities.size();
    entities.push_back(std::move(e));
    return entities.back().get();
}

// Drawing -------------------------------------------------------------------------------------

void Drawing::RegisterEntity(Entity* e)
{
    e->owner = this;
    // An existing handle is kept, so registering an entity again does not invalidate a handle the
    // program holds.
    if (!e->h)
        e->h = NewHandle();
    Register(e);
}

// Also repoints the owner of each object, which is needed when the content was built outside this
// drawing.
void Drawing::RegisterAll()
{
    for (auto& l : c.layers)
    {
        l->owner = this;
        if (!l->h)
            l->h = NewHandle();
        Register(l.get());
    }
    for (auto& s : c.styles)
    {
        s->owner = this;
        if (!s->h)
            s->h = NewHandle();
        Register(s.get());
    }
    for (auto& e : c.entities)
        RegisterEntity(e.get());
}

void Drawing::AdoptContent(Content&& other)
{
    // The old handles go first, while their objects still exist: the move below frees those
    // objects and would leave dangling pointers in the table.
    for (auto& l : c.layers)
        Unregister(l->h);
    for (auto& s : c.styles)
        Unregister(s->h);
    for (auto& e : c.entities)
        Unregister(e->h);
    c = std::move(other);
    ReindexEntities();
    RegisterAll();
    Changed();
}

// Returns null when the entity ids are used up; otherwise the entity already has a handle and an
// owner.
Entity* Drawing::NewEntity(int type)
{
    Entity* e = c.AddEntity(type);
    if (e)
        RegisterEntity(e);
    return e;
}

Layer* Drawing::NewLayer(const QString& name)
{
    Layer* l = c.AddLayer(name);
    if (l)
    {
        l->owner = this;
        l->h = NewHandle();
        Register(l);
    }
    return l;
}

void Drawing::ReindexEntities()
{
    for (size_t i = 0; i < c.entities.size(); ++i)
        c.entities[i]->index = i;
}

void Drawing::Purge()
{
    // Unregistering needs a pass of its own before remove_if, which moves the pointers about and
    // leaves emptied ones at the end.
    auto& v = c.entities;
    for (auto& e : v)
        if (e->erased)
            Unregister(e->h);
    v.erase(std::remove_if(v.begin(), v.end(), [](const auto& e) { return e->erased; }), v.end());
    // Removal shifts later entities forward, so their stored positions must be renewed.
    ReindexEntities();
}

Rect Drawing::Extents() const
{
    // Visibility is collected once, which saves a search through the layers for every entity.
    std::map<int, bool> layerVisible;
    for (const auto& l : c.layers)
        layerVisible[l->id] = l->visible;
    Rect r;
    for (const auto& e : c.entities)
    {
        if (e->erased || !e->visible)
            continue;
        auto it = layerVisible.find(e->layerId);
        // An entity whose layer id matches no layer counts as visible.
        if (it != layerVisible.end() && !it->second)
            continue;
        r.Add(e->Extents());
    }
    return r;
}

const Command* Drawing::FindCommand(int id) const
{
    for (const Command& cmd : commands)
        if (cmd.id == id)
            return &cmd;
    return nullptr;
}

const Command* Drawing::FindCommand(const QString& nameOrAlias) const
{
    const QString s = nameOrAlias.trimmed();
    for (const Command& cmd : commands)
        if (cmd.name.compare(s, Qt::CaseInsensitive) == 0
            || (!cmd.alias.isEmpty() && cmd.alias.compare(s, Qt::CaseInsensitive) == 0))
            return &cmd;
    return nullptr;
}

int Drawing::EntityColor(const Entity& e) const
{
    // Only 1 to 255 are colours of the entity's own. Any other value, such as 0 or 256, takes the
    // layer's colour, or 7 if the layer does not exist.
    if (e.color >= 1 && e.color <= 255)
        return e.color;
    const Layer* l = c.LayerById(e.layerId);
    return l ? l->color : 7;
}

void Drawing::Changed()
{
    // A repaint requested from within painting would trigger the next one, and the view would
    // never come to rest.
    if (view && !Painting())
        view->update();
}

namespace
{
int g_fileDepth = 0;
// Drawings destroyed while a file is being written wait here until the outermost FileScope ends.
std::vector<std::unique_ptr<Drawing>>& Graveyard()
{
    static std::vector<std::unique_ptr<Drawing>> v;
    return v;
}
} // namespace

// Registry ------------------------------------------------------------------------------------

namespace
{

enum class Kind
{
    Drawing,
    Entity,
    Layer,
    Style
};
struct Slot
{
    Kind kind;
    void* p;
};

// The table finds any object by handle but owns nothing; the second map owns the drawings, and
// through them their content.
struct Registry
{
    quint64 next = 1;
    std::unordered_map<quint64, Slot> table;
    std::map<quint64, std::unique_ptr<Drawing>> drawings;
};

Registry& Reg()
{
    static Registry r;
    return r;
}

template <typename T>
T* Lookup(quint64 h, Kind k)
{
    if (!h)
        return nullptr;
    auto it = Reg().table.find(h);
    // The kind is checked before the cast, so a layer handle passed where an entity is expected
    // gives null instead of a wrongly typed pointer.
    if (it == Reg().table.end() || it->second.kind != k)
        return nullptr;
    return static_cast<T*>(it->second.p);
}

} // namespace

VHANDLE NewHandle()
{
    // The counter starts at 1 and only goes up: 0 stays free for "no handle", and a stale handle
    // does not come to mean a newer object.
    return Reg().next++;
}
Drawing* FindDrawing(VDWG h)
{
    return Lookup<Drawing>(h, Kind::Drawing);
}
Entity* FindEntity(VHANDLE h)
{
    return Lookup<Entity>(h, Kind::Entity);
}
Layer* FindLayer(VHANDLE h)
{
    return Lookup<Layer>(h, Kind::Layer);
}
PntStyle* FindStyle(VHANDLE h)
{
    return Lookup<PntStyle>(h, Kind::Style);
}

void RegisterDrawing(Drawing* d)
{
    d->h = NewHandle();
    Reg().table[d->h] = {Kind::Drawing, d};
    // The registry takes ownership here, so the caller must not delete the drawing itself.
    Reg().drawings[d->h].reset(d);
    d->RegisterAll();
}

void Register(Entity* e)
{
    Reg().table[e->h] = {Kind::Entity, e};
}
void Register(Layer* l)
{
    Reg().table[l->h] = {Kind::Layer, l};
}
void Register(PntStyle* s)
{
    Reg().table[s->h] = {Kind::Style, s};
}
void Unregister(VHANDLE h)
{
    Reg().table.erase(h);
}

std::vector<Drawing*> AllDrawings()
{
    // A separate list of pointers, in order of handle and so of registration. It does not keep the
    // drawings alive.
    std::vector<Drawing*> v;
    for (auto& [h, d] : Reg().drawings)
        v.push_back(d.get());
    return v;
}

void DestroyDrawing(VDWG h)
{
    auto it = Reg().drawings.find(h);
    if (it == Reg().drawings.end())
        return;
    // Take the drawing out of the registry first: anything that runs while the view is torn
    // down sees a dead handle.
    std::unique_ptr<Drawing> d = std::move(it->second);
    Reg().drawings.erase(it);
    Unregister(h);
    for (auto& l : d->c.layers)
        Unregister(l->h);
    for (auto& s : d->c.styles)
        Unregister(s->h);
    for (auto& e : d->c.entities)
        Unregister(e->h);
    // Deferred: the view may be inside one of its own event handlers.
    if (CCadView* v = d->view.data())
    {
        v->hide();
        v->deleteLater();
    }
    // With no writer active, the drawing is freed when this function returns.
    if (g_fileDepth > 0)
        Graveyard().push_back(std::move(d)); // a writer still walks it
}

// Palette -------------------------------------------------------------------------------------

namespace
{

quint32 Rgb(int r, int g, int b)
{
    // Red sits in the lowest byte: Rgb(255, 128, 0) is 0x0080FF.
    return quint32(r) | (quint32(g) << 8) | (quint32(b) << 16);
}

std::array<quint32, 257> DefaultPalette()
{
    std::array<quint32, 257> p{};
    p[0] = Rgb(0, 0, 0);
    p[1] = Rgb(255, 0, 0);
    p[2] = Rgb(255, 255, 0);
    p[3] = Rgb(0, 255, 0);
    p[4] = Rgb(0, 255, 255);
    p[5] = Rgb(0, 0, 255);
    p[6] = Rgb(255, 0, 255);
    p[7] = Rgb(255, 255, 255);
    p[8] = Rgb(128, 128, 128);
    p[9] = Rgb(192, 192, 192);
    // 24 hues of 15 degrees; within a hue, 5 brightness steps, each in full and half saturation.
    static const double kValue[5] = {1.0, 0.8, 0.6, 0.5, 0.3};
    for (int i = 10; i < 250; ++i)
    {
        // Index 32 has hue 30, shade 1 and full saturation, so v = 0.8, cc = 0.8 and x = 0.4,
        // giving 204, 102, 0. Index 33 differs only in half saturation and gives 204, 153, 102.
        const double hue = ((i - 10) / 10) * 15.0;
        const int shade = (i % 10) / 2;
        const double sat = (i % 2) ? 0.5 : 1.0;
        const double v = kValue[shade];
        const double cc = v * sat;
        const double hp = hue / 60.0;
        const double x = cc * (1.0 - std::fabs(std::fmod(hp, 2.0) - 1.0));
        double r = 0, g = 0, b = 0;
        if (hp < 1)
        {
            r = cc;
            g = x;
        }
        else if (hp < 2)
        {
            r = x;
            g = cc;
        }
        else if (hp < 3)
        {
            g = cc;
            b = x;
        }
        else if (hp < 4)
        {
            g = x;
            b = cc;
        }
        else if (hp < 5)
        {
            r = x;
            b = cc;
        }
        else
        {
            r = cc;
            b = x;
        }
        // Added to all three components, this lifts the strongest one to exactly v.
        const double m = v - cc;
        p[i] = Rgb(int(std::lround((r + m) * 255)), int(std::lround((g + m) * 255)),
                   int(std::lround((b + m) * 255)));
    }
    static const int kGrey[6] = {51, 80, 105, 130, 190, 255};
    for (int i = 0; i < 6; ++i)
        p[250 + i] = Rgb(kGrey[i], kGrey[i], kGrey[i]);
    p[256] = Rgb(255, 128, 0);
    return p;
}

std::array<quint32, 257>& Palette()
{
    static std::array<quint32, 257> p = DefaultPalette();
    return p;
}

std::map<int, int>& Params()
{
    static std::map<int, int> m;
    return m;
}

std::vector<int>& ClearedMenus()
{
    static std::vector<int> v;
    return v;
}

int g_answer = 0;
QString g_lastError;

} // namespace

quint32 PaletteColor(int index)
{
    // The table has 257 entries, so 256 is still valid; anything outside reads as black.
    if (index < 0 || index > 256)
        return 0;
    return Palette()[size_t(index)];
}

int Param(int code, int fallback)
{
    auto it = Params().find(code);
    // The fallback stands in only for a code that was never set. A stored 0 is returned as 0, and
    // callers needing a positive value must test for it.
    return it == Params().end() ? fallback : it->second;
}

bool MenuCleared(int menu)
{
    const auto& v = ClearedMenus();
    return std::find(v.begin(), v.end(), menu) != v.end();
}

Callbacks& Events()
{
    static Callbacks cb;
    return cb;
}

// Clears the number left by CadSetReturnInt, so that an earlier callback's answer is not taken for
// a new one.
void ResetAnswer()
{
    g_answer = 0;
}
int Answer()
{
    return g_answer;
}

void RecordCustom(Entity& e)
{
    if (e.type != CAD_ENT_CUSTOM || !e.owner)
        return;
    CADCENTDISPLAYPROC proc = Events().centDisplay;
    // Cleared before the callback is tested, so without a callback the entity ends up with no
    // figures rather than outdated ones.
    e.figures.clear();
    if (!proc)
        return;
    DrawContext ctx;
    ctx.drawing = e.owner;
    // No painter is set, so what the callback draws goes into the entity's figures only, in model
    // coordinates.
    ctx.record = &e.figures;
    ctx.color = e.owner->EntityColor(e);
    DrawContextScope scope(&ctx);
    const VDWG hd = e.owner->h;
    const VHANDLE he = e.h;
    proc(hd, he, e.object);
}

void SetLastError(const QString& s)
{
    g_lastError = s;
}

namespace
{
// A counter rather than a flag, because an inner scope that ends must not cancel an outer one.
int g_paintDepth = 0;
}
PaintScope::PaintScope()
{
    ++g_paintDepth;
}
PaintScope::~PaintScope()
{
    --g_paintDepth;
}
bool Painting()
{
    return g_paintDepth > 0;
}

FileScope::FileScope()
{
    ++g_fileDepth;
}
FileScope::~FileScope()
{
    // Only the outermost scope empties the list; an inner one may end while an outer writer still
    // walks a drawing parked there.
    if (--g_fileDepth == 0)
        Graveyard().clear();
}
bool Walking()
{
    return g_paintDepth > 0 || g_fileDepth > 0;
}

} // namespace cad

using namespace cad;

// Public calls of the palette, parameters and callbacks -----------------------------------------

int CadSetColor(int nIndex, unsigned int crColor)
{
    if (nIndex < 0 || nIndex > 256)
        return 0;
    // Only the 24 colour bits are kept, which makes stored values comparable with those built by
    // Rgb.
    Palette()[size_t(nIndex)] = crColor & 0xFFFFFFu;
    // The palette is common to all drawings, so each of them has to repaint.
    for (Drawing* d : AllDrawings())
        d->Changed();
    return 1;
}

unsigned int CadGetColor(int nIndex)
{
    return PaletteColor(nIndex);
}

// Finds the nearest palette entry by squared distance in red, green and blue. On a tie the lowest
// index wins: with the default palette pure red gives 1, although 10 is the same red. Entries 0
// and 256 are not considered.
int CadSeekColor(unsigned int crColor)
{
    const int r = int(crColor & 0xFF), g = int((crColor >> 8) & 0xFF), b = int((crColor >> 16) & 0xFF);
    int best = 7;
    // A negative value marks that nothing has been compared yet, so entry 1 is accepted whatever
    // its distance.
    long bestD = -1;
    for (int i = 1; i <= 255; ++i)
    {
        const quint32 c = Palette()[size_t(i)];
        const long dr = r - long(c & 0xFF), dg = g - long((c >> 8) & 0xFF), db = b - long((c >> 16) & 0xFF);
        const long d = dr * dr + dg * dg + db * db;
        if (bestD < 0 || d < bestD)
        {
            bestD = d;
            best = i;
        }
    }
    return best;
}

int CadSetParam(int nCode, int nValue)
{
    Params()[nCode] = nValue;
    return 1;
}

int CadGetParam(int nCode)
{
    // A result of 0 can mean either a stored 0 or a code never set.
    return Param(nCode, 0);
}

int CadMenuClear(int nMenu)
{
    // Keeps each menu in the list once, however often it is cleared.
    if (!MenuCleared(nMenu))
        ClearedMenus().push_back(nMenu);
    return 1;
}

void CadOnEventPolyFill(CADPOLYFILLPROC proc, int)
{
    Events().polyFill = proc;
}
void CadOnEventDrawImage(CADDRAWIMAGEPROC proc)
{
    Events().drawImage = proc;
}
void CadOnEventMouseDown(CADMOUSEPROC proc)
{
    Events().mouseDown = proc;
}
void CadOnEventMouseUp(CADMOUSEPROC proc)
{
    Events().mouseUp = proc;
}
void CadOnEventMouseMove(CADMOUSEPROC proc)
{
    Events().mouseMove = proc;
}
void CadOnEventMouseWheel(CADMOUSEWHEELPROC proc)
{
    Events().mouseWheel = proc;
}
void CadOnEventKeyDown(CADKEYDOWNPROC proc)
{
    Events().keyDown = proc;
}
void CadOnEventCEntDisplay(CADCENTDISPLAYPROC proc)
{
    // With null here, the next RecordCustom leaves a custom entity without figures.
    Events().centDisplay = proc;
}
void CadOnEventView(CADVIEWPROC proc)
{
    Events().view = proc;
}
void CadOnEventLoadSave(CADLOADSAVEPROC proc)
{
    // Null switches progress reports off, since ProgressReport tests the slot before each call.
    Events().loadSave = proc;
}
void CadSetReturnInt(int nValue)
{
    g_answer = nValue;
}

QString CadGetLastError()
{
    // A successful open or save does not clear the text, so it says something only right after a
    // call has failed.
    return g_lastError;
}

// Rotates the point in place about the centre by an angle in radians, counterclockwise where y
// points up. By a quarter turn about (1, 1), the point (3, 1) goes to (1, 3).
void vuRotatePoint(double* pX, double* pY, double dCx, double dCy, double dAngle)
{
    if (!pX || !pY)
        return;
    const double c = std::cos(dAngle), s = std::sin(dAngle);
    // Both offsets are taken before either coordinate is overwritten, because each result needs
    // the old x and the old y.
    const double dx = *pX - dCx, dy = *pY - dCy;
    *pX = dCx + dx * c - dy * s;
    *pY = dCy + dx * s + dy * c;
}
