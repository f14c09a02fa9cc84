#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class GDALDataset;
struct pj_ctx;
struct PJconsts;

/// One elevation raster (a GeoTIFF DEM in any coordinate system, or an SRTM .hgt tile) as the
/// sources list it: its path, grid, nodata value and WGS84 bounds, fixed once initialised, so
/// that readers on several threads may share it. Heights are read through ossimElevCellReader.
class ossimElevCell
{
public:
    explicit ossimElevCell(std::string path);
    ossimElevCell(const ossimElevCell&) = delete;
    ossimElevCell& operator=(const ossimElevCell&) = delete;

    /// Opens the raster and works out its WGS84 bounds. False with the reason when it cannot
    /// be used (not a raster, no geotransform, no coordinate system, no transformation).
    bool initialize(std::string& error);
    bool contains(double lon, double lat) const
    {
        return lon >= m_minLon && lon <= m_maxLon && lat >= m_minLat && lat <= m_maxLat;
    }
    const std::string& path() const { return m_path; }

private:
    friend class ossimElevCellReader;

    std::string m_path;
    std::string m_srsWkt; ///< empty: the raster is in WGS84 degrees
    double m_invGt[6] = {};
    int m_width = 0;
    int m_height = 0;
    bool m_hasNoData = false;
    double m_noData = 0.0;
    double m_minLon = 0.0, m_minLat = 0.0, m_maxLon = -1.0, m_maxLat = -1.0;
};

/// Heights of one cell for one thread at a time: its own dataset (opened on demand, closed
/// again to bound the open files), its own transformation into the cell's coordinate system
/// (in a PROJ context of its own: GDAL's transformations take a process-wide lock on every
/// call, so that threads sampling heights waited for each other), and a cache of the DEM blocks
/// read. Sampled bilinearly between cell centres, nodata and NaN
/// cells left out of the weights.
class ossimElevCellReader
{
public:
    explicit ossimElevCellReader(const ossimElevCell& cell);
    ~ossimElevCellReader();
    ossimElevCellReader(const ossimElevCellReader&) = delete;
    ossimElevCellReader& operator=(const ossimElevCellReader&) = delete;

    /// Height value of the raster at a WGS84 position; NaN outside it or on nodata. `opened` is
    /// set when the call had to open the dataset.
    double heightAt(double lon, double lat, bool& opened);
    /// Closes the dataset and drops the cached blocks.
    void close();
    const ossimElevCell& cell() const { return m_cell; }

private:
    bool open();
    /// m_toCell for the cell's coordinate system; left null when PROJ cannot build it.
    void createTransform();
    /// The cell value at (column, row), from the block cache; false when the block cannot be read.
    bool value(int col, int row, double& v);

    struct ProjDeleter
    {
        void operator()(pj_ctx* context) const;
        void operator()(PJconsts* operation) const;
    };
    struct DatasetDeleter
    {
        void operator()(GDALDataset* ds) const;
    };

    const ossimElevCell& m_cell;
    std::unique_ptr<GDALDataset, DatasetDeleter> m_dataset;
    std::unique_ptr<pj_ctx, ProjDeleter> m_projContext;
    std::unique_ptr<PJconsts, ProjDeleter> m_toCell; ///< WGS84 lon, lat to the cell's x, y
    bool m_transformReady = false;
    std::unordered_map<std::int64_t, std::vector<double>> m_blocks;
    std::vector<std::int64_t> m_blockOrder; ///< oldest first, for eviction
    std::size_t m_nextEvict = 0;
    std::int64_t m_lastKey = -1;
    const std::vector<double>* m_lastBlock = nullptr;
};
