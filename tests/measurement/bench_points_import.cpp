// Point import at the sizes of a large block: a 10 000-line point file parsed and listed, its
// rows made into records, and the records added to 10 000 control points already listed (names
// compared regardless of case, GCP.col written). Each figure is printed beside its reference:
// under 5 s.
#include "measurement/GroundPointImport.h"
#include "measurement/PointsImportModel.h"
#include "project/GroundPt.h"
#include "project/ProjectState.h"
#include "ui/MessageBox.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace
{
// One count sizes the written file, the records and the listed points, so the add always joins two
// sets of equal size.
constexpr int kPoints = 10000;
constexpr double kReferenceSeconds = 5.0;

// Both globals are filled in main before the benchmarks run; g_pDir points at a local of main and
// is valid only while main runs.
QString g_sFile;
QTemporaryDir* g_pDir = nullptr;

void BM_ParseAndList(benchmark::State& state)
{
    for (auto _ : state)
    {
        // A new model in each pass, so no pass starts from rows parsed by the one before.
        CPointsImportModel model(0);
        model.SetComments("#");
        model.SetSeparators(", ;");
        model.SetFilePath(g_sFile);
        if (!model.ParseFile())
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(model.PointRows().size());
    }
}
BENCHMARK(BM_ParseAndList)->Unit(benchmark::kMillisecond);

void BM_Records(benchmark::State& state)
{
    // Parsing and the row list stay outside the timed loop, which leaves the cost of Import alone
    // in the figure.
    CPointsImportModel model(0);
    model.SetSeparators(" ");
    model.SetFilePath(g_sFile);
    model.ParseFile();
    std::vector<int> rows(model.PointRows().size());
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = static_cast<int>(i);
    for (auto _ : state)
        benchmark::DoNotOptimize(model.Import(rows));
}
BENCHMARK(BM_Records)->Unit(benchmark::kMillisecond);

/// 10 000 new records into a project that lists 10 000 control points.
void BM_AddToListedPoints(benchmark::State& state)
{
    std::vector<PQIO_ControlPoint> records(kPoints);
    for (int i = 0; i < kPoints; ++i)
    {
        // new_00000 and Old_00000 differ even without regard to case, so no name collides and all
        // kPoints records must be added.
        records[i].szName = QString::asprintf("new_%05d", i);
        records[i].dX = 698000 + i;
        records[i].dY = 4792000 + i;
    }
    for (auto _ : state)
    {
        state.PauseTiming();
        // The import changes the project, so each pass needs a fresh one: in a used one the new_
        // names would already be listed.
        auto pState = std::make_unique<CProjectState>();
        pState->m_strProjectFolder = g_pDir->path() + "/";
        for (int i = 0; i < kPoints; ++i)
        {
            auto* p = new CGroundPt;
            p->m_point.m_nId = 100001 + i;
            const QString sName = QString::asprintf("Old_%05d", i);
            p->m_point.SetName(sName.toUtf8().constData());
            pState->m_mapGcp[sName] = p;
        }
        state.ResumeTiming();
        if (AddImportedGroundPoints(*pState, 0, records, nullptr) != kPoints)
            state.SkipWithError("import failed");
        // Tearing the project down is kept out of the timing, like building it.
        state.PauseTiming();
        pState.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AddToListedPoints)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    g_pDir = &dir;
    g_sFile = dir.filePath("points.txt");
    QFile file(g_sFile);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    file.write("# id x y z\r\n");
    // Row 51 reads "P00051 698025.500 4792012.750 101.000": the height repeats every 50 rows.
    for (int i = 0; i < kPoints; ++i)
        file.write(QString::asprintf("P%05d %.3f %.3f %.3f\r\n", i, 698000.0 + i * 0.5, 4792000.0 + i * 0.25, 100.0 + i % 50)
                       .toUtf8());
    // Closing flushes the buffered rows to disk before a model opens the same path.
    file.close();
    // A real modal box would halt an unattended run. The guard is declared after the service and
    // so goes before it.
    CScriptedMessageBoxService boxes;
    CMessageBoxServiceGuard guard(boxes);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("reference: each operation on %d points under %.0f s\n", kPoints, kReferenceSeconds);
    return 0;
}
