// Redraw time of a view with 100 000 points and 1 000 polylines of 20 vertices, beside the time
// QPainter needs to draw the same primitives directly (the floor any engine sits on). The view
// stays interactive while a full redraw takes well under 100 ms.
//
// Run: QT_QPA_PLATFORM=offscreen ./bench_cad_redraw

#include "cad/cad.h"
#include "support/BenchmarkMain.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr int kPoints = 100000;
constexpr int kPolylines = 1000;
constexpr int kVertices = 20;
constexpr int kWidth = 1280, kHeight = 800;

struct Scene
{
    std::vector<std::array<double, 2>> points;
    std::vector<std::vector<std::array<double, 2>>> lines;

    Scene()
    {
        // The fixed seed gives the same scene on each run, so timings can be compared.
        std::mt19937 rng(42);
        std::uniform_real_distribution<double> u(0.0, 10000.0);
        for (int i = 0; i < kPoints; ++i)
            points.push_back({u(rng), u(rng)});
        for (int i = 0; i < kPolylines; ++i) {
            std::vector<std::array<double, 2>> l;
            const double cx = u(rng), cy = u(rng);
            for (int k = 0; k < kVertices; ++k) {
                // With 20 vertices the step is 18 degrees and the last vertex stands at 342. The
                // first vertex is not repeated, because the shape is closed when it is drawn.
                const double a = 2 * M_PI * k / kVertices;
                l.push_back({cx + 200 * std::cos(a), cy + 200 * std::sin(a)});
            }
            lines.push_back(std::move(l));
        }
    }
};

const Scene& TheScene()
{
    // Built on the first call and then shared. Both benchmarks call this before their timed loop,
    // so generating the scene is not measured.
    static Scene s;
    return s;
}

void BM_CadViewRedraw(benchmark::State& state)
{
    const Scene& s = TheScene();
    QWidget host;
    host.resize(kWidth, kHeight);
    const VDWG d = CadCreate();
    CadPutPointMode(d, int(state.range(0)));
    CadPutPointSize(d, -0.5);
    for (const auto& p : s.points)
        CadEntityPutColor(CadAddPoint(d, p[0], p[1], 0.0), 3);
    for (size_t i = 0; i < s.lines.size(); ++i) {
        CadClearVertices();
        for (const auto& v : s.lines[i])
            CadAddVertex(v[0], v[1], 0.0);
        const VHANDLE h = CadAddPolyline(d, 0, 1);
        // Odd indices are filled, which makes 500 of the 1000 polylines. The QPainter reference
        // alternates its brush in the same way.
        CadEntityPutFilled(h, i % 2);
        CadEntityPutColor(h, 1);
    }
    VHWND w = CadWndCreate(d, &host, 0, 0, 0, kWidth, kHeight);
    CadExecute(d, w, 102);
    // Allocated once outside the loop, so that only painting is timed.
    QImage img(kWidth, kHeight, QImage::Format_RGB32);
    for (auto _ : state) {
        // Rendering into an image paints at once, without waiting for the event loop to deliver a
        // paint event.
        w->render(&img);
        benchmark::DoNotOptimize(img.constBits());
    }
    // Only reported beside the timings; exceeding it does not fail the run.
    state.counters["interactive_limit_ms"] = 100.0;
    CadDelete(d);
}
BENCHMARK(BM_CadViewRedraw)->Arg(0)->Arg(3)->ArgName("point_mode")->Unit(benchmark::kMillisecond);

/// Reference: the same primitives drawn with QPainter directly, no model, no culling.
void BM_QPainterReference(benchmark::State& state)
{
    const Scene& s = TheScene();
    QImage img(kWidth, kHeight, QImage::Format_RGB32);
    // 800 pixels over 10000 units give 0.08 pixels a unit, so the scene covers a square 800 pixels
    // wide at the left of the image.
    const double scale = kHeight / 10000.0;
    for (auto _ : state) {
        QPainter p(&img);
        p.fillRect(img.rect(), Qt::black);
        p.setPen(QPen(Qt::green, 2));
        QVector<QPointF> pts;
        pts.reserve(kPoints);
        // Image rows grow downwards, so y is flipped: model y 0 lands on row 800 and y 10000 on
        // row 0. This conversion is inside the timed loop and counts towards the reference.
        for (const auto& q : s.points)
            pts.push_back(QPointF(q[0] * scale, kHeight - q[1] * scale));
        p.drawPoints(pts.constData(), int(pts.size()));
        p.setPen(QPen(Qt::red, 1));
        for (size_t i = 0; i < s.lines.size(); ++i) {
            QPolygonF poly;
            for (const auto& v : s.lines[i])
                poly << QPointF(v[0] * scale, kHeight - v[1] * scale);
            p.setBrush(i % 2 ? QBrush(Qt::red) : QBrush());
            p.drawPolygon(poly);
        }
        benchmark::DoNotOptimize(img.constBits());
    }
}
BENCHMARK(BM_QPainterReference)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return RunBenchmarksInApplication(argc, argv);
}
