/*
 * Brings reference drawings into an open CAD drawing, choosing the route by file extension. DWG
 * and DXF files go through an external converter process that writes a temporary drawing, which is
 * opened as a scratch drawing and pasted across through the CAD clipboard. Shapefiles are read
 * directly through OGR, with points and polylines built feature by feature and then moved to a CAD
 * layer. Both routes can append the new handles to a list owned by the caller. The converter's
 * location and time limit come from one process-wide setup object, read afresh for each
 * conversion.
 */
#include "project/DrawingImport.h"

#include "nertools/nertools.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <memory>

namespace
{
// Layers made for reference data take the same look as the Add Ground Point dialog's layers.
constexpr int kLayerColor = 7;
constexpr unsigned int kLayerLineType = 0xEE6BA7FD;
constexpr int kLayerLineWeight = CAD_LWEIGHT_DEFAULT;

QString ProgramFolder()
{
    // applicationDirPath needs an application object. Without one, the link /proc/self/exe is
    // resolved to the running executable and its folder is used.
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
}

VHANDLE AddRing(VDWG hDrawing, const OGRSimpleCurve& line, bool bClosed)
{
    // The vertex list is not tied to a drawing, so points left from an earlier polyline would end
    // up in this one unless it is cleared first.
    CadClearVertices();
    for (int i = 0; i < line.getNumPoints(); ++i)
        CadAddVertex(line.getX(i), line.getY(i), line.getZ(i));
    return CadAddPolyline(hDrawing, 0, bClosed ? 1 : 0);
}

void AddPolygon(VDWG hDrawing, const OGRPolygon& polygon, std::vector<VHANDLE>& kept)
{
    // The outer ring and each hole become separate closed polylines, outer ring first. An empty
    // polygon has no exterior ring and adds nothing.
    if (const OGRLinearRing* pOuter = polygon.getExteriorRing())
    {
        if (VHANDLE h = AddRing(hDrawing, *pOuter, true))
            kept.push_back(h);
    }
    for (int r = 0; r < polygon.getNumInteriorRings(); ++r)
    {
        if (const OGRLinearRing* pHole = polygon.getInteriorRing(r))
        {
            if (VHANDLE h = AddRing(hDrawing, *pHole, true))
                kept.push_back(h);
        }
    }
}

void AddLine(VDWG hDrawing, const OGRLineString& line, std::vector<VHANDLE>& kept)
{
    // A line string whose last point equals its first becomes a closed polyline, any other an open
    // one.
    if (VHANDLE h = AddRing(hDrawing, line, line.get_IsClosed() != 0))
        kept.push_back(h);
}

/// The entities of one feature's geometry for a layer of geometry type eLayerType. Multi-part
/// shapes of line and polygon layers give one entity per part (a shapefile stores a feature of
/// several parts as one multi-geometry).
void AddGeometry(VDWG hDrawing, OGRwkbGeometryType eLayerType, const OGRGeometry& geometry,
                 std::vector<VHANDLE>& kept)
{
    // Flattening drops the Z and M variants, so a 3D line string takes the same branch as a 2D
    // one. A geometry that doesn't fit its layer's type adds nothing, and neither does a layer of
    // another type, such as multipoint.
    const OGRwkbGeometryType eType = wkbFlatten(geometry.getGeometryType());
    if (wkbFlatten(eLayerType) == wkbPoint)
    {
        if (eType == wkbPoint)
        {
            const OGRPoint& p = *geometry.toPoint();
            if (VHANDLE h = CadAddPoint(hDrawing, p.getX(), p.getY(), p.getZ()))
                kept.push_back(h);
        }
    }
    else if (wkbFlatten(eLayerType) == wkbLineString)
    {
        if (eType == wkbLineString)
            AddLine(hDrawing, *geometry.toLineString(), kept);
        else if (eType == wkbMultiLineString)
        {
            for (const OGRLineString* pPart : *geometry.toMultiLineString())
                AddLine(hDrawing, *pPart, kept);
        }
    }
    else if (eLayerType == wkbPolygon)   // 2D polygon layers only
    {
        if (eType == wkbPolygon)
            AddPolygon(hDrawing, *geometry.toPolygon(), kept);
        else if (eType == wkbMultiPolygon)
        {
            for (const OGRPolygon* pPart : *geometry.toMultiPolygon())
                AddPolygon(hDrawing, *pPart, kept);
        }
    }
}

int ImportShapefile(VDWG hDrawing, const QString& sPath, std::vector<VHANDLE>* pEntities)
{
    // Drivers are registered only when the shapefile driver is not there yet. The second lookup
    // catches a GDAL build that lacks it.
    if (!GetGDALDriverManager()->GetDriverByName("ESRI Shapefile"))
        GDALAllRegister();
    if (!GetGDALDriverManager()->GetDriverByName("ESRI Shapefile"))
        return 0;
    // The null-terminated list restricts opening to this driver, so another kind of file named
    // .shp is not read through some other driver.
    const char* const apszDrivers[] = {"ESRI Shapefile", nullptr};
    GDALDatasetUniquePtr pSource(GDALDataset::Open(QFile::encodeName(sPath).constData(),
                                                   GDAL_OF_VECTOR | GDAL_OF_READONLY, apszDrivers));
    if (!pSource)
        return 0;
    for (int i = 0; i < pSource->GetLayerCount(); ++i)
    {
        OGRLayer* pLayer = pSource->GetLayer(i);
        if (!pLayer)
            continue;
        const OGRwkbGeometryType eLayerType = pLayer->GetLayerDefn()->GetGeomType();
        std::vector<VHANDLE> kept;
        // Walk the features instead of fetching ids 0..count-1: ids may be sparse, and a
        // feature or its geometry may be missing.
        pLayer->ResetReading();
        while (OGRFeatureUniquePtr pFeature{pLayer->GetNextFeature()})
        {
            if (const OGRGeometry* pGeometry = pFeature->GetGeometryRef())
                AddGeometry(hDrawing, eLayerType, *pGeometry, kept);
        }
        // Skipping here, before the layer lookup, avoids creating a CAD layer with no entities on
        // it.
        if (kept.empty())
            continue;
        QString sLayer = QString::fromUtf8(pLayer->GetName());
        // A nameless layer takes its index as its name, so the first one becomes "0".
        if (sLayer.isEmpty())
            sLayer = QString::number(i);
        // An existing layer of that name is reused with its own look; the constants above apply
        // only to a layer created here.
        VHANDLE hLayer = CadGetLayerByName(hDrawing, sLayer);
        if (!hLayer)
            hLayer = CadAddLayer(hDrawing, sLayer, kLayerColor, kLayerLineType, kLayerLineWeight);
        const int nLayerId = CadLayerGetID(hLayer);
        for (VHANDLE h : kept)
        {
            // With a negative id the entities stay on the layer they were created on, but are
            // still reported to the caller.
            if (nLayerId >= 0)
                CadEntityPutLayerID(h, hDrawing, nLayerId);
            if (pEntities)
                pEntities->push_back(h);
        }
    }
    return 1;
}

// Gives the mark that separates old entities from pasted ones; 0 for a drawing without entities.
unsigned int LargestEntityId(VDWG hDrawing)
{
    unsigned int nLargest = 0;
    for (VHANDLE h = CadGetFirstEntity(hDrawing); h; h = CadGetNextEntity(hDrawing, h))
        nLargest = std::max(nLargest, CadEntityGetID(h));
    return nLargest;
}

/// Pastes the converted drawing at sVecPath into hDrawing; 1 when something was pasted.
int PasteConvertedDrawing(VDWG hDrawing, const QString& sVecPath, std::vector<VHANDLE>* pEntities)
{
    // The converted file is opened in a drawing of its own, so hDrawing is untouched until the
    // paste. The scratch drawing is deleted on success and failure alike.
    const VDWG hScratch = CadCreate();
    int nResult = 0;
    if (CadFileOpen(hScratch, 0, sVecPath) && CadCountEntities(hScratch) > 0)
    {
        // Handle 0 addresses all entities, and the copy below takes the selection.
        CadSelectEntity(hScratch, 0, 1);
        // Must be read before the paste. If the largest id is 57, the walk afterwards reports
        // entities with id 58 and up, which relies on pasted entities getting ids above the
        // existing ones.
        const unsigned int nLargest = pEntities ? LargestEntityId(hDrawing) : 0;
        const VHWND hWnd = CadGetWindow(hDrawing);
        CadCbCopy(hScratch, hWnd);
        if (CadCbPaste(hDrawing, hWnd, 0.0, 0.0, 0.0) > 0)
        {
            nResult = 1;
            if (pEntities)
            {
                for (VHANDLE h = CadGetFirstEntity(hDrawing); h; h = CadGetNextEntity(hDrawing, h))
                {
                    if (CadEntityGetID(h) > nLargest)
                        pEntities->push_back(h);
                }
            }
        }
    }
    CadDelete(hScratch);
    return nResult;
}
} // namespace

