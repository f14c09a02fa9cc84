/*
 * Answers height queries from an ordered list of elevation sources and finds where a line of sight
 * meets their surface. The queries run through withReaders, which hands them either the calling
 * thread's own readers or the shared ones under the mutex. loadState and clear build a new source
 * set and pass it to install, which swaps it in and publishes a new generation number. A thread's
 * own reader compares that number with its set's at its next query and rebuilds itself, so a query
 * already running finishes on the set it started with.
 */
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

// The reader the calling thread's queries go through (ossimElevReaderScope); null: the shared one.
thread_local ossimElevReader* t_reader = nullptr;
// DEM files the thread could not open.
thread_local std::uint64_t t_openFailures = 0;
}

// Handed out as a shared pointer to const, so a thread reader can go on using a replaced set
// without the lock; the set is freed when its last holder lets go.
struct ossimElevSources
{
    std::vector<std::unique_ptr<ossimElevSource>> sources;
    std::shared_ptr<const ossimGeoidEgm96> geoid;
    bool useGeoidIfNull = false;
    // Stamped before install, which copies it to m_generation; a thread reader whose set carries
    // another number is stale.
    std::uint64_t generation = 0;
};

namespace
{
// Reader i belongs to source i, and the height functions index both lists together. The readers
// keep references into the sources, so they must be destroyed before the set is.
std::vector<std::unique_ptr<ossimElevSourceReader>> readersOf(const ossimElevSources& s)
{
    std::vector<std::unique_ptr<ossimElevSourceReader>> readers;
    for (const auto& source : s.sources)
        readers.push_back(std::make_unique<ossimElevSourceReader>(*source));
    return readers;
}

// The geoid pointer is null until the first load, which gives NaN here.
double undulationAt(const ossimElevSources& s, double lat, double lon)
{
    return s.geoid ? s.geoid->offsetFromEllipsoid(lat, lon) : std::nan("");
}

// Height above the ellipsoid from the first source with data; the geoid where none has data
// and the sources ask for it (useGeoidIfNull), else NaN.
double heightAboveEllipsoid(const ossimElevSources& s,
                            std::vector<std::unique_ptr<ossimElevSourceReader>>& readers, double lat,
                            double lon, bool useGeoidIfNull)
{
    // A line of sight may yield a point without coordinates; NaN then means no height.
    if (std::isnan(lat) || std::isnan(lon))
        return std::nan("");
    for (std::size_t i = 0; i < readers.size(); ++i)
    {
        // The first source with a height decides. With 100 m above sea level and an undulation of
        // 45 m the result is 145 m; if the undulation is NaN the result is NaN too, and later
        // sources are not asked.
        const double h = readers[i]->heightAt(lon, lat);
        if (!std::isnan(h))
            return s.sources[i]->heightsAboveMsl() ? h + undulationAt(s, lat, lon) : h;
    }
    // Sea level lies at the undulation above the ellipsoid, so the undulation itself is the height
    // returned here.
    return useGeoidIfNull ? undulationAt(s, lat, lon) : std::nan("");
}
}

// Constructor and destructor are defined here because the header only forward-declares the types
// that m_sources and m_readers point to.
ossimElevReader::ossimElevReader() = default;
ossimElevReader::~ossimElevReader() = default;

// Keeps the scope that was active before, so scopes nest when destroyed in reverse order. Only a
// pointer to the reader is stored: the reader must outlive the scope, and the scope must end on
// the thread that created it.
ossimElevReaderScope::ossimElevReaderScope(ossimElevReader& reader) : m_previous(t_reader)
{
    t_reader = &reader;
}

ossimElevReaderScope::~ossimElevReaderScope()
{
    t_reader = m_previous;
}

std::uint64_t ossimElevManager::getOpenFailuresOfThisThread()
{
    return t_openFailures;
}

void ossimElevManager::noteOpenFailure()
{
    ++t_openFailures;
}

ossimElevManager* ossimElevManager::instance()
{
    static ossimElevManager manager;
    return &manager;
}

// Starts with an empty set, so m_sources can be dereferenced without a null check.
ossimElevManager::ossimElevManager() : m_sources(std::make_shared<ossimElevSources>()) {}
ossimElevManager::~ossimElevManager() = default;

