// The measurement on the real triplet: loading the three chips of one point (what the dialog
// does 250 ms after it opens) and one transfer from image 0 to the two others, with the peak
// resident memory. Reference: the transfer alone is two 640 x 640 by 64 x 64 normalised
// correlations, timed here by themselves on the same chips.

#include "TripletProject.h"

#include "geometry/GeometryDefs.h"
#include "measurement/CollimationModel.h"
#include "support/PeakMemory.h"

#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include <QApplication>

#include <cmath>
#include <cstdio>

namespace
{
CProjectState* g_pState = nullptr;

/// The arrays of one GCP seen by the three images at their projections.
struct CPoint
{
    std::vector<CTRImage*> images;
    std::vector<GDALDataset*> datasets;
    std::vector<GDALDataset*> spare;
    std::vector<ossimRefPtr<ossimImageHandler>> handlers;
    std::vector<double> angles;
    std::vector<Wml::Point2<double>> initial, result;

    CPoint()
    {
        // The first point of the test's diagonal whose line of sight meets the surface model.
        ossimGpt g;
        g.makeNan();
        for (int k = 0; k < 40 && !std::isfinite(g.hgt); ++k)
            g = GroundOfImage0(*g_pState, 200 + 17 * k, 250 + 13 * k);
        for (CTRImage* p : g_pState->m_images)
        {
            ossimDpt ls;
            p->GetRpcModel()->worldToLineSample(g, ls);
            images.push_back(p);
            datasets.push_back(GDALDataset::Open(p->GetPath().toUtf8().constData(), GDAL_OF_RASTER));
            spare.push_back(nullptr);
            handlers.emplace_back();
            angles.push_back(0.0);
            initial.emplace_back(ls.x, ls.y);
            result.emplace_back(NOT_MEASURED, NOT_MEASURED);
        }
    }
    ~CPoint()
    {
        for (GDALDataset* p : datasets)
            GDALClose(p);
    }
    SCollimationArrays Arrays() { return {&images, &datasets, &spare, &handlers, &angles, &initial, &result}; }
};

void BM_OpenAndTransfer(benchmark::State& state)
{
    for (auto _ : state)
    {
        CPoint point;
        CCollimationModel model(g_pState, QString(), "B", point.Arrays());
        if (!model.Validate())
            state.SkipWithError("arrays refused");
        model.LoadChips();
        const cv::Point2f uv = model.ImageToChip(0, point.initial[0]);
        double dX = 0, dY = 0;
        model.View().ChipToDrawing(uv.x, uv.y, dX, dY);
        model.MouseDown(CAD_MOUSE_LEFT, dX, dY);
        if (model.MeasuredCount() != 3)
            state.SkipWithError(("transfer failed: measured " + std::to_string(model.MeasuredCount())).c_str());
    }
    state.counters["peak_rss_MB"] = PeakResidentMB();
}
BENCHMARK(BM_OpenAndTransfer)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_CorrelationsOnly(benchmark::State& state)
{
    CPoint point;
    CCollimationModel model(g_pState, QString(), "B", point.Arrays());
    model.Validate();
    model.LoadChips();
    for (int i = 0; i < 3; ++i)
        model.ShowImageChip(i);
    cv::Mat templ, search, corr;
    const cv::Mat& d0 = model.Chip(0).display;
    cv::cvtColor(d0(cv::Rect(d0.cols / 2 - 32, d0.rows / 2 - 32, 64, 64)), templ, cv::COLOR_RGB2GRAY);
    for (auto _ : state)
    {
        for (int k = 1; k < 3; ++k)
        {
            const cv::Mat& d = model.Chip(k).display;
            cv::cvtColor(d(cv::Rect(d.cols / 2 - 320, d.rows / 2 - 320, 640, 640)), search, cv::COLOR_RGB2GRAY);
            cv::matchTemplate(search, templ, corr, cv::TM_CCOEFF_NORMED);
        }
        benchmark::DoNotOptimize(corr.data);
    }
}
BENCHMARK(BM_CorrelationsOnly)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    CProjectState state;
    if (!OpenTripletProject(state, dir))
    {
        std::fprintf(stderr, "cannot open the triplet\n");
        return 1;
    }
    g_pState = &state;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("peak resident memory: %.1f MB (three chips of 2999 x 2999 x 3 16-bit samples: %.0f MB)\n",
                PeakResidentMB(), 3.0 * 2999 * 2999 * 3 * 2 / 1048576.0);
    return 0;
}
