#include "adjustment/RunInOrder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <new>
#include <stdexcept>
#include <thread>

namespace
{
/// Runs f on a thread of its own; a run that has not ended after 20 s fails the test and ends
/// the process, as a frozen run would never let the test end.
template <class F>
void WithinTime(F f)
{
    std::packaged_task<void()> task(f);
    std::future<void> done = task.get_future();
    std::thread(std::move(task)).detach();
    if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
    {
        ADD_FAILURE() << "the run is still waiting after 20 s";
        std::_Exit(1);
    }
    done.get();
}
} // namespace

TEST(RunInOrder, CommitsEveryIndexInOrder)
{
    for (int nThreads : {1, 4})
    {
        SCOPED_TRACE(nThreads);
        std::vector<std::size_t> order;
        std::vector<int> results(1000, 0);
        EXPECT_TRUE(RunInOrder(results.size(), nThreads, 8, [&](std::size_t i, int) { results[i] = int(i) * 2; },
                               [&](std::size_t i) {
                                   EXPECT_EQ(results[i], int(i) * 2);
                                   order.push_back(i);
                                   return true;
                               }));
        ASSERT_EQ(order.size(), results.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            EXPECT_EQ(order[i], i);
    }
}

// An exception of a compute or a commit, at the first index, in the middle or at the last, on
// one thread and on several: the workers stop, are joined, and the caller gets the exception.
TEST(RunInOrder, AnExceptionOfAComputeOrACommitReachesTheCaller)
{
    const std::size_t n = 200;
    for (bool bInCommit : {false, true})
        for (int nThreads : {1, 4})
            for (std::size_t nFailing : {std::size_t(0), std::size_t(57), n - 1})
            {
                SCOPED_TRACE(testing::Message() << (bInCommit ? "commit" : "compute") << ", " << nThreads
                                                << " threads, failing at " << nFailing);
                std::atomic<std::size_t> nComputed{0};
                std::size_t nCommitted = 0;
                bool bBadAlloc = false;
                WithinTime([&] {
                    try
                    {
                        RunInOrder(
                            n, nThreads, 8,
                            [&](std::size_t i, int) {
                                ++nComputed;
                                if (!bInCommit && i == nFailing)
                                    throw std::bad_alloc();
                            },
                            [&](std::size_t i) {
                                if (bInCommit && i == nFailing)
                                    throw std::bad_alloc();
                                ++nCommitted;
                                return true;
                            });
                    }
                    catch (const std::bad_alloc&)
                    {
                        bBadAlloc = true;
                    }
                });
                EXPECT_TRUE(bBadAlloc);
                EXPECT_EQ(nCommitted, nFailing);
                // The workers take no new index once they know of the failure: at most the
                // window beyond the last commit, plus the indexes taken meanwhile.
                EXPECT_LE(nComputed.load(), nFailing + 8 + std::size_t(nThreads));
            }
}

// A commit that ends the run ends it there: a later index's exception, which one thread would
// never have met, does not reach the caller.
TEST(RunInOrder, AnExceptionBeyondTheCommitThatEndedTheRunIsDropped)
{
    for (int nThreads : {1, 4})
    {
        SCOPED_TRACE(nThreads);
        bool bResult = true;
        WithinTime([&] {
            bResult = RunInOrder(
                100, nThreads, 8,
                [](std::size_t i, int) {
                    if (i == 12)
                        throw std::runtime_error("beyond the end");
                },
                [](std::size_t i) { return i < 10; });
        });
        EXPECT_FALSE(bResult);
    }
}
