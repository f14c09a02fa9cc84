/*
 * Opens the images that bear on one ground or tie point, hands them to a measurement dialog and
 * copies its results back into the point's observations. Both CollimateGround and CollimateTP go
 * through Measure, which fills a CArrays, passes pointers to its vectors in the request and reads
 * the edited vectors afterwards. Nothing in the point changes unless the dialog returns Accepted.
 * Saving, refreshing the overview and deleting a tie point that became too small are left to the
 * callers of Measure.
 */
#include "measurement/CollimationLaunchers.h"

#include "geometry/GeometryDefs.h"
#include "measurement/MonoCollimationDlgEx.h"
#include "project/EntBundlePt.h"
#include "project/GroundPt.h"
#include "project/LogMessage.h"
#include "project/MakerInfo.h"
#include "project/PointFiles.h"
#include "project/ProjectState.h"
#include "project/TRImage.h"

#include <ossim/base/ossimGpt.h>
#include <ossim/imaging/ossimImageHandlerRegistry.h>
#include <ossim/projection/ossimRpcModel.h>

#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <QApplication>
#include <QDir>

#include <algorithm>
#include <cmath>
#include <set>

namespace
{
// Holds the installed runner in a function-local static, so it exists on first use whatever the
// start-up order of other files. The reference lets SetCollimationDialogRunner replace it in
// place.
CollimationDialogRunner& Runner()
{
    static CollimationDialogRunner s_runner;
    return s_runner;
}

int RunDialog(CProjectState* pState, SCollimationRequest& request)
{
    // An empty std::function tests false, which selects the built-in dialog. Either way the
    // results come back through the pointers in request.arrays.
    if (Runner())
        return Runner()(pState, request);
    CMonoCollimationDlgEx dlg(pState, request.sFolder, request.sName, request.sTitle, request.arrays,
                              QApplication::activeWindow());
    return dlg.DoModal();
}

/// The parallel arrays of one call, with the project index of every entry.
struct CArrays
{
    std::vector<CTRImage*> images;
    std::vector<GDALDataset*> datasets;
    // Append puts only null here. The slots exist so that whoever receives the arrays can fill
    // them, and the destructor closes what it finds.
    std::vector<GDALDataset*> spare;
    std::vector<ossimRefPtr<ossimImageHandler>> handlers;
    std::vector<double> angles;
    std::vector<Wml::Point2<double>> initial;
    std::vector<Wml::Point2<double>> result;
    // Project image index of the entry at the same position. It is not passed to the dialog;
    // Measure needs it to relate results to observations.
    std::vector<int> indexes;

    ~CArrays()
    {
        // One counter runs over both vectors, so spare must stay as long as datasets. The images
        // belong to the project and are not deleted here.
        for (size_t i = 0; i < datasets.size(); ++i)
        {
            if (datasets[i])
                GDALClose(datasets[i]);
            if (spare[i])
                GDALClose(spare[i]);
        }
    }
    // The order must follow the members of SCollimationArrays. Datasets and spare, like initial
    // and result, have the same type, so a swap would still compile. The pointers are good only
    // while this object lives.
    SCollimationArrays Pointers() { return {&images, &datasets, &spare, &handlers, &angles, &initial, &result}; }

