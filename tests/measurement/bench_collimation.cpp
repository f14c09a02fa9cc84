// The measurement on the real triplet: loading the three chips of one point (what the dialog
// does 250 ms after it opens) and one transfer from image 0 to the two others, with the memory
// they take above what was resident before, beside the chips' own bytes. Reference: the
// transfer's work is two 640 x 640 by 64 x 64 normalised correlations, timed here by themselves
// on the same chips; the summary prints each figure beside it.

#include "TripletProject.h"

#include "geometry/GeometryDefs.h"
#include "measurement/CollimationModel.h"
#include "support/PeakMemory.h"

#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include <QApplication>

#include <chrono>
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

double g_dOpenAndTransferMs = 0.0, g_dTransferMs = 0.0, g_dCorrelationsMs = 0.0;
double g_dPeakAboveStartMB = 0.0, g_dChipsMB = 0.0;

double Milliseconds(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

/// The first click on image 0 at its projection: the transfer to the two others.
void ClickImage0(CCollimationModel& model, const CPoint& point, benchmark::State& state)
{
    const cv::Point2f uv = model.ImageToChip(0, point.initial[0]);
    double dX = 0, dY = 0;
    model.View().ChipToDrawing(uv.x, uv.y, dX, dY);
    model.MouseDown(CAD_MOUSE_LEFT, dX, dY);
    if (model.MeasuredCount() != 3)
        state.SkipWithError(("transfer failed: measured " + std::to_string(model.MeasuredCount())).c_str());
}

void BM_OpenAndTransfer(benchmark::State& state)
{
    // One open first, as the project's own reads of these images have done in the program:
    // GDAL's block cache and the first allocations are not the measurement's memory.
    {
        CPoint point;
        CCollimationModel model(g_pState, QString(), "B", point.Arrays());
        model.Validate();
        model.LoadChips();
    }
    double dTotal = 0.0;
    for (auto _ : state)
    {
        ResetPeakResident();
        const double dStart = ResidentMB();
        const auto t0 = std::chrono::steady_clock::now();
        CPoint point;
        CCollimationModel model(g_pState, QString(), "B", point.Arrays());
        if (!model.Validate())
            state.SkipWithError("arrays refused");
        model.LoadChips();
        ClickImage0(model, point, state);
        dTotal += Milliseconds(t0);
        g_dPeakAboveStartMB = std::max(g_dPeakAboveStartMB, PeakResidentMB() - dStart);
        g_dChipsMB = 0.0;
        for (int i = 0; i < model.ImageCount(); ++i)
            g_dChipsMB += double(model.Chip(i).chip.total() * model.Chip(i).chip.elemSize()) / 1048576.0;
    }
    g_dOpenAndTransferMs = dTotal / double(state.iterations());
    state.counters["peak_above_start_MB"] = g_dPeakAboveStartMB;
    state.counters["chips_MB"] = g_dChipsMB;
}
BENCHMARK(BM_OpenAndTransfer)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Transfer(benchmark::State& state)
{
    double dTotal = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        CPoint point;
        CCollimationModel model(g_pState, QString(), "B", point.Arrays());
        model.Validate();
        model.LoadChips();
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        ClickImage0(model, point, state);
        dTotal += Milliseconds(t0);
    }
    g_dTransferMs = dTotal / double(state.iterations());
}
BENCHMARK(BM_Transfer)->Unit(benchmark::kMillisecond)->Iterations(5);

void Grey(const cv::Mat& part, cv::Mat& grey)
{
    if (part.channels() == 3)
        cv::cvtColor(part, grey, cv::COLOR_RGB2GRAY);
    else
        part.copyTo(grey);
}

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
    Grey(d0(cv::Rect(d0.cols / 2 - 32, d0.rows / 2 - 32, 64, 64)), templ);
    double dTotal = 0.0;
    for (auto _ : state)
    {
        const auto t0 = std::chrono::steady_clock::now();
        for (int k = 1; k < 3; ++k)
        {
            const cv::Mat& d = model.Chip(k).display;
            Grey(d(cv::Rect(d.cols / 2 - 320, d.rows / 2 - 320, 640, 640)), search);
            cv::matchTemplate(search, templ, corr, cv::TM_CCOEFF_NORMED);
        }
        benchmark::DoNotOptimize(corr.data);
        dTotal += Milliseconds(t0);
    }
    g_dCorrelationsMs = dTotal / double(state.iterations());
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
    std::printf("memory above the start of an open and transfer: %.1f MB, the chips' own bytes %.1f MB: %.2f x "
                "(goal at most 1.5 x)\n",
                g_dPeakAboveStartMB, g_dChipsMB, g_dChipsMB > 0.0 ? g_dPeakAboveStartMB / g_dChipsMB : 0.0);
    std::printf("one transfer %.1f ms, open and transfer %.1f ms, the two correlations %.1f ms: transfer %.2f x "
                "(goal at most 5 x)\n",
                g_dTransferMs, g_dOpenAndTransferMs, g_dCorrelationsMs,
                g_dCorrelationsMs > 0.0 ? g_dTransferMs / g_dCorrelationsMs : 0.0);
    return 0;
}
