/*
 * Lists the usable rasters of a folder once, then answers heights from them through readers that
 * share a budget of open datasets. A query walks the cells in name order, and a cell that had to
 * be opened is recorded, which may close older ones. Readers refer to the source and its cells, so
 * the source must outlive them.
 */
#include "ossim/elevation/ossimElevSource.h"

#include "ossim/base/ossimString.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <regex>

namespace fs = std::filesystem;

ossimElevSource::ossimElevSource(Kind kind, const std::string& folder, bool heightsAboveMsl, int maxOpenCells,
                                 std::vector<std::string>& problems)
    : m_folder(folder), m_aboveMsl(heightsAboveMsl),
      m_maxOpen(static_cast<std::size_t>(std::max(1, maxOpenCells)))
{
    std::vector<std::string> files;
    // Errors end the listing instead of throwing, so an unreadable folder yields no cells. Each
    // file's check has its own code, so that one failing does not end the loop.
    std::error_code ec;
    static const std::regex srtmName("^[ns][0-9]{2}[ew][0-9]{3}\\.hgt$");
    for (fs::directory_iterator it(fs::path(folder), ec), end; !ec && it != end; it.increment(ec))
    {
        std::error_code fileEc;
        if (!it->is_regular_file(fileEc))
            continue;
        const ossimString name = ossimString(it->path().filename().string()).downcase();
        const bool wanted = kind == Kind::SrtmDirectory
                                ? std::regex_match(name.string(), srtmName)
                                : (name.size() > 4 && (name.ends_with(".tif") || name.ends_with(".tiff")));
        if (wanted)
            files.push_back(it->path().string());
    }
    // Directory order is unspecified; sorting makes the choice between overlapping cells
    // repeatable.
    std::sort(files.begin(), files.end());
    for (const std::string& file : files)
    {
        auto cell = std::make_unique<ossimElevCell>(file);
        std::string error;
        if (!cell->initialize(error))
        {
            problems.push_back(error);
            continue;
        }
        m_cells.push_back(std::move(cell));
    }
}

ossimElevSourceReader::ossimElevSourceReader(const ossimElevSource& source) : m_source(source)
{
    ++m_source.m_nReaders;
    for (const auto& cell : source.m_cells)
        m_readers.push_back(std::make_unique<ossimElevCellReader>(*cell));
}

ossimElevSourceReader::~ossimElevSourceReader()
{
    --m_source.m_nReaders;
}

void ossimElevSourceReader::noteOpened(ossimElevCellReader* reader)
{
    // Removing first keeps a reopened cell from being listed twice.
    m_openOrder.remove(reader);
    m_openOrder.push_front(reader);
    // This reader's share of the budget as it stands; a reader that came since takes its share
    // from the others as they open their next cells.
    const std::size_t share = std::max<std::size_t>(1, m_source.m_maxOpen / std::max<std::size_t>(1, m_source.m_nReaders));
    while (m_openOrder.size() > share)
    {
        m_openOrder.back()->close();
        m_openOrder.pop_back();
    }
}

double ossimElevSourceReader::heightAt(double lon, double lat)
{
    for (const auto& reader : m_readers)
    {
        if (!reader->cell().contains(lon, lat))
            continue;
        bool opened = false;
        const double h = reader->heightAt(lon, lat, opened);
        // Recorded even when the height is NaN, since the dataset is open all the same and counts
        // against the share.
        if (opened)
            noteOpened(reader.get());
        if (!std::isnan(h))
            return h;
    }
    return std::nan("");
}