// With a scope active, f runs without the mutex on the thread's own snapshot; the mutex is taken
// only to copy the shared pointer when the generations differ. Without one, f runs with the mutex
// held for its whole duration, including callbacks such as pointAtHeight.
template <class F>
auto ossimElevManager::withReaders(F&& f)
{
    if (ossimElevReader* reader = t_reader)
    {
        if (!reader->m_sources
            || reader->m_sources->generation != m_generation.load(std::memory_order_acquire))
        {
            // The readers go before the sources they read, which the next line may release.
            reader->m_readers.clear();
            {
                std::lock_guard lock(m_mutex);
                reader->m_sources = m_sources;
            }
            reader->m_readers = readersOf(*reader->m_sources);
        }
        return f(*reader->m_sources, reader->m_readers);
    }
    std::lock_guard lock(m_mutex);
    return f(*m_sources, m_readers);
}

// Building the new readers first means the assignment destroys the old ones while m_sources still
// holds the set they refer to. The generation is stored last, and a thread that sees it early
// waits at the mutex until the swap is complete.
void ossimElevManager::install(std::shared_ptr<const ossimElevSources> sources)
{
    std::lock_guard lock(m_mutex);
    m_readers = readersOf(*sources);
    m_sources = std::move(sources);
    m_generation.store(m_sources->generation, std::memory_order_release);
}

void ossimElevManager::clear()
{
    auto empty = std::make_shared<ossimElevSources>();
    // Held across the nested install, which locks again; this needs the mutex to be recursive.
    // Reading the generation and storing its successor under one lock keeps two changes from
    // taking the same number.
    std::lock_guard lock(m_mutex);
    empty->geoid = m_sources->geoid;
    empty->generation = m_generation.load() + 1;
    install(std::move(empty));
}

std::size_t ossimElevManager::getNumberOfElevationDatabases() const
{
    std::lock_guard lock(m_mutex);
    return m_sources->sources.size();
}

bool ossimElevManager::getUseGeoidIfNullFlag() const
{
    std::lock_guard lock(m_mutex);
    return m_sources->useGeoidIfNull;
}

std::vector<std::string> ossimElevManager::loadState(const ossimKeywordlist& kwl, const char* prefix)
{
    // The cells are opened as GDAL datasets, so the drivers must be registered before the sources
    // below list their files.
    GDALAllRegister();
    const std::string pre = prefix ? prefix : "";
    const std::string sourcePrefix = pre + "elevation_source";
    // Source blocks ordered by their number, whatever the order of the keys.
    std::map<int, std::string> blocks;
    for (const auto& [key, value] : kwl.getMap())
    {
        if (key.compare(0, sourcePrefix.size(), sourcePrefix) != 0)
            continue;
        // The number is what stands between the prefix and the next dot: "elevation_source12.type"
        // gives 12 and the block "elevation_source12.". Keys with no dot or no number are passed
        // over.
        const std::size_t dot = key.find('.', sourcePrefix.size());
        if (dot == std::string::npos || dot == sourcePrefix.size())
            continue;
        const std::string number = key.substr(sourcePrefix.size(), dot - sourcePrefix.size());
        // Digits only and at most six of them, so std::stoi can neither throw nor overflow.
        if (number.find_first_not_of("0123456789") != std::string::npos || number.size() > 6)
            continue;
        // emplace keeps the first block met for a number, so "1" and "01" do not both become
        // sources.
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
        // Missing gives 50, 0 gives 1 and 5000 gives 1000.
        const int maxOpen = maxOpenText.empty() ? 50 : std::clamp(maxOpenText.toInt(), 1, 1000);
        ossimElevSource::Kind kind;
        if (type == "image_directory")
            kind = ossimElevSource::Kind::ImageDirectory;
        else if (type == "srtm_directory")
            kind = ossimElevSource::Kind::SrtmDirectory;
        else
        {
            problems.push_back("elevation source " + std::to_string(number) + " has an unknown type \"" + type
                               + "\"");
            continue;
        }
        // The preferences name the support data's tile folders whether or not tiles were ever
        // put there: a folder that does not exist gives no heights, and is no problem.
        if (!ossimFilename(folder).isDir())
            continue;
        sources.push_back(std::make_unique<ossimElevSource>(kind, folder, geoidType != "none", maxOpen, problems));
    }

    auto geoid = std::make_shared<ossimGeoidEgm96>();
    std::string geoidError;
    // A failed geoid load is reported but does not stop the sources from being installed.
    if (!geoid->load(geoidError))
        problems.push_back(geoidError);

    auto loaded = std::make_shared<ossimElevSources>();
    loaded->sources = std::move(sources);
    loaded->geoid = std::move(geoid);
    loaded->useGeoidIfNull = ossimString(kwl.findKey(pre + "use_geoid_if_null")).toBool();
    {
        // The slow listing of files is already done, so shared queries are held up only for the
        // swap.
        std::lock_guard lock(m_mutex);
        loaded->generation = m_generation.load() + 1;
        install(std::move(loaded));
    }
    for (const std::string& p : problems)
        CPLError(CE_Warning, CPLE_AppDefined, "Elevation: %s", p.c_str());
    return problems;
}

