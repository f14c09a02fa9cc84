// Redraw time of the overview window with the triplet's 3 footprints and 3 thumbnails and
// 100 000 tie points in UTM 31 N, beside the CAD layer's bare redraw of the same entities (plain
// points, unfilled outlines painted by the engine, image frames: what bench_cad_redraw measures).
// The difference is the overview's own cost: its callbacks, the entity objects drawing
// themselves, the thumbnails read from their overview pictures and the translucent fills.
//
// Run: QT_QPA_PLATFORM=offscreen ./bench_overview_redraw

#include "app/ImageFootprints.h"
#include "app/QenVeltPreviewDWGWnd.h"
#include "project/EntBundlePt.h"
#include "project/ProjectState.h"
#include "project/TRImage.h"
#include "project/TRPoint.h"
#include "support/BenchmarkMain.h"
#include "support/OverviewPicture.h"
#include "support/TestData.h"

#include <benchmark/benchmark.h>

#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <random>

namespace
{
constexpr int kTiePoints = 100000;
constexpr int kWidth = 1280, kHeight = 800;

/// The triplet project with its footprints, thumbnails and tie points in an overview window.
struct Scene
{
    QTemporaryDir dir;
    CProjectState state;
    std::unique_ptr<CQenVeltPreviewDWGWnd> wnd = std::make_unique<CQenVeltPreviewDWGWnd>();
    bool bOk = false;

    Scene()
    {
        GDALAllRegister();
        QString sMessage;
        wnd->resize(kWidth, kHeight);
        if (!wnd->CreateDrawing(&state) || !state.ImportUserEpsg(32631, sMessage))
            return;
        for (const char* szName : {"img_01", "img_02", "img_03"})
        {
            const QString sPath = dir.path() + "/" + szName + ".tif";
            if (!QFile::copy(TestDataPath(QString("pleiades-triplet/%1.tif").arg(szName)), sPath)
                || !MakeOverviewPicture(sPath, dir.path() + "/" + szName + "_ovr.jpg"))
                return;
            if (CTRImage* pImage = CTRImage::Create(&state, sPath))
                state.m_images.push_back(pImage);
        }
        UpdateImageFootprints(state, nullptr, 1, 1);
        const VHANDLE hFoot = state.m_images[0]->m_hFootprint;
        const double x0 = CadEntityGetLeft(hFoot), x1 = CadEntityGetRight(hFoot);
        const double y0 = CadEntityGetBottom(hFoot), y1 = CadEntityGetTop(hFoot);
        std::mt19937 rng(42);
        std::uniform_real_distribution<double> ux(x0, x1), uy(y0, y1), us(0.0, 6.0);
        for (int i = 0; i < kTiePoints; ++i)
        {
            auto* p = new CTRPoint;
            p->m_nId = i;
            double lon = ux(rng), lat = uy(rng);
            state.m_pProjectToWgs84->Transform(1, &lon, &lat);
            p->m_pos = Wml::Point3<double>(lon, lat, 0.0);
            p->m_dStatus = us(rng);
            state.m_tiePoints.push_back(p);
            state.AddTiePointEntity(p, 0);
        }
        wnd->ApplyColorMode(1);
        wnd->ZoomExtents();
        bOk = state.m_images.size() == 3;
    }
};

Scene& TheScene()
{
    static Scene s;
    return s;
}

void BM_OverviewRedraw(benchmark::State& st)
{
    Scene& s = TheScene();
    if (!s.bOk)
    {
        st.SkipWithError("triplet scene not built");
        return;
    }
    QImage img(kWidth, kHeight, QImage::Format_RGB32);
    for (auto _ : st)
    {
        s.wnd->m_hCadWnd->render(&img);
        benchmark::DoNotOptimize(img.constBits());
    }
}
BENCHMARK(BM_OverviewRedraw)->Unit(benchmark::kMillisecond);

/// The same entities as plain CAD entities drawn by the engine alone, in the same view.
void BM_BareCadRedraw(benchmark::State& st)
{
    Scene& s = TheScene();
    if (!s.bOk)
    {
        st.SkipWithError("triplet scene not built");
        return;
    }
    QWidget host;
    host.resize(kWidth, kHeight);
    const VDWG d = CadCreate();
    CadPutPointMode(d, CAD_PNT_CROSS);
    CadPutPointSize(d, -0.5);
    for (const auto& [nId, pEnt] : s.state.m_mapTiePointEnts)
        CadEntityPutColor(CadAddPoint(d, pEnt->m_dX, pEnt->m_dY, 0.0), pEnt->QualityColor(pEnt->m_pPoint->m_dStatus));
    for (CTRImage* pImage : s.state.m_images)
    {
        int w = 0, h = 0;
        CadImagePlaceGetSize(pImage->m_hThumbnail, &w, &h);
        CadAddImagePlace(d, 1, w, h, CadEntityGetLeft(pImage->m_hThumbnail), CadEntityGetBottom(pImage->m_hThumbnail),
                         0.0, CadImagePlaceGetPixelsPerUnit(pImage->m_hThumbnail));
        CadClearVertices();
        for (int k = 0; k < CadPlineGetNumVers(pImage->m_hFootprint); ++k)
        {
            double x = 0, y = 0, z = 0;
            CadPlineGetVer(pImage->m_hFootprint, k, &x, &y, &z);
            CadAddVertex(x, y, z);
        }
        CadAddPolyline(d, 0, 1);
    }
    VHWND w = CadWndCreate(d, &host, 0, 0, 0, kWidth, kHeight);
    double l = 0, t = 0, r = 0, b = 0;
    CadGetWinRect(s.wnd->m_hDrawing, &l, &t, &r, &b);
    CadViewRect(d, w, l, t, r, b);
    // Callbacks are process-wide: the bare drawing is not the overview's, so they return at once.
    QImage img(kWidth, kHeight, QImage::Format_RGB32);
    for (auto _ : st)
    {
        w->render(&img);
        benchmark::DoNotOptimize(img.constBits());
    }
    CadDelete(d);
}
BENCHMARK(BM_BareCadRedraw)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    const int nResult = RunBenchmarksInApplication(argc, argv);
    std::printf("Reference: bench_cad_redraw measured 48 ms (dots) / 60 ms (crosses) for 100 000 points and\n"
                "1 000 polylines at 1280 x 800; BM_BareCadRedraw is the same engine on this scene.\n");
    return nResult;
}
