#pragma once

// The automatic tie-point search: a ground grid over the block, normalised cross-correlation of
// every grid point in the images that see it, and the per-image-pair homography filter. The
// steps pass their results through files of the project folder (RawTiePoints.dat,
// MatchedTiePoints.dat, AutomaticTiePoints.tps).

#include "cad/cad.h"

#include <QString>

#include <cstddef>

class CPgon;
class CProgressSink;
class CProjectState;

/// One search over the project. Runs on the user-interface thread: progress goes to the search
/// dialog's bar and drawing, events are pumped at every grid node and every matched point, and
/// the search stops where the operator's abort request (state.Progress()->IsCanceled()) is
/// polled. The grid nodes and the points are computed on worker threads in blocks and taken over
/// in their order on the calling thread, so every thread count gives the same files.
class CSearchTiePoints
{
public:
    /// Names of the search's files in the project folder.
    static const QString RawTiePointsFile;     ///< "RawTiePoints.dat"
    static const QString MatchedTiePointsFile; ///< "MatchedTiePoints.dat"
    /// Page offering elevation tiles, opened when no grid node has an elevation.
    static const QString ElevationDownloadAddress;

    /// @param pOwner    the project (not owned); null makes every step return 0.
    /// @param hDrawing  the search dialog's drawing, or 0: then nothing is drawn.
    /// @param pProgress the search dialog's progress bar (not owned), or null: no progress shown.
    CSearchTiePoints(CProjectState* pOwner, VDWG hDrawing, CProgressSink* pProgress);
    virtual ~CSearchTiePoints();
    CSearchTiePoints(const CSearchTiePoints&) = delete;
    CSearchTiePoints& operator=(const CSearchTiePoints&) = delete;

    /// Worker threads for grid nodes and points; 0 (the default) uses every core.
    void SetThreadCount(int nThreads) { m_nThreads = nThreads; }
    /// The view of the dialog's drawing, zoomed to the footprints by Run; may stay null.
    void SetView(VHWND hView) { m_hView = hView; }

    /// Checks the images, unites the used footprints, runs GenerateGrid, Match and Filter, and
    /// on success reloads the project's tie points from both tie-point files and deletes
    /// RawTiePoints.dat. Returns 1 on success, also after an abort during the matching (the
    /// points matched until then are filtered and kept). On failure or an abort during the grid
    /// the project's tie points and AutomaticTiePoints.tps are left as they were before the
    /// search, and 0 is returned.
    int Run();

    /// Writes RawTiePoints.dat: the nodes at spacing s (project units) over the bounding box of
    /// `pgUnion` that have a DEM height and lie on at least two used images. A grid of more than
    /// a million nodes runs only after the operator answered Yes to its size and estimated time.
    /// Returns 1 when the file was written, 0 when it cannot start, the operator declined or
    /// aborted, no node has a height (after the question of downloading elevation data) or the
    /// file cannot be written; the file is then removed.
    int GenerateGrid(const CPgon& pgUnion, double dSpacing);
    /// The same with spacings sx along X and sy along Y.
    int GenerateGrid(const CPgon& pgUnion, double sx, double sy);

    /// Matches the points of RawTiePoints.dat, writes every point's result to
    /// MatchedTiePoints.dat and the points with at least two observations to
    /// AutomaticTiePoints.tps. Returns the tie-point writer's result; 0 when it cannot start, the
    /// grid file is damaged or an image it needs cannot be opened ("Unable to read one or more
    /// images!"). After an abort the points matched so far are written.
    int Match();

    /// Reads AutomaticTiePoints.tps, removes the outliers of the per-image-pair homography test
    /// and writes the rest back. The project's tie points are not touched. Returns 1 when the
    /// file was written.
    int Filter();

    /// Automatic tie points the last Filter wrote; 0 before it and after a failed Run.
    int GetFoundCount() const { return m_nFound; }

private:
    CProgressSink& Bar() const;
    /// A grid of nNodes nodes none of which has a height: the reason in the log and the question
    /// of downloading elevation data (with the address in a box when no program opens it).
    void AskForElevationData(size_t nNodes) const;
    int ThreadCount() const;

    CProjectState* m_pOwner;
    VDWG m_hDrawing;
    VHWND m_hView = nullptr;
    CProgressSink* m_pProgress;
    int m_nThreads = 0;
    int m_nFound = 0;
};
