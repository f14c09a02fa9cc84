/*
 * Looks up terrain heights at WGS84 positions in a raster elevation file.
 * ossimElevCell::initialize opens the file once, keeps its size, inverse geotransform, void value,
 * coordinate system and WGS84 bounds, and closes it again; it must succeed before a reader uses
 * the cell. ossimElevCellReader::heightAt then takes a position through the bounds test, the
 * optional PROJ transformation, the inverse geotransform and the block cache to a bilinear height.
 * The reader opens its own dataset at the first position that lands on the raster. Its cache and
 * PROJ context change during lookups without a lock, so one reader serves one thread at a time.
 */
#include "ossim/elevation/ossimElevCell.h"

#include "ossim/elevation/ossimElevManager.h"

#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <proj.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// DEM blocks of 64 x 64 cells (32 KB), at most 256 of them (8 MB) per reader.
constexpr int kBlock = 64;
constexpr std::size_t kMaxBlocks = 256;

// The traditional axis order makes x the longitude and y the latitude. GDAL would otherwise follow
// the authority's order, latitude first, and positions would be swapped.
OGRSpatialReference wgs84()
{
    OGRSpatialReference srs;
    srs.SetWellKnownGeogCS("WGS84");
    srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    return srs;
}
}

void ossimElevCellReader::ProjDeleter::operator()(pj_ctx* context) const
{
    proj_context_destroy(context);
}

// Serves coordinate systems as well as operations, since PROJ represents both as the same type.
void ossimElevCellReader::ProjDeleter::operator()(PJconsts* operation) const
{
    proj_destroy(operation);
}

void ossimElevCellReader::DatasetDeleter::operator()(GDALDataset* ds) const
{
    GDALClose(ds);
}

ossimElevCell::ossimElevCell(std::string path) : m_path(std::move(path)) {}

