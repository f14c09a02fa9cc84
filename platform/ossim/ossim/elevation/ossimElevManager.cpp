#include "ossim/elevation/ossimElevManager.h"

#include "ossim/base/ossimKeywordlist.h"
#include "ossim/elevation/ossimElevSource.h"
#include "ossim/elevation/ossimGeoidEgm96.h"

#include <cpl_error.h>
#include <gdal.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace
{
// Height agreement at which the line of sight counts as on the surface (metres).
constexpr double kHeightTolerance = 1e-3;
}

ossimElevManager* ossimElevManager::instance()
{
    static ossimElevManager manager;
    return &manager;
}

ossimElevManager::ossimElevManager() = default;
ossimElevManager::~ossimElevManager() = default;

void ossimElevManager::clear()
{
    std::lock_guard lock(m_mutex);
    m_sources.clear();
    m_useGeoidIfNull = false;
    m_generation.fetch_add(1, std::memory_order_acq_rel);
}

std::size_t ossimElevManager::getNumberOfElevationDatabases() const
{
    std::lock_guard lock(m_mutex);
    return m_sources.size();
}

std::vector<std::string> ossimElevManager::loadState(const ossimKeywordlist& kwl, const char* prefix)
{
    GDALAllRegister();
    const std::string pre = prefix ? prefix : "";
    const std::string sourcePrefix = pre + "elevation_source";
    // Source blocks ordered by their number, whatever the order of the keys.
    std::map<int, std::string> blocks;
    for (const auto& [key, value] : kwl.getMap())
    {
        if (key.compare(0, sourcePrefix.size(), sourcePrefix) != 0)
            continue;
        const std::size_t dot = key.find('.', sourcePrefix.size());
        if (dot == std::string::npos || dot == sourcePrefix.size())
            continue;
        const std::string number = key.substr(sourcePrefix.size(), dot - sourcePrefix.size());
        if (number.find_first_not_of("0123456789") != std::string::npos || number.size() > 6)
            continue;
        blocks.emplace(std::stoi(number), key.substr(0, dot + 1));
    }

    std::vector<std::string> problems;
    std::vector<std::unique_ptr<ossimElevSource>> sources;
    for (const auto& [number, block] : blocks)
    {
        std::string folder = kwl.findKey(block + "connection_string");
        std::replace(folder.begin(), folder.end(), '\\', '/');
        const ossimString type = ossimString(kwl.findKey(block + "type")).downcase();
        const ossimString geoidType = ossimString(kwl.findKey(block + "geoid.type")).downcase();
        const ossimString maxOpenText = kwl.findKey(block + "max_open_cells");
        const int maxOpen = maxOpenText.empty() ? 50 : std::clamp(maxOpenText.toInt(), 1, 1000);
        ossimElevSource::Kind kind;
        if (type == "image_directory")
            kind = ossimElevSource::Kind::ImageDirectory;
        else if (type == "srtm_directory")
            kind = ossimElevSource::Kind::SrtmDirectory;
        else
        {
            problems.push_back("elevation source " + std::to_string(number) + " has an unknown type \"" + type + "\"");
            continue;
        }
        // The preferences name the support data's tile folders whether or not tiles were ever
        // put there: a folder that does not exist gives no heights, and is no problem.
        if (!ossimFilename(folder).isDir())
            continue;
        sources.push_back(std::make_unique<ossimElevSource>(kind, folder, geoidType != "none", maxOpen, problems));
    }

    auto geoid = std::make_unique<ossimGeoidEgm96>();
    std::string geoidError;
    if (!geoid->load(geoidError))
        problems.push_back(geoidError);

    {
        std::lock_guard lock(m_mutex);
        m_sources.swap(sources);
        m_geoid = std::move(geoid);
        m_useGeoidIfNull = ossimString(kwl.findKey(pre + "use_geoid_if_null")).toBool();
        m_generation.fetch_add(1, std::memory_order_acq_rel);
    }
    for (const std::string& p : problems)
        CPLError(CE_Warning, CPLE_AppDefined, "Elevation: %s", p.c_str());
    return problems;
}

