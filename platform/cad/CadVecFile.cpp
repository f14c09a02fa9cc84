/*
 * Turns a drawing's Content into one block of bytes and back. WriteVec appends through Writer in a
 * fixed order: start mark, version, counters, layers, point styles, unerased entities, end mark.
 * ReadVec takes the same fields in the same order through Reader, so a change to one side needs
 * the matching change to the other, to kVersion and to the smallest sizes. Layers and styles come
 * before the entities because an entity's references are checked against the ids already read.
 * Reading stops at the first value that does not hold.
 */
#include "CadVecFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

namespace cad
{

namespace
{

// The carriage return and line feed are part of the mark, so a copy whose line ends were converted
// no longer matches it.
const char kMagic[8] = {'Z', 'T', 'V', 'E', 'C', '\x1A', '\r', '\n'};
const char kEnd[8] = {'Z', 'T', 'V', 'E', 'N', 'D', '\0', '\0'};
constexpr quint32 kVersion = 1;

// Smallest encoded sizes, used to bound counts before anything is allocated.
constexpr qint64 kMinLayer = 4 + 4 + 4 + 4 + 4 + 1 + 4;
constexpr qint64 kMinStyle = 4 + 4 + 4 + 8 + 4 + 8 + 8;
// The last 5 is the shortest tail of the four types, a polyline's closed byte and vertex count,
// giving 27 in all. A new type with a shorter tail must lower it, or Count refuses valid files.
constexpr qint64 kMinEntity = 1 + 4 + 4 + 4 + 1 + 8 + 5;
constexpr qint64 kVertex = 24;

class Writer
{
public:
    QByteArray b;
    template <typename T>
    void Raw(T v)
    {
        // Little-endian on every platform we build for; written byte by byte to stay so.
        unsigned char buf[sizeof(T)];
        std::memcpy(buf, &v, sizeof(T));
        if constexpr (Q_BYTE_ORDER == Q_BIG_ENDIAN)
            std::reverse(buf, buf + sizeof(T));
        b.append(reinterpret_cast<const char*>(buf), qsizetype(sizeof(T)));
    }
    void U8(quint8 v) { Raw(v); }
    void U32(quint32 v) { Raw(v); }
    void I32(qint32 v) { Raw(v); }
    void I64(qint64 v) { Raw(v); }
    void F64(double v) { Raw(v); }
    // The length counts UTF-8 bytes, not characters: "é" is written as 2 and then two bytes.
    void Str(const QString& s)
    {
        const QByteArray u = s.toUtf8();
        U32(quint32(u.size()));
        b.append(u);
    }
};

// Cursor over bytes it does not own: the array must outlive the reader. Each read checks what is
// left before it copies, and returns false when too little remains.
class Reader
{
public:
    explicit Reader(const QByteArray& b) : m_b(b) {}
    qint64 Left() const { return m_b.size() - m_pos; }
    qint64 Pos() const { return m_pos; }
    template <typename T>
    bool Raw(T& v)
    {
        if (Left() < qint64(sizeof(T)))
            return false;
        unsigned char buf[sizeof(T)];
        std::memcpy(buf, m_b.constData() + m_pos, sizeof(T));
        if constexpr (Q_BYTE_ORDER == Q_BIG_ENDIAN)
            std::reverse(buf, buf + sizeof(T));
        std::memcpy(&v, buf, sizeof(T));
        m_pos += qint64(sizeof(T));
        return true;
    }
    bool U8(quint8& v) { return Raw(v); }
    bool U32(quint32& v) { return Raw(v); }
    bool I32(qint32& v) { return Raw(v); }
    bool I64(qint64& v) { return Raw(v); }
    bool F64(double& v) { return Raw(v); }
    // Refuses NaN and infinities. The position has by then moved past the value, so an error
    // reports the byte after it.
    bool Finite(double& v) { return Raw(v) && std::isfinite(v); }
    bool Str(QString& s)
    {
        quint32 n = 0;
        // Left() is taken after the length itself was read, and compared in 64 bits so that a huge
        // length cannot wrap.
        if (!U32(n) || qint64(n) > Left())
            return false;
        s = QString::fromUtf8(m_b.constData() + m_pos, qsizetype(n));
        m_pos += n;
        return true;
    }
    bool Bytes(std::vector<char>& v, quint32 n)
    {
        if (qint64(n) > Left())
            return false;
        v.assign(m_b.constData() + m_pos, m_b.constData() + m_pos + n);
        m_pos += n;
        return true;
    }
    // Moves on only when all 8 bytes match, so a failed match is reported at the mark's first
    // byte.
    bool Tag(const char (&tag)[8])
    {
        if (Left() < 8 || std::memcmp(m_b.constData() + m_pos, tag, 8) != 0)
            return false;
        m_pos += 8;
        return true;
    }

private:
    const QByteArray& m_b;
    qint64 m_pos = 0;
};

/// Reads a count and checks that that many records of at least minSize bytes fit.
bool Count(Reader& r, qint64 minSize, quint32& n)
{
    // Dividing avoids a product that could overflow. With 100 bytes left after the count and
    // records of at least 25, a count of 4 passes and 5 fails.
    return r.U32(n) && qint64(n) <= r.Left() / minSize;
}

} // namespace

QByteArray WriteVec(const Content& c, const Progress& progress)
{
    Writer w;
    w.b.append(kMagic, 8);
    w.U32(kVersion);
    w.I32(c.pointMode);
    w.F64(c.pointSize);
    w.U32(c.nextEntityId);
    w.I32(c.nextLayerId);
    w.I32(c.nextStyleId);

    w.U32(quint32(c.layers.size()));
    for (const auto& l : c.layers)
    {
        w.I32(l->id);
        w.Str(l->name);
        w.I32(l->color);
        w.U32(l->lineType);
        w.I32(l->lineWeight);
        w.U8(quint8((l->locked ? 1 : 0) | (l->visible ? 2 : 0)));
        w.I32(l->level);
    }
    w.U32(quint32(c.styles.size()));
    for (const auto& s : c.styles)
    {
        w.I32(s->id);
        w.Str(s->name);
        w.I32(s->mode);
        w.F64(s->size);
        w.Str(s->font);
        w.F64(s->textHeight);
        w.F64(s->textWidth);
    }
    // Erased entities are not written.
    w.U32(quint32(
        std::count_if(c.entities.begin(), c.entities.end(), [](const auto& e) { return !e->erased; })));
    // Erased entities count in n, so percent follows the position in the list. The callback runs
    // in the middle of this walk: the list must not shrink until the loop ends.
    const size_t n = c.entities.size();
    int lastPercent = -1;
    for (size_t i = 0; i < n; ++i)
    {
        const Entity& e = *c.entities[i];
        if (e.erased)
            continue;
        w.U8(quint8(e.type));
        w.U32(e.id);
        w.I32(e.layerId);
        w.I32(e.color);
        w.U8(quint8((e.filled ? 1 : 0) | (e.visible ? 2 : 0)));
        w.I64(e.userData);
        switch (e.type)
        {
        case CAD_ENT_POINT:
            // Points and image placements keep their position in pts[0], so pts must not be empty
            // here.
            w.F64(e.pts[0].x);
            w.F64(e.pts[0].y);
            w.F64(e.pts[0].z);
            w.I32(e.styleId);
            w.Str(e.text);
            break;
        case CAD_ENT_POLYLINE:
            w.U8(e.closed ? 1 : 0);
            w.U32(quint32(e.pts.size()));
            for (const Vec3& v : e.pts)
            {
                w.F64(v.x);
                w.F64(v.y);
                w.F64(v.z);
            }
            break;
        case CAD_ENT_IMAGEPLACE:
            w.I32(e.imageId);
            w.I32(e.width);
            w.I32(e.height);
            w.F64(e.pts[0].x);
            w.F64(e.pts[0].y);
            w.F64(e.pts[0].z);
            w.F64(e.pixelsPerUnit);
            break;
        case CAD_ENT_CUSTOM:
            w.I32(e.customType);
            // The object's bytes go out as they lie in memory, without the byte-order step of Raw,
            // so the pointer must be good for objectSize bytes. No object is written as length 0,
            // which ReadVec turns back into a null pointer.
            if (e.object && e.objectSize > 0)
            {
                w.U32(quint32(e.objectSize));
                w.b.append(static_cast<const char*>(e.object), e.objectSize);
            }
            else
            {
                w.U32(0);
            }
            break;
        default: break;
        }
        // With 300 entities, none erased, the first reports 0, the second nothing and the third 1.
        const int percent = int((i + 1) * 100 / n);
        if (progress && percent != lastPercent)
        {
            progress(percent);
            lastPercent = percent;
        }
    }
    w.b.append(kEnd, 8);
    return w.b;
}

bool ReadVec(const QByteArray& bytes, Content& out, QString& reason, const Progress& progress)
{
    Reader r(bytes);
    // Returns false so that a check can report and leave in one statement. The byte given is where
    // the reader stands, which may lie past the faulty field.
    auto fail = [&](const char* why) {
        reason = QString::fromLatin1("%1 (at byte %2)").arg(QLatin1String(why)).arg(r.Pos());
        return false;
    };
    if (!r.Tag(kMagic))
        return fail("not a drawing file");
    quint32 version = 0;
    if (!r.U32(version))
        return fail("truncated header");
    if (version != kVersion)
        return fail("unsupported version");

    // Filled here and moved into `out` only after the last check, so a failed read returns before
    // `out` is touched.
    Content c;
    c.layers.clear();
    qint32 i32 = 0;
    quint32 u32 = 0;
    if (!r.I32(c.pointMode) || !r.Finite(c.pointSize) || !r.U32(c.nextEntityId) || !r.I32(c.nextLayerId)
        || !r.I32(c.nextStyleId))
        return fail("truncated header");
    // Ids and counters as the model can reach them (kMaxEntityId, kMaxLayerOrStyleId), so that
    // the counters continue from what the file holds.
    if (c.nextEntityId > kMaxEntityId + 1 || c.nextLayerId < 0 || c.nextLayerId > kMaxLayerOrStyleId + 1
        || c.nextStyleId < 0 || c.nextStyleId > kMaxLayerOrStyleId + 1)
        return fail("bad id counter");

    quint32 nLayers = 0;
    if (!Count(r, kMinLayer, nLayers) || nLayers == 0)
        return fail("bad layer count");
    std::set<int> layerIds;
    for (quint32 i = 0; i < nLayers; ++i)
    {
        auto l = std::make_unique<Layer>();
        quint8 flags = 0;
        if (!r.I32(l->id) || !r.Str(l->name) || !r.I32(l->color) || !r.U32(l->lineType)
            || !r.I32(l->lineWeight) || !r.U8(flags) || !r.I32(l->level))
            return fail("truncated layer");
        // insert() refuses an id already seen, and LayerByName looks through the layers read so
        // far for the name. Colours stop at 255 because 256 means "by layer", which only an entity
        // can take.
        if (l->id < 0 || l->id > kMaxLayerOrStyleId || !layerIds.insert(l->id).second || l->name.isEmpty()
            || c.LayerByName(l->name) || l->color < 1 || l->color > 255)
            return fail("bad layer");
        l->locked = flags & 1;
        l->visible = flags & 2;
        c.layers.push_back(std::move(l));
    }
    // Layer 0 takes new entities and cannot be deleted, so a drawing without it is not accepted.
    if (!layerIds.count(0))
        return fail("layer 0 missing");

    quint32 nStyles = 0;
    if (!Count(r, kMinStyle, nStyles))
        return fail("bad point-style count");
    std::set<int> styleIds;
    for (quint32 i = 0; i < nStyles; ++i)
    {
        auto s = std::make_unique<PntStyle>();
        if (!r.I32(s->id) || !r.Str(s->name) || !r.I32(s->mode) || !r.Finite(s->size) || !r.Str(s->font)
            || !r.Finite(s->textHeight) || !r.Finite(s->textWidth))
            return fail("truncated point style");
        if (s->id < 0 || s->id > kMaxLayerOrStyleId || !styleIds.insert(s->id).second || s->name.isEmpty())
            return fail("bad point style");
        c.styles.push_back(std::move(s));
    }

    quint32 nEntities = 0;
    if (!Count(r, kMinEntity, nEntities))
        return fail("bad entity count");
    // Count has bounded this by the bytes left: 2700 bytes allow at most 100 entities.
    c.entities.reserve(nEntities);
    quint32 lastId = 0;
    int lastPercent = -1;
    for (quint32 i = 0; i < nEntities; ++i)
    {
        auto e = std::make_unique<Entity>();
        quint8 type = 0, flags = 0;
        if (!r.U8(type) || !r.U32(e->id) || !r.I32(e->layerId) || !r.I32(e->color) || !r.U8(flags)
            || !r.I64(e->userData))
            return fail("truncated entity");
        // Ids must rise strictly: 1, 2, 5 passes, the gap being left by erased entities, while 5,
        // 5 or 5, 3 fails. As lastId starts at 0, an id of 0 fails too.
        if (e->id <= lastId)
            return fail("entity ids out of order");
        if (e->id > kMaxEntityId)
            return fail("entity id out of range");
        if (!layerIds.count(e->layerId) || e->color < 0 || e->color > 256)
            return fail("bad entity");
        lastId = e->id;
        e->type = type;
        e->filled = flags & 1;
        e->visible = flags & 2;
        Vec3 p;
        switch (type)
        {
        case CAD_ENT_POINT:
            if (!r.Finite(p.x) || !r.Finite(p.y) || !r.Finite(p.z) || !r.I32(i32) || !r.Str(e->text))
                return fail("truncated point");
            // -1 means no style; any other id must be among the styles read above.
            if (i32 != -1 && !styleIds.count(i32))
                return fail("point with an unknown style");
            e->styleId = i32;
            e->pts.push_back(p);
            break;
        case CAD_ENT_POLYLINE: {
            quint8 closed = 0;
            if (!r.U8(closed) || !Count(r, kVertex, u32) || u32 == 0)
                return fail("bad polyline");
            e->closed = closed != 0;
            e->pts.reserve(u32);
            for (quint32 k = 0; k < u32; ++k)
            {
                if (!r.Finite(p.x) || !r.Finite(p.y) || !r.Finite(p.z))
                    return fail("bad polyline vertex");
                e->pts.push_back(p);
            }
            break;
        }
        case CAD_ENT_IMAGEPLACE:
            if (!r.I32(e->imageId) || !r.I32(e->width) || !r.I32(e->height) || !r.Finite(p.x)
                || !r.Finite(p.y) || !r.Finite(p.z) || !r.Finite(e->pixelsPerUnit))
                return fail("truncated image placement");
            // Finite has already refused NaN, so this leaves zero and negative values to refuse.
            if (e->width <= 0 || e->height <= 0 || !(e->pixelsPerUnit > 0.0))
                return fail("bad image placement");
            e->pts.push_back(p);
            break;
        case CAD_ENT_CUSTOM:
            if (!r.I32(e->customType) || !r.U32(u32) || !r.Bytes(e->ownedBytes, u32))
                return fail("truncated custom entity");
            if (e->customType < 1 || e->customType > 4 || u32 > quint32(INT32_MAX))
                return fail("bad custom entity");
            e->objectSize = int(u32);
            // Points into the entity's own copy, so ownedBytes must not be resized afterwards.
            // Moving the unique_ptr or the whole Content leaves the Entity where it is, and the
            // pointer stays good.
            e->object = e->ownedBytes.empty() ? nullptr : e->ownedBytes.data();
            break;
        default: return fail("unknown entity type");
        }
        // The entity's place in the list, taken before push_back makes the size one larger.
        e->index = c.entities.size();
        c.entities.push_back(std::move(e));
        // In 32 bits the product would wrap beyond 42,949,672 entities.
        const int percent = int(qint64(i + 1) * 100 / nEntities);
        if (progress && percent != lastPercent)
        {
            progress(percent);
            lastPercent = percent;
        }
    }
    if (!r.Tag(kEnd))
        return fail("end mark missing");
    // The end mark must be the last 8 bytes, so anything appended to a file makes it fail.
    if (r.Left() != 0)
        return fail("data after the end mark");

    // Counters always lie above what the file holds, whatever it says.
    c.nextEntityId = std::max(c.nextEntityId, lastId + 1);
    // A stored counter of 3 with a highest id of 7 becomes 8, while one of 20 stays, so ids of
    // deleted layers are not given out again. The id limit checked above keeps id + 1 within an
    // int.
    for (int id : layerIds)
        c.nextLayerId = std::max(c.nextLayerId, id + 1);
    for (int id : styleIds)
        c.nextStyleId = std::max(c.nextStyleId, id + 1);
    out = std::move(c);
    return true;
}

} // namespace cad
