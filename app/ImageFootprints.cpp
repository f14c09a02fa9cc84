/*
 * Redraws the outline and thumbnail of each project image in the overview drawing and then zooms
 * to the outlines. For an image with an RPC model, twelve points along its border are projected to
 * the ground, transformed to the project's system and joined into a polyline on the image's layer.
 * The old entities are erased first, and the new handles are stored in the CTRImage for the next
 * update. Nothing happens without the WGS 84 transformation and an overview drawing.
 */
#include "app/ImageFootprints.h"

#include "project/LayerLevels.h"
#include "project/LogMessage.h"
#include "project/OverviewDrawing.h"
#include "project/ProgressSink.h"
#include "project/ProjectState.h"
#include "project/TRImage.h"

#include <ossim/base/ossimDpt.h>
#include <ossim/base/ossimGpt.h>
#include <ossim/projection/ossimRpcModel.h>

#include <QGuiApplication>

#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr unsigned int kLayerLineType = 0xEE6BA7FD;

// Wait cursor for the life of the object, where there is a GUI application.
struct CWaitCursor
{
    CWaitCursor()
    {
        // Without a GUI application the cast gives null and the cursor is left alone. Override
        // cursors form a stack, so m_bSet makes sure that only a cursor pushed here is popped.
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        {
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
            m_bSet = true;
        }
    }
    ~CWaitCursor()
    {
        if (m_bSet)
            QGuiApplication::restoreOverrideCursor();
    }
    bool m_bSet = false;
};

// The image's layer: its own, else the drawing's layer of its name, else a new one.
VHANDLE ImageLayer(VDWG hDrawing, CTRImage& image, bool& bCreated)
{
    // The stored handle counts only while it still yields a layer ID. It comes before the name, so
    // a renamed image keeps its layer.
    if (image.m_hLayer && CadLayerGetID(image.m_hLayer) >= 0)
        return image.m_hLayer;
    if (VHANDLE h = CadGetLayerByName(hDrawing, image.m_strName))
        return h;
    const VHANDLE h = CadAddLayer(hDrawing, image.m_strName, 7, kLayerLineType, CAD_LWEIGHT_DEFAULT);
    // Only ever set, not cleared, so one flag can collect the result over all images.
    if (h)
        bCreated = true;
    return h;
}
} // namespace

