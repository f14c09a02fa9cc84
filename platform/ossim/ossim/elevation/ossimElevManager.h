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
class ossimGeoidEgm96;
class ossimKeywordlist;

/// Process-wide elevation service. Its sources come from the preferences keyword list
/// (ossimInit): "elevation_manager.elevation_source<N>." blocks with connection_string,
/// type (image_directory or srtm_directory), max_open_cells and geoid.type, asked in the
/// order of N; "elevation_manager.use_geoid_if_null". Uninitialised it has no source and
/// every height is NaN.
///
/// Heights of a source are above mean sea level unless its geoid.type is "none" (heights
/// above the ellipsoid); height above the ellipsoid = height above MSL + EGM96 undulation.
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
    bool getUseGeoidIfNullFlag() const { return m_useGeoidIfNull; }
    /// Grows with every change of the sources, so that values derived from them can be kept.
    std::uint64_t getGeneration() const { return m_generation.load(std::memory_order_acquire); }

private:
    ossimElevManager();
    double heightAboveEllipsoidLocked(double lat, double lon, bool useGeoidIfNull);

    mutable std::recursive_mutex m_mutex;
    std::vector<std::unique_ptr<ossimElevSource>> m_sources;
    std::unique_ptr<ossimGeoidEgm96> m_geoid;
    bool m_useGeoidIfNull = false;
    std::atomic<std::uint64_t> m_generation{1};
};
