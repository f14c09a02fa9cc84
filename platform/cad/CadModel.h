#pragma once

// Inner model of the CAD engine: drawings, layers, point styles, entities and the handle
// registry. Widget-free; the view (CadView) and the file formats work on these structures.

#include "cad.h"

#include <QCursor>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class CCadView;

namespace cad
{

struct Vec3
{
    double x = 0.0, y = 0.0, z = 0.0;
    bool operator==(const Vec3&) const = default;
};

struct Rect
{
    double left = 0.0, bottom = 0.0, right = 0.0, top = 0.0;
    bool valid = false;
    void Add(double x, double y);
    void Add(const Rect& r);
};

class Drawing;

struct Layer
{
    VHANDLE h = 0;
    Drawing* owner = nullptr;
    int id = 0;
    QString name;
    int color = 7;
    quint32 lineType = 0;
    int lineWeight = CAD_LWEIGHT_DEFAULT;
    bool locked = false;
    bool visible = true;
    int level = 0;
};

struct PntStyle
{
    VHANDLE h = 0;
    Drawing* owner = nullptr;
    int id = 0;
    QString name;
    int mode = 0;
    double size = 0.0;
    QString font;
    double textHeight = 0.0;
    double textWidth = 1.0;
};

/// One primitive that a custom entity's display callback drew (model coordinates).
struct Figure
{
    bool isPoint = true;
    std::vector<Vec3> pts;
    int style = 0;
    double size = 0.0;
    bool operator==(const Figure&) const = default;
};

struct Entity
{
    VHANDLE h = 0;
    Drawing* owner = nullptr;
    size_t index = 0; // position in Drawing::entities
    quint32 id = 0;
    int type = 0;
    int layerId = 0;
    int color = CAD_COLOR_BYLAYER;
    bool filled = false;
    bool visible = true;
    bool erased = false;
    bool selected = false;
    qint64 userData = 0;

    std::vector<Vec3> pts; // point: 1; polyline: its vertices; image placement: lower-left
    bool closed = false;   // polyline
    int styleId = -1;      // point
    QString text;          // point
    int imageId = 0;       // image placement
    int width = 0, height = 0;
    double pixelsPerUnit = 1.0;
    int customType = 0;     // custom
    void* object = nullptr; // the caller's object, or ownedBytes.data()
    std::vector<char> ownedBytes;
    int objectSize = 0;
    std::vector<Figure> figures; // custom: what the display callback drew last

    Rect Extents() const;
};

struct Command
{
    int id = 0;
    QString name, alias;
    std::optional<QCursor> cursor;
    CADCMDPROC proc = nullptr;
    CADCMDDRAWPROC drawProc = nullptr;
};

/// The largest ids: entity ids fit an int, and the counters (last id + 1) never overflow.
/// Adding an entity, layer or point style past them is refused, and files may hold no more, so a
/// drawing that opened is always saved and reopened.
constexpr quint32 kMaxEntityId = 0x7FFFFFFF;
constexpr int kMaxLayerOrStyleId = 0x7FFFFFFE;

/// What a drawing holds; files are read into a fresh one and swapped in on success.
struct Content
{
    std::vector<std::unique_ptr<Entity>> entities;
    std::vector<std::unique_ptr<Layer>> layers; // in layer order
    std::vector<std::unique_ptr<PntStyle>> styles;
    quint32 nextEntityId = 1;
    int nextLayerId = 1;
    int nextStyleId = 1;
    int pointMode = CAD_PNT_DOT;
    double pointSize = 0.0;

    Content(); // with layer "0"
    Layer* LayerById(int id) const;
    Layer* LayerByName(const QString& name) const;
    PntStyle* StyleById(int id) const;
    PntStyle* StyleByName(const QString& name) const;
    Layer* AddLayer(const QString& name); // nullptr when the name is empty or taken, or no id is left
    Entity* AddEntity(int type);          // next id, layer 0; nullptr when no id is left
};

class Drawing
{
public:
    VDWG h = 0;
    Content c;
    bool readOnly = false;
    bool lwDisplay = false;
    bool snapOn = false;
    int snapMode = 0;
    std::vector<Command> commands;
    QPointer<CCadView> view;

    /// Gives handles to the content's objects and records them; AdoptContent swaps a new
    /// content in, dropping the old handles.
    void RegisterAll();
    void AdoptContent(Content&& other);
    Entity* NewEntity(int type); // added and registered
    Layer* NewLayer(const QString& name);
    void RegisterEntity(Entity* e);
    void Purge();
    void ReindexEntities();
    Rect Extents() const; // visible entities on visible layers
    const Command* FindCommand(int id) const;
    const Command* FindCommand(const QString& nameOrAlias) const;
    int EntityColor(const Entity& e) const; // colour index, ByLayer resolved
    void Changed();                         // repaint the view if any
};

// Handle registry ----------------------------------------------------------------------------
VHANDLE NewHandle();
Drawing* FindDrawing(VDWG h);
Entity* FindEntity(VHANDLE h);
Layer* FindLayer(VHANDLE h);
PntStyle* FindStyle(VHANDLE h);
void RegisterDrawing(Drawing* d);
void Register(Entity* e);
void Register(Layer* l);
void Register(PntStyle* s);
void Unregister(VHANDLE h);
std::vector<Drawing*> AllDrawings();
void DestroyDrawing(VDWG h);

// Palette ------------------------------------------------------------------------------------
quint32 PaletteColor(int index); // COLORREF

// Parameters and menus -----------------------------------------------------------------------
int Param(int code, int fallback);
bool MenuCleared(int menu);

// Callbacks ----------------------------------------------------------------------------------
struct Callbacks
{
    CADPOLYFILLPROC polyFill = nullptr;
    CADDRAWIMAGEPROC drawImage = nullptr;
    CADMOUSEPROC mouseDown = nullptr;
    CADMOUSEPROC mouseUp = nullptr;
    CADMOUSEPROC mouseMove = nullptr;
    CADMOUSEWHEELPROC mouseWheel = nullptr;
    CADKEYDOWNPROC keyDown = nullptr;
    CADCENTDISPLAYPROC centDisplay = nullptr;
    CADVIEWPROC view = nullptr;
    CADLOADSAVEPROC loadSave = nullptr;
};
Callbacks& Events();
/// Resets the answer to 0 before a callback runs; the callback sets it with CadSetReturnInt.
void ResetAnswer();
int Answer();

/// Regenerates a custom entity's figures by running the display callback without a painter.
void RecordCustom(Entity& e);

void SetLastError(const QString& s);

/// Marks a view's paint pass. While one runs, changes do not schedule another repaint (display
/// callbacks set colours as they draw), and calls that would free what the pass walks (purge,
/// layer deletion, opening a file) are refused.
class PaintScope
{
public:
    PaintScope();
    ~PaintScope();
    PaintScope(const PaintScope&) = delete;
    PaintScope& operator=(const PaintScope&) = delete;
};
bool Painting();

/// Marks a file being written from a drawing. Progress callbacks may pump events; while one
/// runs, calls that would free what the writer walks are refused, and a deleted drawing is
/// freed only when the last file operation ends.
class FileScope
{
public:
    FileScope();
    ~FileScope();
    FileScope(const FileScope&) = delete;
    FileScope& operator=(const FileScope&) = delete;
};
/// A paint pass or a file operation is walking drawings: nothing may be freed.
bool Walking();

} // namespace cad
