// The per-item step of long jobs: every position reaches the sink, events are pumped at a bounded
// rate, and the first step of a job lets pending events run at once.
#include "project/LogMessage.h"
#include "project/ProgressSink.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaObject>

#include <vector>

namespace
{
class CPositionsSink final : public CProgressSink
{
public:
    void SetRange(int, int) override {}
    void SetPos(int nPos) override { m_positions.push_back(nPos); }
    void ResetTimer() override {}
    void SetOperationText(const QString&) override {}
    std::vector<int> m_positions;
};
} // namespace

TEST(ProgressStep, EveryPositionArrivesAndPumpsAreAtLeastAnIntervalApart)
{
    CPositionsSink sink;
    // One queued event waits at any time; each pump runs it, so the count is the pumps.
    int nPumps = 0;
    bool bQueued = false;
    const auto queue = [&] {
        if (bQueued)
            return;
        bQueued = true;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&] { bQueued = false; ++nPumps; }, Qt::QueuedConnection);
    };

    queue();
    sink.Step(0);
    EXPECT_EQ(nPumps, 1) << "the first step pumps at once";

    const std::int64_t nStart = GetSteadyMilliseconds();
    int nSteps = 1;
    while (GetSteadyMilliseconds() - nStart < 300)
    {
        queue();
        sink.Step(nSteps++);
    }
    const std::int64_t nElapsed = GetSteadyMilliseconds() - nStart;

    ASSERT_EQ(sink.m_positions.size(), static_cast<std::size_t>(nSteps));
    for (int i = 0; i < nSteps; ++i)
        ASSERT_EQ(sink.m_positions[static_cast<std::size_t>(i)], i);
    EXPECT_GT(nSteps, 1000) << "steps are cheap";
    // Steps went on for 300 ms: the events kept running, but never more than once an interval.
    EXPECT_GE(nPumps, 3);
    EXPECT_LE(nPumps, 2 + nElapsed / CProgressSink::PumpIntervalMs);
}

TEST(ProgressStep, WithoutASinkStepsStillPump)
{
    CProgressSink& none = SinkOrNone(nullptr);
    CPositionsSink sink;
    EXPECT_EQ(&SinkOrNone(&sink), &sink);

    bool bRan = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { bRan = true; }, Qt::QueuedConnection);
    const std::int64_t nStart = GetSteadyMilliseconds();
    while (!bRan && GetSteadyMilliseconds() - nStart < 1000)
        none.Step(1);
    EXPECT_TRUE(bRan);
}
