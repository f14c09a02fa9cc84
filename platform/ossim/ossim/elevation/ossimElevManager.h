#pragma once

#include "ossim/base/ossimGpt.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class ossimElevSource;
class ossimElevSourceReader;
class ossimGeoidEgm96;
class ossimKeywordlist;

/// The sources of one state of the elevation manager, fixed once loaded.
struct ossimElevSources;

/// Elevation reads of one thread through datasets, transformations and DEM blocks of its own,
/// so that threads do not wait for each other: with an ossimElevReaderScope on the thread, the
/// manager's lock covers only taking its list of sources. Follows the manager's changes.
class ossimElevReader
{
public:
    ossimElevReader();
    ~ossimElevReader();
    ossimElevReader(const ossimElevReader&) = delete;
    ossimElevReader& operator=(const ossimElevReader&) = delete;

private:
    friend class ossimElevManager;
    std::shared_ptr<const ossimElevSources> m_sources;
    std::vector<std::unique_ptr<ossimElevSourceReader>> m_readers;
};

/// While it lives, the calling thread's queries of the elevation manager read through `reader`.
class ossimElevReaderScope
{
public:
    explicit ossimElevReaderScope(ossimElevReader& reader);
    ~ossimElevReaderScope();
    ossimElevReaderScope(const ossimElevReaderScope&) = delete;
    ossimElevReaderScope& operator=(const ossimElevReaderScope&) = delete;

private:
    ossimElevReader* m_previous;
};

/// Process-wide elevation service. Its sources come from the preferences keyword list
/// (ossimInit): "elevation_manager.elevation_source<N>." blocks with connection_string,
/// type (image_directory or srtm_directory), max_open_cells and geoid.type, asked in the
/// order of N; "elevation_manager.use_geoid_if_null". Uninitialised it has no source and
/// every height is NaN.
///
/// Heights of a source are above mean sea level unless its geoid.type is "none" (heights
/// above the ellipsoid); height above the ellipsoid = height above MSL + EGM96 undulation.
/// Any thread may ask; without an ossimElevReaderScope the threads take turns.
class ossimElevManager
{
public:
    static ossimElevManager* instance();
    ~ossimElevManager();

    /// Height above the WGS84 ellipsoid at the point's latitude and longitude. Without
    /// elevation data there: the geoid undulation (sea level) when use_geoid_if_null is set,
    /// else NaN.
    double getHeightAboveEllipsoid(const ossimGpt& gpt);
    /// Height above the WGS84 ellipsoid from the first source with data; NaN without data,
    /// whatever use_geoid_if_null says.
    double getHeightAboveEllipsoidFromData(const ossimGpt& gpt);
    /// Height above mean sea level from the first source with data; NaN without data.
    double getHeightAboveMSL(const ossimGpt& gpt);
    /// EGM96 undulation at the point; NaN when the geoid grid is not available.
    double getOffsetFromEllipsoid(const ossimGpt& gpt);

    /// Where a line of sight meets the surface of getHeightAboveEllipsoidFromData: the geoid
    /// is no surface here, a point placed at sea level under a hill is kilometres off. The line
    /// is given as the ground point at each height above the ellipsoid; the search starts at
    /// startHeight and looks for data within ± searchRange metres when there is none there.
    /// On success `result` lies on the line, its height within 1 mm of the surface's.
    /// False, `result` untouched, when the line meets no elevation data or its steps towards
    /// the intersection leave the data.
    bool intersectLineOfSight(const std::function<ossimGpt(double)>& pointAtHeight, double startHeight,
                              double searchRange, ossimGpt& result);

    /// Replaces every source with those of the preferences; the problems met (unreadable
    /// files, a missing geoid grid) are returned and reported through CPLError. A source whose
    /// folder does not exist is left out silently.
    std::vector<std::string> loadState(const ossimKeywordlist& kwl, const char* prefix = "elevation_manager.");
    /// Back to the uninitialised state: no source, NaN everywhere.
    void clear();
    std::size_t getNumberOfElevationDatabases() const;
    bool getUseGeoidIfNullFlag() const;
    /// DEM files the calling thread could not open (too many open files, a file gone) since it
    /// started: a height that is NaN while this grew is missing for that, not for want of data.
    static std::uint64_t getOpenFailuresOfThisThread();
    /// Counts one such failure of the calling thread (the cell readers).
    static void noteOpenFailure();
    /// Grows with every change of the sources, so that values derived from them can be kept.
    std::uint64_t getGeneration() const { return m_generation.load(std::memory_order_acquire); }

private:
    ossimElevManager();
    /// Runs f(sources, readers) with the calling thread's reader, or under the lock with the
    /// manager's own readers.
    template <class F>
    auto withReaders(F&& f);
    void install(std::shared_ptr<const ossimElevSources> sources);

    mutable std::recursive_mutex m_mutex;
    std::shared_ptr<const ossimElevSources> m_sources;
    std::vector<std::unique_ptr<ossimElevSourceReader>> m_readers; ///< for m_sources, under m_mutex
    std::atomic<std::uint64_t> m_generation{1};
};
