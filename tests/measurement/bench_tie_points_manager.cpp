// The tie-point manager on a block of 100 000 tie points: the list filled (rows and the list
// control), half the points removed by residual, and a 10 000-row selection removed, both tie
// point files written each time; then both removals as the dialog runs them, with the list
// filled again. Each figure is printed beside its reference: under 5 s.
#include "measurement/InputValueDlg.h"
#include "measurement/TiePointsManagerDlg.h"
#include "measurement/TiePointsManagerModel.h"
#include "project/ProjectState.h"
#include "project/TRPoint.h"
#include "ui/MessageBox.h"
#include "ui/ReportCtrl.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QItemSelection>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace
{
constexpr int kPoints = 100000;
constexpr double kReferenceSeconds = 5.0;
QTemporaryDir* g_pDir = nullptr;

/// A project of kPoints tie points with two observations each; every other residual is 10 px.
std::unique_ptr<CProjectState> MakeProject()
{
    auto pState = std::make_unique<CProjectState>();
    pState->m_strProjectFolder = g_pDir->path() + "/";
    pState->m_tiePoints.reserve(kPoints);
    for (int i = 0; i < kPoints; ++i)
    {
        auto* p = new CTRPoint;
        p->m_nId = i + 1;
        p->m_dStatus = (i % 2) ? 10.0 : 0.5;
        p->m_vecColl.resize(2);
        pState->m_tiePoints.push_back(p);
        pState->AddTiePointEntity(p, i % 3 == 0);
    }
    return pState;
}

void BM_FillList(benchmark::State& state)
{
    auto pProject = MakeProject();
    for (auto _ : state)
    {
        CTiePointsManagerDlg dialog(pProject.get());
        benchmark::DoNotOptimize(dialog.List()->GetItemCount());
    }
}
BENCHMARK(BM_FillList)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RemoveHalfByResidual(benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        auto pProject = MakeProject();
        CTiePointsManagerModel model(*pProject);
        model.Fill();
        state.ResumeTiming();
        if (model.RemoveByResidual(5.0) != kPoints / 2)
            state.SkipWithError("wrong count");
        state.PauseTiming();
        pProject.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RemoveHalfByResidual)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RemoveSelection(benchmark::State& state)
{
    std::vector<int> rows;
    for (int i = 0; i < 10000; ++i)
        rows.push_back(i * 9 + 3);
    for (auto _ : state)
    {
        state.PauseTiming();
        auto pProject = MakeProject();
        CTiePointsManagerModel model(*pProject);
        model.Fill();
        state.ResumeTiming();
        if (model.RemoveRows(rows) != 10000)
            state.SkipWithError("wrong count");
        state.PauseTiming();
        pProject.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RemoveSelection)->Unit(benchmark::kMillisecond)->Iterations(3);
// The same two removals as the operator starts them in the dialog: the prompt answered, or the
// selection made in the list, then the list filled again.
void BM_DialogRemoveHalfByResidual(benchmark::State& state)
{
    CInputValueDlg::SetRunner([](CInputValueDlg& prompt) {
        prompt.m_strValue = QStringLiteral("5");
        return int(QDialog::Accepted);
    });
    CScriptedMessageBoxService boxes;
    CMessageBoxServiceGuard guard(boxes);
    for (auto _ : state)
    {
        state.PauseTiming();
        auto pProject = MakeProject();
        auto pDialog = std::make_unique<CTiePointsManagerDlg>(pProject.get());
        state.ResumeTiming();
        pDialog->OnRemoveByResidual();
        if (pDialog->List()->GetItemCount() != kPoints / 2)
            state.SkipWithError("wrong count");
        state.PauseTiming();
        pDialog.reset();
        pProject.reset();
        state.ResumeTiming();
    }
    CInputValueDlg::SetRunner(nullptr);
}
BENCHMARK(BM_DialogRemoveHalfByResidual)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DialogRemoveSelection(benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        auto pProject = MakeProject();
        auto pDialog = std::make_unique<CTiePointsManagerDlg>(pProject.get());
        state.ResumeTiming();
        // The selection made at once, as one extended selection of the list.
        QItemSelection selection;
        QAbstractItemModel* pModel = pDialog->List()->model();
        for (int i = 0; i < 10000; ++i)
            selection.select(pModel->index(i * 9 + 3, 0), pModel->index(i * 9 + 3, 1));
        pDialog->List()->selectionModel()->select(selection, QItemSelectionModel::Select);
        pDialog->OnRemoveSelected();
        if (pDialog->List()->GetItemCount() != kPoints - 10000)
            state.SkipWithError("wrong count");
        state.PauseTiming();
        pDialog.reset();
        pProject.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DialogRemoveSelection)->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    g_pDir = &dir;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("reference: each operation on %d tie points under %.0f s\n", kPoints, kReferenceSeconds);
    return 0;
}
