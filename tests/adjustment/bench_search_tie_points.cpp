// Tie-point matching speed on the real triplet (grid at 10 m, template 64, search 640): points
// per second of CSearchTiePoints::Match on every core and on one, and the efficiency of all
// cores (their rate over cores times the one-core rate), beside bare cv::matchTemplate on the
// same windows already in memory (no reading, no refinement, no files), on one thread.
#include "SearchFixture.h"

#include "adjustment/SearchTiePoints.h"
#include "adjustment/TiePointMatcher.h"
#include "geometry/Pgon.h"
#include "project/TRPoint.h"

#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include <QCoreApplication>
#include <QFile>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

namespace
{
constexpr double kSpacing = 10.0;
// Shared by Prepare, both benchmarks and main; main resets it explicitly rather than leaving it to
// static destruction.
std::unique_ptr<CTripletProject> g_pProject;
int g_nPoints = 0;
/// Points per second of the last Match run per thread count (0: every core).
std::map<int, double> g_rates;

/// The grid's records: reference template and search windows read once, for the bare matching.
struct CWindows
{
    // Entry i belongs to grid record i in both vectors; searches[i] holds one window per image of
    // the record except its reference image, so n images give n - 1 windows.
    std::vector<cv::Mat> templates;
    std::vector<std::vector<cv::Mat>> searches;
};
CWindows g_windows;

// Generates the grid, then parses its raw file: a point count, then per record an id, lon, lat,
// height and n, followed by n triples of image index, column and row. Must succeed before the
// benchmarks run, since they use the globals it fills.
bool Prepare()
{
    g_pProject = std::make_unique<CTripletProject>(kSpacing);
    CProjectState& st = g_pProject->m_state;
    if (!g_pProject->ok()
        || !CSearchTiePoints(&st, 0, nullptr).GenerateGrid(g_pProject->FootprintUnion(), kSpacing))
        return false;
    std::istringstream in(g_pProject->ReadFile(CSearchTiePoints::RawTiePointsFile).toStdString());
    in >> g_nPoints;
    // Kept in the order of st.m_images, so an index from the file selects the same image in both.
    std::vector<std::unique_ptr<CMatchImage>> images;
    for (const CTRImage* pImage : st.m_images)
    {
        images.push_back(std::make_unique<CMatchImage>());
        images.back()->Open(*pImage);
    }
    const int T = st.m_settings.m_nTemplateSize, S = st.m_settings.m_nSearchAreaSize;
    for (int i = 0; i < g_nPoints; ++i)
    {
        int id = 0, n = 0;
        double lon = 0.0, lat = 0.0, h = 0.0;
        in >> id >> lon >> lat >> h >> n;
        std::vector<int> img(static_cast<size_t>(n));
        std::vector<double> x(static_cast<size_t>(n)), y(static_cast<size_t>(n));
        size_t ref = 0;
        for (int k = 0; k < n; ++k)
        {
            in >> img[k] >> x[k] >> y[k];
            // The reference is the image with the largest GSD; the strict comparison keeps the
            // first one on a tie.
            if (st.m_images[img[k]]->m_dGsd > st.m_images[img[ref]]->m_dGsd)
                ref = static_cast<size_t>(k);
        }
        // A new Mat per record, because push_back copies only the header and a reused buffer would
        // be shared by all stored templates.
        cv::Mat templ(T, T, CV_8UC1);
        images[img[ref]]->ReadWindow(cv::Rect(int(x[ref]) - T / 2, int(y[ref]) - T / 2, T, T), templ);
        g_windows.templates.push_back(templ);
        g_windows.searches.emplace_back();
        for (int k = 0; k < n; ++k)
        {
            if (static_cast<size_t>(k) == ref)
                continue;
            // Width in this image's own pixels that spans the same ground as S reference pixels.
            // With S = 640, a reference GSD of 0.7 and 0.5 here, w = 640 * 0.7 / 0.5 = 896. The
            // reference has the largest GSD, so w is not below S.
            const int w = static_cast<int>(
                std::nearbyint(S * st.m_images[img[ref]]->m_dGsd / st.m_images[img[k]]->m_dGsd));
            cv::Mat search(S, S, CV_8UC1);
            images[img[k]]->ReadWindow(cv::Rect(int(x[k]) - w / 2, int(y[k]) - w / 2, w, w), search);
            g_windows.searches.back().push_back(search);
        }
    }
    return true;
}

// Times whole Match runs over the grid Prepare left in the project; the argument is the thread
// count, 0 meaning every core.
void BM_Match(benchmark::State& state)
{
    CSearchTiePoints search(&g_pProject->m_state, 0, nullptr);
    search.SetThreadCount(static_cast<int>(state.range(0)));
    double dSeconds = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(search.Match());
        dSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // Stored because main needs both rates after the runs: 3 iterations over 2000 points in 4 s
    // give 1500 points/s. A later call with the same argument overwrites the value.
    g_rates[static_cast<int>(state.range(0))] = state.iterations() * g_nPoints / dSeconds;
    state.SetItemsProcessed(state.iterations() * g_nPoints);
    state.counters["threads"] =
        state.range(0) ? double(state.range(0)) : double(std::thread::hardware_concurrency());
}

void BM_BareMatchTemplate(benchmark::State& state)
{
    cv::Mat corr;
    for (auto _ : state)
    {
        for (size_t i = 0; i < g_windows.templates.size(); ++i)
            for (const cv::Mat& search : g_windows.searches[i])
            {
                // The score map has S - T + 1 positions per side, 577 for 640 and 64; corr lives
                // outside the loops so its buffer can be reused.
                cv::matchTemplate(search, g_windows.templates[i], corr, cv::TM_CCOEFF_NORMED);
                double mx = 0.0;
                cv::minMaxLoc(corr, nullptr, &mx);
                benchmark::DoNotOptimize(mx);
            }
    }
    state.SetItemsProcessed(state.iterations() * g_nPoints);
}

// Wall time is the basis, as the calling thread's CPU time would leave out work done on other
// threads.
BENCHMARK(BM_Match)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareMatchTemplate)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (!Prepare())
    {
        std::fprintf(stderr, "the triplet project could not be prepared\n");
        return 1;
    }
    std::printf("%d grid points; items per second are points per second\n", g_nPoints);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // A benchmark filter can leave out either run, and the efficiency needs both.
    if (g_rates.count(0) && g_rates.count(1))
    {
        // hardware_concurrency may return 0, which would make the division below meaningless. With
        // 8 cores, 600 points/s against 100 on one gives 600 / (8 * 100) = 0.75.
        const unsigned nCores = std::max(1u, std::thread::hardware_concurrency());
        std::printf(
            "all %u cores %.1f points/s, one core %.1f points/s: efficiency %.2f (goal at least 0.70)\n",
            nCores, g_rates[0], g_rates[1], g_rates[0] / (nCores * g_rates[1]));
    }
    // Destroys the project while the QCoreApplication still exists; as a static it would otherwise
    // outlive app.
    g_pProject.reset();
    return 0;
}
