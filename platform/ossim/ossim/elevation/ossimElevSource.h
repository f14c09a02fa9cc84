#pragma once

#include "ossim/elevation/ossimElevCell.h"

#include <atomic>
#include <list>
#include <memory>
#include <string>
#include <vector>

/// One elevation source of the preferences: a folder of GeoTIFF DEMs ("image_directory") or
/// of SRTM tiles named like N43E011.hgt ("srtm_directory"), its cells fixed once listed. Its
/// heights are read through ossimElevSourceReader.
class ossimElevSource
{
public:
    enum class Kind
    {
        ImageDirectory,
        SrtmDirectory
    };

    /// Lists and checks the folder's rasters; each file that cannot be used is named in `problems`.
    ossimElevSource(Kind kind, const std::string& folder, bool heightsAboveMsl, int maxOpenCells,
                    std::vector<std::string>& problems);

    /// True when its heights are above mean sea level (the default); false when above the ellipsoid.
    bool heightsAboveMsl() const { return m_aboveMsl; }
    std::size_t cellCount() const { return m_cells.size(); }
    const std::string& folder() const { return m_folder; }

private:
    friend class ossimElevSourceReader;

    std::string m_folder;
    bool m_aboveMsl;
    std::size_t m_maxOpen;
    mutable std::atomic<std::size_t> m_nReaders{0}; ///< readers alive: m_maxOpen is their one budget
    std::vector<std::unique_ptr<ossimElevCell>> m_cells;
};

/// Heights of one source for one thread at a time: a reader per cell, the source's
/// max_open_cells datasets shared out among all its readers (one per worker thread), so that the
/// process keeps at most max(max_open_cells, readers) of them open; each reader at least the
/// one it reads, the least recently opened closed first.
class ossimElevSourceReader
{
public:
    explicit ossimElevSourceReader(const ossimElevSource& source);
    ~ossimElevSourceReader();
    ossimElevSourceReader(const ossimElevSourceReader&) = delete;
    ossimElevSourceReader& operator=(const ossimElevSourceReader&) = delete;

    /// Height of the first raster (in name order) that has one at the position; NaN when none.
    double heightAt(double lon, double lat);
    const ossimElevSource& source() const { return m_source; }

private:
    void noteOpened(ossimElevCellReader* reader);

    const ossimElevSource& m_source;
    std::vector<std::unique_ptr<ossimElevCellReader>> m_readers;
    std::list<ossimElevCellReader*> m_openOrder; ///< most recently opened first
};
