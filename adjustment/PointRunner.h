#pragma once

// The tie points of a block adjustment on the worker threads: their rays meet the elevation
// surface, most of the work of an iteration, of the check of the result models and of the
// check files.

#include "adjustment/RunInOrder.h"

#include <ossim/elevation/ossimElevManager.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

/// Tie points of a run are handed to the workers in runs of this many: one by one, the threads
/// queued on the runner's lock for most of the time.
inline constexpr size_t kPointChunk = 64;
/// Items a worker must get at least for its thread to gain more than it costs to start and to
/// feed: a small block stays on the calling thread.
inline constexpr size_t kPointsPerWorker = 256;

/// Workers for n items, each getting at least nPerWorker: from 1 to nThreads.
inline int WorkersFor(int nThreads, size_t n, size_t nPerWorker)
{
    return static_cast<int>(std::clamp<size_t>(n / nPerWorker, 1, static_cast<size_t>(std::max(1, nThreads))));
}

/// Runs compute(t, r) for the tie points t = 0 .. n - 1 on nThreads workers, in runs of
/// kPointChunk, each worker reading heights through an elevation reader of its own, and
/// commit(t, r) on the calling thread in point order, so that nothing depends on the number of
/// threads; r is the point's slot in a ring of results that compute fills and commit reads.
template <class R, class Compute, class Commit>
void RunPointsInOrder(size_t nPoints, int nThreads, std::vector<std::unique_ptr<ossimElevReader>>& readers,
                      Compute&& compute, Commit&& commit)
{
    while (readers.size() < static_cast<size_t>(std::max(1, nThreads)))
        readers.push_back(std::make_unique<ossimElevReader>());
    // Runs ahead of the last commit: enough that a worker the system holds back on a busy machine
    // does not stop the others for long.
    const size_t nWindow = static_cast<size_t>(std::max(1, nThreads)) * 32;
    const size_t nSlots = nWindow * kPointChunk;
    std::vector<R> ring(std::min(nSlots, nPoints));
    RunInOrder(
        (nPoints + kPointChunk - 1) / kPointChunk, nThreads, nWindow,
        [&](size_t c, int nWorker) {
            const ossimElevReaderScope scope(*readers[static_cast<size_t>(nWorker)]);
            for (size_t t = c * kPointChunk; t < std::min(nPoints, (c + 1) * kPointChunk); ++t)
                compute(t, ring[t % nSlots]);
        },
        [&](size_t c) {
            for (size_t t = c * kPointChunk; t < std::min(nPoints, (c + 1) * kPointChunk); ++t)
                commit(t, ring[t % nSlots]);
            return true;
        });
}