double ossimElevManager::getOffsetFromEllipsoid(const ossimGpt& gpt)
{
    return withReaders([&](const ossimElevSources& s, auto&) { return undulationAt(s, gpt.lat, gpt.lon); });
}

double ossimElevManager::getHeightAboveMSL(const ossimGpt& gpt)
{
    return withReaders([&](const ossimElevSources& s, auto& readers) {
        if (std::isnan(gpt.lat) || std::isnan(gpt.lon))
            return std::nan("");
        for (std::size_t i = 0; i < readers.size(); ++i)
        {
            const double h = readers[i]->heightAt(gpt.lon, gpt.lat);
            if (std::isnan(h))
                continue;
            // The reverse of the ellipsoid conversion: 145 m above the ellipsoid with an
            // undulation of 45 m is 100 m above sea level.
            return s.sources[i]->heightsAboveMsl() ? h : h - undulationAt(s, gpt.lat, gpt.lon);
        }
        return std::nan("");
    });
}

double ossimElevManager::getHeightAboveEllipsoid(const ossimGpt& gpt)
{
    return withReaders([&](const ossimElevSources& s, auto& readers) {
        return heightAboveEllipsoid(s, readers, gpt.lat, gpt.lon, s.useGeoidIfNull);
    });
}

double ossimElevManager::getHeightAboveEllipsoidFromData(const ossimGpt& gpt)
{
    return withReaders([&](const ossimElevSources& s, auto& readers) {
        return heightAboveEllipsoid(s, readers, gpt.lat, gpt.lon, false);
    });
}

bool ossimElevManager::intersectLineOfSight(const std::function<ossimGpt(double)>& pointAtHeight,
                                            double startHeight, double searchRange, ossimGpt& result)
{
    return withReaders([&](const ossimElevSources& s, auto& readers) {
        if (s.sources.empty())
            return false;
        // r(h) = surface height under the line's point at height h, minus h: positive below the
        // surface, negative above it. Its root is the intersection.
        const auto residual = [&](double h) {
            const ossimGpt g = pointAtHeight(h);
            return heightAboveEllipsoid(s, readers, g.lat, g.lon, false) - h;
        };

        double h = startHeight;
        double r = residual(h);
        for (int k = 1; std::isnan(r) && k <= 8 && std::isfinite(searchRange); ++k)
        {
            // Probes alternate above and below in quarters of the range. From 200 m with a range
            // of 1000 m they are 450, -50, 700, -300, 950, -550, 1200 and -800 m, ending at the
            // first height with data.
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
            // A bracket this narrow with the residual still too large means the surface jumps
            // across the line there; no height meets the tolerance, so the search fails.
            if (bracketed && std::abs(above - below) <= kHeightTolerance * 1e-3)
                break;
            // Secant step; the first step follows the surface height (fixed point). Within a
            // bracket a step that leaves it is replaced by bisection.
            double next = !std::isnan(rPrev) && r != rPrev ? h - r * (h - hPrev) / (r - rPrev) : h + r;
            if (bracketed && !(next > std::min(below, above) && next < std::max(below, above)))
                next = 0.5 * (below + above);
            // For a residual of 50 - 0.5h, starting at 0: r is 50, so the first step goes to 50,
            // where r is 25; the secant step then lands on 100, where r is 0.
            double rNext = residual(next);
            // A step into a gap in the data is retried once at the middle of the bracket. Without
            // a bracket, or with a gap there too, the search gives up.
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
    });
}