double ossimElevManager::getOffsetFromEllipsoid(const ossimGpt& gpt)
{
    std::lock_guard lock(m_mutex);
    return m_geoid ? m_geoid->offsetFromEllipsoid(gpt.lat, gpt.lon) : std::nan("");
}

double ossimElevManager::getHeightAboveMSL(const ossimGpt& gpt)
{
    std::lock_guard lock(m_mutex);
    if (std::isnan(gpt.lat) || std::isnan(gpt.lon))
        return std::nan("");
    for (const auto& source : m_sources)
    {
        const double h = source->heightAt(gpt.lon, gpt.lat);
        if (std::isnan(h))
            continue;
        if (source->heightsAboveMsl())
            return h;
        return m_geoid ? h - m_geoid->offsetFromEllipsoid(gpt.lat, gpt.lon) : std::nan("");
    }
    return std::nan("");
}

double ossimElevManager::heightAboveEllipsoidLocked(double lat, double lon, bool useGeoidIfNull)
{
    if (std::isnan(lat) || std::isnan(lon))
        return std::nan("");
    const double undulation = m_geoid ? m_geoid->offsetFromEllipsoid(lat, lon) : std::nan("");
    for (const auto& source : m_sources)
    {
        const double h = source->heightAt(lon, lat);
        if (!std::isnan(h))
            return source->heightsAboveMsl() ? h + undulation : h;
    }
    return useGeoidIfNull ? undulation : std::nan("");
}

double ossimElevManager::getHeightAboveEllipsoid(const ossimGpt& gpt)
{
    std::lock_guard lock(m_mutex);
    return heightAboveEllipsoidLocked(gpt.lat, gpt.lon, m_useGeoidIfNull);
}

double ossimElevManager::getHeightAboveEllipsoidFromData(const ossimGpt& gpt)
{
    std::lock_guard lock(m_mutex);
    return heightAboveEllipsoidLocked(gpt.lat, gpt.lon, false);
}

bool ossimElevManager::intersectLineOfSight(const std::function<ossimGpt(double)>& pointAtHeight,
                                            double startHeight, double searchRange, ossimGpt& result)
{
    std::lock_guard lock(m_mutex);
    if (m_sources.empty())
        return false;
    // r(h) = surface height under the line's point at height h, minus h: positive below the
    // surface, negative above it. Its root is the intersection.
    const auto residual = [&](double h) {
        const ossimGpt g = pointAtHeight(h);
        return heightAboveEllipsoidLocked(g.lat, g.lon, false) - h;
    };

    double h = startHeight;
    double r = residual(h);
    for (int k = 1; std::isnan(r) && k <= 8 && std::isfinite(searchRange); ++k)
    {
        h = startHeight + (k % 2 ? 1.0 : -1.0) * searchRange * ((k + 1) / 2) / 4.0;
        r = residual(h);
    }
    if (std::isnan(r))
        return false;

    double below = std::nan(""), above = std::nan(""); // bracket: r(below) > 0 > r(above)
    double hPrev = std::nan(""), rPrev = std::nan("");
    for (int iter = 0; iter < 100; ++iter)
    {
        if (std::abs(r) <= kHeightTolerance)
        {
            result = pointAtHeight(h);
            result.hgt = h;
            return true;
        }
        (r > 0.0 ? below : above) = h;
        const bool bracketed = !std::isnan(below) && !std::isnan(above);
        if (bracketed && std::abs(above - below) <= kHeightTolerance * 1e-3)
            break;
        // Secant step; the first step follows the surface height (fixed point). Within a
        // bracket a step that leaves it is replaced by bisection.
        double next = !std::isnan(rPrev) && r != rPrev ? h - r * (h - hPrev) / (r - rPrev) : h + r;
        if (bracketed && !(next > std::min(below, above) && next < std::max(below, above)))
            next = 0.5 * (below + above);
        double rNext = residual(next);
        if (std::isnan(rNext) && bracketed)
        {
            next = 0.5 * (below + above);
            rNext = residual(next);
        }
        if (std::isnan(rNext))
            break;
        hPrev = h;
        rPrev = r;
        h = next;
        r = rNext;
    }
    return false;
}
