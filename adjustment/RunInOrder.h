#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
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
/// An exception from compute(i) or commit(i) ends the run as on one thread: the indexes before
/// i are committed, the workers take no further index and are joined, and the exception is
/// rethrown on the calling thread.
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
    std::condition_variable ready; ///< the result the calling thread waits for is there, or a compute failed
    std::condition_variable room;  ///< a commit made room in the window, or the run stops
    std::vector<char> done(n, 0);
    std::size_t nNext = 0;
    std::size_t nCommitted = 0;
    bool bStop = false;
    std::size_t nFailed = n;    ///< the lowest index whose compute or commit threw
    std::exception_ptr failure; ///< its exception
    // Under the lock: index i threw e.
    const auto fail = [&](std::size_t i, std::exception_ptr e) {
        if (i < nFailed)
        {
            nFailed = i;
            failure = std::move(e);
        }
        bStop = true;
        room.notify_all();
        ready.notify_one();
    };
    const auto work = [&](int t) {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;)
        {
            room.wait(lock, [&] { return bStop || nNext >= n || nNext < nCommitted + nWindow; });
            if (bStop || nNext >= n)
                return;
            const std::size_t i = nNext++;
            lock.unlock();
            try
            {
                compute(i, t);
            }
            catch (...)
            {
                // The indexes below i are taken already and still come to their commits.
                lock.lock();
                fail(i, std::current_exception());
                return;
            }
            lock.lock();
            done[i] = 1;
            if (i == nCommitted)
                ready.notify_one();
        }
    };
    bool bCompleted = true;
    std::size_t nEnded = n; ///< the index whose commit returned false
    {
        std::vector<std::jthread> workers;
        workers.reserve(static_cast<std::size_t>(nThreads));
        try
        {
            for (int t = 0; t < nThreads; ++t)
                workers.emplace_back(work, t);
        }
        catch (...)
        {
            // A thread that cannot be started: the run ends before its first commit.
            std::lock_guard<std::mutex> lock(mutex);
            fail(0, std::current_exception());
        }
        for (std::size_t i = 0; i < n; ++i)
        {
            {
                std::unique_lock<std::mutex> lock(mutex);
                ready.wait(lock, [&] { return done[i] != 0 || i >= nFailed; });
                if (i >= nFailed)
                    break;
            }
            bool bGo = false;
            try
            {
                bGo = commit(i);
            }
            catch (...)
            {
                std::lock_guard<std::mutex> lock(mutex);
                fail(i, std::current_exception());
                break;
            }
            std::lock_guard<std::mutex> lock(mutex);
            if (bGo)
                nCommitted = i + 1;
            else
                bStop = true;
            room.notify_all();
            if (!bGo)
            {
                bCompleted = false;
                nEnded = i;
                break;
            }
        }
    } // the workers are joined here
    // A compute that threw after a commit ended the run would not have run on one thread.
    if (failure && nFailed <= nEnded)
        std::rethrow_exception(failure);
    return bCompleted;
}
