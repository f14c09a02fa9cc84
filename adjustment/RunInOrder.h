#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

/// Workers of a run: nSet when it is positive, else one per core.
inline int WorkerCount(int nSet)
{
    return nSet > 0 ? nSet : std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

/// Runs compute(i, worker) for i = 0 .. n - 1 on nThreads workers and commit(i) on the calling
/// thread in index order, each as soon as its result is there. The workers run at most nWindow
/// indexes ahead of the last commit, so compute may keep its results in a ring of nWindow slots
/// (slot i % nWindow); they never wait for each other, only for the commits. A commit that
/// returns false ends the run; the results of later indexes are dropped. The compute calls must
/// not depend on each other. Returns false when a commit ended the run.
template <class Compute, class Commit>
bool RunInOrder(std::size_t n, int nThreads, std::size_t nWindow, Compute&& compute, Commit&& commit)
{
    if (nThreads <= 1 || n <= 1)
    {
        for (std::size_t i = 0; i < n; ++i)
        {
            compute(i, 0);
            if (!commit(i))
                return false;
        }
        return true;
    }
    std::mutex mutex;
    std::condition_variable ready; ///< the result the calling thread waits for is there
    std::condition_variable room;  ///< a commit made room in the window, or the run stops
    std::vector<char> done(n, 0);
    std::size_t nNext = 0;
    std::size_t nCommitted = 0;
    bool bStop = false;
    const auto work = [&](int t) {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;)
        {
            room.wait(lock, [&] { return bStop || nNext >= n || nNext < nCommitted + nWindow; });
            if (bStop || nNext >= n)
                return;
            const std::size_t i = nNext++;
            lock.unlock();
            compute(i, t);
            lock.lock();
            done[i] = 1;
            if (i == nCommitted)
                ready.notify_one();
        }
    };
    bool bCompleted = true;
    {
        std::vector<std::jthread> workers;
        workers.reserve(static_cast<std::size_t>(nThreads));
        for (int t = 0; t < nThreads; ++t)
            workers.emplace_back(work, t);
        for (std::size_t i = 0; i < n; ++i)
        {
            {
                std::unique_lock<std::mutex> lock(mutex);
                ready.wait(lock, [&] { return done[i] != 0; });
            }
            const bool bGo = commit(i);
            std::lock_guard<std::mutex> lock(mutex);
            if (bGo)
                nCommitted = i + 1;
            else
                bStop = true;
            room.notify_all();
            if (!bGo)
            {
                bCompleted = false;
                break;
            }
        }
    }
    return bCompleted;
}