    /// Opens the image (GDAL first, then the sensor-model library) and appends an entry.
    /// False, with a log line, when neither opens it.
    bool Append(CTRImage* pImage, int nIndex, const Wml::Point2<double>& initialPos,
                const Wml::Point2<double>& resultPos)
    {
        const QByteArray path = pImage->GetPath().toUtf8();
        GDALDataset* pDs = nullptr;
        {
            // GDAL failing here is no error yet, because the second library is tried next. The
            // scope ends the silence right after the open.
            CPLErrorHandlerPusher quiet(CPLQuietErrorHandler);
            pDs = GDALDataset::FromHandle(GDALOpenShared(path.constData(), GA_ReadOnly));
        }
        // Stays unset when GDAL succeeded, so an entry has either a dataset or a handler and the
        // other one is null.
        ossimRefPtr<ossimImageHandler> handler;
        if (!pDs)
            handler = ossimImageHandlerRegistry::instance()->open(ossimFilename(path.constData()), true, true);
        if (!pDs && !handler.valid())
        {
            LogMessage(QString("Unable to open image %1 for the measurement").arg(pImage->GetPath()));
            return false;
        }
        // The eight vectors grow together and only after a successful open, so one position means
        // the same image in all of them.
        images.push_back(pImage);
        datasets.push_back(pDs);
        spare.push_back(nullptr);
        handlers.push_back(handler);
        angles.push_back(0.0);
        initial.push_back(initialPos);
        result.push_back(resultPos);
        indexes.push_back(nIndex);
        return true;
    }
};

bool IsNotMeasured(const Wml::Point2<double>& p)
{
    // One coordinate holding the marker is enough. The exact comparison works because the marker
    // is assigned, not computed.
    return p.X() == NOT_MEASURED || p.Y() == NOT_MEASURED;
}

/// Steps shared by the three launchers: the arrays, the dialog, and after OK the observations.
/// Returns true after OK with the point's observations updated.
bool Measure(CProjectState* pState, CTRPoint& point, double dX, double dY, double dZ, const QString& sFolder,
             const QString& sTitle)
{
    CArrays a;
    {
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        double dLon = dX, dLat = dY;
        // Without a transformation the point's own coordinates are taken as longitude and
        // latitude. When the transformation fails or gives an absurd value, the prediction loop
        // below is skipped, but images already observed can still be measured.
        bool bGround = true;
        if (pState->m_pProjectToWgs84)
            bGround = pState->m_pProjectToWgs84->Transform(1, &dLon, &dLat) && std::isfinite(dLon) &&
                      std::isfinite(dLat) && std::abs(dLon) < 1e10 && std::abs(dLat) < 1e10;
        const int nImages = int(pState->m_images.size());
        std::set<int> observed;
        for (const CTRColl& c : point.m_vecColl)
        {
            // An observation of an image the project does not hold is left as it is.
            if (c.m_nImage < 0 || c.m_nImage >= nImages || !pState->m_images[size_t(c.m_nImage)])
                continue;
            // The old observation is both start and result, so pressing OK without touching this
            // image keeps its position.
            if (a.Append(pState->m_images[size_t(c.m_nImage)], c.m_nImage, c.m_pt, c.m_pt))
                observed.insert(c.m_nImage);
        }
        // Border between the two kinds of entries: those before it come from existing
        // observations, those from it on are predicted by the sensor model and start unmeasured.
        const size_t nFromObservations = a.images.size();
        // ossimGpt takes latitude first, then longitude.
        const ossimGpt ground(dLat, dLon, dZ);
        for (int i = 0; i < nImages && bGround; ++i)
        {
            CTRImage* pImage = pState->m_images[size_t(i)];
            if (observed.count(i) || !pImage)
                continue;
            const ossimRpcModel* pModel = pImage->GetRpcModel();
            if (!pModel)
                continue;
            ossimDpt ls;
            pModel->worldToLineSample(ground, ls);
            const ossimIrect rc = pImage->GetImageRect();
            // A margin of 500 pixels admits images whose model puts the point slightly outside.
            // With columns 0 to 9999, predictions from -500 to 10499 are accepted. A NaN fails the
            // comparisons and drops the image.
            if (ls.x >= rc.ul().x - 500 && ls.x <= rc.lr().x + 500 && ls.y >= rc.ul().y - 500 &&
                ls.y <= rc.lr().y + 500)
                a.Append(pImage, i, Wml::Point2<double>(ls.x, ls.y), Wml::Point2<double>(NOT_MEASURED, NOT_MEASURED));
        }
        QApplication::restoreOverrideCursor();

        SCollimationRequest request{sFolder, QString::fromUtf8(point.m_szName), sTitle, a.Pointers()};
        const int nResult = RunDialog(pState, request);
        // The chip view takes over callbacks that are process-wide in the CAD engine, so the
        // overview must install its own again. This comes before the result is tested because it
        // is needed after Cancel too.
        if (pState->m_pOverview)
            COverviewDrawing::InstallCallbacks();
        if (nResult != QDialog::Accepted)
            return false;

        // Observations the dialog had, in their order, then the images it added.
        std::vector<size_t> removed;
        for (size_t k = 0; k < point.m_vecColl.size(); ++k)
        {
            CTRColl& c = point.m_vecColl[k];
            // Only entries made from observations are searched. An observation not found there was
            // never offered in the dialog and must not be changed or removed.
            const auto it = std::find(a.indexes.begin(), a.indexes.begin() + long(nFromObservations), c.m_nImage);
            if (it == a.indexes.begin() + long(nFromObservations))
                continue;
            const Wml::Point2<double>& r = a.result[size_t(it - a.indexes.begin())];
            // Only noted here, since erasing now would shift the positions this loop still has to
            // visit.
            if (IsNotMeasured(r))
                removed.push_back(k);
            else
                c.m_pt = r;
        }
        for (size_t e = nFromObservations; e < a.images.size(); ++e)
        {
            if (IsNotMeasured(a.result[e]))
                continue;
            CTRColl c;
            c.m_nImage = a.indexes[e];
            c.m_pt = a.result[e];
            point.m_vecColl.push_back(c);
        }
        // Erases from the highest position down so the remaining ones stay right: with 1 and 3
        // noted, 3 goes first and 1 still names the same element. Observations appended above sit
        // behind all of them.
        for (auto it = removed.rbegin(); it != removed.rend(); ++it)
            point.m_vecColl.erase(point.m_vecColl.begin() + long(*it));
    }
    return true;
}

void CollimateGround(CProjectState* pState, CEntGroundPt* pEnt, bool bGcp)
{
    if (!pState || !pEnt || !pEnt->m_pGroundPt)
        return;
    CGroundPt& gp = *pEnt->m_pGroundPt;
    const QString sKind = bGcp ? "GCP" : "CP";
    const QString sFolder = QDir(pState->m_strProjectFolder).filePath(sKind);
    QDir().mkpath(sFolder); // a failure shows when the pictures are written
    const QString sTitle = QString("%1 - %2 - %3").arg(MakerCaption(), sKind, QString::fromUtf8(gp.m_point.m_szName));
    if (!Measure(pState, gp.m_point, gp.m_dX, gp.m_dY, gp.m_dZ, sFolder, sTitle))
        return;
    // A point whose last observation was removed is marked as not used.
    gp.m_bUsed = gp.m_point.m_vecColl.empty() ? 0 : 1;
    if (!pState->SaveGroundPointFile(bGcp ? 0 : 1))
        pState->ReportSaveFailure();
    if (bGcp)
        pState->RefreshGcpEntities(1);
    else
        pState->RefreshCheckPointEntities(1);
}
}