CDrawingConverterSetup& DrawingConverterSetup()
{
    // Created on first use and shared by all callers, so a change made through the reference
    // applies to the next conversion.
    static CDrawingConverterSetup setup;
    return setup;
}

QString DrawingConverterPath()
{
    const QString& sProgram = DrawingConverterSetup().sProgram;
    if (!sProgram.isEmpty())
        return sProgram;
    return QDir(ProgramFolder()).filePath(QStringLiteral("Plomar/Plomar"));
}

int ImportDrawingFile(VDWG hDrawing, const QString& sPath, std::vector<VHANDLE>* pEntities)
{
    if (!hDrawing || sPath.isEmpty() || !QFileInfo::exists(sPath))
        return 0;
    const QString sExt = QFileInfo(sPath).suffix().toLower();
    QString sTempPath = sPath;
    int nResult = 0;
    if (sExt == QLatin1String("dwg") || sExt == QLatin1String("dxf"))
    {
        QString sFolder;
        NVT_GetSpecialFolder(sFolder, 4096, NVT_FOLDER_COMMON_APPDATA, 1, 1);
        sTempPath = NVT_GetRandomFilePath(sFolder, QStringLiteral("vec"));
        // Returning here skips the deselect and regeneration below, as hDrawing has not been
        // changed yet.
        if (sTempPath.isEmpty() || !RunDrawingConverter(sPath, sTempPath, QStringLiteral("Import..")))
            return 0;
        nResult = PasteConvertedDrawing(hDrawing, sTempPath, pEntities);
    }
    else if (sExt == QLatin1String("shp"))
        nResult = ImportShapefile(hDrawing, sPath, pEntities);

    // The paths differ only after a conversion. For a shapefile or an unknown extension sTempPath
    // is still the user's own file, which must not be deleted.
    if (sTempPath.compare(sPath, Qt::CaseInsensitive) != 0)
        QFile::remove(sTempPath);
    CadSelectEntity(hDrawing, 0, 0);
    CadRegen(hDrawing);
    return nResult;
}