void UpdateImageFootprints(CProjectState& state, CProgressSink* pProgress, int bShowFootprints,
                           int bShowPreviews)
{
    COverviewDrawing* pOv = state.m_pOverview;
    if (!state.m_pWgs84ToProject || !pOv || !pOv->m_hDrawing)
        return;
    const VDWG hDrawing = pOv->m_hDrawing;
    CWaitCursor wait;
    const int nImages = int(state.m_images.size());
    if (pProgress)
    {
        pProgress->SetRange(0, nImages);
        pProgress->SetPos(0);
        pProgress->ResetTimer();
    }
    bool bLayerCreated = false;
    for (int i = 0; i < nImages; ++i)
    {
        if (pProgress)
            pProgress->SetPos(i);
        CTRImage* pImage = state.m_images[i];
        if (!pImage)
            continue;
        // Done before the model is checked, so an image that has lost its RPC model also loses its
        // old outline and thumbnail.
        CadEntityErase(pImage->m_hFootprint, 1);
        CadEntityErase(pImage->m_hThumbnail, 1);
        pImage->m_hFootprint = 0;
        pImage->m_hThumbnail = 0;
        const ossimRpcModel* pModel = pImage->GetRpcModel();
        if (!pModel)
            continue;

        const ossimIrect rect = pImage->GetImageRect();
        const double l = rect.ul().x, t = rect.ul().y, W = rect.width(), H = rect.height();
        // The border in order from the upper left corner: along the top, down the right side, back
        // along the bottom and up the left. The points at the thirds let the outline follow sides
        // that are not straight on the ground. With l = t = 0, W = 300 and H = 150 it runs (0,0),
        // (100,0), (200,0), (300,0), (300,50) and so on to (0,50); the first corner is not
        // repeated.
        const double samples[12][2] = {
            {l, t},         {l + W / 3, t},     {l + 2 * W / 3, t},     {l + W, t},
            {l + W, t + H / 3}, {l + W, t + 2 * H / 3}, {l + W, t + H}, {l + 2 * W / 3, t + H},
            {l + W / 3, t + H}, {l, t + H},     {l, t + 2 * H / 3},     {l, t + H / 3},
        };
        // The vertices gather in a list kept by the CAD library, which CadAddPolyline below uses
        // without being passed it. Without this call the outline would also contain the points of
        // the image before.
        CadClearVertices();
        int nOffData = 0;
        for (const auto& s : samples)
        {
            ossimGpt gpt;
            if (!pModel->lineSampleToWorldOrTerrain(ossimDpt(s[0], s[1]), 0.0, gpt))
                ++nOffData;
            // Longitude is x and latitude is y, in degrees. Transform overwrites both in place,
            // while the height goes to the vertex unchanged.
            double dX = gpt.lond(), dY = gpt.latd();
            state.m_pWgs84ToProject->Transform(1, &dX, &dY);
            CadAddVertex(dX, dY, gpt.height());
        }
        // Without any elevation data under the image the footprint lies at height 0, as always.
        if (nOffData > 0 && nOffData < 12)
            LogMessage(QStringLiteral("Footprint of image %1: %2 of its 12 points meet no elevation data; they are "
                                      "placed at an estimated height")
                           .arg(pImage->m_strName)
                           .arg(nOffData));

        const VHANDLE hLayer = ImageLayer(hDrawing, *pImage, bLayerCreated);
        if (!hLayer)
            continue;
        CadLayerPutLock(hLayer, 1);
        const int nLayerId = CadLayerGetID(hLayer);

        const double* gt = pImage->m_adOverviewTransform;
        // A pixel width that is zero, negative or not a number gives no thumbnail, nor does one so
        // small that its reciprocal overflows, such as 1e-310. The footprint is drawn all the
        // same.
        if (GDALDataset* pOverview = pImage->m_pOverview; pOverview && gt[1] > 0.0 && std::isfinite(1.0 / gt[1]))
        {
            const auto& thumbs = state.m_mapThumbnailImages;
            // One past the highest key of the map, but not below FirstThumbnailId, so an id still
            // in the map is not given out again.
            const int nId = std::max(COverviewDrawing::FirstThumbnailId, thumbs.empty() ? 0 : thumbs.rbegin()->first + 1);
            const int w = pOverview->GetRasterXSize(), h = pOverview->GetRasterYSize();
            // The place is given by its lower left corner, while the geotransform starts at the
            // top. With gt[3] = 5000, gt[5] = -10 and h = 200 the bottom is 5000 - 2000 = 3000;
            // with gt[1] = 10 the last argument is 0.1.
            const VHANDLE hThumb = CadAddImagePlace(hDrawing, nId, w, h, gt[0], gt[3] + h * gt[5], 0.0, 1.0 / gt[1]);
            if (hThumb)
            {
                CadEntityPutLayerID(hThumb, hDrawing, nLayerId);
                CadEntityPutVisible(hThumb, (bShowPreviews && pImage->m_bUse) ? 1 : 0);
                state.m_mapThumbnailImages[nId] = pImage;
                pImage->m_hThumbnail = hThumb;
            }
        }

        const VHANDLE hFootprint = CadAddPolyline(hDrawing, 0, 1);
        // An image not in use keeps its outline but loses the fill, whereas its thumbnail is
        // hidden altogether.
        CadEntityPutFilled(hFootprint, pImage->m_bUse ? 1 : 0);
        CadEntityPutUserData(hFootprint, COverviewDrawing::FootprintUserData);
        CadEntityPutLayerID(hFootprint, hDrawing, nLayerId);
        CadEntityPutVisible(hFootprint, bShowFootprints ? 1 : 0);
        pImage->m_hLayer = hLayer;
        pImage->m_hFootprint = hFootprint;
    }
    if (pProgress)
        pProgress->SetPos(0);
    // The layers named here are moved again only after a new image layer has joined the drawing.
    if (bLayerCreated)
    {
        static const char* const fixed[] = {
            "CP_Images",      "GCP_Images",    "TP",           "CP",            "GCP",
            "TPResXYEllipse", "TPResXYVector", "CPResXYEllipse", "CPResZCircle", "CPResXYVector",
            "CPResZVector",   "GCPResXYEllipse", "GCPResZCircle", "GCPResXYVector", "GCPResZVector",
        };
        for (const char* szName : fixed)
            MoveLayerToFirstLevel(hDrawing, CadGetLayerByName(hDrawing, QString::fromLatin1(szName)));
    }
    CadPurge(hDrawing, 3);
    CadRegen(hDrawing);
    // The block, whether or not its outlines are shown: the extents of the visible entities
    // alone are empty while "Foot Prints" is off and no image has a thumbnail.
    double l = std::numeric_limits<double>::max(), r = -l, b = l, t = -l;
    for (const CTRImage* pImage : state.m_images)
        if (pImage && pImage->m_hFootprint)
        {
            l = std::min(l, CadEntityGetLeft(pImage->m_hFootprint));
            r = std::max(r, CadEntityGetRight(pImage->m_hFootprint));
            b = std::min(b, CadEntityGetBottom(pImage->m_hFootprint));
            t = std::max(t, CadEntityGetTop(pImage->m_hFootprint));
        }
    // The limits start reversed, so without any footprint l < r is false and the view falls back
    // to the drawing's extents. Outlines spanning x from 0 to 100 and from 80 to 250 give 0 to
    // 250.
    if (l < r && b < t)
        CadViewRect(hDrawing, CadGetWindow(hDrawing), l, t, r, b);
    else
        CadExecute(hDrawing, CadGetWindow(hDrawing), CAD_CMD_ZOOM_EXTENTS);
    LogMessage(QString::asprintf("%d image bounds updated", nImages));
}
