/*
 * Converts between GDAL/OGR vector datasets and the engine's Content. Reading walks every OGR
 * feature, sets the current layer, colour and text on a Builder, and lets it turn the geometry
 * into point and polyline entities. The isolated reader does this in a forked child, which sends
 * percentages and then the whole drawing as .vec bytes through a pipe; the parent decodes them
 * with ReadVec, so a hang or crash in the parser costs only the child. Writing runs in the calling
 * process. GDAL's last-error state is reset before each read or write, because it decides at the
 * end whether the result counts as complete.
 */
#include "CadOgrFile.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include <cpl_error.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace cad
{

namespace
{

void EnsureDrivers()
{
    if (!GetGDALDriverManager()->GetDriverByName("DXF"))
        GDALAllRegister();
}

QString GdalReason(const char* what)
{
    const char* msg = CPLGetLastErrorMsg();
    return (msg && *msg) ? QString::fromLatin1("%1: %2").arg(QLatin1String(what), QString::fromUtf8(msg))
                         : QString::fromLatin1(what);
}

// Turns one feature's geometry into entities of c. The layer, colour and text are set by the
// caller before each Geometry call and apply to every entity made from that feature; only points
// take the text.
struct Builder
{
    Content& c;
    int layerId = 0;
    int color = CAD_COLOR_BYLAYER;
    QString text;

    bool Ok(double x, double y, double z) const
    {
        return std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
    }

    void Point(const OGRPoint& p)
    {
        const double z = p.Is3D() ? p.getZ() : 0.0;
        if (p.IsEmpty() || !Ok(p.getX(), p.getY(), z))
            return;
        Entity* e = c.AddEntity(CAD_ENT_POINT);
        if (!e)
            return;
        e->layerId = layerId;
        e->color = color;
        e->text = text;
        e->pts.push_back({p.getX(), p.getY(), z});
    }

    // Adds one polyline, or nothing at all when a single vertex is not finite. Rings come with
    // forceClosed set; other lines count as closed only when their ends coincide.
    void Line(const OGRSimpleCurve& l, bool forceClosed)
    {
        std::vector<Vec3> pts;
        for (int i = 0; i < l.getNumPoints(); ++i)
        {
            const double z = l.Is3D() ? l.getZ(i) : 0.0;
            if (!Ok(l.getX(i), l.getY(i), z))
                return;
            pts.push_back({l.getX(i), l.getY(i), z});
        }
        if (pts.empty())
            return;
        bool closed = forceClosed;
        // A repeated end vertex is replaced by the closed flag: a square stored as 5 points
        // becomes 4 vertices. At least 4 points are required so that 3 distinct corners remain
        // after the pop.
        if (pts.size() >= 4 && pts.front().x == pts.back().x && pts.front().y == pts.back().y
            && pts.front().z == pts.back().z)
        {
            pts.pop_back();
            closed = true;
        }
        Entity* e = c.AddEntity(CAD_ENT_POLYLINE);
        if (!e)
            return;
        e->layerId = layerId;
        e->color = color;
        e->closed = closed && pts.size() >= 3;
        e->pts = std::move(pts);
    }

    void Geometry(const OGRGeometry* g)
    {
        if (!g)
            return;
        switch (wkbFlatten(g->getGeometryType()))
        {
        case wkbPoint: Point(*g->toPoint()); break;
        case wkbLineString:
        case wkbLinearRing: Line(*g->toSimpleCurve(), false); break;
        case wkbPolygon: {
            const OGRPolygon* poly = g->toPolygon();
            // Each ring, outer or inner, becomes a closed polyline of its own; nothing records
            // which ring was a hole.
            for (const OGRLinearRing* ring : *poly)
                Line(*ring, true);
            break;
        }
        case wkbMultiPoint:
        case wkbMultiLineString:
        case wkbMultiPolygon:
        case wkbGeometryCollection:
            for (const OGRGeometry* part : *g->toGeometryCollection())
                Geometry(part);
            break;
        default:
            // Curves are approximated by line segments and sent through the switch again. The
            // second hasCurveGeometry test keeps a geometry that stays curved from recursing
            // without end. Other types without curves add nothing.
            if (g->hasCurveGeometry())
            {
                std::unique_ptr<OGRGeometry> lin(g->getLinearGeometry());
                if (lin && !lin->hasCurveGeometry())
                    Geometry(lin.get());
            }
            break;
        }
    }
};

// Takes the pen colour from an OGR style string; [^)]* keeps the match inside the PEN(...) part.
// Without a hex colour there the entity follows its layer.
int ColorOfStyle(const char* style)
{
    if (!style)
        return CAD_COLOR_BYLAYER;
    static const QRegularExpression re(QStringLiteral("PEN\\([^)]*c:#([0-9A-Fa-f]{6})"));
    const auto m = re.match(QString::fromLatin1(style));
    if (!m.hasMatch())
        return CAD_COLOR_BYLAYER;
    const uint rgb = m.captured(1).toUInt(nullptr, 16);
    // Swaps red and blue, as a COLORREF holds red in the low byte: #FF8000 is read as 0xFF8000 and
    // becomes 0x0080FF. Hex does the reverse.
    const uint cr = ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
    return CadSeekColor(cr);
}

QString Hex(quint32 cr)
{
    return QString::asprintf("#%02X%02X%02X", cr & 0xFF, (cr >> 8) & 0xFF, (cr >> 16) & 0xFF);
}

} // namespace

bool ReadOgr(const QString& path, const char* driver, Content& out, QString& reason, const Progress& progress)
{
    EnsureDrivers();
    // The quiet handler stops GDAL from printing, but the last error is still recorded for
    // GdalReason and for the check after the loop.
    CPLErrorHandlerPusher quiet(CPLQuietErrorHandler);
    CPLErrorReset();
    const char* drivers[] = {driver, nullptr};
    GDALDatasetUniquePtr ds(
        GDALDataset::Open(path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers));
    if (!ds)
    {
        reason = GdalReason("cannot be read");
        return false;
    }
    Content c;
    Builder b{c, 0, CAD_COLOR_BYLAYER, QString()};
    GIntBig total = 0;
    for (OGRLayer* l : ds->GetLayers())
        total += std::max<GIntBig>(0, l->GetFeatureCount(TRUE));
    GIntBig done = 0;
    int lastPercent = -1;
    for (OGRLayer* l : ds->GetLayers())
    {
        l->ResetReading();
        const int layerField = l->GetLayerDefn()->GetFieldIndex("Layer");
        const int textField = l->GetLayerDefn()->GetFieldIndex("Text");
        for (auto& f : *l)
        {
            QString name = QString::fromUtf8(l->GetName());
            if (layerField >= 0 && f->IsFieldSetAndNotNull(layerField))
                name = QString::fromUtf8(f->GetFieldAsString(layerField));
            if (name.isEmpty())
                name = QStringLiteral("0");
            Layer* cl = c.LayerByName(name);
            if (!cl)
                cl = c.AddLayer(name);
            // AddLayer gives null when no layer id is left; the entities then go to layer 0.
            b.layerId = cl ? cl->id : 0;
            b.color = ColorOfStyle(f->GetStyleString());
            b.text = (textField >= 0 && f->IsFieldSetAndNotNull(textField))
                         ? QString::fromUtf8(f->GetFieldAsString(textField))
                         : QString();
            b.Geometry(f->GetGeometryRef());
            ++done;
            // Capped at 100 because the features actually read may outnumber the count the layers
            // announced.
            const int percent = total > 0 ? int(std::min<GIntBig>(100, done * 100 / total)) : 100;
            if (progress && percent != lastPercent)
            {
                progress(percent);
                lastPercent = percent;
            }
        }
    }
    // OGR stops at a damaged entity and reports it only as an error: the drawing would be cut.
    if (CPLGetLastErrorType() == CE_Failure)
    {
        reason = GdalReason("is damaged");
        return false;
    }
    // The output is touched only here, so a failed read leaves the caller's content as it was.
    out = std::move(c);
    return true;
}

namespace
{

// Frames the child sends: 'P' + one byte of percent; at the end 'D' (a drawing as .vec bytes)
// or 'E' (a reason in UTF-8), each + a 64-bit length + the bytes.
constexpr char kFrameProgress = 'P';
constexpr char kFrameDrawing = 'D';
constexpr char kFrameError = 'E';

// Loops because a write to a pipe may take only part of the bytes; an interrupted call is simply
// repeated.
void SendAll(int fd, const char* p, size_t n)
{
    while (n > 0)
    {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            _exit(3); // the parent has gone
        p += w;
        n -= size_t(w);
    }
}

[[noreturn]] void RunChild(int fd, const QString& path, const char* driver)
{
    Content c;
    QString why;
    const bool ok = ReadOgr(path, driver, c, why, [fd](int percent) {
        const char frame[2] = {kFrameProgress, char(std::clamp(percent, 0, 100))};
        SendAll(fd, frame, 2);
    });
    const QByteArray body = ok ? WriteVec(c, {}) : why.toUtf8();
    const char tag = ok ? kFrameDrawing : kFrameError;
    const quint64 n = quint64(body.size());
    SendAll(fd, &tag, 1);
    // The length goes out in native byte order, which suits a parent on the same machine.
    SendAll(fd, reinterpret_cast<const char*>(&n), sizeof n);
    SendAll(fd, body.constData(), size_t(body.size()));
    ::close(fd);
    _exit(0); // no destructors or exit handlers of the parent's objects run in the child
}

} // namespace

bool ReadOgrIsolated(const QString& path, const char* driver, Content& out, QString& reason,
                     const Progress& progress, int nTimeoutMs)
{
    EnsureDrivers(); // before the fork: the child takes no driver-manager lock for it
    int fds[2];
    // O_CLOEXEC keeps the pipe ends out of programs the process may exec; the forked child does
    // not exec and so keeps them.
    if (::pipe2(fds, O_CLOEXEC) != 0)
    {
        reason = QStringLiteral("cannot start the drawing reader: %1")
                     .arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    const pid_t pid = ::fork();
    if (pid < 0)
    {
        reason = QStringLiteral("cannot start the drawing reader: %1")
                     .arg(QString::fromLocal8Bit(strerror(errno)));
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (pid == 0)
    {
        ::close(fds[0]);
        RunChild(fds[1], path, driver);
    }
    ::close(fds[1]);

    QByteArray got;
    QElapsedTimer clock;
    clock.start();
    bool timedOut = false;
    for (;;)
    {
        // The limit covers the whole read, not the gap between frames, so a child that keeps
        // reporting progress is still stopped. Time spent in the progress callback counts too.
        const qint64 left = nTimeoutMs - clock.elapsed();
        if (left <= 0)
        {
            timedOut = true;
            break;
        }
        pollfd pfd{fds[0], POLLIN, 0};
        const int r = ::poll(&pfd, 1, int(std::min<qint64>(left, 1000)));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            break;
        if (r == 0)
            continue;
        char chunk[64 * 1024];
        const ssize_t n = ::read(fds[0], chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        // End of file arrives only when no write end is open, which is why the parent closes its
        // own copy straight after the fork.
        if (n <= 0)
            break; // the child closed its end
        got.append(chunk, n);
        qsizetype used = 0;
        // Consumes whole progress frames only: a 'P' whose percent byte has not arrived stays for
        // the next read. Once a 'D' or 'E' is at the front the loop no longer runs, so body bytes
        // equal to 'P' are not taken for progress.
        while (got.size() - used >= 2 && got[used] == kFrameProgress)
        {
            if (progress)
                progress(uchar(got[used + 1]));
            used += 2;
        }
        got.remove(0, used);
    }
    ::close(fds[0]);
    if (timedOut)
        ::kill(pid, SIGKILL);
    // Reaps the child on every path, including after the kill; otherwise it would remain a zombie.
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {}
    if (timedOut)
    {
        reason = QStringLiteral("the drawing reader gave no answer within %1 s (a malformed drawing?)")
                     .arg(nTimeoutMs / 1000.0);
        return false;
    }
    quint64 n = 0;
    // The header is 1 tag byte plus 8 length bytes. A 20-byte reason must give 29 bytes in all, so
    // a body cut short or followed by extra bytes is rejected. The size test comes first, so the
    // length is copied only when it is there.
    const bool framed = got.size() >= 9 && (got[0] == kFrameDrawing || got[0] == kFrameError)
                        && (std::memcpy(&n, got.constData() + 1, sizeof n), n == quint64(got.size() - 9));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !framed)
    {
        reason = WIFSIGNALED(status)
                     ? QStringLiteral("the drawing reader crashed (signal %1)").arg(WTERMSIG(status))
                     : QStringLiteral("the drawing reader crashed (exit status %1)").arg(WEXITSTATUS(status));
        return false;
    }
    const QByteArray body = got.mid(9);
    if (got[0] == kFrameError)
    {
        reason = QString::fromUtf8(body);
        return false;
    }
    // No progress function is passed, as the child has already reported the percentages.
    return ReadVec(body, out, reason, {});
}

bool WriteDxf(const Content& c, const QString& path, QString& reason, const Progress& progress)
{
    EnsureDrivers();
    CPLErrorHandlerPusher quiet(CPLQuietErrorHandler);
    CPLErrorReset();
    GDALDriver* drv = GetGDALDriverManager()->GetDriverByName("DXF");
    if (!drv)
    {
        reason = QStringLiteral("the DXF driver is missing");
        return false;
    }
    GDALDataset* ds = drv->Create(path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr);
    if (!ds)
    {
        reason = GdalReason("cannot be created");
        return false;
    }
    bool ok = true;
    OGRLayer* lyr = ds->CreateLayer("entities", nullptr, wkbUnknown, nullptr);
    if (!lyr)
    {
        reason = GdalReason("no DXF layer");
        ok = false;
    }
    const size_t n = c.entities.size();
    int lastPercent = -1;
    for (size_t i = 0; ok && i < n; ++i)
    {
        const Entity& e = *c.entities[i];
        // Only points and polylines are written; images and custom entities are left out.
        if (e.erased || (e.type != CAD_ENT_POINT && e.type != CAD_ENT_POLYLINE))
            continue;
        OGRFeature f(lyr->GetLayerDefn());
        const Layer* l = c.LayerById(e.layerId);
        // An explicit index from 1 to 255 wins; any other value, such as ByLayer, takes the
        // layer's colour, or 7 if the layer is not found.
        const int col = (e.color >= 1 && e.color <= 255) ? e.color : (l ? l->color : 7);
        f.SetField("Layer", (l ? l->name : QStringLiteral("0")).toUtf8().constData());
        f.SetStyleString(QStringLiteral("PEN(c:%1)").arg(Hex(PaletteColor(col))).toLatin1().constData());
        if (e.type == CAD_ENT_POINT)
        {
            f.SetGeometry(std::make_unique<OGRPoint>(e.pts[0].x, e.pts[0].y, e.pts[0].z).get());
        }
        else
        {
            OGRLineString ls;
            for (const Vec3& v : e.pts)
                ls.addPoint(v.x, v.y, v.z);
            // DXF output gets the first vertex repeated at the end: 4 vertices are written as 5
            // points, which Line folds back into a closed polyline when read.
            if (e.closed && e.pts.size() >= 3)
                ls.addPoint(e.pts[0].x, e.pts[0].y, e.pts[0].z);
            f.SetGeometry(&ls);
        }
        if (lyr->CreateFeature(&f) != OGRERR_NONE)
        {
            reason = GdalReason("a feature cannot be written");
            ok = false;
        }
        const int percent = int((i + 1) * 100 / n);
        if (progress && percent != lastPercent)
        {
            progress(percent);
            lastPercent = percent;
        }
    }
    // Flushing can itself fail, so the error state is checked after it. Warnings rank below
    // CE_Failure and do not fail the save.
    if (ok)
    {
        ds->FlushCache();
        ok = CPLGetLastErrorType() < CE_Failure;
    }
    if (!ok && reason.isEmpty())
        reason = GdalReason("cannot be completed");
    // Runs on success and failure alike, so the dataset is closed before the caller renames or
    // removes the file.
    GDALClose(ds);
    return ok;
}

} // namespace cad