int RunDrawingConverter(QString sSource, QString sTarget, QString sCaption)
{
    // The converter receives all three fields in one argument, split by '|' and wrapped in quotes,
    // so neither character may occur inside a field.
    for (const QString* pField : {&sSource, &sTarget, &sCaption})
    {
        if (pField->contains(QLatin1Char('"')) || pField->contains(QLatin1Char('|')))
            return 0;
    }
    const QString sProgram = DrawingConverterPath();
    if (!QFileInfo(sProgram).isFile())
        return 0;
    // With any old target gone, the existence check at the end shows that this run wrote the file.
    if (QFileInfo::exists(sTarget) && !QFile::remove(sTarget))
        return 0;

    QProcess process;
    process.setProgram(sProgram);
    // The three-string form of arg fills the markers in one pass, so a path that contains "%2" is
    // not expanded again. QProcess uses no shell, so the quotes reach the converter as written.
    process.setArguments({QStringLiteral("\"%1\"|\"%2\"|\"%3\"").arg(sSource, sTarget, sCaption)});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    // Standard output is discarded, while error output goes to this program's own error stream.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start();
    if (!process.waitForStarted())
        return 0;
    bool bSucceeded = true;
    if (!process.waitForFinished(DrawingConverterSetup().nTimeoutMs))
    {
        process.kill();
        // Waits for the killed process to end, so it can no longer write to the target when that
        // is removed below.
        process.waitForFinished();
        bSucceeded = false;
    }
    else if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        bSucceeded = false;
    if (!bSucceeded)
    {
        QFile::remove(sTarget);
        return 0;
    }
    return QFileInfo::exists(sTarget) ? 1 : 0;
}
