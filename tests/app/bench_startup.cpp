// Start-up time of the program as the operator sees it: from starting the executable to its main
// window mapped on the X server with the program's title. Needs a display; run it by hand:
//   xvfb-run -a -s '-screen 0 1600x1000x24' build/tests/app/bench_startup
// Goal: well under 2000 ms on the development machine.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

namespace
{
constexpr double kGoalMs = 2000.0;

QString RunXwininfo(const QStringList& arguments)
{
    QProcess xwininfo;
    xwininfo.start(QStringLiteral("xwininfo"), arguments);
    xwininfo.waitForFinished(5000);
    return QString::fromLocal8Bit(xwininfo.readAllStandardOutput());
}

/// True once a viewable top-level window with the main window's title is on the screen.
bool MainWindowShown()
{
    static const QRegularExpression title(QStringLiteral("^\\s*(0x[0-9a-f]+) \"ZelTrovik ver\\. "),
                                          QRegularExpression::MultilineOption);
    const QString sTree = RunXwininfo({ QStringLiteral("-root"), QStringLiteral("-tree") });
    auto it = title.globalMatch(sTree);
    while (it.hasNext())
    {
        const QString sId = it.next().captured(1);
        if (RunXwininfo({ QStringLiteral("-id"), sId }).contains(QStringLiteral("Map State: IsViewable")))
            return true;
    }
    return false;
}

void StartUpToShownWindow(benchmark::State& state)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
    {
        state.SkipWithError("no X display: run under xvfb-run");
        return;
    }
    for (auto _ : state)
    {
        // A fresh configuration each time, as on a new installation: no message box at start.
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        for (const char* pszVar : { "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME" })
            env.insert(QString::fromLatin1(pszVar), home.path() + u'/' + QString::fromLatin1(pszVar));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));

        QProcess program;
        program.setProcessEnvironment(env);
        QElapsedTimer timer;
        timer.start();
        program.start(QStringLiteral(ZT_PROGRAM));
        if (!program.waitForStarted(10000))
        {
            state.SkipWithError("the program did not start");
            return;
        }
        bool bShown = false;
        while (!bShown && timer.elapsed() < 30000 && program.state() == QProcess::Running)
        {
            bShown = MainWindowShown();
            if (!bShown)
                QThread::msleep(5);
        }
        const double dMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        program.kill(); // SIGKILL: no question, no crash report
        program.waitForFinished(10000);
        if (!bShown)
        {
            state.SkipWithError("the main window was not shown within 30 s");
            return;
        }
        state.SetIterationTime(dMs / 1000.0);
        std::printf("start-up to shown main window: %.0f ms (goal: below %.0f ms)\n", dMs, kGoalMs);
    }
}
BENCHMARK(StartUpToShownWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
