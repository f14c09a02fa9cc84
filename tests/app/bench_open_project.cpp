// Opening a project of the triplet's 3 images and 10 000 tie points in a shown window with the
// overview, once with the main window's progress bar as the progress sink and once without any
// sink. The difference is what the progress costs: the bar moves once per tie point read.
//
// Run: QT_QPA_PLATFORM=offscreen ./bench_open_project

#include "app/ProgressTimeToComplete.h"
#include "app/QenVeltPreviewDWGWnd.h"
#include "project/PointFiles.h"
#include "project/ProjectState.h"
#include "project/TRImage.h"
#include "project/TRPoint.h"
#include "support/BenchmarkMain.h"
#include "support/TestData.h"

#include <benchmark/benchmark.h>

#include <ogr_spatialref.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>
#include <random>

namespace
{
constexpr int kTiePoints = 10000;

/// A window like the main one (overview above the progress bar) and a saved triplet project.
struct Scene
{
    QTemporaryDir dir;
    CProjectState state;
    QWidget window;
    CQenVeltPreviewDWGWnd* pOverview = new CQenVeltPreviewDWGWnd(&window);
    TProgressTimeToComplete* pBar = new TProgressTimeToComplete(&window);
    QString sProject;
    bool bOk = false;

    Scene()
    {
        auto* pLayout = new QVBoxLayout(&window);
        pLayout->addWidget(pOverview, 1);
        pLayout->addWidget(pBar);
        pBar->setFixedHeight(22);
        window.resize(1280, 800);
        window.show();
        QString sMessage;
        if (!pOverview->CreateDrawing(&state) || !state.NewProject(dir.path(), "open")
            || !state.ImportUserEpsg(32631, sMessage))
            return;
        for (int i = 1; i <= 3; ++i)
            state.AddImage(CTRImage::Create(&state, TestDataPath(QString("pleiades-triplet/img_0%1.tif").arg(i))));
        if (state.m_images.size() != 3 || !state.OnSaveProject())
            return;
        sProject = state.m_strProjectFile;

        // Tie points spread over the first image's footprint, each seen on the three images.
        const VHANDLE hFoot = state.m_images[0]->m_hFootprint;
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> ux(CadEntityGetLeft(hFoot), CadEntityGetRight(hFoot));
        std::uniform_real_distribution<double> uy(CadEntityGetBottom(hFoot), CadEntityGetTop(hFoot));
        std::uniform_real_distribution<double> upx(0.0, 1000.0);
        std::vector<std::unique_ptr<CTRPoint>> points;
        std::vector<CTRPoint*> raw;
        for (int i = 0; i < kTiePoints; ++i)
        {
            auto p = std::make_unique<CTRPoint>();
            p->m_nId = i;
            double lon = ux(rng), lat = uy(rng);
            state.m_pProjectToWgs84->Transform(1, &lon, &lat);
            p->m_pos = Wml::Point3<double>(lon, lat, 0.0);
            for (int k = 0; k < 3; ++k)
            {
                CTRColl coll;
                coll.m_nImage = k;
                coll.m_pt = Wml::Point2<double>(upx(rng), upx(rng));
                p->m_vecColl.push_back(coll);
            }
            raw.push_back(p.get());
            points.push_back(std::move(p));
        }
        if (!WriteTiePointsFile(&raw, state.m_strProjectFolder + PointFiles::AutomaticTiePointsFile, nullptr))
            return;
        bOk = state.OpenProject(sProject) && state.m_tiePoints.size() == std::size_t(kTiePoints);
    }
};

Scene& TheScene()
{
    static Scene s;
    return s;
}

void Open(benchmark::State& st, CProgressSink* pSink)
{
    Scene& s = TheScene();
    if (!s.bOk)
    {
        st.SkipWithError("triplet project not built");
        return;
    }
    s.state.SetProgressSink(pSink);
    for (auto _ : st)
    {
        if (!s.state.OpenProject(s.sProject) || s.state.m_tiePoints.size() != std::size_t(kTiePoints))
        {
            st.SkipWithError("open failed");
            break;
        }
        QApplication::processEvents(); // what the open left to paint
    }
    s.state.SetProgressSink(nullptr);
}

void BM_OpenWithoutProgress(benchmark::State& st)
{
    Open(st, nullptr);
}
BENCHMARK(BM_OpenWithoutProgress)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_OpenWithProgressBar(benchmark::State& st)
{
    Open(st, TheScene().pBar);
}
BENCHMARK(BM_OpenWithProgressBar)->Unit(benchmark::kMillisecond)->MinTime(2.0);
} // namespace

int main(int argc, char** argv)
{
    const int nResult = RunBenchmarksInApplication(argc, argv);
    std::printf("Goal: BM_OpenWithProgressBar within 1.5 x BM_OpenWithoutProgress (the same open, no sink).\n");
    return nResult;
}