// On failure the error text is set and members filled before the failing step keep their values,
// so the cell must not be used. The dataset is local and closes on every return.
bool ossimElevCell::initialize(std::string& error)
{
    GDALDatasetUniquePtr dataset;
    {
        CPLErrorHandlerPusher quiet(CPLQuietErrorHandler);
        dataset.reset(GDALDataset::Open(m_path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    }
    if (!dataset || dataset->GetRasterCount() < 1)
    {
        error = "cannot read the elevation file " + m_path;
        return false;
    }
    double gt[6];
    // The inverse maps coordinates to fractional columns and rows; a degenerate geotransform has
    // none and is refused here.
    if (dataset->GetGeoTransform(gt) != CE_None || !GDALInvGeoTransform(gt, m_invGt))
    {
        error = "the elevation file " + m_path + " has no usable geotransform";
        return false;
    }
    const OGRSpatialReference* srs = dataset->GetSpatialRef();
    if (!srs || srs->IsEmpty())
    {
        error = "the elevation file " + m_path + " has no coordinate system";
        return false;
    }
    m_width = dataset->GetRasterXSize();
    m_height = dataset->GetRasterYSize();
    // heightAt interpolates over a 2 x 2 group and clamps its first index to size - 2, which would
    // be negative for a smaller raster.
    if (m_width < 2 || m_height < 2)
    {
        error = "the elevation file " + m_path + " has fewer than 2 x 2 cells";
        return false;
    }
    GDALRasterBand* band = dataset->GetRasterBand(1);
    int hasNoData = 0;
    m_noData = band->GetNoDataValue(&hasNoData);
    m_hasNoData = hasNoData != 0;

    const OGRSpatialReference wgs = wgs84();
    OGRSpatialReference cellSrs(*srs);
    cellSrs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    std::unique_ptr<OGRCoordinateTransformation> toWgs84;
    // A cell already in geographic WGS84 skips this block, and its empty m_srsWkt tells the reader
    // to use longitude and latitude directly.
    if (!(cellSrs.IsGeographic() && cellSrs.IsSameGeogCS(&wgs)))
    {
        // Built only to prove that the direction the reader needs exists; the reader makes its own
        // with PROJ. toWgs84 serves the bounds below.
        std::unique_ptr<OGRCoordinateTransformation> toCell(
            OGRCreateCoordinateTransformation(&wgs, &cellSrs));
        toWgs84.reset(OGRCreateCoordinateTransformation(&cellSrs, &wgs));
        char* wkt = nullptr;
        const char* options[] = {"FORMAT=WKT2", nullptr};
        if (!toCell || !toWgs84 || cellSrs.exportToWkt(&wkt, options) != OGRERR_NONE || !wkt)
        {
            CPLFree(wkt);
            error = "no transformation from WGS84 to the coordinate system of " + m_path;
            return false;
        }
        m_srsWkt = wkt;
        CPLFree(wkt);
    }
    // WGS84 bounds from points along the raster's edges (a projected grid has curved edges).
    m_minLon = m_minLat = std::numeric_limits<double>::max();
    // lowest() is the most negative double, whereas min() would be a tiny positive number and
    // spoil negative longitudes. The inverted start also reveals below that no edge point could be
    // transformed.
    m_maxLon = m_maxLat = std::numeric_limits<double>::lowest();
    constexpr int kSteps = 16;
    for (int i = 0; i <= kSteps; ++i)
        for (int side = 0; side < 4; ++side)
        {
            // Walks the four edges in pixel coordinates, where whole numbers are cell corners.
            // With a width of 100, i = 4 on side 0 gives t = 0.25 and the point (25, 0).
            const double t = static_cast<double>(i) / kSteps;
            const double px = side == 0   ? t * m_width
                              : side == 1 ? m_width
                              : side == 2 ? (1.0 - t) * m_width
                                          : 0.0;
            const double py = side == 0   ? 0.0
                              : side == 1 ? t * m_height
                              : side == 2 ? m_height
                                          : (1.0 - t) * m_height;
            double x = gt[0] + px * gt[1] + py * gt[2];
            double y = gt[3] + px * gt[4] + py * gt[5];
            if (toWgs84 && !toWgs84->Transform(1, &x, &y))
                continue;
            m_minLon = std::min(m_minLon, x);
            m_maxLon = std::max(m_maxLon, x);
            m_minLat = std::min(m_minLat, y);
            m_maxLat = std::max(m_maxLat, y);
        }
    if (m_minLon > m_maxLon)
    {
        error = "the extent of " + m_path + " cannot be expressed in WGS84";
        return false;
    }
    return true;
}

ossimElevCellReader::ossimElevCellReader(const ossimElevCell& cell) : m_cell(cell) {}

ossimElevCellReader::~ossimElevCellReader() = default;

bool ossimElevCellReader::open()
{
    if (m_dataset)
        return true;
    CPLErrorHandlerPusher quiet(CPLQuietErrorHandler);
    m_dataset.reset(GDALDataset::Open(m_cell.m_path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    // The stored inverse geotransform and block layout belong to the size seen by initialize, so a
    // file that now has another size is refused.
    if (m_dataset && m_dataset->GetRasterCount() > 0 && m_dataset->GetRasterXSize() == m_cell.m_width
        && m_dataset->GetRasterYSize() == m_cell.m_height)
        return true;
    m_dataset.reset();
    return false;
}

// The last-block shortcut has to be reset with the cache, or value() would read through a pointer
// to a freed block. The coordinate transformation is kept for the next open.
void ossimElevCellReader::close()
{
    m_dataset.reset();
    m_blocks.clear();
    m_blockOrder.clear();
    m_nextEvict = 0;
    m_lastKey = -1;
    m_lastBlock = nullptr;
}

// Needs an open dataset and a column and row inside the raster. False means the block could not be
// read; the cache is then unchanged.
bool ossimElevCellReader::value(int col, int row, double& v)
{
    const int bx = col / kBlock, by = row / kBlock;
    // Blocks are numbered row by row, with the block count per row rounded up. For a width of 130
    // that is 3, so column 70, row 130 lies in block (1, 2) with key 2 * 3 + 1 = 7.
    const std::int64_t key = static_cast<std::int64_t>(by) * ((m_cell.m_width + kBlock - 1) / kBlock) + bx;
    if (key != m_lastKey)
    {
        auto it = m_blocks.find(key);
        if (it == m_blocks.end())
        {
            // Blocks at the right and bottom edges are cut to the raster, but the line spacing
            // stays kBlock doubles, so the index computed at the end holds for them too.
            const int w = std::min(kBlock, m_cell.m_width - bx * kBlock);
            const int h = std::min(kBlock, m_cell.m_height - by * kBlock);
            std::vector<double> block(static_cast<std::size_t>(kBlock) * kBlock);
            if (m_dataset->GetRasterBand(1)->RasterIO(GF_Read, bx * kBlock, by * kBlock, w, h, block.data(),
                                                      w, h, GDT_Float64, sizeof(double),
                                                      sizeof(double) * kBlock, nullptr)
                != CE_None)
                return false;
            if (m_blocks.size() >= kMaxBlocks)
            {
                // The oldest block makes room (first in, first out).
                m_blocks.erase(m_blockOrder[m_nextEvict]);
                // The new key takes the evicted key's slot, making the full list a ring whose next
                // slot holds the oldest block.
                m_blockOrder[m_nextEvict] = key;
                m_nextEvict = (m_nextEvict + 1) % kMaxBlocks;
            }
            else
                m_blockOrder.push_back(key);
            it = m_blocks.emplace(key, std::move(block)).first;
        }
        m_lastKey = key;
        m_lastBlock = &it->second;
    }
    v = (*m_lastBlock)[static_cast<std::size_t>(row - by * kBlock) * kBlock + (col - bx * kBlock)];
    return true;
}

// Any failure leaves m_toCell empty, which heightAt answers with NaN.
void ossimElevCellReader::createTransform()
{
    m_projContext.reset(proj_context_create());
    if (!m_projContext)
        return;
    proj_log_level(m_projContext.get(), PJ_LOG_NONE); // a cell without a transformation has no heights
    // The operation GDAL builds for the same two systems, with its traditional axis order
    // (longitude, latitude; easting, northing): the same coordinates to the last bit.
    pj_ctx* ctx = m_projContext.get();
    char* wgsWkt = nullptr;
    const char* options[] = {"FORMAT=WKT2", nullptr};
    if (wgs84().exportToWkt(&wgsWkt, options) != OGRERR_NONE || !wgsWkt)
    {
        CPLFree(wgsWkt);
        return;
    }
    const std::unique_ptr<PJconsts, ProjDeleter> source(proj_create(ctx, wgsWkt));
    CPLFree(wgsWkt);
    const std::unique_ptr<PJconsts, ProjDeleter> target(proj_create(ctx, m_cell.m_srsWkt.c_str()));
    if (!source || !target)
        return;
    const std::unique_ptr<PJconsts, ProjDeleter> operation(
        proj_create_crs_to_crs_from_pj(ctx, source.get(), target.get(), nullptr, nullptr));
    if (operation)
        m_toCell.reset(proj_normalize_for_visualization(ctx, operation.get()));
}

// Returns NaN outside the raster, on a void, or when the transformation, opening or reading fails.
// opened is true only if this call opened the dataset, even when the result is then NaN.
double ossimElevCellReader::heightAt(double lon, double lat, bool& opened)
{
    opened = false;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    if (!m_cell.contains(lon, lat))
        return nan;
    if (!m_transformReady)
    {
        // Set before the attempt, so a failed transformation is not tried again at every position.
        m_transformReady = true;
        if (!m_cell.m_srsWkt.empty())
            createTransform();
    }
    double x = lon;
    double y = lat;
    if (!m_cell.m_srsWkt.empty())
    {
        if (!m_toCell)
            return nan;
        PJ_COORD c = proj_coord(lon, lat, 0.0, 0.0);
        c = proj_trans(m_toCell.get(), PJ_FWD, c);
        x = c.xy.x;
        y = c.xy.y;
        if (!std::isfinite(x) || !std::isfinite(y))
            return nan;
    }
    const double* ig = m_cell.m_invGt;
    const double px = ig[0] + x * ig[1] + y * ig[2];
    const double py = ig[3] + x * ig[4] + y * ig[5];
    const int width = m_cell.m_width, height = m_cell.m_height;
    // The WGS84 bounds can enclose ground outside a rotated or projected raster, so the exact test
    // is here, before the file is opened. The negated form also rejects NaN.
    if (!(px >= 0.0 && py >= 0.0 && px <= width && py <= height))
        return nan;
    if (!m_dataset)
    {
        if (!open())
        {
            ossimElevManager::noteOpenFailure();
            return nan;
        }
        opened = true;
    }
    // Bilinear between the centres of the four nearest cells; edge cells are repeated.
    const double cx = px - 0.5;
    const double cy = py - 0.5;
    // With a width of 100, px = 0.2 gives cx = -0.3, x0 = 0 and fx = 0, so column 0 alone counts;
    // px = 99.8 gives x0 = 98 and fx = 1, so column 99 alone counts.
    const int x0 = std::clamp(static_cast<int>(std::floor(cx)), 0, width - 2);
    const int y0 = std::clamp(static_cast<int>(std::floor(cy)), 0, height - 2);
    double v[4];
    // Bit 0 of k selects the column and bit 1 the row, the order the weights and the nearest index
    // below rely on.
    for (int k = 0; k < 4; ++k)
        if (!value(x0 + (k & 1), y0 + (k >> 1), v[k]))
            return nan;
    const double fx = std::clamp(cx - x0, 0.0, 1.0);
    const double fy = std::clamp(cy - y0, 0.0, 1.0);
    const double w[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
    double sum = 0.0;
    double wsum = 0.0;
    const bool hasNoData = m_cell.m_hasNoData;
    const double noData = m_cell.m_noData;
    for (int k = 0; k < 4; ++k)
    {
        if (std::isnan(v[k]) || (hasNoData && v[k] == noData) || w[k] <= 0.0)
            continue;
        sum += w[k] * v[k];
        wsum += w[k];
    }
    // A position whose nearest cell is void has no height, even beside valid cells.
    const int nearest = (fx < 0.5 ? 0 : 1) + (fy < 0.5 ? 0 : 2);
    if (wsum <= 0.0 || std::isnan(v[nearest]) || (hasNoData && v[nearest] == noData))
        return nan;
    // Dividing by the weights used makes up for skipped voids: 100 at weight 0.75 beside a void at
    // 0.25 gives 75 / 0.75 = 100, not 75.
    return sum / wsum;
}
