// CadFileOpen / CadFileSaveAs: the format by extension, progress callbacks, safe replacement.

#include "CadModel.h"
#include "CadOgrFile.h"
#include "CadVecFile.h"
#include "nertools/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>


using namespace cad;

namespace
{

/// Largest drawing file read into memory (the `.vec` reader works on the whole file).
constexpr qint64 kMaxVecBytes = qint64(2) << 30;

/// Time bound of reading a DXF or DWG drawing unless CAD_PARAM_READ_SECONDS sets another.
constexpr int kDefaultReadSeconds = 120;

enum class Format
{
    Unknown,
    Vec,
    Dxf,
    Dwg
};

// Only the text after the last dot counts, in any case: "plan.v2.DXF" is Dxf, and a name without a
// suffix is Unknown.
Format FormatOf(const QString& path)
{
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == QLatin1String("vec"))
        return Format::Vec;
    if (ext == QLatin1String("dxf"))
        return Format::Dxf;
    if (ext == QLatin1String("dwg"))
        return Format::Dwg;
    return Format::Unknown;
}

/// Brackets a file operation with the load/save callback's begin and end events.
class ProgressReport
{
public:
    ProgressReport(VDWG h, int mode) : m_h(h), m_mode(mode) { Send(CAD_LS_BEGIN, 0); }
    // Sent from the destructor so that the end event follows the begin event on every return path,
    // with 100 percent even after a failure.
    ~ProgressReport() { Send(CAD_LS_END, 100); }
    // The returned function holds this object's address, so it must not be called once the report
    // is gone.
    Progress Fn() const
    {
        return [this](int percent) { Send(CAD_LS_PROGRESS, percent); };
    }

private:
    void Send(int event, int percent) const
    {
        // The callback is looked up at each event, so one replaced halfway takes effect from the
        // next event on.
        if (CADLOADSAVEPROC proc = Events().loadSave)
            proc(m_h, m_mode, event, percent);
    }
    VDWG m_h;
    int m_mode;
};

// Returns 0 so that the public calls can record the reason and fail in one statement.
int Fail(const QString& path, const QString& why)
{
    SetLastError(QStringLiteral("%1: %2").arg(path, why));
    return 0;
}

} // namespace

int CadFileOpen(VDWG hDrawing, int, const QString& sPath)
{
    if (!FindDrawing(hDrawing))
        return Fail(sPath, QStringLiteral("no drawing"));
    // Adopting new content frees the old entities, which a running paint or write loop may still
    // be stepping through.
    if (Walking())
        return Fail(sPath, QStringLiteral("not while a view is painted or a file written"));
    const Format fmt = FormatOf(sPath);
    if (fmt == Format::Unknown)
        return Fail(sPath, QStringLiteral("unknown drawing format"));
    if (!QFileInfo(sPath).isFile())
        return Fail(sPath, QStringLiteral("file not found"));
    // Reading fills a separate Content, so a failed read leaves the drawing as it was.
    Content c;
    QString reason;
    bool ok = false;
    {
        // The block ends the report before the drawing is looked up again, because the end event
        // also runs a callback that may delete it.
        ProgressReport report(hDrawing, CAD_LS_LOAD);
        if (fmt == Format::Vec)
        {
            QFile f(sPath);
            if (!f.open(QIODevice::ReadOnly))
                reason = f.errorString();
            else if (f.size() > kMaxVecBytes)
                reason = QStringLiteral("file too large");
            else
            {
                const QByteArray bytes = f.readAll();
                // A short read would otherwise reach the parser as a truncated drawing.
                if (bytes.size() != f.size())
                    reason = QStringLiteral("read error");
                else
                    ok = ReadVec(bytes, c, reason, report.Fn());
            }
        }
        else
        {
            // GDAL's DXF reader can hang on malformed files: it runs in a child process.
            const int nSeconds = Param(CAD_PARAM_READ_SECONDS, kDefaultReadSeconds);
            // The limit is passed in milliseconds: 120 seconds become 120000. A setting of zero or
            // less falls back to the default.
            ok = ReadOgrIsolated(sPath, fmt == Format::Dxf ? "DXF" : "CAD", c, reason, report.Fn(),
                                 (nSeconds > 0 ? nSeconds : kDefaultReadSeconds) * 1000);
        }
    }
    Drawing* d = FindDrawing(hDrawing); // a progress callback may have deleted it
    if (!d)
        return Fail(sPath, QStringLiteral("drawing deleted while reading"));
    if (!ok)
        return Fail(sPath, reason);
    d->AdoptContent(std::move(c));
    CadRegen(hDrawing);
    return 1;
}

int CadFileSaveAs(VDWG hDrawing, int, const QString& sPath)
{
    Drawing* d = FindDrawing(hDrawing);
    if (!d)
        return Fail(sPath, QStringLiteral("no drawing"));
    const Format fmt = FormatOf(sPath);
    if (fmt == Format::Dwg)
        return Fail(sPath, QStringLiteral("DWG drawings cannot be written; write DXF"));
    if (fmt == Format::Unknown)
        return Fail(sPath, QStringLiteral("unknown drawing format"));
    const FileScope writing; // the progress callback may pump events
    ProgressReport report(hDrawing, CAD_LS_SAVE);
    if (fmt == Format::Vec)
    {
        const QByteArray bytes = WriteVec(d->c, report.Fn());
        QString sReason;
        return NvtWriteFileReplacing(sPath, bytes, &sReason) ? 1 : Fail(sPath, sReason);
    }
    // DXF: written beside the target under a temporary name, then renamed over it.
    const QFileInfo fi(sPath);
    const QString tmp = fi.absoluteDir().filePath(QStringLiteral(".%1.%2.tmp.dxf")
                                                      .arg(fi.completeBaseName())
                                                      .arg(QRandomGenerator::global()->generate64(), 0, 16));
    QString reason;
    if (!WriteDxf(d->c, tmp, reason, report.Fn()))
    {
        QFile::remove(tmp);
        return Fail(sPath, reason);
    }
    if (!NvtRenameFlushed(tmp, sPath, &reason))
    {
        QFile::remove(tmp);
        return Fail(sPath, reason);
    }
    return 1;
}