CollimationDialogRunner SetCollimationDialogRunner(CollimationDialogRunner runner)
{
    // Copied before the replacement, so a caller can put the former runner back later.
    CollimationDialogRunner previous = Runner();
    Runner() = std::move(runner);
    return previous;
}

void CollimateGCP(CProjectState* pState, CEntGCP* pEnt)
{
    CollimateGround(pState, pEnt, true);
}

void CollimateCP(CProjectState* pState, CEntCP* pEnt)
{
    CollimateGround(pState, pEnt, false);
}

void CollimateTP(CProjectState* pState, CEntTP** ppEnt, int bSave)
{
    if (!pState || !ppEnt || !*ppEnt || !(*ppEnt)->m_pPoint)
        return;
    CEntTP* pEnt = *ppEnt;
    CTRPoint* pPoint = pEnt->m_pPoint;
    // Read before the flag is set below: the title and the choice of files to save depend on what
    // the point was before this measurement.
    const int bWasManual = pEnt->m_bManual;
    const QString sTitle = QString("%1 - %2 - %3")
                               .arg(MakerCaption(), bWasManual ? "Manual TiePoint" : "TiePoint",
                                    QString::fromUtf8(pPoint->m_szName));
    // The empty folder means that the model writes no point pictures for tie points.
    if (!Measure(pState, *pPoint, pEnt->m_dX, pEnt->m_dY, pEnt->m_dZ, QString(), sTitle))
        return;
    pEnt->m_bManual = 1;
    // The order matters: the id map, the handle map, the drawing and the point list let go of the
    // objects first, and only then are they deleted.
    if (pPoint->m_vecColl.size() < 2)
    {
        // The entity leaves the id map only when it is the one mapped under the point's id.
        const auto itMap = pState->m_mapTiePointEnts.find(pPoint->m_nId);
        if (itMap != pState->m_mapTiePointEnts.end() && itMap->second == pEnt)
            pState->m_mapTiePointEnts.erase(itMap);
        if (pEnt->m_hEnt)
        {
            if (pState->m_pOverview)
                pState->m_pOverview->m_mapTpByHandle.erase(pEnt->m_hEnt);
            CadEntityErase(pEnt->m_hEnt, 1);
        }
        std::vector<CTRPoint*>& tps = pState->m_tiePoints;
        const auto it = std::find(tps.rbegin(), tps.rend(), pPoint);
        // Turns the reverse iterator into a forward one on the same element: base() alone points
        // one further. For index 4 of five elements, base() is the end and next(it).base() is
        // index 4.
        if (it != tps.rend())
            tps.erase(std::next(it).base());
        delete pPoint;
        delete pEnt;
        *ppEnt = nullptr;
    }
    if (bSave)
    {
        if (!pState->SaveManualTiePoints())
            pState->ReportSaveFailure();
        // A point that was automatic has moved from one set to the other, so both files change. A
        // point already manual touches only the first.
        if (!bWasManual && !pState->SaveAutomaticTiePoints())
            pState->ReportSaveFailure();
    }
    if (pState->m_pOverview && pState->m_pOverview->m_hDrawing)
        CadUpdate(pState->m_pOverview->m_hDrawing);
}
