#pragma once

// The main of the benchmarks that need a QApplication (widgets, painting): the offscreen
// platform unless QT_QPA_PLATFORM names another, then Google Benchmark's own run.

#include <benchmark/benchmark.h>

#include <QApplication>

#include <ossim/init/ossimInit.h>

inline int RunBenchmarksInApplication(int argc, char** argv)
{
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ossimInit::instance()->finalize();
    return 0;
}
